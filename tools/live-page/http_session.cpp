/*
 * Serves one connection as a chain of asynchronous steps: a read leads to an answer or a refusal,
 * and a sent response leads to the next read or to the close. A request for the event path leaves
 * that chain: the session then writes a queue of shared texts one at a time, while a pending read
 * watches for the client's end. Each completion handler holds a shared pointer to the session, so
 * it lives as long as an operation is pending and needs no other owner.
 */
#include "tools/live-page/http_session.h"

#include <utility>

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "tools/live-page/page_resource.h"
#include "tools/live-page/page_state.h"

namespace livepage {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kEventsPath = "/events";
constexpr const char* kChartPath = "/chart.js";

// Nothing but the server's own files runs in the page, whatever a text in
// it holds: no inline script, no other origin.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Cuts the query off: "/events?x=1" gives "/events". Without a '?', find returns npos and substr
// keeps the whole text. The result points into `target` and is valid no longer than that.
std::string_view PathOf(beast::string_view target) {
  const std::string_view text(target.data(), target.size());
  return text.substr(0, text.find('?'));
}

}  // namespace

// `context` is kept by reference, so it must outlive the session.
HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const SessionContext& context,
                         std::shared_ptr<void> slot)
    : stream_(std::move(socket)),
      context_(context),
      slot_(std::move(slot)),
      buffer_(context.limits.max_request) {}

void HttpSession::Start() { Read(); }

void HttpSession::Read() {
  // A Beast parser takes one message only, so each request gets a new one. The buffer stays, as it
  // may already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.max_request));
  parser_->body_limit(0);  // a GET carries none
  stream_.expires_after(context_.limits.read_timeout);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
}

void HttpSession::OnRead(beast::error_code ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    Refuse(http::status::request_header_fields_too_large, "the request is over 8 KiB");
    return;
  }
  if (ec == http::error::body_limit) {
    Refuse(http::status::payload_too_large, "a request here carries no body");
    return;
  }
  if (ec) {
    Close();  // a timeout, a closed connection or no HTTP: nothing to answer
    return;
  }
  Answer(parser_->get());
}

void HttpSession::Answer(const Request& request) {
  const auto host = request.find(http::field::host);
  if (host == request.end() || std::string(host->value()) != context_.host) {
    Refuse(http::status::misdirected_request, "this server answers for " + context_.host);
    return;
  }
  const std::string_view path = PathOf(request.target());
  const PageFile* file = PageFileAt(path);
  const bool chart = path == kChartPath && !context_.chart_js.empty();
  if (file == nullptr && !chart && path != kEventsPath) {
    Refuse(http::status::not_found, "not found");
    return;
  }
  if (request.method() != http::verb::get) {
    Refuse(http::status::method_not_allowed, "only GET");
    return;
  }
  // Must come before the response below: the event path has no file, and `file` is null there.
  // Past this point it is null only for the chart.
  if (path == kEventsPath) {
    StartStream();
    return;
  }
  Response response(http::status::ok, request.version());
  response.set(http::field::content_type,
               chart ? "text/javascript; charset=utf-8" : std::string(file->content_type));
  response.body() = chart ? context_.chart_js : std::string(file->body);
  Send(std::move(response), request.keep_alive());
}

void HttpSession::Send(Response response, bool keep_alive) {
  response.set(http::field::cache_control, "no-store");
  response.set("Content-Security-Policy", kContentPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.keep_alive(keep_alive);
  response.prepare_payload();
  // async_write keeps a reference to the message, so a member holds it until the handler runs. The
  // next read starts only after that, so no second response can replace it under the write.
  response_ = std::make_shared<Response>(std::move(response));
  stream_.expires_after(context_.limits.write_timeout);
  http::async_write(stream_, *response_,
                    [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                      self->response_.reset();
                      if (ec || !keep_alive) {
                        self->Close();
                      } else {
                        self->Read();
                      }
                    });
}

// Closes the connection after the answer, since the rest of a request that was not read whole
// cannot be taken for a new one. For the same reason the version is fixed (11 is HTTP/1.1) and not
// taken from the request.
void HttpSession::Refuse(http::status status, const std::string& why) {
  Response response(status, 11);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET");
  response.body() = why + "\n";
  Send(std::move(response), false);
}

void HttpSession::StartStream() {
  queue_.push_back(
      std::make_shared<const std::string>("HTTP/1.1 200 OK\r\n"
                                          "Content-Type: text/event-stream\r\n"
                                          "Cache-Control: no-store\r\n"
                                          "X-Content-Type-Options: nosniff\r\n"
                                          "Connection: close\r\n\r\n"));
  queue_.push_back(std::make_shared<const std::string>(
      SseHub::EventText("snapshot", context_.state->Snapshot())));
  // Joins after the head and the snapshot are queued, so that events delivered from here on go out
  // behind them.
  context_.hub->Join(weak_from_this());
  WriteNext();
  WatchClose();
}

void HttpSession::WatchClose() {
  // The stream's one pending read keeps the session while the client
  // stays, without the stream's timeout; the client sends nothing more, so
  // its end (or anything it sends) ends the stream.
  stream_.socket().async_read_some(
      boost::asio::buffer(closing_),
      [self = shared_from_this()](beast::error_code, std::size_t) { self->Close(); });
}

void HttpSession::Deliver(const std::shared_ptr<const std::string>& event) {
  if (closed_) return;
  // The text being written stays in the queue and counts: with a limit of 3, one under way and two
  // waiting close the session at the next event.
  if (queue_.size() >= context_.limits.max_queued_events) {
    Close();  // it reads too slowly to follow the rounds
    return;
  }
  queue_.push_back(event);
  WriteNext();
}

void HttpSession::WriteNext() {
  // Two writes on one stream must not overlap. Deliver and the write's own handler both come here,
  // and whichever finds the stream free starts the next.
  if (writing_ || closed_ || queue_.empty()) return;
  writing_ = true;
  stream_.expires_after(context_.limits.write_timeout);
  boost::asio::async_write(stream_, boost::asio::buffer(*queue_.front()),
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->writing_ = false;
                             if (ec) {
                               self->Close();
                               return;
                             }
                             self->queue_.pop_front();
                             // An idle stream may wait for a change without limit; the last
                             // write's deadline must not end it.
                             if (self->queue_.empty()) self->stream_.expires_never();
                             self->WriteNext();
                           });
}

void HttpSession::Close() {
  if (closed_) return;
  closed_ = true;  // a write under way still holds its event
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace livepage

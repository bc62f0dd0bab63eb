#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tools/live-page/session_context.h"
#include "tools/live-page/sse_hub.h"

namespace livepage {

// One connection of the page's server, on the loop's thread: reads GET
// requests of the page, its script and style, the chart library and the
// event stream, and answers each; a request of anything else, too large,
// too slow or for another Host is refused. A stream client gets the state
// of every device, then each change; one that does not read them is
// dropped when its queue is full or a write times out.
class HttpSession : public EventClient, public std::enable_shared_from_this<HttpSession> {
 public:
  // `slot` counts the server's connections while the session lives.
  HttpSession(boost::asio::ip::tcp::socket socket, const SessionContext& context,
              std::shared_ptr<void> slot);

  void Start();
  void Deliver(const std::shared_ptr<const std::string>& event) override;

 private:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void Read();
  void OnRead(boost::beast::error_code ec);
  void Answer(const Request& request);
  void Send(Response response, bool keep_alive);
  void Refuse(boost::beast::http::status status, const std::string& why);
  void StartStream();
  void WriteNext();
  void WatchClose();
  void Close();

  boost::beast::tcp_stream stream_;
  const SessionContext& context_;
  const std::shared_ptr<void> slot_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  std::shared_ptr<Response> response_;                    // while it is written
  std::deque<std::shared_ptr<const std::string>> queue_;  // of the stream
  std::array<char, 64> closing_{};  // what a stream client sends: read to find its end
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace livepage

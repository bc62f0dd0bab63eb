/*
 * Opens the listening socket in the constructor, then accepts connections through handlers on the
 * event loop: each accept leads to the next, at once or after a pause. An accepted socket goes to
 * a session that keeps itself alive; the server holds only the context the sessions share and the
 * count of them.
 */
#include "tools/live-page/page_server.h"

#include <chrono>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/live-page/http_session.h"

namespace livepage {

using boost::asio::ip::tcp;

PageServer::PageServer(boost::asio::io_context& io, const runner::Endpoint& at,
                       const PageState& state, SseHub& hub, std::string chart_js,
                       SessionLimits limits)
    : acceptor_(io), retry_(io) {
  const std::string where = "--serve " + at.host + ":" + std::to_string(at.port);
  try {
    const tcp::endpoint endpoint(boost::asio::ip::make_address_v4(at.host), at.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Read back from the socket, since port 0 lets the system choose one; the Host text below
    // needs the real number.
    port_ = acceptor_.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw desk::Failure(desk::kExitFailed, where + ": cannot listen: " + e.code().message());
  }
  context_.host = at.host + ":" + std::to_string(port_);
  context_.chart_js = std::move(chart_js);
  context_.state = &state;
  context_.hub = &hub;
  context_.limits = limits;
  Accept();
}

void PageServer::Accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: try again a little later, not at once
      // and for ever.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](boost::system::error_code wait) {
        if (!wait) Accept();
      });
      return;
    }
    // The server is itself one owner: two open sessions make a use count of 3, and `open` is 2.
    const long open = slots_.use_count() - 1;
    if (open >= static_cast<long>(context_.limits.max_clients)) {
      boost::system::error_code ignored;
      socket.close(ignored);  // over the limit: dropped as it comes
    } else {
      std::make_shared<HttpSession>(std::move(socket), context_, slots_)->Start();
    }
    Accept();
  });
}

}  // namespace livepage

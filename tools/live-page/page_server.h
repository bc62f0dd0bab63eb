#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/live-page/session_context.h"
#include "tools/runner/endpoint.h"

namespace livepage {

// The page's HTTP server on an event loop it is given: listens on the
// address from construction on and serves on the loop's thread. More
// clients than the limit are closed as they come. The loop must be
// stopped before the server is destroyed.
class PageServer {
 public:
  // Throws desk::Failure (status 1) when it cannot listen there.
  PageServer(boost::asio::io_context& io, const runner::Endpoint& at, const PageState& state,
             SseHub& hub, std::string chart_js, SessionLimits limits = {});
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://ADDR:PORT/"
  std::string Url() const { return "http://" + context_.host + "/"; }

 private:
  void Accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;  // of an accept that failed
  std::uint16_t port_ = 0;
  SessionContext context_;
  // One more owner per open connection.
  const std::shared_ptr<int> slots_ = std::make_shared<int>(0);
};

}  // namespace livepage

// The simulator's port on one IPv4 address: listening, with an asynchronous
// accept that hands each connection on, or refusing (bound without
// listening, so that connect() fails with ECONNREFUSED as at a closed port
// and nobody else takes the port meanwhile), and listening again. Every
// member function may be called from any thread, a handler of the loop's
// included: a small lock guards the sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/field-unit-server/pending_work.h"

namespace fieldunitserver {

class Listener {
 public:
  // Called on the loop with each connection accepted, one at a time, in
  // accept order; its socket runs on a strand of its own.
  using Accepted = std::function<void(boost::asio::ip::tcp::socket)>;

  // Binds `address` (dotted IPv4) and `port` (0: a free one) and listens,
  // unless `refuse`. Throws std::system_error with the address and port in
  // the message. Each pending wait holds a token of `work`.
  Listener(boost::asio::io_context& io, std::string address, std::uint16_t port, bool refuse,
           PendingWork& work, Accepted accepted);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }  // the bound port

  // Connections are refused from now on; the port stays bound.
  void Refuse();
  // Listens again on the same port; throws std::system_error as above, and
  // then keeps trying every 50 ms until it listens or is told otherwise.
  void Listen();
  // Neither listens nor holds the port any more, for good.
  void Close();

 private:
  void ListenLocked();
  void HoldLocked();
  void AcceptLocked();
  void Accept(std::uint64_t generation, const boost::system::error_code& error,
              boost::asio::ip::tcp::socket socket);
  void RetryLocked();

  boost::asio::io_context& io_;
  const std::string address_;
  std::uint16_t port_;
  PendingWork& work_;
  const Accepted accepted_;

  std::mutex mutex_;                         // guards everything below
  boost::asio::ip::tcp::acceptor acceptor_;  // open while listening
  boost::asio::ip::tcp::acceptor hold_;      // bound, not listening, while refusing
  boost::asio::steady_timer retry_;
  bool refuse_ = false;
  bool closed_ = false;
  std::uint64_t generation_ = 0;  // of the accepts; a stale one does not accept again
};

}  // namespace fieldunitserver

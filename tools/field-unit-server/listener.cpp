/*
 * Keeps one port listening through acceptor_, held through hold_, or let go, with mutex_ guarding
 * each change. Accepts form a chain: AcceptLocked starts one, and Accept hands the socket on and
 * starts the next. When descriptors run out or listening fails, RetryLocked resumes the chain
 * after a pause. Methods ending in Locked expect the caller to hold mutex_, and handlers check the
 * flags again because the state may have changed while they were queued.
 */
#include "tools/field-unit-server/listener.h"

#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/strand.hpp>

#include "tools/desk/program_output.h"

namespace fieldunitserver {

namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kRetry{50};

std::system_error Failure(const boost::system::error_code& error, const std::string& what) {
  return std::system_error(error.value(), std::generic_category(), "fieldsim: " + what);
}

// Out of descriptors or memory: accepting again at once would spin.
bool Exhausted(const boost::system::error_code& error) {
  const int e = error.value();
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

}  // namespace

Listener::Listener(boost::asio::io_context& io, std::string address, std::uint16_t port,
                   bool refuse, PendingWork& work, Accepted accepted)
    : io_(io),
      address_(std::move(address)),
      port_(port),
      work_(work),
      accepted_(std::move(accepted)),
      acceptor_(io),
      hold_(io),
      retry_(io),
      refuse_(refuse) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ListenLocked();  // learns the port even when it refuses at once
  if (refuse_) HoldLocked();
}

Listener::~Listener() { Close(); }

void Listener::HoldLocked() {
  boost::system::error_code ignored;
  // Closed first so that hold_ can bind the port; the pending accept then completes with
  // operation_aborted.
  acceptor_.close(ignored);  // un-accepted connections in the backlog are reset
  if (hold_.is_open()) return;
  const tcp::endpoint at(boost::asio::ip::make_address_v4(address_), port_);
  boost::system::error_code error;
  hold_.open(tcp::v4(), error);
  if (!error) hold_.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) hold_.bind(at, error);
  // On failure the port is still refused, only no longer held.
  if (error) hold_.close(ignored);
}

void Listener::ListenLocked() {
  // Already listening, so an accept chain exists and a second must not be started.
  if (acceptor_.is_open()) return;
  boost::system::error_code ignored;
  hold_.close(ignored);  // lets go of the held port, to listen on it again
  const std::string where = address_ + ":" + std::to_string(port_);
  const tcp::endpoint at(boost::asio::ip::make_address_v4(address_), port_);
  boost::system::error_code error;
  acceptor_.open(tcp::v4(), error);
  if (error) throw Failure(error, "socket for " + where);
  acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  acceptor_.bind(at, error);
  if (error) {
    acceptor_.close(ignored);
    throw Failure(error, "bind " + where);
  }
  acceptor_.listen(tcp::socket::max_listen_connections, error);
  if (error) {
    acceptor_.close(ignored);
    throw Failure(error, "listen " + where);
  }
  // Stored so that later holding and listening use the port the system chose, instead of asking
  // for another free one.
  if (port_ == 0) port_ = acceptor_.local_endpoint().port();
  // An accept of generation 1 whose handler runs after Refuse() and Listen() finds 2 here and does
  // not continue, which leaves a single chain.
  ++generation_;
  AcceptLocked();
}

void Listener::AcceptLocked() {
  // The token lives as long as the handler, so whoever waits on the pending work also waits for
  // this use of the listener.
  acceptor_.async_accept(boost::asio::make_strand(io_),
                         [this, generation = generation_, work = work_.Hold()](
                             const boost::system::error_code& error, tcp::socket socket) {
                           Accept(generation, error, std::move(socket));
                         });
}

void Listener::Accept(std::uint64_t generation, const boost::system::error_code& error,
                      tcp::socket socket) {
  if (error == boost::asio::error::operation_aborted) return;
  if (!error) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Called without mutex_, which is not recursive, so the callback may itself call Refuse() or
    // Close(). The next accept starts only after it returns, which keeps the connections in order.
    accepted_(std::move(socket));
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || generation != generation_ || !acceptor_.is_open()) return;
  // Other errors, such as a connection aborted before it was accepted, fall through to the next
  // accept at once.
  if (error && Exhausted(error)) {
    desk::WriteLine(std::cerr, "fieldsim: accept: " + error.message());
    RetryLocked();  // the connection stays in the backlog meanwhile
    return;
  }
  AcceptLocked();
}

void Listener::RetryLocked() {
  retry_.expires_after(kRetry);
  retry_.async_wait([this, work = work_.Hold()](const boost::system::error_code& error) {
    if (error) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Catches a retry that was already queued when Refuse() or Close() cancelled the timer.
    if (closed_ || refuse_) return;
    // Still open means that only accepting had paused; closed means that listening failed and the
    // port has to be bound again.
    if (acceptor_.is_open()) {
      AcceptLocked();
      return;
    }
    try {
      ListenLocked();
    } catch (const std::system_error&) {
      // There is no caller to throw to on the loop, so the failure only schedules another try.
      RetryLocked();
    }
  });
}

void Listener::Refuse() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  refuse_ = true;
  retry_.cancel();
  HoldLocked();
}

void Listener::Listen() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  refuse_ = false;
  retry_.cancel();
  try {
    ListenLocked();
  } catch (const std::system_error&) {
    // Scheduled before rethrowing, so the caller hears of the failure while the attempts go on.
    RetryLocked();
    throw;
  }
}

void Listener::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Never reset, so a later Refuse() or Listen() does nothing; closing twice is harmless, as
  // happens when the destructor follows Stop.
  closed_ = true;
  retry_.cancel();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  hold_.close(ignored);
}

}  // namespace fieldunitserver

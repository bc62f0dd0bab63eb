/*
 * Keeps the request log, the faults in force and the connection counts under one mutex, with one
 * condition variable for all the waits. A connection goes through Admit, then Serve, then Closed.
 * Closed must follow each non-zero Admit, even when Serve returned false, or open_ stays too high
 * and a place under max_connections is lost. Stopping and Stopped release waits that could
 * otherwise last until their time-outs.
 */
#include "tools/field-unit-server/server_state.h"

#include <utility>

namespace fieldunitserver {

namespace {

// Runs within the initializer list, so bad options throw before registers_ is built from them.
Options Checked(Options options) {
  CheckOptions(options);
  return options;
}

}  // namespace

ServerState::ServerState(Options options)
    : options_(Checked(std::move(options))),
      registers_(options_.register_count, options_.initial),
      faults_(options_.faults) {}

void ServerState::SetFaults(const Faults& faults) {
  // Checked before anything is assigned, so a throw leaves the old faults in force.
  CheckFaults(faults);
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
}

Faults ServerState::faults() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

Faults ServerState::Record(const Request& request) {
  Faults faults;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (options_.log_requests) requests_.push_back(request);
    ++request_count_;
    // Copied under the same lock as the count, so a later SetFaults does not alter the answer to
    // this request.
    faults = faults_;
  }
  changed_.notify_all();
  return faults;
}

std::vector<Request> ServerState::Requests() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t ServerState::RequestCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return request_count_;
}

void ServerState::ClearRequests() {
  const std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  request_count_ = 0;
}

bool ServerState::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Stopping ends the wait early, but the result still depends on the count alone.
  changed_.wait_for(lock, timeout, [&] { return request_count_ >= n || stopping_; });
  return request_count_ >= n;
}

int ServerState::Admit() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (open_ >= options_.max_connections) {
    ++rejected_;
    return 0;
  }
  ++open_;  // counted open before a replay hands out its record
  // The number is not reserved: until Serve raises accepted_, another Admit returns the same one,
  // so each connection must be served or dropped before the next is admitted.
  return accepted_ + 1;
}

bool ServerState::Serve(int id, const std::shared_ptr<Session>& session) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    ++accepted_;
    sessions_[id] = session;
  }
  changed_.notify_all();
  return true;
}

void ServerState::Closed(int id) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Erases nothing if Serve refused the connection, while open_ still has to drop.
    sessions_.erase(id);
    --open_;
  }
  changed_.notify_all();
  // Called with the lock released, because a callback that asks ConnectionsOpen takes the same
  // non-recursive mutex.
  if (options_.connection_closed) options_.connection_closed();
}

std::vector<std::shared_ptr<Session>> ServerState::Sessions() const {
  std::vector<std::shared_ptr<Session>> open;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, session] : sessions_) {
    if (std::shared_ptr<Session> s = session.lock()) open.push_back(std::move(s));
  }
  return open;
}

void ServerState::WaitClosed(const std::set<int>& ids) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    for (const int id : ids) {
      if (sessions_.count(id) != 0) return false;
    }
    return true;
  });
}

int ServerState::ConnectionsAccepted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int ServerState::ConnectionsOpen() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

int ServerState::ConnectionsRejected() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return rejected_;
}

bool ServerState::WaitForConnectionsOpen(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Waits for exactly n, and heeds stopped_ rather than stopping_, so closings during the stop can
  // still be awaited.
  changed_.wait_for(lock, timeout, [&] { return open_ == n || stopped_; });
  return open_ == n;
}

void ServerState::Stopping() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void ServerState::Stopped() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace fieldunitserver

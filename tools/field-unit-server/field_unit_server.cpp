#include "tools/field-unit-server/field_unit_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>
#include <system_error>
#include <utility>

#include "tools/desk/program_output.h"
#include "tools/field-unit-server/connection_answer.h"
#include "tools/field-unit-server/frame_reader.h"
#include "tools/field-unit-server/register_image.h"

namespace fieldunitserver {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPoll{50};  // longest the accept thread waits without checking Stop
// A connection's thread holds a request, a reply and libmodbus's frames on
// its stack: a few KiB. The margin is for the sanitizers' builds.
constexpr std::size_t kConnectionStackBytes = 512 * 1024;

Options Checked(Options options) {
  CheckOptions(options);
  return options;
}

}  // namespace

struct FieldUnitServer::Connection {
  int id = 0;
  desk::UniqueFd fd;                   // guarded by mutex_; empty once closed
  bool done = false;                   // guarded by mutex_
  std::unique_ptr<RegisterImage> own;  // its own registers, handed to its thread
  SmallStackThread thread;
};

FieldUnitServer::FieldUnitServer(Options options)
    : options_(Checked(std::move(options))),
      registers_(options_.register_count, options_.initial),
      listener_(std::make_unique<Listener>(ListenAddress(options_), options_.port)),
      port_(listener_->port()),
      faults_(options_.faults) {
  if (faults_.refuse_connections) listener_->Refuse();
  accept_thread_ = std::thread(&FieldUnitServer::AcceptLoop, this);
  if (!options_.changing) return;
  try {
    ticker_thread_ = std::thread(&FieldUnitServer::TickerLoop, this);
  } catch (...) {
    Stop();
    throw;
  }
}

FieldUnitServer::~FieldUnitServer() { Stop(); }

std::uint16_t FieldUnitServer::port() const { return port_; }

const std::string& FieldUnitServer::bind_address() const { return options_.bind; }

void FieldUnitServer::SetFaults(const Faults& faults) {
  CheckFaults(faults);
  std::unique_lock<std::mutex> lock(mutex_);
  const bool listen_change = faults.refuse_connections != faults_.refuse_connections;
  faults_ = faults;
  if (!listen_change || stopping_) return;
  const std::uint64_t generation = ++listen_wanted_;
  wake_.Signal();
  changed_.wait(lock, [&] { return listen_applied_ >= generation || stopping_; });
  if (listen_applied_ >= generation && !listen_error_.empty()) {
    throw std::system_error(listen_errno_, std::generic_category(), listen_error_);
  }
}

Faults FieldUnitServer::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

std::vector<Request> FieldUnitServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t FieldUnitServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_count_;
}

void FieldUnitServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  request_count_ = 0;
}

bool FieldUnitServer::WaitForRequests(std::size_t n, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return request_count_ >= n || stopping_; });
  return request_count_ >= n;
}

int FieldUnitServer::ConnectionsAccepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int FieldUnitServer::ConnectionsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

int FieldUnitServer::ConnectionsRejected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rejected_;
}

bool FieldUnitServer::WaitForConnectionsOpen(int n, milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return open_ == n || stopped_; });
  return open_ == n;
}

void FieldUnitServer::CloseConnections() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::set<int> ids;
  for (const auto& c : connections_) {
    if (c->fd) {
      shutdown(c->fd.get(), SHUT_RDWR);  // wakes the connection thread at once
      ids.insert(c->id);
    }
  }
  changed_.wait(lock, [&] {
    return std::none_of(connections_.begin(), connections_.end(),
                        [&](const auto& c) { return ids.count(c->id) != 0 && !c->done; });
  });
}

void FieldUnitServer::SetRegister(int address, std::uint16_t value) {
  registers_.Set(address, value);
}

void FieldUnitServer::SetRegisters(const std::vector<RegisterWrite>& writes) {
  registers_.Set(writes);
}

std::uint16_t FieldUnitServer::Register(int address) const { return registers_.Get(address); }

RegisterArray FieldUnitServer::Registers() const { return registers_.First(); }

void FieldUnitServer::Stop() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopping_ = true;
  }
  stop_.Signal();
  changed_.notify_all();
  if (accept_thread_.joinable()) accept_thread_.join();  // no new connections now
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : connections_) {
      if (c->fd) shutdown(c->fd.get(), SHUT_RDWR);  // also ends a blocked send
    }
  }
  ReapConnections(true);
  if (ticker_thread_.joinable()) ticker_thread_.join();
  listener_.reset();  // the port is free again
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

void FieldUnitServer::AcceptLoop() {
  for (;;) {
    ApplyListenState();
    ReapConnections(false);
    pollfd fds[3] = {
        {stop_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
    const int rc = poll(fds, 3, static_cast<int>(kPoll.count()));
    if (rc < 0) continue;  // EINTR
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) wake_.Clear();
    if ((fds[2].revents & POLLIN) != 0) AcceptPending();
  }
}

void FieldUnitServer::ApplyListenState() {
  bool refuse = false;
  std::uint64_t wanted = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse = faults_.refuse_connections;
    wanted = listen_wanted_;
  }
  std::string error;
  int error_number = 0;
  if (refuse) {
    listener_->Refuse();
  } else {
    try {
      listener_->Listen();  // nothing to do while listening
    } catch (const std::system_error& e) {
      error = e.what();
      error_number = e.code().value();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  listen_error_ = error;
  listen_errno_ = error_number;
  if (wanted > listen_applied_) {
    listen_applied_ = wanted;
    changed_.notify_all();
  }
}

void FieldUnitServer::AcceptPending() {
  for (;;) {
    desk::UniqueFd fd = listener_->Accept();
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        desk::WriteLine(std::cerr, std::string("fieldsim: accept: ") + std::strerror(errno));
        stop_.WaitOr(-1, kPoll);  // do not spin while out of descriptors
      }
      return;  // EAGAIN: backlog empty
    }
    Admit(std::move(fd));
  }
}

void FieldUnitServer::Admit(desk::UniqueFd fd) {
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ >= options_.max_connections) {
      ++rejected_;
      return;
    }
    ++open_;  // counted open before a replay hands out its record
    id = accepted_ + 1;
  }
  auto c = std::make_unique<Connection>();
  c->id = id;
  c->fd = std::move(fd);
  bool serve = options_.per_connection == nullptr;
  try {
    if (!serve) {
      c->own = std::make_unique<RegisterImage>(options_.register_count);
      serve = options_.per_connection->ForConnection(
          id, c->own->data(), static_cast<std::size_t>(options_.register_count));
    }
  } catch (const std::exception& e) {
    desk::WriteLine(std::cerr, std::string("fieldsim: no registers for a connection: ") + e.what());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (serve) {  // else nothing left to serve: closed unanswered
    // Listed before its thread starts, so CloseConnections and Stop see it.
    Connection* raw = c.get();
    connections_.push_back(std::move(c));
    try {
      raw->thread = SmallStackThread([this, raw] { Serve(raw); }, kConnectionStackBytes);
      ++accepted_;
      changed_.notify_all();
      return;
    } catch (const std::system_error& e) {
      desk::WriteLine(std::cerr,
                      std::string("fieldsim: cannot start a connection thread: ") + e.what());
      connections_.pop_back();
    }
  }
  --open_;
  changed_.notify_all();
}

void FieldUnitServer::ReapConnections(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (all || (*it)->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void FieldUnitServer::Serve(Connection* c) {
  int fd = -1;
  std::unique_ptr<RegisterImage> own;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = c->fd.get();
    own = std::move(c->own);
  }
  try {
    ConnectionAnswer answer(fd, registers_, std::move(own), stop_);
    AduBuffer query;
    int index = 0;
    for (;;) {
      const std::size_t length = ReadRequestFrame(fd, stop_.fd(), query, options_.idle_limit);
      if (length == 0) break;
      const Request r = DecodeRequest(query.data(), length, c->id, ++index);
      if (!answer.Answer(query, length, r, DecideFaults(r, Record(r), options_))) break;
    }
  } catch (const std::exception& e) {
    desk::WriteLine(std::cerr,
                    std::string("fieldsim: connection ") + std::to_string(c->id) + ": " + e.what());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  c->fd.Reset();
  c->done = true;
  --open_;
  changed_.notify_all();
}

Faults FieldUnitServer::Record(const Request& r) {
  Faults faults;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.log_requests) requests_.push_back(r);
    ++request_count_;
    faults = faults_;
  }
  changed_.notify_all();
  return faults;
}

void FieldUnitServer::TickerLoop() {
  auto next = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(next - Clock::now());
    if (left.count() > 0) {
      if (stop_.WaitOr(-1, left)) return;
      continue;
    }
    registers_.Tick();
    next += std::chrono::seconds(1);
  }
}

}  // namespace fieldunitserver

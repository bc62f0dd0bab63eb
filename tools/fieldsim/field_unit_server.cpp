/*
 * Serves one shared register table over Modbus TCP. The accept thread gives each new socket a
 * Connection with its own thread, which reads a frame, decodes and records it, has DecideFaults
 * judge it and answers, until the exchange ends. mutex_ guards the registers, faults, counters and
 * connection list, and changed_ wakes callers waiting on them. SetFaults leaves the listening
 * socket alone: it raises listen_wanted_ and waits for the accept thread to catch up. Stop ends
 * the accept thread first, then the connections, then the ticker.
 */
#include "tools/fieldsim/field_unit_server.h"

#include "tools/fieldsim/fault_policy.h"
#include "tools/fieldsim/frame_reader.h"
#include "tools/fieldsim/output_line.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace fieldsim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPollMs = 50;  // longest any thread waits without checking Stop
// A connection's thread holds a request, a reply and libmodbus's frames on
// its stack: a few KiB. The margin is for the sanitizers' builds.
constexpr std::size_t kConnectionStackBytes = 512 * 1024;

std::system_error SystemError(int error, const std::string& what) {
  return std::system_error(error, std::generic_category(), "fieldsim: " + what);
}

// The clamp keeps the value within an int and never negative, which poll() would take as no time
// limit. Longer waits need the caller's loop: 90 s becomes a poll of 60 s and one of about 30 s.
int PollMs(milliseconds timeout) {
  return static_cast<int>(std::clamp<milliseconds::rep>(timeout.count(), 0, 60000));
}

// The Modbus TCP exception response to the request in `query`: the
// function code with the high bit set, whatever it was.
std::vector<std::uint8_t> ExceptionAnswer(const std::uint8_t* query, int code) {
  // The two transaction bytes are echoed so that the client can match the answer. The length 3
  // counts the unit id, function and code after it; function 0x03 comes back as 0x83.
  return {query[0],
          query[1],
          0,
          0,
          0,
          3,
          query[6],
          static_cast<std::uint8_t>(query[7] | 0x80),
          static_cast<std::uint8_t>(code)};
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    // With MSG_NOSIGNAL a peer that has gone gives an error here, not a SIGPIPE that would end the
    // process.
    const ssize_t rc = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    sent += static_cast<std::size_t>(rc);
  }
  return true;
}

// The bytes modbus_reply sends for `query`, caught on a socket pair instead
// of going to the client, so that they can be sent at another pace. Empty
// when the reply fails.
std::vector<std::uint8_t> CaptureReply(modbus_t* ctx, int client_fd, const std::uint8_t* query,
                                       int length, modbus_mapping_t* mapping) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
  // The context points at the pair for this one call only; left there, it would keep a descriptor
  // that is closed below.
  modbus_set_socket(ctx, pair[0]);
  const int rc = modbus_reply(ctx, query, length, mapping);
  modbus_set_socket(ctx, client_fd);
  std::vector<std::uint8_t> bytes;
  if (rc > 0) {
    bytes.resize(MODBUS_TCP_MAX_ADU_LENGTH);
    // One reply fits in the pair's buffer, so it is all there already.
    const ssize_t n = recv(pair[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  close(pair[0]);
  close(pair[1]);
  return bytes;
}

}  // namespace

void FieldUnitServer::MappingFree::operator()(modbus_mapping_t* mapping) const {
  modbus_mapping_free(mapping);
}

void FieldUnitServer::ContextFree::operator()(modbus_t* ctx) const {
  modbus_free(ctx);  // does not close the socket
}

// The list owns each Connection and its thread holds a bare pointer, so an entry must outlive its
// thread: ReapConnections joins before it destroys.
struct FieldUnitServer::Connection {
  int id = 0;
  int fd = -1;        // guarded by mutex_; -1 once closed
  bool done = false;  // guarded by mutex_
  SmallStackThread thread;
};

FieldUnitServer::FieldUnitServer(Options options) : options_(std::move(options)) {
  CheckOptions(options_);
  try {
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) throw SystemError(errno, "eventfd");
    control_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (control_fd_ < 0) throw SystemError(errno, "eventfd");
    // Only holding registers get a table; coils, discrete inputs and input registers have size 0.
    mapping_.reset(modbus_mapping_new(0, 0, options_.register_count, 0));
    if (mapping_ == nullptr) throw SystemError(errno, "modbus_mapping_new");
    for (int n = 0; n < options_.register_count; ++n) {
      // With 200 registers, 0 to 181 come from options_.initial and 182 to 199 from
      // PatternRegister.
      mapping_->tab_registers[n] =
          n < kRegisterCount ? options_.initial[static_cast<std::size_t>(n)] : PatternRegister(n);
    }
    faults_ = options_.faults;

    OpenListener();  // learns port_ when 0 was asked
    // Must follow OpenListener: StopListening binds port_, and if that were still 0 the kernel
    // would pick some other port.
    if (faults_.refuse_connections) StopListening();

    // The threads start last, once the members they use are set, so nothing above needed the lock.
    accept_thread_ = std::thread(&FieldUnitServer::AcceptLoop, this);
    if (options_.changing) ticker_thread_ = std::thread(&FieldUnitServer::TickerLoop, this);
  } catch (...) {
    // No destructor runs when a constructor throws, so its work is done here. Stop() copes with a
    // half-built server: it skips an eventfd still at -1 and threads that never started.
    Stop();
    if (stop_fd_ >= 0) close(stop_fd_);
    if (control_fd_ >= 0) close(control_fd_);
    throw;
  }
}

FieldUnitServer::~FieldUnitServer() {
  Stop();
  // Closed only after Stop() has joined the threads that poll them.
  close(stop_fd_);
  close(control_fd_);
}

std::uint16_t FieldUnitServer::port() const { return port_; }

const std::string& FieldUnitServer::bind_address() const { return options_.bind; }

void FieldUnitServer::Wake(int fd) const {
  const std::uint64_t one = 1;
  // An eventfd write only fails if the counter would overflow: still readable.
  [[maybe_unused]] const ssize_t rc = write(fd, &one, sizeof one);
}

void FieldUnitServer::OpenListener() {
  const std::string address = ListenAddress(options_);
  // port_ is 0 only on the first call. Later calls ask for the port already learnt, so a server
  // started on port 0 keeps its number when it listens again.
  const std::uint16_t want = port_ != 0 ? port_ : options_.port;
  const std::string where = address + ":" + std::to_string(want);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(want);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);

  // Non-blocking because AcceptPending accepts until EAGAIN; on a blocking socket its last accept4
  // would hang the accept thread.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw SystemError(errno, "socket for " + where);
  const int on = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr* sap = reinterpret_cast<sockaddr*>(&sa);
  if (bind(fd, sap, sizeof sa) != 0) {
    // Saved first, as close() may change errno.
    const int error = errno;
    close(fd);
    throw SystemError(error, "bind " + where);
  }
  if (listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    close(fd);
    throw SystemError(error, "listen " + where);
  }
  if (port_ == 0) {
    socklen_t len = sizeof sa;
    if (getsockname(fd, sap, &len) != 0) {
      const int error = errno;
      close(fd);
      throw SystemError(error, "getsockname " + where);
    }
    port_ = ntohs(sa.sin_port);
  }
  // Set only when every step has succeeded. After a throw during a re-listen it is still -1, which
  // makes ApplyListenState try again.
  listen_fd_ = fd;
}

// Needs mutex_ held once the threads run. Both descriptors end at -1, so a second call does
// nothing.
void FieldUnitServer::CloseListener() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);  // un-accepted connections in the backlog are reset
    listen_fd_ = -1;
  }
  if (hold_fd_ >= 0) {
    close(hold_fd_);
    hold_fd_ = -1;
  }
}

void FieldUnitServer::StopListening() {
  CloseListener();
  // A socket bound to the port without listening makes connect() fail with
  // ECONNREFUSED as a closed port does, and keeps another server (a test
  // beside this one asking for a free port) from taking the port meanwhile.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  inet_pton(AF_INET, ListenAddress(options_).c_str(), &sa.sin_addr);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);  // the port is still refused, only no longer held
    return;
  }
  hold_fd_ = fd;
}

void FieldUnitServer::SetFaults(const Faults& faults) {
  CheckFaults(faults);
  std::unique_lock<std::mutex> lock(mutex_);
  const bool listen_change = faults.refuse_connections != faults_.refuse_connections;
  faults_ = faults;
  if (!listen_change || stopping_) return;
  // Each change takes a new generation. If two callers reach 4 and 5 before the accept thread
  // looks, it applies the latest faults, sets listen_applied_ to 5 and releases both.
  const std::uint64_t generation = ++listen_wanted_;
  Wake(control_fd_);
  // stopping_ is in the condition because the accept thread may leave without applying the change.
  changed_.wait(lock, [&] { return listen_applied_ >= generation || stopping_; });
  if (listen_applied_ >= generation && !listen_error_.empty()) {
    throw SystemError(listen_errno_, listen_error_);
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
  // Tested again after the wait, so a stop or time-out still gives true when enough requests were
  // counted.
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
  // Waits for stopped_, not stopping_: Stop() closes the connections itself, so a caller waiting
  // for 0 can still see it reached.
  changed_.wait_for(lock, timeout, [&] { return open_ == n || stopped_; });
  return open_ == n;
}

void FieldUnitServer::CloseConnections() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Noting the ids keeps connections accepted during the wait from prolonging it. One counts as
  // closed once done is set or it has left the list.
  std::set<int> ids;
  for (const auto& c : connections_) {
    if (c->fd >= 0) {
      // Only shut down here: the connection's own thread closes the descriptor, so its number
      // cannot be reused while that thread still reads from it.
      shutdown(c->fd, SHUT_RDWR);  // wakes the connection thread at once
      ids.insert(c->id);
    }
  }
  changed_.wait(lock, [&] {
    return std::none_of(connections_.begin(), connections_.end(),
                        [&](const auto& c) { return ids.count(c->id) != 0 && !c->done; });
  });
}

void FieldUnitServer::SetRegister(int address, std::uint16_t value) {
  if (address < 0 || address >= options_.register_count) {
    throw std::out_of_range("fieldsim: register " + std::to_string(address) + " is outside 0.." +
                            std::to_string(options_.register_count - 1));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  mapping_->tab_registers[address] = value;
}

std::uint16_t FieldUnitServer::Register(int address) const {
  if (address < 0 || address >= options_.register_count) {
    throw std::out_of_range("fieldsim: register " + std::to_string(address) + " is outside 0.." +
                            std::to_string(options_.register_count - 1));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return mapping_->tab_registers[address];
}

RegisterArray FieldUnitServer::Registers() const {
  RegisterArray values{};
  std::lock_guard<std::mutex> lock(mutex_);
  // With 100 registers, entries 100 to 181 keep the zero they were given above.
  std::copy_n(mapping_->tab_registers, std::min(kRegisterCount, options_.register_count),
              values.begin());
  return values;
}

void FieldUnitServer::Stop() {
  // Held throughout, so a second caller returns only when the first has finished. mutex_ cannot do
  // this, since the threads being joined need it.
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopping_ = true;
  }
  // An eventfd stays readable until it is read, so this one write wakes every thread polling it,
  // even one that starts to poll later.
  if (stop_fd_ >= 0) Wake(stop_fd_);
  changed_.notify_all();
  if (accept_thread_.joinable()) accept_thread_.join();  // no new connections now
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : connections_) {
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);  // also ends a blocked send
    }
  }
  ReapConnections(true);
  if (ticker_thread_.joinable()) ticker_thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Comes after the accept thread is joined; before that, ApplyListenState could open the listener
  // again.
  CloseListener();
  stopped_ = true;
  changed_.notify_all();
}

// True means give up now: Stop() began, the connection hung up or poll() failed. False means the
// whole timeout passed. poll() skips negative descriptors, so a caller without a socket passes -1.
bool FieldUnitServer::WaitStopOr(int fd, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {fd, 0, 0}};  // fd: only hang-up / error
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // The cast drops fractions: with 0.4 ms left it gives 0, and poll() would spin until the
    // deadline. The extra millisecond prevents that.
    const int rc = poll(fds, 2, PollMs(left + milliseconds(1)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return true;
    if (fds[0].revents != 0 || fds[1].revents != 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool FieldUnitServer::SendDribbled(int fd, const std::vector<std::uint8_t>& bytes,
                                   milliseconds gap) const {
  for (const std::uint8_t byte : bytes) {
    // The first byte waits too, so 9 bytes with a gap of 100 ms take about 900 ms.
    if (WaitStopOr(fd, gap) || !SendAll(fd, &byte, 1)) return false;
  }
  return true;
}

void FieldUnitServer::AcceptLoop() {
  for (;;) {
    // Runs at least about every 50 ms when idle, so a failed attempt to listen is repeated and
    // finished threads are joined even if nobody connects.
    ApplyListenState();
    ReapConnections(false);
    int listen_fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The copy stays good without the lock: once the threads run, only this one changes
      // listen_fd_, and Stop() does so after joining it.
      listen_fd = listen_fd_;
    }
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {control_fd_, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    const int rc = poll(fds, 3, kPollMs);
    if (rc < 0) continue;  // EINTR
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      std::uint64_t count;
      // Resets the counter; left unread, control_fd_ would stay readable and the loop would spin.
      [[maybe_unused]] const ssize_t n = read(control_fd_, &count, sizeof count);
    }
    if ((fds[2].revents & POLLIN) != 0) AcceptPending(listen_fd);
  }
}

void FieldUnitServer::ApplyListenState() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool want_listen = !faults_.refuse_connections;
  listen_error_.clear();
  if (!want_listen) {
    StopListening();
  } else if (listen_fd_ < 0) {
    try {
      CloseListener();  // lets go of the held port, to listen on it again
      OpenListener();
    } catch (const std::system_error& e) {
      // An exception leaving the thread would end the process, so the error is kept for SetFaults
      // to throw.
      listen_error_ = e.what();
      listen_errno_ = e.code().value();
    }
  }
  // Advanced after a failure too, so that SetFaults wakes and finds listen_error_.
  if (listen_applied_ != listen_wanted_) {
    listen_applied_ = listen_wanted_;
    changed_.notify_all();
  }
}

void FieldUnitServer::AcceptPending(int listen_fd) {
  for (;;) {
    // SendAll takes EAGAIN for a failure, so this socket has to block; on Linux it does not
    // inherit SOCK_NONBLOCK from the listener.
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);  // blocking socket
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        WriteLine(std::cerr, std::string("fieldsim: accept: ") + std::strerror(errno));
        WaitStopOr(-1, milliseconds(kPollMs));  // do not spin while out of descriptors
      }
      return;  // EAGAIN: backlog empty
    }
    const int on = 1;
    // Without this, Nagle's algorithm could merge the single bytes of a dribbled answer.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ >= options_.max_connections) {
      // The handshake is already complete, so a client over the limit sees its connection open and
      // then close, not a refusal.
      ++rejected_;
      close(fd);
      continue;
    }
    // Gets the shared table, so the call stays under mutex_. When it returns false no counter
    // moves, and the next connection is offered the same number.
    if (options_.per_connection && !options_.per_connection->ForConnection(
                                       accepted_ + 1, mapping_->tab_registers,
                                       static_cast<std::size_t>(options_.register_count))) {
      close(fd);  // nothing left to serve
      continue;
    }
    // Listed before its thread starts, so CloseConnections and Stop see it.
    connections_.push_back(std::make_unique<Connection>());
    Connection* c = connections_.back().get();
    c->id = accepted_ + 1;
    c->fd = fd;
    // Serve begins by taking mutex_, held here until the counters are raised. A connection that
    // ends at once therefore cannot lower open_ before it was counted.
    try {
      c->thread =
          SmallStackThread([this, c] { Serve(c); }, kConnectionStackBytes);  // waits for mutex_
    } catch (const std::system_error& e) {
      WriteLine(std::cerr, std::string("fieldsim: cannot start a connection thread: ") + e.what());
      connections_.pop_back();
      close(fd);
      continue;
    }
    ++accepted_;
    ++open_;
    changed_.notify_all();
  }
}

void FieldUnitServer::ReapConnections(bool all) {
  // Entries are moved out under the lock and joined without it, because Serve needs mutex_ to
  // finish and a join under it would deadlock.
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Taken before the splice, after which `it` belongs to the other list.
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
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = c->fd;
  }
  const ContextPtr ctx(modbus_new_tcp("127.0.0.1", port_));
  const MappingPtr local(modbus_mapping_new(0, 0, options_.register_count, 0));
  // If either allocation failed, the loop is skipped but the closing steps below still run, so
  // open_ stays right.
  if (ctx != nullptr && local != nullptr) {
    modbus_set_socket(ctx.get(), fd);  // only for modbus_reply, which sends
    AduBuffer query;
    int index = 0;
    for (;;) {
      const std::size_t length = ReadRequestFrame(fd, stop_fd_, query, options_.idle_limit);
      if (length == 0) break;
      // Numbers the frames of this connection from 1, so a fault for request 2 strikes the second
      // frame of each connection it applies to.
      const Request r = DecodeRequest(query.data(), length, c->id, ++index);
      const FaultDecision decision = DecideFaults(r, Record(r), options_);
      if (!Answer({fd, ctx.get(), local.get(), query.data(), static_cast<int>(length)}, r,
                  decision)) {
        break;
      }
    }
  }
  // The close and the -1 happen under one lock; otherwise CloseConnections or Stop could shut down
  // a number already reused for another socket.
  std::lock_guard<std::mutex> lock(mutex_);
  close(c->fd);
  c->fd = -1;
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
    // Copied under the lock that counts the request: a caller that waits for request n and then
    // calls SetFaults does not alter the answer to n.
    faults = faults_;
  }
  changed_.notify_all();
  return faults;
}

// Reads of holding registers run on the connection's own table, so a slow client holds up only its
// own thread. For other functions `reply` runs with mutex_ held and must not take it.
template <typename Reply>
auto FieldUnitServer::WithMappingFor(int function, modbus_mapping_t* local, Reply reply) {
  if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
    {  // answer from a copy so that no lock is held while sending
      std::lock_guard<std::mutex> lock(mutex_);
      std::copy_n(mapping_->tab_registers, options_.register_count, local->tab_registers);
    }
    return reply(local);
  }
  std::lock_guard<std::mutex> lock(mutex_);  // writes change the shared mapping
  return reply(mapping_.get());
}

bool FieldUnitServer::Answer(const Exchange& x, const Request& r, const FaultDecision& d) {
  if (d.action == FaultDecision::Action::kClose) return false;
  // True keeps the connection: the client gets no answer, and its next frame is read as usual.
  if (d.action == FaultDecision::Action::kIgnore) return true;
  if (d.delay.count() > 0 && WaitStopOr(x.fd, d.delay)) return false;
  const bool dribble = d.dribble_gap.count() > 0;
  // libmodbus's own exception answers add 0x80 to the function code, which
  // loses the high bit of a code that has it, and its checks let a write
  // with fewer values than it claims through: it answers only requests
  // checked here first. The mapping's size is fixed from construction.
  const int exception =
      d.exception != 0
          ? d.exception
          : RequestException(x.query, static_cast<std::size_t>(x.length), mapping_->nb_registers);
  if (exception != 0) {
    const std::vector<std::uint8_t> answer = ExceptionAnswer(x.query, exception);
    return dribble ? SendDribbled(x.fd, answer, d.dribble_gap)
                   : SendAll(x.fd, answer.data(), answer.size());
  }
  if (!dribble) {
    // modbus_reply returns -1 on failure, which ends the connection.
    return WithMappingFor(r.function, x.local, [&](modbus_mapping_t* mapping) {
             return modbus_reply(x.ctx, x.query, x.length, mapping);
           }) >= 0;
  }
  // Built inside WithMappingFor but sent after it, so mutex_ is not held through the gaps: 12
  // bytes at 200 ms take 2.4 s.
  const std::vector<std::uint8_t> answer =
      WithMappingFor(r.function, x.local, [&](modbus_mapping_t* mapping) {
        return CaptureReply(x.ctx, x.fd, x.query, x.length, mapping);
      });
  return !answer.empty() && SendDribbled(x.fd, answer, d.dribble_gap);
}

void FieldUnitServer::TickerLoop() {
  auto next = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(next - Clock::now());
    if (left.count() > 0) {
      if (WaitStopOr(-1, left)) return;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const int address : {0, 1, options_.register_count - 1}) {
        if (address < options_.register_count) ++mapping_->tab_registers[address];
      }
    }
    // Counted from the last due time, not from now, so small delays do not add up; after a long
    // stall the missed ticks follow at once.
    next += std::chrono::seconds(1);
  }
}

}  // namespace fieldsim

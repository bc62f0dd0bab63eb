// Field-unit simulator: a Modbus TCP server (libmodbus server side) that
// serves holding registers 0..181 and can inject faults, for tests and demos.
//
// Threads: one accept thread, one thread per open connection (its own
// libmodbus context on the accepted socket, the register mapping shared
// under a mutex) and, with Options::changing, one ticker thread. Every public
// member function is thread-safe. Every thread waits in poll() on an eventfd
// that Stop() signals (the socket threads also time out every 50 ms), and
// Stop() shuts the open sockets down, so it returns within milliseconds.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _modbus_mapping_t;

namespace fieldsim {

constexpr int kRegisterCount = 182;  // holding registers 0..181
using RegisterArray = std::array<std::uint16_t, kRegisterCount>;

// The default value of holding register n: high byte (n + 1) mod 256, low
// byte 0xA0 ^ n. For 0 <= n < 182 the high byte never equals the low byte,
// all 182 values are distinct and no byte-swapped value equals any pattern
// value, so a byte-order or word-order fault in a client shows.
std::uint16_t PatternRegister(int n);
RegisterArray PatternRegisters();

// One received request, recorded before any fault is applied.
struct Request {
  int connection = 0;   // 1-based, in accept order (ConnectionsAccepted())
  int index = 0;        // 1-based position of this request on its connection
  int transaction = 0;  // MBAP transaction identifier
  int unit = 0;         // MBAP unit identifier
  int function = 0;     // Modbus function code
  int start = -1;       // first address (bytes 8-9 of the ADU), -1 if absent
  int count = -1;       // quantity (bytes 10-11 of the ADU), -1 if absent
};

// Faults. "The k-th request" counts Request::index, i.e. per connection,
// from 1, every request received on that connection (including requests
// that were themselves faulted). 0 disables a request-numbered fault.
// When several faults hit one request, the first in this order wins:
// close_at_request, silent_at_request, unit mismatch (Options::unit_id),
// exception_at_request, exception_address, normal answer. The delays apply
// before any answer (normal or exception) and add up; a dribble comes after
// them.
struct Faults {
  // Nobody listens: the listening socket is closed, so connect() is refused
  // (ECONNREFUSED). Clearing it listens again on the same port. Connections
  // that are already open stay open (see FieldUnitServer::CloseConnections).
  bool refuse_connections = false;
  int close_at_request = 0;      // close the connection instead of answering
  int exception_at_request = 0;  // answer with exception_code
  int exception_code = 4;        // server device failure
  // Any function 3 or 4 request whose range [start, start + count) covers
  // this address gets exception_code_at_address. -1 disables.
  int exception_address = -1;
  int exception_code_at_address = 2;  // illegal data address
  int silent_at_request = 0;          // never answer (the connection stays open)
  int delay_at_request = 0;           // delay only this answer ...
  int delay_ms_at_request = 0;        // ... by this many milliseconds
  int delay_ms = 0;                   // delay every answer
  // Dribble: the answer (normal or exception) goes out one byte at a time,
  // each byte, the first included, after a gap of dribble_gap_ms (0 = answers
  // go out whole). The client's per-byte time-out is thus what ends a read.
  // dribble_at_request = K dribbles only the answer to request K; 0 dribbles
  // every answer. Both follow only_connection.
  int dribble_gap_ms = 0;
  int dribble_at_request = 0;
  // The request-numbered faults above and the dribble hit only this
  // connection (1-based, in accept order, as Request::connection); 0 = every
  // connection. A client that opens a connection per poll round thus sees
  // one broken round.
  int only_connection = 0;
};

struct Options {
  std::string bind = "127.0.0.1";  // IPv4 address; "localhost" = 127.0.0.1
  std::uint16_t port = 0;          // 0 = a free port, see port()
  // -1 = answer any unit id. Otherwise a request for another unit id is
  // recorded and not answered (the client times out), or, if
  // unit_mismatch_exception is not 0, answered with that exception code
  // (e.g. 0x0B, gateway target device failed to respond).
  int unit_id = -1;
  int unit_mismatch_exception = 0;
  RegisterArray initial = PatternRegisters();
  // Once a second registers 0, 1 and 181 count up by one (wrapping at
  // 0xFFFF), so successive records of a poller differ.
  bool changing = false;
  Faults faults;
  // Connections beyond this many open ones are accepted and closed at once
  // (counted by ConnectionsRejected(), not by ConnectionsAccepted()).
  int max_connections = 32;
};

class FieldUnitServer {
 public:
  // Binds and listens (unless options.faults.refuse_connections, in which
  // case it binds, learns the port and closes) before returning. Throws
  // std::invalid_argument for bad options and std::system_error when a
  // socket call fails, with the address and port in the message.
  explicit FieldUnitServer(Options options);
  ~FieldUnitServer();  // Stop()
  FieldUnitServer(const FieldUnitServer&) = delete;
  FieldUnitServer& operator=(const FieldUnitServer&) = delete;

  std::uint16_t port() const;  // the bound port (read back when 0 was asked)
  const std::string& bind_address() const;

  // Takes effect for the next request received. A change of
  // refuse_connections is applied before SetFaults returns (throws
  // std::system_error if listening again on the port fails; the server then
  // keeps trying every 50 ms).
  void SetFaults(const Faults& faults);
  Faults faults() const;

  std::vector<Request> Requests() const;  // since start or ClearRequests()
  void ClearRequests();
  // True once Requests().size() >= n; false on time-out or Stop().
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  int ConnectionsAccepted() const;  // since start
  int ConnectionsOpen() const;      // now
  int ConnectionsRejected() const;  // over max_connections, since start
  // True once ConnectionsOpen() == n exactly (use 0 to wait for closes).
  bool WaitForConnectionsOpen(int n, std::chrono::milliseconds timeout) const;
  // Closes every open connection from the server side now (the client sees
  // its connection reset or closed). Returns once they are all closed.
  void CloseConnections();

  // Throws std::out_of_range unless 0 <= address < kRegisterCount.
  void SetRegister(int address, std::uint16_t value);
  std::uint16_t Register(int address) const;
  RegisterArray Registers() const;

  // Stops every thread, closes every socket. Idempotent; also called by the
  // destructor. After Stop the server answers nothing.
  void Stop();

 private:
  struct Connection;

  void AcceptLoop();
  void ApplyListenState();
  void AcceptPending(int listen_fd);
  void ReapConnections(bool all);
  void Serve(Connection* connection);
  void TickerLoop();
  bool WaitStopOr(int fd, std::chrono::milliseconds timeout) const;
  // Sends `bytes` one at a time, `gap` before each; false once the peer is
  // gone or Stop() began.
  bool SendDribbled(int fd, const std::vector<std::uint8_t>& bytes,
                    std::chrono::milliseconds gap) const;
  void OpenListener();
  void CloseListener();
  void Wake(int fd) const;

  const Options options_;
  std::uint16_t port_ = 0;
  int stop_fd_ = -1;     // eventfd, readable once Stop() began
  int control_fd_ = -1;  // eventfd, wakes the accept thread

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool stopped_ = false;
  Faults faults_;
  int listen_fd_ = -1;                // owned by the accept thread
  std::uint64_t listen_wanted_ = 0;   // generation asked by SetFaults
  std::uint64_t listen_applied_ = 0;  // generation applied by accept thread
  std::string listen_error_;          // last failure to listen again, if any
  int listen_errno_ = 0;
  _modbus_mapping_t* mapping_ = nullptr;
  std::vector<Request> requests_;
  int accepted_ = 0;
  int open_ = 0;
  int rejected_ = 0;
  std::list<std::unique_ptr<Connection>> connections_;

  std::mutex stop_mutex_;  // serialises Stop()
  std::thread accept_thread_;
  std::thread ticker_thread_;
};

}  // namespace fieldsim

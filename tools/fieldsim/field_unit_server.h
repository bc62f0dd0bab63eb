// Field-unit simulator: a Modbus TCP server (libmodbus server side) that
// serves holding registers 0..181 and can inject faults, for tests and demos.
//
// Threads: one accept thread, one thread per open connection (its own
// libmodbus context on the accepted socket, the register mapping shared
// under a mutex) and, with Options::changing, one ticker thread. Every public
// member function is thread-safe. Every thread waits in poll() on an eventfd
// that Stop() signals, and Stop() shuts the open sockets down, so it returns
// within milliseconds.
//
// Connections open at once are bounded by Options::max_connections, by the
// process's descriptor limit (one descriptor each; nothing needs it below
// FD_SETSIZE) and by memory: a connection's thread reserves a 512 KiB stack.
#pragma once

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

#include "tools/fieldsim/fault_policy.h"
#include "tools/fieldsim/register_pattern.h"
#include "tools/fieldsim/request.h"
#include "tools/fieldsim/server_options.h"
#include "tools/fieldsim/small_stack_thread.h"

struct _modbus;
struct _modbus_mapping_t;

namespace fieldsim {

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

  // Since start or ClearRequests(); empty unless options.log_requests.
  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;  // since start or ClearRequests(), logged or not
  void ClearRequests();
  // True once RequestCount() >= n; false on time-out or Stop().
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  int ConnectionsAccepted() const;  // since start
  int ConnectionsOpen() const;      // now
  int ConnectionsRejected() const;  // over max_connections, since start
  // True once ConnectionsOpen() == n exactly (use 0 to wait for closes).
  bool WaitForConnectionsOpen(int n, std::chrono::milliseconds timeout) const;
  // Closes every open connection from the server side now (the client sees
  // its connection reset or closed). Returns once they are all closed.
  void CloseConnections();

  // Throws std::out_of_range unless 0 <= address < Options::register_count.
  // Registers() holds the first 182 (zero past register_count).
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
  struct MappingFree {
    void operator()(_modbus_mapping_t* mapping) const;
  };
  struct ContextFree {
    void operator()(_modbus* ctx) const;
  };
  using MappingPtr = std::unique_ptr<_modbus_mapping_t, MappingFree>;
  using ContextPtr = std::unique_ptr<_modbus, ContextFree>;
  // One received query and where its answer goes.
  struct Exchange {
    int fd;
    _modbus* ctx;  // a libmodbus context on fd
    _modbus_mapping_t* local;
    const std::uint8_t* query;
    int length;
  };

  // A connection's thread: wait for a query, decode it, record it, decide
  // its faults, answer; until the peer leaves, a fault closes or Stop().
  void Serve(Connection* connection);
  bool WaitForQuery(int fd) const;        // false once Stop() began
  Faults Record(const Request& request);  // the faults in force for it
  // False when the connection is to end.
  bool Answer(const Exchange& exchange, const Request& request, const FaultDecision& decision);
  template <typename Reply>
  auto WithMappingFor(int function, _modbus_mapping_t* local, Reply reply);
  void TickerLoop();
  bool WaitStopOr(int fd, std::chrono::milliseconds timeout) const;
  // Sends `bytes` one at a time, `gap` before each; false once the peer is
  // gone or Stop() began.
  bool SendDribbled(int fd, const std::vector<std::uint8_t>& bytes,
                    std::chrono::milliseconds gap) const;
  void OpenListener();
  void CloseListener();
  void StopListening();  // refuses connections, holding the port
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
  int hold_fd_ = -1;                  // bound, not listening, while refusing: the port stays ours
  std::uint64_t listen_wanted_ = 0;   // generation asked by SetFaults
  std::uint64_t listen_applied_ = 0;  // generation applied by accept thread
  std::string listen_error_;          // last failure to listen again, if any
  int listen_errno_ = 0;
  MappingPtr mapping_;
  std::vector<Request> requests_;
  std::size_t request_count_ = 0;
  int accepted_ = 0;
  int open_ = 0;
  int rejected_ = 0;
  std::list<std::unique_ptr<Connection>> connections_;

  std::mutex stop_mutex_;  // serialises Stop()
  std::thread accept_thread_;
  std::thread ticker_thread_;
};

}  // namespace fieldsim

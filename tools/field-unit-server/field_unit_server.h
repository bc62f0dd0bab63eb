// Field-unit simulator: a Modbus TCP server (libmodbus builds the answers)
// that serves holding registers and can inject faults, for tests and demos.
//
// Threads: one accept thread (Listener), one thread per open connection
// (ConnectionAnswer: its own libmodbus context and register image; without
// a record of its own it reads and writes the SharedRegisters) and, with
// Options::changing, one ticker thread. Every public member function is
// thread-safe. Every thread waits in poll() on a StopEvent that Stop()
// signals, and Stop() shuts the open sockets down, so it returns within
// milliseconds.
//
// Connections open at once are bounded by Options::max_connections, by the
// process's descriptor limit (one descriptor each, two more while an
// answer is caught; nothing needs them below FD_SETSIZE) and by memory: a
// connection's thread reserves a 512 KiB stack.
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

#include "tools/desk/unique_fd.h"
#include "tools/field-unit-server/fault_policy.h"
#include "tools/field-unit-server/listener.h"
#include "tools/field-unit-server/register_pattern.h"
#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/server_options.h"
#include "tools/field-unit-server/shared_registers.h"
#include "tools/field-unit-server/small_stack_thread.h"
#include "tools/field-unit-server/stop_event.h"

namespace fieldunitserver {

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

  // The simulator's own registers, which connections without a record of
  // their own read and write. Throws std::out_of_range unless
  // 0 <= address < Options::register_count. Registers() holds the first
  // kRegisterCount (zero past register_count).
  void SetRegister(int address, std::uint16_t value);
  void SetRegisters(const std::vector<RegisterWrite>& writes);  // at once
  std::uint16_t Register(int address) const;
  RegisterArray Registers() const;

  // Stops every thread, closes every socket. Idempotent; also called by the
  // destructor. After Stop the server answers nothing.
  void Stop();

 private:
  struct Connection;

  void AcceptLoop();
  void ApplyListenState();
  void AcceptPending();
  // Serves `fd` on a thread of its own, or closes it: over max_connections,
  // nothing left to replay, or no thread to be had.
  void Admit(desk::UniqueFd fd);
  void ReapConnections(bool all);
  // A connection's thread: wait for a request, decode it, record it, decide
  // its faults, answer; until the peer leaves, a fault closes or Stop().
  void Serve(Connection* connection);
  Faults Record(const Request& request);  // the faults in force for it
  void TickerLoop();

  const Options options_;
  const StopEvent stop_;  // signalled once Stop() began
  const StopEvent wake_;  // wakes the accept thread
  SharedRegisters registers_;
  std::unique_ptr<Listener> listener_;  // the accept thread's once started; null after Stop()
  const std::uint16_t port_;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool stopped_ = false;
  Faults faults_;
  std::uint64_t listen_wanted_ = 0;   // generation asked by SetFaults
  std::uint64_t listen_applied_ = 0;  // generation applied by accept thread
  std::string listen_error_;          // last failure to listen again, if any
  int listen_errno_ = 0;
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

}  // namespace fieldunitserver

// Field-unit simulator: a Modbus TCP server (libmodbus builds the answers)
// that serves holding registers and can inject faults, for tests and demos.
//
// Asynchronous, on one Boost.Asio io_context: the caller's, or one of its
// own that kOwnThreads threads run. An asynchronous accept (Listener) hands
// each connection to a Session on a strand of its own (its own register
// image; without a record of its own it reads and writes the
// SharedRegisters; libmodbus's answers are caught on contexts the server
// keeps and lends, answer_capture.h); every wait (idle limit, delays, dribbles,
// the once-a-second count-up of Options::changing) is a timer. Every
// public member function is thread-safe. Stop() closes every socket and
// timer, so it returns within milliseconds.
//
// Connections open at once are bounded by Options::max_connections and by
// the process's descriptor limit (one descriptor each; the server holds two
// more for each answer built at the same moment, one loop thread's from the
// start; nothing needs them below FD_SETSIZE), not by threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/field-unit-server/register_pattern.h"
#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/server_options.h"
#include "tools/field-unit-server/shared_registers.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace fieldunitserver {

// The threads that run a server's own io_context. One holds thousands of
// connections, and each request is then read, answered and written on the
// same thread, with no handoff between threads to wait for.
constexpr int kOwnThreads = 1;

class FieldUnitServer {
 public:
  // Binds and listens (unless options.faults.refuse_connections, in which
  // case it binds, learns the port and closes) before returning. Throws
  // std::invalid_argument for bad options and std::system_error when a
  // socket call fails, with the address and port in the message.
  //
  // Runs the server on an io_context of its own, on kOwnThreads threads.
  explicit FieldUnitServer(Options options);
  // Serves on `io`, which the caller runs (and which must outlive the
  // server). Destroy the server from a thread that does not run `io`, or
  // once `io` has run out of work (Stop() ends all of the server's).
  FieldUnitServer(boost::asio::io_context& io, Options options);
  ~FieldUnitServer();  // Stop(), and waits for the server's handlers to end
  FieldUnitServer(const FieldUnitServer&) = delete;
  FieldUnitServer& operator=(const FieldUnitServer&) = delete;

  std::uint16_t port() const;  // the bound port (read back when 0 was asked)
  const std::string& bind_address() const;

  // Takes effect for the next request received. A change of
  // refuse_connections is applied before SetFaults returns (throws
  // std::system_error if listening again on the port fails; the server then
  // keeps trying every 50 ms).
  // May be called from a handler on the server's io_context.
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
  // its connection reset or closed). Returns once they are all closed;
  // called from a handler on the server's io_context, without waiting.
  void CloseConnections();

  // The simulator's own registers, which connections without a record of
  // their own read and write. Throws std::out_of_range unless
  // 0 <= address < Options::register_count. Registers() holds the first
  // kRegisterCount (zero past register_count).
  void SetRegister(int address, std::uint16_t value);
  void SetRegisters(const std::vector<RegisterWrite>& writes);  // at once
  std::uint16_t Register(int address) const;
  RegisterArray Registers() const;

  // Closes every socket and timer, and on its own io_context stops its
  // threads; from any other thread than the loop's, returns once the
  // server's handlers have ended. Idempotent; also called by the
  // destructor. After Stop the server answers nothing.
  void Stop();

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace fieldunitserver

// What the server's connections share, apart from the registers' values:
// the options, the faults in force, the request log and the connection
// counts with the sessions open, and the waits on them; and the catchers
// of libmodbus's answers. Thread-safe: one
// small lock, never held while a socket is read or written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "tools/field-unit-server/answer_capture.h"
#include "tools/field-unit-server/request.h"
#include "tools/field-unit-server/server_options.h"
#include "tools/field-unit-server/shared_registers.h"

namespace fieldunitserver {

class Session;

class ServerState {
 public:
  // Throws std::invalid_argument for bad options, std::system_error when
  // no answer catcher can be made.
  explicit ServerState(Options options);

  const Options& options() const { return options_; }
  SharedRegisters& registers() { return registers_; }
  const SharedRegisters& registers() const { return registers_; }
  AnswerCapture& capture() { return capture_; }

  void SetFaults(const Faults& faults);  // checked first
  Faults faults() const;

  // Logs `request` (when Options::log_requests), counts it and returns the
  // faults in force for it.
  Faults Record(const Request& request);
  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

  // A connection came: 0 when it is over max_connections (counted
  // rejected), else its number, and it is counted open.
  int Admit();
  // The admitted connection `id` is to be served by `session`: counted
  // accepted and listed; false once the server is stopping (then only
  // Closed(id) is left to call).
  bool Serve(int id, const std::shared_ptr<Session>& session);
  // The admitted connection `id` closed, served or not: counted out of the
  // open ones, then Options::connection_closed is called.
  void Closed(int id);
  std::vector<std::shared_ptr<Session>> Sessions() const;  // served and open now
  // Returns once none of `ids` is open any more.
  void WaitClosed(const std::set<int>& ids) const;

  int ConnectionsAccepted() const;
  int ConnectionsOpen() const;
  int ConnectionsRejected() const;
  bool WaitForConnectionsOpen(int n, std::chrono::milliseconds timeout) const;

  // No connection is served from now on and WaitForRequests returns at
  // once; after Stopped() WaitForConnectionsOpen does too.
  void Stopping();
  void Stopped();

 private:
  const Options options_;
  SharedRegisters registers_;
  AnswerCapture capture_;

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool stopped_ = false;
  Faults faults_;
  std::vector<Request> requests_;
  std::size_t request_count_ = 0;
  int accepted_ = 0;
  int open_ = 0;
  int rejected_ = 0;
  std::map<int, std::weak_ptr<Session>> sessions_;
};

}  // namespace fieldunitserver

// One connection of the server, served asynchronously on a strand of its
// own: read a request (FrameReader), record it, decide its faults, answer
// (ConnectionAnswer), until the peer leaves, a fault or the idle limit
// closes it, or Close(). Every wait (the idle limit, a pause inside a
// request, a delay, a dribble's gap) is a timer, never a thread's sleep.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/field-unit-server/connection_answer.h"
#include "tools/field-unit-server/fault_policy.h"
#include "tools/field-unit-server/frame_reader.h"
#include "tools/field-unit-server/pending_work.h"
#include "tools/field-unit-server/register_image.h"
#include "tools/field-unit-server/server_state.h"

namespace fieldunitserver {

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `socket` runs on a strand of its own; `own` as for ConnectionAnswer.
  // Counted closed in `state` when destroyed; `work` held until then.
  Session(boost::asio::ip::tcp::socket socket, int id, ServerState& state,
          std::unique_ptr<RegisterImage> own, PendingWork::Token work);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int id() const { return id_; }
  void Start();  // begins reading requests
  // Closes the connection from any thread; the session ends once its
  // handlers have seen it.
  void Close();

 private:
  using Clock = std::chrono::steady_clock;

  void ReadRequest();  // the next request, the idle limit from now
  void ReadMore();
  void ArmDeadline(Clock::time_point when);  // the read's
  void Received(const boost::system::error_code& error, std::size_t n);
  void Handle();  // a whole request in reader_
  void Reply(const Request& request, const FaultDecision& decision);
  void SendNextByte();
  // Calls `then` at `when` unless the connection closed or another wait
  // was begun first.
  void WaitUntil(Clock::time_point when, std::function<void()> then);
  void End();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;     // one wait at a time, besides a read's deadline
  boost::asio::steady_timer deadline_;  // the read's: the idle limit or the byte time-out
  const int id_;
  ServerState& state_;
  ConnectionAnswer answer_;
  const PendingWork::Token work_;
  FrameReader reader_;
  int index_ = 0;  // requests received
  Clock::time_point idle_deadline_;
  Clock::time_point last_bytes_;
  Clock::time_point read_deadline_;  // of the read waiting now
  bool reading_ = false;             // a read waits
  bool deadline_armed_ = false;      // deadline_ waits
  std::uint64_t deadline_wait_ = 0;  // as wait_, for deadline_
  std::uint64_t wait_ = 0;           // the wait begun last; a wait whose number differs is stale
  std::vector<std::uint8_t> out_;    // the answer being sent
  std::size_t sent_ = 0;             // bytes of it sent
  std::chrono::milliseconds gap_{0};
  bool closed_ = false;
};

}  // namespace fieldunitserver

// The simulator's stop signal: an eventfd that every thread waits on in
// poll(), so that one Signal() wakes them all within milliseconds.
#pragma once

#include <chrono>

#include "tools/desk/unique_fd.h"

namespace fieldunitserver {

class StopEvent {
 public:
  StopEvent();  // throws std::system_error when no eventfd can be made
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  int fd() const { return fd_.get(); }  // readable once signalled
  void Signal() const;
  // Empties the counter: for an event used as a wake-up, not as a stop.
  void Clear() const;
  // Waits up to `timeout`; true once signalled or `peer` (a socket, or -1
  // for none) hung up or failed, false when the time passed.
  bool WaitOr(int peer, std::chrono::milliseconds timeout) const;

 private:
  desk::UniqueFd fd_;
};

}  // namespace fieldunitserver

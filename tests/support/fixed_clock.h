#pragma once

#include <atomic>
#include <ctime>

#include "unidata/local_clock.h"

namespace testsupport {

// A calendar clock that stands still until a test moves it.
class FixedClock {
 public:
  explicit FixedClock(std::time_t start = 1'750'000'000) : now_(start) {}
  void Set(std::time_t t) { now_ = t; }
  void Advance(std::time_t seconds) { now_ += seconds; }
  std::time_t Now() const { return now_; }
  unidata::TimeSource Source() {
    return [this] { return now_.load(); };
  }

 private:
  std::atomic<std::time_t> now_;
};

}  // namespace testsupport

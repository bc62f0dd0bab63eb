#pragma once

#include <functional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "tools/runner/stop_signals.h"

namespace runner {

// The run's one event loop, on a thread of its own while this lives: it
// carries the stop signals and their watchdog (stop_signals.h), whatever
// the run serves (the live page) and the driving loop's schedule, and
// makes no call into the plug-in itself, so that a stop is heard while one
// does not return. The calls of setting up and tearing down stay on the
// thread that made this; the rounds go to a pool of their own (driver.cpp).
//
// Made before the first call into the plug-in and destroyed after the
// last. On destruction it stops the loop and joins its thread: whatever
// lives on `io` is destroyed after this.
class RunLoop {
 public:
  explicit RunLoop(boost::asio::io_context& io);
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  boost::asio::io_context& Context() const { return io_; }

  // Runs `begin(over)` on the loop and returns once the loop called `over`;
  // at a stop signal in between, `at_stop` runs on the loop.
  void Await(const std::function<void(std::function<void()> over)>& begin,
             const std::function<void()>& at_stop);

 private:
  void Run();

  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  StopSignals stops_;
  std::thread thread_;
};

}  // namespace runner

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "tools/desk/unique_fd.h"

namespace runner {

// A fixed set of threads (Boost.Asio's thread pool) that each take one
// device index at a time and run `work` on it. The thread that submits
// collects the finished indexes; a descriptor it can poll is readable while
// some wait to be collected.
//
// With one thread or none there is nothing to hand over: Submit runs the
// work on the calling thread, the index is finished when it returns, and
// there is no descriptor (FinishedFd is -1).
class WorkerPool {
 public:
  // Throws a std::system_error (the descriptor) or Boost.Asio's
  // boost::system::system_error (a thread) when they cannot be made.
  WorkerPool(std::size_t threads, std::function<void(int)> work);
  // Stops as Stop() does and waits for every thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(int index);
  // The indexes finished since the last call, in the order they finished.
  std::vector<int> TakeFinished();
  int FinishedFd() const { return finished_fd_.get(); }
  // True when Submit runs the work itself.
  bool Inline() const { return !threads_; }
  // Drops what was submitted but not started; a thread finishes the index it
  // runs, then ends. Returns once every thread has ended.
  void Stop();

 private:
  void Run(int index);

  std::function<void(int)> work_;
  std::mutex mutex_;
  std::vector<int> finished_;
  desk::UniqueFd finished_fd_;  // an eventfd, nonzero while `finished_` is not empty
  std::unique_ptr<boost::asio::thread_pool> threads_;  // none: inline
};

}  // namespace runner

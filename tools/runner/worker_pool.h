#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/desk/unique_fd.h"

namespace runner {

// A fixed set of threads that each take one device index at a time and run
// `work` on it. The thread that submits collects the finished indexes; a
// descriptor it can poll is readable while some wait to be collected.
//
// With one thread or none there is nothing to hand over: Submit runs the
// work on the calling thread, the index is finished when it returns, and
// there is no descriptor (FinishedFd is -1).
class WorkerPool {
 public:
  // Throws std::system_error when a thread or the descriptor cannot be made.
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
  bool Inline() const { return inline_; }
  // Drops what was submitted but not started; a thread finishes the index it
  // runs, then ends. Returns once every thread has ended.
  void Stop();

 private:
  void Serve();

  void Run(int index);

  std::function<void(int)> work_;
  bool inline_;
  std::mutex mutex_;
  std::condition_variable submitted_;
  std::deque<int> queue_;
  std::vector<int> finished_;
  bool stopping_ = false;
  desk::UniqueFd finished_fd_;  // an eventfd, nonzero while `finished_` is not empty
  std::vector<std::thread> threads_;
};

}  // namespace runner

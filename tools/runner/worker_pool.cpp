/*
 * Hands device indexes from the submitting thread to the workers through queue_, and back through
 * finished_, both guarded by mutex_. Serve is each worker's loop, and the eventfd tells a polling
 * caller that TakeFinished has something to return. In inline mode Submit does the work and fills
 * finished_ itself, without locks.
 */
#include "tools/runner/worker_pool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "tools/runner/driven_device.h"
#include "tools/runner/output.h"

namespace runner {

WorkerPool::WorkerPool(std::size_t threads, std::function<void(int)> work)
    : work_(std::move(work)), inline_(threads <= 1) {
  if (inline_) return;
  finished_fd_ = desk::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!finished_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
  } catch (...) {
    // The destructor does not run for a constructor that throws, and destroying a thread that is
    // still joinable would terminate the process.
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(int index) {
  if (inline_) {
    Run(index);
    finished_.push_back(index);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(index);
  }
  submitted_.notify_one();
}

std::vector<int> WorkerPool::TakeFinished() {
  if (inline_) return std::exchange(finished_, {});
  const std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t count = 0;
  // Reading sets the eventfd's count back to zero, however many writes it took; being
  // non-blocking, it returns at once when the count is zero already. The lock keeps count and list
  // in step.
  [[maybe_unused]] const ssize_t ignored = ::read(finished_fd_.get(), &count, sizeof count);
  return std::exchange(finished_, {});
}

void WorkerPool::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Indexes dropped here never show up in TakeFinished.
    queue_.clear();
  }
  submitted_.notify_all();
  for (std::thread& thread : threads_) {
    // Lets Stop run twice, as when the destructor follows an explicit call.
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::Run(int index) {
  try {
    work_(index);
  } catch (...) {
    // The work reports its own failures; what escapes still must not end
    // the process, and the index still counts as finished.
    PrintMessage(desk::DeviceLabel(index) + ": " + CurrentExceptionText());
  }
}

void WorkerPool::Serve() {
  for (;;) {
    int index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      submitted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      index = queue_.front();
      queue_.pop_front();
    }
    // Run without the lock, so that other workers and Submit can go on meanwhile.
    Run(index);
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(index);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(finished_fd_.get(), &one, sizeof one);
  }
}

}  // namespace runner

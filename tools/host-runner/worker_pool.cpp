#include "tools/host-runner/worker_pool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include <boost/asio/post.hpp>

#include "tools/host-runner/driven_device.h"
#include "tools/host-runner/output.h"

namespace runner {

WorkerPool::WorkerPool(std::size_t threads, std::function<void(int)> work)
    : work_(std::move(work)) {
  if (threads <= 1) return;
  finished_fd_ = desk::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!finished_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
  threads_ = std::make_unique<boost::asio::thread_pool>(threads);
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(int index) {
  if (!threads_) {
    Run(index);
    finished_.push_back(index);
    return;
  }
  boost::asio::post(*threads_, [this, index] {
    Run(index);
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(index);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(finished_fd_.get(), &one, sizeof one);
  });
}

std::vector<int> WorkerPool::TakeFinished() {
  if (!threads_) return std::exchange(finished_, {});
  const std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t ignored = ::read(finished_fd_.get(), &count, sizeof count);
  return std::exchange(finished_, {});
}

void WorkerPool::Stop() {
  if (!threads_) return;
  // The pool runs no handler after stop(); those under way finish.
  threads_->stop();
  threads_->join();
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

}  // namespace runner

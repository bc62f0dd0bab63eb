// A thread with a stack of a given size. The simulator runs a thread per
// connection; at the default 8 MiB a stack, a thousand of them do not fit
// in the address space of a 32-bit target.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace fieldunitserver {

class SmallStackThread {
 public:
  SmallStackThread() = default;
  // Starts `body`; throws std::system_error when the thread cannot start.
  SmallStackThread(std::function<void()> body, std::size_t stack_bytes);
  ~SmallStackThread();  // joins
  SmallStackThread(SmallStackThread&& other) noexcept;
  SmallStackThread& operator=(SmallStackThread&& other) noexcept;
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;

  bool joinable() const { return joinable_; }
  void join();

 private:
  pthread_t thread_{};
  bool joinable_ = false;
  std::unique_ptr<std::function<void()>> body_;  // read by the thread
};

}  // namespace fieldunitserver

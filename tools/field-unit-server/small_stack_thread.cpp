/*
 * Runs a callable on a pthread whose stack size the caller picks. The callable lives on the heap,
 * so the pointer given to the thread stays valid when the owning object moves. Destruction and
 * assignment join first, so the callable outlives the thread that runs it.
 */
#include "tools/field-unit-server/small_stack_thread.h"

#include <system_error>
#include <utility>

namespace fieldunitserver {

namespace {

void* Run(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

// Frees a pthread_attr_t on every path.
class ThreadAttributes {
 public:
  ThreadAttributes() { pthread_attr_init(&attr_); }
  ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
};

}  // namespace

SmallStackThread::SmallStackThread(std::function<void()> body, std::size_t stack_bytes)
    : body_(std::make_unique<std::function<void()>>(std::move(body))) {
  ThreadAttributes attributes;
  // The pthread calls return their error number instead of setting errno, so rc itself goes into
  // the exception.
  int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes);
  if (rc == 0) rc = pthread_create(&thread_, attributes.get(), &Run, body_.get());
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_create");
  joinable_ = true;
}

SmallStackThread::~SmallStackThread() { join(); }

SmallStackThread::SmallStackThread(SmallStackThread&& other) noexcept
    : thread_(other.thread_), joinable_(other.joinable_), body_(std::move(other.body_)) {
  // Both objects now hold the same handle; clearing the flag leaves a single one to join it.
  other.joinable_ = false;
}

SmallStackThread& SmallStackThread::operator=(SmallStackThread&& other) noexcept {
  if (this != &other) {
    // Replacing body_ while the old thread still ran would free the callable under it.
    join();
    thread_ = other.thread_;
    joinable_ = other.joinable_;
    body_ = std::move(other.body_);
    other.joinable_ = false;
  }
  return *this;
}

void SmallStackThread::join() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace fieldunitserver

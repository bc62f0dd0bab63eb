// Counts the asynchronous work that refers to the server (a connection's
// session, a pending accept, a timer's wait), so that Stop can wait until
// none is left and the server be destroyed after it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace fieldunitserver {

class PendingWork {
 public:
  // Counted until the token's last copy is gone: a handler holds one.
  using Token = std::shared_ptr<void>;

  Token Hold() {
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      ++state_->count;
    }
    const std::shared_ptr<State> state = state_;
    return Token(state.get(), [state](void*) {
      const std::lock_guard<std::mutex> lock(state->mutex);
      if (--state->count == 0) state->none.notify_all();
    });
  }

  // Returns once no token is held.
  void WaitNone() const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->none.wait(lock, [&] { return state_->count == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace fieldunitserver

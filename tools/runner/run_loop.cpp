#include "tools/runner/run_loop.h"

#include <cstddef>
#include <exception>
#include <future>
#include <string>

#include <boost/asio/post.hpp>

#include "tools/runner/output.h"

namespace runner {

RunLoop::RunLoop(boost::asio::io_context& io)
    : io_(io), work_(boost::asio::make_work_guard(io)), stops_(io), thread_([this] { Run(); }) {}

RunLoop::~RunLoop() {
  work_.reset();
  io_.stop();
  thread_.join();
}

void RunLoop::Run() {
  // A handler that throws ends its own work, not the loop of the others.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      PrintMessage(std::string("event loop: ") + e.what());
    }
  }
}

void RunLoop::Await(const std::function<void(std::function<void()> over)>& begin,
                    const std::function<void()>& at_stop) {
  std::promise<void> over;
  const std::future<void> ended = over.get_future();
  // Copies: once `over` is called this thread may return while the loop
  // is still on its way out of the call.
  boost::asio::post(io_, [this, begin, at_stop, &over] {
    const std::size_t hook = stops_.AtStop(at_stop);
    begin([this, hook, &over] {
      stops_.DropAtStop(hook);
      over.set_value();
    });
  });
  ended.wait();
}

}  // namespace runner

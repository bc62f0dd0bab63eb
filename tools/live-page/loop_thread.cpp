#include "tools/live-page/loop_thread.h"

#include <exception>

namespace livepage {

LoopThread::LoopThread(boost::asio::io_context& io)
    : io_(io), work_(boost::asio::make_work_guard(io)), thread_([this] { Run(); }) {}

void LoopThread::Run() {
  // A handler that throws ends its own work, not the loop of the others.
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception&) {
    }
  }
}

LoopThread::~LoopThread() {
  work_.reset();
  io_.stop();
  thread_.join();
}

}  // namespace livepage

#pragma once

#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace livepage {

// Runs an event loop on a thread of its own while it lives; on destruction
// stops the loop and joins the thread, so whatever served on the loop can
// be destroyed after it.
class LoopThread {
 public:
  explicit LoopThread(boost::asio::io_context& io);
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

 private:
  void Run();

  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace livepage

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace livepage {

// A client of the page's event stream, living on the event loop.
class EventClient {
 public:
  virtual ~EventClient() = default;
  // On the loop's thread; a client that cannot keep up drops itself.
  virtual void Deliver(const std::shared_ptr<const std::string>& event) = 0;
};

// Hands every event to every client of the stream. Publish may be called
// from any thread and never waits for a client: the event is posted to the
// loop, which gives each client its own copy to queue.
class SseHub {
 public:
  explicit SseHub(boost::asio::io_context& io) : io_(io) {}

  // "event: NAME\ndata: DATA\n\n"; `data` is one line of JSON.
  static std::string EventText(const std::string& name, const std::string& data);

  void Publish(const std::string& name, const std::string& data);
  // On the loop's thread. A client that has gone is forgotten at the next
  // event.
  void Join(const std::weak_ptr<EventClient>& client);

 private:
  void Deliver(const std::shared_ptr<const std::string>& event);

  boost::asio::io_context& io_;
  std::vector<std::weak_ptr<EventClient>> clients_;  // the loop's thread only
};

}  // namespace livepage

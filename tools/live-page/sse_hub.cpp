/*
 * Turns an event into stream text once, on the publisher's thread, then posts it to the
 * io_context, where Deliver hands the same shared string to each client still alive. clients_ has
 * no lock, so Join and Deliver must both run on the loop's thread.
 */
#include "tools/live-page/sse_hub.h"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace livepage {

std::string SseHub::EventText(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

void SseHub::Publish(const std::string& name, const std::string& data) {
  auto event = std::make_shared<const std::string>(EventText(name, data));
  // The handler captures `this`, so the hub must outlive every event still queued on the loop.
  boost::asio::post(io_, [this, event = std::move(event)] { Deliver(event); });
}

void SseHub::Join(const std::weak_ptr<EventClient>& client) { clients_.push_back(client); }

void SseHub::Deliver(const std::shared_ptr<const std::string>& event) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [](const std::weak_ptr<EventClient>& c) { return c.expired(); }),
                 clients_.end());
  // A copy: a client that drops itself does not change the list it is in.
  const std::vector<std::weak_ptr<EventClient>> clients = clients_;
  for (const std::weak_ptr<EventClient>& weak : clients) {
    // Locked again here because an earlier client's Deliver may have released this one since the
    // sweep above.
    if (const std::shared_ptr<EventClient> client = weak.lock()) client->Deliver(event);
  }
}

}  // namespace livepage

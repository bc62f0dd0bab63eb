#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace livepage {

class PageState;
class SseHub;

// The bounds that keep one client from costing the rounds or the other
// clients anything.
struct SessionLimits {
  std::size_t max_request = 8 * 1024;             // request line and headers
  std::size_t max_clients = 64;                   // connections at once
  std::size_t max_queued_events = 256;            // per stream client, not yet written
  std::chrono::milliseconds read_timeout{10000};  // for a whole request
  std::chrono::milliseconds write_timeout{5000};  // for one response or event
};

// What every session of one server shares; the server outlives them on
// the loop.
struct SessionContext {
  std::string host;      // the Host a request must name: "ADDR:PORT" as served
  std::string chart_js;  // the chart library's text; empty when not installed
  const PageState* state = nullptr;
  SseHub* hub = nullptr;
  SessionLimits limits;
};

}  // namespace livepage

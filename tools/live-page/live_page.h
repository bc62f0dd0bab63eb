#pragma once

#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "tools/live-page/page_feed.h"
#include "tools/live-page/page_server.h"
#include "tools/live-page/page_state.h"
#include "tools/live-page/sse_hub.h"
#include "tools/runner/endpoint.h"
#include "tools/runner/run_observer.h"
#include "values/register_map.h"

namespace livepage {

// The live page of a run (--serve): its state, its stream and its server
// on the event loop it is given, fed by the run through Feed(). The loop
// must be stopped before the page is destroyed.
class LivePage {
 public:
  // `map` (--map) names every device's values; `chart_path` is the chart
  // library's file, served when it can be read. Throws desk::Failure when
  // it cannot listen.
  LivePage(boost::asio::io_context& io, const runner::Endpoint& at,
           std::optional<values::RegisterMap> map, const std::string& chart_path,
           SessionLimits limits = {});

  runner::RunObserver& Feed() { return feed_; }
  std::string Url() const { return server_.Url(); }
  bool HasChart() const { return has_chart_; }

 private:
  PageState state_;
  SseHub hub_;
  bool has_chart_ = false;
  PageServer server_;
  PageFeed feed_;
};

// Where the chart library is installed (the build's setting).
std::string DefaultChartPath();

}  // namespace livepage

#include "tools/live-page/live_page.h"

#include <cstddef>
#include <string>
#include <utility>

#include "tools/desk/regular_file.h"

namespace livepage {

namespace {

// Far above the library's size: a file without end is not served.
constexpr std::size_t kMaxChartBytes = 4 * 1024 * 1024;

// The chart library's text, or nothing: the page then shows numbers only.
std::string ReadChart(const std::string& path) {
  desk::FileRead read = desk::ReadRegularFile(path, kMaxChartBytes);
  if (read.status != desk::FileStatus::kOk) return {};
  return std::move(read.bytes);
}

}  // namespace

LivePage::LivePage(boost::asio::io_context& io, const runner::Endpoint& at,
                   std::optional<values::RegisterMap> map, const std::string& chart_path,
                   SessionLimits limits)
    : state_(std::move(map)),
      hub_(io),
      server_(
          io, at, state_, hub_,
          [&] {
            std::string chart = ReadChart(chart_path);
            has_chart_ = !chart.empty();
            return chart;
          }(),
          limits),
      feed_(state_, hub_) {}

std::string DefaultChartPath() { return MELTRIX_CHART_JS; }

}  // namespace livepage

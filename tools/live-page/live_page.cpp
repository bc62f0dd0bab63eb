#include "tools/live-page/live_page.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace livepage {

namespace {

// Far above the library's size: a file without end is not served.
constexpr std::streamoff kMaxChartBytes = 4 * 1024 * 1024;

std::string ReadChart(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxChartBytes) return {};
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), size)) return {};
  return text;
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

#include "host/standin/report_cause.h"

#include <algorithm>

namespace host_standin {

std::string ReportCause(const SMDVDevice::BAOSetting& setting, const LastReport& last, float value,
                        std::uint32_t now) {
  std::string cause;
  const auto add = [&cause](const char* name) {
    cause += (cause.empty() ? "" : ", ") + std::string(name);
  };
  if (setting.delta_enabled &&
      (last.value + setting.delta < value || last.value - setting.delta > value)) {
    add("delta");
  }
  const float bound_a = (setting.percent + 100.0F) * last.value / 100.0F;
  const float bound_b = (100.0F - setting.percent) * last.value / 100.0F;
  if (setting.percent_enabled &&
      (std::max(bound_a, bound_b) < value || value < std::min(bound_a, bound_b))) {
    add("percent");
  }
  if (setting.period_enabled &&
      static_cast<double>(now) >
          static_cast<double>(last.time) + static_cast<double>(setting.period_minutes) * 60.0) {
    add("period");
  }
  return cause.empty() ? "no trigger" : cause;
}

}  // namespace host_standin

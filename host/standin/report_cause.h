#pragma once

#include <cstdint>
#include <string>

#include "host/smd_vdevice.h"

namespace host_standin {

// The report before the one being made, as the host saw it.
struct LastReport {
  float value = 0.0F;
  std::uint32_t time = 0;
};

// Why the device reported `value` at `now` under `setting`, measured from
// `last` by the device's rule: "delta", "percent", "period", joined by ", "
// when several hold; "no trigger" when none does.
std::string ReportCause(const SMDVDevice::BAOSetting& setting, const LastReport& last, float value,
                        std::uint32_t now);

}  // namespace host_standin

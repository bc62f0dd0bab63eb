#pragma once

// The threshold limits of settings mode 5, read from a device
// configuration's "thresholdSetting": the one reading that the settings
// loader fills its tables from and that the desk tools show.

#include <json/value.h>

#include "unidata/signal_threshold.h"

namespace unidata {

// The four threshold tables of mode 5, keyed by signal name.
struct ThresholdTables {
  SignalThresholdMap up;    // "Up...": raised at or above its value
  SignalThresholdMap up2;   // "Up2..."
  SignalThresholdMap low;   // "Low...": raised at or below its value
  SignalThresholdMap low2;  // "Low2..."
};

// Every entry of "thresholdSetting" (member names unused) with a non-empty
// "ID" and "SignalName" gives each kind whose three keys (value, recover
// value, alarm level) all have text: alarm id ID + "001" to "004", the
// numbers as strtod and strtol read them, inactive. A later entry of the
// same signal replaces an earlier one. Empty tables when the block is
// absent or not an object.
ThresholdTables ConfiguredThresholdTables(const Json::Value& config);

}  // namespace unidata

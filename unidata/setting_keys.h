#pragma once

// The member names that the settings loader reads from a device
// configuration, in one place: the loader reads by them, and a desk check
// that reports what the loader will make of a configuration knows no other
// names.

#include <array>

namespace unidata {

// The settings block and its mode.
constexpr const char* kAppSettingKey = "appSetting";
constexpr const char* kModeKey = "b_mode";

// The threshold block of modes 3 and 5, beside "appSetting".
constexpr const char* kThresholdSettingKey = "thresholdSetting";

// A mode-5 entry's alarm id base and signal; both required.
constexpr const char* kEntryIdKey = "ID";
constexpr const char* kSignalNameKey = "SignalName";

// The parts of a mode-3 member's id text, in the order they are joined;
// "SignalName" names it.
constexpr std::array<const char*, 3> kMode3IdParts = {"NMAlarmID", "ID", "SignalNumber"};

// One mode-5 threshold kind: its three keys, all needed for an entry, and
// the suffix of its alarm id. An upper kind raises at or above its value,
// a lower one at or below.
struct ThresholdKind {
  const char* name;
  const char* value;
  const char* recover;
  const char* level;
  const char* suffix;
  bool upper;
};

// In the order the loader makes them: Up, Up2, Low, Low2.
constexpr std::array<ThresholdKind, 4> kThresholdKinds = {{
    {"Up", "UpValue", "UpReconverValue", "UpAlarmLevel", "001", true},
    {"Up2", "Up2Value", "Up2ReconverValue", "Up2AlarmLevel", "002", true},
    {"Low", "LowValue", "LowReconverValue", "LowAlarmLevel", "003", false},
    {"Low2", "Low2Value", "Low2ReconverValue", "Low2AlarmLevel", "004", false},
}};

}  // namespace unidata

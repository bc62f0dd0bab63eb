#pragma once

// Threshold alarms with hysteresis: raise at the threshold, clear at the
// recover value, hold in between; each evaluated signal is reported every
// round with its state and alarm text.

#include <cstddef>
#include <string>
#include <string_view>

#include "unidata/uni_data_device.h"
#include "unidata/value_text.h"

namespace unidata {

// Whether finding `signals` values among `members` costs less by a lookup
// each (about log2(members) comparisons) than by one walk past them all.
inline bool LookUpEachSignal(std::size_t signals, std::size_t members) {
  std::size_t depth = 1;
  while ((std::size_t{1} << depth) < members) ++depth;
  return signals * depth < members;
}

inline std::string AlarmText(bool upper, const std::string& value_text, float threshold) {
  // Made in one piece: a raised alarm's round makes one of these per check.
  constexpr std::string_view kCurrent = "当前值";
  const std::string_view side = upper ? "高于阈值:" : "低于阈值:";
  const std::string limit = ValueText(threshold);
  std::string text;
  text.reserve(kCurrent.size() + value_text.size() + side.size() + limit.size());
  text.append(kCurrent).append(value_text).append(side).append(limit);
  return text;
}

// Walks `member` on, over an object's members ordered by the bytes of their
// keys, to the first whose key is not before `key`; returns it when its key
// is `key`. Left at the end when every key is before `key`.
template <typename MemberIterator>
const Json::Value* WalkToMember(MemberIterator& member, const MemberIterator& end,
                                std::string_view key) {
  for (; member != end; ++member) {
    const char* name_end = nullptr;
    const char* const name = member.memberName(&name_end);
    const int order =
        std::string_view(name, static_cast<std::size_t>(name_end - name)).compare(key);
    if (order > 0) return nullptr;
    if (order == 0) return &*member;
  }
  return nullptr;
}

// One round of one threshold alarm with hysteresis: raised at the threshold,
// cleared at the recover value, held in between. Updates `active`; returns
// the alarm text while it is active, else empty.
inline std::string ThresholdRound(bool upper, float value, const std::string& value_text,
                                  float threshold, float recover, bool& active) {
  if (!active) {
    active = upper ? value >= threshold : value <= threshold;
  } else if (upper ? value <= recover : value >= recover) {
    active = false;
  }
  return active ? AlarmText(upper, value_text, threshold) : std::string();
}

}  // namespace unidata

template <typename Record, typename Base, int RecordDataId>
void UniDataDevice<Record, Base, RecordDataId>::CheckSignalThresholdMap(SignalThresholdMap& table,
                                                                        bool upper) {
  const Json::Value& values = signal_values_;
  // Only an object has members; a lookup must never add one here.
  if (!values.isObject()) return;
  // The table and the object's members are both ordered by the bytes of their
  // keys, so one walk side by side finds every value: no lookup per signal,
  // and a round stays linear in the number of signals. A table of a few
  // signals among many values (two thresholds, a map of 182 registers)
  // looks each up instead of walking past every value before it.
  const bool look_up = unidata::LookUpEachSignal(table.size(), values.size());
  auto member = values.begin();
  const auto members_end = values.end();
  for (auto& [key, entry] : table) {
    const Json::Value* found = nullptr;
    if (look_up) {
      found = values.find(key.data(), key.data() + key.size());
    } else {
      found = unidata::WalkToMember(member, members_end, key);
      if (member == members_end) break;
    }
    if (found == nullptr || !found->isNumeric()) continue;
    const float value = found->asFloat();
    auto& [alarm_id, threshold, recover, active, level] = entry;

    const std::string value_text = unidata::ValueText(value);
    const std::string text =
        unidata::ThresholdRound(upper, value, value_text, threshold, recover, active);
    SMDVDevice::CheckThresholdBool(level, key, alarm_id, value_text, text, active, 1);
  }
}

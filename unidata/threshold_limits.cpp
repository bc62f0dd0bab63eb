/*
 * Turns the "thresholdSetting" block into four tables, one per threshold kind.
 * ConfiguredThresholdTables walks the members, skips those without id or name, and tries every row
 * of kKinds on the rest. Entry builds the alarm or returns nothing, so one member fills from none
 * to four tables. The result is built locally and returned by value, so no lock is taken here.
 */
#include "unidata/threshold_limits.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "unidata/json_text.h"
#include "unidata/number_clamp.h"

namespace unidata {

namespace {

// The keys of one threshold kind and the suffix of its alarm id.
struct KindKeys {
  const char* value;
  const char* recover;
  const char* level;
  const char* suffix;
  // Pointer to member: names the table a row fills, without tying the row to one ThresholdTables
  // object.
  SignalThresholdMap ThresholdTables::*table;
};

// The suffix keeps one signal's alarm ids apart: ID "17" gives "17001" for UpValue and "17004" for
// Low2Value.
constexpr KindKeys kKinds[] = {
    {"UpValue", "UpReconverValue", "UpAlarmLevel", "001", &ThresholdTables::up},
    {"Up2Value", "Up2ReconverValue", "Up2AlarmLevel", "002", &ThresholdTables::up2},
    {"LowValue", "LowReconverValue", "LowAlarmLevel", "003", &ThresholdTables::low},
    {"Low2Value", "Low2ReconverValue", "Low2AlarmLevel", "004", &ThresholdTables::low2},
};

// The member's entry of one kind, when all three of its keys have text.
std::optional<SignalThreshold> Entry(const Json::Value& member, const std::string& id,
                                     const KindKeys& kind) {
  const std::optional<std::string> value = MemberText(member, kind.value);
  const std::optional<std::string> recover = MemberText(member, kind.recover);
  const std::optional<std::string> level = MemberText(member, kind.level);
  if (!value || !recover || !level) return std::nullopt;
  // Only emptiness is tested; the number is its leading part, so a level of "2x" becomes 2.
  if (value->empty() || recover->empty() || level->empty()) return std::nullopt;
  return SignalThreshold{id + kind.suffix, ClampToFloat(std::strtod(value->c_str(), nullptr)),
                         ClampToFloat(std::strtod(recover->c_str(), nullptr)), false,
                         ClampToInt(std::strtol(level->c_str(), nullptr, 10))};
}

}  // namespace

ThresholdTables ConfiguredThresholdTables(const Json::Value& config) {
  ThresholdTables tables;
  const Json::Value* setting = PresentMember(config, "thresholdSetting");
  if (setting == nullptr || !setting->isObject()) return tables;
  for (const Json::Value& member : *setting) {
    const std::optional<std::string> id = MemberText(member, "ID");
    const std::optional<std::string> name = MemberText(member, "SignalName");
    if (!id || id->empty() || !name || name->empty()) continue;
    for (const KindKeys& kind : kKinds) {
      // A kind without an entry writes nothing, so an earlier member's entry under the same name
      // stays.
      if (std::optional<SignalThreshold> entry = Entry(member, *id, kind)) {
        (tables.*kind.table)[*name] = std::move(*entry);
      }
    }
  }
  return tables;
}

}  // namespace unidata

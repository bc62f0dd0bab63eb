/*
 * Builds the four mode-5 tables in a local result, touching no shared state, so the caller can
 * swap them in as a whole. Each member of the block must first give an id and a signal name; it is
 * then tried against every threshold kind, so one member fills from none to four tables.
 */
#include "unidata/threshold_limits.h"

#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "unidata/json_text.h"
#include "unidata/number_clamp.h"
#include "unidata/setting_keys.h"

namespace unidata {

namespace {

// The table of each kind, in the order of kThresholdKinds.
constexpr SignalThresholdMap ThresholdTables::*kKindTables[] = {
    &ThresholdTables::up, &ThresholdTables::up2, &ThresholdTables::low, &ThresholdTables::low2};
// Checks the count only. Tables and kinds are paired by index, so reordering one list alone would
// still compile and file limits under the wrong kind.
static_assert(std::size(kKindTables) == kThresholdKinds.size(), "one table per kind");

// The member's entry of one kind, when all three of its keys have text.
std::optional<SignalThreshold> Entry(const Json::Value& member, const std::string& id,
                                     const ThresholdKind& kind) {
  const std::optional<std::string> value = MemberText(member, kind.value);
  const std::optional<std::string> recover = MemberText(member, kind.recover);
  const std::optional<std::string> level = MemberText(member, kind.level);
  if (!value || !recover || !level) return std::nullopt;
  // Empty text would convert to 0 and become a real limit, so it counts as missing.
  if (value->empty() || recover->empty() || level->empty()) return std::nullopt;
  // With ID "12", the Up texts "80.5", "75" and "2" give {"12001", 80.5, 75, false, 2}.
  return SignalThreshold{id + kind.suffix, ClampToFloat(std::strtod(value->c_str(), nullptr)),
                         ClampToFloat(std::strtod(recover->c_str(), nullptr)), false,
                         ClampToInt(std::strtol(level->c_str(), nullptr, 10))};
}

}  // namespace

ThresholdTables ConfiguredThresholdTables(const Json::Value& config) {
  ThresholdTables tables;
  const Json::Value* setting = PresentMember(config, kThresholdSettingKey);
  if (setting == nullptr || !setting->isObject()) return tables;
  for (const Json::Value& member : *setting) {
    const std::optional<std::string> id = MemberText(member, kEntryIdKey);
    const std::optional<std::string> name = MemberText(member, kSignalNameKey);
    if (!id || id->empty() || !name || name->empty()) continue;
    for (std::size_t k = 0; k < kThresholdKinds.size(); ++k) {
      // An incomplete kind leaves its table alone, including an entry from an earlier member.
      if (std::optional<SignalThreshold> entry = Entry(member, *id, kThresholdKinds[k])) {
        (tables.*kKindTables[k])[*name] = std::move(*entry);
      }
    }
  }
  return tables;
}

}  // namespace unidata

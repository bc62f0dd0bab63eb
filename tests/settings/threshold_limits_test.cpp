// The one reading of mode 5's threshold limits, which the settings loader
// fills its tables from and the rehearsal shows: what an entry gives, and
// what it does not.
#include "unidata/threshold_limits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/support/json_text.h"

namespace {

using testsupport::ParseJson;

// "kind signal=id value recover level" per entry, in table order: up, up2,
// low, low2.
std::string Text(const unidata::ThresholdTables& tables) {
  // Entries are joined into one string, so a single comparison also catches an entry too many,
  // which checks on single signals would miss. Empty tables give an empty string.
  std::string text;
  // This array fixes the order of the kinds in the text, so the expected strings must follow it.
  // The pointers refer to the caller's tables, so no map is copied.
  const std::pair<const char*, const SignalThresholdMap*> kinds[] = {
      {"up", &tables.up}, {"up2", &tables.up2}, {"low", &tables.low}, {"low2", &tables.low2}};
  for (const auto& [kind, table] : kinds) {
    for (const auto& [signal, entry] : *table) {
      const auto& [id, value, recover, active, level] = entry;
      // std::to_string writes a float with six decimals, so 30 reads "30.000000". The flag leaves
      // a mark only when set; no expected text has one, so each case also requires it to be false.
      text += std::string(kind) + " " + signal + "=" + id + " " + std::to_string(value) + " " +
              std::to_string(recover) + " " + std::to_string(level) + (active ? " active" : "") +
              ";";
    }
  }
  return text;
}

// The ids show the kind as a suffix on the configured ID: 77 becomes 77001 for up, 77002 for up2,
// 77003 for low and 77004 for low2. The value " 5x" is expected as 5, so leading blanks and
// trailing text do not drop a kind.
TEST(ThresholdLimits, EachEntryGivesTheKindsWhoseThreeKeysHaveText) {
  const struct {
    const char* what;
    const char* config;
    std::string expected;
  } cases[] = {
      {"no block", R"({})", ""},
      {"a block that is not an object", R"({"thresholdSetting": [1, 2]})", ""},
      {"all four kinds, numbers as text or as numbers",
       R"({"thresholdSetting": {"a": {"ID": "77", "SignalName": "t",
           "UpValue": 30, "UpReconverValue": "28", "UpAlarmLevel": "2",
           "Up2Value": "40", "Up2ReconverValue": 38, "Up2AlarmLevel": 3,
           "LowValue": " 5x", "LowReconverValue": "6", "LowAlarmLevel": "1",
           "Low2Value": "-1", "Low2ReconverValue": "0", "Low2AlarmLevel": "4"}}})",
       "up t=77001 30.000000 28.000000 2;up2 t=77002 40.000000 38.000000 3;"
       "low t=77003 5.000000 6.000000 1;low2 t=77004 -1.000000 0.000000 4;"},
      {"a kind missing one key, or with an empty one, is left out; the others stay",
       R"({"thresholdSetting": {"a": {"ID": "7", "SignalName": "t",
           "UpValue": "1", "UpReconverValue": "0",
           "LowValue": "", "LowReconverValue": "2", "LowAlarmLevel": "1",
           "Up2Value": "9", "Up2ReconverValue": "8", "Up2AlarmLevel": "1"}}})",
       "up2 t=7002 9.000000 8.000000 1;"},
      {"an entry without ID or signal name gives nothing",
       R"({"thresholdSetting": {"a": {"SignalName": "t", "UpValue": "1",
           "UpReconverValue": "0", "UpAlarmLevel": "1"},
           "b": {"ID": "", "SignalName": "t", "UpValue": "1", "UpReconverValue": "0",
           "UpAlarmLevel": "1"}, "c": 5}})",
       ""},
      {"a later entry of the same signal replaces the earlier",
       R"({"thresholdSetting": {"a": {"ID": "1", "SignalName": "t", "UpValue": "1",
           "UpReconverValue": "0", "UpAlarmLevel": "1"},
           "b": {"ID": "2", "SignalName": "t", "UpValue": "5", "UpReconverValue": "4",
           "UpAlarmLevel": "2"}}})",
       "up t=2001 5.000000 4.000000 2;"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since the compared strings alone do not, and many cases expect
    // an empty one.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(unidata::ConfiguredThresholdTables(ParseJson(c.config))), c.expected);
  }
}

TEST(ThresholdLimits, NumbersBeyondTheirTypesSaturate) {
  const unidata::ThresholdTables tables = unidata::ConfiguredThresholdTables(
      ParseJson(R"({"thresholdSetting": {"a": {"ID": "1", "SignalName": "t",
          "UpValue": "1e39", "UpReconverValue": "-1e39", "UpAlarmLevel": "99999999999"}}})"));
  // Stops the test here when the entry is absent, as at() below would throw.
  ASSERT_EQ(tables.up.count("t"), 1U);
  const auto& [id, value, recover, active, level] = tables.up.at("t");
  // 1e39 is beyond the largest float, about 3.4e38, though a double could hold it.
  EXPECT_EQ(value, std::numeric_limits<float>::infinity());
  EXPECT_EQ(recover, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(level, std::numeric_limits<int>::max());
  EXPECT_FALSE(active);
}

}  // namespace

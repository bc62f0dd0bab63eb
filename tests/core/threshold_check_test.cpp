// Threshold alarms with hysteresis and their texts.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "probe_device.h"
#include "tests/support/recording_observer.h"
#include "unidata/value_text.h"

namespace {

using testsupport::ProbeDevice;
using testsupport::RecordingObserver;

// Puts values into a device's signal_values_, runs CheckSignalThresholdMap over a table and reads
// the resulting CheckThresholdBool calls from a RecordingObserver. Each table row holds its own
// alarm state, which the check reads and updates, so a sequence of steps must keep using one
// table. The last test pins ValueText, whose output is the value text those calls carry.
struct Step {
  float value;
  bool active;
  std::string text;
};

// One table row and the values it sees in turn. The upper flag picks the direction of both
// comparisons; for a working hysteresis, recover lies below an upper threshold and above a lower
// one.
struct Sequence {
  const char* name;
  bool upper;
  float threshold;
  float recover;
  std::vector<Step> steps;
};

// An inactive row is compared only with the threshold, an active one only with the recover value,
// and equality counts in both. With 55 and 50, the value 52 is therefore active after 55 but
// inactive after 50. In the flapping case 55 raises against 50, then clears against 60, then
// raises again.
TEST(ThresholdCheck, RaisesAtTheThresholdClearsAtTheRecoverValueHoldsBetween) {
  const Sequence sequences[] = {
      {"upper",
       true,
       55,
       50,
       {{54.9F, false, ""},
        {55, true, "当前值55高于阈值:55"},
        {52, true, "当前值52高于阈值:55"},
        {50, false, ""},
        {52, false, ""}}},
      {"lower",
       false,
       10,
       12,
       {{10.5F, false, ""},
        {10, true, "当前值10低于阈值:10"},
        {11.5F, true, "当前值11.5低于阈值:10"},
        {12, false, ""}}},
      // A recover value on the raising side makes a steady value flap.
      {"upper, recover above threshold",
       true,
       50,
       60,
       {{55, true, "当前值55高于阈值:50"}, {55, false, ""}, {55, true, "当前值55高于阈值:50"}}},
      // Not a number fails every comparison: the state holds.
      {"upper, nan",
       true,
       50,
       40,
       {{std::nanf(""), false, ""},
        {60, true, "当前值60高于阈值:50"},
        {std::nanf(""), true, "当前值nan高于阈值:50"}}},
  };
  for (const Sequence& sequence : sequences) {
    ProbeDevice device;
    RecordingObserver host;
    SignalThresholdMap table;
    // In order: alarm id, threshold, recover value, current state, level. The state is the element
    // the check rewrites.
    table["sig"] = {"42001", sequence.threshold, sequence.recover, false, 3};
    for (const Step& step : sequence.steps) {
      SCOPED_TRACE(testing::Message() << sequence.name << " value " << step.value);
      host.Clear();
      // Widening a float to double is exact, so 54.9F loses nothing here and its text can be
      // compared with that of the step's own float.
      device.signal_values_["sig"] = static_cast<double>(step.value);
      device.CheckSignalThresholdMap(table, sequence.upper);
      const std::vector<HostCall> calls = host.Named("CheckThresholdBool");
      // One call is made at each step, also when the state has not changed or is inactive; the
      // text is then empty.
      ASSERT_EQ(calls.size(), 1U);
      const Json::Value& args = calls[0].args;
      EXPECT_EQ(args["level"].asInt(), 3);
      EXPECT_EQ(args["key"].asString(), "sig");
      EXPECT_EQ(args["alarm_id"].asString(), "42001");
      EXPECT_EQ(args["value"].asString(), unidata::ValueText(step.value));
      EXPECT_EQ(args["text"].asString(), step.text);
      EXPECT_EQ(args["active"].asBool(), step.active);
      EXPECT_EQ(args["report"].asUInt(), 1U);
      EXPECT_EQ(std::get<3>(table["sig"]), step.active);
    }
  }
}

TEST(ThresholdCheck, SignalsWithoutANumericValueAreSkippedAndKeepTheirState) {
  // A string of digits and a bool count as non-numeric too. The rows start active with a recover
  // value of 4, so a value wrongly read as 0 would clear them.
  const Json::Value non_numeric[] = {Json::Value("12"), Json::Value(Json::nullValue),
                                     Json::Value(Json::arrayValue), Json::Value(Json::objectValue),
                                     Json::Value(true)};
  for (const Json::Value& value : non_numeric) {
    ProbeDevice device;
    RecordingObserver host;
    SignalThresholdMap table;
    table["sig"] = {"1001", 5, 4, true, 1};
    table["absent"] = {"2001", 5, 4, true, 1};
    device.signal_values_["sig"] = value;
    device.CheckSignalThresholdMap(table, true);
    EXPECT_EQ(host.Count("CheckThresholdBool"), 0U) << value.toStyledString();
    EXPECT_TRUE(std::get<3>(table["sig"]));
    EXPECT_TRUE(std::get<3>(table["absent"]));
    // Looking up a missing key must not add it, as indexing a non-const Json::Value would.
    EXPECT_FALSE(device.signal_values_.isMember("absent"));
  }
}

// Keys that share prefixes, differ only in length, or use bytes above 0x7F
// find their own value and no other: among as many values as keys (found
// in one walk) and among many more (looked up one by one).
TEST(ThresholdCheck, EachKeyFindsItsOwnValueWhateverTheOtherKeys) {
  for (const int others : {0, 200}) {
    SCOPED_TRACE(others);
    ProbeDevice device;
    RecordingObserver host;
    const char* const values[] = {"a", "ab", "b", "Z", "\xC3\xA9", "z"};
    for (int i = 0; i < 6; ++i) device.signal_values_[values[i]] = 10 + i;
    // These names sort between "a" and "aa" and none is in the table, so they must neither be
    // reported nor disturb their neighbours.
    for (int i = 0; i < others; ++i) device.signal_values_["a" + std::to_string(i)] = i;
    SignalThresholdMap table;
    for (const char* key : {"", "a", "aa", "ab", "c", "Z", "\xC3\xA9", "\xC3\xA9x", "zz"}) {
      table[key] = {"1001", 0, 0, false, 1};
    }
    device.CheckSignalThresholdMap(table, true);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const HostCall& call : host.Named("CheckThresholdBool")) {
      seen.emplace_back(call.args["key"].asString(), call.args["value"].asString());
    }
    // The calls follow the table's key order, by unsigned byte: "Z" before "a", and 0xC3 last. "b"
    // and "z" have values but no row, while "aa", "c" and others have a row but no value, so four
    // calls remain.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Z", "13"}, {"a", "10"}, {"ab", "11"}, {"\xC3\xA9", "14"}};
    EXPECT_EQ(seen, expected);
  }
}

TEST(ThresholdCheck, EmptyTableOrNoValuesMakeNoCall) {
  ProbeDevice device;
  RecordingObserver host;
  SignalThresholdMap empty;
  device.signal_values_["sig"] = 1;
  device.CheckSignalThresholdMap(empty, true);
  SignalThresholdMap table;
  table["sig"] = {"1001", 0, 0, false, 1};
  device.signal_values_ = Json::Value();
  device.CheckSignalThresholdMap(table, false);
  EXPECT_EQ(host.Count("CheckThresholdBool"), 0U);
  // Indexing a null Json::Value by name would turn it into an object; the check must leave it
  // null.
  EXPECT_TRUE(device.signal_values_.isNull());
}

// Nine digits are enough to tell any two floats apart, so the text shows the stored value and not
// the literal: 123456789 is held as 123456792. A whole number needing more than nine digits, such
// as 1e10, takes the exponent form.
TEST(ValueText, NineSignificantDigitsOfTheFloat) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {12.3F, "12.3000002"},
      {0.1F, "0.100000001"},
      {55.0F, "55"},
      {1e10F, "1e+10"},
      {123456789.0F, "123456792"},
      {-2.5F, "-2.5"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::nanf(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(unidata::ValueText(c.value), c.text);
}

}  // namespace

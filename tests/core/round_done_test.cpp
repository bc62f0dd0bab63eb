// Round completion: what reaches the host, in which order, in every mode.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/get_ttime.h"
#include "probe_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"

namespace {

using testsupport::FixedClock;
using testsupport::ProbeDevice;
using testsupport::RecordingObserver;

// Runs rounds on a scripted device under a fixed clock, with a recognisable record in place and an
// observer that notes the host calls in order.
class RoundDoneTest : public ::testing::Test {
 protected:
  RoundDoneTest() {
    device.SetTimeSource(clock.Source());
    for (std::size_t i = 0; i < sizeof(device.data_); ++i) {
      // The pattern i * 7 modulo 256 makes neighbouring bytes differ, so moved or lost bytes show
      // up: byte 36 holds 252 and byte 37 holds 259 - 256 = 3.
      reinterpret_cast<unsigned char*>(&device.data_)[i] = static_cast<unsigned char>(i * 7U);
    }
  }

  // Returns what the round printed, so the count of rule results can be checked along with the
  // host calls.
  std::string RunRound() {
    testing::internal::CaptureStdout();
    device.RoundDone();
    return testing::internal::GetCapturedStdout();
  }

  // Builds the record from the device's current first 368 bytes and the 7-byte stamp of the fixed
  // time. As it reads the device after the round, it cannot tell whether the round altered those
  // bytes; the first test compares them with an earlier copy for that.
  std::vector<unsigned char> ExpectedRecord() const {
    std::vector<unsigned char> bytes(device.Bytes(), device.Bytes() + 368);
    const ttime_t stamp = get_ttime(unidata::LocalTime(clock.Now()));
    bytes.insert(bytes.end(), stamp.begin(), stamp.end());
    return bytes;
  }

  FixedClock clock{1'766'073'725};
  ProbeDevice device;
  RecordingObserver host;
};

// In these modes a round still publishes, resets, runs the batch check and saves, in that order.
// The batch check is called even with no rule results at all.
TEST_F(RoundDoneTest, ModesWithoutChecksPublishResetBatchAndSave) {
  for (const int mode : {3, 0, 7}) {
    SCOPED_TRACE(mode);
    host.Clear();
    device.b_mode_ = mode;
    // A signal with a numeric value is present, so the lack of threshold calls is due to the mode
    // and not to missing data.
    device.signal_values_["k"] = 5;
    device.ai_signal_map_["k"] = {"0123456789", "name"};
    const std::vector<unsigned char> before(device.Bytes(), device.Bytes() + 368);

    EXPECT_EQ(RunRound(), "rvSize is 0\n");

    EXPECT_EQ(host.Names(), (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                                      "SaveDeviceHistory"}));
    const HostCall send = host.Named("SendSP").at(0);
    EXPECT_EQ(send.args["data_id"].asInt(), 5156);
    EXPECT_EQ(send.args["length"].asUInt(), 375U);
    EXPECT_FALSE(send.args["sync"].asBool());
    EXPECT_EQ(std::vector<unsigned char>(send.bytes.begin(), send.bytes.begin() + 368), before);
    EXPECT_EQ(send.bytes, ExpectedRecord());
    const HostCall saved = host.Named("SaveDeviceHistory").at(0);
    EXPECT_EQ(saved.args["length"].asUInt(), 375U);
    EXPECT_EQ(saved.bytes, send.bytes);
    EXPECT_EQ(host.Named("DoBatchCheckThreshold").at(0).args["rule_values"].asUInt(), 0U);
    // The values are not even generated, so the member set above is left as it was.
    EXPECT_EQ(device.gen_json_calls, 0);
    EXPECT_TRUE(device.data_ready_);
    EXPECT_EQ(device.round_state_, 1);
    EXPECT_EQ(device.last_update_time_, unidata::LocalTime(clock.Now()));
  }
}

// The four signals cover a plain number, a short id, a text and a missing value. Only the first
// two are numeric and get a threshold check.
TEST_F(RoundDoneTest, ModeOneChecksEverySignalWithAValue) {
  device.b_mode_ = 1;
  device.ai_signal_map_["a_volts"] = {"0123456789", "Volts"};
  device.ai_signal_map_["b_short"] = {"S2", "Short id"};
  device.ai_signal_map_["c_text"] = {"abcdefghij", "Text"};
  device.ai_signal_map_["d_missing"] = {"abcdefghijk", "Missing"};
  Json::Value values;
  values["a_volts"] = 12.5;
  values["b_short"] = 3;
  values["c_text"] = "not a number";
  device.next_values = values;
  SMDVDevice::BAOSetting report_on_any_change;
  report_on_any_change.delta_enabled = true;
  report_on_any_change.delta = 0.5F;
  // Only this id has a report setting, which is why just one CheckAOReport appears among the
  // calls, directly after the threshold check of its signal.
  device.bao_setting_map_["0123456789"] = report_on_any_change;

  EXPECT_EQ(RunRound(), "rvSize is 0\n");

  EXPECT_EQ(host.Names(), (std::vector<std::string>{"SendSP", "Reset", "CheckThreshold",
                                                    "CheckAOReport", "CheckThreshold",
                                                    "DoBatchCheckThreshold", "SaveDeviceHistory"}));
  const std::vector<HostCall> checks = host.Named("CheckThreshold");
  // The check id is the signal id with its fourth and ninth characters replaced: in 0123456789 the
  // 3 becomes 6 and the 8 becomes 1.
  EXPECT_EQ(checks[0].args["id"].asString(), "0126456719");
  EXPECT_EQ(checks[0].args["name"].asString(), "Volts");
  EXPECT_FLOAT_EQ(checks[0].args["value"].asFloat(), 12.5F);
  EXPECT_EQ(checks[0].args["level"].asInt(), 1);
  // An id too short for a check id is checked as it stands.
  EXPECT_EQ(checks[1].args["id"].asString(), "S2");
  const HostCall report = host.Named("CheckAOReport").at(0);
  // The report carries the unchanged signal id, unlike the threshold check, which uses the derived
  // one.
  EXPECT_EQ(report.args["signal_id"].asString(), "0123456789");
  EXPECT_FLOAT_EQ(report.args["value"].asFloat(), 12.5F);
  EXPECT_EQ(device.gen_json_calls, 1);
  // isMember has to be asked first, as the operator[] in the next line would add the member
  // itself. The null entry is left behind by the round's own lookup.
  EXPECT_TRUE(device.signal_values_.isMember("d_missing"));
  EXPECT_TRUE(device.signal_values_["d_missing"].isNull());
}

// The lookup of each signal turns the empty value into an object with a null member per signal.
// Null is not a number, so no check follows, but code that lists the members afterwards will find
// these names.
TEST_F(RoundDoneTest, ModeOneWithoutValuesLeavesANullMemberPerSignal) {
  device.b_mode_ = 1;
  device.ai_signal_map_["x"] = {"0123456789", "X"};
  device.ai_signal_map_["y"] = {"9876543210", "Y"};

  RunRound();

  EXPECT_EQ(host.Count("CheckThreshold"), 0U);
  EXPECT_EQ(host.Count("CheckAOReport"), 0U);
  ASSERT_TRUE(device.signal_values_.isObject());
  EXPECT_EQ(device.signal_values_.getMemberNames(), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(device.signal_values_["x"].isNull());
}

// All four tables report on each round, inactive alarms included, so the host also learns when an
// alarm is over. For the value 60: above 55 is active, above 70 is not, below 10 is not, and below
// 80 is active.
TEST_F(RoundDoneTest, ModeFiveEvaluatesTheFourTablesInOrder) {
  device.b_mode_ = 5;
  device.up_threshold_map_["s"] = {"77001", 55.0F, 50.0F, false, 1};
  device.up2_threshold_map_["s"] = {"77002", 70.0F, 65.0F, false, 2};
  device.low_threshold_map_["s"] = {"77003", 10.0F, 12.0F, false, 3};
  device.low2_threshold_map_["s"] = {"77004", 80.0F, 85.0F, false, 4};
  Json::Value values;
  values["s"] = 60;
  device.next_values = values;

  RunRound();

  const std::vector<HostCall> reports = host.Named("CheckThresholdBool");
  ASSERT_EQ(reports.size(), 4U);
  const char* const ids[] = {"77001", "77002", "77003", "77004"};
  const bool active[] = {true, false, false, true};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reports[i].args["alarm_id"].asString(), ids[i]);
    EXPECT_EQ(reports[i].args["active"].asBool(), active[i]) << ids[i];
    // The levels were set to 1 to 4 in the order of the tables, so a level taken from the wrong
    // table would show.
    EXPECT_EQ(reports[i].args["level"].asInt(), static_cast<int>(i) + 1);
  }
  // The text says that the current value 60 is below the threshold 80. Both numbers are printed
  // without decimals.
  EXPECT_EQ(reports[3].args["text"].asString(), "当前值60低于阈值:80");
  EXPECT_EQ(host.Names().back(), "SaveDeviceHistory");
}

// Results gathered by RunCheckThreshold are counted in the output, passed to the batch check and
// then removed. If they stayed, the next round would judge them a second time.
TEST_F(RoundDoneTest, GatheredRuleResultsAreCountedJudgedAndEmptied) {
  device.b_mode_ = 3;
  device.rules_to_gather = {rule_value{}, rule_value{}, rule_value{}};

  EXPECT_EQ(RunRound(), "rvSize is 3\n");

  EXPECT_EQ(host.Named("DoBatchCheckThreshold").at(0).args["rule_values"].asUInt(), 3U);
  EXPECT_TRUE(device.rule_values_.empty());
  EXPECT_FALSE(device.batch_check_flag_);
}

// The flag is cleared at the start of a round, may be raised by the checks, and is then combined
// with the batch result. The third case starts with true and ends false, since nothing in that
// round raised it.
TEST_F(RoundDoneTest, BatchResultIsOredIntoTheFlagOfThisRound) {
  struct Case {
    bool flag_before_round;
    bool raised_by_checks;
    bool rule_triggered;
    bool want;
  };
  const Case cases[] = {
      {false, false, false, false}, {false, false, true, true},
      {true, false, false, false},  // the round clears what an earlier round left
      {false, true, false, true},   // set during this round: the batch result cannot clear it
      {false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.flag_before_round << c.raised_by_checks << c.rule_triggered);
    // One device serves all cases, so the flag is set each time and does not carry over from the
    // case before.
    device.batch_check_flag_ = c.flag_before_round;
    device.raise_batch_flag = c.raised_by_checks;
    rule_value rule;
    rule.triggered = c.rule_triggered;
    device.rules_to_gather = {rule};
    RunRound();
    EXPECT_EQ(device.batch_check_flag_, c.want);
  }
}

// The year 2026 is 0x07EA and is stored low byte first as EA 07. With five single bytes after it
// the stamp has 7 bytes, which is the part of the record behind byte 367.
TEST(HostTimeStamp, IsYearLittleEndianThenMonthDayHourMinuteSecond) {
  const boost::posix_time::ptime time(boost::gregorian::date(2026, 12, 18),
                                      boost::posix_time::time_duration(16, 22, 5));
  EXPECT_EQ(get_ttime(time), (ttime_t{0xEA, 0x07, 12, 18, 16, 22, 5}));
}

}  // namespace

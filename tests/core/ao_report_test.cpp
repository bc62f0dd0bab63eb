// Analog report-on-change: absolute, percentage and periodic triggers.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "probe_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"

namespace {

using Setting = SMDVDevice::BAOSetting;
using testsupport::FixedClock;
using testsupport::ProbeDevice;
using testsupport::RecordingObserver;

// Between 2^30 and 2^31 a float with its 24-bit mantissa moves in steps of 2^7. Elapsed time
// worked out in float would lose single seconds, which the period rows below would show.
constexpr std::time_t kNow = 1'766'073'725;  // a present-day second, where floats step by 128 s

// Only the delta trigger is on, and the last report lies at the test's present, so the age of the
// setting plays no part in these rows.
Setting Delta(float last, float delta) {
  Setting s;
  s.delta_enabled = true;
  s.delta = delta;
  s.last_value = last;
  s.last_report_time = static_cast<std::uint32_t>(kNow);
  return s;
}
Setting Percent(float last, float percent) {
  Setting s;
  s.percent_enabled = true;
  s.percent = percent;
  s.last_value = last;
  s.last_report_time = static_cast<std::uint32_t>(kNow);
  return s;
}
// A last_report of 0 makes the elapsed time the whole clock value, so a signal that was never
// reported is due at once.
Setting Period(float minutes, std::time_t last_report) {
  Setting s;
  s.period_enabled = true;
  s.period_minutes = minutes;
  s.last_report_time = static_cast<std::uint32_t>(last_report);
  return s;
}

// The limits themselves belong to the quiet side. With last 20 and delta 1, a change of exactly 1
// to 21.0 is not reported and 21.01 is. With last 200 and 10 percent the quiet band is 180 to 220,
// both ends included.
TEST(AoReport, TriggersAsATableOfCases) {
  const struct {
    const char* name;
    Setting setting;
    float value;
    bool reports;
  } cases[] = {
      {"delta: at +delta", Delta(20, 1), 21.0F, false},
      {"delta: at -delta", Delta(20, 1), 19.0F, false},
      {"delta: beyond +delta", Delta(20, 1), 21.01F, true},
      {"delta: beyond -delta", Delta(20, 1), 18.99F, true},
      {"percent: upper bound", Percent(200, 10), 220.0F, false},
      {"percent: lower bound", Percent(200, 10), 180.0F, false},
      {"percent: above band", Percent(200, 10), 220.5F, true},
      {"percent: below band", Percent(200, 10), 179.5F, true},
      {"percent: last 0, value 0", Percent(0, 10), 0.0F, false},
      {"percent: last 0, any other value", Percent(0, 10), 0.001F, true},
      // The band keeps its width for a negative last value: [-11, -9].
      {"percent: negative last, inside", Percent(-10, 10), -10.0F, false},
      {"percent: negative last, at -9", Percent(-10, 10), -9.0F, false},
      {"percent: negative last, at -11", Percent(-10, 10), -11.0F, false},
      {"percent: negative last, above", Percent(-10, 10), -8.9F, true},
      {"percent: negative last, below", Percent(-10, 10), -11.1F, true},
      {"period: never reported", Period(5, 0), 1.0F, true},
      // Whole seconds: due strictly after one minute, not in 128 s steps.
      {"period: exactly one period", Period(1, kNow - 60), 1.0F, false},
      {"period: one second past", Period(1, kNow - 61), 1.0F, true},
      {"period: disabled", Setting{}, 1e9F, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has its own clock, device and observer, so a report in one row cannot change the
    // last value or the call count of the next.
    FixedClock clock(kNow);
    ProbeDevice device;
    device.SetTimeSource(clock.Source());
    RecordingObserver host;
    // The setting is stored under the signal id, the second argument of the call below. The first
    // argument is the check id, which serves only as a fallback.
    device.bao_setting_map_["SIG000001"] = c.setting;

    EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", c.value), c.reports ? 1 : 0);

    const Setting& after = device.bao_setting_map_["SIG000001"];
    // The assertion must end the test on a wrong count, because the next lines index the first
    // recorded call.
    ASSERT_EQ(host.Count("CheckAOReport"), c.reports ? 1U : 0U);
    if (c.reports) {
      EXPECT_EQ(host.Named("CheckAOReport")[0].args["signal_id"].asString(), "SIG000001");
      EXPECT_FLOAT_EQ(host.Named("CheckAOReport")[0].args["value"].asFloat(), c.value);
      EXPECT_EQ(after.last_value, c.value);
      EXPECT_EQ(after.last_report_time, static_cast<std::uint32_t>(kNow));
    } else {
      // Without a report the reference value has to stay. If it followed the input, a value
      // creeping up in steps smaller than the delta would never be reported.
      EXPECT_EQ(after.last_value, c.setting.last_value);
      EXPECT_EQ(after.last_report_time, c.setting.last_report_time);
    }
  }
}

// When only the check id has a setting, it is copied to the signal id and the copy is used from
// then on. Here 21.5 - 20 = 1.5 exceeds the delta of 1, so the copy moves on to 21.5 while the
// source keeps 20.
TEST(AoReport, SettingUnderTheCheckIdIsCopiedOnceAndLeftAlone) {
  ProbeDevice device;
  RecordingObserver host;
  device.bao_setting_map_["SIG600011"] = Delta(20, 1);

  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 21.5F), 1);

  // The count comes before the lookups below, as operator[] would create a missing entry and hide
  // its absence.
  ASSERT_EQ(device.bao_setting_map_.count("SIG000001"), 1U);
  EXPECT_EQ(device.bao_setting_map_["SIG000001"].last_value, 21.5F);
  EXPECT_EQ(device.bao_setting_map_["SIG600011"].last_value, 20.0F);
  EXPECT_EQ(host.Named("CheckAOReport").at(0).args["signal_id"].asString(), "SIG000001");
}

TEST(AoReport, NoSettingUnderEitherIdReportsNothingAndAddsNothing) {
  ProbeDevice device;
  RecordingObserver host;
  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 5.0F), 0);
  // This setting would report 5.0 at once, as its delta is 0. The second call therefore shows that
  // settings of unrelated ids are not applied, and the size check that the search inserts nothing.
  device.bao_setting_map_["OTHER"] = Delta(0, 0);
  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 5.0F), 0);
  EXPECT_EQ(device.bao_setting_map_.size(), 1U);
  EXPECT_EQ(host.Count("CheckAOReport"), 0U);
}

// The three triggers share one last_report_time, so a report by delta also postpones the next
// periodic one.
TEST(AoReport, AnyReportRestartsThePeriod) {
  FixedClock clock(kNow);
  ProbeDevice device;
  device.SetTimeSource(clock.Source());
  RecordingObserver host;
  Setting setting = Delta(20, 1);
  setting.period_enabled = true;
  setting.period_minutes = 1;
  setting.last_report_time = static_cast<std::uint32_t>(kNow - 50);
  device.bao_setting_map_["SIG000001"] = setting;

  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 25.0F), 1);  // by delta
  clock.Advance(30);
  // Only 30 s have passed since the report by delta, though 80 s since the stored time before it.
  // Without the restart the 60 s period would be due here.
  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 25.0F), 0);  // period restarted
  clock.Advance(31);
  // Now 30 + 31 = 61 s have passed, one more than the period. The value is unchanged, so only the
  // period can trigger.
  EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 25.0F), 1);
}

}  // namespace

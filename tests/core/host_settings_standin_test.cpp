// The stand-in's host settings: the report settings are in place when the
// device's Init returns, CheckThreshold's alarms follow the stand-in's
// limits, and each report carries the cause the host sees.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "host/smd_controller.h"
#include "host/standin/host_settings.h"
#include "probe_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"

namespace {

using testsupport::FixedClock;
using testsupport::ProbeDevice;
using testsupport::RecordingObserver;

constexpr const char* kSignalId = "041800101";
constexpr const char* kCheckId = "041600101";

// Sets no percent, so that the first test can see it disabled. The limits are the same float
// literals as in the alarm steps, so those steps hit them exactly.
host_standin::SignalSettings Battery() {
  host_standin::SignalSettings battery;
  battery.signal_id = kSignalId;
  battery.check_id = kCheckId;
  battery.report.delta = 0.5F;
  battery.report.period_minutes = 10.0F;
  battery.limits.upper = 57.6F;
  battery.limits.lower = 45.6F;
  battery.limits.level = 2;
  return battery;
}

Json::Value UnitConfig() {
  Json::Value config;
  config["data_id"] = 5156;
  config["ip"] = "127.0.0.1";
  config["port"] = 1502;
  return config;
}

TEST(StandInHostSettings, ReportSettingsAreInPlaceWhenInitReturns) {
  ProbeDevice device;
  host_standin::SignalSettings limits_only;
  limits_only.signal_id = "041800301";
  limits_only.check_id = "041600301";
  limits_only.limits.upper = 25.0F;
  // Only the battery reaches the report map, since the other signal has no delta, percent or
  // period.
  host_standin::SetDeviceSettings(&device, {{Battery(), limits_only}});
  device.Init(std::make_shared<SMDController>(), 0, UnitConfig());

  ASSERT_EQ(device.bao_setting_map_.size(), 1U)
      << "a signal with limits only has no report setting";
  const SMDVDevice::BAOSetting& setting = device.bao_setting_map_.at(kSignalId);
  EXPECT_TRUE(setting.delta_enabled);
  EXPECT_EQ(setting.delta, 0.5F);
  EXPECT_FALSE(setting.percent_enabled);
  EXPECT_TRUE(setting.period_enabled);
  EXPECT_EQ(setting.period_minutes, 10.0F);
  // Zero time and value stand for "nothing reported yet", which makes the first check overdue.
  EXPECT_EQ(setting.last_report_time, 0U);
  EXPECT_EQ(setting.last_value, 0.0F);
}

TEST(StandInHostSettings, AlarmsRaiseBeyondALimitAndClearWithinBoth) {
  struct Step {
    float value;
    bool active;
    const char* side;  // while active
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The steps run in order on one device, so each starts from the state the last one left. A value
  // equal to a limit counts as within: 57.6 clears the alarm that 60 held. NaN keeps the lower
  // alarm raised by 45.5, and the last two steps go from upper to lower with no clear between
  // them.
  const Step steps[] = {
      {50.0F, false, ""},    {57.6F, false, ""},     {57.7F, true, "upper"}, {60.0F, true, "upper"},
      {57.6F, false, ""},    {45.5F, true, "lower"}, {nan, true, "lower"},   {45.6F, false, ""},
      {1e9F, true, "upper"}, {-1e9F, true, "lower"},
  };
  ProbeDevice device;
  host_standin::SetDeviceSettings(&device, {{Battery()}});
  RecordingObserver host;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    host.Clear();
    device.CheckThreshold(kCheckId, "Battery voltage", step.value, 1);
    const Json::Value decision = host.Named("CheckThreshold").at(0).args["host_alarm"];
    ASSERT_TRUE(decision.isObject());
    EXPECT_EQ(decision["active"].asBool(), step.active);
    // The level comes with every decision, also while the alarm is inactive.
    EXPECT_EQ(decision["level"].asInt(), 2);
    EXPECT_EQ(decision["side"].asString(), step.side);
    if (step.active) {
      EXPECT_FLOAT_EQ(decision["limit"].asFloat(),
                      std::string(step.side) == "upper" ? 57.6F : 45.6F);
    }
  }
  // A signal without limits, and a device without settings, get no decision.
  host.Clear();
  device.CheckThreshold("041600201", "Load current", 1e9F, 1);
  ProbeDevice plain;
  plain.CheckThreshold(kCheckId, "Battery voltage", 1e9F, 1);
  // The observer keeps the calls of both devices, so this loop covers the signal without limits
  // and the device without settings.
  for (const HostCall& call : host.Named("CheckThreshold")) {
    EXPECT_FALSE(call.args.Json().isMember("host_alarm")) << call.args["id"].asString();
  }
}

TEST(StandInHostSettings, EachReportCarriesItsCause) {
  host_standin::SignalSettings signal;
  signal.signal_id = kSignalId;
  signal.check_id = kCheckId;
  signal.report.delta = 1.0F;
  signal.report.percent = 10.0F;
  signal.report.period_minutes = 10.0F;
  struct Step {
    std::time_t at;  // seconds after the start
    float value;
    const char* cause;  // nullptr: no report
  };
  // Each step is compared with the last report, not the last check: 20.5 made no report, so 21.5
  // is measured from 20. The percent band lies around the new value: for 25 it is 22.5 to 27.5,
  // and the reported 21.5 falls outside. The last report before the period steps is at 30 s, so
  // 630 is exactly ten minutes later and 631 is past it.
  const Step steps[] = {
      {0, 20.0F, "delta, percent, period"},  // nothing reported yet
      {10, 20.5F, nullptr},
      {20, 21.5F, "delta"},  // within the band of 10 %: 19.35 to 23.65
      {30, 25.0F, "delta, percent"},
      {630, 25.0F, nullptr},  // a period is due strictly after it
      {631, 25.0F, "period"},
  };
  // The start must lie more than one period after time zero, or the first step would not list
  // "period" as a cause.
  FixedClock clock(1'750'000'000);
  ProbeDevice device;
  device.SetTimeSource(clock.Source());
  host_standin::SetDeviceSettings(&device, {{signal}});
  device.Init(std::make_shared<SMDController>(), 0, UnitConfig());
  RecordingObserver host;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    host.Clear();
    clock.Set(1'750'000'000 + step.at);
    device.CheckAOReport(kCheckId, kSignalId, step.value);
    const std::vector<HostCall> reports = host.Named("CheckAOReport");
    ASSERT_EQ(reports.size(), step.cause != nullptr ? 1U : 0U);
    if (step.cause != nullptr) {
      EXPECT_EQ(reports[0].args["cause"].asString(), step.cause);
    }
  }
}

}  // namespace

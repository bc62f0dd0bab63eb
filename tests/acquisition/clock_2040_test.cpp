// A unit stays in the field past 2038: with its clock at 2040 the record's
// stamp, the end of a held poll and the analog report period keep working.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/acquisition/acquisition_device.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/recording_observer.h"
#include "tools/fieldsim/field_unit_server.h"

namespace {

constexpr std::size_t kBlocks = sizeof kRegisterBlocks / sizeof kRegisterBlocks[0];

// The calendar second of a local date and time; -1 when time_t cannot hold
// it, which is the fault this file is about.
std::time_t LocalSecond(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

class Device : public acquisition_test::Device {
 public:
  using acquisition_test::Device::bao_setting_map_;
};

// The host's stamp at the end of the record: year (little-endian), month,
// day, hour, minute, second.
std::vector<unsigned char> Stamp(const std::vector<unsigned char>& record) {
  return {record.end() - 7, record.end()};
}

TEST(Clock2040, RecordStampAndHeldPollResumeAfter61Seconds) {
  const std::time_t start = LocalSecond(2040, 1, 1, 12, 0, 0);
  ASSERT_NE(start, -1) << "time_t of " << sizeof(std::time_t) << " bytes cannot hold 2040";
  fieldsim::FieldUnitServer server(fieldsim::Options{});
  testsupport::FixedClock clock(start);
  Device device;
  device.SetTimeSource(clock.Source());
  device.Connect(server.port());
  testsupport::RecordingObserver host;

  device.RefreshStatus();
  ASSERT_EQ(host.Count("SendSP"), 1U);
  EXPECT_EQ(Stamp(host.Named("SendSP")[0].bytes),
            (std::vector<unsigned char>{0xF8, 0x07, 1, 1, 12, 0, 0}));

  int written = 0;
  unsigned char out[4] = {};
  device.DeviceIoControl(meltrix7c_1::kSignalRequestHoldingPoll, "{}", 2, out, sizeof out, written);
  for (const std::time_t step : {0, 30, 30}) {  // 0, 30 and 60 s after the round: still held
    clock.Advance(step);
    device.RefreshStatus();
    EXPECT_EQ(server.Requests().size(), kBlocks) << clock.Now() - start << " s";
  }
  clock.Advance(1);
  device.RefreshStatus();
  EXPECT_EQ(server.Requests().size(), 2 * kBlocks) << "the poll resumes 61 s after the round";
  ASSERT_EQ(host.Count("SendSP"), 2U);
  EXPECT_EQ(Stamp(host.Named("SendSP")[1].bytes),
            (std::vector<unsigned char>{0xF8, 0x07, 1, 1, 12, 1, 1}));
  EXPECT_EQ(device.Marker(), 0);
}

TEST(Clock2040, AnalogReportPeriod) {
  const std::time_t in_2040 = LocalSecond(2040, 1, 1, 12, 0, 0);
  ASSERT_NE(in_2040, -1) << "time_t of " << sizeof(std::time_t) << " bytes cannot hold 2040";
  // The last second a signed 32-bit time_t holds.
  const std::time_t end_of_32_bits = 2'147'483'647;
  const struct {
    const char* name;
    std::time_t last_report;
    std::time_t now;
    bool reports;
  } cases[] = {
      {"2040: one period", in_2040 - 60, in_2040, false},
      {"2040: one second past", in_2040 - 61, in_2040, true},
      {"across 2038: one period", end_of_32_bits - 30, end_of_32_bits + 30, false},
      {"across 2038: one second past", end_of_32_bits - 30, end_of_32_bits + 31, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FixedClock clock(c.now);
    Device device;
    device.SetTimeSource(clock.Source());
    testsupport::RecordingObserver host;
    SMDVDevice::BAOSetting setting;
    setting.period_enabled = true;
    setting.period_minutes = 1;
    setting.last_report_time = static_cast<std::uint32_t>(c.last_report);
    device.bao_setting_map_["SIG000001"] = setting;

    EXPECT_EQ(device.CheckAOReport("SIG600011", "SIG000001", 1.0F), c.reports ? 1 : 0);

    EXPECT_EQ(host.Count("CheckAOReport"), c.reports ? 1U : 0U);
    EXPECT_EQ(device.bao_setting_map_["SIG000001"].last_report_time,
              static_cast<std::uint32_t>(c.reports ? c.now : c.last_report));
  }
}

}  // namespace

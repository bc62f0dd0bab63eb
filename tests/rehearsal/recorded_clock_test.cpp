// A mode-1 rehearsal runs the plug-in on the recorded clock: two recorded
// hours with a report period of 10 minutes give the twelve periodic
// reports of those hours, at their recorded times, whether the records are
// restored or served over Modbus; each record goes out stamped with its
// own recorded time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/rehearsal/day_history.h"
#include "tests/rehearsal/rehearsal_output.h"
#include "tests/support/child_process.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using rehearsal_test::Lines;
using rehearsal_test::Slurp;
using Layout = testsupport::Meltrix7c1Layout;

constexpr int kStep = 10;  // a record every 10 s
constexpr long kRecords = 2 * 3600 / kStep;

// Seconds after the recorded midnight of a timeline line's time.
long SecondsOfDay(const std::string& line) {
  const boost::posix_time::ptime at =
      boost::posix_time::from_iso_extended_string(line.substr(0, 19));
  return static_cast<long>(at.time_of_day().total_seconds());
}

TEST(RecordedClock, TwoRecordedHoursGiveTheirPeriodicReports) {
  testsupport::TempDir dir;
  const std::filesystem::path history = dir.path() / "two-hours.bin";
  rehearsal_test::WriteDay(history, kStep, 0x1234abcdU, 2 * 3600);
  const std::string examples = MELTRIX_EXAMPLES_DIR;
  dir.Write("site/ini/5156.ini", Slurp(examples + "/ini/5156.ini"));
  dir.Write("site/register-map.ini", Slurp(examples + "/register-map.ini"));
  // The day's cabinet warms past -19 °C at about 01:43.
  const std::filesystem::path config = dir.Write("site.json", R"({"data_id": 5156,
    "ip": "127.0.0.1", "port": 1502,
    "appSetting": {"b_mode": 1, "register_map": "register-map.ini"},
    "host_settings": {"battery_voltage": {"period_minutes": 10},
                      "cabinet_temperature": {"upper_limit": -19, "level": 2}}})");

  std::vector<std::string> csvs;
  for (const bool over_modbus : {false, true}) {
    SCOPED_TRACE(over_modbus ? "over Modbus" : "restored");
    const std::string name = over_modbus ? "modbus" : "restored";
    const std::filesystem::path events = dir.path() / (name + ".jsonl");
    std::vector<std::string> argv = {MELTRIX_HOST_PATH,
                                     "--plugin",
                                     MELTRIX_SHIPPED_PLUGIN,
                                     "--rehearse",
                                     history.string(),
                                     "--config",
                                     config.string(),
                                     "--workdir",
                                     (dir.path() / "site").string(),
                                     "--csv",
                                     (dir.path() / (name + ".csv")).string(),
                                     "--events",
                                     events.string()};
    if (over_modbus) argv.push_back("--over-modbus");
    testsupport::ChildProcess host(argv, dir.path() / (name + ".out"),
                                   dir.path() / (name + ".err"));
    ASSERT_EQ(host.Wait(120s), 0) << Slurp(dir.path() / (name + ".err"));
    const std::string out = Slurp(dir.path() / (name + ".out"));

    std::vector<long> reports;
    for (const std::string& line : Lines(out)) {
      if (line.find(" battery_voltage: report, value ") != std::string::npos) {
        reports.push_back(SecondsOfDay(line.substr(7)));
      }
    }
    // Due at the first record, then each time more than a period has
    // passed since the last: the recorded day's seconds, not the
    // rehearsal's.
    ASSERT_EQ(reports.size(), 12U) << out;
    EXPECT_EQ(reports.front(), 0);
    for (std::size_t i = 1; i < reports.size(); ++i) {
      EXPECT_GT(reports[i] - reports[i - 1], 600) << i;
      EXPECT_LE(reports[i] - reports[i - 1], 600 + 128 + kStep) << i;
    }
    EXPECT_NE(out.find("[host] reports sent: 12 (battery_voltage 12)"), std::string::npos) << out;
    EXPECT_EQ(rehearsal_test::Changes(out).size(), 1U) << out;
    EXPECT_NE(out.find(" cabinet_temperature 041600301: normal -> alarm, value "),
              std::string::npos)
        << out;

    const std::string csv = Slurp(dir.path() / (name + ".csv"));
    EXPECT_NE(csv.find("2026-12-18T00:00:00,1,battery_voltage,,,report,52.99\r\n"),
              std::string::npos)
        << csv;
    csvs.push_back(csv);

    // Each record published carries its recorded time.
    long published = 0;
    for (const std::string& line : Lines(Slurp(events))) {
      if (line.find("\"SendSP\"") == std::string::npos) continue;
      const Json::Value event = testsupport::ParseJson(line);
      const std::string hex = event["record"].asString();
      const std::string stamp = hex.substr(2 * Layout::kStampOffset);
      const std::vector<unsigned char> want = rehearsal_test::DayRecord(published * kStep);
      std::string want_hex;
      for (std::size_t i = Layout::kStampOffset; i < want.size(); ++i) {
        static const char* const kDigits = "0123456789abcdef";
        want_hex += kDigits[want[i] >> 4U];
        want_hex += kDigits[want[i] & 0xFU];
      }
      if (stamp != want_hex) {
        ADD_FAILURE() << "record " << published << " is stamped " << stamp << ", not " << want_hex;
        break;
      }
      ++published;
    }
    EXPECT_EQ(published, kRecords);
  }
  EXPECT_EQ(csvs[0], csvs[1]);
}

}  // namespace

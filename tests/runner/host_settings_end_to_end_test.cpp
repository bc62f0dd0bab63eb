// A mode-1 run of the shipped example configuration against a simulator
// whose battery voltage falls below the host's lower limit and comes back:
// reports and the host alarm's raise and clear on the terminal and in the
// events file, records stamped with the time of the run.
#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/runner/end_to_end.h"

namespace runnertest {
namespace {

constexpr int kBatteryRegister = 19;  // examples/register-map.ini: u16, 0.01 V

boost::posix_time::ptime StampOf(const std::vector<unsigned char>& record) {
  const unsigned char* stamp = record.data() + Layout::kStampOffset;
  const boost::gregorian::date day(static_cast<unsigned short>(stamp[0] | stamp[1] << 8U), stamp[2],
                                   stamp[3]);
  return {day, boost::posix_time::time_duration(stamp[4], stamp[5], stamp[6])};
}

TEST_F(RunnerEndToEnd, ModeOneGivesReportsAndAHostAlarmRaisedAndCleared) {
  fs::copy_file(Example("register-map.ini"), workdir_ / "register-map.ini");
  fieldunitserver::Options options;
  options.port = 0;
  options.log_requests = false;
  fieldunitserver::FieldUnitServer server(options);
  server.SetRegister(kBatteryRegister, 5200);

  std::unique_ptr<ChildProcess> host =
      StartHost({"--config", Example("config-mode1.json"), "--unit",
                 "127.0.0.1:" + std::to_string(server.port()), "--workdir", workdir_.string(),
                 "--rounds", "3", "--interval", "300", "--events", events_.string()});
  // Between the rounds: 44.5 V, below the lower limit of 45.6 V, then 51 V.
  ASSERT_TRUE(server.WaitForRequests(9, milliseconds(20000)));
  server.SetRegister(kBatteryRegister, 4450);
  ASSERT_TRUE(server.WaitForRequests(18, milliseconds(20000)));
  server.SetRegister(kBatteryRegister, 5100);
  ASSERT_EQ(host->Wait(kRunLimit), 0) << ReadFile(Output(".err"));
  const std::string out = ReadFile(Output(".out"));

  for (const char* line : {
           "[host] device 0: report battery_voltage = 52 V (delta, period)\n",
           "[host] device 0: host alarm 041600101 raised on battery_voltage at 44.5 V (level 2): "
           "below the lower limit 45.6 V\n",
           "[host] device 0: report battery_voltage = 44.5 V (delta)\n",
           "[host] device 0: host alarm 041600101 cleared on battery_voltage at 51 V\n",
           "[host] device 0: report battery_voltage = 51 V (delta)\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
  }
  EXPECT_EQ(Count(out, "host alarm 041600101"), 2U) << out;

  std::vector<std::string> causes;
  for (const Json::Value& report : Events(events_, "CheckAOReport")) {
    if (report["signal_id"].asString() == "041800101") causes.push_back(report["cause"].asString());
  }
  EXPECT_EQ(causes, (std::vector<std::string>{"delta, period", "delta", "delta"}));
  std::vector<bool> active;
  for (const Json::Value& check : Events(events_, "CheckThreshold")) {
    if (check["id"].asString() != "041600101") continue;
    active.push_back(check["host_alarm"]["active"].asBool());
    EXPECT_EQ(check["host_alarm"]["level"].asInt(), 2);
  }
  EXPECT_EQ(active, (std::vector<bool>{false, true, false}));

  // Outside a rehearsal the plug-in's clock is the system's.
  const std::vector<Json::Value> published = Events(events_, "SendSP");
  ASSERT_EQ(published.size(), 3U);
  const boost::posix_time::time_duration age =
      boost::posix_time::second_clock::local_time() -
      StampOf(FromHex(published.back()["record"].asString()));
  EXPECT_LT(std::abs(age.total_seconds()), 120) << age;
}

}  // namespace
}  // namespace runnertest

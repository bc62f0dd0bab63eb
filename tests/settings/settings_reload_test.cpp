// Running the loader again while rounds complete on another thread: every
// round checks whole tables, never ones the loader is halfway through.
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "settings_fixture.h"

namespace {

using settings_test::LoaderFixture;
using settings_test::ParseJson;

constexpr int kRounds = 200;

// How many calls named `check` each round made; a round runs from its
// "SendSP" to its "SaveDeviceHistory".
std::vector<std::size_t> ChecksPerRound(const std::vector<std::string>& names,
                                        const std::string& check) {
  std::vector<std::size_t> rounds;
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (name == "SendSP") {
      count = 0;
    } else if (name == check) {
      ++count;
    } else if (name == "SaveDeviceHistory") {
      rounds.push_back(count);
    }
  }
  return rounds;
}

// Completes kRounds rounds on a second thread while this one runs the loader
// kRounds times, with the configurations in turn.
std::vector<std::size_t> RoundsDuringReloads(LoaderFixture& bench,
                                             const std::vector<Json::Value>& configs,
                                             const std::string& check) {
  bench.observer.Clear();
  testing::internal::CaptureStdout();
  std::thread rounds([&bench] {
    for (int i = 0; i < kRounds; ++i) bench.device.RoundDone();
  });
  try {
    for (std::size_t i = 0; i < kRounds; ++i) bench.device.InitSetting(configs[i % configs.size()]);
  } catch (...) {
    rounds.join();
    testing::internal::GetCapturedStdout();
    throw;
  }
  rounds.join();
  testing::internal::GetCapturedStdout();
  return ChecksPerRound(bench.observer.Names(), check);
}

TEST(SettingsReload, Mode5RoundsCheckTheOldTablesOrTheNewOnes) {
  LoaderFixture bench;
  const std::string both = R"({"appSetting": {"b_mode": 5}, "thresholdSetting": {
      "a": {"ID": "1", "SignalName": "s1", "UpValue": "50", "UpReconverValue": "40",
            "UpAlarmLevel": "1", "LowValue": "10", "LowReconverValue": "20", "LowAlarmLevel": "1"},
      "b": {"ID": "2", "SignalName": "s2", "UpValue": "50", "UpReconverValue": "40",
            "UpAlarmLevel": "1", "LowValue": "10", "LowReconverValue": "20", "LowAlarmLevel": "1"}}})";
  const std::string one = R"({"appSetting": {"b_mode": 5}, "thresholdSetting": {
      "a": {"ID": "1", "SignalName": "s1", "UpValue": "50", "UpReconverValue": "40",
            "UpAlarmLevel": "1"}}})";
  bench.Load(both);
  bench.device.signal_values_ = ParseJson(R"({"s1": 100, "s2": 100})");

  const std::vector<std::size_t> rounds =
      RoundsDuringReloads(bench, {ParseJson(one), ParseJson(both)}, "CheckThresholdBool");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const std::size_t checks : rounds) EXPECT_TRUE(checks == 4 || checks == 1) << checks;
}

TEST(SettingsReload, Mode1RoundsCheckTheWholeSignalTable) {
  LoaderFixture bench;
  bench.Write("ini/5156.ini",
              "[AI]\na=0123456789,A\nb=0123456789,B\nc=0123456789,C\n[ALARM]\nx=1\n");
  bench.Load("{}");
  bench.device.signal_values_ = ParseJson(R"({"a": 1, "b": 2, "c": 3})");

  const std::vector<std::size_t> rounds =
      RoundsDuringReloads(bench, {ParseJson("{}")}, "CheckThreshold");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const std::size_t checks : rounds) EXPECT_EQ(checks, 3U);
}

TEST(SettingsReload, AChangedModeTakesEffectBetweenRounds) {
  LoaderFixture bench;
  const std::string mode5 = R"({"appSetting": {"b_mode": 5}, "thresholdSetting": {
      "a": {"ID": "1", "SignalName": "s1", "UpValue": "50", "UpReconverValue": "40",
            "UpAlarmLevel": "1"}}})";
  bench.Load(mode5);
  bench.device.signal_values_ = ParseJson(R"({"s1": 100})");

  const std::vector<std::size_t> rounds =
      RoundsDuringReloads(bench, {ParseJson(R"({"appSetting": {"b_mode": 3}})"), ParseJson(mode5)},
                          "CheckThresholdBool");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const std::size_t checks : rounds) EXPECT_TRUE(checks == 0 || checks == 1) << checks;
}

}  // namespace

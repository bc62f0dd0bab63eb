// Running the loader again while rounds complete on another thread: every
// round checks whole tables, never ones the loader is halfway through.
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "settings_fixture.h"

namespace {

using settings_test::LoaderFixture;
using settings_test::ParseJson;

constexpr int kRounds = 200;

// The calls named `check` that each round made; a round runs from its
// "SendSP" to its "SaveDeviceHistory".
std::vector<std::vector<HostCall>> ChecksPerRound(const std::vector<HostCall>& calls,
                                                  const std::string& check) {
  std::vector<std::vector<HostCall>> rounds;
  std::vector<HostCall> current;
  for (const HostCall& call : calls) {
    if (call.name == "SendSP") {
      current.clear();
    } else if (call.name == check) {
      current.push_back(call);
    } else if (call.name == "SaveDeviceHistory") {
      rounds.push_back(current);
    }
  }
  return rounds;
}

// Completes kRounds rounds on a second thread while this one runs `reload`
// kRounds times, with its count.
std::vector<std::vector<HostCall>> RoundsDuringReloads(LoaderFixture& bench,
                                                       const std::function<void(int)>& reload,
                                                       const std::string& check) {
  bench.observer.Clear();
  testing::internal::CaptureStdout();
  std::thread rounds([&bench] {
    for (int i = 0; i < kRounds; ++i) bench.device.RoundDone();
  });
  try {
    for (int i = 0; i < kRounds; ++i) reload(i);
  } catch (...) {
    rounds.join();
    testing::internal::GetCapturedStdout();
    throw;
  }
  rounds.join();
  testing::internal::GetCapturedStdout();
  return ChecksPerRound(bench.observer.Calls(), check);
}

// Runs the loader with the configurations in turn.
std::function<void(int)> Alternating(LoaderFixture& bench, std::vector<Json::Value> configs) {
  return [&bench, configs = std::move(configs)](int i) {
    bench.device.InitSetting(configs[static_cast<std::size_t>(i) % configs.size()]);
  };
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

  const auto rounds = RoundsDuringReloads(
      bench, Alternating(bench, {ParseJson(one), ParseJson(both)}), "CheckThresholdBool");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const auto& checks : rounds) {
    EXPECT_TRUE(checks.size() == 4 || checks.size() == 1) << checks.size();
  }
}

TEST(SettingsReload, Mode1RoundsCheckTheSignalsOfOneFile) {
  // Two versions of the file, alike but for the signal names: a round that
  // ran while the loader was halfway through replacing the entries would
  // check names of both.
  const std::string versions[] = {
      "[AI]\na=0123456789,old\nb=0123456789,old\nc=0123456789,old\n[ALARM]\nx=1\n",
      "[AI]\na=0123456789,new\nb=0123456789,new\nc=0123456789,new\n[ALARM]\nx=1\n"};
  LoaderFixture bench;
  bench.Write("ini/5156.ini", versions[0]);
  bench.Load("{}");
  bench.device.signal_values_ = ParseJson(R"({"a": 1, "b": 2, "c": 3})");

  const Json::Value config = ParseJson("{}");
  const auto rounds = RoundsDuringReloads(
      bench,
      [&](int i) {
        bench.Write("ini/5156.ini", versions[(i + 1) % 2]);
        bench.device.InitSetting(config);
      },
      "CheckThreshold");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const auto& checks : rounds) {
    ASSERT_EQ(checks.size(), 3U);
    for (const HostCall& check : checks) {
      EXPECT_EQ(check.args["name"], checks[0].args["name"]) << "a round saw two files";
    }
  }
}

// Every round sees one mode whatever it reads, so only ThreadSanitizer can
// show a mode read without the lock.
TEST(SettingsReloadSanitizerCheck, AChangedModeTakesEffectBetweenRounds) {
  LoaderFixture bench;
  const std::string mode5 = R"({"appSetting": {"b_mode": 5}, "thresholdSetting": {
      "a": {"ID": "1", "SignalName": "s1", "UpValue": "50", "UpReconverValue": "40",
            "UpAlarmLevel": "1"}}})";
  bench.Load(mode5);
  bench.device.signal_values_ = ParseJson(R"({"s1": 100})");

  const auto rounds = RoundsDuringReloads(
      bench, Alternating(bench, {ParseJson(R"({"appSetting": {"b_mode": 3}})"), ParseJson(mode5)}),
      "CheckThresholdBool");
  ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
  for (const auto& checks : rounds) EXPECT_LE(checks.size(), 1U);
}

}  // namespace

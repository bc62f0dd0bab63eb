// The runner with --serve, as a user starts it: its rounds keep their
// schedule while the page's server holds clients that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/live-page/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using livepage_test::HttpClient;
using livepage_test::Request;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 25;
constexpr int kIntervalMs = 200;

TEST(ServeRounds, RoundsKeepTheirScheduleWhileClientsMisbehave) {
  testsupport::TempDir dir;
  testsupport::ChildProcess host(
      {MELTRIX_HOST_PATH, "--demo", "--serve", "127.0.0.1:0", "--rounds", std::to_string(kRounds),
       "--interval", std::to_string(kIntervalMs)},
      {}, dir.path() / "err");
  const std::string marker = "[host] page: serving http://127.0.0.1:";
  std::string address;
  for (int lines = 0; lines < 50 && address.empty(); ++lines) {
    const std::optional<std::string> line = host.ReadLine(10s);
    ASSERT_TRUE(line) << "no page address";
    if (line->rfind(marker, 0) == 0) address = line->substr(marker.size() - 10);
  }
  address = address.substr(0, address.find('/'));  // 127.0.0.1:PORT
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));

  std::vector<std::unique_ptr<HttpClient>> held;
  // Stream clients that read nothing.
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpClient>(port, 4096));
    held.back()->Send(Request("GET", "/events", address));
  }
  // A request over 8 KiB, one for another Host, one never finished.
  held.push_back(std::make_unique<HttpClient>(port));
  held.back()->Send(Request("GET", "/", address, "X-Filler: " + std::string(20000, 'x') + "\r\n"));
  held.push_back(std::make_unique<HttpClient>(port));
  held.back()->Send(Request("GET", "/", "evil.example"));
  held.push_back(std::make_unique<HttpClient>(port));
  held.back()->Send("GET / HTTP/1.1\r\n");
  // More connections than the server takes.
  for (int i = 0; i < 70; ++i) held.push_back(std::make_unique<HttpClient>(port));

  std::vector<Clock::time_point> rounds;
  std::string summary;
  for (int lines = 0; lines < 1000 && summary.empty(); ++lines) {
    const std::optional<std::string> line = host.ReadLine(10s);
    ASSERT_TRUE(line) << "the run stopped saying what it does after " << rounds.size() << " rounds";
    if (line->rfind("[host] round ", 0) == 0) rounds.push_back(Clock::now());
    if (line->rfind("[host] summary: ", 0) == 0) summary = *line;
  }
  EXPECT_NE(summary.find(std::to_string(kRounds) + " rounds, " + std::to_string(kRounds) +
                         " published, 0 failed"),
            std::string::npos)
      << summary;
  // The clients were there from the rounds' start: no round waited for one
  // (the margin is the machine's, not the server's).
  std::chrono::milliseconds worst{0};
  for (std::size_t i = 1; i < rounds.size(); ++i) {
    worst = std::max(
        worst, std::chrono::duration_cast<std::chrono::milliseconds>(rounds[i] - rounds[i - 1]));
  }
  EXPECT_LT(worst.count(), kIntervalMs + 1500) << "a round waited";
  EXPECT_EQ(host.Wait(20s), 0);
}

// In a rehearsal the page follows the replay: its values carry the times of
// the records replayed, not the desk's clock.
TEST(ServeRounds, ARehearsalsPageFollowsTheReplay) {
  testsupport::TempDir dir;
  const std::filesystem::path examples = MELTRIX_EXAMPLES_DIR;
  const std::filesystem::path workdir = dir.path() / "site";
  std::filesystem::create_directories(workdir / "ini");
  std::filesystem::create_directories(workdir / "examples");
  std::filesystem::copy_file(examples / "ini" / "5156.ini", workdir / "ini" / "5156.ini");
  std::filesystem::copy_file(examples / "register-map.ini",
                             workdir / "examples" / "register-map.ini");
  // A June day of 2020, a record a second.
  {
    std::ofstream csv(dir.path() / "day.csv");
    csv << "time,battery_voltage,cabinet_temperature\n";
    for (int s = 0; s < 3000; ++s) {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "2020-06-01T%02d:%02d:%02d", s / 3600, s / 60 % 60,
                    s % 60);
      csv << stamp << ",52.00,25.00\n";
    }
  }
  testsupport::ChildProcess import(
      {MELTRIX_HISTORY_PATH, "import", (dir.path() / "day.csv").string(), "--map",
       (examples / "register-map.ini").string(), "--device", "0x00000001", "--data-id", "5156",
       "-o", (dir.path() / "day.bin").string()},
      dir.path() / "import.out", dir.path() / "import.err");
  ASSERT_EQ(import.Wait(60s), 0);

  testsupport::ChildProcess host(
      {MELTRIX_HOST_PATH, "--rehearse", (dir.path() / "day.bin").string(), "--config",
       (examples / "config-mode5.json").string(), "--workdir", workdir.string(), "--over-modbus",
       "--serve", "127.0.0.1:0"},
      {}, dir.path() / "err");
  const std::string marker = "[host] page: serving http://";
  std::string address;
  for (int lines = 0; lines < 50 && address.empty(); ++lines) {
    const std::optional<std::string> line = host.ReadLine(10s);
    ASSERT_TRUE(line) << "no page address";
    if (line->rfind(marker, 0) == 0) address = line->substr(marker.size());
  }
  address = address.substr(0, address.find('/'));
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
  HttpClient client(port);
  client.Send(Request("GET", "/events", address));
  // A value's time in June 2020, whatever the desk's time zone.
  const std::string stream = client.Read(10s, "\"values_at\":159");
  EXPECT_NE(stream.find("\"values_at\":159"), std::string::npos) << stream.substr(0, 2000);
  EXPECT_NE(stream.find("\"unit\":\"V\""), std::string::npos);
  EXPECT_EQ(host.Wait(60s), 0);
}

}  // namespace

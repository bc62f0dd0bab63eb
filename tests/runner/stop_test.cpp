// A stop while the plug-in does not return from a call: the runner leaves it
// at the bound after one signal, at once after a second, saying so either
// way, and never stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using testsupport::ChildProcess;
using testsupport::ReadFile;

struct StopCase {
  const char* what;
  std::vector<int> signals;
  std::vector<int> statuses;  // any of these (-N: ended by signal N)
  std::string says;
};

TEST(RunnerStop, APluginThatDoesNotReturnIsLeftSayingSo) {
  const StopCase cases[] = {
      {"one signal: left at the bound",
       {SIGTERM},
       {1},
       "meltrix7c-host: stopping after SIGTERM: RefreshStatus of device 0 has not returned "
       "within 5 s; leaving the plug-in\n"},
      // Which of the two the process takes first is the kernel's choice.
      {"a second signal: at once",
       {SIGTERM, SIGINT},
       {-SIGTERM, -SIGINT},
       " again: ending without waiting for the plug-in\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::TempDir dir;
    // The unit is never reached: the plug-in hangs before it connects.
    const auto config =
        dir.Write("config.json", R"({"data_id": 7400, "ip": "127.0.0.1", "port": 1})");
    ChildProcess host({MELTRIX_HOST_PATH, "--plugin", MELTRIX_HANG_PLUGIN, "--config",
                       config.string(), "--workdir", dir.path().string(), "--rounds", "1"},
                      dir.path() / "out", dir.path() / "err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(dir.path() / "out").find("hangs in RefreshStatus") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && !host.Wait(milliseconds(10))) {
    }
    ASSERT_NE(ReadFile(dir.path() / "out").find("hangs in RefreshStatus"), std::string::npos)
        << ReadFile(dir.path() / "err");
    for (const int signal_number : c.signals) host.Signal(signal_number);
    const std::optional<int> status = host.Wait(milliseconds(30000));
    ASSERT_TRUE(status.has_value()) << "the runner stays";
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), *status), c.statuses.end())
        << *status;
    const std::string err = ReadFile(dir.path() / "err");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace

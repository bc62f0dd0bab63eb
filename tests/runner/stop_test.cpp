// A stop while the plug-in does not return from a call: the runner leaves it
// at the bound after one signal, at once after a second, saying so either
// way, and never stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::ChildProcess;
using testsupport::ReadFile;

struct StopCase {
  const char* what;
  bool second;  // a second signal after the runner said it waits
  int status;   // -N: ended by signal N
  std::string says;
};

TEST(RunnerStop, APluginThatDoesNotReturnIsLeftSayingSo) {
  const std::string waits =
      "meltrix7c-host: stopping after SIGTERM: waiting for RefreshStatus of device 0 to return; "
      "leaving the plug-in 4 s from now, or at a second signal\n";
  const StopCase cases[] = {
      {"one signal: left at the bound", false, 1,
       "meltrix7c-host: stopping after SIGTERM: RefreshStatus of device 0 has not returned "
       "within 5 s; leaving the plug-in\n"},
      {"a second signal: at once", true, -SIGINT,
       "meltrix7c-host: SIGINT again: ending without waiting for the plug-in\n"},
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
    // Until the file holds `what` or the runner ended, 30 s at most.
    const auto await = [&host](const fs::path& file, const std::string& what) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (ReadFile(file).find(what) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline && !host.Wait(milliseconds(10))) {
      }
      return ReadFile(file).find(what) != std::string::npos;
    };
    ASSERT_TRUE(await(dir.path() / "out", "hangs in RefreshStatus"))
        << ReadFile(dir.path() / "err");
    host.Signal(SIGTERM);
    ASSERT_TRUE(await(dir.path() / "err", waits)) << ReadFile(dir.path() / "err");
    if (c.second) host.Signal(SIGINT);
    const std::optional<int> status = host.Wait(milliseconds(30000));
    ASSERT_TRUE(status.has_value()) << "the runner stays";
    EXPECT_EQ(*status, c.status);
    const std::string err = ReadFile(dir.path() / "err");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace

// The second device type on the desk: the runner loads example_meter.so
// and polls the simulator with the type's shipped configuration and signal
// file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"

namespace {

namespace fs = std::filesystem;

TEST(ExampleType, TheShippedConfigurationAndSignalFilePoll) {
  testsupport::TempDir dir;
  // copy_file does not create directories, so the target directory is made first.
  fs::create_directories(dir.path() / "ini");
  fs::copy_file(fs::path(MELTRIX_EXAMPLE_DIR) / "ini" / "7001.ini",
                dir.path() / "ini" / "7001.ini");
  fieldunitserver::Options options;
  // The simulator is given as many registers as this device type has.
  options.register_count = 16;
  fieldunitserver::FieldUnitServer server(options);
  const fs::path out = dir.path() / "host.out";
  const fs::path err = dir.path() / "host.err";
  // The server's port is known only at run time, so --unit passes the address on the command line
  // and config.json can be used as shipped.
  testsupport::ChildProcess host(
      {MELTRIX_HOST_PATH, "--plugin", MELTRIX_EXAMPLE_PLUGIN, "--config",
       (fs::path(MELTRIX_EXAMPLE_DIR) / "config.json").string(), "--unit",
       "127.0.0.1:" + std::to_string(server.port()), "--workdir", dir.path().string(), "--rounds",
       "2", "--interval", "0"},
      out, err);
  // If the runner has not ended within 30 seconds the optional is empty, which never equals 0, so
  // a hang fails the assert below with the output printed so far.
  const std::optional<int> status = host.Wait(std::chrono::seconds(30));
  const std::string printed = testsupport::ReadFile(out);
  ASSERT_EQ(status, 0) << printed << testsupport::ReadFile(err);
  EXPECT_NE(printed.find("InitSetting 7001 b_mode_:1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("first:line_voltage second:070010101 name:Line voltage\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("[host] device 0: example_meter, data id 7001"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("[host] summary: 2 rounds, 2 published, 0 failed"), std::string::npos)
      << printed;
  // Four requests over two rounds; a repeated or additional read would change the count even if
  // both rounds were published.
  EXPECT_EQ(server.RequestCount(), 4U);
}

}  // namespace

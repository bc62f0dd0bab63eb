// meltrix7c-host --map: the named values in the events file's SendSP lines,
// the table per published record, and a bad map refused before anything runs.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/register-map/record_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/json_text.h"
#include "tests/support/temp_dir.h"
#include "tools/runner/events.h"

namespace {

namespace fs = std::filesystem;
using registermaptest::RecordBytes;
using testsupport::ChildProcess;
using testsupport::ReadFile;

Json::Value Parse(const std::string& line) { return testsupport::ParseJson(line); }

std::string Example(const std::string& name) {
  return (fs::path(MELTRIX_EXAMPLES_DIR) / name).string();
}

// Checks EventLine directly, without running the program: a record built in memory goes in as a
// call and the text of one line comes out.
TEST(RunnerMap, SendSpLinesCarryTheNamedValuesBeforeTheRecord) {
  const auto map = values::ParseRegisterMap(
      "[volts]\nregister = 1\ntype = u16\nscale = 0.1\n[amps]\nregister = 2\ntype = i16\n",
      "map.ini");
  ASSERT_TRUE(map.ok) << map.error;
  RecordBytes record;
  // Register 1 gives 2305 * 0.1 = 230.5. Register 2 holds 0xFFF6, which as i16 is 65526 - 65536 =
  // -10. The data id 5156 is 0x1424, stored low byte first, so the record's hex text starts with
  // 24140000.
  record.DataId(5156).Set(1, 2305).Set(2, 0xFFF6);
  const std::vector<unsigned char> bytes(record.bytes().begin(), record.bytes().end());

  HostCall send;
  send.name = "SendSP";
  send.args["data_id"] = 5156;
  send.args["length"] = 375;
  send.bytes = bytes;
  const std::string line = runner::EventLine(0, send, &map.map);
  // Compared as text from the start of the line, since the order of the members is part of the
  // check and parsing would not show it. The rest of the record's hex is left out.
  EXPECT_EQ(line.rfind(R"({"device":0,"call":"SendSP","data_id":5156,"length":375,)"
                       R"("values":{"volts":230.5,"amps":-10},"record":"24140000)",
                       0),
            0U)
      << line;
  EXPECT_EQ(Parse(line)["values"]["volts"].asDouble(), 230.5);

  // Only published records carry values, and only whole ones.
  HostCall save = send;
  save.name = "SaveDeviceHistory";
  EXPECT_FALSE(Parse(runner::EventLine(0, save, &map.map)).isMember("values"));
  HostCall torn = send;
  // One byte short of 375, while the "length" argument still says 375: the size of the bytes
  // decides whether values are written, not the argument.
  torn.bytes.resize(374);
  EXPECT_FALSE(Parse(runner::EventLine(0, torn, &map.map)).isMember("values"));
  EXPECT_FALSE(Parse(runner::EventLine(0, send)).isMember("values"));
}

class RunnerMapProgram : public ::testing::Test {
 protected:
  struct Run {
    // Stays at -1000 when the program gave no exit status in time, so the tests' comparisons with
    // 0 or 2 fail.
    int status = -1000;
    std::string out;
    std::string err;
  };
  // Runs the program to its end, waiting at most 30 seconds. A timeout is a non-fatal failure, so
  // the output gathered so far is still returned and can appear in the test's messages.
  Run Host(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MELTRIX_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess host(argv, dir_.path() / "host.out", dir_.path() / "host.err");
    const std::optional<int> status = host.Wait(std::chrono::milliseconds(30000));
    EXPECT_TRUE(status) << "meltrix7c-host did not end by itself";
    return {status.value_or(-1000), ReadFile(dir_.path() / "host.out"),
            ReadFile(dir_.path() / "host.err")};
  }
  // GoogleTest builds a new fixture for each test, so output and events files of one test are not
  // seen by another.
  testsupport::TempDir dir_;
};

TEST_F(RunnerMapProgram, TheDemoShowsNamedValues) {
  const fs::path events = dir_.path() / "events.jsonl";
  const Run run = Host({"--demo", "--rounds", "2", "--interval", "20", "--quiet", "--map",
                        Example("register-map.ini"), "--events", events.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t tables = 0;
  // The search stops after the "20" that begins the year, so the table's header is found whatever
  // the date of the run.
  for (std::size_t at = run.out.find("[host] device 0 values, data id 5156, time stamp 20");
       at != std::string::npos;
       at = run.out.find("[host] device 0 values, data id 5156, time stamp 20", at + 1)) {
    ++tables;
  }
  EXPECT_EQ(tables, 2U) << run.out;
  // The newlines at both ends pin the whole row, with its column widths and the scaled value.
  EXPECT_NE(run.out.find("\n  mains_voltage             247.2  V     Mains voltage\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n  load_current            -29.396  A     Battery current"),
            std::string::npos)
      << run.out;

  // The events file holds one JSON object per line; calls other than SendSP are skipped. Two
  // rounds must give two of them, matching the two tables on the terminal.
  std::istringstream lines(ReadFile(events));
  std::size_t sends = 0;
  for (std::string line; std::getline(lines, line);) {
    const Json::Value event = Parse(line);
    if (event["call"] != "SendSP") continue;
    ++sends;
    const Json::Value& values = event["values"];
    EXPECT_EQ(values.getMemberNames().size(), 8U) << line;
    EXPECT_EQ(values["battery_voltage"].asDouble(), 52.99);
    // Compared in single precision, because 28.032656F is itself rounded to the nearest float; a
    // double carrying more digits need not equal it.
    EXPECT_EQ(values["outdoor_temperature"].asFloat(), 28.032656F) << line;
    EXPECT_EQ(values["energy"].asDouble(), 549396.414);
  }
  EXPECT_EQ(sends, 2U);
}

TEST_F(RunnerMapProgram, ABadMapEndsWithStatusTwoBeforePolling) {
  const std::string bad = dir_.Write("bad.ini", "[volts]\ntype = u16\nregister = 70000\n").string();
  const std::string missing = (dir_.path() / "none.ini").string();
  for (const auto& [map, error] :
       {std::make_pair(bad, bad + ":3: register 70000 is outside 0..65535"),
        std::make_pair(missing, missing + ": cannot open the register map")}) {
    const Run run = Host({"--demo", "--rounds", "1", "--map", map});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("meltrix7c-host: " + error), std::string::npos) << run.err;
    // With no "published" on the output, no round got as far as publishing a record.
    EXPECT_EQ(run.out.find("published"), std::string::npos) << run.out;
  }
}

}  // namespace

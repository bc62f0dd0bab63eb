// The second device type through the desk tools: example_meter's 16
// registers and 43-byte records are what the runner's tables, register map,
// history and cache and the history tool's check and export show.
#include <cstdio>
#include <sstream>

#include <json/value.h>

#include "tests/runner/end_to_end.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/config.h"

namespace {

namespace fs = std::filesystem;
using runnertest::Count;
using runnertest::HostRun;
using runnertest::RunnerEndToEnd;

constexpr int kRegisters = 16;

class ExampleTypeDesk : public RunnerEndToEnd {
 protected:
  // The base set-up has to run first: copy_file makes no directories, so the ini directory must
  // exist before the signal file is copied.
  void SetUp() override {
    RunnerEndToEnd::SetUp();
    fs::copy_file(fs::path(MELTRIX_EXAMPLE_DIR) / "ini" / "7001.ini",
                  workdir_ / "ini" / "7001.ini");
    device_["data_id"] = 7001;
    device_["ip"] = "127.0.0.1";
    device_["port"] = std::stoi(StartSimulator());
    device_["appSetting"]["b_mode"] = 1;
    // device_ stays a member because Name() derives the history key from the same JSON. Changing
    // it after this point would part the expected key from the configuration the runner reads.
    Json::Value root;
    root["devices"].append(device_);
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // runner opens it.
    std::ofstream(config_) << root.toStyledString();
  }

  // An interval of 0 keeps the rounds from waiting on each other; what differs between runs is
  // appended after the common arguments.
  HostRun Host(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--plugin",  MELTRIX_EXAMPLE_PLUGIN, "--config",   config_,
                                     "--workdir", workdir_.string(),      "--interval", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args);
  }

  // Writing under the same name again replaces the earlier text, so a loop can reuse one file
  // name.
  fs::path Map(const std::string& name, const std::string& text) const {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << text;
    return path;
  }

  std::string Name() const {
    // "0x", eight hex digits and the terminating zero take 11 bytes, so 16 are enough.
    char name[16];
    std::snprintf(name, sizeof(name), "0x%08x",
                  static_cast<unsigned>(historyfile::DeviceKey(runner::DeviceIdentity(device_))));
    return name;
  }

  // The register table's rows of the simulator's pattern: registers 0-9,
  // then 10-15.
  static std::string TableRows() {
    // A row starts with a line break and its first register's number, so register 10 opens with
    // "\n   10"; each value is then padded to 7 columns. With the closing line break, a match
    // covers whole rows and a 17th value would break it.
    std::string rows;
    for (int n = 0; n < kRegisters; ++n) {
      char cell[16];
      if (n % 10 == 0) {
        std::snprintf(cell, sizeof(cell), "\n  %3d", n);
        rows += cell;
      }
      std::snprintf(cell, sizeof(cell), "%7u",
                    static_cast<unsigned>(fieldunitserver::PatternRegister(n)));
      rows += cell;
    }
    return rows + "\n";
  }

  Json::Value device_;
  // The base class is constructed before this member, so dir_ is ready for the initializer.
  const std::string config_ = (dir_.path() / "meter.json").string();
};

TEST_F(ExampleTypeDesk, ItsSixteenRegistersGoThroughEveryTool) {
  // Register 0 and register 15 are the two ends of the record, so an offset wrong by one shows at
  // either.
  const fs::path map =
      Map("meter.ini", "[first]\nregister = 0\ntype = u16\n\n[last]\nregister = 15\ntype = u16\n");
  const HostRun run =
      Host({"--rounds", "2", "--registers", "--map", map.string(), "--history", history_.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[host] device 0: example_meter, data id 7001"), std::string::npos)
      << run.out;
  EXPECT_EQ(Count(run.out, TableRows()), 2U) << run.out;
  // This is how a row for register 20 would begin; a 16-register table must not reach it.
  EXPECT_EQ(run.out.find("\n   20"), std::string::npos) << run.out;
  // The value table's row of the last register: "last", padding, its value.
  const std::string last_value = " " + std::to_string(fieldunitserver::PatternRegister(15));
  std::size_t last_rows = 0;
  std::istringstream printed(run.out);
  for (std::string line; std::getline(printed, line);) {
    // The size is checked before the subtraction, which would wrap around on a line shorter than
    // the value.
    if (line.rfind("  last ", 0) == 0 && line.size() >= last_value.size() &&
        line.compare(line.size() - last_value.size(), last_value.size(), last_value) == 0) {
      ++last_rows;
    }
  }
  EXPECT_EQ(Count(run.out, "device 0 values, data id 7001"), 2U) << run.out;
  EXPECT_EQ(last_rows, 2U) << run.out;
  EXPECT_NE(run.out.find("history " + history_.string() + ": 2 records stored"), std::string::npos)
      << run.out;

  // The restart restores the 43-byte record and shows it as it was; the
  // history already holds it, so it is not stored again.
  const HostRun again = Host({"--rounds", "0", "--cache", history_.string(), "--history",
                              history_.string(), "--registers"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Count(again.out, "restored the last record of"), 1U) << again.out;
  EXPECT_EQ(Count(again.out, TableRows()), 1U) << again.out;

  const HostRun check = RunHistoryTool({"check", history_.string()});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find(": 2 frames, 2 intact, 0 damaged\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("device " + Name() + ": 2 records of 43 bytes, first "),
            std::string::npos)
      << check.out;

  std::string header = "time,device,data_id";
  // The text starts with the comma after the time column. The time differs from run to run, so
  // rows are compared by their ending.
  std::string values = "," + Name() + ",7001";
  for (int n = 0; n < kRegisters; ++n) {
    header += ",reg_" + std::to_string(n);
    values += "," + std::to_string(fieldunitserver::PatternRegister(n));
  }
  // Exports once without a filter and once for this device by name. The file holds a single
  // device, so both must give the same two rows.
  for (const std::vector<std::string>& device :
       {std::vector<std::string>{}, std::vector<std::string>{"--device", Name()}}) {
    std::vector<std::string> args = {"export", history_.string()};
    args.insert(args.end(), device.begin(), device.end());
    const HostRun exported = RunHistoryTool(args);
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::istringstream lines(exported.out);
    std::string line;
    std::getline(lines, line);
    // Drops a trailing carriage return. On an empty line the search gives npos, and npos + 1 wraps
    // to 0, which leaves an empty string.
    EXPECT_EQ(line.substr(0, line.find_last_not_of('\r') + 1), header);
    std::size_t rows = 0;
    for (; std::getline(lines, line); ++rows) {
      const std::string row = line.substr(0, line.find_last_not_of('\r') + 1);
      // Strictly longer, so that a row with nothing in front of the values, not even a time,
      // fails.
      EXPECT_TRUE(row.size() > values.size() &&
                  row.compare(row.size() - values.size(), values.size(), values) == 0)
          << row;
    }
    EXPECT_EQ(rows, 2U);
  }
}

TEST_F(ExampleTypeDesk, AMapPastItsSixteenRegistersEndsTheRun) {
  const struct {
    std::string map;
    std::string value;
  } cases[] = {
      {"[next]\nregister = 16\ntype = u16\n", ":2: the register map's value 'next'"},
      {"[far]\nregister = 181\ntype = u16\n", ":2: the register map's value 'far'"},
      {"[ok]\nregister = 14\ntype = u32\nwords = low-first\n\n[half]\nregister = 15\ntype = "
       "u32\nwords = high-first\n",
       ":7: the register map's value 'half'"},
  };
  for (const auto& c : cases) {
    const HostRun run = Host({"--rounds", "2", "--map", Map("bad.ini", c.map).string()});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("bad.ini" + c.value +
                           " lies beyond the 16 registers "
                           "of device 0's record"),
              std::string::npos)
        << run.err;
    // It stops at the first record, and shows no value read past its
    // registers.
    EXPECT_LE(Count(run.out, "[host] round "), 1U) << run.out;
    EXPECT_EQ(run.out.find(" values, data id "), std::string::npos) << run.out;
  }
}

}  // namespace

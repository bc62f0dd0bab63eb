// meltrix7c-history on a history that meltrix7c-host wrote while polling
// meltrix7c-fieldsim over loopback: the export carries, value by value, what
// the simulator served.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/history-file/device_name.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/config.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::ChildProcess;
using testsupport::ReadFile;

// Limit for each program run to its end, so that a hanging child fails the test and does not block
// the suite.
constexpr milliseconds kRunLimit{30000};
// Each round leaves one frame in the history. The summary text expected from check spells out the
// 3, so both must change together.
constexpr int kRounds = 3;

// Splits at every comma and knows nothing of quotes, so it suits only exports whose names and
// values hold no comma. An empty last cell is lost: "a,b," gives two cells, because getline finds
// nothing after the final comma.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Rows end with CRLF (RFC 4180).
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "row " << rows.size() << ": " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Every test gets its own directory and a freshly recorded history, so a test may try to damage
// its file without touching another's. The tests then work on the finished file and need neither
// the simulator nor the host.
class HistoryEndToEnd : public ::testing::Test {
 protected:
  // The order matters: the simulator has to announce its port before the host can be pointed at
  // it, and the host has to end before the history is read. A failed ASSERT in here makes
  // GoogleTest skip the test body.
  void SetUp() override {
    const fs::path workdir = dir_.path() / "work";
    fs::create_directories(workdir / "ini");
    fs::copy_file(Example("ini/5156.ini"), workdir / "ini" / "5156.ini");

    // Port 0 lets the system choose a free port, so parallel runs do not collide. The real number
    // is known only from the line the simulator prints.
    ChildProcess sim({MELTRIX_FIELDSIM_PATH, "--port", "0", "--static", "--seconds", "60"}, {},
                     dir_.path() / "sim.err");
    const std::optional<std::string> line = sim.ReadLine(milliseconds(10000));
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_TRUE(line && line->rfind(prefix, 0) == 0) << ReadFile(dir_.path() / "sim.err");
    const std::string port =
        line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());

    history_ = dir_.path() / "h.bin";
    const int status = RunToEnd(
        {MELTRIX_HOST_PATH, "--config", Example("config-mode1.json"), "--unit", "127.0.0.1:" + port,
         "--workdir", workdir.string(), "--rounds", std::to_string(kRounds), "--interval", "20",
         "--quiet", "--history", history_.string()},
        "host");
    ASSERT_EQ(status, 0) << ReadFile(dir_.path() / "host.err");

    // The runner keys each frame by the device's identity.
    const runner::Configuration config = runner::LoadConfig(
        Example("config-mode1.json"),
        runner::Endpoint{"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port))});
    // The expected name is computed from the configuration the host ran with, including the same
    // endpoint, and is not a fixed text. The tests thereby also check that host and history tool
    // agree on the key.
    historyfile::FrameContent content;
    content.device = historyfile::DeviceKey(runner::DeviceIdentity(config.devices.front()));
    device_ = historyfile::DeviceName(content);
  }

  static std::string Example(const std::string& name) {
    return (fs::path(MELTRIX_EXAMPLES_DIR) / name).string();
  }

  // Both streams go to files called after `name`, so a second run under the same name uses the
  // same files again. Read them before starting the next one, as History does.
  int RunToEnd(const std::vector<std::string>& argv, const std::string& name) {
    ChildProcess child(argv, dir_.path() / (name + ".out"), dir_.path() / (name + ".err"));
    const std::optional<int> status = child.Wait(kRunLimit);
    EXPECT_TRUE(status) << name << " did not end by itself";
    // On a timeout the result is a number none of the tests expect as a status, so the caller's
    // own status check fails too.
    return status.value_or(-1000);
  }

  struct Output {
    int status;
    std::string out;
    std::string err;
  };
  Output History(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MELTRIX_HISTORY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = RunToEnd(argv, "history");
    return {status, ReadFile(dir_.path() / "history.out"), ReadFile(dir_.path() / "history.err")};
  }

  testsupport::TempDir dir_;
  fs::path history_;
  std::string device_;  // as the history tool names the polled device
};

TEST_F(HistoryEndToEnd, ExportCarriesEveryRegisterTheSimulatorServed) {
  const Output check = History({"check", history_.string()});
  EXPECT_EQ(check.status, 0) << check.err;
  // The line break inside the text ties the device line to the summary: it must follow at once,
  // which leaves no room for a second device before it.
  EXPECT_NE(
      check.out.find(": 3 frames, 3 intact, 0 damaged\ndevice " + device_ + ": 3 records, first "),
      std::string::npos)
      << check.out;

  const fs::path csv = dir_.path() / "h.csv";
  const Output exported = History({"export", history_.string(), "--output", csv.string()});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "");
  const auto rows = Csv(ReadFile(csv));
  // One header row and one row per round. This and the next check are ASSERTs because the loop
  // indexes by these sizes.
  ASSERT_EQ(rows.size(), 1U + kRounds);
  ASSERT_EQ(rows[0].size(), 3U + fieldunitserver::kRegisterCount);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), rows[0].size()) << r;
    EXPECT_EQ(rows[r][0].size(), 19U) << rows[r][0];  // 2026-12-18T19:52:29
    EXPECT_EQ(rows[r][1], device_);
    EXPECT_EQ(rows[r][2], "5156");
    // Columns 0 to 2 are time, device and data id, so register n is in column 3 + n. Each row is
    // compared with the same pattern, which goes with the simulator having been started with
    // --static.
    for (int n = 0; n < fieldunitserver::kRegisterCount; ++n) {
      EXPECT_EQ(rows[r][3 + static_cast<std::size_t>(n)],
                std::to_string(fieldunitserver::PatternRegister(n)))
          << "row " << r << " register " << n;
    }
  }
  // A device no frame has: the header alone, a warning, status 1.
  const Output none = History({"export", history_.string(), "--device", "0x00000000"});
  EXPECT_EQ(none.status, 1) << none.err;
  // Without --output the table goes to standard output, while the warning goes to standard error.
  // A caller that pipes the CSV still gets a valid table with no rows.
  EXPECT_EQ(Csv(none.out).size(), 1U) << none.out;
  EXPECT_NE(none.err.find("meltrix7c-history: warning: " + history_.string() +
                          ": no record of device 0x00000000"),
            std::string::npos)
      << none.err;
}

TEST_F(HistoryEndToEnd, ExportWithTheExampleMapGivesNamedValues) {
  const Output exported =
      History({"export", history_.string(), "--map", Example("register-map.ini")});
  EXPECT_EQ(exported.status, 0) << exported.err;
  const auto rows = Csv(exported.out);
  ASSERT_EQ(rows.size(), 1U + kRounds);
  // With a map, its entries replace the raw register columns. The unit follows the name in
  // parentheses, and an entry without a unit, such as round_counter, has the bare name.
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "time", "device", "data_id", "mains_voltage (V)", "battery_voltage (V)",
                         "cabinet_temperature (°C)", "load_current (A)", "energy (kWh)",
                         "outdoor_temperature (°C)", "round_counter", "offset_counter"}));
  // Starts at the second cell, because the time depends on when the test runs.
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 1, rows[1].end()),
            (std::vector<std::string>{device_, "5156", "247.2", "52.99", "25.56", "-29.396",
                                      "549396.414", "28.032656", "27263649", "46613"}));

  // The history itself serves as a broken map. Standard output must stay empty, so the map has to
  // be parsed before the header is written.
  const Output bad = History({"export", history_.string(), "--map", history_.string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("meltrix7c-history: " + history_.string() + ":1: "), std::string::npos)
      << bad.err;
}

}  // namespace

namespace {

TEST_F(HistoryEndToEnd, TheProgramImportsItsOwnExportAndNeverWritesOverItsInput) {
  // Kept for the comparison below: a refusal that came only after the output was opened could
  // already have emptied the input.
  const std::string before = ReadFile(history_);
  const Output same = History({"export", history_.string(), "-o", history_.string()});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("meltrix7c-history: -o " + history_.string() + ": is the input"),
            std::string::npos)
      << same.err;
  EXPECT_EQ(ReadFile(history_), before);

  const std::string map = Example("register-map.ini");
  const fs::path first = dir_.path() / "first.csv";
  const fs::path back = dir_.path() / "back.bin";
  const fs::path second = dir_.path() / "second.csv";
  // Each step reads the file the step before it wrote, so the order is fixed and the ASSERT in the
  // loop ends the chain at the first failure.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"export", history_.string(), "--map", map, "-o", first.string()},
           {"import", first.string(), "--map", map, "-o", back.string()},
           {"export", back.string(), "--map", map, "-o", second.string()}}) {
    const Output run = History(args);
    ASSERT_EQ(run.status, 0) << args.front() << ": " << run.err;
    // Import alone says what it wrote.
    EXPECT_EQ(run.out + run.err,
              args.front() != "import"
                  ? ""
                  : back.string() + ": " + std::to_string(kRounds) +
                        " records of 182 registers (375 bytes), the default with --map, "
                        "meltrix7c_1's; --registers N for another device type\n");
  }
  // Guards the next comparison, which two equally empty exports would pass.
  EXPECT_EQ(Csv(ReadFile(first)).size(), 1U + kRounds);
  // The two CSV texts are compared, not the two binary files, since a CSV made with a map carries
  // only the values the map names.
  EXPECT_EQ(ReadFile(second), ReadFile(first));
  EXPECT_EQ(History({"check", back.string()}).status, 0);
}

}  // namespace

/*
 * Starts the host, the simulator and the history tool as child processes and turns what they leave
 * behind into values a test can check. A test starts a simulator first, because its port is known
 * only then, builds the host's arguments around that port, runs the host to its end and looks at
 * the exit status, the two output texts and the events file. The files of a test lie under one
 * temporary directory, so several runs within a test can work on the same events and history.
 */
#pragma once

// What the runner's end-to-end tests share: meltrix7c-host and
// meltrix7c-fieldsim started by their paths, as a user starts them.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/stat.h>
#include <boost/algorithm/hex.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/json_text.h"
#include "tests/support/meltrix7c_1_layout.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/history-file/device_name.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/config.h"
#include "tools/runner/history_scan.h"

namespace runnertest {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testsupport::ChildProcess;
using testsupport::ReadFile;

inline constexpr milliseconds kRunLimit{30000};

struct HostRun {
  // Lies outside the 0 to 255 of an exit status, so a run that did not end in time fails a
  // comparison with an expected status.
  int status = -1000;
  std::string out;
  std::string err;
};

using Layout = testsupport::Meltrix7c1Layout;

inline std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  boost::algorithm::unhex(hex, std::back_inserter(bytes));
  return bytes;
}

// The search goes on one character after each match, so matches may overlap. Two adjacent lines
// "\nrvSize is 0\nrvSize is 0\n" share the middle newline and still count as 2.
inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// What the simulator serves without --registers: PatternRegister(n), and the
// data id in front.
inline void ExpectServedRecord(const std::vector<unsigned char>& record) {
  // A fatal assertion returns from this function alone: it keeps the reads below inside the
  // record, while the caller goes on with its next event.
  ASSERT_EQ(record.size(), Layout::kSize);
  EXPECT_EQ(Layout::DataId(record.data()), 5156U);
  ASSERT_EQ(Layout::kRegisterCount, fieldunitserver::kRegisterCount);
  int wrong = 0;
  for (int n = 0; n < Layout::kRegisterCount; ++n) {
    const unsigned value = Layout::Register(record.data(), n);
    if (value != fieldunitserver::PatternRegister(n)) {
      ADD_FAILURE() << "register " << n << " is " << value;
      if (++wrong == 5) return;
    }
  }
}

class RunnerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in looks for ./ini/5156.ini under the host's working directory. No file is put
    // there for other data ids, which the test of the missing signal file relies on.
    fs::create_directories(workdir_ / "ini");
    fs::copy_file(Example("ini/5156.ini"), workdir_ / "ini" / "5156.ini");
  }

  static std::string Example(const std::string& name) {
    return (fs::path(MELTRIX_EXAMPLES_DIR) / name).string();
  }

  // Starts a simulator with the pattern registers and `extra` options;
  // returns the port it listens on.
  std::string StartSimulator(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {MELTRIX_FIELDSIM_PATH, "--port", "0", "--static",
                                     "--seconds",           "60"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const fs::path err = dir_.path() / ("sim-" + std::to_string(sims_.size()) + ".err");
    sims_.push_back(std::make_unique<ChildProcess>(argv, fs::path(), err));
    const std::optional<std::string> line = sims_.back()->ReadLine(milliseconds(10000));
    const std::string prefix = "listening on 127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0) {
      ADD_FAILURE() << "the simulator said: " << line.value_or("nothing") << "\n" << ReadFile(err);
      return "1";
    }
    // The port runs from the prefix to the next space. Without a space, npos less the prefix
    // length is still a huge count, so substr takes the rest of the line.
    return line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
  }

  // Runs meltrix7c-host to its end.
  HostRun RunHost(const std::vector<std::string>& args) {
    std::unique_ptr<ChildProcess> host = StartHost(args);
    HostRun run;
    const std::optional<int> status = host->Wait(kRunLimit);
    EXPECT_TRUE(status) << "meltrix7c-host did not end by itself";
    run.status = status.value_or(-1000);
    run.out = ReadFile(Output(".out"));
    run.err = ReadFile(Output(".err"));
    return run;
  }

  // Runs meltrix7c-history to its end.
  HostRun RunHistoryTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MELTRIX_HISTORY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path out = dir_.path() / "tool.out";
    const fs::path err = dir_.path() / "tool.err";
    ChildProcess tool(argv, out, err);
    HostRun run;
    run.status = tool.Wait(kRunLimit).value_or(-1000);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  std::unique_ptr<ChildProcess> StartHost(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MELTRIX_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Must precede the calls of Output, which name the files by this number: the first run writes
    // host-1.out and host-1.err. The names stay valid for reading until the next start.
    ++runs_;
    return std::make_unique<ChildProcess>(argv, Output(".out"), Output(".err"));
  }

  fs::path Output(const std::string& suffix) const {
    return dir_.path() / ("host-" + std::to_string(runs_) + suffix);
  }

  std::vector<std::string> Polling(const std::string& port, const std::string& rounds) const {
    return {"--config",   Example("config-mode1.json"),
            "--unit",     "127.0.0.1:" + port,
            "--workdir",  workdir_.string(),
            "--rounds",   rounds,
            "--interval", "20"};
  }

  // Takes one JSON value per line, and an empty `call` keeps them all.
  static std::vector<Json::Value> Events(const fs::path& path, const std::string& call = {}) {
    std::vector<Json::Value> events;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
      const Json::Value event = testsupport::ParseJson(line);
      if (call.empty() || event["call"].asString() == call) events.push_back(event);
    }
    return events;
  }

  // A configuration of one device per port given, in this order.
  fs::path DevicesConfig(const std::vector<std::string>& ports) const {
    const fs::path config = dir_.path() / "devices.json";
    std::ofstream out(config);
    out << R"({"devices": [)";
    for (std::size_t i = 0; i < ports.size(); ++i) {
      out << (i == 0 ? "" : ",") << R"({"data_id": 5156, "ip": "127.0.0.1", "port": )" << ports[i]
          << "}";
    }
    out << "]}";
    return config;
  }

  // Must stay above the paths, which are initialised from it in declaration order. Destruction
  // runs the other way, so the simulators' objects go before the directory that holds their error
  // files.
  testsupport::TempDir dir_;
  const fs::path workdir_ = dir_.path() / "site";
  const fs::path events_ = dir_.path() / "events.jsonl";
  const fs::path history_ = dir_.path() / "history.bin";
  std::vector<std::unique_ptr<ChildProcess>> sims_;
  int runs_ = 0;
};

}  // namespace runnertest

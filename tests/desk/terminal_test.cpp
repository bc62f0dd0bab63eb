// Every desk program on a real terminal, fed files that hold terminal
// commands (clear the screen, set the clipboard, colour, a C1 CSI, NUL) and
// a line break that would forge the runner's summary: what arrives on the
// terminal shows them and obeys none.
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::ReadFile;

// Clear the screen, a clipboard write ending in BEL, red, a C1 CSI, NUL.
const std::string kHostile =
    "\x1b[2J\x1b]52;c;aGk=\x07\x1b[31m\xC2\x9B"
    "31m\0!"s;
// How the desk shows its start.
const std::string kShown = "\\x1B[2J\\x1B]52;c;aGk=\\x07\\x1B[31m\\u009B31m\\x00!";
const std::string kForged = "\n[host] summary: 99 rounds, 99 published, 0 failed";

struct TerminalRun {
  int status = -1000;
  std::string shown;  // everything the program wrote to its terminal
};

// The program with standard output and standard error on one pseudo-terminal.
TerminalRun OnTerminal(const std::vector<std::string>& argv, const fs::path& dir) {
  int master = -1;
  int terminal = -1;
  TerminalRun run;
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  {
    testsupport::ChildProcess program(
        argv, dir / "unused.out", dir / "unused.err",
        [terminal](posix_spawn_file_actions_t& actions) {
          posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
          posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
        });
    close(terminal);
    // Until the program ends and the terminal has no writer left.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{master, POLLIN, 0};
      if (poll(&readable, 1, 1000) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      run.shown.append(chunk, static_cast<std::size_t>(n));
    }
    run.status = program.Wait(30s).value_or(-1000);
  }
  close(master);
  return run;
}

// No control character but the terminal's line ends, and no line that a
// file began.
void ExpectNothingObeyed(const std::string& shown) {
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    const bool c0 = (byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F;
    const bool c1 =
        byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0;
    ASSERT_FALSE(c0 || c1) << "a raw control character at " << i << " of:\n" << shown;
  }
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("[host] summary: 99", 0), 0U) << "a forged line:\n" << shown;
  }
}

class DeskOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples(MELTRIX_EXAMPLES_DIR);
    fs::create_directories(work_ / "ini");
    fs::copy_file(examples / "ini" / "5156.ini", work_ / "ini" / "5156.ini");
    std::string map = ReadFile(examples / "register-map.ini");
    const std::string line = "description = Register 181, which the simulator counts up";
    ASSERT_NE(map.find(line), std::string::npos);
    map.replace(map.find(line), line.size(),
                "unit = " + kHostile + "\ndescription = counter " + kHostile);
    dir_.Write("site/map.ini", map);

    Json::Value config;
    config["data_id"] = 5156;
    config["ip"] = "127.0.0.1";
    config["port"] = 1502;
    config["appSetting"]["b_mode"] = 5;
    config["appSetting"]["register_map"] = "map.ini";
    Json::Value& low = config["thresholdSetting"]["3"];
    low["ID"] = "103" + kHostile + kForged;
    low["SignalName"] = "offset_counter";
    low["LowValue"] = "1000000";
    low["LowReconverValue"] = "1000001";
    low["LowAlarmLevel"] = "3";
    Json::Value& named = config["thresholdSetting"]["4"];
    named["ID"] = "104";
    named["SignalName"] = "x" + kHostile;
    named["UpValue"] = "1";
    named["UpReconverValue"] = "0";
    named["UpAlarmLevel"] = "2";
    dir_.Write("c.json", Json::writeString(Json::StreamWriterBuilder(), config));
    // A threshold on a name the device has no value for fails a rehearsal:
    // the one whose CSV is read has the alarm id's threshold alone.
    config["thresholdSetting"].removeMember("4");
    dir_.Write("c3.json", Json::writeString(Json::StreamWriterBuilder(), config));
  }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  testsupport::TempDir dir_;
  const fs::path work_ = dir_.path() / "site";
};

TEST_F(DeskOnTerminal, NoProgramObeysTextFromItsFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    int status;
  };
  dir_.Write("bad.csv", "time,device,data_id,reg_0" + kHostile + "\r\n");
  dir_.Write("bad.txt", "1 2 " + kHostile + "\n");
  const std::vector<Case> cases = {
      {"a run: alarm lines, the value table, the plug-in's lines",
       {MELTRIX_HOST_PATH, "--demo", "--config", Path("c.json"), "--workdir", work_.string(),
        "--rounds", "2", "--interval", "0", "--map", Path("site/map.ini"), "--history",
        Path("h.bin")},
       0},
      {"a configuration check: its findings",
       {MELTRIX_HOST_PATH, "--check", "--config", Path("c.json"), "--workdir", work_.string()},
       1},
      {"a rehearsal: its summary names a signal without a value",
       {MELTRIX_HOST_PATH, "--rehearse", Path("h.bin"), "--config", Path("c.json"), "--workdir",
        work_.string()},
       1},
      {"a rehearsal: its timeline and summary",
       {MELTRIX_HOST_PATH, "--rehearse", Path("h.bin"), "--config", Path("c3.json"), "--workdir",
        work_.string(), "--csv", Path("t.csv")},
       0},
      {"an export's header",
       {MELTRIX_HISTORY_PATH, "export", Path("h.bin"), "--map", Path("site/map.ini")},
       0},
      {"an import's message",
       {MELTRIX_HISTORY_PATH, "import", Path("bad.csv"), "-o", Path("i.bin")},
       2},
      {"the simulator's message", {MELTRIX_FIELDSIM_PATH, "--registers", Path("bad.txt")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TerminalRun run = OnTerminal(c.argv, dir_.path());
    EXPECT_EQ(run.status, c.status) << run.shown;
    // A message ends at a NUL (an exception's text is a C string).
    const std::string arrives = c.status == 2 ? kShown.substr(0, kShown.find("\\x00")) : kShown;
    EXPECT_NE(run.shown.find(arrives), std::string::npos) << "the text arrives, shown:\n"
                                                          << run.shown;
    ExpectNothingObeyed(run.shown);
  }
  // The timeline's CSV shows the texts as the terminal does.
  const std::string csv = ReadFile(Path("t.csv"));
  EXPECT_NE(csv.find("103" + kShown + "\\n[host] summary: 99"), std::string::npos) << csv;
  std::string lines = csv;
  for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n")) {
    lines.replace(at, 2, "\n");
  }
  ExpectNothingObeyed(lines);
}

}  // namespace

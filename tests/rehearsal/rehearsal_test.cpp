// meltrix7c-host --rehearse end to end: a recorded day replayed through a
// real plug-in file, with two threshold settings that differ in one value.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rehearsal/day_history.h"
#include "tests/rehearsal/rehearsal_output.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using rehearsal_test::BatteryAt;
using rehearsal_test::Changes;
using rehearsal_test::FindOnPath;
using rehearsal_test::Lines;
using rehearsal_test::OnPath;
using rehearsal_test::RunNative;
using rehearsal_test::Slurp;
using rehearsal_test::WarmAt;

constexpr int kStep = 60;  // one record a minute: 1440 records
constexpr std::uint32_t kKey = 0x1234abcdU;

struct Limits {
  int warm_raise;
  int warm_clear;
  int battery_raise;
  int battery_clear;
};
constexpr Limits kLimitsA{2800, 2400, 4700, 4750};
constexpr Limits kLimitsB{2600, 2400, 4700, 4750};  // one threshold lower

std::string Config(const Limits& limits) {
  const auto text = [](int n) { return "\"" + std::to_string(n) + "\""; };
  return R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502, "appSetting": {"b_mode": 5},
  "thresholdSetting": {
    "warm": {"ID": "5156020", "SignalName": "reg_20", "UpValue": )" +
         text(limits.warm_raise) + R"(, "UpReconverValue": )" + text(limits.warm_clear) +
         R"(, "UpAlarmLevel": "2"},
    "battery": {"ID": "5156021", "SignalName": "reg_21", "LowValue": )" +
         text(limits.battery_raise) + R"(, "LowReconverValue": )" + text(limits.battery_clear) +
         R"(, "LowAlarmLevel": "1"}}})";
}

std::string Stamp(int second) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-12-18T%02d:%02d:%02d", second / 3600, second / 60 % 60,
                second % 60);
  return text;
}

std::string Duration(int seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// What the rehearsal must show: the hysteresis of each alarm walked over the
// day's curve, and each alarm's time raised.
struct Expected {
  std::vector<std::string> changes;
  int warm_seconds = 0;
  int battery_seconds = 0;
};

Expected Expect(const Limits& limits) {
  Expected expected;
  bool warm = false;
  bool battery = false;
  int warm_from = 0;
  int battery_from = 0;
  const auto line = [](int second, const std::string& what, int value) {
    return Stamp(second) + " " + what + ", value " + std::to_string(value);
  };
  for (int second = 0; second < rehearsal_test::kDaySeconds; second += kStep) {
    const int w = WarmAt(second);
    const int b = BatteryAt(second);
    if (!warm && w >= limits.warm_raise) {
      warm = true;
      warm_from = second;
      expected.changes.push_back(line(second, "reg_20 5156020001: normal -> alarm", w));
    } else if (warm && w <= limits.warm_clear) {
      warm = false;
      expected.warm_seconds += second - warm_from;
      expected.changes.push_back(line(second, "reg_20 5156020001: alarm -> normal", w));
    }
    if (!battery && b <= limits.battery_raise) {
      battery = true;
      battery_from = second;
      expected.changes.push_back(line(second, "reg_21 5156021003: normal -> alarm", b));
    } else if (battery && b >= limits.battery_clear) {
      battery = false;
      expected.battery_seconds += second - battery_from;
      expected.changes.push_back(line(second, "reg_21 5156021003: alarm -> normal", b));
    }
  }
  return expected;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// PATH with `dir` first while it lives; the children it starts inherit it.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& dir) {
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "";
    setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string saved_;
};

struct HostRun {
  std::optional<int> status;
  std::string out;
  std::string err;
};

class RehearsalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = dir_.path() / "day.bin";
    rehearsal_test::WriteDay(history_, kStep, kKey);
  }

  HostRun Rehearse(const std::string& name, const Limits& limits,
                   const std::vector<std::string>& extra = {},
                   const std::string& plugin = MELTRIX_VALUED_PLUGIN) {
    const std::filesystem::path config = dir_.Write(name + ".json", Config(limits));
    std::vector<std::string> argv = {MELTRIX_HOST_PATH,
                                     "--plugin",
                                     plugin,
                                     "--rehearse",
                                     history_.string(),
                                     "--config",
                                     config.string(),
                                     "--workdir",
                                     dir_.path().string(),
                                     "--csv",
                                     (dir_.path() / (name + ".csv")).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::filesystem::path out = dir_.path() / (name + ".out");
    const std::filesystem::path err = dir_.path() / (name + ".err");
    HostRun run;
    {
      testsupport::ChildProcess host(argv, out, err);
      run.status = host.Wait(120s);
    }
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  testsupport::TempDir dir_;
  std::filesystem::path history_;
};

TEST_F(RehearsalTest, ShowsTheAlarmsOfEachSettingAndTheirDifference) {
  const HostRun a = Rehearse("a", kLimitsA);
  const HostRun b = Rehearse("b", kLimitsB);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const Expected want_a = Expect(kLimitsA);
  const Expected want_b = Expect(kLimitsB);
  ASSERT_EQ(want_a.changes.size(), 4U);  // each alarm raised once and cleared once
  EXPECT_EQ(Changes(a.out), want_a.changes);
  EXPECT_EQ(Changes(b.out), want_b.changes);

  // The one threshold apart moves only the raise of its own alarm, earlier.
  std::vector<std::string> only_a;
  std::vector<std::string> only_b;
  for (const std::string& line : want_a.changes) {
    if (std::find(want_b.changes.begin(), want_b.changes.end(), line) == want_b.changes.end()) {
      only_a.push_back(line);
    }
  }
  for (const std::string& line : want_b.changes) {
    if (std::find(want_a.changes.begin(), want_a.changes.end(), line) == want_a.changes.end()) {
      only_b.push_back(line);
    }
  }
  ASSERT_EQ(only_a.size(), 1U);
  ASSERT_EQ(only_b.size(), 1U);
  EXPECT_NE(only_a[0].find("reg_20 5156020001: normal -> alarm"), std::string::npos);
  EXPECT_NE(only_b[0].find("reg_20 5156020001: normal -> alarm"), std::string::npos);
  EXPECT_LT(only_b[0], only_a[0]);  // the same day: the earlier stamp sorts first
  EXPECT_GT(want_b.warm_seconds, want_a.warm_seconds);

  for (const auto& [run, want] : {std::pair{&a, &want_a}, std::pair{&b, &want_b}}) {
    EXPECT_NE(run->out.find("[host] rehearsal: 1440 rounds, 1440 published, 0 failed; records "
                            "from 2026-12-18T00:00:00 to 2026-12-18T23:59:00"),
              std::string::npos)
        << run->out;
    EXPECT_NE(run->out.find("[host] signal reg_20: 1 alarm raised, " +
                            Duration(want->warm_seconds) + " in alarm"),
              std::string::npos)
        << run->out;
    EXPECT_NE(run->out.find("[host] signal reg_21: 1 alarm raised, " +
                            Duration(want->battery_seconds) + " in alarm"),
              std::string::npos)
        << run->out;
    EXPECT_NE(run->out.find("[host] reports sent: 0"), std::string::npos);
    // Each change once: the timeline's line, not the device's as well.
    EXPECT_EQ(run->out.find("device 0: alarm"), std::string::npos) << run->out;
  }

  // The CSV holds the same changes, one CRLF line each after the header.
  const std::string csv = Slurp(dir_.path() / "a.csv");
  const std::vector<std::string> rows = Lines(csv);
  ASSERT_EQ(rows.size(), 1 + want_a.changes.size());
  EXPECT_EQ(rows[0], "time,frame,signal,alarm_id,old_state,new_state,value\r");
  EXPECT_EQ(Count(csv, "\r\n"), rows.size());
  // Each row: the change's time, frame, signal, alarm id, states and value.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream row(rows[i]);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 7U) << rows[i];
    const std::string& line = want_a.changes[i - 1];
    EXPECT_EQ(fields[0], line.substr(0, 19));
    EXPECT_EQ(std::stoi(fields[1]) - 1,
              std::stoi(line.substr(11, 2)) * 60 + std::stoi(line.substr(14, 2)))
        << "the frame of the record at that minute";
    EXPECT_EQ(fields[2] + " " + fields[3] + ": " + fields[4] + " -> " + fields[5] + ", value " +
                  fields[6],
              line.substr(20) + "\r");
  }
}

TEST_F(RehearsalTest, TheSameHistoryRehearsesToTheSameOutput) {
  const bool draw = OnPath("gnuplot");
  const std::vector<std::string> picture = {"--picture", (dir_.path() / "p.svg").string()};
  const HostRun first = Rehearse("first", kLimitsA, draw ? picture : std::vector<std::string>{});
  const std::string first_csv = Slurp(dir_.path() / "first.csv");
  const std::string first_svg = draw ? Slurp(dir_.path() / "p.svg") : "";
  const HostRun second = Rehearse("second", kLimitsA, draw ? picture : std::vector<std::string>{});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first_csv, Slurp(dir_.path() / "second.csv"));
  if (draw) {
    EXPECT_EQ(first_svg, Slurp(dir_.path() / "p.svg"));
  }
}

// gnuplot draws the picture; librsvg renders it as a user's viewer would.
TEST_F(RehearsalTest, ThePictureShowsEachSignalWithItsThresholdsAndAlarmSpans) {
  if (!OnPath("gnuplot") || !OnPath("rsvg-convert")) {
    GTEST_SKIP() << "needs gnuplot and rsvg-convert (scripts/setup-deps.sh installs them)";
  }
  const std::filesystem::path svg = dir_.path() / "day.svg";
  const HostRun run = Rehearse("a", kLimitsA, {"--picture", svg.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string picture = Slurp(svg);
  // Per signal: its values, the raise and the clear line of its one
  // threshold, and the legend's samples of the band and of the alarm spans.
  EXPECT_EQ(Count(picture, "<g id=\"gnuplot_plot_"), 2U * 5U);
  // One alarm span per signal, and the legend's sample of the spans' fill.
  EXPECT_EQ(Count(picture, "fill = 'rgb(240, 128, 128)' fill-opacity = '0.350000' points"),
            2U + 2U);
  // One hysteresis band per signal, and the legend's sample of it.
  EXPECT_EQ(Count(picture, "fill = 'rgb(246, 195, 107)'"), 2U + 2U);
  EXPECT_FALSE(std::filesystem::exists(svg.string() + ".part"));

  const std::filesystem::path png = dir_.path() / "day.png";
  ASSERT_EQ(
      RunNative({"rsvg-convert", "--background-color", "white", "-o", png.string(), svg.string()}),
      0);
  const std::string bytes = Slurp(png);
  ASSERT_GT(bytes.size(), 24U);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  const auto be32 = [&bytes](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24U) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16U) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8U) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
  };
  EXPECT_EQ(be32(16), 1000U);  // width, from the IHDR chunk
  EXPECT_EQ(be32(20), 2U * 260U + 40U);
  EXPECT_GT(bytes.size(), 20000U);  // lines, text and fills, not a blank page

  // MELTRIX_REHEARSAL_PICTURE_DIR=docs keeps the example of the docs.
  if (const char* keep = std::getenv("MELTRIX_REHEARSAL_PICTURE_DIR")) {
    std::filesystem::copy_file(png, std::filesystem::path(keep) / "rehearsal-example.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The shipped device gives its checks no values: the rehearsal says so,
// names each threshold's signal that had none, fails and draws nothing
// rather than an empty picture.
TEST_F(RehearsalTest, TheShippedPluginsChecksSeeNoValues) {
  const HostRun run = Rehearse("shipped", kLimitsA, {"--picture", (dir_.path() / "s.svg").string()},
                               MELTRIX_SHIPPED_PLUGIN);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("the plug-in's checks made no host call in 1440 rounds: the device has "
                         "no values to check"),
            std::string::npos)
      << run.out;
  for (const std::string signal : {"reg_20", "reg_21"}) {
    EXPECT_NE(run.out.find("[host] signal " + signal +
                           ": no value in any of the 1440 records published: the device has no "
                           "value of that name"),
              std::string::npos)
        << run.out;
  }
  EXPECT_TRUE(Changes(run.out).empty());
  EXPECT_NE(run.err.find("the rehearsal failed: its CSV and picture are not written"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "s.svg"));

  // With a map in force that lacks the thresholds' names, the signals are
  // named and no missing map is blamed.
  std::string config = Config(kLimitsA);
  const std::string mode = R"("appSetting": {"b_mode": 5})";
  config.replace(config.find(mode), mode.size(),
                 R"("appSetting": {"b_mode": 5, "register_map": ")" +
                     std::string(MELTRIX_EXAMPLES_DIR) + R"(/register-map.ini"})");
  const std::filesystem::path mapped = dir_.Write("mapped.json", config);
  testsupport::ChildProcess host({MELTRIX_HOST_PATH, "--plugin", MELTRIX_SHIPPED_PLUGIN,
                                  "--rehearse", history_.string(), "--config", mapped.string()},
                                 dir_.path() / "mapped.out", dir_.path() / "mapped.err");
  EXPECT_EQ(host.Wait(120s), 1);
  const std::string out = Slurp(dir_.path() / "mapped.out");
  EXPECT_EQ(out.find("no values to check"), std::string::npos) << out;
  EXPECT_NE(out.find("[host] signal reg_20: no value in any of the 1440 records published"),
            std::string::npos)
      << out;
}

}  // namespace

namespace {

// SIGINT, as a terminal sends it to the whole process group, stops the
// rehearsal at the record in hand; what was done is summarised, written and
// drawn, and the status says a normal stop. The Modbus replay is slow
// enough to be caught halfway.
TEST_F(RehearsalTest, ASignalStopsItWithTheSummaryOfWhatWasDone) {
  const std::filesystem::path history = dir_.path() / "long.bin";
  rehearsal_test::WriteDay(history, 6, kKey);  // 14,400 records: seconds of rounds
  const std::filesystem::path config = dir_.Write("long.json", Config(kLimitsA));
  const std::filesystem::path csv = dir_.path() / "long.csv";
  const std::filesystem::path svg = dir_.path() / "long.svg";
  const bool draw = OnPath("gnuplot");
  // Its own process group (setsid execs the runner in place), so that the
  // group can be signalled as a terminal does; not under an emulator.
  const bool group = testsupport::EmulatorPrefix().empty();
  std::vector<std::string> argv = {MELTRIX_HOST_PATH, "--plugin",       MELTRIX_VALUED_PLUGIN,
                                   "--rehearse",      history.string(), "--config",
                                   config.string(),   "--workdir",      dir_.path().string(),
                                   "--csv",           csv.string(),     "--over-modbus"};
  if (draw) argv.insert(argv.end(), {"--picture", svg.string()});
  if (group) argv.insert(argv.begin(), "/usr/bin/setsid");
  testsupport::ChildProcess host(argv, {}, dir_.path() / "long.err");
  const std::optional<std::string> first = host.ReadLine(30s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            "[host] rehearsal: 14400 records of device 0x1234abcd from " + history.string());
  // Halfway: once the first alarm change is shown.
  std::vector<std::string> rest;
  for (std::optional<std::string> line; (line = host.ReadLine(60s));) {
    rest.push_back(*line);
    if (line->find(" -> ") != std::string::npos) break;
  }
  if (group) {
    kill(-host.pid(), SIGINT);
  } else {
    host.Signal(SIGINT);
  }
  for (std::optional<std::string> line; (line = host.ReadLine(60s));) rest.push_back(*line);
  EXPECT_EQ(host.Wait(30s), 0) << Slurp(dir_.path() / "long.err");
  ASSERT_GE(rest.size(), 2U);
  std::size_t stopped = rest.size();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i].rfind("[host] rehearsal: stopped after SIGINT at record ", 0) == 0) stopped = i;
  }
  ASSERT_LT(stopped, rest.size()) << rest.back();
  EXPECT_NE(rest[stopped].find(" of 14400"), std::string::npos);
  EXPECT_EQ(rest[stopped + 1].rfind("[host] rehearsal: ", 0), 0U);
  EXPECT_EQ(rest.back(), "[host] reports sent: 0");
  EXPECT_EQ(Lines(Slurp(csv)).front(), "time,frame,signal,alarm_id,old_state,new_state,value\r");
  if (draw) {
    EXPECT_NE(Slurp(svg).find("</svg>"), std::string::npos);
  }
}

// gnuplot runs in a process group of its own, so that a Ctrl-C at the
// terminal, meant for the rehearsal, does not end it halfway through the
// picture. A gnuplot on PATH before the real one notes both groups.
TEST_F(RehearsalTest, GnuplotDrawsInAProcessGroupOfItsOwn) {
  const std::optional<std::string> gnuplot = FindOnPath("gnuplot");
  if (!gnuplot) GTEST_SKIP() << "needs gnuplot";
  const std::filesystem::path bin = dir_.path() / "bin";
  const std::filesystem::path groups = dir_.path() / "groups.txt";
  dir_.Write("bin/gnuplot",
             "#!/bin/sh\n"
             "echo \"$(cut -d' ' -f5 /proc/$$/stat) $(cut -d' ' -f5 /proc/$PPID/stat)\" > " +
                 groups.string() + "\nexec " + *gnuplot + "\n");
  std::filesystem::permissions(bin / "gnuplot", std::filesystem::perms::owner_all);
  const ScopedPath path(bin.string());
  const HostRun run = Rehearse("g", kLimitsA, {"--picture", (dir_.path() / "g.svg").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream noted(Slurp(groups));
  long own = 0;
  long runner = 0;
  ASSERT_TRUE(noted >> own >> runner) << Slurp(groups);
  EXPECT_NE(own, runner);
  EXPECT_NE(Slurp(dir_.path() / "g.svg").find("</svg>"), std::string::npos);
}

}  // namespace

namespace {

// Every file in the directory, so that a test sees what a run left behind.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An output that names an input is refused before anything is written, and
// so is an output where nothing can be written; a run that fails keeps the
// files of an earlier one.
TEST_F(RehearsalTest, OutputsNeverReplaceAnInputOrAnEarlierRunsFiles) {
  const std::string history = Slurp(history_);
  const std::filesystem::path link = dir_.path() / "link.bin";
  std::filesystem::create_symlink(history_, link);
  const std::string config = (dir_.path() / "x.json").string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--csv", history_.string()}, "--csv " + history_.string() + ": is the input"},
      {{"--plugin-log", history_.string()}, "--plugin-log " + history_.string() + ": is the input"},
      {{"--picture", history_.string()}, "--picture " + history_.string() + ": is the input"},
      {{"--csv", link.string()}, "--csv " + link.string() + ": is the input " + history_.string()},
      {{"--csv", config}, "--csv " + config + ": is the input"},
      {{"--picture", (dir_.path() / "x.csv").string()}, "--csv and --picture name one file"},
      {{"--picture", (dir_.path() / "none" / "p.svg").string()}, "--picture: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const HostRun run = Rehearse("x", kLimitsA, c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("records of device"), std::string::npos) << "no replay: " << run.out;
    EXPECT_EQ(Slurp(history_), history);
  }
  // A rehearsal that fails (no plug-in) leaves the earlier CSV and picture.
  dir_.Write("x.csv", "earlier timeline");
  dir_.Write("x.svg", "earlier picture");
  // What the runs leave besides their outputs: their own terminal files.
  const auto outputs = [this]() {
    std::vector<std::string> names = Names(dir_.path());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                 return name == "x.out" || name == "x.err" || name == "ini";
                               }),
                names.end());
    return names;
  };
  const std::vector<std::string> before = outputs();
  const HostRun failed = Rehearse("x", kLimitsA, {"--picture", (dir_.path() / "x.svg").string()},
                                  (dir_.path() / "missing.so").string());
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(Slurp(dir_.path() / "x.csv"), "earlier timeline");
  EXPECT_EQ(Slurp(dir_.path() / "x.svg"), "earlier picture");
  const std::vector<std::string> after = outputs();
  EXPECT_EQ(after, before);
}

// Records of another device type (example_meter's 43 bytes, 16 registers):
// no round publishes, and the status says so on either path.
TEST_F(RehearsalTest, TheStatusFollowsTheRecordsPublished) {
  history_ = dir_.path() / "meter.bin";
  std::ofstream out(history_, std::ios::binary);
  for (int k = 0; k < 20; ++k) {
    std::vector<unsigned char> record(43, 0);
    record[0] = 7001 & 0xFF;
    record[1] = 7001 >> 8;
    const unsigned char stamp[7] = {0xEA, 0x07, 12, 18, 10, 0, static_cast<unsigned char>(k)};
    std::copy(std::begin(stamp), std::end(stamp), record.end() - 7);
    const std::vector<unsigned char> frame = historyfile::EncodeFrame(kKey, record.data(), 43);
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
  out.close();
  for (const bool modbus : {false, true}) {
    SCOPED_TRACE(modbus ? "over Modbus" : "restored");
    const HostRun run =
        Rehearse("m", kLimitsA,
                 modbus ? std::vector<std::string>{"--over-modbus"} : std::vector<std::string>{});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("rehearsal: 20 rounds, 0 published, 20 failed"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("rehearsal: no record was published"), std::string::npos) << run.out;
    EXPECT_EQ(Count(run.out, ": the round failed ("), 10U) << "the first ten named: " << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "m.csv")) << "a failed rehearsal's CSV";
  }
}

// Records the device refuses (another data id, fewer or more registers) are
// refused on both paths alike, each saying which differs and what to give
// instead; no path blames a missing map, and the restored one shows what
// the plug-in said.
TEST_F(RehearsalTest, BothPathsRefuseTheRecordsTheDeviceRefuses) {
  const auto write = [this](const std::string& name,
                            const std::function<std::vector<unsigned char>(int)>& record_at) {
    history_ = dir_.path() / name;
    std::ofstream out(history_, std::ios::binary);
    for (int k = 0; k < 20; ++k) {
      const std::vector<unsigned char> record = record_at(k);
      const std::vector<unsigned char> frame =
          historyfile::EncodeFrame(kKey, record.data(), record.size());
      out.write(reinterpret_cast<const char*>(frame.data()),
                static_cast<std::streamsize>(frame.size()));
    }
  };
  // The day's record with `extra` registers of zeros before its stamp.
  const auto longer = [](int k, int extra) {
    std::vector<unsigned char> record = rehearsal_test::DayRecord(k * 60L);
    record.insert(record.end() - 7, static_cast<std::size_t>(2 * extra), 0);
    return record;
  };
  struct Case {
    const char* what;
    std::function<std::vector<unsigned char>(int)> record_at;
    std::string published;  // the summary's count
    std::string why;        // what the first refused record says
    std::string plugin;     // what the plug-in said, restored
  };
  const std::vector<Case> cases = {
      {"another data id", [](int k) { return rehearsal_test::DayRecord(k * 60L, 5157); },
       "20 rounds, 0 published, 20 failed",
       "the device refuses the record: it carries data id 5157, this device 5156: give the "
       "configuration's \"data_id\" 5157 to rehearse it, or import its CSV with --data-id 5156",
       "; the plug-in says: LoadFromCache: the record has data id 5157, this device 5156; not "
       "restored"},
      {"more registers", [&longer](int k) { return longer(k, 18); },
       "20 rounds, 0 published, 20 failed",
       "the device refuses the record: it has 411 bytes (200 registers), this device's records "
       "375 bytes (182 registers): import its CSV with --registers 182",
       ""},
      {"fewer registers",
       [](int k) {
         std::vector<unsigned char> record = rehearsal_test::DayRecord(k * 60L);
         record.erase(record.begin() + 4 + 2 * 40, record.end() - 7);
         return record;
       },
       "20 rounds, 0 published, 20 failed",
       "the device refuses the record: it has 91 bytes (40 registers), this device's records "
       "375 bytes (182 registers): import its CSV with --registers 182",
       ""},
      {"every fourth of another data id",
       [](int k) { return rehearsal_test::DayRecord(k * 60L, k % 4 == 3 ? 7 : 5156); },
       "20 rounds, 15 published, 5 failed",
       "the device refuses the record: it carries data id 7, this device 5156",
       "; the plug-in says: LoadFromCache: the record has data id 7, this device 5156"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("hostile.bin", c.record_at);
    std::vector<std::string> restored_changes;
    for (const bool modbus : {false, true}) {
      SCOPED_TRACE(modbus ? "over Modbus" : "restored");
      const HostRun run =
          Rehearse("h", kLimitsA,
                   modbus ? std::vector<std::string>{"--over-modbus"} : std::vector<std::string>{});
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_NE(run.out.find("rehearsal: " + c.published), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(": the round failed (" + c.why), std::string::npos) << run.out;
      if (!modbus && !c.plugin.empty()) {
        EXPECT_NE(run.out.find(c.plugin), std::string::npos) << run.out;
      }
      EXPECT_EQ(run.out.find("no values to check"), std::string::npos) << run.out;
      EXPECT_FALSE(std::filesystem::exists(dir_.path() / "h.csv"));
      if (!modbus) {
        restored_changes = Changes(run.out);
      } else {
        EXPECT_EQ(Changes(run.out), restored_changes);
      }
    }
  }
}

// Restoring each record and serving it over Modbus give one rehearsal.
TEST_F(RehearsalTest, RestoringAndTheModbusReplayGiveTheSameRehearsal) {
  const bool draw = OnPath("gnuplot");
  const auto picture = [this, draw](const std::string& name) {
    return draw ? std::vector<std::string>{"--picture", (dir_.path() / name).string()}
                : std::vector<std::string>{};
  };
  const HostRun restored = Rehearse("restored", kLimitsA, picture("restored.svg"));
  std::vector<std::string> over = picture("modbus.svg");
  over.push_back("--over-modbus");
  const HostRun modbus = Rehearse("modbus", kLimitsA, over);
  ASSERT_EQ(restored.status, 0) << restored.err;
  ASSERT_EQ(modbus.status, 0) << modbus.err;
  EXPECT_EQ(Changes(restored.out), Expect(kLimitsA).changes);
  EXPECT_EQ(restored.out, modbus.out);
  EXPECT_EQ(Slurp(dir_.path() / "restored.csv"), Slurp(dir_.path() / "modbus.csv"));
  if (draw) {
    EXPECT_EQ(Slurp(dir_.path() / "restored.svg"), Slurp(dir_.path() / "modbus.svg"));
  }
}

// The history is opened once on either path: the survey's descriptor is the
// one the records are restored from, and the one the replay serves.
TEST_F(RehearsalTest, EachPathOpensTheHistoryOnce) {
  for (const bool over_modbus : {false, true}) {
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, history_.c_str(), IN_OPEN), 0) << std::strerror(errno);
    const HostRun run = Rehearse(
        over_modbus ? "modbus" : "restored", kLimitsA,
        over_modbus ? std::vector<std::string>{"--over-modbus"} : std::vector<std::string>{});
    int opens = 0;
    char events[4096];
    for (ssize_t got = 0; (got = read(watch, events, sizeof events)) > 0;) {
      for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
        inotify_event event{};
        std::memcpy(&event, events + at, sizeof event);
        opens += (event.mask & IN_OPEN) != 0 ? 1 : 0;
        at += sizeof event + event.len;
      }
    }
    close(watch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(opens, 1) << (over_modbus ? "over Modbus" : "restored");
  }
}

// Two rehearsals drawing one picture at once: each draws beside the name,
// so the picture is one of the two, whole.
TEST_F(RehearsalTest, TwoRehearsalsDrawingOnePictureDoNotMix) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "needs gnuplot";
  ASSERT_EQ(Rehearse("a", kLimitsA, {"--picture", (dir_.path() / "a.svg").string()}).status, 0);
  ASSERT_EQ(Rehearse("b", kLimitsB, {"--picture", (dir_.path() / "b.svg").string()}).status, 0);
  const std::string a = Slurp(dir_.path() / "a.svg");
  const std::string b = Slurp(dir_.path() / "b.svg");
  ASSERT_NE(a, b);
  const std::filesystem::path shared = dir_.path() / "shared.svg";
  std::vector<std::unique_ptr<testsupport::ChildProcess>> hosts;
  for (const std::string name : {"a", "b"}) {
    hosts.push_back(std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{MELTRIX_HOST_PATH, "--plugin", MELTRIX_VALUED_PLUGIN, "--rehearse",
                                 history_.string(), "--config",
                                 (dir_.path() / (name + ".json")).string(), "--workdir",
                                 dir_.path().string(), "--picture", shared.string()},
        dir_.path() / (name + "2.out"), dir_.path() / (name + "2.err")));
  }
  for (auto& host : hosts) EXPECT_EQ(host->Wait(120s), 0);
  const std::string picture = Slurp(shared);
  EXPECT_TRUE(picture == a || picture == b);
  for (const std::string& name : Names(dir_.path())) {
    EXPECT_NE(name.rfind(".shared.svg.", 0), 0U) << name << " left behind";
  }
}

// The texts of the SVG, each with the x at which it is drawn (the
// translate() of the group gnuplot puts it in).
std::vector<std::pair<std::string, double>> Texts(const std::string& svg) {
  std::vector<std::pair<std::string, double>> texts;
  const std::string open = "<text>";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    const std::size_t translate = svg.rfind("translate(", at);
    if (translate == std::string::npos) continue;
    texts.emplace_back(svg.substr(from, svg.find("</text>", from) - from),
                       std::stod(svg.substr(translate + 10)));
  }
  return texts;
}

// Where the plots end: the right end of the grid lines ("M80.00,272.34 L719.99,272.34").
double PlotRight(const std::string& svg) {
  double right = 0;
  const std::string gridline = "class=\"gridline\"";
  for (std::size_t at = svg.find(gridline); at != std::string::npos;
       at = svg.find(gridline, at + 1)) {
    const std::size_t to = svg.find(" L", at);
    if (to != std::string::npos) right = std::max(right, std::stod(svg.substr(to + 2)));
  }
  return right;
}

// A month's picture, drawn by gnuplot and rendered by librsvg: each key
// beside its plot, never over it; the time axis over the records' days and
// labelled with dates; gnuplot silent.
TEST_F(RehearsalTest, AMonthsPictureKeepsItsKeysBesideThePlotsAndItsAxisToTheRecords) {
  if (!OnPath("gnuplot") || !OnPath("rsvg-convert")) {
    GTEST_SKIP() << "needs gnuplot and rsvg-convert (scripts/setup-deps.sh installs them)";
  }
  const std::filesystem::path month = dir_.path() / "month.bin";
  rehearsal_test::WriteDay(month, 600, kKey, 30L * rehearsal_test::kDaySeconds);
  // Eleven key entries for reg_20: more than one column of a panel of the
  // least height holds.
  dir_.Write("month.json", R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502,
    "appSetting": {"b_mode": 5},
    "thresholdSetting": {
      "warm": {"ID": "5156020", "SignalName": "reg_20",
               "UpValue": "2800", "UpReconverValue": "2400", "UpAlarmLevel": "2",
               "Up2Value": "2900", "Up2ReconverValue": "2700", "Up2AlarmLevel": "1",
               "LowValue": "1200", "LowReconverValue": "1400", "LowAlarmLevel": "2",
               "Low2Value": "1100", "Low2ReconverValue": "1300", "Low2AlarmLevel": "1"},
      "battery": {"ID": "5156021", "SignalName": "reg_21", "LowValue": "4700",
                  "LowReconverValue": "4750", "LowAlarmLevel": "1"}}})");
  const std::filesystem::path svg = dir_.path() / "month.svg";
  {
    testsupport::ChildProcess host(
        {MELTRIX_HOST_PATH, "--plugin", MELTRIX_VALUED_PLUGIN, "--rehearse", month.string(),
         "--config", (dir_.path() / "month.json").string(), "--workdir", dir_.path().string(),
         "--picture", svg.string()},
        dir_.path() / "month.out", dir_.path() / "month.err");
    ASSERT_EQ(host.Wait(120s), 0) << Slurp(dir_.path() / "month.err");
  }
  EXPECT_EQ(Slurp(dir_.path() / "month.err"), "");
  const std::string picture = Slurp(svg);
  // Every key entry starts right of where the plots end.
  const double plot_right = PlotRight(picture);
  ASSERT_GT(plot_right, 0.0);
  const std::vector<std::pair<std::string, double>> texts = Texts(picture);
  const std::vector<std::pair<std::string, std::size_t>> entries = {
      {"value", 2},
      {"hysteresis band", 2},
      {"alarm raised", 2},
      {"Low2 5156020004: cleared at 1300", 1}};  // reg_20's last
  for (const auto& [entry, count] : entries) {
    std::size_t found = 0;
    for (const auto& [text, x] : texts) {
      if (text != entry) continue;
      ++found;
      EXPECT_GT(x, plot_right) << entry;
    }
    EXPECT_EQ(found, count) << entry;
  }
  // Dated ticks, none before the first record's day or past the last's.
  std::vector<std::string> dates;
  for (const auto& [text, x] : texts) {
    const bool date = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      std::all_of(text.begin(), text.begin() + 4, ::isdigit);
    if (date) dates.push_back(text);
  }
  EXPECT_GE(dates.size(), 2U * 4U);
  EXPECT_EQ(std::count(dates.begin(), dates.end(), "2026-12-18"), 2);
  for (const std::string& date : dates) {
    EXPECT_GE(date, "2026-12-18");
    EXPECT_LE(date, "2027-01-16");
  }

  const std::filesystem::path png = dir_.path() / "month.png";
  ASSERT_EQ(
      RunNative({"rsvg-convert", "--background-color", "white", "-o", png.string(), svg.string()}),
      0);
  EXPECT_EQ(Slurp(png).substr(1, 3), "PNG");
  // MELTRIX_REHEARSAL_PICTURE_DIR=docs keeps the example of the docs.
  if (const char* keep = std::getenv("MELTRIX_REHEARSAL_PICTURE_DIR")) {
    std::filesystem::copy_file(png, std::filesystem::path(keep) / "rehearsal-month.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Thresholds the settings loader takes, infinite or not a number, are drawn
// as what they mean; the picture is valid XML and renders.
TEST_F(RehearsalTest, ThresholdsThatAreNotFiniteAreDrawnAsWhatTheyMean) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "needs gnuplot";
  const std::string config = R"({"data_id": 5156, "ip": "127.0.0.1", "port": 1502,
    "appSetting": {"b_mode": 5},
    "thresholdSetting": {
      "warm": {"ID": "5156020", "SignalName": "reg_20", "UpValue": "1e39",
               "UpReconverValue": "2400", "UpAlarmLevel": "2"},
      "battery": {"ID": "5156021", "SignalName": "reg_21", "LowValue": "nan",
                  "LowReconverValue": "-inf", "LowAlarmLevel": "1"}}})";
  dir_.Write("odd.json", config);
  const std::filesystem::path svg = dir_.path() / "odd.svg";
  std::vector<std::string> argv = {MELTRIX_HOST_PATH,
                                   "--plugin",
                                   MELTRIX_VALUED_PLUGIN,
                                   "--rehearse",
                                   history_.string(),
                                   "--config",
                                   (dir_.path() / "odd.json").string(),
                                   "--workdir",
                                   dir_.path().string(),
                                   "--picture",
                                   svg.string()};
  testsupport::ChildProcess host(argv, dir_.path() / "odd.out", dir_.path() / "odd.err");
  ASSERT_EQ(host.Wait(120s), 0) << Slurp(dir_.path() / "odd.err");
  EXPECT_TRUE(Changes(Slurp(dir_.path() / "odd.out")).empty());  // neither alarm can be raised
  const std::string picture = Slurp(svg);
  EXPECT_NE(picture.find("raised at +inf (top edge)"), std::string::npos);
  EXPECT_NE(picture.find("raised at not a number: never drawn"), std::string::npos);
  EXPECT_NE(picture.find("cleared at -inf (bottom edge)"), std::string::npos);
  if (OnPath("xmllint")) {
    EXPECT_EQ(RunNative({"xmllint", "--noout", svg.string()}), 0);
  }
  if (OnPath("rsvg-convert")) {
    EXPECT_EQ(RunNative({"rsvg-convert", "-o", (dir_.path() / "odd.png").string(), svg.string()}),
              0);
  }
}

}  // namespace

namespace {

// From a CSV of a unit's day in volts, by the history tool's import, to a
// rehearsal of the shipped plug-in with a register map: the checks see
// volts, and the picture shows them with the unit on the axis, the value's
// description and the device by its address and data id.
// A day of battery volts in a history of the example map's registers, made
// from a CSV by the history tool's import: 52 V, sagging to 45.12 V around
// noon.
std::filesystem::path ImportVoltsDay(const testsupport::TempDir& dir) {
  const std::string map = std::string(MELTRIX_EXAMPLES_DIR) + "/register-map.ini";
  std::string csv = "time,battery_voltage (V)\r\n";
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const double volts = 52.0 - 6.88 * std::exp(-std::pow((minute - 720) / 90.0, 2));
    char row[64];
    std::snprintf(row, sizeof row, "%s,%.2f\r\n", Stamp(minute * 60).c_str(), volts);
    csv += row;
  }
  const std::filesystem::path day_csv = dir.Write("day.csv", csv);
  const std::filesystem::path day = dir.path() / "volts.bin";
  testsupport::ChildProcess import(
      {MELTRIX_HISTORY_PATH, "import", day_csv.string(), "--map", map, "--device", "0x00000001",
       "--data-id", "5156", "-o", day.string()},
      dir.path() / "import.out", dir.path() / "import.err");
  EXPECT_EQ(import.Wait(60s), 0) << Slurp(dir.path() / "import.err");
  return day;
}

TEST_F(RehearsalTest, ADayFromACsvRehearsesInTheUnitsOfTheMap) {
  const std::string map = std::string(MELTRIX_EXAMPLES_DIR) + "/register-map.ini";
  const std::filesystem::path day = ImportVoltsDay(dir_);
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path config = dir_.Write("volts.json", R"({"data_id": 5156,
    "ip": "192.168.1.20", "port": 502,
    "appSetting": {"b_mode": 5, "register_map": ")" + map + R"("},
    "thresholdSetting": {"1": {"ID": "101", "SignalName": "battery_voltage",
      "LowValue": "46.0", "LowReconverValue": "46.8", "LowAlarmLevel": "2"}}})");
  const bool draw = OnPath("gnuplot");
  const std::filesystem::path svg = dir_.path() / "volts.svg";
  std::vector<std::string> argv = {MELTRIX_HOST_PATH, "--plugin",   MELTRIX_SHIPPED_PLUGIN,
                                   "--rehearse",      day.string(), "--config",
                                   config.string(),   "--workdir",  dir_.path().string()};
  if (draw) argv.insert(argv.end(), {"--picture", svg.string()});
  testsupport::ChildProcess host(argv, dir_.path() / "volts.out", dir_.path() / "volts.err");
  ASSERT_EQ(host.Wait(120s), 0) << Slurp(dir_.path() / "volts.err");
  const std::vector<std::string> changes = Changes(Slurp(dir_.path() / "volts.out"));
  ASSERT_EQ(changes.size(), 2U) << Slurp(dir_.path() / "volts.out");
  EXPECT_EQ(changes[0].substr(19, 42), " battery_voltage 101003: normal -> alarm, ");
  EXPECT_EQ(changes[1].substr(19, 42), " battery_voltage 101003: alarm -> normal, ");
  if (!draw) return;
  const std::string picture = Slurp(svg);
  EXPECT_NE(picture.find("battery_voltage: Battery voltage"), std::string::npos);
  EXPECT_NE(picture.find(">V</text>"), std::string::npos);
  EXPECT_NE(picture.find("Rehearsal of data id 5156 at 192.168.1.20:502"), std::string::npos);
  if (OnPath("xmllint")) {
    EXPECT_EQ(RunNative({"xmllint", "--noout", svg.string()}), 0);
  }
}

// In settings mode 1 the checks name a signal by its name in the signal
// file: with a map in force the picture still has each value's unit and
// description, and gnuplot says nothing of the values that stay at 0.
TEST_F(RehearsalTest, AModeOnePictureCarriesTheUnitsOfTheMap) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "needs gnuplot";
  const std::filesystem::path day = ImportVoltsDay(dir_);
  ASSERT_FALSE(HasFailure());
  std::filesystem::create_directories(dir_.path() / "ini");
  std::filesystem::copy_file(std::string(MELTRIX_EXAMPLES_DIR) + "/ini/5156.ini",
                             dir_.path() / "ini" / "5156.ini");
  const std::filesystem::path config = dir_.Write("mode1.json", R"({"data_id": 5156,
    "ip": "192.168.1.20", "port": 502,
    "appSetting": {"b_mode": 1, "register_map": ")" + std::string(MELTRIX_EXAMPLES_DIR) +
                                                                    R"(/register-map.ini"}})");
  const std::filesystem::path svg = dir_.path() / "mode1.svg";
  {
    testsupport::ChildProcess host(
        {MELTRIX_HOST_PATH, "--plugin", MELTRIX_SHIPPED_PLUGIN, "--rehearse", day.string(),
         "--config", config.string(), "--workdir", dir_.path().string(), "--picture", svg.string()},
        dir_.path() / "mode1.out", dir_.path() / "mode1.err");
    ASSERT_EQ(host.Wait(120s), 0) << Slurp(dir_.path() / "mode1.err");
  }
  EXPECT_EQ(Slurp(dir_.path() / "mode1.err"), "");
  const std::string picture = Slurp(svg);
  for (const std::string shown :
       {">battery_voltage: Battery voltage</text>", ">V</text>",
        ">cabinet_temperature: Cabinet temperature</text>", ">°C</text>",
        ">load_current: Battery current, negative while discharging</text>", ">A</text>"}) {
    EXPECT_NE(picture.find(shown), std::string::npos) << shown;
  }
}

}  // namespace

namespace {

// On a terminal a rehearsal of more than a few seconds shows its progress on
// one line of standard error, redrawn in place and gone at the end.
TEST_F(RehearsalTest, ATerminalShowsTheProgress) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  const std::filesystem::path history = dir_.path() / "long.bin";
  rehearsal_test::WriteDay(history, 6, kKey);  // 14,400 records over Modbus: seconds
  const std::filesystem::path config = dir_.Write("long.json", Config(kLimitsA));
  std::string shown;
  {
    testsupport::ChildProcess host(
        {MELTRIX_HOST_PATH, "--plugin", MELTRIX_VALUED_PLUGIN, "--rehearse", history.string(),
         "--config", config.string(), "--workdir", dir_.path().string(), "--over-modbus"},
        dir_.path() / "long.out", dir_.path() / "long.err",
        [terminal](posix_spawn_file_actions_t& actions) {
          posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
          posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
        });
    close(terminal);
    // Until the runner ends and the terminal has no writer left.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{master, POLLIN, 0};
      if (poll(&readable, 1, 1000) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      shown.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(host.Wait(30s), 0) << Slurp(dir_.path() / "long.err");
  }
  close(master);
  EXPECT_NE(shown.find("\rrehearsal: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 14400 records, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" records/s, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left\x1b[K"), std::string::npos) << shown;
  // Nothing is written after the line drawn but its next drawing or its
  // clearing: each line of the runner starts on a cleared line.
  std::size_t drawn = 0;
  for (std::size_t at = shown.find("\rrehearsal: "); at != std::string::npos;
       at = shown.find("\rrehearsal: ", at + 1)) {
    const std::size_t end = shown.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos);
    ++drawn;
    if (end + 3 < shown.size()) {
      EXPECT_EQ(shown[end + 3], '\r') << shown.substr(at, end + 40 - at);
    }
  }
  EXPECT_GT(drawn, 1U);
  const std::vector<std::string> changes = Changes(shown);
  EXPECT_EQ(changes.size(), 4U) << shown;
  EXPECT_EQ(shown.find("device 0: alarm"), std::string::npos) << "each change once";
  // The last drawing was cleared (above) and the summary followed it.
  EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
}

}  // namespace

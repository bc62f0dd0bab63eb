// meltrix7c-host as a user runs it: the built program with the built plug-in
// file, against meltrix7c-fieldsim in another process, over loopback.
#include "tests/runner/end_to_end.h"

namespace {

namespace fs = std::filesystem;
using runnertest::ChildProcess;
using runnertest::Count;
using runnertest::ExpectServedRecord;
using runnertest::FromHex;
using runnertest::HostRun;
using runnertest::kRunLimit;
using runnertest::Layout;
using runnertest::ReadFile;
using runnertest::RunnerEndToEnd;
using std::chrono::milliseconds;

// Follows three rounds of one device through each place where they leave a trace: the plug-in's
// lines, the host's lines, the events file and the history file.
TEST_F(RunnerEndToEnd, EveryCompleteRoundPublishesAndSavesWhatTheUnitServed) {
  std::vector<std::string> args = Polling(StartSimulator(), "3");
  args.insert(args.end(), {"--events", events_.string(), "--history", history_.string()});
  const HostRun run = RunHost(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // The plug-in's own lines are on standard output as it wrote them.
  EXPECT_NE(run.out.find("InitSetting 5156 b_mode_:1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("parse ini/yaml filename:./ini/5156.ini\n"), std::string::npos);
  EXPECT_EQ(Count(run.out, "\nrvSize is 0\n"), 3U) << run.out;
  EXPECT_EQ(Count(run.out, ": published in "), 3U) << run.out;
  EXPECT_NE(run.out.find("[host] summary: 3 rounds, 3 published, 0 failed; round time mean"),
            std::string::npos)
      << run.out;

  const std::vector<Json::Value> sent = Events(events_, "SendSP");
  ASSERT_EQ(sent.size(), 3U);
  for (const Json::Value& event : sent) {
    EXPECT_EQ(event["device"].asInt(), 0);
    EXPECT_EQ(event["data_id"].asInt(), 5156);
    EXPECT_EQ(event["length"].asUInt(), Layout::kSize);
    ExpectServedRecord(FromHex(event["record"].asString()));
  }
  const std::vector<Json::Value> saved = Events(events_, "SaveDeviceHistory");
  ASSERT_EQ(saved.size(), 3U);
  // Compares the hex texts of the last round: what was saved must be what was sent, stamp
  // included.
  EXPECT_EQ(saved.back()["record"], sent.back()["record"]);

  const runner::HistoryScan history = runner::ReadHistory(history_.string());
  EXPECT_EQ(history.intact, 3U);
  EXPECT_TRUE(history.warnings.empty());
  // Three frames of one device fall under one key, whose entry holds the latest of them. Hence 3
  // intact records but 1 key, compared with the last record sent.
  ASSERT_EQ(history.by_key.size(), 1U);
  EXPECT_EQ(history.by_key.begin()->second.record, FromHex(sent.back()["record"].asString()));
}

// One device whose unit breaks its second round only (every round is a new
// connection): that round publishes and saves nothing, the others do.
TEST_F(RunnerEndToEnd, OnlyTheBrokenRoundOfADeviceIsMissing) {
  std::vector<std::string> args =
      Polling(StartSimulator({"--close-at", "4", "--only-connection", "2"}), "4");
  args.insert(args.end(), {"--events", events_.string()});
  const HostRun run = RunHost(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  std::vector<std::string> round_ends;  // the calls that end a round, in order
  for (const Json::Value& event : Events(events_)) {
    const std::string call = event["call"].asString();
    if (call == "SendSP" || call == "SaveDeviceHistory") round_ends.push_back(call);
  }
  // Three good rounds with two calls each, SendSP and SaveDeviceHistory, make 6; the broken round
  // must add neither.
  EXPECT_EQ(round_ends.size(), 6U);
  for (const Json::Value& event : Events(events_, "SendSP")) {
    ExpectServedRecord(FromHex(event["record"].asString()));
  }
  const std::size_t round2 = run.out.find("[host] round 2 device 0 ");
  ASSERT_NE(round2, std::string::npos) << run.out;
  // Cuts out the one line, so that the search for the failure below cannot find the text of
  // another round.
  const std::string round2_line = run.out.substr(round2, run.out.find('\n', round2) - round2);
  EXPECT_NE(round2_line.find(": failed in "), std::string::npos) << round2_line;
  EXPECT_EQ(Count(run.out, ": published in "), 3U) << run.out;
  EXPECT_EQ(Count(run.out, ": failed in "), 1U) << run.out;
  EXPECT_NE(run.out.find("[host] summary: 4 rounds, 3 published, 1 failed"), std::string::npos)
      << run.out;
}

// Two devices, one on a healthy unit and one on a unit that breaks every
// round: only the healthy device publishes, polling goes on, and each failed
// round's line names the read and the cause, as the plug-in said them once.
TEST_F(RunnerEndToEnd, ABrokenRoundPublishesNothing) {
  // Each row pairs simulator options with the cause to be reported. As the expected texts show,
  // --close-at and --exception-at count the reads of a round, so 2 breaks block 2 of 9, while
  // --exception-address takes a register: 181 is met in block 9. A refused connection gets no
  // block at all.
  const struct {
    std::vector<std::string> fault;
    std::string cause;
  } cases[] = {
      {{"--close-at", "2"}, "block 2 of 9 (registers 86-103): Connection reset by peer"},
      {{"--exception-at", "5"},
       "block 5 of 9 (registers 133-133): exception code 4 (Slave device or server failure)"},
      {{"--exception-address", "181"},
       "block 9 of 9 (registers 181-181): exception code 2 (Illegal data address)"},
      {{"--refuse"}, "the connection: Connection refused"},
  };
  // Serves all four cases, while each case starts a broken unit of its own.
  const std::string healthy = StartSimulator();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault[0]);
    const std::string broken = StartSimulator(c.fault);
    const fs::path config = dir_.path() / "two.json";
    {
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the host opens it. The healthy unit comes first and is therefore device 0, the
      // broken one device 1.
      std::ofstream(config) << R"({"devices": [
          {"data_id": 5156, "ip": "127.0.0.1", "port": )"
                            << healthy << R"(},
          {"data_id": 5156, "ip": "127.0.0.1", "port": )"
                            << broken << "}]}";
    }
    const HostRun run =
        RunHost({"--config", config.string(), "--workdir", workdir_.string(), "--rounds", "2",
                 "--interval", "20", "--events", events_.string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<Json::Value> sent = Events(events_, "SendSP");
    // Two rounds of two devices would give 4; the healthy device's 2 must be left. The cases share
    // one events path, so the exact count also requires that each run begins the file anew.
    ASSERT_EQ(sent.size(), 2U);
    for (const Json::Value& event : sent) EXPECT_EQ(event["device"].asInt(), 0);
    for (const Json::Value& event : Events(events_, "SaveDeviceHistory")) {
      EXPECT_EQ(event["device"].asInt(), 0);
    }
    EXPECT_EQ(Count(run.out, "device 1 127.0.0.1:" + broken + ": failed in"), 2U) << run.out;
    EXPECT_EQ(Count(run.out, " ms (no record published; rounds fail at " + c.cause + ")\n"), 2U)
        << run.out;
    // The host gives the cause in the line of each failed round, hence 2 above. The plug-in's own
    // line, told apart by its start "meltrix7c_1" after a newline, must appear once for both
    // rounds.
    EXPECT_EQ(Count(run.out, "\nmeltrix7c_1 127.0.0.1:" + broken + ": rounds fail at " + c.cause),
              1U)
        << run.out;
    EXPECT_NE(
        run.out.find("summary device 1 127.0.0.1:" + broken + ": 2 rounds, 0 published, 2 failed"),
        std::string::npos)
        << run.out;
  }
}

// Several devices polled on several threads: every line of the events
// file and every history frame is whole, and each device's calls come in the
// order of its rounds.
TEST_F(RunnerEndToEnd, DevicesOnSeveralThreadsKeepTheirCallsWholeAndInOrder) {
  // A unit each, so that every device has its own identity in the history.
  std::vector<std::string> ports;
  // Devices 0, 2 and 4 get units with a delay of 5 ms, so the devices do not advance in step and
  // the calls of the three threads mix.
  for (int i = 0; i < 6; ++i) {
    ports.push_back(i % 2 == 0 ? StartSimulator({"--delay-ms", "5"}) : StartSimulator());
  }
  const HostRun run =
      RunHost({"--config", DevicesConfig(ports).string(), "--workdir", workdir_.string(),
               "--rounds", "3", "--interval", "0", "--jobs", "3", "--registers", "--events",
               events_.string(), "--history", history_.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // Sorting the calls by device drops the order between devices, which the threads leave open, and
  // keeps the order within each device, which must hold.
  std::map<int, std::vector<std::string>> round_ends;  // by device
  for (const Json::Value& event : Events(events_)) {
    const std::string call = event["call"].asString();
    if (call == "SendSP" || call == "SaveDeviceHistory") {
      round_ends[event["device"].asInt()].push_back(call);
    }
  }
  const std::vector<std::string> three_rounds = {
      "SendSP", "SaveDeviceHistory", "SendSP", "SaveDeviceHistory", "SendSP", "SaveDeviceHistory"};
  // Needed before the loop: a device without a single call has no entry in the map, so the loop
  // alone would pass over it.
  ASSERT_EQ(round_ends.size(), ports.size());
  for (const auto& [device, calls] : round_ends) EXPECT_EQ(calls, three_rounds) << device;

  const runner::HistoryScan history = runner::ReadHistory(history_.string());
  // 6 devices times 3 rounds make 18 frames. One broken up by another thread's write would not be
  // counted as intact.
  EXPECT_EQ(history.intact, 18U);
  EXPECT_EQ(history.complete, 18U);
  EXPECT_EQ(history.by_key.size(), ports.size());
  EXPECT_TRUE(history.warnings.empty());

  // The newline on both sides demands a whole line, so a line with another thread's text mixed
  // into it is not counted and the 18 is missed.
  EXPECT_EQ(Count(run.out, "\nrvSize is 0\n"), 18U) << run.out;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string device = "device " + std::to_string(i);
    EXPECT_EQ(Count(run.out, "[host] " + device + " registers (decimal)"), 3U) << run.out;
    EXPECT_NE(run.out.find("summary " + device + " 127.0.0.1:" + ports[i] +
                           ": 3 rounds, 3 published, 0 failed"),
              std::string::npos)
        << run.out;
  }
}

// A unit that never answers holds up its own device for the response
// time-out of every round; with a thread to spare, the other device does all
// its rounds meanwhile. With one thread they take turns.
TEST_F(RunnerEndToEnd, ASilentUnitDelaysOnlyItsOwnDevice) {
  const std::string healthy = StartSimulator();
  const std::string silent = StartSimulator({"--silent-at", "1"});
  // Makes the silent unit device 0 and the healthy one device 1; the texts searched for below
  // depend on this order.
  const fs::path config = DevicesConfig({silent, healthy});
  const struct {
    const char* jobs;
    bool healthy_done_first;
  } cases[] = {{"2", true}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--jobs ") + c.jobs);
    // With an interval of 0 the healthy device's three rounds follow each other at once, so they
    // fit into the time the silent unit's first round spends waiting.
    const HostRun run = RunHost({"--config", config.string(), "--workdir", workdir_.string(),
                                 "--rounds", "3", "--interval", "0", "--jobs", c.jobs});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::size_t healthy_done = run.out.find("[host] round 3 device 1 ");
    const std::size_t silent_first = run.out.find("[host] round 1 device 0 ");
    ASSERT_NE(healthy_done, std::string::npos) << run.out;
    ASSERT_NE(silent_first, std::string::npos) << run.out;
    // Positions in the output stand for the order in time. With two jobs, the healthy device's
    // round 3 is printed before the silent device's round 1 has timed out. With one job, round 1
    // of device 0 is over before device 1 gets to its round 3.
    EXPECT_EQ(healthy_done < silent_first, c.healthy_done_first) << run.out;
    EXPECT_NE(
        run.out.find("summary device 1 127.0.0.1:" + healthy + ": 3 rounds, 3 published, 0 failed"),
        std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("summary device 0 127.0.0.1:" + silent + ": 3 rounds, 0 published, 3 failed"),
        std::string::npos)
        << run.out;
  }
}

// A restart from the history: the last complete record is handed to the
// device and published, a torn one after it is skipped, and appending goes
// on in step.
TEST_F(RunnerEndToEnd, TheCacheRestoresTheLastCompleteRecordOfTheHistory) {
  const std::string port = StartSimulator({"--pattern"});
  std::vector<std::string> args = Polling(port, "2");
  args.insert(args.end(), {"--history", history_.string(), "--events", events_.string()});
  ASSERT_EQ(RunHost(args).status, 0);
  const std::vector<Json::Value> first = Events(events_, "SendSP");
  ASSERT_EQ(first.size(), 2U);
  // Has to be taken before the second run, which writes its own events to the same path.
  const std::vector<unsigned char> last = FromHex(first.back()["record"].asString());

  // A third record torn by a power loss.
  {
    // The 4 letters and 150 filler bytes make the 154 bytes that the warning below must name.
    // Opening for append keeps the two whole records in front of them.
    std::ofstream(history_, std::ios::app | std::ios::binary)
        << std::string("M7CH") + std::string(150, '\x5A');
  }
  // The same device: the same data id and field unit.
  const HostRun run =
      RunHost({"--config", Example("config-mode1.json"), "--unit", "127.0.0.1:" + port, "--workdir",
               workdir_.string(), "--rounds", "0", "--cache", history_.string(), "--history",
               history_.string(), "--events", events_.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("history.bin: the last record is torn (154 of 387 bytes) and skipped"),
            std::string::npos)
      << run.err;
  // With --rounds 0 nothing is polled, so the one SendSP event that follows can come from the
  // cache alone.
  EXPECT_NE(run.out.find("summary: 0 rounds, 0 published, 0 failed, 1 restored from the cache"),
            std::string::npos)
      << run.out;

  const std::vector<Json::Value> restored = Events(events_, "SendSP");
  ASSERT_EQ(restored.size(), 1U);
  const std::vector<unsigned char> record = FromHex(restored[0]["record"].asString());
  ASSERT_EQ(record.size(), Layout::kSize);
  // The device stamps the time of its publication; the rest is the record.
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + Layout::kStampOffset, last.begin()));

  // The restored record is the history's own: it is not stored again under
  // its new stamp.
  EXPECT_NE(run.out.find("history.bin: 0 records stored"), std::string::npos) << run.out;
  const runner::HistoryScan history = runner::ReadHistory(history_.string());
  // The first run's two records are all that is left: the restored one added none, and the torn
  // bytes appended above are no longer reported as a tail. The entry under the key still has the
  // old stamp, so it equals `last` in full.
  EXPECT_EQ(history.intact, 2U);
  EXPECT_EQ(history.tail, 0U);
  ASSERT_EQ(history.by_key.size(), 1U);
  EXPECT_EQ(history.by_key.begin()->second.record, last);
}

// A restart with the devices reordered hands each its own record; one
// configured under another data id is another device and gets none.
TEST_F(RunnerEndToEnd, TheCacheHandsADeviceOnlyItsOwnRecord) {
  // Two units serving different registers, so that a record shows whose it is.
  const auto registers = [&](int value) {
    // All registers of a unit hold the same value, so looking at register 0 is enough to tell the
    // units apart. The stream closes when the lambda returns, before a simulator is started with
    // the file.
    const fs::path path = dir_.path() / ("registers-" + std::to_string(value));
    std::ofstream out(path);
    for (int n = 0; n < fieldunitserver::kRegisterCount; ++n) out << value << "\n";
    return path.string();
  };
  const std::string ports[] = {StartSimulator({"--registers", registers(1)}),
                               StartSimulator({"--registers", registers(2)})};
  const auto write_config = [&](const std::string& name, unsigned data_id, std::vector<int> units) {
    std::string devices;
    // `units` lists, device by device, an index into `ports`: {1, 0} lets device 0 poll unit 1 and
    // device 1 poll unit 0. Reordering thus changes a device's number but not its data id or
    // address, by which its records are found again.
    for (const int unit : units) {
      devices += std::string(devices.empty() ? "" : ", ") +
                 "{\"data_id\": " + std::to_string(data_id) +
                 ", \"ip\": \"127.0.0.1\", \"port\": " + ports[unit] + "}";
    }
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << "{\"devices\": [" << devices << "]}";
    return path.string();
  };
  const auto run = [&](const std::string& config) {
    // The same file is cache and history, so each run starts from what the one before it stored
    // and then adds to it.
    return RunHost({"--config", config, "--workdir", workdir_.string(), "--rounds", "1",
                    "--interval", "0", "--history", history_.string(), "--cache", history_.string(),
                    "--events", events_.string()});
  };
  // The history file does not exist yet at this point, so this run also requires that a cache
  // without a file is no error.
  const HostRun first = run(write_config("first.json", 5156, {0, 1}));
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  const std::vector<int> reordered = {1, 0};
  const HostRun again = run(write_config("again.json", 5156, reordered));
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  const std::vector<Json::Value> sent = Events(events_, "SendSP");
  // Each of the two devices sends its restored record and then that of its one round, which makes
  // 4.
  EXPECT_EQ(sent.size(), 4U) << again.out;
  for (const Json::Value& event : sent) {
    const std::vector<unsigned char> record = FromHex(event["record"].asString());
    ASSERT_EQ(record.size(), Layout::kSize);
    const unsigned device = event["device"].asUInt();
    // Device 0 polls unit 1, whose registers hold 2, and device 1 polls unit 0, whose registers
    // hold 1: the index of the unit plus 1. Restored records are checked along with polled ones,
    // so handing them out by device number would show up as the other unit's value.
    EXPECT_EQ(Layout::Register(record.data(), 0), static_cast<unsigned>(reordered.at(device) + 1))
        << "device " << device;
  }
  EXPECT_EQ(Count(again.out, "restored the last record of"), 2U) << again.out;

  // Takes the address of unit 0, for which a record is stored, so the data id is all that sets
  // this device apart from the earlier one.
  const HostRun other_id = run(write_config("other-id.json", 91, {0}));
  ASSERT_EQ(other_id.status, 0) << other_id.out << other_id.err;
  EXPECT_EQ(Count(other_id.out, "restored the last record of"), 0U) << other_id.out;
  EXPECT_NE(other_id.out.find("device 0: records of data id 91 are published under data id 5156"),
            std::string::npos)
      << other_id.out;
}

// Devices told apart by their configured data ids: each record carries its
// device's id and goes out under the type's, and a restart restores every
// device's own record.
TEST_F(RunnerEndToEnd, DevicesOfEveryConfiguredDataIdRunAndRestoreTheirOwnRecords) {
  struct Case {
    const char* what;
    std::vector<unsigned> ids;
  };
  std::vector<unsigned> many;
  for (unsigned i = 0; i < 256; ++i) many.push_back(1000 + i);
  const Case cases[] = {{"three neighbouring ids", {5156, 5157, 5158}},
                        {"256 devices of ids 1000 + i", many}};
  // The devices of both cases poll this one unit, so its connection limit is set above the largest
  // number of devices, 256. Sharing the address also means that the data id alone tells their
  // records apart.
  const std::string port = StartSimulator({"--pattern", "--max-connections", "300"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise the second case would find the 3 keys of the first one as well, and the final
    // check would count 259 keys instead of 256.
    fs::remove(history_);
    const fs::path config = dir_.path() / "ids.json";
    {
      std::ofstream out(config);
      out << R"({"devices": [)";
      for (std::size_t i = 0; i < c.ids.size(); ++i) {
        out << (i == 0 ? "" : ",") << R"({"data_id": )" << c.ids[i]
            << R"(, "ip": "127.0.0.1", "port": )" << port << "}";
      }
      out << "]}";
    }
    const auto run = [&](const std::string& rounds) {
      return RunHost({"--config", config.string(), "--workdir", workdir_.string(), "--rounds",
                      rounds, "--interval", "0", "--jobs", "8", "--history", history_.string(),
                      "--cache", history_.string(), "--events", events_.string()});
    };
    const HostRun first = run("1");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(Count(first.out, "are published under data id 5156"), c.ids.size()) << first.out;

    // Without rounds, each SendSP event in the file is a restored record, so there must be exactly
    // one per device.
    const HostRun again = run("0");
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Count(again.out, "restored the last record of"), c.ids.size()) << again.out;
    const std::vector<Json::Value> sent = Events(events_, "SendSP");
    ASSERT_EQ(sent.size(), c.ids.size());
    for (const Json::Value& event : sent) {
      const unsigned device = event["device"].asUInt();
      const std::vector<unsigned char> record = FromHex(event["record"].asString());
      ASSERT_EQ(record.size(), Layout::kSize);
      // Two ids are at work here. The call goes out under the type's 5156, while the record keeps
      // the id of its device: device 1 of the first case sends under 5156 a record that says 5157.
      EXPECT_EQ(event["data_id"].asUInt(), 5156U) << "device " << device;
      EXPECT_EQ(Layout::DataId(record.data()), c.ids.at(device)) << "device " << device;
    }
    EXPECT_EQ(runner::ReadHistory(history_.string()).by_key.size(), c.ids.size());
  }
}

// What the runner says beside the plug-in: each device's history key at its
// address, which the history tool shows with the data id its records
// carry; one warning for a device in mode 1 without a signal file; and
// with --quiet only the summary, the plug-in's lines dropped or kept in
// --plugin-log.
TEST_F(RunnerEndToEnd, TheRunnerSaysWhatAUserNeedsToKnowAndQuietLeavesTheSummary) {
  const std::string port = StartSimulator();
  const fs::path config = dir_.path() / "two.json";
  std::ofstream(config) << R"({"devices": [{"data_id": 5156, "ip": "127.0.0.1", "port": )" << port
                        << R"(}, {"data_id": 5157, "ip": "127.0.0.1", "port": )" << port << "}]}";
  const auto key = [&](unsigned data_id) {
    // Works the key out from the three configured fields with the functions of the runner and the
    // history tool, so the test holds no copy of what a key looks like.
    Json::Value device;
    device["data_id"] = data_id;
    device["ip"] = "127.0.0.1";
    device["port"] = std::stoi(port);
    return historyfile::DeviceKeyName(historyfile::DeviceKey(runner::DeviceIdentity(device)));
  };
  // Device 1 alone lacks its signal file, since SetUp provides the one for 5156. The text is the
  // front part of the warning and ends at the first file name.
  const std::string missing =
      "warning: " + config.string() +
      ":1: device 1: settings mode 1 reads a signal file, and none of ini/5157.ini";
  const fs::path log = dir_.path() / "plugin.log";

  struct Case {
    std::vector<std::string> options;
    bool quiet;
    bool logged;
  };
  // The rows go through the four combinations of the two options. The plug-in's lines stay on
  // standard output in the first row alone, where neither option is given.
  const Case cases[] = {
      {{}, false, false},
      {{"--quiet"}, true, false},
      {{"--quiet", "--plugin-log", log.string()}, true, true},
      {{"--plugin-log", log.string()}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // Each row starts without log and history, so the counts and the check for the log's existence
    // speak for this run alone. The last row's history is left for the history tool at the end.
    fs::remove(log);
    fs::remove(history_);
    std::vector<std::string> args = {
        "--config", config.string(), "--workdir", workdir_.string(), "--rounds",
        "2",        "--interval",    "0",         "--history",       history_.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostRun run = RunHost(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, missing), 1U) << run.err;
    // The shorter text would match a warning about device 0 too. Together, the two counts of 1
    // show that the warning for device 1 is the sole one.
    EXPECT_EQ(Count(run.err, "reads a signal file, and none of"), 1U) << run.err;

    const bool plugin_lines = !c.quiet && !c.logged;
    // Two devices times two rounds make 4 lines, or none where they are dropped or go to the log.
    EXPECT_EQ(Count(run.out, "rvSize is 0"), plugin_lines ? 4U : 0U) << run.out;
    if (c.quiet) {
      std::istringstream lines(run.out);
      for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match at the front of the line and nowhere else,
        // so this tests what the line starts with.
        EXPECT_TRUE(line.rfind("[host] summary", 0) == 0 || line.rfind("[host] history ", 0) == 0)
            << line;
      }
    } else {
      EXPECT_NE(run.out.find("[host] device 0: meltrix7c_1, data id 5156, field unit 127.0.0.1:" +
                             port + ", history key " + key(5156) + "\n"),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("[host] device 1: meltrix7c_1, data id 5157, field unit 127.0.0.1:" +
                             port + ", history key " + key(5157) + "\n"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(Count(run.out, "[host] round "), 4U) << run.out;
    }
    EXPECT_EQ(Count(run.out, "[host] summary: 4 rounds, 4 published, 0 failed"), 1U) << run.out;
    EXPECT_EQ(fs::exists(log), c.logged);
    if (c.logged) {
      const std::string kept = ReadFile(log);
      EXPECT_EQ(Count(kept, "rvSize is 0"), 4U) << kept;
      // The log takes the plug-in's lines alone; the host's own, which carry this tag, must stay
      // out of it.
      EXPECT_EQ(Count(kept, "[host]"), 0U) << kept;
    }
  }

  // Reads the file left by the last row, where each of the two devices stored one record in each
  // of two rounds.
  const HostRun check = RunHistoryTool({"check", history_.string()});
  EXPECT_EQ(check.status, 0) << check.err;
  for (const unsigned id : {5156U, 5157U}) {
    EXPECT_NE(check.out.find("device " + key(id) + ": 2 records, first "), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(", data id " + std::to_string(id) + "\n"), std::string::npos)
        << check.out;
  }
}

// Each row expects an exit status, a part of the error text and no line about a round, so the
// error has to come before polling. No simulator is started for this. Status 2 goes with a bad
// option or input file, status 1 with a plug-in that cannot be loaded or used.
TEST_F(RunnerEndToEnd, ErrorsEndWithTheirStatusAndNameWhatIsWrong) {
  const fs::path bad_json = dir_.path() / "bad.json";
  {
    std::ofstream(bad_json)
        << "{\n  \"data_id\": 5156,\n  \"ip\": \"127.0.0.1\"\n  \"port\": 1502\n}\n";
  }
  // The reported column is that of the value, not of its name: the 0 is character 46 of the line.
  // In the file after this one, the address begins at character 25.
  const fs::path bad_port = dir_.path() / "bad-port.json";
  { std::ofstream(bad_port) << R"({"data_id": 5156, "ip": "127.0.0.1", "port": 0})"; }
  // The stand-in's Init refuses it: the runner too, before it polls.
  const fs::path nul_ip = dir_.path() / "nul-ip.json";
  { std::ofstream(nul_ip) << R"({"data_id": 5156, "ip": "127.0.0.1\u0000x", "port": 1502})"; }
  // A second working directory, so that the good 5156.ini from SetUp stays as it is for the other
  // rows.
  const fs::path bad_ini = dir_.path() / "bad-ini";
  fs::create_directories(bad_ini / "ini");
  { std::ofstream(bad_ini / "ini" / "5156.ini") << "[AI]\nbattery_voltage 041800101\n"; }
  const fs::path fifo = dir_.path() / "fifo.json";
  // A blocking open of a FIFO for reading waits for a writer, and none comes here. The host must
  // look at the file type first, or this row would last until kRunLimit.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The brackets balance, so the depth is what gets reported and not a syntax error. 100000 levels
  // are a hundred times the 1000 named in the message.
  const fs::path deep = dir_.path() / "deep.json";
  { std::ofstream(deep) << std::string(100000, '[') << std::string(100000, ']'); }
  const std::string good = Example("config-mode1.json");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--config", bad_json.string()}, 2, "bad.json:4:3: Missing ',' or '}'"},
      {{"--config", (dir_.path() / "none.json").string()}, 2, "none.json: cannot open"},
      {{"--config", fifo.string()}, 2, "fifo.json: not a regular file"},
      {{"--config", deep.string()}, 2, "deep.json: nested deeper than 1000 levels"},
      {{"--config", bad_port.string()}, 2, "bad-port.json:1:46: device 0: \"port\""},
      {{"--config", nul_ip.string()},
       2,
       "nul-ip.json:1:25: device 0: \"ip\" must be a dotted IPv4"},
      {{"--config", good, "--workdir", bad_ini.string(), "--rounds", "1"}, 2, "5156.ini"},
      {{"--config", good, "--rounds", "many"}, 2, "--rounds: 'many'"},
      {{"--config", good, "--plugin", (dir_.path() / "none.so").string()},
       1,
       "cannot load the plug-in: " + (dir_.path() / "none.so").string()},
      {{"--config", good, "--plugin", MELTRIX_STANDIN_PATH}, 1, "the plug-in has no get_providers"},
      {{"--config", good, "--cache", good}, 2, "config-mode1.json: not a history file"},
  };
  for (const auto& c : cases) {
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos)
        << ::testing::PrintToString(c.args) << "\ngave: " << run.err;
    EXPECT_EQ(run.out.find("[host] round"), std::string::npos) << run.out;
  }
}

TEST_F(RunnerEndToEnd, SigtermStopsCleanly) {
  std::vector<std::string> args = Polling(StartSimulator(), "100000");
  // 100000 rounds and 60 seconds are far more than the loop below needs to see two publications,
  // so the signal is what should end the run.
  args.insert(args.end(), {"--seconds", "60", "--events", events_.string()});
  const std::unique_ptr<ChildProcess> host = StartHost(args);
  // Wait until it has published, then stop it.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  // Looks at the growing output file until it shows two publications, the deadline passes or the
  // host ends by itself. The wait of 10 ms is both the check for an early end and the pause
  // between two looks, so the body stays empty.
  while (Count(ReadFile(Output(".out")), ": published in ") < 2 &&
         std::chrono::steady_clock::now() < deadline && !host->Wait(milliseconds(10))) {
  }
  host->Signal(SIGTERM);
  // An empty optional does not equal 0, so a host that is still running after the limit fails here
  // just as one with another status does.
  ASSERT_EQ(host->Wait(kRunLimit), 0) << ReadFile(Output(".err"));

  const std::string out = ReadFile(Output(".out"));
  // One search across both lines requires the summary to follow directly on the line about the
  // signal.
  EXPECT_NE(out.find("[host] stopping after SIGTERM\n[host] summary: "), std::string::npos) << out;
  const std::string events = ReadFile(events_);
  ASSERT_FALSE(events.empty());
  // A line cut off by the stop would lack its newline. The check before this one is fatal because
  // back() must not be called on an empty string.
  EXPECT_EQ(events.back(), '\n');
  EXPECT_GE(Events(events_, "SendSP").size(), 2U);
}

TEST_F(RunnerEndToEnd, TheDemoRunsByItself) {
  // Neither a configuration nor a unit is passed: the host has to bring its own simulator, and
  // none of the fixture's is running.
  const HostRun run = RunHost({"--demo", "--rounds", "2", "--interval", "20", "--registers"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[host] demo: field-unit simulator listening on 127.0.0.1:"),
            std::string::npos)
      << run.out;
  // Its configuration names the example register map and a threshold on a
  // register the simulator counts up: the first round raises the alarm.
  EXPECT_NE(run.out.find(": register map examples/register-map.ini: 8 values\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[host] device 0: alarm 103003 raised on offset_counter at 46613"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Count(run.out, "[host] device 0 registers (decimal), data id 5156"), 2U) << run.out;
  EXPECT_NE(run.out.find("[host] summary: 2 rounds, 2 published, 0 failed"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.err.empty()) << run.err;
}

// Each shipped configuration sets its mode and polls as it is, from a
// working directory that holds the files it names.
TEST_F(RunnerEndToEnd, TheShippedConfigurationsRun) {
  const std::string port = StartSimulator();
  fs::create_directories(workdir_ / "examples");
  fs::copy_file(Example("register-map.ini"), workdir_ / "examples" / "register-map.ini");
  // The mode-1 one is run from examples/ itself, beside its signal file.
  fs::copy_file(Example("register-map.ini"), workdir_ / "register-map.ini");
  // The digit in the file's name must come back as the mode that the plug-in prints when it is
  // initialised.
  for (const char* mode : {"1", "3", "5"}) {
    const std::string config = Example(std::string("config-mode") + mode + ".json");
    // --unit points the shipped file at this test's simulator, so the file itself can be used
    // unchanged.
    const HostRun run = RunHost({"--config", config, "--unit", "127.0.0.1:" + port, "--workdir",
                                 workdir_.string(), "--rounds", "1"});
    EXPECT_EQ(run.status, 0) << config << "\n" << run.err;
    EXPECT_NE(run.out.find(std::string("InitSetting 5156 b_mode_:") + mode + "\n"),
              std::string::npos)
        << run.out;
    // A single round is written in the singular, unlike the "rounds" of the other tests.
    EXPECT_NE(run.out.find("[host] summary: 1 round, 1 published, 0 failed"), std::string::npos)
        << run.out;
    // Any warning would end up here, so the signal file from SetUp and the two copied register
    // maps have to be enough for all three modes.
    EXPECT_TRUE(run.err.empty()) << config << "\n" << run.err;
  }
}

}  // namespace

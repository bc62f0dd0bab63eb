// Device types other than meltrix7c_1, from a plug-in file with several
// providers: "type" chooses the provider, and the records, whatever their
// size, are shown, stored, restored, checked and exported with their own
// register count.
#include <cstdio>

#include <json/value.h>

#include "tests/runner/end_to_end.h"
#include "tools/history-file/frame_codec.h"
#include "tools/runner/config.h"

namespace {

namespace fs = std::filesystem;
using runnertest::Count;
using runnertest::FromHex;
using runnertest::HostRun;
using runnertest::RunnerEndToEnd;

// Device describes one device, Config writes the list of them to a file, and Run starts the host
// on that file with the plug-in that makes several types. Name gives a device the name under which
// the history tool lists it and accepts it for --device, which ties the tool's output back to the
// configuration.
class DeviceTypes : public RunnerEndToEnd {
 protected:
  // A device of the test plug-in; no signal file: mode 2 loads nothing.
  static Json::Value Device(const char* type, unsigned data_id, const std::string& port) {
    Json::Value device;
    // A null type leaves the member out altogether, which is a different case from a type the
    // plug-in does not know.
    if (type != nullptr) device["type"] = type;
    device["data_id"] = data_id;
    device["ip"] = "127.0.0.1";
    // The simulator's port arrives as text, but the configuration accepts only a number.
    device["port"] = std::stoi(port);
    device["appSetting"]["b_mode"] = 2;
    return device;
  }

  // Each call overwrites the same types.json, so a configuration has to be used before the next
  // one is made.
  std::string Config(const std::vector<Json::Value>& devices) const {
    Json::Value root;
    for (const Json::Value& device : devices) root["devices"].append(device);
    const fs::path path = dir_.path() / "types.json";
    std::ofstream(path) << root.toStyledString();
    return path.string();
  }

  HostRun Run(const std::string& config, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--plugin",  MELTRIX_TWO_TYPE_PLUGIN, "--config",   config,
                                     "--workdir", workdir_.string(),       "--interval", "20"};
    // The extra options go after the fixed ones, so one test can add --history and another --map.
    args.insert(args.end(), extra.begin(), extra.end());
    return RunHost(args);
  }

  static std::string Name(const Json::Value& device) {
    char name[16];
    // The key is padded to eight hexadecimal digits, so 0xab reads 0x000000ab. With the prefix and
    // the final NUL that takes 11 of the 16 bytes.
    std::snprintf(name, sizeof(name), "0x%08x",
                  static_cast<unsigned>(historyfile::DeviceKey(runner::DeviceIdentity(device))));
    return name;
  }
};

// One history file is carried through the whole test: a run fills it, a restart restores from it,
// and the history tool then checks and exports it. Later steps count on the four records of the
// first run, two devices times two rounds.
TEST_F(DeviceTypes, RecordsOfTheirOwnSizeGoThroughEveryToolEndToEnd) {
  const std::string port = StartSimulator();
  const Json::Value ten = Device("small_ten", 7001, port);
  const Json::Value three = Device("small_three", 7002, port);
  const std::string config = Config({ten, three});

  const HostRun run = Run(config, {"--rounds", "2", "--registers", "--events", events_.string(),
                                   "--history", history_.string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("device 0: small_ten, data id 7001"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("device 1: small_three, data id 7002"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("history " + history_.string() + ": 4 records stored"), std::string::npos)
      << run.out;
  // A register row holds what the record has: ten registers, then three.
  std::string row_ten = "    0";
  // Builds the row as the host prints it: the number of its first register, 5 wide, then each
  // value 7 wide.
  for (int n = 0; n < 10; ++n) {
    char cell[16];
    std::snprintf(cell, sizeof(cell), "%7u",
                  static_cast<unsigned>(fieldunitserver::PatternRegister(n)));
    row_ten += cell;
  }
  // The line end belongs to the search, so a row with an eleventh value would not match. It must
  // appear twice, once for each round of small_ten.
  EXPECT_EQ(Count(run.out, row_ten + "\n"), 2U) << run.out;
  // This would be the label of a row starting at register 10, but the last register is 9.
  EXPECT_EQ(run.out.find("   10"), std::string::npos) << run.out;

  std::map<int, std::size_t> lengths;
  for (const Json::Value& event : Events(events_, "SendSP")) {
    lengths[event["device"].asInt()] = event["length"].asUInt();
  }
  // A record is a 4-byte data id, 2 bytes for each register and a 7-byte time stamp: 4 + 2 * 10 +
  // 7 = 31 and 4 + 2 * 3 + 7 = 17.
  EXPECT_EQ(lengths, (std::map<int, std::size_t>{{0, 31}, {1, 17}}));

  const runner::HistoryScan history = runner::ReadHistory(history_.string());
  EXPECT_EQ(history.intact, 4U);
  EXPECT_TRUE(history.warnings.empty());
  ASSERT_EQ(history.by_key.size(), 2U);
  const std::vector<unsigned char> saved =
      history.by_key.at(historyfile::DeviceKey(runner::DeviceIdentity(ten))).record;
  // Checked before the loop reads from the record by position.
  ASSERT_EQ(saved.size(), 31U);
  for (int n = 0; n < 10; ++n) {
    // The registers follow the data id, low byte first: register 9 is in bytes 22 and 23.
    const auto at = static_cast<std::size_t>(4 + 2 * n);
    EXPECT_EQ(saved[at] | saved[at + 1] << 8, fieldunitserver::PatternRegister(n)) << n;
  }

  // A restart hands each device its own record, which it publishes; the
  // history already holds it, so it is not stored again.
  const HostRun again = Run(config, {"--rounds", "0", "--cache", history_.string(), "--history",
                                     history_.string(), "--registers"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(Count(again.out, "restored the last record of"), 2U) << again.out;
  EXPECT_EQ(again.out.find("[host] [host]"), std::string::npos) << again.out;

  const HostRun check = RunHistoryTool({"check", history_.string()});
  EXPECT_EQ(check.status, 0) << check.err;
  // Still four frames after the restart, which shows that the restored records were not stored a
  // second time.
  EXPECT_NE(check.out.find(": 4 frames, 4 intact, 0 damaged\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("device " + Name(ten) + ": 2 records of 31 bytes, first "),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("device " + Name(three) + ": 2 records of 17 bytes, first "),
            std::string::npos)
      << check.out;

  // Limited to one device, because a table has a single set of register columns.
  const HostRun exported = RunHistoryTool({"export", history_.string(), "--device", Name(three)});
  EXPECT_EQ(exported.status, 0) << exported.err;
  std::istringstream lines(exported.out);
  std::string header;
  std::getline(lines, header);
  // Drops a carriage return that getline leaves at the end of the line.
  EXPECT_EQ(header.substr(0, header.find_last_not_of('\r') + 1),
            "time,device,data_id,reg_0,reg_1,reg_2");
  std::size_t rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) {
    // Starts at the comma after the time, which differs from run to run and is not compared.
    const std::string tail = "," + Name(three) + ",7002," +
                             std::to_string(fieldunitserver::PatternRegister(0)) + "," +
                             std::to_string(fieldunitserver::PatternRegister(1)) + "," +
                             std::to_string(fieldunitserver::PatternRegister(2));
    EXPECT_NE(line.find(tail), std::string::npos) << line;
  }
  // Without this count the loop would also pass on an export with no rows.
  EXPECT_EQ(rows, 2U);

  // Both devices in one table do not fit one set of columns: said, status 1.
  const HostRun mixed = RunHistoryTool({"export", history_.string()});
  // The file holds two records of each size, so whichever size sets the columns, the two of the
  // other device are left out.
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find(" registers, not the "), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.err.find("2 records do not fit the columns and are not exported"),
            std::string::npos)
      << mixed.err;
}

TEST_F(DeviceTypes, TheTypeChoosesTheProviderAndWhatCannotBeDoneEndsTheRun) {
  const std::string port = StartSimulator();
  const fs::path map = dir_.path() / "map.ini";
  std::ofstream(map) << "[far]\nregister = 12\ntype = u16\n";
  // Mistakes in the configuration or the map end with status 2, a record that cannot be taken with
  // status 1. The record of odd_byte has 12 bytes: less 4 for the data id and 7 for the time
  // stamp, one byte is left, which is no whole 16-bit register.
  const struct {
    Json::Value device;
    std::vector<std::string> extra;
    int status;
    std::string message;
  } cases[] = {
      {Device(nullptr, 7001, port),
       {},
       2,
       "device 0: the plug-in " + std::string(MELTRIX_TWO_TYPE_PLUGIN) +
           " makes small_ten, small_three, odd_byte; choose one with \"type\""},
      {Device("nope", 7001, port), {}, 2, "\"type\" \"nope\" is not a device type of the plug-in"},
      {Device("small_ten", 7001, port),
       {"--map", map.string()},
       2,
       map.string() +
           ":2: the register map's value 'far' lies beyond the 10 registers of device 0's record"},
      {Device("odd_byte", 7003, port),
       {"--history", history_.string()},
       1,
       "device 0: a record of 12 bytes is not laid out as a data id, 16-bit registers and a 7-byte "
       "time stamp"},
      {Device("odd_byte", 7003, port),
       {"--registers"},
       1,
       "device 0: a record of 12 bytes is not laid out"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> extra = c.extra;
    // Three rounds are asked for so that an early stop shows: a host that carried on would print
    // more than one round line.
    extra.insert(extra.end(), {"--rounds", "3"});
    const HostRun run = Run(Config({c.device}), extra);
    EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // It stops at the first record it cannot take, or before polling.
    EXPECT_LE(Count(run.out, "[host] round "), 1U) << run.out;
  }
  // Nothing was stored of the record that could not be.
  EXPECT_EQ(fs::file_size(history_), 0U);
}

}  // namespace

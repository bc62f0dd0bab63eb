// The simulator replaying a history file: one intact frame of the chosen
// device per connection, in file order, damaged frames skipped with a
// warning, then nothing (or the first frame again with a loop).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/field-unit-server/modbus_client.h"
#include "tests/rehearsal/day_history.h"
#include "tests/support/child_process.h"
#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/field-unit-server/field_unit_server.h"
#include "tools/field-unit-server/replay_source.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_appender.h"
#include "tools/history-file/history_survey.h"
#include "tools/register-map/record_view.h"

namespace {

using namespace std::chrono_literals;
using rehearsal_test::kWarmRegister;
using rehearsal_test::WarmAt;

constexpr std::uint32_t kKeyA = 0x0000000aU;
// A second device in the same history, so a replay has to pick by key and a survey given no key
// has two devices to choose from.
constexpr std::uint32_t kKeyB = 0x0000000bU;

// Frames of the day every 6 hours: A at 0, 6, 12 and 18 h, B once between,
// and A's second frame damaged.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() / "day.bin";
    std::ofstream out(path_, std::ios::binary);
    // Order in the day file: frame 1 is A at 0 h, 2 is B, 3 is A at 6 h, 4 is A at 12 h and 5 is A
    // at 18 h. The tests below expect these positions, so a frame added or moved here changes
    // their numbers.
    for (int hour : {0, 6, 12, 18}) {
      const auto record = rehearsal_test::DayRecord(hour * 3600);
      const auto frame = historyfile::EncodeFrame(kKeyA, record.data(), record.size());
      out.write(reinterpret_cast<const char*>(frame.data()),
                static_cast<std::streamsize>(frame.size()));
      if (hour == 0) {
        const auto one = rehearsal_test::DayRecord(1);
        const auto other = historyfile::EncodeFrame(kKeyB, one.data(), one.size());
        out.write(reinterpret_cast<const char*>(other.data()),
                  static_cast<std::streamsize>(other.size()));
      }
    }
    // The frames must be on disk before the second stream opens the file, otherwise the damage
    // could land in a file still being written and be overwritten by a late flush.
    out.close();
    // Frame 3 (A at 6 h): one byte of its record changed, so its check fails.
    std::fstream damage(path_, std::ios::binary | std::ios::in | std::ios::out);
    // Skips the two whole frames before the target. A frame takes 387 bytes here, so frame 3
    // starts at byte 774, the offset the warning reports, and the byte changed is number 874.
    damage.seekp(2 * historyfile::kFixedFrameSize + 100);
    // Overwrites in place, so the file keeps its length and frames 4 and 5 stay where they were.
    // The damage needs a byte there that differs from 0x55.
    damage.put('\x55');
  }

  std::unique_ptr<fieldunitserver::ReplaySource> Open(const std::string& device, bool loop,
                                                      std::string& error,
                                                      std::vector<std::string>& warnings) {
    std::unique_ptr<fieldunitserver::ReplaySource> source;
    error = testsupport::FailureText([&] {
      // Survey and source are built in one expression, so a failure in either leaves the returned
      // pointer null and its text in error. Warnings about damaged records go to the caller's list
      // even when the replay opens.
      source = std::make_unique<fieldunitserver::ReplaySource>(
          historyfile::HistorySurvey::Open(path_.string(), device, warnings), loop);
    });
    return source;
  }

  // Register 20 as one connection of a client reads it; nothing when the
  // connection gets no answer.
  static std::optional<std::uint16_t> ReadWarm(std::uint16_t port) {
    // A new client on every call makes each call one connection, and so takes one frame from the
    // source. Calling this an extra time in a test shifts all later expectations by a frame.
    fieldunitserver_test::ModbusClient client(port, 500ms);
    if (client.Connect() != 0) return std::nullopt;
    const fieldunitserver_test::ReadResult read = client.Read(kWarmRegister, 1);
    // A read returns the number of registers it got, so anything but 1 is no answer. A refused
    // connection and a read without reply both end as nullopt.
    if (read.rc != 1) return std::nullopt;
    return read.values[0];
  }

  testsupport::TempDir dir_;
  std::filesystem::path path_;
};

TEST_F(ReplayTest, ServesTheDevicesIntactFramesOnePerConnectionThenNothing) {
  std::string error;
  std::vector<std::string> warnings;
  // The key is given with a capital A and comes back in lower case from Device(). The source is
  // shared because the server draws frames from it while the test goes on asking it what was
  // served.
  std::shared_ptr<fieldunitserver::ReplaySource> source(Open("0x0000000A", false, error, warnings));
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->Device(), "0x0000000a");
  // Four frames of A less the damaged one; B's frame is not counted.
  EXPECT_EQ(source->FrameCount(), 3U);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings[0].find("record 3 (at byte 774) is damaged"), std::string::npos)
      << warnings[0];

  fieldunitserver::Options options;
  options.per_connection = source;
  fieldunitserver::FieldUnitServer server(options);
  EXPECT_EQ(ReadWarm(server.port()), WarmAt(0));
  EXPECT_EQ(source->LastServed()->frame, 1U);
  EXPECT_EQ(ReadWarm(server.port()), WarmAt(12 * 3600));
  EXPECT_EQ(ReadWarm(server.port()), WarmAt(18 * 3600));
  const fieldunitserver::ServedFrame last = *source->LastServed();
  // The frame number is the position in the whole file, counting B's frame and the damaged one,
  // while served counts the frames handed out: the third one served is frame 5.
  EXPECT_EQ(last.frame, 5U);
  EXPECT_EQ(last.served, 3U);
  EXPECT_EQ(registermap::IsoTime(last.stamp), "2026-12-18T18:00:00");
  EXPECT_TRUE(source->Exhausted());
  EXPECT_EQ(ReadWarm(server.port()), std::nullopt);
}

// A rehearsal reads the next frame ahead; one it skips counts as served,
// and the next connection gets the frame after it.
TEST_F(ReplayTest, AFrameReadAheadIsServedOrSkipped) {
  std::string error;
  std::vector<std::string> warnings;
  std::shared_ptr<fieldunitserver::ReplaySource> source(Open("0x0000000a", false, error, warnings));
  ASSERT_TRUE(source) << error;
  fieldunitserver::Options options;
  options.per_connection = source;
  fieldunitserver::FieldUnitServer server(options);
  const std::optional<fieldunitserver::ComingFrame> first = source->Peek();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame, 1U);
  EXPECT_EQ(first->length, 375U);
  EXPECT_EQ(first->data_id, 5156U);
  // A second Peek returns the same frame, since reading ahead does not use it up; the connection
  // that follows still gets frame 1.
  EXPECT_EQ(source->Peek()->frame, 1U) << "read ahead once";
  EXPECT_EQ(ReadWarm(server.port()), WarmAt(0));
  ASSERT_TRUE(source->Peek());
  source->Skip();  // the frame at 12 h
  // The skip moves LastServed on to frame 4 and the count to 2, although just one connection has
  // been made. Frames 2 and 3 are passed over without counting.
  EXPECT_EQ(source->LastServed()->frame, 4U);
  EXPECT_EQ(source->LastServed()->served, 2U);
  EXPECT_EQ(ReadWarm(server.port()), WarmAt(18 * 3600));
  EXPECT_TRUE(source->Exhausted());
  EXPECT_FALSE(source->Peek());
}

TEST_F(ReplayTest, LoopsBackToTheFirstFrame) {
  std::string error;
  std::vector<std::string> warnings;
  std::shared_ptr<fieldunitserver::ReplaySource> source(Open("0x0000000a", true, error, warnings));
  ASSERT_TRUE(source) << error;
  fieldunitserver::Options options;
  options.per_connection = source;
  fieldunitserver::FieldUnitServer server(options);
  std::vector<std::optional<std::uint16_t>> seen;
  // Four connections over three intact frames: the fourth gets the record of 0 h again.
  for (int i = 0; i < 4; ++i) seen.push_back(ReadWarm(server.port()));
  EXPECT_EQ(seen, (std::vector<std::optional<std::uint16_t>>{WarmAt(0), WarmAt(12 * 3600),
                                                             WarmAt(18 * 3600), WarmAt(0)}));
  EXPECT_FALSE(source->Exhausted());
}

TEST_F(ReplayTest, RefusesAFileOrDeviceItCannotReplay) {
  struct Case {
    std::string device;
    std::string error_part;
  };
  // With no device given, the error lists each key with its intact records, so A shows 3 and not
  // 4.
  const std::vector<Case> cases = {
      {"",
       "holds records of 2 devices, choose one with --device: 0x0000000a (3 records), "
       "0x0000000b (1 record)"},
      {"0x0000000c", "has no record of device 0x0000000c"},
      {"0xzz", "not a device key"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_FALSE(Open(c.device, false, error, warnings)) << c.device;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  std::string error;
  std::vector<std::string> warnings;
  // Calls the survey directly, because the fixture's Open always uses the day file, which exists.
  error = testsupport::FailureText(
      [&] { historyfile::HistorySurvey::Open((dir_.path() / "none.bin").string(), "", warnings); });
  EXPECT_FALSE(error.empty());
}

TEST_F(ReplayTest, TheProgramEndsAfterTheLastFrame) {
  testsupport::ChildProcess sim(
      {FIELDSIM_CLI_PATH, "--port", "0", "--replay", path_.string(), "--device", "0x0000000b"}, {},
      dir_.path() / "err.txt");
  const std::optional<std::string> listening = sim.ReadLine(10s);
  ASSERT_TRUE(listening);
  // Port 0 lets the system pick a free port, so the number has to come from the program's first
  // line. It is read from just after the first colon, and stoi stops at the first character that
  // is not a digit.
  const std::size_t colon = listening->find(':');
  ASSERT_NE(colon, std::string::npos) << *listening;
  const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(colon + 1)));
  EXPECT_EQ(sim.ReadLine(5s), "replaying 1 record of device 0x0000000b from " + path_.string());
  EXPECT_EQ(ReadWarm(port), WarmAt(1));
  // B has a single record, so the one connection above uses up the replay and the program must end
  // by itself with status 0.
  EXPECT_EQ(sim.Wait(10s), 0);
}

// Records of another device type: as many registers as the record holds,
// 16 in a 43-byte record.
class OtherLengthReplay : public ::testing::Test {
 protected:
  static std::vector<unsigned char> Record(std::size_t length, unsigned seed) {
    std::vector<unsigned char> record(length);
    // Bytes rise by 3 and wrap at 256: with seed 7, byte 82 is 253 and byte 83 is 0. Seeds 1 and 2
    // differ in every byte, so a record served twice or out of order shows up.
    for (std::size_t i = 0; i < length; ++i) record[i] = static_cast<unsigned char>(seed + 3 * i);
    return record;
  }

  void Write(const std::vector<std::vector<unsigned char>>& records) const {
    std::vector<std::string> warnings;
    const auto file = historyfile::HistoryAppender::Open(path_.string(), warnings);
    for (const auto& record : records) file->Append(kKeyA, record.data(), record.size());
  }

  testsupport::TempDir dir_;
  // Initialised from dir_, so dir_ must stay declared before it.
  const std::filesystem::path path_ = dir_.path() / "meter.bin";
};

TEST_F(OtherLengthReplay, TheProgramServesTheRegistersOfTheRecords) {
  const std::vector<std::vector<unsigned char>> records = {Record(43, 1), Record(43, 2)};
  Write(records);
  testsupport::ChildProcess sim({FIELDSIM_CLI_PATH, "--port", "0", "--replay", path_.string()}, {},
                                dir_.path() / "err.txt");
  const std::optional<std::string> listening = sim.ReadLine(10s);
  ASSERT_TRUE(listening);
  const std::size_t colon = listening->find(':');
  ASSERT_NE(colon, std::string::npos) << *listening;
  const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(colon + 1)));
  for (const auto& record : records) {
    // One connection per record, in the order written; the client has to be made inside the loop
    // to move the replay on.
    fieldunitserver_test::ModbusClient client(port, 500ms);
    ASSERT_EQ(client.Connect(), 0);
    const fieldunitserver_test::ReadResult read = client.Read(0, 16);
    ASSERT_EQ(read.rc, 16) << modbus_strerror(read.error);
    for (int n = 0; n < 16; ++n) {
      EXPECT_EQ(read.values[static_cast<std::size_t>(n)],
                registermap::RecordLayout::Register(record.data(), n))
          << n;
    }
    // Past the record's registers lies nothing to serve.
    const fieldunitserver_test::ReadResult past = client.Read(15, 2);
    EXPECT_EQ(past.rc, -1);
    EXPECT_EQ(past.error, EMBXILADD);
  }
  EXPECT_EQ(sim.Wait(10s), 0) << testsupport::ReadFile(dir_.path() / "err.txt");
}

TEST_F(OtherLengthReplay, RecordsWithoutOneRegisterCountAreRefused) {
  // Sixteen registers fill 32 of the 43 bytes, which leaves 11 for the rest of the record. A
  // length of 12 has one byte over, too little for a register, and 11 has none.
  const struct {
    std::vector<std::size_t> lengths;
    std::string error;
  } cases[] = {
      {{12}, "the records of device 0x0000000a have 12 bytes, which hold no data id, registers"},
      {{11}, "the records of device 0x0000000a have 11 bytes"},
      {{43, 375},
       "the records of device 0x0000000a are of several lengths (43, 375 bytes); a replay serves "
       "one register count"},
  };
  for (const auto& c : cases) {
    // Write goes through an appender, so records left from the case before would mix their lengths
    // into this one.
    std::filesystem::remove(path_);
    std::vector<std::vector<unsigned char>> records;
    for (const std::size_t length : c.lengths) records.push_back(Record(length, 7));
    Write(records);
    std::vector<std::string> warnings;
    // The survey alone has to refuse these records, before a replay source is made from it.
    const std::string error = testsupport::FailureText(
        [&] { historyfile::HistorySurvey::Open(path_.string(), "", warnings); });
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace

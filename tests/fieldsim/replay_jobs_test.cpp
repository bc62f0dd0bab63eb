// Two devices polled on two threads from one replay: every round has a
// connection of its own, so every record the runner publishes is one whole
// record of the history, and each of them is published once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/meltrix7c_1_layout.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_reader.h"

namespace {

namespace fs = std::filesystem;
using Layout = testsupport::Meltrix7c1Layout;
using testsupport::ChildProcess;
using testsupport::ReadFile;

// At most 255, since RecordRegister() keeps the record number in the high byte of a 16-bit
// register; even, since the two devices share the records equally.
constexpr int kRecords = 200;
constexpr std::uint32_t kDeviceKey = 0x1A2B3C4D;

// Register n of record k (1-based): a register of another record shows.
unsigned RecordRegister(int k, int n) { return static_cast<unsigned>(k << 8 | (n & 0xFF)); }

// Builds record k with the low byte of each 16-bit value first. Bytes not set here stay 0.
std::vector<unsigned char> Record(int k) {
  std::vector<unsigned char> record(Layout::kSize, 0);
  const auto put16 = [&record](std::size_t at, unsigned value) {
    record[at] = static_cast<unsigned char>(value & 0xFFU);
    record[at + 1] = static_cast<unsigned char>(value >> 8U);
  };
  // The same id as in the device configuration and the name of the ini file below.
  put16(Layout::kDataIdOffset, 5156);
  for (int n = 0; n < Layout::kRegisterCount; ++n) {
    put16(Layout::RegisterOffset(n), RecordRegister(k, n));
  }
  put16(Layout::kStampOffset, 2026);
  record[Layout::kStampOffset + 2] = 12;
  record[Layout::kStampOffset + 3] = 18;
  // Splitting k by 60 gives every record a stamp of its own: record 200 gets 3 and 20.
  record[Layout::kStampOffset + 5] = static_cast<unsigned char>(k / 60);
  record[Layout::kStampOffset + 6] = static_cast<unsigned char>(k % 60);
  return record;
}

// Which record of the history `record` holds whole; 0 when none.
int WholeRecordOf(const unsigned char* record, std::size_t length) {
  if (length != Layout::kSize) return 0;
  // Register 0 proposes the record number and the loop holds every register to it, register 0
  // included. Record 2 has 0x0200, 0x0201 and so on; a single 0x0305 among them makes the result
  // 0.
  const int k = static_cast<int>(Layout::Register(record, 0) >> 8);
  for (int n = 0; n < Layout::kRegisterCount; ++n) {
    if (Layout::Register(record, n) != RecordRegister(k, n)) return 0;
  }
  return k;
}

TEST(ReplayOnSeveralThreads, EveryPublishedRecordIsOneWholeHistoryRecord) {
  const testsupport::TempDir dir;
  const fs::path replay = dir.path() / "replay.bin";
  {
    // The block closes the stream, so the whole replay is on disk before the simulator opens it.
    std::ofstream out(replay, std::ios::binary);
    for (int k = 1; k <= kRecords; ++k) {
      const std::vector<unsigned char> record = Record(k);
      const std::vector<unsigned char> frame =
          historyfile::EncodeFrame(kDeviceKey, record.data(), record.size());
      out.write(reinterpret_cast<const char*>(frame.data()),
                static_cast<std::streamsize>(frame.size()));
    }
  }
  // Port 0 lets the system pick a free port, so parallel test runs do not collide; the real one is
  // read from the first output line.
  ChildProcess sim(
      {MELTRIX_FIELDSIM_PATH, "--port", "0", "--replay", replay.string(), "--seconds", "60"},
      fs::path(), dir.path() / "sim.err");
  const std::optional<std::string> line = sim.ReadLine(std::chrono::seconds(10));
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_TRUE(line && line->rfind(prefix, 0) == 0)
      << line.value_or("") << ReadFile(dir.path() / "sim.err");
  // The port runs up to the next space, or to the end of the line: without a space, find() gives
  // npos and substr() takes the rest.
  const std::string port =
      line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());

  fs::create_directories(dir.path() / "site" / "ini");
  fs::copy_file(fs::path(MELTRIX_EXAMPLES_DIR) / "ini" / "5156.ini",
                dir.path() / "site" / "ini" / "5156.ini");
  const fs::path config = dir.path() / "devices.json";
  // The temporary stream is closed at the end of this statement, before the host starts. Both
  // entries name the same simulator, so the two devices draw on one replay.
  std::ofstream(config) << R"({"devices": [{"data_id": 5156, "ip": "127.0.0.1", "port": )" << port
                        << R"(}, {"data_id": 5156, "ip": "127.0.0.1", "port": )" << port << "}]}";
  const fs::path history = dir.path() / "published.bin";
  // Two devices at 100 rounds each make 200 polls, exactly one for each record; another count
  // would leave records unread or polls unanswered.
  ChildProcess host({MELTRIX_HOST_PATH, "--config", config.string(), "--workdir",
                     (dir.path() / "site").string(), "--rounds", std::to_string(kRecords / 2),
                     "--interval", "0", "--jobs", "2", "--quiet", "--history", history.string()},
                    dir.path() / "host.out", dir.path() / "host.err");
  ASSERT_EQ(host.Wait(std::chrono::seconds(60)), std::optional<int>(0))
      << ReadFile(dir.path() / "host.err");
  const std::string out = ReadFile(dir.path() / "host.out");
  EXPECT_NE(out.find("summary: " + std::to_string(kRecords) + " rounds, " +
                     std::to_string(kRecords) + " published, 0 failed"),
            std::string::npos)
      << out;
  // Replayed once through, the simulator ends by itself after the last record.
  EXPECT_EQ(sim.Wait(std::chrono::seconds(30)), std::optional<int>(0));

  // Opened only after the host has exited, so the history is complete.
  const std::unique_ptr<historyfile::HistoryReader> reader =
      historyfile::HistoryReader::Open(history.string());
  // A multiset ignores the order in which the two threads publish but still counts a record
  // published twice, which a plain set would hide.
  std::multiset<int> published;
  historyfile::HistoryReader::Frame frame;
  while (reader->Next(frame)) {
    // Must stop the test here, because the next line dereferences the content.
    ASSERT_TRUE(frame.content) << frame.warning;
    const int k = WholeRecordOf(frame.content->record, frame.content->length);
    EXPECT_NE(k, 0) << "frame " << frame.number << " mixes records";
    published.insert(k);
  }
  // Next() returning false ends the loop, so the error text is checked as well to tell a failed
  // read from the end of the history.
  EXPECT_TRUE(reader->error().empty()) << reader->error();
  std::multiset<int> each_once;
  for (int k = 1; k <= kRecords; ++k) each_once.insert(k);
  EXPECT_EQ(published, each_once);
}

}  // namespace

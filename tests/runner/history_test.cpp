// The history file: appended frames survive a torn or damaged write of a
// later one, and a restart keeps appending in step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_appender.h"
#include "tools/runner/history_scan.h"

namespace {

// Checks that what the history appender writes is what runner::ReadHistory finds, and that torn,
// damaged or foreign content is reported without losing the intact records around it. The
// fixture's Append opens the file, adds its records and releases the appender again, so each call
// stands for one run of a writer. Resize and FlipByte then spoil bytes on disk, and Scan reads the
// result. Calls that may throw go through FailureText, which gives an empty text when nothing
// failed.
constexpr std::size_t kHistoryFrameSize = historyfile::kFixedFrameSize;
constexpr std::size_t kHistoryRecordSize = historyfile::kFixedRecordSize;

// Appends one record; the error, if any, is the test's message.
bool Append(historyfile::HistoryAppender& file, std::uint32_t key, const unsigned char* record,
            std::size_t length) {
  const std::string error = testsupport::FailureText([&] { file.Append(key, record, length); });
  EXPECT_EQ(error, "");
  return error.empty();
}

std::vector<unsigned char> Record(unsigned char seed) {
  std::vector<unsigned char> record(kHistoryRecordSize);
  for (std::size_t i = 0; i < record.size(); ++i) {
    // The cast wraps at 256: for seed 1 the bytes run 1, 8, 15, and index 37 gives 260, stored as
    // 4. The same offsets are added for each seed, so records of different seeds differ in every
    // byte.
    record[i] = static_cast<unsigned char>(seed + i * 7U);
  }
  return record;
}

class HistoryTest : public ::testing::Test {
 protected:
  // A caller that passes no vector has its warnings dropped. A failure to open is recorded as a
  // test failure and leaves the returned pointer null.
  std::unique_ptr<historyfile::HistoryAppender> Open(std::vector<std::string>* warnings = nullptr) {
    std::vector<std::string> ignored;
    std::unique_ptr<historyfile::HistoryAppender> file;
    EXPECT_EQ(testsupport::FailureText([&] {
                file = historyfile::HistoryAppender::Open(path_, warnings ? *warnings : ignored);
              }),
              "");
    return file;
  }
  void Append(const std::vector<std::vector<unsigned char>>& records, std::uint32_t key = 0) {
    const auto file = Open();
    for (const auto& record : records) {
      // The leading :: is needed because the member Append hides the free function here. A failed
      // assertion leaves this helper only, not the test that called it.
      ASSERT_TRUE(::Append(*file, key, record.data(), record.size()));
    }
  }
  runner::HistoryScan Scan() const {
    runner::HistoryScan scan;
    EXPECT_EQ(testsupport::FailureText([&] { scan = runner::ReadHistory(path_); }), "");
    return scan;
  }
  std::uintmax_t Size() const { return std::filesystem::file_size(path_); }
  void Resize(std::uintmax_t size) const { std::filesystem::resize_file(path_, size); }
  void FlipByte(std::uintmax_t offset) const {
    // Opening for both reading and writing keeps the content; an output stream alone would
    // truncate the file.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const int byte = file.get();
    // Reading moved the position on by one, so it is set back to overwrite the same byte. A file
    // stream also needs a seek between a read and a write.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(byte ^ 0x01));
  }

  testsupport::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  const std::string path_ = (dir_.path() / "history.bin").string();
};

TEST_F(HistoryTest, FramesHoldTheRecordWithItsChecksum) {
  const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The digits 1 to 9 are the customary check input for CRC-32, so this pins the exact variant and
  // not just agreement between writer and reader.
  EXPECT_EQ(historyfile::Crc32(check, sizeof(check)), 0xCBF43926U);

  Append({Record(1), Record(2)}, 0);
  Append({Record(3)}, 0xA1B2C3D4U);
  EXPECT_EQ(Size(), 3 * kHistoryFrameSize);
  const std::string bytes = testsupport::ReadFile(path_);
  // The length is given because the text contains zero bytes: four letters, then key 0 in four
  // bytes. The record follows at offset 8.
  EXPECT_EQ(bytes.substr(0, 8), std::string("M7CK\0\0\0\0", 8));
  const std::vector<unsigned char> second = Record(2);
  EXPECT_EQ(bytes.substr(kHistoryFrameSize + 8, kHistoryRecordSize),
            std::string(second.begin(), second.end()));

  const runner::HistoryScan scan = Scan();
  EXPECT_EQ(scan.intact, 3U);
  EXPECT_TRUE(scan.warnings.empty());
  // Two records were stored under key 0, and the scan keeps the later one.
  EXPECT_EQ(scan.by_key.at(0).record, Record(2));
  EXPECT_EQ(scan.by_key.at(0xA1B2C3D4U).record, Record(3));
  // The key is stored low byte first, so 0xA1B2C3D4 reads D4 C3 B2 A1. It stands in the third
  // frame, at byte 2 * 387 + 4 = 778.
  EXPECT_EQ(bytes.substr(2 * kHistoryFrameSize + 4, 4), "\xD4\xC3\xB2\xA1");
}

TEST_F(HistoryTest, AFrameWrittenByEarlierVersionsStillReads) {
  // Device 1's Record(9) as the runner wrote it before its checksum came
  // from Boost: header, record, and the checksum it computed then.
  const unsigned char header[] = {'M', '7', 'C', 'H', 0x01, 0x00, 0x77, 0x01};
  const unsigned char crc[] = {0xA0, 0xC4, 0x12, 0x80};
  const std::vector<unsigned char> record = Record(9);
  {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    out.write(reinterpret_cast<const char*>(record.data()),
              static_cast<std::streamsize>(record.size()));
    out.write(reinterpret_cast<const char*>(crc), sizeof(crc));
  }
  const runner::HistoryScan scan = Scan();
  EXPECT_EQ(scan.intact, 1U);
  EXPECT_TRUE(scan.warnings.empty());
  // A frame of this kind is filed under its device index, so by_key stays empty, unlike with the
  // frames Append writes.
  EXPECT_EQ(scan.by_index.at(1).record, record);
  EXPECT_TRUE(scan.by_key.empty());
}

TEST_F(HistoryTest, ATornLastFrameIsSkippedAndCutBeforeAppending) {
  Append({Record(1), Record(2)});
  // A crash in the middle of the third write.
  Append({Record(3)});
  // Two whole frames of 387 bytes and 100 bytes of the third remain, 874 in all.
  Resize(2 * kHistoryFrameSize + 100);

  const runner::HistoryScan scan = Scan();
  EXPECT_EQ(scan.by_key.at(0).record, Record(2));
  EXPECT_EQ(scan.tail, 100U);
  ASSERT_EQ(scan.warnings.size(), 1U);
  EXPECT_NE(scan.warnings[0].find("history.bin: the last record is torn (100 of 387 bytes)"),
            std::string::npos)
      << scan.warnings[0];

  std::vector<std::string> warnings;
  {
    // Opening cuts the 100 torn bytes, so the new frame starts at byte 774 right after the second
    // one. The block releases the appender before the file is scanned again.
    const auto file = Open(&warnings);
    ASSERT_TRUE(::Append(*file, 0, Record(4).data(), kHistoryRecordSize));
  }
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings[0].find("cut off 100 bytes"), std::string::npos) << warnings[0];
  const runner::HistoryScan after = Scan();
  EXPECT_EQ(after.intact, 3U);
  EXPECT_TRUE(after.warnings.empty());
  EXPECT_EQ(after.by_key.at(0).record, Record(4));
}

TEST_F(HistoryTest, DamagedFramesAreSkippedWhereverTheyAre) {
  // The flips hit the third frame's record and its checksum, then the second frame's key and its
  // leading letters. Damage in the third frame leaves Record(2) as the last, damage in the second
  // leaves Record(3), which shows that reading goes on in step behind a bad frame.
  const struct {
    std::uintmax_t flip;  // byte to damage
    const char* warning;
    unsigned char last;  // seed of the record found last
  } cases[] = {
      {2 * kHistoryFrameSize + 200, "the last record (at byte 774) is damaged", 2},
      {2 * kHistoryFrameSize + 384, "the last record (at byte 774) is damaged", 2},
      {kHistoryFrameSize + 7, "record 2 (at byte 387) is damaged", 3},
      {kHistoryFrameSize + 1, "record 2 (at byte 387) is damaged", 3},
  };
  for (const auto& c : cases) {
    // Append adds to an existing file, so without the removal the frames of the previous case
    // would be counted too.
    std::filesystem::remove(path_);
    Append({Record(1), Record(2), Record(3)});
    FlipByte(c.flip);
    const runner::HistoryScan scan = Scan();
    EXPECT_EQ(scan.intact, 2U) << c.flip;
    EXPECT_EQ(scan.by_key.at(0).record, Record(c.last)) << c.flip;
    ASSERT_EQ(scan.warnings.size(), 1U) << c.flip;
    EXPECT_NE(scan.warnings[0].find(c.warning), std::string::npos) << scan.warnings[0];
  }
}

TEST_F(HistoryTest, OtherFilesAreNeitherReadNorAppendedTo) {
  { std::ofstream(path_) << "time,value\n1,2\n"; }
  const std::string before = testsupport::ReadFile(path_);
  const std::string read = testsupport::FailureText([this] { runner::ReadHistory(path_); });
  EXPECT_NE(read.find("history.bin: not a history file"), std::string::npos) << read;

  std::vector<std::string> warnings;
  const std::string error =
      testsupport::FailureText([&] { historyfile::HistoryAppender::Open(path_, warnings); });
  EXPECT_NE(error.find("not a history file"), std::string::npos) << error;
  EXPECT_EQ(testsupport::ReadFile(path_), before);

  bool missing = false;
  EXPECT_TRUE(testsupport::FailureOf(
      [&] { runner::ReadHistory((dir_.path() / "none.bin").string(), {}, &missing); }));
  // The flag tells an absent file from one that exists but cannot be used; the loop below expects
  // it to stay false.
  EXPECT_TRUE(missing);

  // Neither waits for a writer nor reads without end.
  const std::string fifo = (dir_.path() / "fifo.bin").string();
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // the kind of file must be checked before any content is read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    bool other_missing = false;
    const std::string other =
        testsupport::FailureText([&] { runner::ReadHistory(path, {}, &other_missing); });
    EXPECT_FALSE(other.empty() || other_missing) << path;
    EXPECT_NE(other.find(path + ": not a regular file"), std::string::npos) << other;
  }
}

TEST_F(HistoryTest, ARecordNoFrameHoldsIsRefusedAndNothingIsWritten) {
  const auto file = Open();
  // One byte over the limit: 65535 is the longest record a frame can hold.
  const std::vector<unsigned char> too_long(historyfile::kMaxRecordSize + 1, 0x55);
  const std::string error =
      testsupport::FailureText([&] { file->Append(0, too_long.data(), too_long.size()); });
  EXPECT_NE(error.find("a record of 65536 bytes cannot be stored"), std::string::npos) << error;
  EXPECT_TRUE(testsupport::FailureOf([&] { file->Append(0, too_long.data(), 0); }));
  EXPECT_TRUE(testsupport::FailureOf([&] { file->Append(0, nullptr, kHistoryRecordSize); }));
  // Opening has already created the file, since file_size would throw without one; the three
  // refused records must leave it empty.
  EXPECT_EQ(Size(), 0U);
  // Any other size is stored, in a frame that says its length.
  const std::vector<unsigned char> short_record(100, 0x55);
  EXPECT_TRUE(::Append(*file, 0, short_record.data(), short_record.size()));
  // This frame adds 16 bytes to its record. A fixed-size frame follows at byte 116, and the scan
  // has to find both although their lengths differ.
  EXPECT_EQ(Size(), 100U + 16U);
  EXPECT_TRUE(::Append(*file, 0, Record(1).data(), kHistoryRecordSize));
  EXPECT_EQ(Size(), 116U + kHistoryFrameSize);
  EXPECT_EQ(Scan().intact, 2U);
}

}  // namespace

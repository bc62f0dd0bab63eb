// The appender as the one writer of a history file: it holds the file's
// lock, cuts only a torn tail, and on a full disk takes back a short write
// to the end the file really has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_dir.h"
#include "tools/history-file/frame_codec.h"
#include "tools/history-file/history_appender.h"
#include "tools/history-file/history_reader.h"

namespace {

using historyfile::HistoryAppender;
using historyfile::HistoryReader;

std::vector<unsigned char> Record(std::size_t length, unsigned char seed) {
  std::vector<unsigned char> record(length);
  for (std::size_t i = 0; i < length; ++i) record[i] = static_cast<unsigned char>(seed + 5 * i);
  return record;
}

std::unique_ptr<HistoryAppender> Open(const std::string& path, std::vector<std::string>* warnings,
                                      std::string* error = nullptr, bool* locked = nullptr) {
  std::vector<std::string> ignored;
  std::unique_ptr<HistoryAppender> file;
  const std::string message = testsupport::FailureText(
      [&] { file = HistoryAppender::Open(path, warnings ? *warnings : ignored, locked); });
  if (error != nullptr) *error = message;
  return file;
}

// Appends one record: empty once it is stored, else why not.
std::string Append(HistoryAppender& file, std::uint32_t key, const unsigned char* record,
                   std::size_t length) {
  return testsupport::FailureText([&] { file.Append(key, record, length); });
}

struct Counts {
  std::size_t intact = 0;
  std::size_t other = 0;
  std::vector<std::string> records;  // the intact ones, in order
};

Counts Count(const std::string& path) {
  std::unique_ptr<HistoryReader> reader;
  EXPECT_EQ(testsupport::FailureText([&] { reader = HistoryReader::Open(path); }), "");
  Counts counts;
  if (!reader) return counts;
  for (HistoryReader::Frame frame; reader->Next(frame);) {
    if (frame.content) {
      ++counts.intact;
      counts.records.emplace_back(frame.content->record,
                                  frame.content->record + frame.content->length);
    } else {
      ++counts.other;
    }
  }
  return counts;
}

TEST(HistoryAppender, OneWriterAtATime) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "h.bin").string();
  auto first = Open(path, nullptr);
  ASSERT_TRUE(first);
  std::string error;
  bool locked = false;
  EXPECT_FALSE(Open(path, nullptr, &error, &locked));
  EXPECT_TRUE(locked);
  EXPECT_EQ(error, path +
                       ": another process is appending to this history file (it holds the file's "
                       "lock); not appending to it");
  // Reading needs no lock.
  ASSERT_EQ(Append(*first, 1, Record(31, 1).data(), 31), "");
  EXPECT_EQ(Count(path).intact, 1U);
  first.reset();
  EXPECT_TRUE(Open(path, nullptr, &error, &locked)) << error;
}

TEST(HistoryAppender, OnlyATornTailIsCutAtOpen) {
  const std::vector<unsigned char> one = Record(31, 1);
  const std::string whole = [&] {
    const auto frame = historyfile::EncodeFrame(1, one.data(), one.size());
    return std::string(frame.begin(), frame.end());
  }();
  std::string damaged_last = whole;
  damaged_last[20] ^= 0x01;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t cut;  // bytes cut off at open
  } cases[] = {
      {"whole frames", whole + whole, 0},
      {"a torn sized frame", whole + whole.substr(0, 30), 30},
      {"a torn fixed frame", whole + "M7CK" + std::string(100, 'a'), 104},
      {"a damaged last frame is kept", whole + damaged_last, 0},
  };
  for (const auto& c : cases) {
    const testsupport::TempDir dir;
    const std::string path = dir.Write("h.bin", c.bytes).string();
    std::vector<std::string> warnings;
    {
      const auto file = Open(path, &warnings);
      ASSERT_TRUE(file) << c.what;
      ASSERT_EQ(Append(*file, 2, one.data(), one.size()), "");
    }
    EXPECT_EQ(std::filesystem::file_size(path), c.bytes.size() - c.cut + whole.size()) << c.what;
    EXPECT_EQ(warnings.size(), c.cut == 0 ? 0U : 1U) << c.what;
    if (c.cut != 0) {
      EXPECT_EQ(warnings[0],
                path + ": cut off " + std::to_string(c.cut) + " bytes of a torn last record");
    }
  }
}

// Another program appends whole frames behind the appender's back (without
// the lock) until the disk is full: every short write is taken back to the
// end the file has, so no frame of either is lost or padded.
TEST(HistoryAppender, AShortWriteIsTakenBackToTheFilesRealEnd) {
  const testsupport::SmallTmpfs disk(64);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = (disk.path() / "h.bin").string();
  const auto file = Open(path, nullptr);
  ASSERT_TRUE(file);
  const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(other, 0);

  std::vector<std::string> stored;
  std::size_t failures = 0;
  for (int k = 0; k < 2000 && failures < 20; ++k) {
    const auto seed = static_cast<unsigned char>(k);
    if (k % 3 == 2) {
      // The other program keeps its own frames whole as well: a short write
      // of its own it cuts back.
      const std::vector<unsigned char> record = Record(31, seed);
      const auto frame = historyfile::EncodeFrame(9, record.data(), record.size());
      const off_t end = ::lseek(other, 0, SEEK_END);
      const ssize_t n = ::write(other, frame.data(), frame.size());
      if (n == static_cast<ssize_t>(frame.size())) {
        stored.emplace_back(record.begin(), record.end());
      } else if (n > 0) {
        ASSERT_EQ(::ftruncate(other, end), 0);
      }
      continue;
    }
    const std::vector<unsigned char> record = Record(k % 3 == 0 ? 375 : 17, seed);
    const std::string error = Append(*file, 1, record.data(), record.size());
    if (error.empty()) {
      stored.emplace_back(record.begin(), record.end());
    } else {
      ++failures;
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    }
  }
  ::close(other);
  ASSERT_GT(failures, 0U) << "the disk never filled";
  const Counts counts = Count(path);
  EXPECT_EQ(counts.other, 0U);
  EXPECT_EQ(counts.records, stored);
}

}  // namespace

// The one reader of the desk programs' input files: what it takes, what it
// refuses at once (never waiting on a FIFO, never reading a device without
// end), and the message each refusal gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tools/desk/regular_file.h"

namespace {

using desk::FileStatus;

// The limit is inclusive: with 16 allowed, the file of 16 bytes is read and the one of 17 is
// refused. An empty file is a valid read, not an error.
TEST(RegularFile, ReadsARegularFileUpToItsLimitAndRefusesTheRest) {
  const testsupport::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string exact = dir.Write("exact", std::string(16, 'x')).string();
  const std::string over = dir.Write("over", std::string(17, 'x')).string();
  const std::string empty = dir.Write("empty", "").string();
  const std::string missing = (dir.path() / "none").string();
  // The two phrases fill different messages: the first follows "cannot open", the second ends "so
  // not a map".
  const desk::FileKind kind{"the map", "a map"};
  const struct {
    std::string path;
    FileStatus status;
    std::string error;  // FileReadError's message, or the bytes read with kOk
  } cases[] = {
      {exact, FileStatus::kOk, std::string(16, 'x')},
      {empty, FileStatus::kOk, ""},
      {over, FileStatus::kTooLarge, over + ": larger than 16 bytes, so not a map"},
      {missing, FileStatus::kMissing, missing + ": cannot open the map: No such file or directory"},
      {dir.path().string(), FileStatus::kDirectory,
       dir.path().string() + ": is a directory, not a map"},
      {fifo, FileStatus::kNotRegular, fifo + ": not a regular file, so not a map"},
      {"/dev/zero", FileStatus::kNotRegular, "/dev/zero: not a regular file, so not a map"},
      {"/dev/null", FileStatus::kNotRegular, "/dev/null: not a regular file, so not a map"},
  };
  for (const auto& c : cases) {
    // Each path goes through both readers: this one reports a status, the one below turns the same
    // outcome into a message.
    const desk::FileRead read = desk::ReadRegularFile(c.path, 16);
    EXPECT_EQ(read.status, c.status) << c.path;
    const desk::FileText text = desk::ReadRegularText(c.path, 16, kind);
    EXPECT_EQ(text.ok, c.status == FileStatus::kOk) << c.path;
    if (c.status == FileStatus::kOk) {
      EXPECT_EQ(read.bytes, c.error);
      EXPECT_EQ(text.bytes, c.error);
    } else {
      // A refusal hands over no bytes, not even the first 16 of the file that is too large, so a
      // cut-off text cannot pass for a whole one.
      EXPECT_EQ(read.bytes, "") << c.path;
      EXPECT_EQ(text.error, c.error);
    }
  }
}

TEST(RegularFile, OpensARegularFileForAStreamingReader) {
  const testsupport::TempDir dir;
  desk::OpenedFile file = desk::OpenRegularFile(dir.Write("h.bin", "M7CK").string());
  ASSERT_EQ(file.status, FileStatus::kOk);
  char head[4] = {};
  // The descriptor must still stand at the start of the file: the first read has to return the
  // leading four bytes.
  EXPECT_EQ(::read(file.fd.get(), head, sizeof(head)), 4);
  EXPECT_EQ(std::string(head, 4), "M7CK");
  // A refused path leaves the descriptor empty, which tests as false.
  EXPECT_FALSE(desk::OpenRegularFile("/dev/zero").fd);
}

}  // namespace

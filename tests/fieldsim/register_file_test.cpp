/*
 * Feeds register text to ParseRegisterText directly, then real paths to ParseRegisterFile, and
 * checks the values or the exact complaint. Most inputs come from Counting, whose values equal
 * their register numbers, so a lost or shifted value shows in the size or in the last value.
 */
#include "tools/fieldsim/register_file.h"

#include "tools/field-unit-server/register_pattern.h"

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fieldsim {
namespace {

// "0 1 2 ... 181" with the given separator.
std::string Counting(const std::string& separator, int count = fieldunitserver::kRegisterCount) {
  // The separator also follows the last number, so the parser has to accept a trailing comma or
  // line end. A caller can append more text directly.
  std::string text;
  for (int n = 0; n < count; ++n) text += std::to_string(n) + separator;
  return text;
}

TEST(ParseRegisterText, AcceptsDecimalHexCommasAndComments) {
  // The mixed case adds up to 182 values: two hex values, then 0 to 178 from Counting, then
  // 0xbeef. In "max", 65535 comes before 181 counted values, so the last one is 180.
  const struct {
    const char* name;
    std::string text;
    std::size_t count;
    std::uint16_t first, last;
  } cases[] = {
      {"spaces", Counting(" "), 182, 0, 181},
      {"commas", Counting(","), 182, 0, 181},
      {"lines, comments, hex",
       "# register file\n0x0000, 0XFFFF  # first two\n" +
           Counting("\r\n", fieldunitserver::kRegisterCount - 3) + "\t0xbeef # last\n",
       182, 0, 0xBEEF},
      {"max", "65535 " + Counting(" ", fieldunitserver::kRegisterCount - 1), 182, 65535, 180},
      {"one register", "# a unit of one\n7\n", 1, 7, 7},
      {"a 40-register type", Counting(",", 40), 40, 0, 39},
      {"every address", Counting(" ", 65536), 65536, 0, 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint16_t> values = ParseRegisterText(c.text, "regs.txt");
    EXPECT_EQ(values.size(), c.count);
    EXPECT_EQ(values.front(), c.first);
    EXPECT_EQ(values.back(), c.last);
  }
}

TEST(ParseRegisterText, ErrorsNameTheFileLineAndToken) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "regs.txt: no values; expected 1 to 65536"},
      {"# only a comment\n", "regs.txt: no values; expected 1 to 65536"},
      {Counting(" ", 65536) + "\n7", "regs.txt:2: too many values: '7' would be register 65536"},
      {"1 2\n3 x4", "regs.txt:2: bad register value 'x4'"},
      {"65536", "regs.txt:1: bad register value '65536'"},
      {"-1", "regs.txt:1: bad register value '-1'"},
      {"0x", "regs.txt:1: bad register value '0x'"},
      {"0x10000", "regs.txt:1: bad register value '0x10000'"},
      {"12;13", "regs.txt:1: bad register value '12;13'"},
      {"1.5", "regs.txt:1: bad register value '1.5'"},
  };
  for (const auto& c : cases) {
    // Cut short because the text with too many values runs to more than 380,000 characters.
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&c] { ParseRegisterText(c.text, "regs.txt"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Status(), 2);
    // rfind from position 0 tests for a prefix, so the message may go on after the expected part.
    EXPECT_EQ(std::string(failure->what()).rfind(c.error, 0), 0u) << failure->what();
  }
}

TEST(ParseRegisterFile, ReadsAFileAndNamesAMissingOne) {
  const testsupport::TempDir dir;
  const std::string path = dir.Write("registers.txt", Counting("\n")).string();
  // Counting puts the value n in register n, so index 100 must hold 100.
  EXPECT_EQ(ParseRegisterFile(path)[100], 100);
  // Deleting the file just read makes the same path a missing one, and the whole message is then
  // compared, system error text included.
  std::remove(path.c_str());
  EXPECT_EQ(testsupport::FailureText([&path] { ParseRegisterFile(path); }),
            path + ": cannot open the register file: No such file or directory");
}

// Neither waits for a writer, nor reads without end, nor counts a directory
// as a file of no values.
TEST(ParseRegisterFile, TakesOnlyARegularFileOfBoundedSize) {
  const testsupport::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One byte over the limit. As it is all '#', the text by itself would be a single comment with
  // no values, so the message about the size shows that the limit was applied first.
  const std::string large =
      dir.Write("large.txt", std::string(kMaxRegisterFileBytes + 1, '#')).string();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file, so not a register file"},
      {fifo, fifo + ": not a regular file, so not a register file"},
      {dir.path().string(), dir.path().string() + ": is a directory, not a register file"},
      {large, large + ": larger than 1048576 bytes, so not a register file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testsupport::FailureText([&c] { ParseRegisterFile(c.path); }), c.error) << c.path;
  }
}

}  // namespace
}  // namespace fieldsim

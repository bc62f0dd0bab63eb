// meltrix7c-history's command line: times, filters and usage errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tools/history/command_line.h"
#include "tools/register-map/record_view.h"

namespace {

using history::ParseCommandLine;
using history::ParseTime;

// A text without a time is completed by the second argument, and a text that has its own time
// ignores it. Refusal is the other half of the test: the result is then empty and does not hold
// some nearest valid time.
TEST(ParseTime, TakesAFullTimeOrADay) {
  struct Case {
    const char* text;
    bool end_of_day;
    const char* iso;  // empty: refused
  };
  for (const Case& c : {
           // The second row passes true and still keeps 19:52:29, because only a bare day is
           // stretched, to 23:59:59. The leap day is accepted in 2028 and refused in 2026, so days
           // are checked against the calendar and not just against 31. A time without seconds is
           // refused as well.
           Case{"2026-12-18T19:52:29", false, "2026-12-18T19:52:29"},
           Case{"2026-12-18 19:52:29", true, "2026-12-18T19:52:29"},
           Case{"2026-12-18", false, "2026-12-18T00:00:00"},
           Case{"2026-12-18", true, "2026-12-18T23:59:59"},
           Case{"2028-02-29", false, "2028-02-29T00:00:00"},
           Case{"2026-02-29", false, ""},
           Case{"2026-13-01", false, ""},
           Case{"2026-12-18T24:00:00", false, ""},
           Case{"2026-12-18T23:60:00", false, ""},
           Case{"2026-12-18T19:52", false, ""},
           Case{"18.12.2026", false, ""},
           Case{"", false, ""},
       }) {
    // A refused text is mapped to an empty string, so one comparison serves both outcomes. If a
    // bad text were accepted, the failure message would show the time it was taken for.
    const auto time = ParseTime(c.text, c.end_of_day);
    EXPECT_EQ(time ? registermap::IsoTime(*time) : std::string(), c.iso) << c.text;
  }
}

TEST(CommandLine, ExportTakesItsFilters) {
  // The filters mix the two spellings of a long option, a separate argument and "--to=", and use
  // the short -o for the output file.
  const auto parsed =
      ParseCommandLine({"export", "h.bin", "--device", "2", "--from", "2026-12-18",
                        "--to=2026-12-18T12:00:00", "--map", "m.ini", "-o", "out.csv"});
  ASSERT_FALSE(parsed.answer);
  EXPECT_EQ(parsed.line.command, history::Command::kExport);
  EXPECT_EQ(parsed.line.file, "h.bin");
  EXPECT_EQ(parsed.line.device, "2");
  EXPECT_EQ(registermap::IsoTime(*parsed.line.from), "2026-12-18T00:00:00");
  EXPECT_EQ(registermap::IsoTime(*parsed.line.to), "2026-12-18T12:00:00");
  EXPECT_EQ(parsed.line.map, "m.ini");
  EXPECT_EQ(parsed.line.output, "out.csv");

  // A key may be typed in either case, prefix included. It is stored in lower case, the spelling
  // in which the tool names devices, so the filter can match by text.
  const auto key = ParseCommandLine({"export", "h.bin", "--device", "0X0A0B0c0D"});
  EXPECT_EQ(key.line.device, "0x0a0b0c0d");

  const auto check = ParseCommandLine({"check", "h.bin"});
  ASSERT_FALSE(check.answer);
  EXPECT_EQ(check.line.command, history::Command::kCheck);
  EXPECT_FALSE(check.line.device);
}

TEST(CommandLine, MistakesEndWithStatusTwoAndSayWhat) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  for (const Case& c : {
           // 65536 is one more than two bytes can hold. "0x123" has fewer than the eight digits of
           // a key, and "07" has a leading zero. In the row with both limits, the bare day counts
           // as 2026-12-19T00:00:00, an hour after the --to time.
           Case{{}, "subcommand"},
           Case{{"list", "h.bin"}, "unknown command 'list' (check, export or import)"},
           Case{{"check"}, "FILE"},
           Case{{"export", "h.bin", "--device", "65536"},
                "--device: '65536' is neither a device key such as 0x1a2b3c4d nor an index"},
           Case{{"export", "h.bin", "--device", "0x123"}, "--device: '0x123' is neither"},
           Case{{"export", "h.bin", "--device", "07"}, "--device: '07' is neither"},
           Case{{"export", "h.bin", "--from", "yesterday"},
                "--from: 'yesterday' is not a time like 2026-12-18T19:52:00"},
           Case{{"export", "h.bin", "--from", "2026-12-19", "--to", "2026-12-18T23:00:00"},
                "--to is before --from"},
           Case{{"check", "h.bin", "--map", "m.ini"}, "--map"},
       }) {
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&c] { ParseCommandLine(c.args); });
    // Stops here when nothing was thrown, since the lines below dereference the failure.
    ASSERT_TRUE(failure) << c.says;
    EXPECT_EQ(failure->Status(), 2) << c.says;
    EXPECT_NE(std::string(failure->what()).find(c.says), std::string::npos) << failure->what();
  }
  // No FILE is given, yet this is no usage error: a request for help is answered before the
  // arguments are checked for completeness.
  const auto help = ParseCommandLine({"export", "--help"});
  ASSERT_TRUE(help.answer);
  EXPECT_NE(help.answer->find("--from"), std::string::npos) << *help.answer;
  const auto version = ParseCommandLine({"--version"});
  ASSERT_TRUE(version.answer);
  EXPECT_EQ(*version.answer, "meltrix7c-history " MELTRIX_VERSION);
}

}  // namespace

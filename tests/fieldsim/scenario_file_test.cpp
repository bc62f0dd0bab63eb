// Scenario files: what a table means, and every file that cannot be played
// refused with its file and line.
#include "tools/fieldsim/scenario_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"

namespace fieldsim {
namespace {

// Pins how a CSV scenario becomes points per value column, unit states and rows, and which inputs
// are turned down with which message. The tests share one register map parsed from text;
// ParseScenario gets the table as a string plus a name for its messages, while LoadScenario gets a
// path and has the file itself to deal with first. Failures are caught by the testsupport helpers
// and handed back as values or text, so a case can compare the start of a message or the whole of
// it.
values::RegisterMap Map() {
  // energy is a u32, so it fills registers 30 and 31, and high_word lies on 31 as well. The map is
  // accepted with this overlap; the clash is refused once a scenario names both columns.
  const values::RegisterMapResult map = values::ParseRegisterMap(
      "[volts]\nregister = 19\ntype = u16\nscale = 0.01\n"
      "[amps]\nregister = 140\ntype = i16\nscale = 0.001\n"
      "[energy]\nregister = 30\ntype = u32\nwords = low-first\n"
      "[high_word]\nregister = 31\ntype = u16\n",
      "map.ini");
  EXPECT_TRUE(map.ok) << map.error;
  return map.map;
}

TEST(ParseScenario, ReadsHoldsRampsAndStates) {
  // The text mixes a byte order mark, CRLF and LF line ends, padded names, a blank line and an
  // indented comment, none of which may reach the values. The fault column stands between volts
  // and amps but is no value, so amps has index 1. An empty cell adds no point: amps gets points
  // at 2.5 s and 7 s only.
  const Scenario s = ParseScenario(
      "\xEF\xBB\xBF# comment\r\n"
      "seconds, volts ,fault,amps\r\n"
      "\n"
      "0,48.5,ok,\n"
      "  # indented comment\n"
      "2.5,~+45,exception,-1.5\n"
      "3,,exception:11,\n"
      "7,,down,~2\n",
      "s.csv", Map());
  ASSERT_EQ(s.values.size(), 2U);
  EXPECT_EQ(s.values[0].name, "volts");
  EXPECT_EQ(s.values[1].name, "amps");
  ASSERT_EQ(s.points[0].size(), 2U);
  EXPECT_EQ(s.points[0][0].number, 48.5);
  EXPECT_FALSE(s.points[0][0].ramp);
  EXPECT_EQ(s.points[0][1].seconds, 2.5);
  EXPECT_EQ(s.points[0][1].number, 45.0);
  EXPECT_TRUE(s.points[0][1].ramp);
  ASSERT_EQ(s.points[1].size(), 2U);
  EXPECT_EQ(s.points[1][1].seconds, 7.0);
  ASSERT_EQ(s.states.size(), 4U);
  // A bare "exception" stands for exception code 4.
  EXPECT_EQ(s.states[1].state, (UnitState{UnitState::Kind::kException, 4}));
  EXPECT_EQ(StateText(s.states[2].state), "exception:11");
  EXPECT_EQ(StateText(s.states[3].state), "down");
  ASSERT_EQ(s.rows.size(), 4U);
  EXPECT_EQ(s.rows[1].line, 6);  // lines count blank and comment lines
  EXPECT_EQ(s.Length(), 7.0);
}

TEST(ParseScenario, RefusesWhatItCannotPlayWithFileAndLine) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "s.csv: no header"},
      {"# only a comment\n", "s.csv: no header"},
      {"seconds,volts\n", "s.csv: no rows after the header"},
      {"time,volts\n0,1\n", "s.csv:1: the first column is 'seconds', not 'time'"},
      {"seconds\n0\n", "s.csv:1: no column after 'seconds'"},
      {"seconds,watts\n", "s.csv:1: 'watts' is no value of the register map"},
      {"seconds,v\x1b[2J\n", "s.csv:1: 'v\\x1B[2J' is no value"},
      {"seconds,volts,volts\n", "s.csv:1: the column 'volts' is given twice"},
      {"seconds,fault,fault\n", "s.csv:1: the column 'fault' is given twice"},
      {"seconds,energy,high_word\n", "s.csv:1: 'energy' and 'high_word' share a register"},
      {"seconds,volts\n0,1,2\n", "s.csv:2: 3 fields where the header has 2"},
      {"seconds,volts\n0\n", "s.csv:2: 1 fields where the header has 2"},
      {"seconds,volts\nzero,1\n", "s.csv:2: bad time 'zero'"},
      {"seconds,volts\n-1,1\n", "s.csv:2: bad time '-1'"},
      {"seconds,volts\ninf,1\n", "s.csv:2: bad time 'inf'"},
      {"seconds,volts\n1e9,1\n", "s.csv:2: bad time '1e9'"},
      {"seconds,volts\n0,1\n\n5,2\n5,3\n", "s.csv:5: time 5 does not come after 5"},
      {"seconds,volts\n5,1\n2,3\n", "s.csv:3: time 2 does not come after 5"},
      {"seconds,volts\n0,4x\n", "s.csv:2: volts: '4x' is no number"},
      {"seconds,volts\n0,\"4\"\n", "s.csv:2: volts: '\"4\"' is no number"},
      {"seconds,volts\n0,nan\n", "s.csv:2: volts: 'nan' is no number"},
      {"seconds,volts\n0,~\n", "s.csv:2: volts: '' is no number"},
      {"seconds,volts\n0,~4\n", "s.csv:2: volts: ~4 ramps from the cell before in its column"},
      {"seconds,volts\n0,655.36\n", "s.csv:2: volts: '655.36' does not fit u16"},
      {"seconds,amps\n0,1\n1,-32.769\n", "s.csv:3: amps: '-32.769' does not fit i16"},
      {"seconds,fault\n0,up\n", "s.csv:2: fault: 'up' is no state"},
      {"seconds,fault\n0,exception:0\n", "s.csv:2: fault: 'exception:0' is no state"},
      {"seconds,fault\n0,exception:256\n", "s.csv:2: fault: 'exception:256' is no state"},
      {"seconds,fault\n0,exception4\n", "s.csv:2: fault: 'exception4' is no state"},
      {"seconds,fault\n0,~down\n", "s.csv:2: fault: '~down' is no state"},
  };
  const values::RegisterMap map = Map();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&] { ParseScenario(c.text, "s.csv", map); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Status(), 2);
    // rfind from position 0 can match only there, so c.error has to open the message; whatever
    // follows it is left free.
    EXPECT_EQ(std::string(failure->what()).rfind(c.error, 0), 0U) << failure->what();
  }
}

TEST(ParseScenario, AMapValueNamedFaultCannotBeTold) {
  const values::RegisterMapResult map =
      values::ParseRegisterMap("[fault]\nregister = 2\ntype = u16\n", "map.ini");
  ASSERT_TRUE(map.ok) << map.error;
  EXPECT_EQ(
      testsupport::FailureText([&] { ParseScenario("seconds,fault\n0,1\n", "s.csv", map.map); }),
      "s.csv:1: 'fault' is the unit's state here, and the map names a value so too");
}

TEST(LoadScenario, TakesRegularFilesWithinTheBoundOnly) {
  const testsupport::TempDir dir;
  const values::RegisterMap map = Map();
  // The header takes 14 bytes, so the file is 14 bytes over the bound. The padding is one long
  // comment, which leaves the size as the reason the message must give.
  const std::string big =
      dir.Write("big.csv", "seconds,volts\n" + std::string(kMaxScenarioBytes, '#')).string();
  EXPECT_EQ(
      testsupport::FailureText([&] { LoadScenario(big, map); }),
      big + ": larger than " + std::to_string(kMaxScenarioBytes) + " bytes, so not a scenario");
  // /dev/zero has no end, so it must be refused without being read to its end. Only the path
  // prefix is compared, as the three reasons differ.
  for (const std::string& path :
       {std::string("/dev/zero"), dir.path().string(), (dir.path() / "none.csv").string()}) {
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&] { LoadScenario(path, map); });
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->Status(), 2);
    EXPECT_EQ(std::string(failure->what()).rfind(path + ": ", 0), 0U) << failure->what();
  }
  const std::string good = dir.Write("good.csv", "seconds,volts\n0,1\n").string();
  EXPECT_EQ(LoadScenario(good, map).rows.size(), 1U);
}

}  // namespace
}  // namespace fieldsim

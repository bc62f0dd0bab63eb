// The command line of meltrix7c-host.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tools/host-runner/command_line.h"

namespace {

using hostrunner::CommandLine;
using hostrunner::ParseCommandLine;

// Mixes "--name value" with "--name=value" and reads each field back. The same file may be given
// as history and as cache.
TEST(HostRunnerCommandLine, TakesEveryOptionInBothSpellings) {
  const CommandLine parsed = ParseCommandLine(
      {"--config", "unit.json", "--unit=10.0.0.7:502", "--plugin", "p.so", "--workdir=site",
       "--rounds", "0", "--interval=250", "--seconds", "9", "--jobs=64", "--events", "e.jsonl",
       "--history", "h.bin", "--cache=h.bin", "--registers", "--quiet"});
  const runner::RunOptions& o = parsed.run;
  EXPECT_EQ(o.config, "unit.json");
  // ASSERT, not EXPECT: the next lines dereference the optional, so the test has to stop here when
  // it is empty.
  ASSERT_TRUE(o.unit);
  EXPECT_EQ(o.unit->host, "10.0.0.7");
  EXPECT_EQ(o.unit->port, 502);
  EXPECT_EQ(o.plugin, "p.so");
  EXPECT_EQ(o.workdir, "site");
  // Zero rounds is a value of its own and differs from no --rounds at all, which leaves the
  // optional empty.
  EXPECT_EQ(o.rounds, 0L);
  EXPECT_EQ(o.interval_ms, 250);
  EXPECT_EQ(o.seconds, 9L);
  EXPECT_EQ(o.jobs, 64);
  EXPECT_EQ(o.events, "e.jsonl");
  EXPECT_EQ(o.history, "h.bin");
  EXPECT_EQ(o.cache, "h.bin");
  EXPECT_TRUE(o.registers);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(parsed.demo);
}

// Without --rounds or --seconds both limits stay empty. --demo fills in its own rounds and
// interval, but just where the command line gives none.
TEST(HostRunnerCommandLine, DefaultsRunUntilStoppedAndTheDemoIsBounded) {
  const runner::RunOptions plain = ParseCommandLine({"--config", "unit.json"}).run;
  EXPECT_FALSE(plain.rounds);
  EXPECT_FALSE(plain.seconds);
  EXPECT_EQ(plain.interval_ms, 1000);
  EXPECT_EQ(plain.jobs, runner::kDefaultJobs);

  const runner::RunOptions demo = ParseCommandLine({"--demo"}).run;
  EXPECT_EQ(demo.rounds, hostrunner::kDemoRounds);
  EXPECT_EQ(demo.interval_ms, hostrunner::kDemoIntervalMs);

  const runner::RunOptions own =
      ParseCommandLine({"--demo", "--rounds", "2", "--interval", "0"}).run;
  EXPECT_EQ(own.rounds, 2L);
  // An interval of 0 was asked for, so the demo's default must not take its place.
  EXPECT_EQ(own.interval_ms, 0);

  const CommandLine help = ParseCommandLine({"--help"});
  EXPECT_EQ(help.answer, hostrunner::Usage("meltrix7c-host"));
  // As the other desk programs answer: whatever else the command line says.
  EXPECT_EQ(ParseCommandLine({"--rounds", "3", "--bogus", "-h"}).answer,
            hostrunner::Usage("meltrix7c-host"));
  // The program name is joined to the macro by the compiler, so MELTRIX_VERSION has to be a string
  // literal.
  EXPECT_EQ(ParseCommandLine({"--version"}).answer, "meltrix7c-host " MELTRIX_VERSION);
}

// Each refusal must carry status 2, the hint to the usage, and a text that names the option or
// argument at fault.
TEST(HostRunnerCommandLine, RejectsWhatItCannotUseAndSaysWhy) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no device configuration"},
      {{"--rounds", "3"}, "no device configuration"},
      {{"--config"}, "--config"},
      {{"--config="}, "--config"},
      {{"--config", "c.json", "--rounds", "-1"}, "--rounds: '-1'"},
      {{"--config", "c.json", "--rounds", "3x"}, "--rounds: '3x'"},
      {{"--config", "c.json", "--rounds", "0x10"}, "--rounds: '0x10'"},
      {{"--config", "c.json", "--rounds", "99999999999999999999"}, "--rounds"},
      {{"--config", "c.json", "--interval", "3600001"}, "--interval"},
      {{"--config", "c.json", "--seconds", "0"}, "--seconds"},
      {{"--config", "c.json", "--jobs", "0"}, "--jobs"},
      {{"--config", "c.json", "--jobs", "257"}, "--jobs"},
      {{"--config", "c.json", "--unit", "10.0.0.7"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "10.0.0.7:0"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "10.0.0.7:65536"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", ":502"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "::1:502"}, "HOST:PORT"},
      {{"--config", "c.json", "--registers=yes"}, "registers"},
      {{"--config", "c.json", "--round", "3"}, "unknown option --round"},
      {{"--config", "c.json", "extra"}, "unexpected argument 'extra'"},
      {{"--demo", "--unit", "127.0.0.1:502"}, "--demo"},
      {{"--demo", "--serve", "0.0.0.0:8080"}, "[ADDR:]PORT"},
      {{"--demo", "--serve", "localhost:8080"}, "[ADDR:]PORT"},
      {{"--demo", "--serve", "::1:8080"}, "[ADDR:]PORT"},
      {{"--demo", "--serve", "65536"}, "[ADDR:]PORT"},
      {{"--demo", "--serve", "127.0.0.1:"}, "[ADDR:]PORT"},
      {{"--demo", "--serve", "80x"}, "[ADDR:]PORT"},
      {{"--check", "--config", "c.json", "--serve", "8080"}, "--check polls nothing"},
  };
  for (const auto& c : cases) {
    const std::optional<desk::Failure> failure =
        testsupport::FailureOf([&c] { ParseCommandLine(c.args); });
    // Stops before the optional is dereferenced when a command line was accepted against
    // expectation.
    ASSERT_TRUE(failure) << ::testing::PrintToString(c.args);
    EXPECT_EQ(failure->Status(), 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(failure->ShowsUsageHint()) << ::testing::PrintToString(c.args);
    EXPECT_NE(std::string(failure->what()).find(c.error), std::string::npos)
        << ::testing::PrintToString(c.args) << " gave: " << failure->what();
  }
}

TEST(HostRunnerCommandLine, ThePageIsServedOnLoopbackUnlessAnAddressIsGiven) {
  const struct {
    std::string text;
    std::string host;
    std::uint16_t port;
  } cases[] = {
      {"8080", "127.0.0.1", 8080},
      {":8080", "127.0.0.1", 8080},
      {"0", "127.0.0.1", 0},
      {"127.0.0.2:80", "127.0.0.2", 80},
      {"192.168.1.5:65535", "192.168.1.5", 65535},
  };
  for (const auto& c : cases) {
    const CommandLine o = ParseCommandLine({"--demo", "--serve", c.text});
    ASSERT_TRUE(o.serve) << c.text;
    EXPECT_EQ(o.serve->host, c.host) << c.text;
    EXPECT_EQ(o.serve->port, c.port) << c.text;
  }
  EXPECT_FALSE(ParseCommandLine({"--demo"}).serve);
}

TEST(HostRunnerCommandLine, NumbersAreDecimalAndTheLastOfARepeatedOptionCounts) {
  // 010 means ten, not eight as an octal reading would have it, and b.json replaces a.json
  // although the two use different spellings.
  const runner::RunOptions parsed = ParseCommandLine({"--config", "a.json", "--rounds", "010",
                                                      "--config=b.json", "--interval", "00"})
                                        .run;
  EXPECT_EQ(parsed.rounds, 10L);
  EXPECT_EQ(parsed.interval_ms, 0);
  EXPECT_EQ(parsed.config, "b.json");
}

// The words of the help: its option lines and its examples.
std::vector<std::vector<std::string>> HelpLines(const std::string& usage, bool examples) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(usage);
  bool in_examples = false;
  std::vector<std::string> pending;  // an example continued with "\"
  for (std::string line; std::getline(text, line);) {
    if (line == "Examples:") {
      in_examples = true;
      continue;
    }
    // An empty line ends the examples.
    if (in_examples && line.empty()) in_examples = false;
    // An option line starts with two spaces and a dash; the lines that continue its description do
    // not and are skipped.
    const bool wanted = examples ? in_examples : line.rfind("  -", 0) == 0;
    if (!wanted) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) pending.push_back(word);
    // A trailing backslash is dropped and the words stay in pending, so the next line adds to the
    // same example and both come out as one command line.
    if (!pending.empty() && pending.back() == "\\") {
      pending.pop_back();
      continue;
    }
    lines.push_back(pending);
    pending.clear();
  }
  return lines;
}

TEST(HostRunnerCommandLine, TheExamplesOfTheHelpAreCommandLinesItTakes) {
  const auto examples = HelpLines(hostrunner::Usage("meltrix7c-host"), true);
  // If the heading changed, HelpLines would find nothing and the loop would pass without a check.
  ASSERT_GE(examples.size(), 2U);
  for (const std::vector<std::string>& example : examples) {
    ASSERT_EQ(example.front(), "meltrix7c-host");
    // The first word is the program's name, which ParseCommandLine does not expect. An empty text
    // means that nothing was thrown.
    EXPECT_EQ(testsupport::FailureText([&example] {
                ParseCommandLine({example.begin() + 1, example.end()});
              }),
              "")
        << ::testing::PrintToString(example);
  }
}

TEST(HostRunnerCommandLine, EveryOptionTheHelpShowsIsTakenWithTheValueItNames) {
  // A valid value for each placeholder the help uses.
  const std::map<std::string, std::string> values = {
      {"FILE", "f"},        {"PATH", "p"},         {"DIR", "d"},
      {"N", "1"},           {"MS", "1"},           {"HOST:PORT", "127.0.0.1:502"},
      {"HISTORY", "h.bin"}, {"KEY", "0x00000001"}, {"[ADDR:]PORT", "8080"},
  };
  // Options of a rehearsal only, given with the history to rehearse.
  const std::set<std::string> rehearsal_only = {"--device", "--csv", "--picture", "--over-modbus"};
  const auto options = HelpLines(hostrunner::Usage("meltrix7c-host"), false);
  ASSERT_GE(options.size(), 10U);
  for (const std::vector<std::string>& words : options) {
    // "-h,--help" names one option two ways.
    std::string name = words[0].substr(words[0].rfind(',') + 1);
    std::vector<std::string> args = {name};
    // The second word is a placeholder for an option with a value and the start of the description
    // for a flag. Just the words in the table add an argument.
    if (words.size() > 1 && values.count(words[1]) != 0) args.push_back(values.at(words[1]));
    // Supplies the configuration a run needs, unless --config is the option being tried. It goes
    // in front, so the option and its value stay together.
    if (name != "--config") args.insert(args.begin(), {"--config", "c.json"});
    if (rehearsal_only.count(name) != 0) args.insert(args.begin(), {"--rehearse", "h.bin"});
    EXPECT_EQ(testsupport::FailureText([&args] { ParseCommandLine(args); }), "")
        << ::testing::PrintToString(args);
  }
}

TEST(HostRunnerCommandLine, WhatGoesWithARehearsal) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {{"--rehearse", "h.bin", "--config", "c.json", "--csv", "t.csv", "--picture", "p.svg"}, ""},
      {{"--rehearse", "h.bin"}, "--rehearse needs the device configuration"},
      {{"--rehearse", "h.bin", "--config", "c.json", "--history", "h.bin"}, "it takes no"},
      {{"--rehearse", "h.bin", "--config", "c.json", "--rounds", "3"}, "it takes no"},
      {{"--rehearse", "h.bin", "--demo"}, "it takes no"},
      {{"--config", "c.json", "--picture", "p.svg"}, "go with --rehearse"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string error =
        testsupport::FailureText([&cases, i] { ParseCommandLine(cases[i].args); });
    // The first check tells accepted from refused. The second alone would not do for an accepted
    // case: find with an empty text succeeds in any string.
    EXPECT_EQ(error.empty(), cases[i].error.empty()) << i << ": " << error;
    EXPECT_NE(error.find(cases[i].error), std::string::npos) << i << ": " << error;
  }
}

// The options of the rehearsal land in parsed.rehearsal, while those it shares with a normal run,
// such as --events and --map, stay in parsed.run.
TEST(HostRunnerCommandLine, ARehearsalTakesTheRunsFilesAndItsOwn) {
  const CommandLine parsed =
      ParseCommandLine({"--rehearse", "h.bin", "--config", "c.json", "--device", "0x00000001",
                        "--csv", "t.csv", "--picture", "p.svg", "--over-modbus", "--plugin-log",
                        "l.txt", "--events", "e.jsonl", "--map", "m.ini", "--quiet"});
  EXPECT_EQ(parsed.rehearsal.rehearse, "h.bin");
  EXPECT_EQ(parsed.rehearsal.device, "0x00000001");
  EXPECT_EQ(parsed.rehearsal.csv, "t.csv");
  EXPECT_EQ(parsed.rehearsal.picture, "p.svg");
  EXPECT_TRUE(parsed.rehearsal.over_modbus);
  EXPECT_EQ(parsed.run.config, "c.json");
  EXPECT_EQ(parsed.run.plugin_log, "l.txt");
  EXPECT_EQ(parsed.run.events, "e.jsonl");
  EXPECT_EQ(parsed.run.map, "m.ini");
  EXPECT_TRUE(parsed.run.quiet);
  EXPECT_FALSE(parsed.check);
  EXPECT_FALSE(parsed.demo);
}

}  // namespace

// The command line of meltrix7c-host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host-runner/options.h"

namespace {

using runner::ParseOptions;

// Mixes "--name value" with "--name=value" and places the bare flags last. The same file is given
// to --history and --cache, which the parser accepts.
TEST(RunnerOptions, TakesEveryOptionInBothSpellings) {
  const runner::ParseResult parsed = ParseOptions(
      {"--config", "unit.json", "--unit=10.0.0.7:502", "--plugin", "p.so", "--workdir=site",
       "--rounds", "0", "--interval=250", "--seconds", "9", "--events", "e.jsonl", "--history",
       "h.bin", "--cache=h.bin", "--registers", "--quiet"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  const runner::Options& o = parsed.options;
  EXPECT_EQ(o.config, "unit.json");
  // The unit is optional, so its presence is asserted before it is dereferenced below.
  ASSERT_TRUE(o.unit);
  EXPECT_EQ(o.unit->host, "10.0.0.7");
  EXPECT_EQ(o.unit->port, 502);
  EXPECT_EQ(o.plugin, "p.so");
  EXPECT_EQ(o.workdir, "site");
  // Zero is a given value, distinct from the empty optional that stands for no limit on the
  // rounds.
  EXPECT_EQ(o.rounds, 0L);
  EXPECT_EQ(o.interval_ms, 250);
  EXPECT_EQ(o.seconds, 9L);
  EXPECT_EQ(o.events, "e.jsonl");
  EXPECT_EQ(o.history, "h.bin");
  EXPECT_EQ(o.cache, "h.bin");
  EXPECT_TRUE(o.registers);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.demo);
}

// Without --rounds or --seconds both limits stay empty, while --demo needs no configuration and
// fills in its own round count and interval.
TEST(RunnerOptions, DefaultsRunUntilStoppedAndTheDemoIsBounded) {
  const runner::ParseResult plain = ParseOptions({"--config", "unit.json"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_FALSE(plain.options.rounds);
  EXPECT_FALSE(plain.options.seconds);
  EXPECT_EQ(plain.options.interval_ms, 1000);

  const runner::ParseResult demo = ParseOptions({"--demo"});
  ASSERT_TRUE(demo.ok) << demo.error;
  EXPECT_EQ(demo.options.rounds, runner::kDemoRounds);
  EXPECT_EQ(demo.options.interval_ms, runner::kDemoIntervalMs);

  // Explicit values win over the demo's defaults, including an interval of 0, which must not be
  // mistaken for one that was not given.
  const runner::ParseResult own = ParseOptions({"--demo", "--rounds", "2", "--interval", "0"});
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(own.options.rounds, 2L);
  EXPECT_EQ(own.options.interval_ms, 0);

  // Help parses without --config, although an empty command line is refused.
  const runner::ParseResult help = ParseOptions({"--help"});
  ASSERT_TRUE(help.ok);
  EXPECT_TRUE(help.options.help);
}

TEST(RunnerOptions, RejectsWhatItCannotUseAndSaysWhy) {
  // Each error is a fragment to be found in the parser's message. The cases sit at the edges:
  // ports 0 and 65536 fall just outside 1 to 65535, --seconds refuses the 0 that --rounds takes,
  // "3x" has a valid start but trailing text, "::1:502" has more than one colon, and --round is
  // not taken as short for --rounds.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no device configuration"},
      {{"--rounds", "3"}, "no device configuration"},
      {{"--config"}, "--config needs a value"},
      {{"--config", "c.json", "--rounds", "-1"}, "--rounds: '-1'"},
      {{"--config", "c.json", "--rounds", "3x"}, "--rounds: '3x'"},
      {{"--config", "c.json", "--interval", "3600001"}, "--interval"},
      {{"--config", "c.json", "--seconds", "0"}, "--seconds"},
      {{"--config", "c.json", "--unit", "10.0.0.7"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "10.0.0.7:0"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "10.0.0.7:65536"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", ":502"}, "HOST:PORT"},
      {{"--config", "c.json", "--unit", "::1:502"}, "HOST:PORT"},
      {{"--config", "c.json", "--registers=yes"}, "takes no value"},
      {{"--config", "c.json", "--round", "3"}, "unknown option --round"},
      {{"--config", "c.json", "extra"}, "unexpected argument 'extra'"},
      {{"--demo", "--unit", "127.0.0.1:502"}, "--demo"},
  };
  for (const auto& c : cases) {
    const runner::ParseResult parsed = ParseOptions(c.args);
    // PrintToString renders the argument vector, which has no stream operator of its own, so a
    // failure shows the command line that caused it.
    EXPECT_FALSE(parsed.ok) << ::testing::PrintToString(c.args);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos)
        << ::testing::PrintToString(c.args) << " gave: " << parsed.error;
  }
}

TEST(RunnerOptions, UsageShowsEveryOptionAndExamples) {
  const std::string usage = runner::Usage("meltrix7c-host");
  // The list also holds the headings of the usage text. The search is for plain substrings, so
  // wording and layout may change freely as long as these strings remain.
  for (const char* option : {"--plugin", "--config", "--unit", "--workdir", "--rounds",
                             "--interval", "--seconds", "--events", "--history", "--cache",
                             "--registers", "--demo", "--help", "Examples:", "Exit status"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace

// The rehearsal's own logic: the alarm states a round's calls make, the
// spans and time in alarm, and the text that goes into a gnuplot script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host-runner/options.h"
#include "tools/rehearsal/rehearsal_picture.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/rehearsal/rehearsal_timeline.h"

namespace {

using runner::CheckCall;
using runner::RoundCalls;

RoundCalls Round(std::vector<CheckCall> checks, bool published = true) {
  return RoundCalls{published, std::move(checks)};
}

CheckCall Alarm(const std::string& signal, const std::string& id, double value, bool active) {
  CheckCall call;
  call.signal = signal;
  call.alarm_id = id;
  call.value = std::to_string(static_cast<int>(value));
  call.number = value;
  call.active = active;
  return call;
}

TEST(RehearsalTimeline, AlarmChangesSpansAndTimeInAlarm) {
  runner::RehearsalTimeline timeline;
  // t=0: both normal; 10: a raised; 20: a held, b raised; 30: failed round;
  // 40: a cleared; 50: b still raised at the end.
  EXPECT_TRUE(timeline.AddRound(0, 1, Round({Alarm("a", "1", 1, false), Alarm("b", "2", 1, false)}))
                  .empty());
  ASSERT_EQ(timeline.AddRound(10, 2, Round({Alarm("a", "1", 9, true)})).size(), 1U);
  const auto both =
      timeline.AddRound(20, 3, Round({Alarm("a", "1", 8, true), Alarm("b", "2", 7, true)}));
  ASSERT_EQ(both.size(), 1U);
  EXPECT_EQ(both[0].signal, "b");
  EXPECT_TRUE(timeline.AddRound(30, 4, Round({Alarm("a", "1", 1, false)}, false)).empty());
  const auto cleared = timeline.AddRound(40, 5, Round({Alarm("a", "1", 2, false)}));
  ASSERT_EQ(cleared.size(), 1U);
  EXPECT_FALSE(cleared[0].raised);
  EXPECT_EQ(runner::TimelineLine(cleared[0]), "1970-01-01T00:00:40 a 1: alarm -> normal, value 2");
  timeline.AddRound(50, 6, Round({Alarm("b", "2", 7, true)}));
  timeline.Finish();

  ASSERT_EQ(timeline.Spans().size(), 2U);
  EXPECT_EQ(timeline.Spans()[0].from, 10);
  EXPECT_EQ(timeline.Spans()[0].to, 40);
  EXPECT_FALSE(timeline.Spans()[0].open);
  EXPECT_EQ(timeline.Spans()[1].to, 50);  // to the last record
  EXPECT_TRUE(timeline.Spans()[1].open);
  const auto summaries = timeline.SignalSummaries();
  EXPECT_EQ(summaries.at("a").raised, 1);
  EXPECT_EQ(summaries.at("a").seconds_in_alarm, 30);
  EXPECT_EQ(summaries.at("b").seconds_in_alarm, 30);
  EXPECT_EQ(timeline.Rounds(), 6);
  EXPECT_EQ(timeline.Failed(), 1);
  // The failed round's value is no sample.
  EXPECT_EQ(timeline.Samples().at("a").size(), 4U);
  const std::vector<std::string> summary = runner::RehearsalSummary(timeline);
  EXPECT_EQ(summary.front(),
            "rehearsal: 6 rounds, 5 published, 1 failed; records from 1970-01-01T00:00:00 to "
            "1970-01-01T00:00:50");
}

TEST(RehearsalPicture, TextInTheScriptStandsForItself) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"reg_20", "'reg_20'"},
      {"it's", "'it''s'"},
      {"a\nplot 'x'\n", "'a?plot ''x''?'"},  // no line break ends the string or the command
      {"back\\slash \"q\" {x} @y", "'back\\slash \"q\" {x} @y'"},
      {"Temperatur °C", "'Temperatur °C'"},
  };
  for (const Case& c : cases) EXPECT_EQ(runner::GnuplotString(c.text), c.quoted) << c.text;
}

TEST(RehearsalPicture, ThinningKeepsEveryPeak) {
  runner::RehearsalTimeline timeline;
  for (int t = 0; t < 10000; ++t) {
    const double value = t == 4321 ? 100.0 : (t == 8765 ? -100.0 : 1.0);
    timeline.AddRound(t, static_cast<std::size_t>(t) + 1, Round({Alarm("s", "1", value, false)}));
  }
  const auto panels = runner::PicturePanels(timeline, {}, 50);
  ASSERT_EQ(panels.size(), 1U);
  const auto& values = panels[0].values;
  EXPECT_LE(values.size(), 100U);
  const auto has = [&values](runner::StampSeconds t, double v) {
    return std::find(values.begin(), values.end(), std::make_pair(t, v)) != values.end();
  };
  EXPECT_TRUE(has(4321, 100.0));
  EXPECT_TRUE(has(8765, -100.0));
}

}  // namespace

namespace {

TEST(RehearsalOptions, WhatGoesWithARehearsal) {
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
    const runner::ParseResult parsed = runner::ParseOptions(cases[i].args);
    EXPECT_EQ(parsed.ok, cases[i].error.empty()) << i << ": " << parsed.error;
    EXPECT_NE(parsed.error.find(cases[i].error), std::string::npos) << i << ": " << parsed.error;
  }
}

}  // namespace

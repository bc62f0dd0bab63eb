// The rehearsal's own logic: the alarm states a round's calls make, the
// spans and time in alarm, and the text that goes into a gnuplot script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/desk/output_file.h"
#include "tools/desk/utf8_text.h"
#include "tools/rehearsal/gnuplot_process.h"
#include "tools/rehearsal/rehearsal_picture.h"
#include "tools/rehearsal/rehearsal_progress.h"
#include "tools/rehearsal/rehearsal_report.h"
#include "tools/rehearsal/rehearsal_timeline.h"
#include "tools/rehearsal/thinned_series.h"

namespace {

using rehearsal::CheckCall;
using rehearsal::RoundCalls;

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
  rehearsal::RehearsalTimeline timeline;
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
  EXPECT_EQ(rehearsal::TimelineLine(cleared[0]),
            "1970-01-01T00:00:40 a 1: alarm -> normal, value 2");
  // A name in another encoding stays readable, and the CSV valid UTF-8.
  rehearsal::AlarmChange odd = cleared[0];
  odd.signal = "\xB5\xE7";
  EXPECT_EQ(rehearsal::TimelineLine(odd),
            "1970-01-01T00:00:40 \\xB5\\xE7 1: alarm -> normal, value 2");
  EXPECT_EQ(rehearsal::TimelineCsvLine(odd).substr(0, 31), "1970-01-01T00:00:40,5,\\xB5\\xE7,");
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
  EXPECT_EQ(timeline.Samples().at("a").Count(), 4U);
  const std::vector<std::string> summary = rehearsal::RehearsalSummary(timeline);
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
      {"reg_20", "\"reg_20\""},
      {"it's", "\"it's\""},
      {"'quoted", "\"'quoted\""},  // a leading quote ends no string
      // No line break ends the string or the command: it is shown, as on a terminal.
      {"a\nplot 'x'\n", "\"a\\\\nplot 'x'\\\\n\""},
      {"back\\slash \"q\" {x} @y", "\"back\\\\\\\\slash \\\"q\\\" {x} @y\""},
      {"\x1b[31mred\xC2\x9B", "\"\\\\x1B[31mred\\\\u009B\""},
      {"Temperatur °C", "\"Temperatur °C\""},
      // Bytes that are no UTF-8 (a name in GBK) are shown, escaped.
      {"\xB9\xFA ok", "\"\\\\xB9\\\\xFA ok\""},
      // "]]>" may not stand in XML text: an invisible word joiner parts it.
      {"a]]>b", "\"a]]\xE2\x81\xA0>b\""},
      {"\xEF\xBF\xBE", "\"?\""},  // U+FFFE is no XML character
  };
  for (const Case& c : cases) EXPECT_EQ(rehearsal::GnuplotString(c.text), c.quoted) << c.text;
}

TEST(RehearsalPicture, NamesBecomeValidUtf8) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain \\ text", "plain \\ text"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B",
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x8B"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"cut \xE2\x82", "cut \\xE2\\x82"},            // a sequence cut short
      {"\xB5\xE7\xB3\xD8", "\\xB5\\xE7\\xB3\\xD8"},  // GBK
  };
  for (const Case& c : cases) EXPECT_EQ(desk::ValidUtf8(c.text), c.shown) << c.text;
}

TEST(RehearsalPicture, ThinningKeepsEveryPeak) {
  rehearsal::RehearsalTimeline timeline(50);
  for (int t = 0; t < 10000; ++t) {
    const double value = t == 4321 ? 100.0 : (t == 8765 ? -100.0 : 1.0);
    timeline.AddRound(t, static_cast<std::size_t>(t) + 1, Round({Alarm("s", "1", value, false)}));
  }
  const auto panels = rehearsal::PicturePanels(timeline, {});
  ASSERT_EQ(panels.size(), 1U);
  const auto& values = panels[0].values;
  EXPECT_LE(values.size(), 100U);
  const auto has = [&values](rehearsal::StampSeconds t, double v) {
    return std::find(values.begin(), values.end(), std::make_pair(t, v)) != values.end();
  };
  EXPECT_TRUE(has(4321, 100.0));
  EXPECT_TRUE(has(8765, -100.0));
}

// Names a unit may really carry, drawn by gnuplot: the SVG is valid XML
// (xmllint) and renders (librsvg).
TEST(RehearsalPicture, OddNamesGiveAValidPicture) {
  const std::optional<std::string> gnuplot = rehearsal::FindGnuplot();
  if (!gnuplot) GTEST_SKIP() << "needs gnuplot";
  std::vector<rehearsal::PicturePanel> panels;
  for (const std::string name :
       {"\xB5\xE7\xB3\xD8 battery", "cdata]]>end", "'quoted", "a<b&c\"d\\"}) {
    rehearsal::PicturePanel panel;
    panel.signal = name;
    for (int t = 0; t < 100; ++t) panel.values.emplace_back(1766000000 + t, t % 7);
    panel.limits.push_back(rehearsal::ThresholdLimit{"Up", name + "]]>", true, 5.0F, 4.0F});
    panels.push_back(panel);
  }
  const testsupport::TempDir dir;
  const std::string svg = (dir.path() / "odd.svg").string();
  desk::OutputFile file = desk::OutputFile::Open(svg);
  rehearsal::DrawWithGnuplot(*gnuplot, rehearsal::GnuplotScript(panels, "t]]>"), file);
  const std::string picture = testsupport::ReadFile(svg);
  EXPECT_NE(picture.find("\\xB5\\xE7\\xB3\\xD8 battery"), std::string::npos);
  EXPECT_NE(picture.find("'quoted"), std::string::npos);
  for (const std::vector<std::string>& check :
       {std::vector<std::string>{"xmllint", "--noout", svg},
        std::vector<std::string>{"rsvg-convert", "-o", svg + ".png", svg}}) {
    const std::string command = check[0];
    std::string line;
    for (const std::string& word : check) line += "'" + word + "' ";
    if (std::system(("command -v " + command + " >/dev/null").c_str()) != 0) continue;
    EXPECT_EQ(std::system((line + "2>&1").c_str()), 0) << line;
  }
}

// The time axis says the date when the records pass midnight, seconds when
// they span minutes only, hours and minutes otherwise.
TEST(RehearsalPicture, TimeTicksFitTheSpan) {
  struct Case {
    rehearsal::StampSeconds first;
    rehearsal::StampSeconds last;
    std::string format;
  };
  constexpr rehearsal::StampSeconds kDay = 1797552000;  // 2026-12-18T00:00:00
  const std::vector<Case> cases = {
      {kDay, kDay + 86399, "set format x \"%H:%M\""},
      {kDay + 3600, kDay + 86400 + 3600, "set format x \"%Y-%m-%d\\n%H:%M\""},
      {kDay + 10740, kDay + 10799, "set format x \"%H:%M:%S\""},
  };
  for (const Case& c : cases) {
    rehearsal::PicturePanel panel;
    panel.signal = "s";
    panel.values = {{c.first, 1.0}, {c.last, 2.0}};
    const std::string script = rehearsal::GnuplotScript({panel}, "t");
    EXPECT_NE(script.find(c.format + "\n"), std::string::npos) << c.first << ": " << script;
  }
}

// The words after "set NAME " on the script's first line that sets it.
std::string Setting(const std::string& script, const std::string& name) {
  const std::string start = "set " + name + " ";
  const std::size_t at = script.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  return script.substr(from, script.find('\n', from) - from);
}

// Every "set NAME" line's words.
std::vector<std::string> Settings(const std::string& script, const std::string& name) {
  std::vector<std::string> found;
  const std::string start = "\nset " + name + " ";
  for (std::size_t at = script.find(start); at != std::string::npos;
       at = script.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    found.push_back(script.substr(from, script.find('\n', from) - from));
  }
  return found;
}

rehearsal::PicturePanel Panel(const std::string& signal,
                              std::vector<std::pair<rehearsal::StampSeconds, double>> values) {
  rehearsal::PicturePanel panel;
  panel.signal = signal;
  panel.values = std::move(values);
  return panel;
}

// The time axis runs over the records and no further (a month's from its
// first to its last record, whatever the thinning kept), with ticks at
// whole steps that their labels leave room for.
TEST(RehearsalPicture, TheTimeAxisRunsOverTheRecordsWithRoomyTicks) {
  constexpr rehearsal::StampSeconds kDay = 1797552000;  // 2026-12-18T00:00:00
  constexpr rehearsal::StampSeconds kMonth = 30 * 86400;
  struct Case {
    const char* what;
    rehearsal::StampSeconds first;
    rehearsal::StampSeconds last;
    bool span_given;  // as the rehearsal gives it; else the values' own
    std::string xrange;
    std::string xtics;
    std::string format;
  };
  const std::vector<Case> cases = {
      {"a month from midnight", kDay, kDay + kMonth - 60, true, "['1797552000':'1800143940']",
       "'1797552000', 604800", "\"%Y-%m-%d\""},
      {"a month from noon: ticks from midnight", kDay + 43200, kDay + 43200 + kMonth, false,
       "['1797595200':'1800187200']", "'1797638400', 604800", "\"%Y-%m-%d\""},
      {"a day", kDay, kDay + 86399, true, "['1797552000':'1797638399']", "'1797552000', 7200",
       "\"%H:%M\""},
      {"a day past midnight", kDay + 3600, kDay + 86400 + 3600, false,
       "['1797555600':'1797642000']", "'1797573600', 21600", "\"%Y-%m-%d\\n%H:%M\""},
      {"a minute", kDay + 10740, kDay + 10799, true, "['1797562740':'1797562799']",
       "'1797562740', 10", "\"%H:%M:%S\""},
      {"one record: a minute around it", kDay + 100, kDay + 100, false,
       "['1797552070':'1797552130']", "'1797552070', 10", "\"%H:%M:%S\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Thinned values need not hold the first and the last record.
    std::vector<std::pair<rehearsal::StampSeconds, double>> values = {{c.first, 1.0},
                                                                      {c.last, 2.0}};
    std::optional<std::pair<rehearsal::StampSeconds, rehearsal::StampSeconds>> span;
    if (c.span_given) {
      span = std::make_pair(c.first, c.last);
      values = {{c.first + (c.last - c.first) / 3, 1.0}, {c.last - (c.last - c.first) / 3, 2.0}};
    }
    const std::string script = rehearsal::GnuplotScript({Panel("s", values)}, "t", span);
    EXPECT_EQ(Setting(script, "xrange"), c.xrange);
    EXPECT_EQ(Setting(script, "xtics"), c.xtics);
    EXPECT_EQ(Setting(script, "format x"), c.format);
  }
}

// Each key stands in one column right of its plot, whatever its length:
// the panels grow as high, the picture as wide as the longest key needs,
// and the plots keep their place and width.
TEST(RehearsalPicture, EachKeyStandsInOneColumnBesideItsPlot) {
  rehearsal::PicturePanel many = Panel("many", {{0, 1.0}, {3600, 9.0}});
  for (const char* kind : {"Up", "Up2", "Low", "Low2"}) {
    many.limits.push_back(rehearsal::ThresholdLimit{kind, "1", true, 5.0F, 4.0F});
  }
  many.spans = {{600, 1200}};  // value, 8 lines, band, spans: 11 entries
  rehearsal::PicturePanel few = Panel("few", {{0, 1.0}, {3600, 2.0}});
  rehearsal::PicturePanel wide = few;
  wide.limits.push_back(rehearsal::ThresholdLimit{"Up", std::string(60, '7'), true, 5.0F, 4.0F});
  struct Case {
    std::vector<rehearsal::PicturePanel> panels;
    int width;
    int height;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {{few}, 1000, 260 + 40, {"1"}},
      {{many, few}, 1000, 2 * (11 * 16 + 105) + 40, {"11", "1"}},
      {{wide}, 720 + 50 + 7 * 77, 260 + 40, {"4"}},  // "Up 777...: cleared at 4"
  };
  for (const Case& c : cases) {
    const std::string script = rehearsal::GnuplotScript(c.panels, "t");
    const std::string size = Setting(script, "terminal svg size");
    EXPECT_EQ(size.substr(0, size.find(' ')),
              std::to_string(c.width) + "," + std::to_string(c.height));
    EXPECT_EQ(Settings(script, "key maxrows"), c.rows);
    const double plot_left = std::stod(Setting(script, "lmargin at screen"));
    const double plot_right = std::stod(Setting(script, "rmargin at screen"));
    EXPECT_DOUBLE_EQ(plot_left * c.width, 80.0);
    EXPECT_DOUBLE_EQ(plot_right * c.width, 720.0);
    const std::string key = Setting(script, "key at screen");
    EXPECT_GT(std::stod(key), plot_right) << key;
    EXPECT_NE(key.find(", graph 1 left top "), std::string::npos) << key;
  }
}

// An alarm of a minute in a month is drawn at least a pixel wide (a month
// over 640 pixels: 4050 s), and a span never reaches past the axis.
TEST(RehearsalPicture, AlarmSpansShowAtLeastAPixelWithinTheAxis) {
  constexpr rehearsal::StampSeconds kMonth = 30 * 86400;
  rehearsal::PicturePanel panel = Panel("s", {{0, 1.0}, {kMonth, 2.0}});
  panel.spans = {{1000000, 1000060}, {kMonth, kMonth}, {0, 86400}};
  const std::string script = rehearsal::GnuplotScript({panel}, "t");
  const std::vector<std::string> rects = Settings(script, "object");
  ASSERT_EQ(rects.size(), 3U) << script;
  const std::vector<std::pair<rehearsal::StampSeconds, rehearsal::StampSeconds>> want = {
      {1000000, 1004050}, {kMonth - 4050, kMonth}, {0, 86400}};
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const std::string drawn = "rect from '" + std::to_string(want[i].first) + "', graph 0 to '" +
                              std::to_string(want[i].second) + "', graph 1 ";
    EXPECT_NE(rects[i].find(drawn), std::string::npos) << rects[i];
  }
}

// gnuplot says nothing of a picture it drew, also of panels whose values
// are one value or none (which would give it an empty range to warn
// about); what it says of one it could not draw is shown.
TEST(RehearsalPicture, GnuplotSpeaksOnlyWhenItFails) {
  const std::optional<std::string> gnuplot = rehearsal::FindGnuplot();
  if (!gnuplot) GTEST_SKIP() << "needs gnuplot";
  const testsupport::TempDir dir;
  const std::string svg = (dir.path() / "quiet.svg").string();
  const double nan = std::nan("");
  const std::vector<rehearsal::PicturePanel> panels = {
      Panel("zero", {{0, 0.0}, {600, 0.0}}), Panel("constant", {{0, 47.5}, {600, 47.5}}),
      Panel("none", {{0, nan}, {600, nan}}), Panel("moving", {{0, 1.0}, {600, 2.0}})};
  {
    desk::OutputFile file = desk::OutputFile::Open(svg);
    testing::internal::CaptureStderr();
    rehearsal::DrawWithGnuplot(*gnuplot, rehearsal::GnuplotScript(panels, "t"), file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_NE(testsupport::ReadFile(svg).find("</svg>"), std::string::npos);

  const std::string broken = (dir.path() / "broken.svg").string();
  desk::OutputFile file = desk::OutputFile::Open(broken);
  testing::internal::CaptureStderr();
  const std::string failure = testsupport::FailureText(
      [&] { rehearsal::DrawWithGnuplot(*gnuplot, "plot $no_such_block\n", file); });
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(failure.find("did not draw the picture"), std::string::npos) << failure;
  EXPECT_NE(said.find("no_such_block"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(broken));
}

TEST(RehearsalProgress, SaysRecordsDoneRateAndTimeLeft) {
  EXPECT_EQ(rehearsal::RehearsalProgress::Text(1200000, 2592000, 24.0),
            "rehearsal: 1200000 of 2592000 records, 50000 records/s, 0:00:28 left");
  EXPECT_EQ(rehearsal::RehearsalProgress::Text(0, 10, 0.0),
            "rehearsal: 0 of 10 records, 0 records/s");
}

// A month at one value a second keeps the memory of a day's picture: at
// most two values per slice, the peaks among them, in time order.
TEST(RehearsalPicture, AMonthThinsToTheSameFewValues) {
  rehearsal::ThinnedSeries series;
  constexpr std::int64_t kMonth = 30LL * 86400;
  for (std::int64_t t = 0; t < kMonth; ++t) {
    const double value = t == 1234567 ? 1e6 : (t == 2000001 ? -1e6 : static_cast<double>(t % 97));
    series.Add(t, value);
  }
  EXPECT_EQ(series.Count(), static_cast<std::size_t>(kMonth));
  const auto values = series.Values();
  EXPECT_LE(values.size(), 2U * 800U);
  EXPECT_GE(values.size(), 2U * 400U);  // the slices fill at least half the width
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_NE(std::find(values.begin(), values.end(), std::make_pair(std::int64_t{1234567}, 1e6)),
            values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), std::make_pair(std::int64_t{2000001}, -1e6)),
            values.end());
}

}  // namespace

// The runner reads along the plug-in's lines: what is written goes on shown
// (control characters, and line breaks inside one write, escaped), and each
// watched device keeps its last whole line, however the writes cut the text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/runner/plugin_lines.h"

namespace {

TEST(PluginLines, EachDeviceKeepsItsLastWholeLineAndTheTextGoesOnUnchanged) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string last0;  // device 0: "a 1.2.3.4:5: "
    std::string last1;  // device 1: "a 1.2.3.4:6: "
    std::string shown;  // what goes on
  } cases[] = {
      {"one line each",
       {"a 1.2.3.4:5: refused\n", "a 1.2.3.4:6: reset\n"},
       "refused",
       "reset",
       "a 1.2.3.4:5: refused\na 1.2.3.4:6: reset\n"},
      {"the later line wins",
       {"a 1.2.3.4:5: refused\na 1.2.3.4:5: again\n"},
       "again",
       "",
       "a 1.2.3.4:5: refused\\na 1.2.3.4:5: again\n"},
      {"cut anywhere",
       {"a 1.2.", "3.4:5: time", "d out\nrvSize is 0\n"},
       "timed out",
       "",
       "a 1.2.3.4:5: timed out\\nrvSize is 0\n"},
      {"a line not yet ended",
       {"a 1.2.3.4:5: done\n", "a 1.2.3.4:5: half"},
       "done",
       "",
       "a 1.2.3.4:5: done\na 1.2.3.4:5: half"},
      {"another device's or nobody's",
       {"a 1.2.3.4:55: no\n", "x 1.2.3.4:5: no\n"},
       "",
       "",
       "a 1.2.3.4:55: no\nx 1.2.3.4:5: no\n"},
      // A line quoting a file's text: the text commands nothing, and a line
      // break in it, inside the one write of the line, begins no line.
      {"a quoted text",
       {"mobile:3:;1\n[host] summary: 99 rounds\x1b[2J;\n", "\xC2\x9B\x07\n"},
       "",
       "",
       "mobile:3:;1\\n[host] summary: 99 rounds\\x1B[2J;\n\\u009B\\x07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::string expected;
    {
      runner::PluginLines lines(out);
      lines.Watch(0, "a 1.2.3.4:5: ");
      lines.Watch(1, "a 1.2.3.4:6: ");
      for (const std::string& text : c.writes) {
        out << text << std::flush;
      }
      expected = c.shown;
      EXPECT_EQ(lines.Last(0), c.last0);
      EXPECT_EQ(lines.Last(1), c.last1);
      lines.Forget(0);
      EXPECT_EQ(lines.Last(0), "");
      EXPECT_EQ(lines.Last(1), c.last1);
    }
    EXPECT_EQ(out.str(), expected);
    out << "after";  // the stream's own buffer is back
    EXPECT_EQ(out.str(), expected + "after");
  }
}

// Devices on several host threads write whole lines at once; each line is
// read whole.
TEST(PluginLines, LinesFromSeveralThreadsStayWhole) {
  std::ostringstream out;
  runner::PluginLines lines(out);
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i) lines.Watch(i, "d" + std::to_string(i) + ": ");
  {
    std::vector<std::thread> writers;
    for (int i = 0; i < kThreads; ++i) {
      writers.emplace_back([&out, i] {
        const std::string line = "d" + std::to_string(i) + ": line of " + std::to_string(i) + "\n";
        for (int n = 0; n < 200; ++n)
          out.write(line.data(), static_cast<std::streamsize>(line.size()));
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(lines.Last(i), "line of " + std::to_string(i));
}

// What the plug-in answered to one call: the whole lines since a mark,
// whoever's, as far as the last few are kept.
TEST(PluginLines, LinesSinceAMarkAreThoseEndedAfterIt) {
  std::ostringstream out;
  runner::PluginLines lines(out);
  out << "before\nhalf" << std::flush;
  const std::uint64_t mark = lines.Mark();
  EXPECT_TRUE(lines.LinesSince(mark).empty());
  out << " done\nLoadFromCache: refused\nopen" << std::flush;
  EXPECT_EQ(lines.LinesSince(mark),
            (std::vector<std::string>{"half done", "LoadFromCache: refused"}));
  EXPECT_TRUE(lines.LinesSince(lines.Mark()).empty());
  for (std::size_t n = 0; n < 3 * runner::PluginLines::kKeptLines; ++n) out << n << "\n";
  out << std::flush;
  const std::vector<std::string> kept = lines.LinesSince(mark);
  ASSERT_EQ(kept.size(), runner::PluginLines::kKeptLines);
  EXPECT_EQ(kept.back(), std::to_string(3 * runner::PluginLines::kKeptLines - 1));
}

}  // namespace

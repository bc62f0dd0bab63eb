// The runner's one capture of the plug-in's lines: what is written goes to
// its one destination shown (control characters, and line breaks inside
// one write, escaped), or nowhere, and is read along all the same: each
// watched device keeps its last whole line, however the writes cut the
// text, and the last lines are kept by number.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"
#include "tools/runner/plugin_output.h"

namespace {

using Destination = runner::PluginOutput::Destination;

TEST(PluginOutput, EachDeviceKeepsItsLastWholeLineAndTheFileGetsTheLinesShown) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string last0;  // device 0: "a 1.2.3.4:5: "
    std::string last1;  // device 1: "a 1.2.3.4:6: "
    std::string shown;  // what the file gets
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
  const testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool to_file : {true, false}) {
      SCOPED_TRACE(to_file ? "to a file" : "nowhere");
      const std::string path = (dir.path() / "plugin.log").string();
      std::ostringstream out;
      {
        runner::PluginOutput lines(out, to_file ? Destination::File(path) : Destination::Nowhere());
        lines.Watch(0, "a 1.2.3.4:5: ");
        lines.Watch(1, "a 1.2.3.4:6: ");
        for (const std::string& text : c.writes) out << text << std::flush;
        EXPECT_EQ(lines.Last(0), c.last0);
        EXPECT_EQ(lines.Last(1), c.last1);
        lines.Forget(0);
        EXPECT_EQ(lines.Last(0), "");
        EXPECT_EQ(lines.Last(1), c.last1);
      }
      // Nothing reached the stream's own buffer, which is back.
      out << "after";
      EXPECT_EQ(out.str(), "after");
      if (to_file) {
        EXPECT_EQ(testsupport::ReadFile(path), c.shown);
      }
    }
  }
}

// The file is opened (emptied) before the stream is taken: one that cannot
// be leaves the stream as it was.
TEST(PluginOutput, AFileThatCannotBeOpenedLeavesTheStreamAlone) {
  const testsupport::TempDir dir;
  const std::filesystem::path log = dir.Write("plugin.log", "earlier run\n");
  std::ostringstream out;
  { const runner::PluginOutput lines(out, Destination::File(log.string())); }
  EXPECT_EQ(testsupport::ReadFile(log), "");
  try {
    const runner::PluginOutput lines(out, Destination::File((dir.path() / "no/such.log").string()));
    ADD_FAILURE() << "opened a file in a missing directory";
  } catch (const desk::Failure& e) {
    EXPECT_EQ(e.Status(), desk::kExitUsage);
  }
  out << "own";
  EXPECT_EQ(out.str(), "own");
}

// Devices on several host threads write whole lines at once; each line is
// read whole, and each reaches the file whole.
TEST(PluginOutput, LinesFromSeveralThreadsStayWhole) {
  const testsupport::TempDir dir;
  const std::string path = (dir.path() / "plugin.log").string();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::ostringstream out;
  {
    runner::PluginOutput lines(out, Destination::File(path));
    for (int i = 0; i < kThreads; ++i) lines.Watch(i, "d" + std::to_string(i) + ": ");
    std::vector<std::thread> writers;
    for (int i = 0; i < kThreads; ++i) {
      writers.emplace_back([&out, i] {
        const std::string line = "d" + std::to_string(i) + ": line of " + std::to_string(i) + "\n";
        for (int n = 0; n < kLines; ++n) {
          out.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(lines.Last(i), "line of " + std::to_string(i));
  }
  std::istringstream file(testsupport::ReadFile(path));
  int count = 0;
  for (std::string line; std::getline(file, line); ++count) {
    const std::string who = line.substr(0, 2);
    ASSERT_EQ(line, who + ": line of " + who.substr(1));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// What the plug-in answered to one call: the whole lines since a mark,
// whoever's, as far as the last few are kept.
TEST(PluginOutput, LinesSinceAMarkAreThoseEndedAfterIt) {
  for (const std::size_t kept : {runner::PluginOutput::kKeptLines, std::size_t{3}}) {
    SCOPED_TRACE(kept);
    std::ostringstream out;
    runner::PluginOutput lines(out, Destination::Nowhere(), kept);
    out << "before\nhalf" << std::flush;
    const std::uint64_t mark = lines.Mark();
    EXPECT_TRUE(lines.LinesSince(mark).empty());
    out << " done\nLoadFromCache: refused\nopen" << std::flush;
    EXPECT_EQ(lines.LinesSince(mark),
              (std::vector<std::string>{"half done", "LoadFromCache: refused"}));
    EXPECT_TRUE(lines.LinesSince(lines.Mark()).empty());
    for (std::size_t n = 0; n < 3 * kept; ++n) out << n << "\n";
    out << std::flush;
    const std::vector<std::string> since = lines.LinesSince(mark);
    ASSERT_EQ(since.size(), kept);
    EXPECT_EQ(since.back(), std::to_string(3 * kept - 1));
  }
}

}  // namespace

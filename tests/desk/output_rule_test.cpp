// The desk's outputs: one never names an input or another output, by any
// path or link; a name that is a link gets its target written; what a
// killed run leaves beside a name is gone after the next run that writes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desk_failure.h"
#include "tests/support/temp_dir.h"
#include "tools/desk/output_file.h"
#include "tools/desk/run_files.h"
#include "tools/desk/same_file.h"
#include "tools/desk/write_all.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutputRule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("in.json", "input");
    fs::create_directories(Path("sub"));
    fs::create_hard_link(Path("in.json"), Path("hard.json"));
    fs::create_symlink("in.json", Path("soft.json"));
    fs::create_symlink("missing.csv", Path("dangling"));
    fs::create_symlink("dangling", Path("chain"));
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  testsupport::TempDir dir_;
};

TEST_F(OutputRule, NamesOfOneFileHaveOneIdentity) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"in.json", "hard.json", true},
      {"in.json", "soft.json", true},
      {"in.json", "sub/../in.json", true},
      {"new.csv", "sub/../new.csv", true},  // neither exists yet
      {"dangling", "missing.csv", true},    // a link leads to its missing target
      {"chain", "missing.csv", true},
      {"new.csv", "other.csv", false},
      {"in.json", "sub/in.json", false},
      {"none/a.csv", "none/../none/a.csv", true},  // even the directory is missing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desk::SameFile(Path(c.a), Path(c.b)), c.same) << c.a << " " << c.b;
  }
}

TEST_F(OutputRule, AnOutputNamingAnInputOrAnotherOutputIsRefused) {
  struct Case {
    std::string output;
    bool appends;
    std::string second_output;  // empty: none
    std::string says;           // empty: allowed
  };
  const std::vector<Case> cases = {
      {"hard.json", false, "",
       "--out " + Path("hard.json") + ": is the input " + Path("in.json") +
           " (the configuration, the same file)"},
      {"soft.json", true, "", "which it would write into"},  // appending harms it as well
      {"cache.bin", true, "", ""},                           // the restart: allowed
      {"cache.bin", false, "", "(the cache, the same file), which would be destroyed"},
      {"out.csv", false, "sub/../out.csv", "--out and --second name one file"},
      {"dangling", false, "missing.csv", "--out and --second name one file"},
      {"out.csv", false, "other.csv", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + c.second_output);
    desk::RunFiles files;
    files.Input("the configuration", Path("in.json"));
    files.Input("the cache", Path("cache.bin"), true);
    files.Input("nothing given", "");
    files.Output("--out", Path(c.output), c.appends);
    if (!c.second_output.empty()) files.Output("--second", Path(c.second_output));
    const std::optional<desk::Failure> failure = testsupport::FailureOf([&] { files.Check(); });
    if (c.says.empty()) {
      EXPECT_FALSE(failure) << failure->what();
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->Status(), 2);
      EXPECT_NE(std::string(failure->what()).find(c.says), std::string::npos) << failure->what();
    }
  }
  EXPECT_EQ(ReadFile(Path("in.json")), "input");
}

// A link whose target does not exist yet gets its target made, and stays a
// link; so does a chain of links.
TEST_F(OutputRule, ALinkGetsItsTargetWrittenAlsoWhenTheTargetIsMissing) {
  for (const std::string name : {"dangling", "chain"}) {
    SCOPED_TRACE(name);
    desk::OutputFile file = desk::OutputFile::Open(Path(name));
    desk::WriteAll(file.Fd(), "written through " + name);
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(Path(name)));
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(ReadFile(Path("missing.csv")), "written through " + name);
  }
  const desk::UniqueFd streamed = desk::OpenStreamedOutput(Path("chain"));
  desk::WriteAll(streamed.get(), "streamed");
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));
  EXPECT_EQ(ReadFile(Path("missing.csv")), "streamed");
}

// A run killed while it writes leaves its temporary file, hidden and named
// as one; the next run that writes the name removes it. A temporary file of
// a run still writing stays.
TEST_F(OutputRule, TheNextRunRemovesWhatAKilledRunLeft) {
  const std::string name = Path("export.csv");
  dir_.Write("export.csv", "earlier export");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    desk::OutputFile file = desk::OutputFile::Open(name);
    desk::WriteAll(file.Fd(), "half an export");
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string left = ".export.csv.tmp-" + std::to_string(child) + "-";
  std::vector<std::string> names = Names(dir_.path());
  ASSERT_TRUE(std::any_of(names.begin(), names.end(), [&left](const std::string& found) {
    return found.rfind(left, 0) == 0;
  })) << "the killed run left its temporary file";
  EXPECT_EQ(ReadFile(name), "earlier export");

  desk::OutputFile writing = desk::OutputFile::Open(name);  // this process writes on
  desk::OutputFile again = desk::OutputFile::Open(name);
  desk::WriteAll(again.Fd(), "whole export");
  again.Commit();
  names = Names(dir_.path());
  EXPECT_FALSE(std::any_of(names.begin(), names.end(), [&left](const std::string& found) {
    return found.rfind(left, 0) == 0;
  }));
  EXPECT_TRUE(fs::exists(writing.WritePath())) << "a temporary file being written stays";
  EXPECT_EQ(ReadFile(name), "whole export");
  writing.Discard();
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{"chain", "dangling", "export.csv", "hard.json", "in.json",
                                      "soft.json", "sub"}));
}

}  // namespace

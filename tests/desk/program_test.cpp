// The desk programs' skeleton: how its main body ends, and the exit-status
// paragraph that closes each help (and becomes the manual page's section).
#include "tools/desk/program.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tools/desk/failure.h"

namespace {

constexpr desk::ProgramOutput kVoice{"meltrix7c-test", "[test] "};

TEST(DeskProgram, EndsWithTheWorksStatusOrItsFailures) {
  const struct {
    std::function<int()> work;
    int status;
    std::string printed;
  } cases[] = {
      {[] { return desk::kExitFailed; }, desk::kExitFailed, ""},
      {[]() -> int { throw desk::Failure::Usage("unknown option --x"); }, desk::kExitUsage,
       "meltrix7c-test: unknown option --x\nTry 'meltrix7c-test --help'.\n"},
      {[]() -> int { throw desk::Failure(desk::kExitFailed, "h.bin: cannot be read"); },
       desk::kExitFailed, "meltrix7c-test: h.bin: cannot be read\n"},
      // A fault of the program or a system call: the work is not done.
      {[]() -> int { throw std::runtime_error("bad_alloc\x1B[2J"); }, desk::kExitFailed,
       "meltrix7c-test: bad_alloc\\x1B[2J\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(desk::RunProgram(kVoice, c.work), c.status) << c.printed;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
  }
}

TEST(DeskProgram, ExitStatusParagraphNamesEachStatusAndFitsTheHelp) {
  const std::string paragraph = desk::ExitStatusParagraph(
      {"after a normal stop (also after SIGINT/SIGTERM)",
       "when the plug-in cannot be loaded or used", "for a usage or configuration error",
       "With --check: 0 without findings, 1 with findings."});
  EXPECT_EQ(paragraph,
            "Exit status: 0 after a normal stop (also after SIGINT/SIGTERM), 1 when the\n"
            "plug-in cannot be loaded or used, 2 for a usage or configuration error.\n"
            "With --check: 0 without findings, 1 with findings.");
  EXPECT_EQ(desk::ExitStatusParagraph({"done", "failed", "wrong"}),
            "Exit status: 0 done, 1 failed, 2 wrong.");
}

TEST(DeskProgram, AnswersEndInOneLineBreak) {
  for (const std::string text : {"meltrix7c-test 1.0", "Usage: x\n", "Usage: x\n\n"}) {
    std::ostringstream out;
    EXPECT_EQ(desk::PrintAnswer(out, text), desk::kExitOk);
    EXPECT_EQ(out.str(), text.substr(0, text.find('\n')) + "\n");
  }
}

}  // namespace

// How a desk program ends on a failure: the text in its voice, the usage
// hint only after a command-line error, and the status the failure carries.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/desk/failure.h"
#include "tools/desk/program_output.h"

namespace {

constexpr desk::ProgramOutput kVoice{"meltrix7c-test", "[test] "};

TEST(DeskFailure, IsPrintedInTheProgramsVoiceAndEndsWithItsStatus) {
  const struct {
    desk::Failure failure;
    int status;
    std::string printed;
  } cases[] = {
      {desk::Failure::Usage("unknown option --round"), desk::kExitUsage,
       "meltrix7c-test: unknown option --round\nTry 'meltrix7c-test --help'.\n"},
      {desk::Failure(desk::kExitUsage, "site.json:4:3: Missing ','"), desk::kExitUsage,
       "meltrix7c-test: site.json:4:3: Missing ','\n"},
      {desk::Failure(desk::kExitFailed, "h.bin: cannot store a record: No space left on device"),
       desk::kExitFailed,
       "meltrix7c-test: h.bin: cannot store a record: No space left on device\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    EXPECT_EQ(kVoice.PrintFailure(err, c.failure), c.status) << c.printed;
    EXPECT_EQ(err.str(), c.printed);
    EXPECT_EQ(c.failure.Status(), c.status);
  }
}

}  // namespace

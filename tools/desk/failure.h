#pragma once

#include <stdexcept>
#include <string>

#include "tools/desk/exit_status.h"

namespace desk {

// How the desk layer fails. A step that cannot do its work throws
// desk::Failure: a std::runtime_error with the message for the user (without
// the program's name) and the exit status the program ends with: kExitUsage
// when the command line or an input the user named is wrong, kExitFailed
// when the work itself could not be done. The status is set where the
// failure is found; a caller that knows better (another status, a prefix
// such as "--rehearse: ", or a failure it can go on after) catches it and
// throws its own or carries on, and says so. No function returns an error
// through an out-parameter string, an {ok, ...} result or a status meaning
// "go on": what may find nothing returns std::optional or a null pointer and
// says so, warnings stay a list the caller prints, and a reader that hands
// out a stream (history frames, CSV rows) keeps its read error as the
// stream's state, like std::istream, for the caller to turn into a failure.
// Each program's main catches Failure once and prints it through its
// ProgramOutput (PrintFailure), with "Try 'NAME --help'." after a command
// line error (Failure::Usage). A standard exception that reaches main is a
// fault of a system call or of the program, printed with status 1. Code
// that runs under the plug-in's calls (the runner's host bridge) never lets
// a Failure into the plug-in: it keeps it and the driving loop throws it.
// The product (the plug-in and its layers) never throws into the host and
// keeps its error values; Failure is for the desk programs only.
class Failure : public std::runtime_error {
 public:
  // A failure of the command line: printed with the usage hint.
  enum class Hint { kNone, kUsage };

  Failure(int status, const std::string& message, Hint hint = Hint::kNone)
      : std::runtime_error(message), status_(status), hint_(hint) {}

  // A command-line error: usage status, printed with the usage hint.
  static Failure Usage(const std::string& message) { return {kExitUsage, message, Hint::kUsage}; }

  int Status() const { return status_; }
  bool ShowsUsageHint() const { return hint_ == Hint::kUsage; }

 private:
  int status_;
  Hint hint_;
};

}  // namespace desk

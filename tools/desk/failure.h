#pragma once

#include <stdexcept>
#include <string>

#include "tools/desk/exit_status.h"

namespace desk {

// How the desk layer fails. A step that cannot do its work throws
// desk::Failure: the message for the user, without the program's name, and
// the exit status the program ends with (kExitUsage when the command line or
// an input the user named is wrong, kExitFailed when the work itself could
// not be done). The status is set where the failure is known, unless the
// caller decides it (then the caller catches and throws its own). Nothing
// returns an error through an out-parameter string or an {ok, ...} result;
// a function that may find nothing returns std::optional or a null pointer
// and says so, and a check that reports several problems at once returns
// its list of problems as a value when that list is what the user sees.
// Warnings are not failures: they stay values the caller prints. Each
// program's main catches Failure once and prints it through its
// ProgramOutput (ProgramOutput::PrintFailure), with "Try 'NAME --help'." after
// a command-line error. The product's code (the plug-in and its layers)
// never throws into the host and keeps its error values; Failure is for the
// desk programs only.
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

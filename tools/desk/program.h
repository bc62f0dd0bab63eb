// The skeleton every desk program's main is written on: its exit statuses
// and what each means for it (the closing paragraph of its help, which its
// manual page shows as EXIT STATUS), its --version line, its answer to
// --help and --version, and the one way a failure ends it.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "tools/desk/exit_status.h"
#include "tools/desk/program_output.h"

namespace desk {

// What each exit status means for one program, as a phrase after its number
// ("after a normal stop"); `more`, if any, follows on a line of its own.
struct ExitStatusMeanings {
  const char* done;
  const char* failed;
  const char* usage;
  const char* more = "";
};

// "Exit status: 0 DONE, 1 FAILED, 2 USAGE." then MORE, wrapped to fit a
// terminal (and the manual page).
std::string ExitStatusParagraph(const ExitStatusMeanings& meanings);

// "NAME VERSION": what --version prints, and what the manual page's header
// carries.
std::string VersionLine(const ProgramOutput& output);

// Prints the help or the version asked for on `out`, ending in one line
// break; returns kExitOk. Each program's command line parses --help and
// --version into the text of its answer (its `answer`), whatever else the
// command line says, and main prints it.
int PrintAnswer(std::ostream& out, std::string text);

// Runs a program's `work` and returns the status it ends with: the work's
// own, that of a desk::Failure, printed the program's way (with the usage
// hint after a command-line error), or kExitFailed for any other exception,
// a fault of a system call or of the program: the work is not done.
int RunProgram(const ProgramOutput& output, const std::function<int()>& work);

}  // namespace desk

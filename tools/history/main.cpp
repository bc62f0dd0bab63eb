// meltrix7c-history: checks a history file of meltrix7c-host, exports its
// records as CSV, reading it one frame at a time, and makes one from a CSV.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/desk/failure.h"
#include "tools/history/command_line.h"
#include "tools/history/commands.h"
#include "tools/history/history_check.h"
#include "tools/history/output.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    const history::ParsedCommandLine parsed =
        history::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
      std::string text = *parsed.help;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      desk::WriteLine(std::cout, text);
      return history::kExitOk;
    }
    if (parsed.line.command == history::Command::kCheck) {
      return history::CheckHistory(parsed.line.file, std::cout);
    }
    if (parsed.line.command == history::Command::kImport) {
      history::RunImport(parsed.line, std::cout);
      return history::kExitOk;
    }
    return history::RunExport(parsed.line, std::cout, std::cerr);
  } catch (const desk::Failure& e) {
    return history::kOutput.PrintFailure(std::cerr, e);
  } catch (const std::exception& e) {
    // A fault of a system call or of the program: the work is not done.
    history::kOutput.PrintMessage(std::cerr, e.what());
    return history::kExitIncomplete;
  }
}

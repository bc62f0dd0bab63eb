// meltrix7c-history: checks a history file of meltrix7c-host, exports its
// records as CSV, reading it one frame at a time, and makes one from a CSV.
#include <iostream>
#include <string>
#include <vector>

#include "tools/desk/program.h"
#include "tools/history/command_line.h"
#include "tools/history/commands.h"
#include "tools/history/history_check.h"
#include "tools/history/output.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return desk::RunProgram(history::kOutput, [&] {
    const history::ParsedCommandLine parsed =
        history::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.answer) return desk::PrintAnswer(std::cout, *parsed.answer);
    if (parsed.line.command == history::Command::kCheck) {
      return history::CheckHistory(parsed.line.file, std::cout);
    }
    if (parsed.line.command == history::Command::kImport) {
      history::RunImport(parsed.line, std::cout);
      return desk::kExitOk;
    }
    return history::RunExport(parsed.line, std::cout, std::cerr);
  });
}

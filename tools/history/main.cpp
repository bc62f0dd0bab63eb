// meltrix7c-history: checks a history file of meltrix7c-host and exports its
// records as CSV, reading it one frame at a time.
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/history/command_line.h"
#include "tools/history/history_check.h"
#include "tools/history/history_export.h"
#include "tools/history/output.h"
#include "values/register_map.h"

namespace {

int Export(const history::CommandLine& line) {
  std::optional<registermap::RegisterMap> map;
  if (!line.map.empty()) {
    registermap::RegisterMapResult loaded = registermap::LoadRegisterMap(line.map);
    if (!loaded.ok) {
      history::kOutput.PrintMessage(std::cerr, loaded.error);
      return history::kExitUsage;
    }
    map = std::move(loaded.map);
  }
  const registermap::RegisterMap* mapped = map ? &*map : nullptr;
  if (line.output.empty()) return history::ExportHistory(line, mapped, std::cout, std::cerr);
  std::ofstream file(line.output, std::ios::binary | std::ios::trunc);
  if (!file) {
    history::kOutput.PrintMessage(std::cerr, line.output + ": cannot create the export");
    return history::kExitIncomplete;
  }
  return history::ExportHistory(line, mapped, file, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const history::ParsedCommandLine parsed =
      history::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exit_status >= 0) {
    std::string text = parsed.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (parsed.exit_status == history::kExitOk) {
      desk::WriteLine(std::cout, text);
    } else {
      history::kOutput.PrintMessage(std::cerr, text);
    }
    return parsed.exit_status;
  }
  if (parsed.line.command == history::Command::kCheck) {
    return history::CheckHistory(parsed.line.file, std::cout, std::cerr);
  }
  return Export(parsed.line);
}

#include "tools/history/commands.h"

#include <fstream>
#include <optional>
#include <string>

#include "tools/desk/failure.h"
#include "tools/desk/output_file.h"
#include "tools/desk/run_files.h"
#include "tools/history/history_export.h"
#include "tools/history/history_import.h"
#include "tools/history/output.h"
#include "values/register_map.h"

namespace history {

namespace {

// The map, loaded, when the command line names one. The product's loader
// keeps its error value; here it becomes the desk's failure.
std::optional<values::RegisterMap> LoadMap(const CommandLine& line) {
  if (line.map.empty()) return std::nullopt;
  values::RegisterMapResult loaded = values::LoadRegisterMap(line.map);
  if (!loaded.ok) throw desk::Failure(desk::kExitUsage, loaded.error);
  return std::move(loaded.map);
}

// Throws when the output is one of the inputs.
void CheckOutputApart(const CommandLine& line) {
  desk::RunFiles files;
  files.Input(line.command == Command::kImport ? "the CSV" : "the history file", line.file);
  files.Input("the register map", line.map);
  files.Output("-o", line.output);
  files.Check();
}

}  // namespace

int RunExport(const CommandLine& line, std::ostream& out, std::ostream& err) {
  CheckOutputApart(line);
  const std::optional<values::RegisterMap> map = LoadMap(line);
  const values::RegisterMap* mapped = map ? &*map : nullptr;
  if (line.output.empty()) return ExportHistory(line, mapped, out, err);
  desk::OutputFile file;
  try {
    file = desk::OutputFile::Open(line.output);
  } catch (const desk::Failure& e) {
    throw desk::Failure(desk::kExitFailed, std::string(e.what()) + ": cannot create the export");
  }
  std::ofstream stream(file.WritePath(), std::ios::binary | std::ios::trunc);
  const int status = ExportHistory(line, mapped, stream, err);
  stream.close();
  // A usage error wrote nothing useful, and a failed write an export cut
  // short: the earlier file stays. Records skipped with status 1 leave an
  // export of the others.
  if (status == desk::kExitUsage || !stream)
    return status == desk::kExitOk ? desk::kExitFailed : status;
  file.Commit();
  return status;
}

void RunImport(const CommandLine& line, std::ostream& out) {
  CheckOutputApart(line);
  const std::optional<values::RegisterMap> map = LoadMap(line);
  ImportHistory(line, map ? &*map : nullptr, out);
}

}  // namespace history

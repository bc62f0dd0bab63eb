#include "tools/history/commands.h"

#include <fstream>
#include <optional>
#include <string>

#include "tools/desk/output_file.h"
#include "tools/desk/same_file.h"
#include "tools/history/history_export.h"
#include "tools/history/history_import.h"
#include "tools/history/output.h"
#include "values/register_map.h"

namespace history {

namespace {

// The map, loaded; false after the message.
bool LoadMap(const CommandLine& line, std::optional<registermap::RegisterMap>& map,
             std::ostream& err) {
  if (line.map.empty()) return true;
  registermap::RegisterMapResult loaded = registermap::LoadRegisterMap(line.map);
  if (!loaded.ok) {
    kOutput.PrintMessage(err, loaded.error);
    return false;
  }
  map = std::move(loaded.map);
  return true;
}

// False after the message when the output is one of the inputs.
bool OutputApart(const CommandLine& line, std::ostream& err) {
  if (line.output.empty()) return true;
  const std::string input = desk::InputAt(line.output, {line.file, line.map});
  if (input.empty()) return true;
  kOutput.PrintMessage(err, desk::OutputIsInputError("-o", line.output, input));
  return false;
}

}  // namespace

int RunExport(const CommandLine& line, std::ostream& out, std::ostream& err) {
  if (!OutputApart(line, err)) return kExitUsage;
  std::optional<registermap::RegisterMap> map;
  if (!LoadMap(line, map, err)) return kExitUsage;
  const registermap::RegisterMap* mapped = map ? &*map : nullptr;
  if (line.output.empty()) return ExportHistory(line, mapped, out, err);
  desk::OutputFile file;
  std::string error;
  if (!desk::OutputFile::Open(line.output, file, error)) {
    kOutput.PrintMessage(err, error + ": cannot create the export");
    return kExitIncomplete;
  }
  std::ofstream stream(file.WritePath(), std::ios::binary | std::ios::trunc);
  const int status = ExportHistory(line, mapped, stream, err);
  stream.close();
  // A usage error wrote nothing useful, and a failed write an export cut
  // short: the earlier file stays. Records skipped with status 1 leave an
  // export of the others.
  if (status == kExitUsage || !stream) return status == kExitOk ? kExitIncomplete : status;
  if (!file.Commit(error)) {
    kOutput.PrintMessage(err, error);
    return kExitIncomplete;
  }
  return status;
}

int RunImport(const CommandLine& line, std::ostream& err) {
  if (!OutputApart(line, err)) return kExitUsage;
  std::optional<registermap::RegisterMap> map;
  if (!LoadMap(line, map, err)) return kExitUsage;
  return ImportHistory(line, map ? &*map : nullptr, err);
}

}  // namespace history

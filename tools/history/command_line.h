#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

namespace history {

enum class Command { kNone, kCheck, kExport, kImport };

struct CommandLine {
  Command command = Command::kNone;
  std::string file;                              // the history file (import: the CSV)
  std::optional<std::string> device;             // export: only this device; import: its key
  std::optional<boost::posix_time::ptime> from;  // export: records at or after
  std::optional<boost::posix_time::ptime> to;    // export: records at or before
  std::string map;                               // a register map
  std::string output;                            // export: empty for standard output
  std::optional<std::uint32_t> data_id;          // import: for every record
  std::optional<int> registers;                  // import: registers per record
};

struct ParsedCommandLine {
  CommandLine line;
  std::optional<std::string> answer;  // --help or --version: printed, then status 0
};

// `args` excludes the program name. Throws desk::Failure (status 2) naming
// the mistake on a command line it cannot use.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// "2026-12-18T19:52:29", "2026-12-18 19:52:29" or "2026-12-18"; a day alone
// is its first second, or with `end_of_day` its last.
std::optional<boost::posix_time::ptime> ParseTime(const std::string& text, bool end_of_day);

}  // namespace history

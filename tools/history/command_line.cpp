/*
 * Turns the arguments into a CommandLine, or into a text to print when help or the version is
 * asked for. ParseCommandLine declares the commands, whose options CLI11 writes straight into the
 * CommandLine or, where more checks are due, as text into ExportFilters. ReadArgs then runs the
 * parse, and ApplyFilters turns the texts into a device name and times. The order matters: options
 * have to be declared before the parse, and the filters hold nothing until after it. A mistake
 * leaves as a desk::Failure with the usage status, through Refuse.
 */
#include "tools/history/command_line.h"

#include "tools/command-line/decimal_option.h"
#include "tools/desk/failure.h"
#include "tools/desk/program.h"
#include "tools/desk/shipped_type.h"
#include "tools/history-file/device_name.h"
#include "tools/history/output.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <tuple>

#include <CLI/CLI.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace history {

namespace {

// `text` has the shape of `pattern`, where 'd' stands for a digit and ' '
// for a space or 'T'.
bool HasShape(const std::string& text, const std::string& pattern) {
  // Has to come first, as the loop below indexes pattern by the length of text.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters: std::isdigit is undefined for a negative char, which a byte above 127 can
    // be.
    const bool fits = pattern[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                      : pattern[i] == ' ' ? text[i] == ' ' || text[i] == 'T'
                                          : text[i] == pattern[i];
    if (!fits) return false;
  }
  return true;
}

}  // namespace

// Takes a day alone, or a day and a time parted by a space or 'T'. A day alone becomes 00:00:00,
// or 23:59:59 with end_of_day, so that as an upper bound it takes in the day.
std::optional<boost::posix_time::ptime> ParseTime(const std::string& text, bool end_of_day) {
  const bool day_only = HasShape(text, "dddd-dd-dd");
  // Past this line digits stand at the fixed positions read below, so std::stoi has no text to
  // fail on.
  if (!day_only && !HasShape(text, "dddd-dd-dd dd:dd:dd")) return std::nullopt;
  const auto number = [&text](std::size_t at, std::size_t digits) {
    return std::stoi(text.substr(at, digits));
  };
  try {
    const boost::gregorian::date day(static_cast<unsigned short>(number(0, 4)),
                                     static_cast<unsigned short>(number(5, 2)),
                                     static_cast<unsigned short>(number(8, 2)));
    if (day_only) {
      return boost::posix_time::ptime(day, end_of_day ? boost::posix_time::hours(23) +
                                                            boost::posix_time::minutes(59) +
                                                            boost::posix_time::seconds(59)
                                                      : boost::posix_time::time_duration());
    }
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // A time_duration takes hours(25) without complaint and would roll the result into the next
    // day, so the ranges are checked here.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return boost::posix_time::ptime(day, boost::posix_time::hours(hour) +
                                             boost::posix_time::minutes(minute) +
                                             boost::posix_time::seconds(second));
  } catch (const std::exception&) {
    // No such day (month 13, February 30): the gregorian types refuse it.
    return std::nullopt;
  }
}

namespace {

// What export takes as text and checks once the command line is read.
struct ExportFilters {
  // Filled by import's --device as well; empty means not given.
  std::string device;
  std::string from;
  std::string to;
};

// The import command and its options.
CLI::App* AddImport(CLI::App& app, CommandLine& line, ExportFilters& filters) {
  CLI::App* importer = app.add_subcommand(
      "import",
      "a history file from the CSV that export writes (time, device, data_id, then reg_0 to "
      "reg_N or, with --map, the map's values by name), one record per row; nothing is "
      "written when a row cannot be stored");
  // All three commands bind their positional argument to the same field, which works because one
  // run has one command.
  importer->add_option("CSV", line.file, "the CSV file")->required()->type_name("");
  importer->add_option("-o,--output", line.output, "the history file to write")
      ->required()
      ->type_name("FILE");
  importer
      ->add_option("--map", line.map,
                   "a register map: the CSV's columns are its values, stored in their registers")
      ->type_name("MAP");
  importer
      ->add_option("--device", filters.device,
                   "the device key of every record (0x1a2b3c4d), instead of the device column")
      ->type_name("KEY");
  importer
      ->add_option("--data-id", line.data_id,
                   "the data id of every record, instead of the data_id column")
      ->transform(commandline::DecimalIn(0, 0xFFFFFFFFLL))
      ->type_name("ID");
  // At (length - 11) / 2 registers per record, the upper bound of 32762 registers makes a record
  // of 65535 bytes.
  importer
      ->add_option("--registers", line.registers,
                   "registers per record (default: " + std::to_string(desk::kShippedRegisterCount) +
                       " with --map, else the highest reg_N + 1)")
      ->transform(commandline::DecimalIn(1, 32762))
      ->type_name("N");
  return importer;
}

// The subcommands and their options; gives the check command.
CLI::App* AddCommands(CLI::App& app, CommandLine& line, ExportFilters& filters) {
  // Exactly one command: ParseCommandLine relies on it when it takes whatever is neither check nor
  // import for export.
  app.require_subcommand(1);
  CLI::App* check = app.add_subcommand(
      "check",
      "count the frames, list the damaged ones, and per device the records and their "
      "first and last time stamps; status 1 when a frame is damaged");
  check->add_option("FILE", line.file, "the history file")->required()->type_name("");

  CLI::App* exporter = app.add_subcommand(
      "export",
      "the intact records as CSV: time stamp (ISO 8601 local time), device, data id, "
      "then the registers (as many as the records hold) or the values of a register map; "
      "damaged frames are skipped with a warning");
  exporter->add_option("FILE", line.file, "the history file")->required()->type_name("");
  exporter
      ->add_option("--device", filters.device,
                   "only records of this device, named as check names it (a device key "
                   "such as 0x1a2b3c4d, or the index of an earlier frame)")
      ->type_name("DEVICE");
  exporter
      ->add_option("--from", filters.from,
                   "only records at or after TIME (2026-12-18T19:52:00 or "
                   "2026-12-18)")
      ->type_name("TIME");
  exporter->add_option("--to", filters.to, "only records at or before TIME (a day alone: its end)")
      ->type_name("TIME");
  exporter->add_option("--map", line.map, "a register map: named values instead of registers")
      ->type_name("MAP");
  exporter->add_option("-o,--output", line.output, "write the CSV to FILE, not standard output")
      ->type_name("FILE");
  return check;
}

// A mistake on the command line; the program prints it without the hint,
// as the help it asks for is what CLI11 shows.
[[noreturn]] void Refuse(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  throw desk::Failure(desk::kExitUsage, text);
}

// The help or the version when asked for; throws on a mistake.
std::optional<std::string> ReadArgs(CLI::App& app, const std::vector<std::string>& args) {
  // Catches an unknown command ahead of CLI11, to name the three that exist. An argument that
  // starts with '-' goes on to the parser, so --help and --version work without a command.
  if (!args.empty() && args.front().rfind('-', 0) != 0 && args.front() != "check" &&
      args.front() != "export" && args.front() != "import") {
    Refuse("unknown command '" + args.front() + "' (check, export or import)");
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them so
  try {
    // CLI11's help and version exceptions derive from ParseError, so their handlers have to stand
    // before the one for ParseError.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // After a command, as in export --help, the help is that command's; otherwise it is the whole
    // program's.
    const std::vector<CLI::App*> asked = app.get_subcommands();
    return asked.empty() ? app.help() : asked.front()->help();
  } catch (const CLI::CallForVersion& e) {
    return std::string(e.what());
  } catch (const CLI::ParseError& e) {
    std::string text = e.what();
    // A call without arguments gets the help after the message; Refuse cuts any newlines at its
    // end.
    if (app.get_subcommands().empty() && args.empty()) text += "\n" + app.help();
    Refuse(text);
  }
  return std::nullopt;
}

void ApplyFilters(const ExportFilters& filters, CommandLine& line) {
  if (!filters.device.empty()) {
    // The normal form goes into line, not the text as typed, so either case of hex digits names
    // the same device.
    line.device = historyfile::NormalDeviceName(filters.device);
    if (!line.device) {
      Refuse("--device: '" + filters.device +
             "' is neither a device key such as 0x1a2b3c4d nor an index from 0 to 65535");
    }
  }
  // Both bounds take the same path and differ in end_of_day: one day given for --from and --to
  // spans 00:00:00 to 23:59:59. The tuples hold pointers, so the loop can write into line although
  // its bindings are const.
  for (const auto& [text, target, name, end_of_day] :
       {std::make_tuple(filters.from, &line.from, "--from", false),
        std::make_tuple(filters.to, &line.to, "--to", true)}) {
    if (text.empty()) continue;
    *target = ParseTime(text, end_of_day);
    if (!*target) {
      Refuse(std::string(name) + ": '" + text +
             "' is not a time like 2026-12-18T19:52:00 or a day like 2026-12-18");
    }
  }
  if (line.from && line.to && *line.to < *line.from) Refuse("--to is before --from");
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  // CLI11 keeps references to these fields and to those of parsed.line, so both objects have to
  // outlive the parse.
  ExportFilters filters;
  CLI::App app("Reads the history file that meltrix7c-host --history writes.", kOutput.Name());
  app.set_version_flag("--version", desk::VersionLine(kOutput), "show the version");
  app.footer(desk::ExitStatusParagraph(
      {"when the work is done",
       "when a frame is damaged, the file cannot be read to its end, the output cannot be "
       "written or what was asked for is not in the file (also a CSV without rows)",
       "for a usage error or an input that is no history file, register map or CSV of the "
       "expected form"}));
  const CLI::App* check = AddCommands(app, parsed.line, filters);
  const CLI::App* importer = AddImport(app, parsed.line, filters);
  parsed.answer = ReadArgs(app, args);
  // Help and version need no valid filters, so the checks below are passed over.
  if (parsed.answer) return parsed;
  parsed.line.command = check->parsed()      ? Command::kCheck
                        : importer->parsed() ? Command::kImport
                                             : Command::kExport;
  // An index such as 7 names a device for export but is no key, so import refuses it here. This
  // looks at the prefix alone; the rest of the text is left to NormalDeviceName in ApplyFilters.
  if (parsed.line.command == Command::kImport && !filters.device.empty() &&
      filters.device.rfind("0x", 0) != 0 && filters.device.rfind("0X", 0) != 0) {
    Refuse("--device: '" + filters.device + "' is no device key such as 0x1a2b3c4d");
  }
  // check declares none of the filter options and import only --device, so for them the texts left
  // empty are passed over.
  ApplyFilters(filters, parsed.line);
  return parsed;
}

}  // namespace history

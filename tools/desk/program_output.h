#pragma once

#include <ostream>
#include <string>

#include "tools/desk/exit_status.h"
#include "tools/desk/failure.h"

namespace desk {

// How a desk program speaks: messages for the user on standard error begin
// with its name ("meltrix7c-history: "), and its report lines on standard
// output with its prefix ("[host] "), where it has one. Each program keeps
// its own ProgramOutput in its output module.
class ProgramOutput {
 public:
  constexpr ProgramOutput(const char* name, const char* report_prefix)
      : name_(name), report_prefix_(report_prefix) {}

  constexpr const char* Name() const { return name_; }

  // "NAME: TEXT", the text shown escaped (terminal_text.h): a message
  // quotes files and command lines, and is one line whatever they hold.
  std::string Message(const std::string& text) const;
  // "NAME: warning: TEXT"
  std::string Warning(const std::string& text) const;
  // "PREFIX TEXT"; a text of several lines is one block under one prefix.
  // Its maker shows each text from a file escaped (ShownText), so that the
  // block's own line breaks stay.
  std::string ReportLine(const std::string& text) const;
  // "Try 'NAME --help'." after a usage error.
  std::string UsageHint() const;
  // Prints a command-line error and the hint on `out`; returns the usage
  // status the program ends with.
  int PrintUsageError(std::ostream& out, const std::string& error) const;
  // Prints a failure on `out` (with the hint after a command-line error);
  // returns the status the program ends with.
  int PrintFailure(std::ostream& out, const Failure& failure) const;

  // The lines above, each written in one piece to `out`.
  void PrintMessage(std::ostream& out, const std::string& text) const;
  void PrintWarning(std::ostream& out, const std::string& text) const;
  void PrintReport(std::ostream& out, const std::string& text) const;

 private:
  const char* name_;
  const char* report_prefix_;
};

// Writes `text` and a newline in one piece and flushes, so that lines of
// several threads (or of a plug-in printing to the same stream) never
// interleave.
void WriteLine(std::ostream& out, const std::string& text);

// How every desk program names a configured device: "device 3".
std::string DeviceLabel(int index);
// A device named otherwise (a history file's device key): "device 0x1a2b3c4d".
std::string DeviceLabel(const std::string& name);

}  // namespace desk

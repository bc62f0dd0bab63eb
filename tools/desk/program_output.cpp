#include "tools/desk/program_output.h"

#include "tools/desk/terminal_text.h"

namespace desk {

std::string ProgramOutput::Message(const std::string& text) const {
  return std::string(name_) + ": " + ShownText(text);
}

std::string ProgramOutput::Warning(const std::string& text) const {
  return Message("warning: " + text);
}

std::string ProgramOutput::ReportLine(const std::string& text) const {
  return std::string(report_prefix_) + text;
}

std::string ProgramOutput::UsageHint() const { return "Try '" + std::string(name_) + " --help'."; }

int ProgramOutput::PrintUsageError(std::ostream& out, const std::string& error) const {
  WriteLine(out, Message(error) + "\n" + UsageHint());
  return kExitUsage;
}

int ProgramOutput::PrintFailure(std::ostream& out, const Failure& failure) const {
  // This path returns kExitUsage, not the failure's own status.
  if (failure.ShowsUsageHint()) return PrintUsageError(out, failure.what());
  PrintMessage(out, failure.what());
  return failure.Status();
}

void ProgramOutput::PrintMessage(std::ostream& out, const std::string& text) const {
  WriteLine(out, Message(text));
}

void ProgramOutput::PrintWarning(std::ostream& out, const std::string& text) const {
  WriteLine(out, Warning(text));
}

void ProgramOutput::PrintReport(std::ostream& out, const std::string& text) const {
  WriteLine(out, ReportLine(text));
}

void WriteLine(std::ostream& out, const std::string& text) {
  const std::string line = text + "\n";
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

// to_string gives a std::string, which picks the other overload, so this does not call itself.
std::string DeviceLabel(int index) { return DeviceLabel(std::to_string(index)); }

std::string DeviceLabel(const std::string& name) { return "device " + name; }

}  // namespace desk

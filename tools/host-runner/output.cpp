#include "tools/host-runner/output.h"

#include <iostream>

namespace runner {

namespace {

void WriteLine(std::ostream& out, const std::string& line) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.flush();
}

}  // namespace

void PrintHostLine(const std::string& text) { WriteLine(std::cout, "[host] " + text + "\n"); }

void PrintMessage(const std::string& text) {
  WriteLine(std::cerr, std::string(kProgramName) + ": " + text + "\n");
}

void PrintWarning(const std::string& text) { PrintMessage("warning: " + text); }

}  // namespace runner

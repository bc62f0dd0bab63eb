/*
 * Sends report lines to standard output, and messages and warnings to standard error, all through
 * kOutput.
 */
#include "tools/host-runner/output.h"

#include <iostream>

namespace runner {

void PrintHostLine(const std::string& text) { kOutput.PrintReport(std::cout, text); }

void PrintMessage(const std::string& text) { kOutput.PrintMessage(std::cerr, text); }

void PrintWarning(const std::string& text) { kOutput.PrintWarning(std::cerr, text); }

}  // namespace runner

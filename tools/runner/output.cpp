#include "tools/runner/output.h"

#include <unistd.h>

#include <atomic>
#include <iostream>

#include "tools/desk/write_all.h"

namespace runner {

namespace {

std::atomic<TransientLine*> g_transient{nullptr};

void ClearTransient() {
  if (TransientLine* line = g_transient.load()) line->Clear();
}

}  // namespace

TransientLine* SetTransientLine(TransientLine* line) { return g_transient.exchange(line); }

void PrintHostLine(const std::string& text) {
  ClearTransient();
  // Past std::cout, whose buffer shows the plug-in's lines escaped: the
  // runner's lines are shown already. A closed terminal loses the line; the
  // files still get everything.
  desk::WriteAll(STDOUT_FILENO, kOutput.ReportLine(text) + "\n");
}

void PrintMessage(const std::string& text) {
  ClearTransient();
  kOutput.PrintMessage(std::cerr, text);
}

void PrintWarning(const std::string& text) {
  ClearTransient();
  kOutput.PrintWarning(std::cerr, text);
}

}  // namespace runner

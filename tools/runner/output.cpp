#include "tools/runner/output.h"

#include <unistd.h>

#include <atomic>
#include <iostream>

#include "tools/desk/write_all.h"

namespace runner {

namespace {

// Set only while a StdoutDiversion lives; lines of several threads each go
// out in one write either way.
std::atomic<int> g_report_fd{-1};
std::atomic<TransientLine*> g_transient{nullptr};

void ClearTransient() {
  if (TransientLine* line = g_transient.load()) line->Clear();
}

}  // namespace

TransientLine* SetTransientLine(TransientLine* line) { return g_transient.exchange(line); }

void PrintHostLine(const std::string& text) {
  ClearTransient();
  // Past std::cout, whose buffer shows the plug-in's lines escaped: the
  // runner's lines are shown already. What the plug-in wrote goes first.
  int fd = g_report_fd.load();
  if (fd < 0) {
    std::cout.flush();
    fd = STDOUT_FILENO;
  }
  // A closed terminal loses the line; the files still get everything.
  desk::WriteAll(fd, kOutput.ReportLine(text) + "\n");
}

int SetReportDescriptor(int fd) { return g_report_fd.exchange(fd); }

void PrintMessage(const std::string& text) {
  ClearTransient();
  kOutput.PrintMessage(std::cerr, text);
}

void PrintWarning(const std::string& text) {
  ClearTransient();
  kOutput.PrintWarning(std::cerr, text);
}

}  // namespace runner

#pragma once

#include <string>

#include "tools/desk/program_output.h"

namespace runner {

// The runner's voice: its name on standard error, "[host] " before its
// report lines on standard output.
constexpr desk::ProgramOutput kOutput{"meltrix7c-host", "[host] "};
constexpr const char* kProgramName = kOutput.Name();

// The runner's own output. A report line goes to standard output's
// descriptor in one write, never through std::cout, which belongs to the
// plug-in's lines while a run captures them (plugin_output.h): a line of the
// plug-in and one of the runner never split each other.

// A report line on standard output: "[host] TEXT". A text of several lines
// is one block under one prefix.
void PrintHostLine(const std::string& text);

// A line redrawn in place on the terminal (the rehearsal's progress): each
// line the functions here print takes it away first, so that no line is
// written after it. Clear may be called from any thread.
class TransientLine {
 public:
  virtual ~TransientLine() = default;
  virtual void Clear() = 0;
};

// The transient line from now on (nullptr: none); returns the one before.
TransientLine* SetTransientLine(TransientLine* line);

// A message for the user on standard error: "meltrix7c-host: TEXT".
void PrintMessage(const std::string& text);

// PrintMessage("warning: TEXT").
void PrintWarning(const std::string& text);

}  // namespace runner

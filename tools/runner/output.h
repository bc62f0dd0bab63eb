#pragma once

#include <string>

#include "tools/desk/program_output.h"

namespace runner {

// The runner's voice: its name on standard error, "[host] " before its
// report lines on standard output.
constexpr desk::ProgramOutput kOutput{"meltrix7c-host", "[host] "};
constexpr const char* kProgramName = kOutput.Name();

// The runner's own output. Each line goes out in one write and is flushed at
// once, so it never splits a line of the plug-in, which prints to standard
// output too.

// A report line on standard output: "[host] TEXT". A text of several lines
// is one block under one prefix. While standard output is diverted away
// from the plug-in's lines, it goes to the report descriptor instead.
void PrintHostLine(const std::string& text);

// Where PrintHostLine writes from now on: a descriptor, or -1 for standard
// output. Returns the one before.
int SetReportDescriptor(int fd);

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

#pragma once

#include <string>

namespace runner {

constexpr const char* kProgramName = "meltrix7c-host";

// The runner's own output. Each line goes out in one write and is flushed at
// once, so it never splits a line of the plug-in, which prints to standard
// output too.

// A report line on standard output: "[host] TEXT". A text of several lines
// is one block under one prefix.
void PrintHostLine(const std::string& text);

// A message for the user on standard error: "meltrix7c-host: TEXT".
void PrintMessage(const std::string& text);

// PrintMessage("warning: TEXT").
void PrintWarning(const std::string& text);

}  // namespace runner

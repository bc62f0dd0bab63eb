#pragma once

#include <string>
#include <vector>

namespace runner {

// One thing a configuration makes the plug-in do that its writer likely did
// not mean: where it is (a file and a line, both as the user finds them)
// and what the plug-in will do with it and what to write instead.
struct Finding {
  std::string file;
  int line = 0;  // from 1; 0 when the file as a whole is meant
  std::string text;
};

// "FILE:LINE: TEXT" ("FILE: TEXT" without a line).
std::string FindingPlace(const Finding& finding);

// "FILE:LINE: warning: TEXT", the line editors and CI read, its control
// characters shown (desk::ShownText).
std::string FindingLine(const Finding& finding);

using Findings = std::vector<Finding>;

}  // namespace runner

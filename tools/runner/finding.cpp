#include "tools/runner/finding.h"

#include "tools/desk/terminal_text.h"

namespace runner {

namespace {

std::string Where(const Finding& finding) {
  return finding.line > 0 ? finding.file + ":" + std::to_string(finding.line) : finding.file;
}

}  // namespace

std::string FindingPlace(const Finding& finding) { return Where(finding) + ": " + finding.text; }

std::string FindingLine(const Finding& finding) {
  // Shown: the line quotes the configuration's texts, and goes to a terminal.
  return desk::ShownText(Where(finding) + ": warning: " + finding.text);
}

}  // namespace runner

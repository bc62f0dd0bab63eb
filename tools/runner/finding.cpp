#include "tools/runner/finding.h"

namespace runner {

namespace {

std::string Where(const Finding& finding) {
  return finding.line > 0 ? finding.file + ":" + std::to_string(finding.line) : finding.file;
}

}  // namespace

std::string FindingPlace(const Finding& finding) { return Where(finding) + ": " + finding.text; }

std::string FindingLine(const Finding& finding) {
  return Where(finding) + ": warning: " + finding.text;
}

}  // namespace runner

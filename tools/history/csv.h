#pragma once

#include <string>

namespace history {

// A CSV field (RFC 4180): as it is, or in double quotes, with quotes doubled,
// when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace history

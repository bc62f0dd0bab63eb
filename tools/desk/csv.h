#pragma once

#include <string>

namespace desk {

// A CSV field (RFC 4180): as it is, or in double quotes, with quotes doubled,
// when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

// What ends every CSV row, the header's too (RFC 4180).
constexpr const char* kCsvRowEnd = "\r\n";

}  // namespace desk

#include "tools/desk/terminal_text.h"

#include <algorithm>
#include <cstdio>

#include "tools/desk/utf8_text.h"

namespace desk {

namespace {

// "\\xHH" of a byte, or "\\uHHHH" of a C1 character.
void AppendEscape(std::string& shown, bool character, unsigned value) {
  char escaped[8];
  if (character) {
    std::snprintf(escaped, sizeof escaped, "\\u%04X", value);
  } else {
    std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
  }
  shown += escaped;
}

}  // namespace

std::string ShownText(std::string_view text) {
  // Printable ASCII but the backslash stays as it is, and most texts are
  // all of it: their first part is taken at once.
  const auto plain = [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; };
  const auto first_other = std::find_if_not(text.begin(), text.end(), plain);
  std::string shown(text.begin(), first_other);
  if (first_other == text.end()) return shown;
  shown.reserve(text.size());
  for (std::size_t at = shown.size(); at < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      AppendEscape(shown, false, lead);
      ++at;
      continue;
    }
    if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      AppendEscape(shown, true, static_cast<unsigned char>(text[at + 1]));
    } else if (length > 1) {
      shown.append(text, at, length);
    } else if (lead == '\\') {
      shown += "\\\\";
    } else if (lead == '\n') {
      shown += "\\n";
    } else if (lead == '\r') {
      shown += "\\r";
    } else if (lead == '\t') {
      shown += "\\t";
    } else if (lead < 0x20 || lead == 0x7F) {
      AppendEscape(shown, false, lead);
    } else {
      shown += static_cast<char>(lead);
    }
    at += length;
  }
  return shown;
}

}  // namespace desk

/*
 * Parses register text in one pass: the loop skips separators and comments, cuts out a token and
 * hands it to ParseValue; a value's place in the vector is its register number. The first bad
 * token throws, so no partial list is returned. ParseRegisterFile feeds it a file's bytes, with
 * the path as the name in messages.
 */
#include "tools/fieldsim/register_file.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "tools/desk/failure.h"
#include "tools/desk/regular_file.h"

namespace fieldsim {

namespace {

// A register value: decimal or 0x hex, at most five digits.
std::optional<std::uint16_t> ParseValue(std::string_view token) {
  int base = 10;
  // A lone "0x" is too short for this, stays decimal and is refused at the x.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    base = 16;
    token.remove_prefix(2);
  }
  // Digits are counted after the prefix: 0x0FFFF passes, 000001 does not.
  if (token.empty() || token.size() > 5) return std::nullopt;
  unsigned long value = 0;
  const char* const end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value, base);
  // from_chars stops at the first character it cannot use, so the ptr test refuses "12a"; 70000
  // has five digits and fails on range.
  if (ec != std::errc() || ptr != end || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool IsSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f' ||
         ch == ',';
}

}  // namespace

std::vector<std::uint16_t> ParseRegisterText(std::string_view text, const std::string& name) {
  std::vector<std::uint16_t> values;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    // Tested before IsSeparator, which accepts a newline too but would not count the line. A
    // comment stops short of its newline, so that is counted here as well.
    if (ch == '\n') {
      ++line;
      ++i;
    } else if (IsSeparator(ch)) {
      ++i;
    } else if (ch == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      const std::size_t begin = i;
      while (i < text.size() && !IsSeparator(text[i]) && text[i] != '#') ++i;
      const std::string_view token = text.substr(begin, i - begin);
      const std::string where = name + ":" + std::to_string(line) + ": ";
      const std::optional<std::uint16_t> value = ParseValue(token);
      if (!value) {
        throw desk::Failure(desk::kExitUsage, where + "bad register value '" + std::string(token) +
                                                  "' (expected 0..65535, decimal or 0x hex)");
      }
      // Checked before the push: value number 65536 still fits as register 65535, and one more is
      // refused.
      if (values.size() == kMaxRegisterFileValues) {
        throw desk::Failure(desk::kExitUsage, where + "too many values: '" + std::string(token) +
                                                  "' would be register " +
                                                  std::to_string(kMaxRegisterFileValues) +
                                                  ", past the last Modbus address " +
                                                  std::to_string(kMaxRegisterFileValues - 1));
      }
      values.push_back(*value);
    }
  }
  // Reached with an empty text or one of separators and comments alone.
  if (values.empty()) {
    throw desk::Failure(desk::kExitUsage, name + ": no values; expected 1 to " +
                                              std::to_string(kMaxRegisterFileValues) +
                                              " (registers 0 onwards)");
  }
  return values;
}

std::vector<std::uint16_t> ParseRegisterFile(const std::string& path) {
  desk::FileText file =
      desk::ReadRegularText(path, kMaxRegisterFileBytes, {"the register file", "a register file"});
  if (!file.ok) throw desk::Failure(desk::kExitUsage, file.error);
  return ParseRegisterText(file.bytes, path);
}

}  // namespace fieldsim

/*
 * Spells a frame's device as text and brings a typed name to that same spelling, so that the two
 * can be compared as strings.
 */
#include "tools/history/device_name.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>

namespace history {

std::string DeviceName(const runner::FrameContent& content) {
  if (!content.keyed) return std::to_string(content.device);
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(content.device));
  return text;
}

std::optional<std::string> NormalDeviceName(const std::string& text) {
  static const std::regex kIndex(R"(0|[1-9]\d{0,4})");
  static const std::regex kKey(R"(0[xX][0-9a-fA-F]{8})");
  if (std::regex_match(text, kIndex)) {
    // The pattern lets through at most five digits, so stoul cannot overflow; 65535 passes and
    // 70000 does not.
    if (std::stoul(text) > 0xFFFF) return std::nullopt;
    return text;
  }
  if (!std::regex_match(text, kKey)) return std::nullopt;
  std::string name = text;
  // DeviceName prints lower-case digits, so 0X1A2B3C4D has to become 0x1a2b3c4d to match.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace history

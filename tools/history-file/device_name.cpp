/*
 * Gives each device name a single spelling, so that a typed name and one taken from a frame can be
 * compared as plain strings.
 */
#include "tools/history-file/device_name.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace historyfile {

std::string DeviceName(const historyfile::FrameContent& content) {
  if (!content.Keyed()) return std::to_string(content.device);
  return DeviceKeyName(content.device);
}

std::string DeviceKeyName(std::uint32_t key) {
  // As "0x%08x" prints it, without a format to interpret: a replay names
  // the device of every frame it reads.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x00000000";
  // Fills the digits from the right, lowest four bits first, and stops before the "0x": key 0x1a2b
  // becomes "0x00001a2b".
  for (std::size_t i = text.size(); i > 2; --i, key >>= 4U) text[i - 1] = kDigits[key & 0xFU];
  return text;
}

std::optional<std::string> NormalDeviceName(const std::string& text) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Leading zeros are refused, since DeviceName never writes them: "7" passes, "007" does not. The
  // limit of five digits also keeps std::stoul below from overflowing.
  const bool index = !text.empty() && text.size() <= 5 && (text == "0" || text.front() != '0') &&
                     std::all_of(text.begin(), text.end(), digit);
  if (index) {
    // A frame stores the index in 16 bits, so 65535 passes and 65536 does not.
    if (std::stoul(text) > 0xFFFF) return std::nullopt;
    return text;
  }
  const bool key = text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
                   std::all_of(text.begin() + 2, text.end(), hex);
  if (!key) return std::nullopt;
  std::string name = text;
  // Lowers the prefix along with the digits: "0X1A2B3C4D" becomes "0x1a2b3c4d".
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace historyfile

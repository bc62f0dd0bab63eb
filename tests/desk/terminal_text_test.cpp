// Text from files is shown, never obeyed: no control character reaches a
// terminal raw, and every escape reads back one way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/desk/terminal_text.h"

namespace {

TEST(ShownText, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      {"battery_voltage 101003", "battery_voltage 101003"},
      {"\xC2\xB0"
       "C \xE7\x94\xB5\xE5\x8E\x8B \xF0\x9F\x94\x8B",
       "\xC2\xB0"
       "C \xE7\x94\xB5\xE5\x8E\x8B \xF0\x9F\x94\x8B"},
      {"\x1b[2J", "\\x1B[2J"},                         // clear the screen
      {"\x1b]52;c;aGk=\x07", "\\x1B]52;c;aGk=\\x07"},  // set the clipboard
      {"\x1b[31mred", "\\x1B[31mred"},                 // colour
      {"\xC2\x9B"
       "31m",
       "\\u009B31m"},                                          // C1 CSI
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009F\xC2\xA0"},  // C1 ends at U+009F
      {"a\0b"s, "a\\x00b"},
      {"1\n[host] summary: 99 rounds", "1\\n[host] summary: 99 rounds"},  // no forged line
      {"\r\t\x7F", "\\r\\t\\x7F"},
      {"C:\\x1B", "C:\\\\x1B"},  // a backslash of the file is no escape
      {"\x9B\xC0\xAF cut \xE2\x82", "\\x9B\\xC0\\xAF cut \\xE2\\x82"},  // no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(desk::ShownText(c.text), c.shown) << c.shown;
}

// Whatever the bytes, the shown text holds no control character at all.
TEST(ShownText, NoByteLeavesAControlCharacter) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    every.push_back(static_cast<char>(byte));
    every += "\xC2";
    every.push_back(static_cast<char>(byte));
  }
  const std::string shown = desk::ShownText(every);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << "at " << i;
    if (byte == 0xC2 && i + 1 < shown.size()) {
      ASSERT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0U) << "C1 at " << i;
    }
  }
}

}  // namespace

#pragma once

#include <string>

namespace desk {

// `text` as valid UTF-8 for a display that must be valid (an SVG, a
// terminal): well-formed sequences stay as they are; a byte that begins
// none (a name in another encoding, a cut sequence, an overlong form, a
// surrogate) is shown as "\xHH". A backslash stays a backslash.
std::string ValidUtf8(const std::string& text);

}  // namespace desk

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace desk {

// `text` as valid UTF-8 for a display that must be valid (an SVG, a
// terminal): well-formed sequences stay as they are; a byte that begins
// none (a name in another encoding, a cut sequence, an overlong form, a
// surrogate) is shown as "\xHH". A backslash stays a backslash.
std::string ValidUtf8(const std::string& text);

// The length of the well-formed UTF-8 sequence that starts at `at` (RFC 3629:
// no overlong forms, no surrogates, nothing past U+10FFFF); 0 when none does.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace desk

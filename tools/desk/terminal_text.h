#pragma once

#include <string>
#include <string_view>

namespace desk {

// A text read from a file (a configuration, a signal file, a register map, a
// history, a plug-in's line) as the desk shows it on a terminal, in a CSV or
// in a picture: shown, never obeyed. Every control character becomes a
// visible escape, so that no input can clear the screen, set the clipboard,
// colour the output or begin a line of its own:
//   line feed, carriage return, tab     \n  \r  \t
//   other C0 characters, NUL, ESC, DEL  \xHH   ("\x1B", "\x00", "\x7F")
//   C1 characters U+0080 to U+009F      \uHHHH ("\u009B")
//   a byte that begins no well-formed UTF-8 sequence   \xHH
//   a backslash                         \\   (so that every escape reads one way)
// Everything else, printable UTF-8 of any script, stays as it is.
std::string ShownText(std::string_view text);

}  // namespace desk

// How the simulator writes its lines.
#pragma once

#include <ostream>
#include <string>

namespace fieldsim {

// Writes `text` and a newline in one piece, so that lines of several
// threads do not interleave, and flushes.
void WriteLine(std::ostream& out, const std::string& text);

}  // namespace fieldsim

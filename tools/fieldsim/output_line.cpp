/*
 * Joins text and newline first, so one insertion carries the line.
 */
#include "tools/fieldsim/output_line.h"

namespace fieldsim {

void WriteLine(std::ostream& out, const std::string& text) { out << (text + "\n") << std::flush; }

}  // namespace fieldsim

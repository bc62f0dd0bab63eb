#pragma once

#include <ostream>
#include <string>

namespace history {

// Reads the whole file once: a line per damaged or torn frame as it is met,
// then the totals and, per device, its records and their first and last
// time stamps. 0 when every frame is intact, 1 when one is not; throws
// desk::Failure (status 1) after the totals when the file cannot be read to
// its end, and (status 2) when it is no history file.
int CheckHistory(const std::string& path, std::ostream& out);

}  // namespace history

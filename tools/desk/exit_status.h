#pragma once

namespace desk {

// The exit statuses every desk program keeps to; each program's output
// module names what they mean for it.
constexpr int kExitOk = 0;      // the work is done
constexpr int kExitFailed = 1;  // the work could not be done, or not all of it
constexpr int kExitUsage = 2;   // the command line or an input file is wrong

}  // namespace desk

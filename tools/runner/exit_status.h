#pragma once

#include <stdexcept>
#include <string>

#include "tools/desk/exit_status.h"

namespace runner {

// Exit statuses of the program.
constexpr int kExitOk = desk::kExitOk;
constexpr int kExitPlugin = desk::kExitFailed;  // the plug-in or the run failed
constexpr int kExitUsage = desk::kExitUsage;    // the command line or the configuration

// A step that cannot go on: the message for standard error and the status
// the program ends with.
class RunError : public std::runtime_error {
 public:
  RunError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

}  // namespace runner

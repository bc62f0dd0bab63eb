#pragma once

#include <stdexcept>
#include <string>

namespace runner {

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitPlugin = 1;
constexpr int kExitUsage = 2;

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

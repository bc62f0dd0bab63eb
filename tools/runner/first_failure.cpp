/*
 * Holds at most one failure behind a mutex: the first Keep wins, and Get returns a copy.
 */
#include "tools/runner/first_failure.h"

namespace runner {

void FirstFailure::Keep(const desk::Failure& failure) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!first_) first_.emplace(failure);
}

std::optional<desk::Failure> FirstFailure::Get() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return first_;
}

}  // namespace runner

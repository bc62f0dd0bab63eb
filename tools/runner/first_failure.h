#pragma once

#include <mutex>
#include <optional>

#include "tools/desk/failure.h"

namespace runner {

// The first record of a run that could not be stored or shown, with the
// status the program ends with. Kept, not thrown: it is found under the
// plug-in's calls, and the driving loop stops on it. Those who find one (the
// bridge, the history store) and the loop that reads it share it; it locks
// on its own.
class FirstFailure {
 public:
  // Keeps `failure` unless one is kept already.
  void Keep(const desk::Failure& failure);
  // Nothing while there was none.
  std::optional<desk::Failure> Get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<desk::Failure> first_;
};

}  // namespace runner

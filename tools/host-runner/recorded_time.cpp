// The program's own calendar clock. A rehearsal runs the plug-in on the
// recorded time of the record in hand (tools/runner/recorded_clock.h); the
// plug-in reads its clock with the C library's `time`, which the dynamic
// linker resolves to this definition first, as the program exports it
// (recorded_time.symbols). With no recorded time set, the C library's own
// `time` answers, so a run that rehearses nothing sees the system's clock
// as it would without this file.
//
// Where time_t has 64 bits on a 32-bit target (armhf with _TIME_BITS=64),
// the C library's header names `time` "__time64", and this definition is
// made under that name, which is the one the plug-in calls there.
#include <dlfcn.h>

#include <ctime>
#include <optional>

#include "tools/runner/recorded_clock.h"

namespace {

#ifdef __USE_TIME_BITS64
constexpr const char* kLibraryTime = "__time64";
#else
constexpr const char* kLibraryTime = "time";
#endif

using TimeFunction = std::time_t (*)(std::time_t*);

std::time_t SystemTime(std::time_t* out) {
  static const auto library = reinterpret_cast<TimeFunction>(dlsym(RTLD_NEXT, kLibraryTime));
  if (library != nullptr) return library(out);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}

}  // namespace

extern "C" std::time_t time(std::time_t* out) noexcept {
  const std::optional<std::time_t> recorded = runner::RecordedTime();
  if (!recorded) return SystemTime(out);
  if (out != nullptr) *out = *recorded;
  return *recorded;
}

/*
 * Draws a progress line on a terminal, overwriting it in place. Update and Clear share the shown
 * flag and the next redraw time under one mutex. Construction registers the object as the runner's
 * transient line and destruction puts the previous one back, so nested objects must end in reverse
 * order.
 */
#include "tools/rehearsal/rehearsal_progress.h"

#include <unistd.h>

#include <cmath>

#include "tools/desk/write_all.h"
#include "tools/rehearsal/rehearsal_report.h"

namespace rehearsal {

namespace {

// A rehearsal shorter than this shows no line at all.
constexpr std::chrono::seconds kQuietStart{2};
constexpr std::chrono::milliseconds kRedraw{250};

}  // namespace

// Registration comes last because previous_ is declared after the mutex and the flag, so Clear
// finds both built.
RehearsalProgress::RehearsalProgress(std::uint64_t total, int fd)
    : total_(total),
      fd_(fd),
      terminal_(fd >= 0 && ::isatty(fd) == 1),
      next_(start_ + kQuietStart),
      previous_(runner::SetTransientLine(this)) {}

RehearsalProgress::~RehearsalProgress() {
  runner::SetTransientLine(previous_);
  Clear();
}

std::string RehearsalProgress::Text(std::uint64_t done, std::uint64_t total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  std::string text = "rehearsal: " + std::to_string(done) + " of " + std::to_string(total) +
                     " records, " + std::to_string(std::llround(rate)) + " records/s";
  // A done above total would wrap the unsigned subtraction below.
  if (rate > 0 && done <= total) {
    // The unrounded rate counts here: 100 of 250 records in 40 seconds shows 3 records/s, but 150
    // / 2.5 leaves 60 seconds.
    const auto left =
        static_cast<StampSeconds>(std::ceil(static_cast<double>(total - done) / rate));
    text += ", " + DurationText(left) + " left";
  }
  return text;
}

void RehearsalProgress::Update(std::uint64_t done) {
  if (!terminal_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kRedraw;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the line's start, the text, the rest of the line erased.
  desk::WriteAll(fd_, "\r" + Text(done, total_, seconds) + "\x1b[K");
  shown_ = true;
}

void RehearsalProgress::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // With nothing drawn, no erase sequence is written and the quiet start keeps its deadline.
  if (!shown_) return;
  desk::WriteAll(fd_, "\r\x1b[K");
  shown_ = false;
  next_ = Clock::now();  // drawn again at the next update
}

}  // namespace rehearsal

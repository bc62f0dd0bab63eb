#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "tools/runner/output.h"

namespace rehearsal {

// On a terminal, a rehearsal that takes more than a few seconds shows how
// far it is on one line of standard error, redrawn in place: records done
// of all, the rate and the time left. Elsewhere (a file, a pipe) it shows
// nothing.
//
// While it lives it is the runner's transient line, which every line the
// runner prints takes away first.
class RehearsalProgress : public runner::TransientLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `fd`: where the line goes, shown only when it is a terminal (-1: nowhere).
  RehearsalProgress(std::uint64_t total, int fd);
  ~RehearsalProgress() override;
  RehearsalProgress(const RehearsalProgress&) = delete;
  RehearsalProgress& operator=(const RehearsalProgress&) = delete;

  // `done` records so far; redraws at most a few times a second.
  void Update(std::uint64_t done);
  // Takes the line away, before another line is written or at the end.
  void Clear() override;

  // The line's text: "rehearsal: 1200000 of 2592000 records, 45000
  // records/s, 0:00:31 left".
  static std::string Text(std::uint64_t done, std::uint64_t total, double seconds);

 private:
  std::uint64_t total_;
  int fd_;
  bool terminal_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point next_;
  bool shown_ = false;
  std::mutex mutex_;  // Clear comes from any thread that prints a line
  runner::TransientLine* previous_ = nullptr;
};

}  // namespace rehearsal

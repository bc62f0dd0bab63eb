// The recorded clock takes each record's local stamp to the calendar time
// the C library's conversion gives it, also across a zone's changes, where
// stamps in one local minute are followed without converting each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tools/runner/recorded_clock.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

// The zone of the process for the scope, then the one before.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* before = std::getenv("TZ");
    if (before != nullptr) before_ = before;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(RecordedClock, FollowsEachStampAsTheLibraryConvertsIt) {
  const ScopedZone berlin("Europe/Berlin");
  // Spring (02:00 becomes 03:00), autumn (03:00 becomes 02:00 again), a
  // day's end, and steps of 17 s that skip across minutes.
  const struct {
    const char* from;
    int step;
    int count;
  } spans[] = {
      {"2026-03-29 01:30:00", 1, 7200},
      {"2026-10-25 01:30:00", 1, 7200},
      {"2026-12-31 23:58:00", 17, 40},
  };
  for (const auto& span : spans) {
    SCOPED_TRACE(span.from);
    runner::RecordedClock clock;
    for (int i = 0; i < span.count; ++i) {
      const ptime stamp = time_from_string(span.from) + seconds(i * span.step);
      clock.Follow(stamp);
      const std::optional<std::time_t> want = runner::CalendarTimeOf(stamp);
      ASSERT_TRUE(want);
      ASSERT_EQ(runner::RecordedTime(), want) << stamp;
    }
  }
  EXPECT_FALSE(runner::RecordedTime()) << "the system's clock is back after the rehearsal";
}

TEST(RecordedClock, AStampThatIsNoTimeLeavesTheClockWhereItWas) {
  runner::RecordedClock clock;
  clock.Follow(ptime());
  EXPECT_FALSE(clock.Following());
  const ptime stamp = time_from_string("2026-12-18 08:00:00");
  clock.Follow(stamp);
  clock.Follow(ptime(boost::posix_time::not_a_date_time));
  EXPECT_EQ(runner::RecordedTime(), runner::CalendarTimeOf(stamp));
}

}  // namespace

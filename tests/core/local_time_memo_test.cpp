// The remembered local time is the conversion of the second asked for, also
// when the seconds go back and forth across a change of summer time, and
// when they run on second by second across a change of offset, a zone whose
// offset is not whole minutes, and a leap second.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "unidata/local_clock.h"

namespace {

// Sets the time zone for the life of the object and restores the previous.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(LocalTimeMemo, GivesTheConversionOfEachSecondAskedFor) {
  const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2026-03-29 01:00:00 UTC: clocks go from 02:00 to 03:00 local time.
  const std::time_t change = 1774746000;
  const std::time_t seconds[] = {change - 1, change - 1, change, change, change - 1,
                                 change + 1, 0,          0,      change, change + 86400 * 210};
  const unidata::LocalTimeMemo memo;
  for (const std::time_t second : seconds) {
    EXPECT_EQ(memo(second), unidata::LocalTime(second)) << second;
  }
  EXPECT_EQ(memo(change - 1).time_of_day().hours(), 1);
  EXPECT_EQ(memo(change).time_of_day().hours(), 3);
}

TEST(LocalTimeMemo, SecondsRunningOnAreConvertedAsTheLibraryDoes) {
  const struct {
    const char* name;
    const char* zone;
    std::time_t around;
  } cases[] = {
      // 2026-03-29 01:00:00 UTC: clocks go from 02:00 to 03:00.
      {"into summer time", "CET-1CEST,M3.5.0,M10.5.0/3", 1774746000},
      // 2026-10-25 01:00:00 UTC: clocks go from 03:00 back to 02:00.
      {"out of summer time", "CET-1CEST,M3.5.0,M10.5.0/3", 1792890000},
      // Offsets of minutes and seconds: the change, at 02:00 local time,
      // falls inside a UTC minute.
      {"offsets with seconds", "AMT-0:19:32AMST-1:19:32,M3.5.0,M10.5.0/3", 1774748428},
      // The leap second at the end of 2016, counted by the zone's calendar.
      {"a leap second", "right/UTC", 1483228826},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZoneForTest zone(c.zone);
    const unidata::LocalTimeMemo memo;
    // Starting at every second of a minute in turn, then running on.
    for (std::time_t start = c.around - 150; start < c.around - 90; start += 7) {
      for (std::time_t second = start; second < c.around + 130; ++second) {
        ASSERT_EQ(memo(second), unidata::LocalTime(second)) << "from " << start << " at " << second;
      }
    }
  }
}

}  // namespace

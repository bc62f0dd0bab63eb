// The remembered local time is the conversion of the second asked for, also
// when the seconds go back and forth across a change of summer time.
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

}  // namespace

/*
 * Checks the three clock helpers: FormatTimeStamp's local-time text under a forced UTC zone,
 * including instants past the 32-bit time_t limit; LogTimeStamp's fixed layout ending in a tab;
 * and that GetTickMs never decreases.
 */
#include "comm/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

TEST(ClockTest, TimeStampIsLocalTimeWithMilliseconds) {
  const char *old_tz = std::getenv("TZ");
  // Copied, because a later setenv may overwrite the text that getenv pointed to.
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC", 1);
  // tzset makes the C library reread TZ, so local time equals UTC for these cases.
  tzset();
  using namespace std::chrono;
  struct Case {
    int64_t ms_since_epoch;
    const char *stamp;
  } cases[] = {
      {0, "19700101-000000.000"},
      {1797099773123, "20261212-182253.123"},
      {1797119999999, "20261212-235959.999"},
      {946684800007, "20000101-000000.007"},
      // Past the end of a 32-bit time_t (2038-01-19 03:14:07 UTC), which
      // is still what Debian 12's armhf C library defaults to.
      {2147483647999, "20380119-031407.999"},
      {2147483648000, "20380119-031408.000"},
      {4102444800000, "21000101-000000.000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(FormatTimeStamp(system_clock::time_point(milliseconds(c.ms_since_epoch))), c.stamp);
  }
  // Restores the variable as it was, telling "unset" apart from "set to empty".
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ClockTest, LogStampEndsInATab) {
  const std::string stamp = LogTimeStamp();
  // 20 characters: 8 date digits, '-' at index 8, 6 time digits, '.' at index 15, 3 millisecond
  // digits, then the tab at index 19.
  ASSERT_EQ(stamp.size(), 20u) << stamp;
  for (size_t i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    if (i == 8)
      EXPECT_EQ(stamp[i], '-');
    else if (i == 15)
      EXPECT_EQ(stamp[i], '.');
    else
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i])));
  }
  EXPECT_EQ(stamp[19], '\t');
}

TEST(ClockTest, TickNeverGoesBack) {
  uint64_t last = GetTickMs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = GetTickMs();
    ASSERT_GE(now, last);
    last = now;
  }
}

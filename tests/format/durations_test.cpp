// Escape sequences, uptime texts and duration parsing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "format/format.h"

using namespace std::string_literals;

namespace {

struct EscapeCase {
  std::string text;
  std::string crlf;   // ExpandEscapesCRLF
  std::string plain;  // ExpandEscapes
};

TEST(ExpandEscapes, ReplacementsInTheirOrder) {
  const EscapeCase cases[] = {
      {"", "", ""},
      {"a\\nb", "a\r\nb", "a\nb"},
      {"a\\r\\nb", "a\\r\r\nb", "a\r\nb"},  // no "\r" in the CR LF form
      {"x\\sy", "x y", "x y"},
      {"\\e[0m", "\x1B[0m", "\x1B[0m"},
      {"ab\\zc", "abc", "abc"},
      {"\\ta\\t", "\ta\t", "\ta\t"},
      // Letter case must match; a backslash that begins no sequence stays.
      {"\\N\\T\\x\\", "\\N\\T\\x\\", "\\N\\T\\x\\"},
      // "\z" goes last, so it can leave a sequence behind that an earlier step passed.
      {"\\\\zn", "\\n", "\\n"},
      {"\\\\n", "\\\r\n", "\\\n"},
      // A step does not rescan what it has changed: removing the inner "\z"
      // of backslash, backslash, "z", "z" joins a new "\z" that stays.
      {"\\\\zz", "\\z", "\\z"},
      // NUL bytes are ordinary characters.
      {"\0\\n\0"s, "\0\r\n\0"s, "\0\n\0"s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandEscapesCRLF(c.text), c.crlf);
    EXPECT_EQ(ExpandEscapes(c.text), c.plain);
  }
}

struct UptimeCase {
  std::int32_t seconds;
  const char *shortText;
  const char *longText;
  const char *fixedText;
};

TEST(FormatUptime, AllThreeForms) {
  const UptimeCase cases[] = {
      {0, "0s", "0s", "0s"},
      {-5, "0s", "0s", "0s"},
      {std::numeric_limits<std::int32_t>::min(), "0s", "0s", "0s"},
      {5, "0m 5s", "0m 5s", " 0w 0d 0h 0m 5s"},
      {59, "0m 59s", "0m 59s", " 0w 0d 0h 0m59s"},
      {60, "1m 0s", "1m 0s", " 0w 0d 0h 1m 0s"},
      {3599, "59m 59s", "59m 59s", " 0w 0d 0h59m59s"},
      {3600, "1h 0m", "1h 0m 0s", " 0w 0d 1h 0m 0s"},
      {3661, "1h 1m", "1h 1m 1s", " 0w 0d 1h 1m 1s"},
      {86400, "1d 0h", "1d 0h 0m 0s", " 0w 1d 0h 0m 0s"},
      {90061, "1d 1h", "1d 1h 1m 1s", " 0w 1d 1h 1m 1s"},
      {93784, "1d 2h", "1d 2h 3m 4s", " 0w 1d 2h 3m 4s"},
      {604800, "1w 0d 0h", "1w 0d 0h 0m 0s", " 1w 0d 0h 0m 0s"},
      {788645, "1w 2d 3h", "1w 2d 3h 4m 5s", " 1w 2d 3h 4m 5s"},
      {std::numeric_limits<std::int32_t>::max(), "3550w 5d 3h", "3550w 5d 3h 14m 7s", "3550w 5d 3h14m 7s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatUptimeShort(c.seconds), c.shortText);
    EXPECT_EQ(FormatUptimeLong(c.seconds), c.longText);
    EXPECT_EQ(FormatUptimeFixed(c.seconds), c.fixedText);
  }
}

TEST(DurationToken, UnitsDigitsAndTheRest) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const char c = static_cast<char>(v);
    std::string want;
    if (v >= '0' && v <= '9') want = std::string(1, c);
    for (char unit : {'W', 'D', 'H', 'M', 'S'}) {
      if (v == unit || v == unit + ('a' - 'A')) want = "!"s + unit + "*";
    }
    EXPECT_EQ(DurationToken(c), want);
  }
}

struct DurationCase {
  std::string text;
  std::int32_t seconds;
};

TEST(ParseDuration, ReadsGroupsAndBareNumbers) {
  const DurationCase cases[] = {
      {"1w2d3h4m5s", 788645},
      {"90", 90},
      {"007", 7},
      {"90s", 90},
      {"1m 30s", 90},
      {"1m30", 90},  // one or two trailing digits are seconds
      {"1m5", 65},
      {"2H30", 7230},
      {"5m5m", 600},  // groups repeat and add up
      {"3s2m", 123},  // in any order
      {"1 5m", 900},  // everything else vanishes, digits join
      {"1.5h", 54000},
      {"-5m", 300},
      {"+5", 5},
      {"0", 0},
      {"0s", 0},
      {"1\0m"s, 60},
      {"00000000000000000007", 7},  // leading zeros do not count against the size
      {"2147483647", 2147483647},
      {"2147483647s", 2147483647},
      {"3550w", 2147040000},
      {"3550w5d3h14m7s", 2147483647},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDuration(c.text), c.seconds);
  }
}

TEST(ParseDuration, TextsThatDoNotReadGiveMinus3) {
  const std::string cases[] = {
      "",
      "abc",
      " .-",
      "m",
      "h5",
      "5h h",         // a unit without a count after a good group
      "1m300",        // three trailing digits: no further unit found
      "2147483648",   // a bare number past 32 bits
      "2147483648s",  // a count past 32 bits
      "99999999999999999999m",
      // Totals past 32 bits cannot be returned either.
      "3551w",
      "3550w5d3h14m8s",
      "2147483647s1s",
      "1m2147483647s",
      "2147483647s59",
  };
  for (const auto &text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDuration(text), -3);
  }
}

TEST(ParseDuration, ReadsBackTheLongUptimeText) {
  for (std::int32_t n :
       {1, 59, 61, 3601, 90061, 788645, 123456789, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ParseDuration(FormatUptimeLong(n)), n);
    EXPECT_EQ(ParseDuration(FormatUptimeFixed(n)), n);
  }
}

}  // namespace

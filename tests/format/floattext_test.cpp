// Fixed-point directives (ties away from zero) and the plain general form.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "format/format.h"

namespace {

struct FormatCase {
  const char *format;
  double value;
  const char *want;
};

// Exact ties round away from zero; values whose binary form lies below or
// above the halfway point round to the nearer side.
TEST(FormatFloat, RoundsExactTiesAwayFromZero) {
  const FormatCase cases[] = {
      {"%5.1f", 2.25, "  2.3"},  // printf: "  2.2"
      {"%5.1f", -2.25, " -2.3"},
      {"%5.1f", 2.75, "  2.8"},
      {"%5.1f", 0.25, "  0.3"},
      {"%5.1f", -0.25, " -0.3"},
      {"%.2f", 0.125, "0.13"},
      {"%.2f", -0.125, "-0.13"},
      {"%.2f", 0.625, "0.63"},
      {"%.2f", 0.375, "0.38"},
      {"%.0f", 0.5, "1"},
      {"%.0f", -0.5, "-1"},
      {"%.0f", 2.5, "3"},
      {"%.0f", -2.5, "-3"},
      {"%7.3f", 1.0625, "  1.063"},
      {"%9.3f", 0.0625, "    0.063"},
      {"%9.3f", -1000.0625, "-1000.063"},
      {"%5.1f", 1024.25, "1024.3"},
      {"%.3f", 0.0005, "0.001"},                         // binary value just above 0.0005
      {"%.0f", 4503599627370494.5, "4503599627370495"},  // 2^52 - 1.5: needs all 53 bits
      {"%.0f", 4503599627370495.5, "4503599627370496"},
      {"%.1f", 922386476212464.25, "922386476212464.3"},  // a double step here is 0.125
      {"%.1f", -922386476212464.25, "-922386476212464.3"},
      {"%.1f", 9.95, "9.9"},  // 9.949999999999999289...
      {"%.1f", 9.75, "9.8"},
      {"%.1f", 99.95, "100.0"},  // 99.9500000000000028...: carries
      {"%.1f", -999.75, "-999.8"},
      {"%.0f", 999.5, "1000"},  // a tie that carries into a new digit
      {"%.0f", -9.5, "-10"},
      {"%.10f", 0x1p-11, "0.0004882813"},  // 0.00048828125
      // Not ties: the binary value decides.
      {"%5.1f", 0.15, "  0.1"},   // 0.1499999999999999944...
      {"%5.1f", 0.35, "  0.3"},   // 0.3499999999999999777...
      {"%5.1f", 2.45, "  2.5"},   // 2.4500000000000001776...
      {"%.2f", 1.005, "1.00"},    // 1.00499999999999989...
      {"%.1f", 0.05, "0.1"},      // 0.05000000000000000277...
      {"%.3f", 5e-324, "0.000"},  // smallest subnormal
      {"%.1f", 1e300, nullptr},   // checked below: 301 digits, no tie
  };
  for (const auto &c : cases) {
    if (c.want == nullptr) continue;
    SCOPED_TRACE(std::string(c.format) + " of " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.format, c.value), c.want);
  }
  const std::string huge = FormatFloat("%.1f", 1e300);
  EXPECT_EQ(huge.size(), 303u);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(huge.substr(huge.size() - 2), ".0");
}

TEST(FormatFloat, WidthFlagsAndLiteralText) {
  const FormatCase cases[] = {
      {"%9.3f", 0, "    0.000"},        {"%9.3f", 5, "    5.000"},
      {"%7.3f ", 5, "  5.000 "},        {"%5.1f Ki", 1.5, "  1.5 Ki"},
      {"%5.1f", 123456.25, "123456.3"},  // wider than the field: takes the room
      {"%-7.2f|", 1.5, "1.50   |"},     {"%5.1f%%", 2.25, "  2.3%"},
      {"x%3.0fy", 2.5, "x  3y"},        {"%f", 2.25, "2.250000"},
      {"%F", 2.25, "2.250000"},         {"%.f", 2.5, "3"},  // "." alone means precision 0
      {"no number", 1, "no number"},    {"", 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatFloat(c.format, c.value), c.want);
  }
}

TEST(FormatFloat, RefusesDirectivesItDoesNotKnow) {
  for (const char *bad :
       {"%d", "%s", "%5.1f %5.1f", "%", "%5.1", "%-", "%+5.1f", "%*f", "%99999.1f", "%.1000f"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FormatFloat(bad, 1.0), std::invalid_argument);
  }
}

// The exact decimal expansion of |x| (glibc prints it exactly), rounded at
// `decimals` with halves going up, then signed: the rule written out plainly.
std::string ReferenceFixed(double x, int decimals) {
  char buf[1500];
  std::snprintf(buf, sizeof buf, "%.1100f", std::fabs(x));
  std::string digits = buf;
  const std::size_t point = digits.find('.');
  const bool up = digits[point + 1 + decimals] >= '5';
  digits.resize(decimals == 0 ? point : point + 1 + decimals);
  if (up) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] == '9') {
        digits[i] = '0';
        continue;
      }
      ++digits[i];
      break;
    }
    if (i == 0 && digits[0] == '0') digits.insert(digits.begin(), '1');
  }
  return (std::signbit(x) ? "-" : "") + digits;
}

TEST(FormatFloat, AgreesWithRoundingTheExactExpansion) {
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<int> precision(0, 8);
  int ties = 0;
  for (int i = 0; i < 20000; ++i) {
    const int decimals = precision(random);
    double x = 0;
    if (i % 2 == 0) {
      // Odd multiples of 2^-(decimals + 1) are exact ties; of smaller powers
      // of two they lie near ties. Small and 53-bit multiples both: in the
      // latter one step of the double is coarser than a printed decimal.
      const std::uint64_t k = (i % 4 == 0 ? random() % 4000000 : random() >> 11) | 1;
      const int shift = decimals + 1 + (random() % 3 == 0 ? static_cast<int>(random() % 8) : 0);
      x = std::ldexp(static_cast<double>(k), -shift);
    } else {
      // Arbitrary bit patterns over a wide range of sizes.
      const auto mantissa = static_cast<double>(random() >> 11);
      x = std::ldexp(mantissa, static_cast<int>(random() % 120) - 90);
    }
    if (random() % 2) x = -x;
    const std::string want = ReferenceFixed(x, decimals);
    const std::string format = "%." + std::to_string(decimals) + "f";
    char evenRounded[1500];
    std::snprintf(evenRounded, sizeof evenRounded, format.c_str(), x);
    if (want != evenRounded) ++ties;
    ASSERT_EQ(FormatFloat(format, x), want) << format << " of " << std::hexfloat << x;
  }
  // The table must hold ties where printf rounds the other way, or it tests nothing.
  EXPECT_GT(ties, 2000);
}

TEST(FloatToPlainText, FifteenSignificantDigitsAndExponentForm) {
  struct Case {
    double value;
    const char *want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {23.5, "23.5"},
      {100, "100"},
      {-0.5, "-0.5"},
      {1.2346, "1.2346"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.0 / 3, "-0.666666666666667"},
      {123456789012345, "123456789012345"},
      {1e-5, "0.00001"},  // exponent -5: still plain
      {1.25e-5, "0.0000125"},
      {9.99e-6, "9.99E-6"},
      {1e-6, "1E-6"},
      {-1e-20, "-1E-20"},
      {1.5e15, "1.5E15"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounding carries into the exponent
      {99999999999999.99, "100000000000000"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1000000000000005.0, "1.00000000000001E15"},  // exact tie at 15 digits: away from zero
      {-1000000000000005.0, "-1.00000000000001E15"},
      {123456789012344.5, "123456789012345"},  // printf's %.15g: ...344
      {-123456789012344.5, "-123456789012345"},
      {999999999999999.5, "1E15"},
      {1e100, "1E100"},
      {DBL_MAX, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {0.000123, "0.000123"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FloatToPlainText(c.value), c.want);
  }
}

TEST(FloatToPlainText, ShortDecimalsReadBackExactly) {
  // A number of at most 15 significant digits comes back as itself.
  std::mt19937_64 random(7);
  for (int i = 0; i < 5000; ++i) {
    char text[64];
    const auto digits = static_cast<long long>(random() % 1000000000000000);
    const int exponent = static_cast<int>(random() % 60) - 30;
    std::snprintf(text, sizeof text, "%lldE%d", digits, exponent);
    const double x = std::strtod(text, nullptr);
    const std::string plain = FloatToPlainText(x);
    ASSERT_EQ(std::strtod(plain.c_str(), nullptr), x) << text << " -> " << plain;
    ASSERT_EQ(plain.find_first_of(" ,'+e"), std::string::npos) << plain;
  }
}

TEST(FloatToPlainText, NonFiniteValuesGiveThePlatformText) {
  EXPECT_EQ(FloatToPlainText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(FloatToPlainText(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(FloatToPlainText(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// The window toolkit sets the C locale from the environment; a decimal comma
// must not reach these texts. scripts/install-deps.sh --test generates the
// locale (Debian package locales).
TEST(FloatTexts, DecimalPointInEveryLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "locale de_DE.UTF-8 missing: run scripts/install-deps.sh --test";
  struct LocaleBack {
    std::string name;
    ~LocaleBack() { std::setlocale(LC_NUMERIC, name.c_str()); }
  } back{before};
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(FormatFloat("%5.1f", 2.25), "  2.3");
  EXPECT_EQ(FormatFloat("%5.1f", 2.2), "  2.2");
  EXPECT_EQ(FloatToPlainText(-1.5e-20), "-1.5E-20");
  EXPECT_EQ(FloatToPlainText(0.5), "0.5");
}

}  // namespace

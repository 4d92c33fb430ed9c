// Numbers with SI and binary prefixes, and byte counts.
#include <cmath>

#include "format/format.h"

// Start values of the module: the number formats of the prefixed numbers.
// (DecimalPoint, the last start value, lives with the key filters.)
std::string SIFormat = "%9.3f";
std::string SIFormatNoPad = "%9.3f";
std::string IECFormat = "%7.3f ";

namespace {

// The format variables hold at most 32 characters.
std::string_view FormatVariable(const std::string &format) { return std::string_view(format).substr(0, 32); }

constexpr const char *kMicro = "\xC2\xB5";  // "µ" in UTF-8

struct SIChoice {
  double value;
  const char *prefix;  // nullptr: the row of numbers from 1 to 999 in size
};

// Picks the row of the prefix table. The upper thresholds of "K" to "P" are
// 10^(3k) - 1 and those of "E" to "Y" the powers themselves, so 999.5 takes
// "K" and 1e18 still takes "P".
SIChoice ChooseSIPrefix(double x) {
  if (std::isnan(x)) {
    // A NaN fits no row; it gets the result of a failed scaling.
    return {0.0, "-"};
  }
  const double a = std::fabs(x);
  if (a > 1e24) return {x / 1e24, "Y"};
  if (a > 1e21) return {x / 1e21, "Z"};
  if (a > 1e18) return {x / 1e18, "E"};
  if (a > 999999999999999.0) return {x / 1e15, "P"};
  if (a > 999999999999.0) return {x / 1e12, "T"};
  if (a > 999999999.0) return {x / 1e9, "G"};
  if (a > 999999.0) return {x / 1e6, "M"};
  if (a > 999.0) return {x / 1000, "K"};
  if (a < 1e-24) return {x, " "};  // zero included, in both routines
  if (a < 1e-21) return {x * 1e24, "y"};
  if (a < 1e-18) return {x * 1e21, "z"};
  if (a < 1e-15) return {x * 1e18, "a"};
  if (a < 1e-12) return {x * 1e15, "f"};
  if (a < 1e-9) return {x * 1e12, "p"};
  if (a < 1e-6) return {x * 1e9, "n"};
  if (a < 1e-3) return {x * 1e6, kMicro};
  if (a < 1) return {x * 1000, "m"};
  return {x, nullptr};
}

struct ByteCountTexts {
  const char *zero;
  const char *ti;
  const char *gi;
  const char *mi;
  const char *ki;
  const char *k;
};

// The byte-count routines share their rows and differ only in their texts.
// Counts are compared as signed 64-bit integers; counts up to 1024 and all
// negative counts are divided by 1000, not 1024.
std::string FormatByteCount(std::int64_t n, const ByteCountTexts &texts) {
  constexpr std::int64_t kKi = std::int64_t{1} << 10;
  constexpr std::int64_t kMi = std::int64_t{1} << 20;
  constexpr std::int64_t kGi = std::int64_t{1} << 30;
  constexpr std::int64_t kTi = std::int64_t{1} << 40;
  const auto count = static_cast<double>(n);
  if (n == 0) return texts.zero;
  if (n > kTi) return FormatFloat(texts.ti, std::ldexp(count, -40));
  if (n > kGi) return FormatFloat(texts.gi, std::ldexp(count, -30));
  if (n > kMi) return FormatFloat(texts.mi, std::ldexp(count, -20));
  if (n > kKi) return FormatFloat(texts.ki, std::ldexp(count, -10));
  return FormatFloat(texts.k, count / 1000);
}

}  // namespace

std::string FormatSIValue(double x) {
  const SIChoice choice = ChooseSIPrefix(x);
  return FormatFloat(FormatVariable(SIFormat), choice.value) + (choice.prefix ? choice.prefix : " ");
}

std::string FormatSIValueNoPad(double x) {
  const SIChoice choice = ChooseSIPrefix(x);
  return FormatFloat(FormatVariable(SIFormatNoPad), choice.value) + (choice.prefix ? choice.prefix : "");
}

std::string FormatIECValue(double x) {
  if (x == 0) return "  0";
  // The signed value is compared: a negative value never takes a prefix.
  struct Row {
    double above;
    int shift;
    const char *unit;
  };
  // clang-format off
  static constexpr Row kRows[] = {
      {0x1p80, 80, "Yi"},
      {0x1p70, 70, "Zi"},
      {0x1p60, 60, "Ei"},
      {0x1p50 - 1, 50, "Pi"},
      {0x1p40 - 1, 40, "Ti"},
      {0x1p30 - 1, 30, "Gi"},
      {0x1p20 - 1, 20, "Mi"},
      {1023, 10, "Ki"},
  };
  // clang-format on
  for (const Row &row : kRows) {
    if (x > row.above) return FormatFloat(FormatVariable(IECFormat), std::ldexp(x, -row.shift)) + row.unit;
  }
  return FormatFloat(FormatVariable(IECFormat), x) + "  ";
}

std::string FormatByteCount73(std::int64_t n) {
  static constexpr ByteCountTexts kTexts{"      0  ", "%7.3fTi", "%7.3fGi", "%7.3fMi", "%7.3fKi", "%7.3fk "};
  return FormatByteCount(n, kTexts);
}

std::string FormatByteCount51(std::int64_t n) {
  static constexpr ByteCountTexts kTexts{"      0", "%5.1fTi", "%5.1fGi", "%5.1fMi", "%5.1fKi", "%5.1fk "};
  return FormatByteCount(n, kTexts);
}

std::string FormatByteCountSpaced(std::int64_t n) {
  static constexpr ByteCountTexts kTexts{"       0", "%5.1f Ti", "%5.1f Gi",
                                         "%5.1f Mi", "%5.1f Ki", "%5.1f k "};
  return FormatByteCount(n, kTexts);
}

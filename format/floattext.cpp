// Floating-point texts: the fixed-point directive of the number formats and
// the plain general form.
//
// Both round a value exactly halfway between two printable values away from
// zero ("%5.1f" of 2.25 is "2.3"), where the C library rounds such ties to
// even ("2.2"). Every other value is rounded by std::to_chars, correctly
// from the exact binary value. An exact tie is detected from the double's
// bits; its decimal text is then exact with one digit more, ending in "5",
// and is rounded up by hand.
//
// std::to_chars, not snprintf: the window toolkit sets the C locale from the
// environment, and these texts keep "." as decimal mark in every locale.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "format/format.h"

namespace {

// True when |x| * 10^decimals lies exactly halfway between two integers,
// i.e. 2 * |x| * 10^decimals is an odd integer. `decimals` may be negative
// (rounding to tens, hundreds ...).
bool IsDecimalTie(double x, int decimals) {
  if (x == 0 || !std::isfinite(x)) return false;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);  // [0.5, 1)
  // |x| = m * 2^e with an integer m below 2^53; exact for subnormals too.
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int e = exponent - 53;
  // 2 * |x| * 10^d = m * 5^d * 2^(e + d + 1). The power of two must cancel
  // exactly the trailing zero bits of m, leaving an odd number.
  const int t = e + decimals + 1;
  if (t > 0 || std::countr_zero(m) != -t) return false;
  if (decimals >= 0) return true;  // 5^d is odd
  // For d < 0, m must also hold 5^-d; m < 2^53 rules out powers above 5^22.
  const int q = -decimals;
  if (q > 22) return false;
  std::uint64_t five = 1;
  for (int i = 0; i < q; ++i) five *= 5;
  return m % five == 0;
}

// Adds one unit in the last place of a text of digits (a point may stand
// among them): "464.2" -> "464.3", "9.9" -> "10.0".
void IncrementLastDigit(std::string &digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The decimal text of x: fixed with `precision` decimals, or scientific
// with `precision` digits after the first. "inf", "-inf", "nan" for the
// values that have no digits.
std::string DecimalText(double x, std::chars_format form, int precision) {
  // 309 integer digits at most, a sign, a point, and precision below 1001.
  std::array<char, 1400> text{};
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), x, form, precision);
  if (error != std::errc{}) return {};
  return std::string(text.data(), end);
}

std::string Fixed(double x, int precision) { return DecimalText(x, std::chars_format::fixed, precision); }

std::string Scientific(double x, int precision) {
  return DecimalText(x, std::chars_format::scientific, precision);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a width or precision. The formats are ours and short; the bound
// keeps a mistyped one from asking for a huge text.
int ReadCount(std::string_view format, std::size_t &pos) {
  constexpr int kMaxCount = 999;
  int count = 0;
  while (pos < format.size() && IsDigit(format[pos])) {
    count = count * 10 + (format[pos] - '0');
    if (count > kMaxCount) throw std::invalid_argument("Format width or precision too large");
    ++pos;
  }
  return count;
}

// Drops trailing zeros after a point, then a bare point.
void TrimFraction(std::string &digits) {
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

// `value` with `precision` decimals, ties away from zero, no padding.
std::string FixedText(double value, int precision) {
  if (!IsDecimalTie(value, precision)) return Fixed(value, precision);
  // A tie has exactly one decimal more, a 5, so this text is exact.
  std::string digits = Fixed(std::fabs(value), precision + 1);
  digits.pop_back();
  if (precision == 0) digits.pop_back();  // the point
  IncrementLastDigit(digits);
  return (std::signbit(value) ? "-" : "") + digits;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
  std::string result;
  bool used = false;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos++];
    if (c != '%') {
      result += c;
      continue;
    }
    if (pos < format.size() && format[pos] == '%') {
      result += '%';
      ++pos;
      continue;
    }
    const bool left = pos < format.size() && format[pos] == '-';
    if (left) ++pos;
    const int width = ReadCount(format, pos);
    int precision = 6;
    if (pos < format.size() && format[pos] == '.') {
      ++pos;
      precision = ReadCount(format, pos);
    }
    if (pos >= format.size() || (format[pos] != 'f' && format[pos] != 'F')) {
      throw std::invalid_argument("Invalid format \"" + std::string(format) + "\"");
    }
    ++pos;
    if (used) throw std::invalid_argument("No argument for format \"" + std::string(format) + "\"");
    used = true;
    const std::string number = FixedText(value, precision);
    const std::string padding(number.size() < static_cast<std::size_t>(width) ? width - number.size() : 0,
                              ' ');
    result += left ? number + padding : padding + number;
  }
  return result;
}

std::string FloatToPlainText(double x) {
  if (!std::isfinite(x)) return Fixed(x, 0);
  if (x == 0) return "0";  // -0 as well

  // 15 significant digits and the decimal exponent of the first one.
  std::string sci = Scientific(std::fabs(x), 14);
  int exponent = std::atoi(sci.c_str() + sci.find('e') + 1);
  std::string digits = sci.substr(0, 1) + sci.substr(2, 14);
  // A tie matters only when to_chars kept an even last digit; then nothing
  // carried into the exponent, so `exponent` is where the tie is looked for.
  if (IsDecimalTie(x, 14 - exponent)) {
    // Exactly 16 significant digits, the last a 5.
    sci = Scientific(std::fabs(x), 15);
    digits = sci.substr(0, 1) + sci.substr(2, 14);
    IncrementLastDigit(digits);
    if (digits.size() > 15) {  // 999999999999999|5 became 1000000000000000
      digits.pop_back();
      ++exponent;
    }
  }

  // Built here with "." and without grouping, so there is no locale comma,
  // apostrophe or blank to take out afterwards.
  std::string text = std::signbit(x) ? "-" : "";
  if (exponent >= -5 && exponent <= 14) {
    std::string plain = exponent >= 0 ? digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1)
                                      : "0." + std::string(-exponent - 1, '0') + digits;
    TrimFraction(plain);
    text += plain;
  } else {
    std::string mantissa = digits.substr(0, 1) + "." + digits.substr(1);
    TrimFraction(mantissa);
    text += mantissa + "E" + (exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
  }
  return text;
}

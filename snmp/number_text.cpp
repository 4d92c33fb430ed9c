/*
 * Turns decimal texts into values in the SNMP value ranges. ParseDecimal reads a sign and a
 * saturating magnitude, each public function applies its own range check and returns 0 on any
 * failure, and IPTextToBytes runs TextToInt32 on each trimmed dotted part.
 */
#include "snmp/number_text.h"

namespace {

// An optional sign and one or more decimal digits. The magnitude saturates
// far above every range the callers accept, so it never overflows.
bool ParseDecimal(std::string_view text, bool &negative, uint64_t &magnitude) {
  size_t i = 0;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t m = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    // Past 2^40 further digits are dropped, so m stays below 2^44, still above every accepted
    // range, and too-long texts fail the callers' checks.
    if (m < (uint64_t{1} << 40)) m = m * 10 + static_cast<uint64_t>(c - '0');
  }
  magnitude = m;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

int32_t TextToInt32(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseDecimal(text, negative, m)) return 0;
  // -2147483648 has magnitude 0x80000000, the one negative magnitude beyond INT32_MAX that fits.
  if (negative) return m <= 0x80000000u ? static_cast<int32_t>(-static_cast<int64_t>(m)) : 0;
  return m <= 0x7FFFFFFFu ? static_cast<int32_t>(m) : 0;
}

uint32_t TextToArc(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  // "-0" is accepted as 0.
  if (!ParseDecimal(text, negative, m) || (negative && m != 0) || m > 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(m);
}

uint32_t TextToUInt32Value(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseDecimal(text, negative, m)) return 0;
  // Negating in 64 bits and keeping the low 32 gives the two's-complement bits: "-1" gives
  // 0xFFFFFFFF.
  if (negative) return m <= 0x80000000u ? static_cast<uint32_t>(-static_cast<int64_t>(m)) : 0;
  return m <= 0xFFFFFFFFu ? static_cast<uint32_t>(m) : 0;
}

std::string IPTextToBytes(std::string_view text) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // After the last dot text is empty, so missing parts fail to parse and give 0: "10.1" gives 0A
    // 01 00 00.
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Only the low byte is kept: "300" gives 0x2C.
    out[i] = static_cast<char>(TextToInt32(TrimBlanks(part)) & 0xFF);
  }
  return out;
}

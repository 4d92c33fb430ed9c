/*
 * Checks the text a user types for a SetRequest value against the range of its BER type, and looks
 * up error-status names. SetValueForType picks the check by tag and returns either the text as
 * typed or finished content bytes. ReadSnmpNumber is the only number reader. ReadUnsigned narrows
 * it to non-negative values up to a bound. ForEachDottedPart hands each dotted part of an IPv4
 * address or OID to a lambda that applies that part's range.
 */
#include "snmp/snmp_values.h"

#include <iterator>
#include <limits>

#include "snmp/berutil.h"

namespace {

constexpr uint64_t kMaxUInt32 = 0xFFFFFFFFu;

// Minimal two's-complement content of a non-negative number: big-endian,
// with a leading zero byte when the top bit would otherwise read as a sign.
std::string UnsignedIntegerContent(uint64_t value) {
  std::string content;
  // A do-while loop, so that 0 still yields one byte (0x00) and never empty content.
  do {
    content.insert(content.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  // Without the extra zero byte, 255 (0xFF) would read back as -1. With it, 0x80 becomes 00 80.
  if ((static_cast<uint8_t>(content.front()) & 0x80) != 0) content.insert(content.begin(), '\0');
  return content;
}

// A non-negative number of at most Max, as ReadSnmpNumber reads it.
bool ReadUnsigned(std::string_view text, uint64_t max, uint64_t &value) {
  bool negative = false;
  if (!ReadSnmpNumber(text, negative, value) || value > max) return false;
  // "-0" passes as zero. Any other negative number is refused.
  return !negative || value == 0;
}

// Splits Text at every "." and passes each part to Part; false as soon as
// one part is refused.
template <typename PartCheck>
bool ForEachDottedPart(std::string_view text, PartCheck part) {
  size_t index = 0;
  for (;;) {
    // For the last part find gives npos, and substr(0, npos) takes the rest. Empty parts, as in
    // "1..2" or a trailing dot, reach the check as empty views, which ReadSnmpNumber refuses.
    const size_t dot = text.find('.');
    if (!part(index++, text.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

bool IsIPv4Text(std::string_view text) {
  size_t parts = 0;
  const bool ok = ForEachDottedPart(text, [&](size_t, std::string_view part) {
    uint64_t value = 0;
    ++parts;
    // The '-' test is needed because ReadUnsigned accepts "-0". A fifth part fails at once, before
    // it is read.
    return parts <= 4 && part.find('-') == std::string_view::npos && ReadUnsigned(part, 255, value);
  });
  return ok && parts == 4;
}

bool IsOidText(std::string_view text) {
  size_t arcs = 0;
  uint64_t first = 0;
  const bool ok = ForEachDottedPart(text, [&](size_t index, std::string_view part) {
    uint64_t value = 0;
    ++arcs;
    if (part.find('-') != std::string_view::npos || !ReadUnsigned(part, kMaxUInt32, value)) return false;
    if (index == 0) {
      first = value;
      return first <= 2;
    }
    // The first two arcs are sent as first*40+second. "1.40" would be 80, which reads back as
    // "2.0". Arcs after the second only need to fit in 32 bits.
    return index != 1 || first == 2 || value < 40;
  });
  // A single arc such as "1" is refused even when it is in range.
  return ok && arcs >= 2;
}

}  // namespace

bool ReadSnmpNumber(std::string_view text, bool &negative, uint64_t &magnitude) {
  // negative is set even when the call fails. A lone "-" is empty after the prefix is removed and
  // fails.
  negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // value*10+digit stays within 2^64-1 exactly when value <= (max-digit)/10. So
    // 18446744073709551615 is read, and 18446744073709551616 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  magnitude = value;
  return true;
}

std::optional<std::string> SetValueForType(std::string_view text, int32_t Tag) {
  bool negative = false;
  uint64_t magnitude = 0;
  switch (Tag) {
    case BER_INT:
    case BER_ENUM: {
      if (!ReadSnmpNumber(text, negative, magnitude)) return std::nullopt;
      // The range is -2147483648 to 2147483647. The negative bound is one larger because of two's
      // complement.
      if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
      if (Tag == BER_INT) return std::string(text);
      // A magnitude of at most 0x80000000 fits in int64_t, so negating it cannot overflow.
      const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      return EncodeBerInt(value);
    }
    case BER_COUNTER:
    case BER_GAUGE:
    case BER_TIMETICKS:
      if (!ReadSnmpNumber(text, negative, magnitude)) return std::nullopt;
      // The range is -2147483648 to 4294967295. Negative texts pass as typed.
      if (magnitude > (negative ? 0x80000000u : kMaxUInt32)) return std::nullopt;
      return std::string(text);
    case BER_COUNTER64:
      if (!ReadUnsigned(text, std::numeric_limits<uint64_t>::max(), magnitude)) return std::nullopt;
      // 2^64-1 becomes nine bytes: a zero followed by eight 0xFF.
      return UnsignedIntegerContent(magnitude);
    case BER_BOOL:
      if (!ReadUnsigned(text, 1, magnitude)) return std::nullopt;
      // The result is one byte, 0x00 or 0x01.
      return std::string(1, static_cast<char>(magnitude));
    case BER_IPADDR:
      if (!IsIPv4Text(text)) return std::nullopt;
      return std::string(text);
    case BER_OBJID:
      if (!IsOidText(text)) return std::nullopt;
      return std::string(text);
    default:
      return std::string(text);
  }
}

const char *ErrorStatusName(int32_t status) {
  static const char *const kNames[] = {
      "noError",
      "tooBig",
      "noSuchName",
      "badValue",
      "readOnly",
      "genErr",
      "noAccess",
      "wrongType",
      "wrongLength",
      "wrongEncoding",
      "wrongValue",
      "noCreation",
      "inconsistentValue",
      "resourceUnavailable",
      "commitFailed",
      "undoFailed",
      "authorizationError",
      "notWritable",
      "inconsistentName",
  };
  // The table index is the status number, so entry order matters. The valid numbers are 0 to 18,
  // and negative or larger ones give nullptr.
  if (status < 0 || status >= static_cast<int32_t>(std::size(kNames))) return nullptr;
  return kNames[status];
}

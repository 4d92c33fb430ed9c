// Hex text <-> bytes for test literals: Hex("30 03 02 01 05").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// "30 03 02 01 05" (blanks optional) to bytes.
inline std::string Hex(std::string_view text) {
  std::string out;
  // Holds the first digit of a byte, or -1 while no digit is pending.
  int high = -1;
  for (const char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == ':')
      continue;
    else
      throw std::invalid_argument("bad hex text");
    // Blanks and colons are skipped anywhere, even inside a pair, so "3 0" gives the same byte as
    // "30".
    if (high < 0) {
      high = v;
    } else {
      // For example, "3A" gives 3*16+10 = 58.
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  // A digit left over means an odd digit count.
  if (high >= 0) throw std::invalid_argument("odd hex text");
  return out;
}

// Bytes to "30 03 02 01 05".
inline std::string ToHex(std::string_view bytes) {
  // Output uses uppercase digits, with a blank between bytes.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    const auto b = static_cast<uint8_t>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

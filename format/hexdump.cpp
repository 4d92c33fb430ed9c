// Hex dumps, fixed-width digit strings and control-character cleaning.
#include <cstddef>
#include <cstring>

#include "format/format.h"

std::atomic<bool> HexDumpBrackets{true};

namespace {

// Writes `value` in `base` into `width` places, right-aligned, leading zeros.
// Digits beyond the width are not written; callers pass widths that hold
// every value of their argument type.
std::string FixedDigits(std::uint32_t value, std::uint32_t base, std::size_t width) {
  std::string text(width, '0');
  std::size_t place = width;
  do {
    text[--place] = DigitChars[value % base];
    value /= base;
  } while (value != 0 && place > 0);
  return text;
}

}  // namespace

std::string IntToBin32(std::int32_t value) {
  // The bit pattern, so a negative value shows its two's complement.
  return FixedDigits(static_cast<std::uint32_t>(value), 2, 32);
}

std::string ByteToBin8(std::uint8_t value) { return FixedDigits(value, 2, 8); }

std::string ByteToHex2(std::uint8_t value) { return FixedDigits(value, 16, 2); }

std::string ByteToDec3(std::uint8_t value) { return FixedDigits(value, 10, 3); }

std::int32_t Bin32ToInt(std::string_view text) {
  const std::string_view digits = text.substr(0, 32);
  std::uint32_t sum = 0;
  std::uint32_t bit = 1;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, bit <<= 1) {
    if (*it == '1') sum |= bit;
  }
  return static_cast<std::int32_t>(sum);
}

std::string StrToHexStr(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char b : bytes) text += ByteToHex2(static_cast<std::uint8_t>(b));
  return text;
}

std::string HexDump(std::string_view bytes, bool brackets) {
  std::string text;
  text.reserve(bytes.size() * 3 + 3);
  if (brackets) text += "[ ";
  for (char b : bytes) {
    text += ByteToHex2(static_cast<std::uint8_t>(b));
    text += ' ';
  }
  if (brackets) text += ']';
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string StrToHexDump(std::string_view bytes) {
  // One read, so a dump is wholly bracketed or wholly not even while the GUI
  // thread flips the switch.
  return HexDump(bytes, HexDumpBrackets.load());
}

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char &c : result) c = AsciiUpper(c);
  return result;
}

std::string StripControlChars(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 30) result += c;
  }
  return result;
}

std::string ControlCharsToBlank(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    if (static_cast<unsigned char>(c) <= 30) c = ' ';
  }
  return result;
}

std::string BlankControlChars(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    switch (c) {
      case 0:
      case 7:
      case 8:
      case 9:
      case 10:
      case 13:
      case 26:
        c = ' ';
        break;
      default:
        break;
    }
  }
  return result;
}

std::string BlankUnicodeLineBreaks(std::string text) {
  // E2 80 A8 and E2 80 A9 in UTF-8. A pushed request may be megabytes: the
  // lead byte is looked for with memchr, and the rest moves up in place.
  std::size_t kept = 0;  // bytes of the result so far
  std::size_t from = 0;  // where the bytes not yet moved start
  const auto move_up_to = [&](std::size_t end) {
    std::memmove(text.data() + kept, text.data() + from, end - from);
    kept += end - from;
  };
  for (std::size_t at = text.find('\xE2'); at != std::string::npos; at = text.find('\xE2', at + 1)) {
    if (text.size() - at < 3 || text[at + 1] != '\x80' || (text[at + 2] != '\xA8' && text[at + 2] != '\xA9'))
      continue;
    move_up_to(at);
    text[kept++] = ' ';
    from = at + 3;
  }
  if (from == 0) return text;
  move_up_to(text.size());
  text.resize(kept);
  return text;
}

std::string PeerFieldText(std::string_view field) {
  std::string text = BlankUnicodeLineBreaks(std::string(field));
  for (char &c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

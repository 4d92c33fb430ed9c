// Text and number formatting: byte counts and prefixed numbers, hex dumps and
// digit strings, key filters for number fields, control-character cleaning,
// escape expansion, uptime texts and duration parsing.
//
// Texts are 8-bit byte strings with a length of their own; they may hold any
// byte, NUL included. Every routine takes std::string_view (a std::string
// converts to it without losing NUL bytes) and returns a new std::string.
// Upper-casing is ASCII only.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Hex dumps, digit strings and control-character cleaning ---------------

// A digit of value d (0 to 15) is written as DigitChars[d]; hex is upper-case.
inline constexpr std::string_view DigitChars = "0123456789ABCDEF";

// A set of byte values that works in constant expressions; the key filters'
// tables. `HexKeyChars.contains(key)` is the test a key handler makes.
class KeySet {
 public:
  constexpr explicit KeySet(std::string_view members) {
    for (char c : members) {
      const auto b = static_cast<unsigned char>(c);
      bits_[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
  constexpr bool contains(char key) const {
    const auto b = static_cast<unsigned char>(key);
    return ((bits_[b / 64] >> (b % 64)) & 1) != 0;
  }
  constexpr int size() const {
    int n = 0;
    for (std::uint64_t word : bits_) n += std::popcount(word);
    return n;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// Backspace, "0" to "9", "A" to "F", "a" to "f": the keys a hex field takes.
inline constexpr KeySet HexKeyChars{"\b0123456789ABCDEFabcdef"};
// HexKeyChars plus "-".
inline constexpr KeySet SignedHexKeyChars{"\b0123456789ABCDEFabcdef-"};

// CR LF as a two-character wide text.
inline constexpr std::u16string_view WideCRLF = u"\r\n";

// Whether StrToHexDump brackets its result; true at start. Written by the
// GUI thread (Modbus tab and reply views), read by every hex dump, the trap
// receiver's thread included.
extern std::atomic<bool> HexDumpBrackets;

// Fixed-width digit strings with leading zeros.
std::string IntToBin32(std::int32_t value);  // 32 binary digits of the bit pattern
std::string ByteToBin8(std::uint8_t value);  // 8 binary digits
std::string ByteToHex2(std::uint8_t value);  // 2 hex digits, upper-case
std::string ByteToDec3(std::uint8_t value);  // 3 decimal digits

// Reads the first 32 characters as binary digits; every character other than
// "1" counts as a zero digit. A "1" in the 32nd place gives a negative result.
std::int32_t Bin32ToInt(std::string_view text);

// Two hex digits per byte, nothing between: "AB" -> "4142".
std::string StrToHexStr(std::string_view bytes);
// Each byte as two hex digits and a blank, the last blank dropped; with
// brackets the whole inside "[ " and "]": "[ 41 42 ]" or "41 42".
std::string HexDump(std::string_view bytes, bool brackets);
// HexDump with the switch HexDumpBrackets as it stands.
std::string StrToHexDump(std::string_view bytes);

// Drops the bytes 0 to 30 (31, DEL and bytes above 127 stay).
std::string StripControlChars(std::string_view text);
// Turns each byte 0 to 30 into a blank.
std::string ControlCharsToBlank(std::string_view text);
// Turns the bytes 0, 7, 8, 9, 10, 13 and 26 into blanks, nothing else.
std::string BlankControlChars(std::string_view text);
// Turns each U+2028 and U+2029 (line and paragraph separator) of a UTF-8
// text into one blank: a text view ends its line there, and would not draw
// the rest of it. CR and LF stay.
std::string BlankUnicodeLineBreaks(std::string text);
// A field a peer chose (community, names, values, IDs) as a memo shows it:
// CR, LF, U+2028 and U+2029 become blanks, so that a sender can neither make
// lines of its own nor keep the rest of a line from being drawn.
std::string PeerFieldText(std::string_view field);

// ---- Single characters --------------------------------------------------------

// "a" to "z" become "A" to "Z"; every other byte stays as it is.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The text with AsciiUpper applied to each byte.
std::string AsciiUpper(std::string_view text);

// The value of a hex digit of either case (0 to 15), or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ---- Prefixed numbers and byte counts -----------------------------------------

// Number formats of FormatSIValue, FormatSIValueNoPad and FormatIECValue,
// read at every call (only their first 32 characters count). Their start
// values, "%9.3f", "%9.3f" and "%7.3f ", are set before main() runs; nothing
// changes them afterwards.
extern std::string SIFormat;
extern std::string SIFormatNoPad;
extern std::string IECFormat;

// Formats `value` with a format text holding literal text, "%%", and one
// directive "%[-][width][.precision]f" (precision 6 when left out). A value
// exactly halfway between two printable values rounds away from zero:
// FormatFloat("%5.1f", 2.25) == "  2.3". Throws std::invalid_argument for any
// other directive or a second one.
std::string FormatFloat(std::string_view format, double value);

// x scaled by a power of 1000 with its SI prefix ("K", "M" ... "Y", "m",
// "µ" (UTF-8) ... "y", or a blank): FormatSIValue(1500) == "    1.500K".
std::string FormatSIValue(double x);
// As FormatSIValue, but nothing after a number from 1 to 999 in size.
std::string FormatSIValueNoPad(double x);
// x scaled by a power of 1024 with "Ki" ... "Yi" or two blanks; 0 gives "  0".
std::string FormatIECValue(double x);

// Byte counts with "k " (counts up to 1024, divided by 1000), "Ki", "Mi",
// "Gi" or "Ti". FormatByteCountSpaced(1536) == "  1.5 Ki", of 0 "       0".
std::string FormatByteCount73(std::int64_t n);
std::string FormatByteCount51(std::int64_t n);
std::string FormatByteCountSpaced(std::int64_t n);

// Up to 15 significant digits, "." as decimal mark, no grouping; exponent
// form outside 1E-5 .. 1E15: "23.5", "0.00001", "1.5E15", "-1E-20".
std::string FloatToPlainText(double x);

// ---- Input-character filters and number-text cleaning -------------------------

// What FloatKeyFilter puts for "," and "."; "." from start-up.
extern char DecimalPoint;
// What PointToSeparator puts for "."; "." from start-up, so PointToSeparator
// changes nothing until a caller sets another separator.
extern char PointSeparator;

// Key filters: the key to insert, or NUL to swallow it.
// Backspace, "-", digits, "E", "e" pass; "," and "." give DecimalPoint.
char FloatKeyFilter(char key);
// Backspace, "-" and digits pass.
char IntKeyFilter(char key);

// Each character's FloatKeyFilter result, where not NUL: "1,5" -> "1.5".
std::string CleanFloatText(std::string_view text);
// The characters FloatKeyFilter passes, unchanged: "1,5" -> "1,5".
std::string CleanFloatTextKeep(std::string_view text);
// The characters IntKeyFilter passes: "8080/status" -> "8080".
std::string CleanIntText(std::string_view text);
// Every "." replaced by PointSeparator.
std::string PointToSeparator(std::string_view text);
// Every "," replaced by ".".
std::string CommaToPoint(std::string_view text);

// ---- Escape sequences, uptime texts and durations ------------------------------

// "\n" -> CR LF, "\t" -> TAB, "\s" -> blank, "\e" -> ESC, "\z" -> removed.
std::string ExpandEscapesCRLF(std::string_view text);
// "\r" -> CR, "\n" -> LF, "\t" -> TAB, "\s" -> blank, "\e" -> ESC, "\z" -> removed.
std::string ExpandEscapes(std::string_view text);

// Uptime texts of a number of seconds; 0 and below give "0s".
std::string FormatUptimeShort(std::int32_t seconds);  // "1w 2d 3h", "3h 4m", "0m 59s"
std::string FormatUptimeLong(std::int32_t seconds);   // "1w 0d 0h 0m 0s", "1h 1m 1s"
std::string FormatUptimeFixed(std::int32_t seconds);  // " 0w 1d 2h 3m 4s"

// "W", "D", "H", "M", "S" (any case) -> "!W*" ... "!S*"; a digit -> itself;
// anything else -> "".
std::string DurationToken(char c);
// "1w2d3h4m5s" -> 788645, "90" -> 90, "2H30" -> 7230; -3 when the text does
// not read or the total does not fit in 32 bits.
std::int32_t ParseDuration(std::string_view text);

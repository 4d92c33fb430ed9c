// Hex dumps, fixed-width digit strings and control-character cleaning.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "format/format.h"

using namespace std::string_literals;

namespace {

struct TextCase {
  std::string got;
  std::string want;
};

TEST(DigitStrings, KnownValues) {
  const TextCase cases[] = {
      {IntToBin32(0), std::string(32, '0')},
      {IntToBin32(5), std::string(29, '0') + "101"},
      {IntToBin32(-1), std::string(32, '1')},
      {IntToBin32(INT32_MIN), "1" + std::string(31, '0')},
      {IntToBin32(INT32_MAX), "0" + std::string(31, '1')},
      {ByteToHex2(0), "00"},
      {ByteToHex2(10), "0A"},
      {ByteToHex2(255), "FF"},
      {ByteToBin8(5), "00000101"},
      {ByteToBin8(255), "11111111"},
      {ByteToDec3(0), "000"},
      {ByteToDec3(7), "007"},
      {ByteToDec3(255), "255"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DigitStrings, EveryByteReadsBackInItsBase) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const auto b = static_cast<std::uint8_t>(v);
    ASSERT_EQ(ByteToHex2(b).size(), 2u);
    ASSERT_EQ(ByteToBin8(b).size(), 8u);
    ASSERT_EQ(ByteToDec3(b).size(), 3u);
    EXPECT_EQ(std::stoi(ByteToHex2(b), nullptr, 16), v);
    EXPECT_EQ(std::stoi(ByteToBin8(b), nullptr, 2), v);
    EXPECT_EQ(std::stoi(ByteToDec3(b), nullptr, 10), v);
    // Hex letters are upper-case.
    EXPECT_EQ(ByteToHex2(b).find_first_of("abcdef"), std::string::npos);
  }
}

TEST(DigitStrings, HexDigitsOfSignedChars) {
  // Bytes above 127 arrive as negative chars from byte strings.
  EXPECT_EQ(ByteToHex2(static_cast<std::uint8_t>('\xB5')), "B5");
  EXPECT_EQ(StrToHexStr("\x80\xFF"s), "80FF");
}

TEST(Bin32ToInt, ReadsOnlyOnesInTheFirst32Places) {
  struct Case {
    std::string text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"101", 5},
      {"1x1", 5},  // any other character is a zero that takes its place
      {"1 1", 5},
      {"1\0"s
       "1",
       5},                                      // NUL too
      {"1" + std::string(32, '0'), INT32_MIN},  // 33 characters: the 33rd is ignored
      {std::string(32, '0') + "1", 0},
      {std::string(32, '1'), -1},
      {std::string(40, '1'), -1},
      {"0" + std::string(31, '1'), INT32_MAX},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Bin32ToInt(c.text), c.want);
  }
}

TEST(Bin32ToInt, RoundTripsIntToBin32) {
  for (std::int32_t v : {0, 1, -1, 5, 1000, -1000, 0x55AA55AA, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(Bin32ToInt(IntToBin32(v)), v);
  }
}

TEST(StrToHexStr, TwoDigitsPerByteNothingBetween) {
  EXPECT_EQ(StrToHexStr(""), "");
  EXPECT_EQ(StrToHexStr("AB"), "4142");
  EXPECT_EQ(StrToHexStr("\0\x01\0"s), "000100");
}

TEST(StrToHexDump, SwitchIsOnAtStart) {
  // Nothing in this program has written it yet.
  EXPECT_TRUE(HexDumpBrackets.load());
  EXPECT_EQ(StrToHexDump("AB"), "[ 41 42 ]");
}

TEST(HexDump, BracketedAndPlainForms) {
  struct Case {
    std::string bytes;
    std::string on;
    std::string off;
  };
  const Case cases[] = {
      {"", "[ ]", ""},
      {"\0"s, "[ 00 ]", "00"},
      {"AB", "[ 41 42 ]", "41 42"},
      {"\0\xFF\x0A\0"s, "[ 00 FF 0A 00 ]", "00 FF 0A 00"},
      {"\x00\x01\x00\x00\x00\x03\x01\x83\x02"s, "[ 00 01 00 00 00 03 01 83 02 ]",
       "00 01 00 00 00 03 01 83 02"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.on);
    EXPECT_EQ(HexDump(c.bytes, true), c.on);
    EXPECT_EQ(HexDump(c.bytes, false), c.off);
  }
}

TEST(HexDump, LongDumpHasThreeCharactersPerByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string dump = HexDump(bytes, false);
  ASSERT_EQ(dump.size(), 256u * 3 - 1);
  EXPECT_EQ(dump.substr(0, 8), "00 01 02");
  EXPECT_EQ(dump.substr(dump.size() - 5), "FE FF");
}

// A worker dumps while the GUI thread flips the switch: every dump is whole,
// either bracketed or not, and (under TSan) the switch is no data race.
TEST(StrToHexDump, DumpsStayWholeWhileTheSwitchFlips) {
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    for (int i = 0; i < 20000; ++i) HexDumpBrackets = (i % 2) == 0;
    HexDumpBrackets = true;  // as at start
    done = true;
  });
  int dumps = 0;
  while (!done || dumps < 100) {
    const std::string dump = StrToHexDump("AB");
    ASSERT_TRUE(dump == "[ 41 42 ]" || dump == "41 42") << dump;
    ++dumps;
  }
  flipper.join();
}

TEST(SingleCharacters, AsciiUpperAndHexDigitValueForEveryByte) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const char c = static_cast<char>(v);
    const std::size_t letter = lower.find(c);
    EXPECT_EQ(AsciiUpper(c), letter == std::string::npos ? c : upper[letter]);
  }
  // Bytes above 127 (UTF-8 "é" among them) stay as they are; NUL does not end the text.
  EXPECT_EQ(AsciiUpper("chunked \xC3\xA9\0x"s), "CHUNKED \xC3\xA9\0X"s);

  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},  {'G', -1},    {'g', -1},
                {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xB0', -1}, {'-', -1}};
  for (const auto &d : digits) {
    SCOPED_TRACE(d.c);
    EXPECT_EQ(HexDigitValue(d.c), d.value);
  }
  int count = 0;
  for (int v = 0; v < 256; ++v) count += HexDigitValue(static_cast<char>(v)) >= 0 ? 1 : 0;
  EXPECT_EQ(count, 22);
}

// Every byte value against each cleaning routine's rule.
TEST(ControlChars, EveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const char c = static_cast<char>(v);
    const std::string one(1, c);
    const bool control = v <= 30;
    EXPECT_EQ(StripControlChars(one), control ? "" : one);
    EXPECT_EQ(ControlCharsToBlank(one), control ? " " : one);
    const bool blanked = v == 0 || v == 7 || v == 8 || v == 9 || v == 10 || v == 13 || v == 26;
    EXPECT_EQ(BlankControlChars(one), blanked ? " " : one);
  }
}

TEST(ControlChars, TextsKeepTheirOrder) {
  EXPECT_EQ(StripControlChars("\r\nA\x1F"s), "A\x1F");
  EXPECT_EQ(ControlCharsToBlank("\tA\x01\x1F"s), " A \x1F");
  EXPECT_EQ(BlankControlChars("\tA\x01\r"s), " A\x01 ");
  // NUL in the middle does not end the text.
  EXPECT_EQ(StripControlChars("ab\0cd\0"s), "abcd");
  EXPECT_EQ(BlankControlChars("ab\0cd\0"s), "ab cd ");
  EXPECT_EQ(ControlCharsToBlank("ab\0cd\0"s), "ab cd ");
}

// U+2028 is E2 80 A8 and U+2029 E2 80 A9: each becomes one blank. The
// other characters of E2 80 xx, a sequence cut short and bytes that are no
// UTF-8 stay as they are.
TEST(LineBreaks, SeparatorsBecomeOneBlankEach) {
  struct Case {
    std::string text, unicode_blanked, peer_field;
  } cases[] = {
      {"", "", ""},
      {"plain\ttext", "plain\ttext", "plain\ttext"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a b c", "a b c"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "  ", "  "},
      {"end\xE2\x80\xA9", "end ", "end "},
      {"\xE2\x80\xA8start", " start", " start"},
      {"cr\r\nlf\xE2\x80\xA8", "cr\r\nlf ", "cr  lf "},
      {"\xE2\x80\xA6 \xE2\x80\xAA \xE2\x81\xA8", "\xE2\x80\xA6 \xE2\x80\xAA \xE2\x81\xA8",
       "\xE2\x80\xA6 \xE2\x80\xAA \xE2\x81\xA8"},
      {"cut \xE2\x80", "cut \xE2\x80", "cut \xE2\x80"},
      {"\xE2\xE2\x80\xA8\xFF", "\xE2 \xFF", "\xE2 \xFF"},
      {"nul\0\xE2\x80\xA8kept"s, "nul\0 kept"s, "nul\0 kept"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(StrToHexDump(c.text));
    EXPECT_EQ(BlankUnicodeLineBreaks(c.text), c.unicode_blanked);
    EXPECT_EQ(PeerFieldText(c.text), c.peer_field);
  }
}

}  // namespace

/*
 * Tests how a Modbus reply becomes text: the error-code lookup, the readers that turn reply bytes
 * into word, long and single values, the view routine that finds the data part from the request's
 * function code and formats it by view number, the named routine driven by shared settings, and
 * the result line built on top of the view. The bracket switch is state passed through every call.
 * ModbusReplyView takes it in and returns it with the text. The hex view turns it off, the error
 * view turns it on, and other views pass it through. FormatModbusReply reads ModbusFunction,
 * ModbusFormat and HexDumpBrackets and writes the switch back, so the test that uses it restores
 * them afterwards.
 */
#include "comm/modbus_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"
#include "support/hex.h"
#include "support/scoped_setting.h"

namespace {

// Known codes map to their text; codes in the gaps, zero, negatives and values past 255 all fall
// back to "Unknown Error".
TEST(ModbusErrorText, KnownAndUnknownCodes) {
  const struct {
    int32_t code;
    const char *text;
  } cases[] = {
      {1, "Illegal function"},
      {2, "Illegal data address"},
      {3, "Illegal data value"},
      {4, "Slave device failure"},
      {5, "Acknowledge"},
      {6, "Slave device busy"},
      {8, "Memory parity error"},
      {10, "Gateway path unavailable"},
      {11, "Gateway target device failed to respond"},
      {32, "Character Receive Timeout"},
      {33, "Illegal data size"},
      {34, "Illegal Device Address"},
      {35, "Illegal destination address"},
      {36, "Illegal Destination Size"},
      {37, "No Response"},
      {102, "TX Buffer Overrun"},
      {103, "Send Timeout"},
      {107, "Data Size Overrun"},
      {110, "String Overrun"},
      {120, "Invalid Pointer"},
      {150, "CRC Error"},
      {232, "Invalid Memory Address"},
      {233, "Transmition Buffer Too Small"},
      {0, "Unknown Error"},
      {7, "Unknown Error"},
      {9, "Unknown Error"},
      {12, "Unknown Error"},
      {255, "Unknown Error"},
      {-1, "Unknown Error"},
      {256 + 1, "Unknown Error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ModbusErrorText(c.code), c.text);
  }
}

TEST(ModbusValues, Word) {
  // Reads the first two bytes big-endian and unsigned. A lone byte is read as its own value (FE
  // gives 254), later bytes are ignored, and an empty input gives -32768.
  EXPECT_EQ(ModbusWordValue(""), -32768);
  EXPECT_EQ(ModbusWordValue(Hex("FE")), 254);
  EXPECT_EQ(ModbusWordValue(Hex("00 0A")), 10);
  EXPECT_EQ(ModbusWordValue(Hex("FF F6")), 65526);  // no sign
  EXPECT_EQ(ModbusWordValue(Hex("12 34 56")), 0x1234);
}

TEST(ModbusValues, Long) {
  // Fewer than four bytes give -1. Otherwise four bytes are read big-endian and signed: 00 0A FF
  // F6 is 10 * 65536 + 65526 = 720886, and FF FF FF FE is -2, with the fifth byte ignored.
  EXPECT_EQ(ModbusLongValue(""), -1);
  EXPECT_EQ(ModbusLongValue(Hex("00 0A FF")), -1);
  EXPECT_EQ(ModbusLongValue(Hex("00 0A FF F6")), 720886);
  EXPECT_EQ(ModbusLongValue(Hex("FF FF FF FE 01")), -2);
  EXPECT_EQ(ModbusLongValue(Hex("80 00 00 00")), INT32_MIN);
}

TEST(ModbusValues, SingleRoundsToFourDecimalsHalfToEven) {
  const struct {
    std::string bytes;
    double expected;
  } cases[] = {
      {Hex("41 BC 00 00"), 235000 * 0.0001},  // 23.5
      {Hex("3F 9E 06 10"), 12346 * 0.0001},   // nearest single to 1.23456
      {Hex("3D 00 00 00"), 312 * 0.0001},     // 0.03125: 312.5 goes down
      {Hex("3D C0 00 00"), 938 * 0.0001},     // 0.09375: 937.5 goes up
      {Hex("BD 00 00 00"), -312 * 0.0001},    // -0.03125
      {Hex("BD C0 00 00"), -938 * 0.0001},    // -0.09375
      {Hex("38 51 B7 17"), 0.0},              // 4.99999987e-5: 0.49999.. goes down
      {Hex("3F 80 00 00 99"), 1.0},           // further bytes ignored
      {Hex("41 BC 00"), -1E-20},              // too short
      {Hex("7F 80 00 00"), -1E-20},           // +infinity
      {Hex("FF 80 00 00"), -1E-20},           // -infinity
      {Hex("7F C0 00 00"), -1E-20},           // NaN
      // Largest single whose product with 10000 still fits 64 bits, and the next.
      {Hex("58 51 B7 17"), 9223371803852800000.0 * 0.0001},
      {Hex("58 51 B7 18"), -1E-20},
      {Hex("D8 51 B7 18"), -1E-20},
  };
  for (const auto &c : cases) {
    // Prints the raw bytes, since the expected double alone would not identify a failing row.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(ModbusSingleValue(c.bytes), c.expected);
  }
}

// The view of a reply with the bracket switch on, as the tab has it at
// every request.
std::string Format(uint8_t function, uint8_t format, const std::string &reply, bool brackets = true) {
  // Keeps only the text and drops the returned switch, so tests that check the switch call
  // ModbusReplyView directly.
  return ModbusReplyView(reply, function, format, brackets).text;
}

// Function-3 reply with the data part 00 0A FF F6.
const std::string kRead = Hex("00 01 00 00 00 07 01 03 04 00 0A FF F6");
// Function-5 reply: output address 00 10, value FF 00.
const std::string kCoil = Hex("00 01 00 00 00 06 01 05 00 10 FF 00");
// A function-3 style header followed by the given data part.
std::string Read(const std::string &data) { return Hex("00 01 00 00 00 07 01 03 04") + data; }

// Eight bytes or fewer give "No Data" in every view tried, because no data part can start before
// byte 10.
TEST(ModbusReplyView, ShortRepliesHaveNoData) {
  for (std::size_t n = 0; n <= 8; ++n) {
    for (const uint8_t format : {0, 1, 3, 6}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, view " << int{format});
      EXPECT_EQ(Format(3, format, kRead.substr(0, n)), "No Data");
    }
  }
}

// A reply of exactly nine bytes is always shown as an error. This holds whether or not its
// function byte has the high bit set, and whatever function the request used.
TEST(ModbusReplyView, NineBytesAreAnExceptionInEveryView) {
  const std::string exception = Hex("00 01 00 00 00 03 01 83 02");
  const std::string noHighBit = Hex("00 01 00 00 00 03 01 03 02");
  for (const uint8_t format : {0, 1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(int{format});
    // The error view brackets its dump whatever came before, and leaves the switch on.
    const ModbusView view = ModbusReplyView(exception, 3, format, false);
    EXPECT_EQ(view.text, "Modbus Error: [ 00 01 00 00 00 03 01 83 02 ]");
    EXPECT_TRUE(view.brackets);
    EXPECT_EQ(Format(5, format, noHighBit), "Modbus Error: [ 00 01 00 00 00 03 01 03 02 ]");
  }
}

// One row of the view table. The function is the request's code, which fixes where the data part
// starts; the format is the view number.
struct ViewCase {
  const char *name;
  uint8_t function;
  uint8_t format;
  std::string reply;
  std::string expected;
};

TEST(ModbusReplyView, Views) {
  const std::string wholeDump = "[ 00 01 00 00 00 07 01 03 04 00 0A FF F6 ]";
  // In the int16 view a trailing odd byte is dropped unless it is the only byte. In the int32 view
  // a leftover single byte is dropped, while two leftover bytes, or three bytes alone, print as
  // -1, as ModbusLongValue returns. The float view prints without trailing zeros and shows a
  // failed conversion as -1E-20. Data starts at byte 11 for function 5 (FF 00 gives 65280) and at
  // byte 10 for functions 3, 6 and 16 (10 FF gives 4351).
  const std::vector<ViewCase> cases = {
      {"int16 reads without sign", 3, 1, kRead, "10 65526 "},
      {"int32", 3, 2, kRead, "720886 "},
      {"binary", 3, 4, kRead, "00000000 00001010 11111111 11110110 "},
      {"string", 3, 5, kRead, std::string("\t\x0A\xFF\xF6", 4)},
      {"hex has no brackets", 3, 6, kRead, "00 0A FF F6"},
      {"view 0 dumps the whole reply", 3, 0, kRead, wholeDump},
      {"unknown view dumps the whole reply", 3, 7, kRead, wholeDump},
      {"unknown view 255", 3, 255, kRead, wholeDump},

      {"int16 drops an odd last byte", 3, 1, Read(Hex("01 02 03")), "258 "},
      {"int16 of a single byte", 3, 1, Read(Hex("07")), "7 "},
      {"int32 with two bytes left over", 3, 2, Read(Hex("FF FF FF F6 01 02")), "-10 -1 "},
      {"int32 drops a single byte left over", 3, 2, Read(Hex("00 00 01 00 05")), "256 "},
      {"int32 of three bytes", 3, 2, Read(Hex("00 00 01")), "-1 "},

      {"float 23.5", 3, 3, Read(Hex("41 BC 00 00")), "23.5 "},
      {"float 1", 3, 3, Read(Hex("3F 80 00 00")), "1 "},
      {"float nearest 1.23456", 3, 3, Read(Hex("3F 9E 06 10")), "1.2346 "},
      {"float half goes down to even", 3, 3, Read(Hex("3D 00 00 00")), "0.0312 "},
      {"float half goes up to even", 3, 3, Read(Hex("3D C0 00 00")), "0.0938 "},
      {"float negative half", 3, 3, Read(Hex("BD C0 00 00")), "-0.0938 "},
      {"float 0.1 keeps four decimals", 3, 3, Read(Hex("3D CC CC CD")), "0.1 "},
      {"float below 0.00005 is 0", 3, 3, Read(Hex("37 27 C5 AC")), "0 "},
      {"float -0.00015", 3, 3, Read(Hex("B9 1D 49 52")), "-0.0002 "},
      {"float 123456.789", 3, 3, Read(Hex("47 F1 20 65")), "123456.7891 "},
      {"float with 15 digits in plain form", 3, 3, Read(Hex("58 51 B7 17")), "922337180385280 "},
      {"float too large to round", 3, 3, Read(Hex("58 63 5F A9")), "-1E-20 "},
      {"float infinity", 3, 3, Read(Hex("7F 80 00 00")), "-1E-20 "},
      {"float of two bytes", 3, 3, Read(Hex("41 BC")), "-1E-20 "},
      {"two floats, then two bytes", 3, 3, Read(Hex("41 BC 00 00 C1 BC 00 00 00 00")), "23.5 -23.5 -1E-20 "},

      {"function 5 data part starts at byte 11", 5, 1, kCoil, "65280 "},
      {"function 6 data part starts at byte 10", 6, 1, kCoil, "4351 "},
      {"function 16 data part starts at byte 10", 16, 1, kCoil, "4351 "},
      {"function 5 hex", 5, 6, kCoil, "FF 00"},

      {"string: each NUL run is one TAB", 3, 5, Read(Hex("41 00 00 42 00")), "A\tB\t"},
      {"string: leading NUL run", 3, 5, Read(Hex("00 00 00 41")), "\tA"},
      {"string: control bytes pass", 3, 5, Read(Hex("0D 0A 09 7F")), "\r\n\t\x7F"},

      // The view is chosen by the request, not by byte 8 of the reply.
      {"long reply with the exception bit", 3, 1, Hex("00 01 00 00 00 04 01 83 02 00 05"), "5 "},
  };
  for (const ViewCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Format(c.function, c.format, c.reply), c.expected);
  }
}

// With an empty data part, each numeric view prints its reader's fallback value. The binary view
// instead reports a convert error with the whole reply dumped, and the string and hex views give
// empty text.
TEST(ModbusReplyView, EmptyDataPartOfAFunction5Reply) {
  const std::string reply = kCoil.substr(0, 10);
  const std::string dump = "[ 00 01 00 00 00 06 01 05 00 10 ]";
  EXPECT_EQ(Format(5, 1, reply), "-32768 ");
  EXPECT_EQ(Format(5, 2, reply), "-1 ");
  EXPECT_EQ(Format(5, 3, reply), "-1E-20 ");
  EXPECT_EQ(Format(5, 4, reply), "Data Convert error: " + dump);
  EXPECT_EQ(Format(5, 5, reply), "");
  EXPECT_EQ(Format(5, 6, reply), "");
}

TEST(ModbusReplyView, HexViewSwitchesBracketsOffForLaterDumps) {
  // The hex view returns the switch off, so later whole-reply dumps lose their brackets until an
  // error view turns it on again.
  const ModbusView hex = ModbusReplyView(kRead, 3, 6, true);
  EXPECT_EQ(hex.text, "00 0A FF F6");
  EXPECT_FALSE(hex.brackets);
  // Views that dump the whole reply take the switch as it stands...
  EXPECT_EQ(Format(3, 0, kRead, false), "00 01 00 00 00 07 01 03 04 00 0A FF F6");
  EXPECT_EQ(Format(5, 4, kCoil.substr(0, 10), false), "Data Convert error: 00 01 00 00 00 06 01 05 00 10");
  // ...and every view but the error and hex views leaves it alone.
  for (const uint8_t format : {0, 1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(int{format});
    EXPECT_FALSE(ModbusReplyView(kRead, 3, format, false).brackets);
    EXPECT_TRUE(ModbusReplyView(kRead, 3, format, true).brackets);
  }
}

// The named routine reads the request's function, the view and the switch,
// and writes the switch back.
TEST(FormatModbusReply, ReadsAndWritesTheSharedValues) {
  // Each ScopedSetting restores its shared value when the test ends, so the writes below do not
  // leak into other tests.
  ScopedSetting function(ModbusFunction, 3);
  ScopedSetting format(ModbusFormat, 6);
  ScopedSetting brackets(HexDumpBrackets, true);
  // The order of these calls matters: each call leaves the switch set for the next.
  EXPECT_EQ(FormatModbusReply(kRead), "00 0A FF F6");
  EXPECT_FALSE(HexDumpBrackets);
  ModbusFormat = 0;
  EXPECT_EQ(FormatModbusReply(kRead), "00 01 00 00 00 07 01 03 04 00 0A FF F6");
  ModbusFunction = 5;
  ModbusFormat = 1;
  EXPECT_EQ(FormatModbusReply(kCoil), "65280 ");
  // The switch is still off from the hex call, yet the nine-byte reply brackets its dump and
  // writes the switch back on.
  EXPECT_EQ(FormatModbusReply(kRead.substr(0, 9)), "Modbus Error: [ 00 01 00 00 00 07 01 03 04 ]");
  EXPECT_TRUE(HexDumpBrackets);
}

// The result line puts the view text in braces unless that text contains "Modbus Error: ". When
// the reply also has the 80h bit in its function byte, a space and ModbusErrorText of byte 9, read
// unsigned, are appended. Byte 96h gives 150, which reads "CRC Error". In the last string case the
// view text "Modbus Error: " gets " Illegal data address" added, which leaves two spaces.
TEST(ModbusResultLine, BracesOrTheErrorTextByTheViewsText) {
  const struct {
    const char *name;
    uint8_t format;
    std::string reply;
    std::string line;
  } cases[] = {
      {"a value in braces", 1, kRead, "{10 65526 }"},
      {"no data in braces", 1, kRead.substr(0, 5), "{No Data}"},
      {"exception reply", 1, Hex("00 01 00 00 00 03 01 83 02"),
       "Modbus Error: [ 00 01 00 00 00 03 01 83 02 ] Illegal data address"},
      {"exception of an unknown code", 6, Hex("00 01 00 00 00 03 01 83 07"),
       "Modbus Error: [ 00 01 00 00 00 03 01 83 07 ] Unknown Error"},
      {"an exception code above 127 reads unsigned", 1, Hex("00 01 00 00 00 03 01 83 96"),
       "Modbus Error: [ 00 01 00 00 00 03 01 83 96 ] CRC Error"},
      {"function code 80h is an exception", 1, Hex("00 01 00 00 00 03 01 80 01"),
       "Modbus Error: [ 00 01 00 00 00 03 01 80 01 ] Illegal function"},
      {"eight bytes with the exception bit have no exception code", 1, Hex("00 01 00 00 00 03 01 83"),
       "{No Data}"},
      {"empty reply", 1, "", "{No Data}"},
      {"nine bytes without the exception bit: no error text", 1, Hex("00 01 00 00 00 03 01 03 02"),
       "Modbus Error: [ 00 01 00 00 00 03 01 03 02 ]"},
      {"a long reply with the exception bit is a value", 1, Hex("00 01 00 00 00 04 01 83 02 00 05"), "{5 }"},
      // The string view of data that reads "Modbus Error: " is taken for an error.
      {"string that reads like an error", 5, Read("Modbus Error: x"), "Modbus Error: x"},
      {"...anywhere in the string", 5, Read("data Modbus Error: here"), "data Modbus Error: here"},
      {"...with the exception bit", 5,
       Hex("00 01 00 00 00 03 01 83 02") + "Modbus Error: ", "Modbus Error:  Illegal data address"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every row uses request function 3 with the switch on, so the rows differ only in view and
    // reply.
    EXPECT_EQ(ModbusResultLine(c.reply, 3, c.format, true).text, c.line);
  }
  // The result line returns the switch from its view, so the hex view's off state comes through
  // while the braces stay.
  EXPECT_FALSE(ModbusResultLine(kRead, 3, 6, true).brackets);
  EXPECT_EQ(ModbusResultLine(kRead, 3, 6, true).text, "{00 0A FF F6}");
}

}  // namespace

#include "window/modbus_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "format/format.h"

namespace {

std::string Dump(const std::string &bytes) { return HexDump(bytes, false); }

TEST(ModbusRequestFrameTest, TwelveBytesBigEndianWhateverTheFunction) {
  struct Case {
    uint16_t trans_id;
    uint8_t function;
    uint16_t reg, data;
    const char *bytes;
  } cases[] = {
      {0x1F40, 3, 1000, 8, "1F 40 00 00 00 06 01 03 03 E8 00 08"},
      // Function 5 carries the coil's value where a read has its quantity.
      {0x0001, 5, 16, 0xFF00, "00 01 00 00 00 06 01 05 00 10 FF 00"},
      {0x0002, 6, 0xFFFF, 0x1234, "00 02 00 00 00 06 01 06 FF FF 12 34"},
      // Codes no standard request has go out unchanged, still with length 6.
      {0xFFFE, 0, 0, 0, "FF FE 00 00 00 06 01 00 00 00 00 00"},
      {0x0100, 128, 1, 2, "01 00 00 00 00 06 01 80 00 01 00 02"},
      {0x0000, 255, 0x0102, 0x0304, "00 00 00 00 00 06 01 FF 01 02 03 04"},
      // A write-multiple code gets no data appended either.
      {0x00FF, 16, 0x8000, 0x0080, "00 FF 00 00 00 06 01 10 80 00 00 80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string frame = ModbusRequestFrame(c.trans_id, 1, c.function, c.reg, c.data);
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Dump(frame), c.bytes);
  }
}

TEST(ModbusRequestFrameTest, UnitIdentifierGoesIntoByteSeven) {
  EXPECT_EQ(Dump(ModbusRequestFrame(0x1F40, 0xF7, 3, 1000, 8)), "1F 40 00 00 00 06 F7 03 03 E8 00 08");
}

TEST(ModbusTransIdTest, TenthsOfASecondModulo65535) {
  struct Case {
    uint64_t tick;
    uint16_t id;
  } cases[] = {
      {0, 0},
      {99, 0},
      {100, 1},
      {800000, 8000},  // 1F40h
      {6553499, 65534},
      {6553500, 0},  // 65535 tenths wrap to 0, never to 65535
      {6553599, 0},
      {6553600, 1},
      {6553500ull * 1000 + 12345, 123},
      {UINT64_MAX, static_cast<uint16_t>((UINT64_MAX / 100) % 65535)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(NextModbusTransId(c.tick), c.id);
  }
}

TEST(ModbusTransIdTest, NeverReaches65535) {
  // Around several wrap points, a step of 100 ms at a time.
  for (uint64_t wrap : {uint64_t{6553500}, uint64_t{6553500} * 7, uint64_t{6553500} * 1000003}) {
    for (uint64_t tick = wrap - 500; tick < wrap + 500; tick += 50) {
      SCOPED_TRACE(tick);
      EXPECT_NE(NextModbusTransId(tick), 65535);
    }
  }
}

TEST(ReadHexFieldTest, ReadsLikeDollarPrefixedRuntimeHex) {
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"03", 3},
      {"1FF", 511},
      {"10000", 65536},
      {"FFFF", 65535},
      {"7FFFFFFF", 2147483647},
      {"80000000", INT32_MIN},  // the top half of the range reads as negative
      {"FFFFFFFF", -1},
      {"ff", 255},  // either letter case
      {"aBcD", 0xABCD},
      {"$1F", 31},          // a "$" typed by the user is taken as the prefix
      {"000000000001", 1},  // leading zeros do not count against 32 bits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string read = "untouched";
    const std::optional<int32_t> value = ReadHexField(c.text, &read);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
}

TEST(ReadHexFieldTest, TextsThatDoNotReadGiveWhatWasRead) {
  struct Case {
    const char *text;
    const char *read;
  } cases[] = {
      {"", "$"},  // an emptied field
      {"$", "$"},
      {"1$2", "1$2"},  // a "$" anywhere stops the prefixing
      {"1F$", "1F$"},
      {"$$1", "$$1"},
      {"g", "$g"},
      {"1g", "$1g"},
      {" 1", "$ 1"},
      {"1 ", "$1 "},
      {"-1", "$-1"},
      {"0x1F", "$0x1F"},
      {"100000000", "$100000000"},  // 33 bits
      {"FFFFFFFFF", "$FFFFFFFFF"},
      {"FFFFFFFFFFFFFFFFFFFF", "$FFFFFFFFFFFFFFFFFFFF"},  // no 64-bit wrap either
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string read;
    EXPECT_FALSE(ReadHexField(c.text, &read).has_value());
    EXPECT_EQ(read, c.read);
  }
  EXPECT_FALSE(ReadHexField("", nullptr).has_value());
  EXPECT_EQ(ReadHexField("1FF", nullptr), 511);
}

TEST(WheelStepTest, DownNeverShowsZeroUpNeverShowsTheMaximum) {
  struct Case {
    int value, maximum, down, up;
  } cases[] = {
      {1, 255, 255, 2},                              // down from 1 goes to the maximum, not to 0
      {0, 255, 255, 1},                              // down from 0 is limited to 0, then wraps
      {2, 255, 1, 3},           {254, 255, 253, 0},  // up from maximum - 1 goes to 0
      {255, 255, 254, 0},                            // up from the maximum is limited to it, then wraps
      {1, 65535, 65535, 2},     {0, 65535, 65535, 1},     {65534, 65535, 65533, 0},
      {65535, 65535, 65534, 0}, {1000, 65535, 999, 1001},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maximum));
    EXPECT_EQ(WheelStepDown(c.value, c.maximum), c.down);
    EXPECT_EQ(WheelStepUp(c.value, c.maximum), c.up);
  }
}

}  // namespace

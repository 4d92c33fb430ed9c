/*
 * Checks the text-to-number conversions: one table runs each string through the signed, the
 * unsigned value and the OID arc parsers, and another turns dotted IPv4 text into four bytes. Text
 * that is empty, has spaces or a hex prefix, or does not fit gives 0 in the number forms.
 */
#include "snmp/number_text.h"

#include <gtest/gtest.h>

#include "support/hex.h"

namespace {

TEST(NumberText, SignedUnsignedAndArcForms) {
  const struct {
    const char *text;
    int32_t asInt32;
    uint32_t asValue;  // Counter32/Gauge32/TimeTicks
    uint32_t asArc;
  } cases[] = {
      {"0", 0, 0, 0},
      {"-0", 0, 0, 0},
      {"+5", 5, 5, 5},
      {"2147483647", 2147483647, 2147483647u, 2147483647u},
      {"2147483648", 0, 2147483648u, 2147483648u},
      {"3000000000", 0, 3000000000u, 3000000000u},
      {"4294967295", 0, 4294967295u, 4294967295u},
      {"4294967296", 0, 0, 0},
      {"-1", -1, 0xFFFFFFFFu, 0},
      {"-2147483648", -2147483647 - 1, 0x80000000u, 0},
      {"-2147483649", 0, 0, 0},
      {"99999999999999999999999", 0, 0, 0},
      {"", 0, 0, 0},
      {"-", 0, 0, 0},
      {"abc", 0, 0, 0},
      {" 5", 0, 0, 0},
      {"5 ", 0, 0, 0},
      {"0x10", 0, 0, 0},
  };
  // Negative text keeps its 32-bit pattern in the value form (-1 gives 0xFFFFFFFF) but gives 0 as
  // an arc, and text above 4294967295 gives 0 in all three forms.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToInt32(c.text), c.asInt32);
    EXPECT_EQ(TextToUInt32Value(c.text), c.asValue);
    EXPECT_EQ(TextToArc(c.text), c.asArc);
  }
}

TEST(NumberText, IPv4TextToFourBytes) {
  const struct {
    const char *text;
    const char *hex;
  } cases[] = {
      {"192.168.1.2", "C0 A8 01 02"}, {"", "00 00 00 00"},        {" 10 . 0 .0. 1 ", "0A 00 00 01"},
      {"300.1", "2C 01 00 00"},  // the low 8 bits; missing parts are 0
      {"1.2.3.4.5", "01 02 03 04"},   {"a.b.c.d", "00 00 00 00"}, {"-1.0.0.0", "FF 00 00 00"},
  };
  // Each part keeps its low 8 bits, so -1 becomes FF, and parts past the fourth are dropped.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToHex(IPTextToBytes(c.text)), c.hex);
  }
}

}  // namespace

/*
 * Checks the BER helpers of snmp/berutil.h row by row against hex texts. Hex builds the input
 * bytes, and ToHex renders results as upper-case, blank-separated pairs. The length, integer and
 * OID-arc encoders are checked for shortest forms. The decoders are checked for the value they
 * give and the position they stop at, including on cut-off data. ReadBerItem and ReadBerItemView
 * run on the same rows and must agree on tag and position. ExpectItem, BerBytesToIntText and
 * DumpBer are checked on good and malformed buffers, and a seeded random test checks that no
 * reader moves past the end of its data.
 */
#include "snmp/berutil.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support/hex.h"

namespace {

// Lengths up to 127 take one byte. Larger ones take 0x80 plus a byte count, then big-endian bytes
// without leading zeros: 300 = 0x012C gives "82 01 2C".
TEST(BerLength, EncodesShortestForm) {
  const struct {
    uint64_t length;
    const char *hex;
  } cases[] = {
      {0, "00"},         {127, "7F"},       {128, "81 80"},         {255, "81 FF"},
      {256, "82 01 00"}, {300, "82 01 2C"}, {65536, "83 01 00 00"}, {0xFFFFFFFFu, "84 FF FF FF FF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(ToHex(EncodeBerLength(c.length)), c.hex);
  }
}

// The length starts at 12345 so that each row also proves the decoder writes it, failures
// included. On CutShort the length is 0 and the position is at the end of the data. "85 01 00 00
// 00 05" reads five bytes into 32 bits, so the leading 01 is shifted out and the result is 5.
TEST(BerLength, DecodesAndNeverReadsPastTheEnd) {
  const struct {
    const char *hex;
    BerResult result;
    uint32_t length;
    size_t endPos;
  } cases[] = {
      {"05", BerResult::Ok, 5, 1},
      {"7F", BerResult::Ok, 127, 1},
      {"80", BerResult::Ok, 0, 1},  // long form with no bytes: length 0
      {"81 80", BerResult::Ok, 128, 2},
      {"82 01 2C", BerResult::Ok, 300, 3},
      {"84 80 00 00 00", BerResult::Ok, 0x80000000, 5},
      {"85 01 00 00 00 05", BerResult::Ok, 5, 6},  // bytes beyond the fourth shift the first out
      {"82 01", BerResult::CutShort, 0, 2},        // cut off: position at the end
      {"84", BerResult::CutShort, 0, 1},
      {"", BerResult::CutShort, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string data = Hex(c.hex);
    size_t pos = 0;
    // Any value other than the expected one shows that the decoder left the length unwritten.
    uint32_t length = 12345;
    EXPECT_EQ(DecodeBerLength(pos, data, length), c.result);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(pos, c.endPos);
  }
}

// A positive value whose top content bit would be set gets a leading 00 (128 gives "00 80"). A
// negative value keeps just enough bytes for its sign: -129 needs "FF 7F", while -128 fits in
// "80".
TEST(BerInteger, EncodesMinimalTwosComplement) {
  const struct {
    int64_t value;
    const char *hex;
  } cases[] = {
      {0, "00"},
      {127, "7F"},
      {128, "00 80"},
      {256, "01 00"},
      {-1, "FF"},
      {-128, "80"},
      {-129, "FF 7F"},
      {2147483647, "7F FF FF FF"},
      {-2147483648LL, "80 00 00 00"},
      {std::numeric_limits<int64_t>::max(), "7F FF FF FF FF FF FF FF"},
      {std::numeric_limits<int64_t>::min(), "80 00 00 00 00 00 00 00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToHex(EncodeBerInt(c.value)), c.hex);
  }
}

// Unlike EncodeBerInt, no 00 byte is added before a set top bit. So 0x80000000 gives four bytes,
// which a signed INTEGER reader would take as negative.
TEST(BerInteger, EncodesUnsignedWithoutSignByte) {
  const struct {
    uint32_t value;
    const char *hex;
  } cases[] = {
      {0, "00"},
      {200, "C8"},
      {256, "01 00"},
      {0x80000000u, "80 00 00 00"},
      {0x80000001u, "80 00 00 01"},
      {0xFFFFFFFFu, "FF FF FF FF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToHex(EncodeBerUInt(c.value)), c.hex);
  }
}

// Seven bits per byte, most significant first, with 0x80 on every byte but the last: 128 = 1·128 +
// 0 gives "81 00". The uint64 maximum has 64 bits, so it needs ten groups, the first holding a
// single 1.
TEST(BerOid, EncodesArcsBase128) {
  const struct {
    uint64_t value;
    const char *hex;
  } cases[] = {
      {0, "00"},
      {127, "7F"},
      {128, "81 00"},
      {16384, "81 80 00"},
      {4294967295u, "8F FF FF FF 7F"},
      // Arcs are unsigned: the largest value takes ten well-formed groups.
      {std::numeric_limits<uint64_t>::max(), "81 FF FF FF FF FF FF FF FF 7F"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ToHex(EncodeOIDArc(c.value)), c.hex);
  }
}

// Decoding stops after the first byte without 0x80, so the trailing 05 of the third row is not
// consumed. Data that ends on a byte with 0x80 set returns CutShort with the bits gathered so far
// shifted once more: "81" gives 1 << 7 = 128.
TEST(BerOid, DecodesArcsAndStopsAtTheEnd) {
  const struct {
    const char *hex;
    BerResult result;
    uint64_t value;
    size_t endPos;
  } cases[] = {
      {"00", BerResult::Ok, 0, 1},
      {"81 00", BerResult::Ok, 128, 2},
      {"81 80 00 05", BerResult::Ok, 16384, 3},
      {"8F FF FF FF 7F", BerResult::Ok, 4294967295u, 5},
      // Cut off with bit 0x80 set: as if a zero byte followed; position at the end.
      {"81", BerResult::CutShort, 128, 1},
      {"81 80", BerResult::CutShort, 16384, 2},
      {"", BerResult::CutShort, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string data = Hex(c.hex);
    size_t pos = 0;
    uint64_t value = 12345;
    EXPECT_EQ(DecodeOIDArc(pos, data, value), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(pos, c.endPos);
  }
}

// The first two arcs are joined as 40·x + y. For 2.100 that is 180 = 1·128 + 52, giving "81 34".
// For 2.4294967295 the joined value is 4294967375, which needs 33 bits and five groups but still
// reads back as written. A text arc that is not a number in range becomes 0, and a missing second
// arc reads back as 0.
TEST(BerOid, TextToBerAndBack) {
  const struct {
    const char *text;
    const char *hex;
    const char *back;  // what the content decodes to
  } cases[] = {
      {"1.3.6.1", "2B 06 01", "1.3.6.1"},
      {"1.3.6.1.2.1.1.3.0", "2B 06 01 02 01 01 03 00", "1.3.6.1.2.1.1.3.0"},
      {"1.3.6.1.4.1.32473.5.1.1.0", "2B 06 01 04 01 81 FD 59 05 01 01 00", "1.3.6.1.4.1.32473.5.1.1.0"},
      // Both sides of each boundary of the first sub-identifier (40 x + y).
      {"0.39", "27", "0.39"},
      {"1.0", "28", "1.0"},
      {"1.39", "4F", "1.39"},
      {"2.0", "50", "2.0"},
      // The first sub-identifier splits as X.690 says: 2.100 reads back as written.
      {"2.100", "81 34", "2.100"},
      {"2.4294967295", "90 80 80 80 4F", "2.4294967295"},
      // Arcs are unsigned 32-bit: the largest is written as it stands...
      {"1.3.4294967295", "2B 8F FF FF FF 7F", "1.3.4294967295"},
      // ...and text that is not a number in 0..4294967295 counts as 0.
      {"1.3.4294967296", "2B 00", "1.3.0"},
      {"1.3.-1", "2B 00", "1.3.0"},
      {"1.3.x.6", "2B 00 06", "1.3.0.6"},
      {"1.3..6", "2B 00 06", "1.3.0.6"},    // an empty component counts as 0
      {"1.3.6.1.", "2B 06 01", "1.3.6.1"},  // a trailing point adds nothing
      {"1", "28", "1.0"},                   // the missing second arc counts as 0
      {"", "00", "0.0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Each row checks the encoding, then decodes that encoding. The decoded text can differ from
    // the input, as the "back" column shows.
    const std::string ber = OIDTextToBer(c.text);
    EXPECT_EQ(ToHex(ber), c.hex);
    EXPECT_EQ(BerToOIDText(ber), c.back);
  }
}

// A sub-identifier cut off at the end reads as though a zero byte followed: a lone "8F" gives 0x0F
// << 7 = 1920. As a first sub-identifier of 80 or more, that splits into 2.(1920 - 80) = 2.1840.
// Values wider than 32 bits keep their low 32 bits: 0x1FFFFFFFF gives 4294967295.
TEST(BerOid, DecodesMalformedContent) {
  const struct {
    const char *hex;
    const char *text;
  } cases[] = {
      {"", ""},
      {"2B 8F", "1.3.1920"},                    // cut off inside a sub-identifier
      {"2B 9F FF FF FF 7F", "1.3.4294967295"},  // wider than 32 bits: the low 32 bits
      {"8F", "2.1840"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(BerToOIDText(Hex(c.hex)), c.text);
  }
}

// TakeArc returns the first dotted component as a number and removes it with its point. A
// component that is not a number counts as 0, and an empty text gives 0 and stays empty.
TEST(BerOid, TakeArcRemovesTheFirstComponent) {
  std::string text = "12.x.7";
  EXPECT_EQ(TakeArc(text), 12u);
  EXPECT_EQ(text, "x.7");
  EXPECT_EQ(TakeArc(text), 0u);
  EXPECT_EQ(text, "7");
  EXPECT_EQ(TakeArc(text), 7u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(TakeArc(text), 0u);
}

// ReadBerItem gives only text, tag and position, so each row also states the result
// ReadBerItemView must return at the same start.
struct ReadCase {
  const char *hex;
  size_t startPos;
  int32_t type;
  std::string value;
  size_t endPos;
  BerResult result = BerResult::Ok;  // of ReadBerItemView at the same place
};

TEST(BerItemRead, TableOfItems) {
  const std::string big = "04 81 80" + std::string(128 * 3, ' ');
  // Integers are sign-extended big-endian, and booleans too, so FF is -1. Counters, timeticks and
  // counter64 are unsigned, and a leading 00 is dropped. Constructed items stop the position right
  // after their header, so the caller reads on into the content. Where the content does not fit,
  // the text is empty and the position is after the length. Where even the length is missing, the
  // tag reads as BER_NULL.
  const ReadCase cases[] = {
      {"02 01 05", 0, BER_INT, "5", 3},
      {"02 02 FF FE", 0, BER_INT, "-2", 4},
      {"02 02 00 FF", 0, BER_INT, "255", 4},
      {"02 00", 0, BER_INT, "0", 2},
      {"02 09 80 00 00 00 00 00 00 00 01", 0, BER_INT, "1", 11},  // only the low 64 bits count
      {"01 01 FF", 0, BER_BOOL, "-1", 3},
      {"0A 01 03", 0, BER_ENUM, "3", 3},
      {"41 04 FF FF FF FF", 0, BER_COUNTER, "4294967295", 6},
      {"43 05 00 FF FF FF FF", 0, BER_TIMETICKS, "4294967295", 7},
      {"46 08 FF FF FF FF FF FF FF FF", 0, BER_COUNTER64, "18446744073709551615", 10},
      {"46 09 00 FF FF FF FF FF FF FF FF", 0, BER_COUNTER64, "18446744073709551615", 11},
      {"40 04 C0 A8 01 02", 0, BER_IPADDR, "192.168.1.2", 6},
      {"40 03 0A 00 01", 0, BER_IPADDR, "10.0.1", 5},
      {"40 00", 0, BER_IPADDR, "", 2},
      {"04 03 61 00 62", 0, BER_OCTSTR, std::string("a\0b", 3), 5},
      {"44 02 01 02", 0, BER_OPAQUE, "\x01\x02", 4},
      {"9F 01 41", 0, 0x9F, "A", 3},  // unknown tags read like OCTSTR
      {"05 00", 0, BER_NULL, "", 2},
      {"05 01 AA", 0, BER_NULL, "", 3},  // content skipped
      {"06 03 2B 06 01", 0, BER_OBJID, "1.3.6.1", 5},
      // Constructed: the content as value, the position at the content.
      {"30 03 02 01 05", 0, BER_SEQ, "\x02\x01\x05", 2},
      {"A2 03 02 01 05", 0, PDU_RESPONSE, "\x02\x01\x05", 2},
      {"30 00", 0, BER_SEQ, "", 2},
      {"30 80", 0, BER_SEQ, "", 2},  // 0x80 is length 0, not the indefinite form
      // Content that does not fit: empty, the tag, position after the length.
      {"04 05 61 62 63", 0, BER_OCTSTR, "", 2, BerResult::DoesNotFit},
      {"30 05 02 01 05", 0, BER_SEQ, "", 2, BerResult::DoesNotFit},
      {"04 84 80 00 00 00 61", 0, BER_OCTSTR, "", 6, BerResult::DoesNotFit},  // top bit set never fits
      {"04 84 FF FF FF FF 61", 0, BER_OCTSTR, "", 6, BerResult::DoesNotFit},
      {"04 82 01", 0, BER_OCTSTR, "", 3, BerResult::CutShort},  // length bytes cut off
      // Out of data: NULL, position unchanged.
      {"04", 0, BER_NULL, "", 0, BerResult::CutShort},
      {"", 0, BER_NULL, "", 0, BerResult::CutShort},
      {"02 01 05 02", 3, BER_NULL, "", 3, BerResult::CutShort},
      {"02 01 05 02 01 07", 3, BER_INT, "7", 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string data = Hex(c.hex);
    size_t pos = c.startPos;
    // The tag starts at -1 so that each row proves the reader writes it, failures included, where
    // it becomes BER_NULL.
    int32_t type = -1;
    EXPECT_EQ(ReadBerItem(pos, data, type), c.value);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(pos, c.endPos);

    size_t viewPos = c.startPos;
    BerItem item;
    EXPECT_EQ(ReadBerItemView(viewPos, data, item), c.result);
    EXPECT_EQ(item.tag, c.type);
    EXPECT_EQ(viewPos, c.endPos);
    // On failure the view's content must be empty; on success only the tag and position are
    // compared.
    if (c.result != BerResult::Ok) {
      EXPECT_TRUE(item.content.empty());
    }
  }
}

// On success the position moves as ReadBerItemView's would, into a constructed item's content.
// Every failure leaves the position at 0.
TEST(BerItemRead, ExpectItemChecksTheTagAndConsumesNothingOnFailure) {
  const struct {
    const char *hex;
    int32_t tag;
    BerResult result;
    size_t endPos;
    const char *content;
  } cases[] = {
      {"02 01 05 04 00", BER_INT, BerResult::Ok, 3, "05"},
      {"30 03 02 01 05", BER_SEQ, BerResult::Ok, 2, "02 01 05"},  // into a constructed item
      {"04 01 05", BER_INT, BerResult::WrongTag, 0, ""},
      {"30 03 02 01 05", BER_OCTSTR, BerResult::WrongTag, 0, ""},
      {"04 05 61 62", BER_OCTSTR, BerResult::DoesNotFit, 0, ""},
      {"04 82 01", BER_OCTSTR, BerResult::CutShort, 0, ""},
      {"04", BER_OCTSTR, BerResult::CutShort, 0, ""},
      {"", BER_NULL, BerResult::CutShort, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string data = Hex(c.hex);
    size_t pos = 0;
    BerItem item;
    EXPECT_EQ(ExpectItem(data, pos, c.tag, &item), c.result);
    EXPECT_EQ(pos, c.endPos);
    if (c.result == BerResult::Ok) {
      EXPECT_EQ(ToHex(item.content), c.content);
    }
    size_t again = 0;
    // The same call without an item pointer must give the same result.
    EXPECT_EQ(ExpectItem(data, again, c.tag), c.result);  // the item is optional
  }
}

// 128 bytes is the first content length that needs the long form "81 80", and BerTLV must write
// exactly that header.
TEST(BerItemRead, LongFormLengthReadsWholeContent) {
  const std::string content(128, 'x');
  const std::string data = Hex("04 81 80") + content;
  size_t pos = 0;
  int32_t type = 0;
  EXPECT_EQ(ReadBerItem(pos, data, type), content);
  EXPECT_EQ(pos, data.size());
  // The item written by BerTLV reads back the same way.
  EXPECT_EQ(BerTLV(content, BER_OCTSTR), data);
}

// The fixed seed makes every run repeat the same 20000 buffers of up to 11 bytes. About a quarter
// of the bytes are 0x80 to 0x85, so long-form lengths and arc continuation bytes come up often.
// Items are read while at least two bytes remain: each read must move forward and stay within the
// data. Then the arc and length decoders start from every position up to the end and must not pass
// it.
TEST(BerItemRead, NeverLeavesTheDataAndAlwaysMovesOnAFullItem) {
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string data(random() % 12, '\0');
    for (char &c : data) c = static_cast<char>(random() % 4 == 0 ? 0x80 + random() % 6 : random() % 256);
    size_t pos = 0;
    while (pos + 2 <= data.size()) {
      const size_t before = pos;
      int32_t type = 0;
      ReadBerItem(pos, data, type);
      ASSERT_GT(pos, before);
      ASSERT_LE(pos, data.size());
    }
    for (size_t start = 0; start <= data.size(); ++start) {
      size_t arcPos = start;
      uint64_t arc = 0;
      DecodeOIDArc(arcPos, data, arc);
      ASSERT_LE(arcPos, data.size());
      size_t lengthPos = start;
      uint32_t length = 0;
      DecodeBerLength(lengthPos, data, length);
      ASSERT_LE(lengthPos, data.size());
    }
  }
}

// All bytes but the last are read big-endian into 32 bits and printed as a signed number. "01 02
// 03" gives 0x0102 = 258, and "FF FF FF FF 00" gives -1. With six bytes, 0x0100000000 wraps to 0.
// One byte or none gives "0".
TEST(BerBytesToIntText, AllBytesButTheLast) {
  const struct {
    const char *hex;
    const char *text;
  } cases[] = {
      {"01 02 03", "258"},        {"01", "0"}, {"", "0"}, {"FF FF FF FF 00", "-1"},
      {"01 00 00 00 00 00", "0"},  // wraps at 32 bits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(BerBytesToIntText(Hex(c.hex)), c.text);
  }
}

// Each item gives one line "$TT name: value" ending in CR LF, indented two blanks per level of
// nesting. A constructed item whose length runs past the end is shown with length 0, and what
// follows is read at the outer indent. An OCTSTR cut off by its length shows an empty value. A
// lone tag byte, or no bytes, gives empty text.
TEST(BerDump, TableOfBuffers) {
  const struct {
    const char *hex;
    std::string text;
  } cases[] = {
      {"30 03 02 01 05", "$30 constructed: length 3\r\n  $02 INT: 5\r\n"},
      // A sequence whose length runs past the end: length 0, then the INT at the outer indent.
      {"30 05 02 01 05", "$30 constructed: length 0\r\n$02 INT: 5\r\n"},
      {"30 08 30 03 02 01 01 02 01 02",
       "$30 constructed: length 8\r\n  $30 constructed: length 3\r\n    $02 INT: 1\r\n  $02 INT: 2\r\n"},
      {"30 00 02 01 01", "$30 constructed: length 0\r\n$02 INT: 1\r\n"},
      {"04 02 41 01", "$04 OCTSTR:  +'A' +#$01\r\n"},
      {"04 03 7A 0A 31", "$04 OCTSTR:  +'z' +#$0A +#$31\r\n"},
      {"04 02 41 00", std::string("$04 OCTSTR: A\0\r\n", 16)},  // a NUL as the last byte does not count
      {"04 02 41 09", "$04 OCTSTR: A\t\r\n"},
      {"05 00 06 03 2B 06 01", "$05 NULL: \r\n$06 OBJID: 1.3.6.1\r\n"},
      {"9F 01 41", "$9F unknown: A\r\n"},
      {"04 05 41", "$04 OCTSTR: \r\n"},
      {"41 01 07 42 01 08 43 01 09 44 01 41 46 01 01 0A 01 02 01 01 00 40 01 01",
       "$41 COUNTER: 7\r\n$42 GAUGE: 8\r\n$43 TIMETICKS: 9\r\n$44 OPAQUE: A\r\n"
       "$46 COUNTER64: 1\r\n$0A ENUM: 2\r\n$01 BOOL: 0\r\n$40 IPADDR: 1\r\n"},
      {"30", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(DumpBer(Hex(c.hex)), c.text);
  }
}

// The indentation follows the nesting depth: the message, then its PDU, the binding list, and one
// binding whose OID comes with a NULL value.
TEST(BerDump, SnmpGetRequest) {
  const std::string message =
      Hex("30 20 02 01 01 04 00 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 "
          "2B 06 01 02 01 01 03 00 05 00");
  EXPECT_EQ(DumpBer(message),
            "$30 constructed: length 32\r\n"
            "  $02 INT: 1\r\n"
            "  $04 OCTSTR: \r\n"
            "  $A0 constructed: length 25\r\n"
            "    $02 INT: 1\r\n"
            "    $02 INT: 0\r\n"
            "    $02 INT: 0\r\n"
            "    $30 constructed: length 14\r\n"
            "      $30 constructed: length 12\r\n"
            "        $06 OBJID: 1.3.6.1.2.1.1.3.0\r\n"
            "        $05 NULL: \r\n");
}

}  // namespace

/*
 * Tests the SNMP value helpers: parsing decimal text into a sign and a 64-bit magnitude, turning
 * typed text into a binding value for a BER tag, the names of error-status codes, and how the
 * decoder keeps a v3 msgID apart from the request-id. Each test walks a table of cases under
 * SCOPED_TRACE, so a failure names the case. One test feeds accepted values through
 * TSNMPRec::EncodeMessage to check the bytes that actually go on the wire.
 */
#include "snmp/snmp_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "snmp/berutil.h"
#include "snmp/snmprec.h"
#include "support/hex.h"

namespace {

// Only an optional single leading minus followed by decimal digits is accepted, with leading zeros
// allowed and a magnitude up to 18446744073709551615. One more than that, a plus sign, spaces,
// hex, an exponent, a decimal point or a trailing NUL byte are all refused.
TEST(ReadSnmpNumberTest, OptionalMinusAndDigitsOnly) {
  struct Case {
    std::string text;
    bool ok;
    bool negative;
    uint64_t magnitude;
  };
  const std::vector<Case> cases = {
      {"0", true, false, 0},
      {"42", true, false, 42},
      {"-42", true, true, 42},
      {"007", true, false, 7},
      {"18446744073709551615", true, false, 18446744073709551615u},
      {"-18446744073709551615", true, true, 18446744073709551615u},
      {"18446744073709551616", false, false, 0},
      {"99999999999999999999", false, false, 0},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"+5", false, false, 0},
      {" 5", false, false, 0},
      {"5 ", false, false, 0},
      {"--5", false, false, 0},
      {"0x10", false, false, 0},
      {"1e3", false, false, 0},
      {"1.5", false, false, 0},
      {std::string("5\0", 2), false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    bool negative = false;
    // The seed is nonzero, so a case that expects a magnitude of 0 passes only if the call really
    // writes it.
    uint64_t magnitude = 12345;
    EXPECT_EQ(ReadSnmpNumber(c.text, negative, magnitude), c.ok);
    // The out-parameters are compared only on success; after a refusal these cases expect nothing
    // of them.
    if (c.ok) {
      EXPECT_EQ(negative, c.negative);
      EXPECT_EQ(magnitude, c.magnitude);
    }
  }
}

// The binding value a typed text gives for each type, in hex for the types
// that are sent as content bytes; "refused" when nothing may be sent.
TEST(SetValueForTypeTest, RangesAndContent) {
  struct Case {
    int32_t tag;
    std::string text;
    std::optional<std::string> value;  // nullopt: refused
  };
  // The marker begins with byte 01, which no case text holds, so it cannot be mistaken for a real
  // expected value.
  const std::string same = "\x01same";  // marker: the text itself
  // INT takes -2147483648..2147483647 and passes the text through. COUNTER takes
  // -2147483648..4294967295. ENUM, BOOL and COUNTER64 become minimal two's-complement content
  // bytes: 128 becomes 00 80 because 80 alone would read as negative. OBJID needs a first arc of
  // 0-2, a second arc below 40 under arcs 0 and 1, and arcs up to 4294967295.
  const std::vector<Case> cases = {
      {BER_INT, "2147483647", same},
      {BER_INT, "-2147483648", same},
      {BER_INT, "2147483648", std::nullopt},
      {BER_INT, "-2147483649", std::nullopt},
      {BER_INT, "+1", std::nullopt},
      {BER_INT, "1a", std::nullopt},
      {BER_INT, "", std::nullopt},
      {BER_ENUM, "3", std::string("\x03", 1)},
      {BER_ENUM, "-1", std::string("\xFF", 1)},
      {BER_ENUM, "128", std::string("\x00\x80", 2)},
      {BER_ENUM, "2147483648", std::nullopt},
      {BER_ENUM, "up", std::nullopt},
      {BER_BOOL, "0", std::string("\x00", 1)},
      {BER_BOOL, "1", std::string("\x01", 1)},
      {BER_BOOL, "2", std::nullopt},
      {BER_BOOL, "-1", std::nullopt},
      {BER_BOOL, "true", std::nullopt},
      {BER_COUNTER, "4294967295", same},
      {BER_COUNTER, "-1", same},  // sent as FF FF FF FF
      {BER_COUNTER, "-2147483648", same},
      {BER_COUNTER, "-2147483649", std::nullopt},
      {BER_GAUGE, "4294967296", std::nullopt},
      {BER_TIMETICKS, "3000000000", same},
      {BER_TIMETICKS, "1:00", std::nullopt},
      {BER_COUNTER64, "0", std::string("\x00", 1)},
      {BER_COUNTER64, "255", std::string("\x00\xFF", 2)},
      {BER_COUNTER64, "4294967296", std::string("\x01\x00\x00\x00\x00", 5)},
      {BER_COUNTER64, "18446744073709551615", std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9)},
      {BER_COUNTER64, "18446744073709551616", std::nullopt},
      {BER_COUNTER64, "-1", std::nullopt},
      {BER_IPADDR, "192.168.1.20", same},
      {BER_IPADDR, "0.0.0.0", same},
      {BER_IPADDR, "255.255.255.255", same},
      {BER_IPADDR, "256.1.1.1", std::nullopt},
      {BER_IPADDR, "1.2.3", std::nullopt},
      {BER_IPADDR, "1.2.3.4.5", std::nullopt},
      {BER_IPADDR, "1.2.3.", std::nullopt},
      {BER_IPADDR, "1.2. 3.4", std::nullopt},
      {BER_IPADDR, "1.2.-0.4", std::nullopt},
      {BER_IPADDR, "host", std::nullopt},
      {BER_OBJID, "1.3.6.1.4.1.32473", same},
      {BER_OBJID, "0.0", same},
      {BER_OBJID, "2.999.4294967295", same},
      {BER_OBJID, "1.3.6.4294967296", std::nullopt},
      {BER_OBJID, "1", std::nullopt},
      {BER_OBJID, "3.1", std::nullopt},
      {BER_OBJID, "1.40", std::nullopt},
      {BER_OBJID, ".1.3.6", std::nullopt},
      {BER_OBJID, "1.3..6", std::nullopt},
      {BER_OBJID, "1.3.6.", std::nullopt},
      {BER_OBJID, "1.3.-6", std::nullopt},
      {BER_OBJID, "iso.3", std::nullopt},
      {BER_OCTSTR, "any text, +1", same},
      {BER_OCTSTR, "", same},
      {BER_NULL, "ignored", same},
      {BER_OPAQUE, "raw", same},
      {BER_SEQ, "raw", same},
      {BER_SETOF, "raw", same},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("tag " + std::to_string(c.tag) + " \"" + c.text + "\"");
    const std::optional<std::string> value = SetValueForType(c.text, c.tag);
    if (!c.value) {
      // The streamed text runs only when the expectation fails, which is when value holds a
      // string, so the dereference is defined.
      EXPECT_FALSE(value.has_value()) << ToHex(*value);
    } else {
      ASSERT_TRUE(value.has_value());
      // Comparing in hex makes a byte-level mismatch readable in the failure message.
      EXPECT_EQ(ToHex(*value), ToHex(*c.value == same ? c.text : *c.value));
    }
  }
}

// A value the check lets through is encoded as the number typed.
TEST(SetValueForTypeTest, AcceptedValuesEncodeAsTyped) {
  struct Case {
    int32_t tag;
    std::string text;
    std::string item;  // the value item in the encoded binding
  };
  // COUNTER64 2^63 needs a leading 00 to stay non-negative, giving nine content bytes. GAUGE -1 is
  // sent as four FF bytes under tag 42.
  const std::vector<Case> cases = {
      {BER_INT, "-129", "02 02 FF 7F"},
      {BER_ENUM, "2", "0A 01 02"},
      {BER_BOOL, "1", "01 01 01"},
      {BER_COUNTER64, "9223372036854775808", "46 09 00 80 00 00 00 00 00 00 00"},
      {BER_GAUGE, "-1", "42 04 FF FF FF FF"},
      {BER_IPADDR, "10.0.0.255", "40 04 0A 00 00 FF"},
      {BER_OBJID, "1.3.6.1", "06 03 2B 06 01"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> value = SetValueForType(c.text, c.tag);
    ASSERT_TRUE(value.has_value());
    TSNMPRec rec;
    rec.Version = 1;
    rec.PDUType = PDU_SET;
    rec.AddBinding("1.3.6", *value, c.tag);
    // The hex text uses three characters per byte, so skipping the 12 characters of "06 02 2B 06 "
    // leaves just the value item.
    const std::string message = ToHex(rec.EncodeMessage());
    // The binding is the last item: OID 1.3.6 (06 02 2B 06) then the value.
    EXPECT_EQ(message.substr(message.find("06 02 2B 06 ") + 12), c.item);
  }
}

TEST(ErrorStatusNameTest, Rfc3416Names) {
  const std::vector<std::pair<int32_t, const char *>> names = {
      {0, "noError"},
      {1, "tooBig"},
      {2, "noSuchName"},
      {3, "badValue"},
      {4, "readOnly"},
      {5, "genErr"},
      {6, "noAccess"},
      {7, "wrongType"},
      {8, "wrongLength"},
      {9, "wrongEncoding"},
      {10, "wrongValue"},
      {11, "noCreation"},
      {12, "inconsistentValue"},
      {13, "resourceUnavailable"},
      {14, "commitFailed"},
      {15, "undoFailed"},
      {16, "authorizationError"},
      {17, "notWritable"},
      {18, "inconsistentName"},
  };
  for (const auto &[status, name] : names) {
    SCOPED_TRACE(status);
    ASSERT_NE(ErrorStatusName(status), nullptr);
    EXPECT_STREQ(ErrorStatusName(status), name);
  }
  // Codes on both sides of the 0-18 range have no name.
  for (const int32_t status : {-1, 19, 255, 2147483647})
    EXPECT_EQ(ErrorStatusName(status), nullptr) << status;
}

// The decoder keeps a v3 message's msgID apart from the PDU's request-id.
TEST(MsgIdTest, DecodedFromV3HeaderOnly) {
  TSNMPRec v3;
  v3.Version = 3;
  v3.PDUType = PDU_GET;
  v3.ID = 4711;
  // With ID 4711 (hex 1267), the encoding holds 02 02 12 67 twice, once as the header msgID and
  // once as the PDU request-id.
  const std::string message = v3.EncodeMessage();
  // The PDU's request-id, 02 02 12 67, becomes 02 02 12 68.
  const std::string hex = ToHex(message);
  // rfind picks the later occurrence, which is the PDU's request-id.
  const size_t pduId = hex.rfind("02 02 12 67");
  ASSERT_NE(pduId, std::string::npos);
  ASSERT_NE(hex.find("02 02 12 67"), pduId);  // the header's msgID comes first
  std::string changed = message;
  // pduId/3 is the byte offset of the 02 tag, and +3 reaches the last content byte, so 67 becomes
  // 68 and the request-id becomes 4712.
  changed[pduId / 3 + 3] = 0x68;

  TSNMPRec decoded;
  ASSERT_TRUE(decoded.DecodeMessage(changed));
  EXPECT_EQ(decoded.MsgID, 4711);
  EXPECT_EQ(decoded.ID, 4712);

  TSNMPRec v2c;
  v2c.Version = 1;
  v2c.PDUType = PDU_GET;
  v2c.ID = 99;
  // A v2c message has no msgID, so decoding one into the same record resets MsgID to 0 while ID
  // comes from the PDU.
  ASSERT_TRUE(decoded.DecodeMessage(v2c.EncodeMessage()));
  EXPECT_EQ(decoded.MsgID, 0);
  EXPECT_EQ(decoded.ID, 99);
}

}  // namespace

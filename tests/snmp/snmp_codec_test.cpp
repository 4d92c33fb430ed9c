#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "snmp/berutil.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmp_defaults.h"
#include "snmp/snmprec.h"
#include "support/hex.h"

namespace {

const std::string kUptimeOid = "1.3.6.1.2.1.1.3.0";
const std::string kGetRequest34 =
    Hex("30 20 02 01 01 04 00 A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 "
        "2B 06 01 02 01 01 03 00 05 00");

std::string Int(int64_t v) { return BerTLV(EncodeBerInt(v), BER_INT); }
std::string Oct(const std::string &s) { return BerTLV(s, BER_OCTSTR); }
std::string Seq(const std::string &s) { return BerTLV(s, BER_SEQ); }

std::string Binding(const std::string &oid, const std::string &valueItem) {
  return Seq(BerTLV(OIDTextToBer(oid), BER_OBJID) + valueItem);
}

std::string GetPDU(int32_t id, const std::string &bindings) {
  return BerTLV(Int(id) + Int(0) + Int(0) + Seq(bindings), PDU_GET);
}

// A v3 message put together item by item.
std::string V3Message(uint8_t flags, int securityModel, const std::string &usm, const std::string &msgData) {
  const std::string header =
      Seq(Int(77) + Int(1400) + Oct(std::string(1, static_cast<char>(flags))) + Int(securityModel));
  return Seq(Int(3) + header + Oct(usm) + msgData);
}

std::string Usm(const std::string &engine, int boots, int time, const std::string &user) {
  return Seq(Oct(engine) + Int(boots) + Int(time) + Oct(user) + Oct("") + Oct(""));
}

TEST(SnmpEncode, V2cGetRequestIs34Bytes) {
  TSNMPRec rec;
  rec.Version = 1;
  rec.Community = "";
  rec.PDUType = PDU_GET;
  rec.AddBinding(kUptimeOid, "", BER_NULL);
  EXPECT_EQ(ToHex(rec.EncodeMessage()), ToHex(kGetRequest34));
  EXPECT_EQ(rec.ID, 2);
  // A reused record numbers its messages on.
  rec.Reset();
  rec.EncodeMessage();
  EXPECT_EQ(rec.ID, 3);
}

TEST(SnmpEncode, IdWrapsAtTheTopOfItsRange) {
  TSNMPRec rec;
  rec.ID = std::numeric_limits<int32_t>::max();
  rec.EncodeMessage();
  EXPECT_EQ(rec.ID, std::numeric_limits<int32_t>::min());
}

TEST(SnmpDecode, V2cGetRequest) {
  for (const std::string &data : {kGetRequest34, kGetRequest34 + Hex("30 05 06 01 2B 05 00 FF")}) {
    SCOPED_TRACE(data.size());
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(data));
    EXPECT_EQ(rec.Version, 1);
    EXPECT_EQ(rec.Community, "");
    EXPECT_EQ(rec.PDUType, PDU_GET);
    EXPECT_EQ(rec.ID, 1);
    ASSERT_EQ(rec.BindingCount(), 1);  // trailing bytes are never read
    EXPECT_EQ(rec.BindingAt(0)->OID, kUptimeOid);
    EXPECT_EQ(rec.BindingAt(0)->Value, "");
    EXPECT_EQ(rec.BindingAt(0)->ValueType, BER_NULL);
  }
}

TEST(SnmpDecode, RejectsWhatIsNotAnOuterItem) {
  const char *cases[] = {
      "",
      "30",
      "02 01 05",  // first byte not constructed
      "04 02 30 00",
      "30 05 02 01 01",           // outer length + 2 past the end
      "30 82 01",                 // outer length bytes cut off
      "30 84 80 00 00 00 00 00",  // a length of 2^31
      "30 84 FF FF FF FF",
  };
  for (const char *hex : cases) {
    SCOPED_TRACE(hex);
    TSNMPRec rec;
    rec.Version = 3;
    rec.Community = "x";
    rec.AddBinding("1.3", "", BER_NULL);
    EXPECT_FALSE(rec.DecodeMessage(Hex(hex)));
    // The record was reset first.
    EXPECT_EQ(rec.Version, 0);
    EXPECT_EQ(rec.Community, DefaultReadCommunity());
    EXPECT_EQ(rec.BindingCount(), 0);
  }
}

TEST(SnmpDecode, MalformedInsideAValidOuterItemStillDecodes) {
  const struct {
    const char *hex;
    int32_t version;
    std::string community;
    int32_t pduType;
    int bindings;
  } cases[] = {
      {"30 00", 0, "", 5, 0},  // everything out of data
      {"30 03 02 01 01", 1, "", 5, 0},
      {"30 05 04 01 78 04 00", 0, "", 5, 0},  // version not a number: 0
      {"30 07 02 01 00 04 02 61 62", 0, "ab", 5, 0},
      {"30 0A 02 01 01 04 00 02 01 07 30 00", 1, "", BER_INT, 0},  // a primitive PDU tag
      {"30 09 02 01 01 04 00 A2 02 02 01", 1, "", PDU_RESPONSE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex);
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(Hex(c.hex)));
    EXPECT_EQ(rec.Version, c.version);
    EXPECT_EQ(rec.Community, c.community);
    EXPECT_EQ(rec.PDUType, c.pduType);
    EXPECT_EQ(rec.BindingCount(), c.bindings);
  }
}

TEST(SnmpDecode, BindingsWithEmptyOidsAreSkipped) {
  const std::string bindings = Binding("1.3.6.1.2.1.1.5.0", Oct("name")) + Seq(Oct("") + Int(5)) +
                               Binding(kUptimeOid, BerTLV(EncodeBerUInt(6000), BER_TIMETICKS));
  const std::string message =
      Seq(Int(1) + Oct("public") + BerTLV(Int(9) + Int(0) + Int(0) + Seq(bindings), PDU_RESPONSE));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(message));
  ASSERT_EQ(rec.BindingCount(), 2);
  EXPECT_EQ(rec.BindingAt(0)->Value, "name");
  EXPECT_EQ(rec.BindingAt(1)->Value, "6000");
  EXPECT_EQ(rec.ID, 9);
}

TEST(SnmpDecode, LongOuterLengthsReadEveryBinding) {
  // Outer lengths in short form and with one, two and three long-form bytes.
  for (const int count : {1, 10, 3000, 70000}) {
    SCOPED_TRACE(count);
    std::string bindings;
    for (int i = 0; i < count; ++i) bindings += Binding("1.3.6.1.4.1." + std::to_string(i), Int(i));
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(Seq(Int(1) + Oct("c") + GetPDU(3, bindings))));
    ASSERT_EQ(rec.BindingCount(), count);
    EXPECT_EQ(rec.BindingAt(count - 1)->Value, std::to_string(count - 1));
  }
}

TEST(SnmpDecode, NestedConstructedValuesStayWithinTheMessageSize) {
  // Each binding's value is a constructed item holding the next binding, so
  // every value repeats the rest of the message.
  std::string inner = Binding("1.3", Int(1));
  for (int i = 0; i < 3000; ++i) inner = Binding("1.3." + std::to_string(i), Seq(inner));
  const std::string message = Seq(Int(1) + Oct("c") + GetPDU(1, inner));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(message));
  size_t total = 0;
  for (int i = 0; i < rec.BindingCount(); ++i) total += rec.BindingAt(i)->Value.size();
  EXPECT_GE(rec.BindingCount(), 1);
  EXPECT_LE(total, message.size());
  // The outermost value is the content of its SEQ, as read.
  EXPECT_EQ(rec.BindingAt(0)->ValueType, BER_SEQ);
}

TEST(SnmpDecode, NestedConstructedOidsStayWithinTheMessageSize) {
  // Each binding's name is a constructed item holding a NULL value and the
  // next binding, so every name repeats the rest of the message.
  std::string inner = Binding("1.3", Int(1));
  for (int i = 0; i < 3000; ++i) inner = Seq("") + Seq(BerTLV("", BER_NULL) + inner);
  const std::string message = Seq(Int(1) + Oct("c") + GetPDU(1, inner));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(message));
  size_t total = 0;
  for (int i = 0; i < rec.BindingCount(); ++i)
    total += rec.BindingAt(i)->OID.size() + rec.BindingAt(i)->Value.size();
  EXPECT_GE(rec.BindingCount(), 1);
  EXPECT_LE(total, message.size());
}

TEST(SnmpDecode, EveryBindingOfAValidMessageIsRead) {
  // Value items whose text is longer than their encoding.
  const struct {
    const char *itemHex;
    const char *text;
  } cases[] = {
      {"40 04 FF FF FF FF", "255.255.255.255"},
      {"46 08 FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"02 08 80 00 00 00 00 00 00 00", "-9223372036854775808"},
      {"06 09 2B 7F 7F 7F 7F 7F 7F 7F 7F", "1.3.127.127.127.127.127.127.127.127"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string bindings;
    for (int i = 0; i < 100; ++i) bindings += Binding("1.3." + std::to_string(i), Hex(c.itemHex));
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(Seq(Int(1) + Oct("") + GetPDU(4, bindings))));
    ASSERT_EQ(rec.BindingCount(), 100);
    EXPECT_EQ(rec.BindingAt(99)->OID, "1.3.99");
    EXPECT_EQ(rec.BindingAt(99)->Value, c.text);
  }
}

// The OIDs of one message, names and OBJID values alike, are read one after
// the other; each reads as itself whatever the OID before it shared with it,
// also when the shared bytes end inside a sub-identifier of several bytes.
TEST(SnmpDecode, OidsThatShareTheirFirstBytesReadAsThemselves) {
  const struct {
    const char *nameHex;   // OBJID content of the binding's name
    const char *valueHex;  // OBJID content of its value
    const char *name;
    const char *value;
  } bindings[] = {
      {"2B 06 01 04 01 E0 39 01", "2B 06 01 04 01 E0 3A 01", "1.3.6.1.4.1.12345.1", "1.3.6.1.4.1.12346.1"},
      {"2B 06 01 04 01 E0 3A 02", "2B 06 01 04 01 E0 39", "1.3.6.1.4.1.12346.2", "1.3.6.1.4.1.12345"},
      {"2B 06 01 04 01 E0 39 07", "2B 06 01 04 01 E0", "1.3.6.1.4.1.12345.7", "1.3.6.1.4.1.12288"},
      {"2B 06 01 04 01 81 80 00", "2B 06 01 04 01 81 80 01", "1.3.6.1.4.1.16384", "1.3.6.1.4.1.16385"},
      {"2B 06 01 04 01 FF 7F 05", "2B 06 01 04 01 81 80 00 05", "1.3.6.1.4.1.16383.5", "1.3.6.1.4.1.16384.5"},
      {"2B 06 01 02 01 01 05 00", "2B 06 01 04 01 E0 39 01", "1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.12345.1"},
  };
  std::string list;
  for (const auto &b : bindings)
    list += Seq(BerTLV(Hex(b.nameHex), BER_OBJID) + BerTLV(Hex(b.valueHex), BER_OBJID));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(Seq(Int(1) + Oct("public") + GetPDU(5, list))));
  ASSERT_EQ(rec.BindingCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rec.BindingAt(i)->OID, bindings[i].name);
    EXPECT_EQ(rec.BindingAt(i)->Value, bindings[i].value);
    EXPECT_EQ(rec.BindingAt(i)->ValueType, BER_OBJID);
  }
}

struct ValueCase {
  int32_t type;
  std::string value;
  const char *itemHex;  // the encoded value item
  std::string decoded;  // its value text when read back
};

TEST(SnmpEncode, ValueRules) {
  const ValueCase cases[] = {
      {BER_INT, "-129", "02 02 FF 7F", "-129"},
      {BER_INT, "2147483647", "02 04 7F FF FF FF", "2147483647"},
      {BER_INT, "2147483648", "02 01 00", "0"},
      {BER_INT, "abc", "02 01 00", "0"},
      {BER_NULL, "junk", "05 00", ""},
      {BER_OBJID, "1.3.6.1", "06 03 2B 06 01", "1.3.6.1"},
      {BER_OBJID, "", "06 01 00", "0.0"},
      {BER_IPADDR, "192.168.1.2", "40 04 C0 A8 01 02", "192.168.1.2"},
      {BER_IPADDR, "", "40 04 00 00 00 00", "0.0.0.0"},
      {BER_COUNTER, "-1", "41 04 FF FF FF FF", "4294967295"},
      {BER_COUNTER, "abc", "41 01 00", "0"},
      {BER_COUNTER, "3000000000", "41 04 B2 D0 5E 00", "3000000000"},
      {BER_GAUGE, "200", "42 01 C8", "200"},
      {BER_TIMETICKS, "4294967295", "43 04 FF FF FF FF", "4294967295"},
      {BER_TIMETICKS, "4294967296", "43 01 00", "0"},
      // Sent as the bytes of their text: callers supply content bytes.
      {BER_COUNTER64, "12", "46 02 31 32", "12594"},
      {BER_BOOL, "1", "01 01 31", "49"},
      {BER_ENUM, "1", "0A 01 31", "49"},
      {BER_OCTSTR, std::string("a\0b", 3), "04 03 61 00 62", std::string("a\0b", 3)},
      {BER_OPAQUE, "op", "44 02 6F 70", "op"},
      {0x1FF, "x", "FF 01 78", "x"},  // only the low 8 bits of the tag
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(ToHex(c.value) + " as " + std::to_string(c.type));
    TSNMPRec rec;
    rec.Version = 1;
    rec.PDUType = PDU_SET;
    rec.AddBinding("1.3.6.1.4.1.32473.5.1.1.0", c.value, c.type);
    const std::string message = rec.EncodeMessage();
    const std::string item = Hex(c.itemHex);
    ASSERT_GE(message.size(), item.size());
    EXPECT_EQ(ToHex(message.substr(message.size() - item.size())), c.itemHex);

    TSNMPRec back;
    ASSERT_TRUE(back.DecodeMessage(message));
    ASSERT_EQ(back.BindingCount(), 1);
    EXPECT_EQ(back.BindingAt(0)->Value, c.decoded);
    EXPECT_EQ(back.BindingAt(0)->ValueType, c.type & 0xFF);
  }
}

TEST(SnmpTrapV1, EncodesTheTrapLayout) {
  // What snmptrap -v 1 -c public <host> 1.3.6.1.4.1.32473 127.0.0.1 6 17 '' 1.3.6.1.4.1.32473.1.1 i 42
  // sends with a time-stamp of 41169, but for the time-stamp's content: ours
  // carries no sign byte (A0 D1, where net-snmp writes 00 A0 D1).
  TSNMPRec rec;
  rec.Version = 0;
  rec.Community = "public";
  rec.PDUType = PDU_TRAP;
  rec.OldTrapEnterprise = "1.3.6.1.4.1.32473";
  rec.OldTrapHost = "127.0.0.1";
  rec.OldTrapGen = 6;
  rec.OldTrapSpec = 17;
  rec.OldTrapTimeTicks = 41169;
  rec.AddBinding("1.3.6.1.4.1.32473.1.1", "42", BER_INT);
  EXPECT_EQ(ToHex(rec.EncodeMessage()),
            ToHex(Hex("303a02010004067075626c6963a42d06082b0601040181fd5940047f000001020106020111"
                      "4302a0d13011300f060a2b0601040181fd59010102012a")));
}

TEST(SnmpTrapV1, DecodesTheTrapFields) {
  const std::string trap =
      Hex("303b02010004067075626c6963a42e06082b0601040181fd5940047f000001020106020111"
          "430300a0d13011300f060a2b0601040181fd59010102012a");
  TSNMPRec rec;
  rec.ID = 55;
  ASSERT_TRUE(rec.DecodeMessage(trap));
  EXPECT_EQ(rec.Version, 0);
  EXPECT_EQ(rec.Community, "public");
  EXPECT_EQ(rec.PDUType, PDU_TRAP);
  EXPECT_EQ(rec.OldTrapEnterprise, "1.3.6.1.4.1.32473");
  EXPECT_EQ(rec.OldTrapHost, "127.0.0.1");
  EXPECT_EQ(rec.OldTrapGen, 6);
  EXPECT_EQ(rec.OldTrapSpec, 17);
  EXPECT_EQ(rec.OldTrapTimeTicks, 41169u);
  EXPECT_EQ(rec.ID, 55);  // a v1 trap carries no request-id
  ASSERT_EQ(rec.BindingCount(), 1);
  EXPECT_EQ(rec.BindingAt(0)->OID, "1.3.6.1.4.1.32473.1.1");
  EXPECT_EQ(rec.BindingAt(0)->Value, "42");
}

TEST(SnmpTrapV1, TimeStampIsUnsigned) {
  TSNMPRec rec;
  rec.PDUType = PDU_TRAP;
  rec.OldTrapTimeTicks = 4294967295u;
  const std::string message = rec.EncodeMessage();
  EXPECT_NE(message.find(Hex("43 04 FF FF FF FF")), std::string::npos);
  TSNMPRec back;
  ASSERT_TRUE(back.DecodeMessage(message));
  EXPECT_EQ(back.OldTrapTimeTicks, 4294967295u);
}

TEST(SnmpV3Decode, FlagsByte) {
  const struct {
    uint8_t flags;
    TV3Flags level;
    bool reportable;
  } cases[] = {
      {0x00, TV3Flags::NoAuthNoPriv, false}, {0x01, TV3Flags::AuthNoPriv, false},
      {0x02, TV3Flags::NoAuthNoPriv, false},  // privacy without authentication is not a level
      {0x04, TV3Flags::NoAuthNoPriv, true},  {0x05, TV3Flags::AuthNoPriv, true},
      {0x06, TV3Flags::NoAuthNoPriv, true},  {0xF9, TV3Flags::AuthNoPriv, false},
  };
  const std::string scoped = Seq(Oct("ctx-engine") + Oct("ctx") + GetPDU(42, Binding(kUptimeOid, Int(5))));
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeMessage(V3Message(c.flags, 3, Usm("engine", 2, 300, "user"), scoped)));
    EXPECT_EQ(rec.Version, 3);
    EXPECT_EQ(rec.Flags, c.level);
    EXPECT_EQ(rec.FlagReportable, c.reportable);
    EXPECT_EQ(rec.MaxSize, 1400);
    EXPECT_EQ(rec.ID, 42);  // from the PDU, not msgID
    EXPECT_EQ(rec.MsgID, 77);
    EXPECT_EQ(rec.AuthEngineID, "engine");
    EXPECT_EQ(rec.AuthEngineBoots, 2);
    EXPECT_EQ(rec.AuthEngineTime, 300);
    EXPECT_NE(rec.AuthEngineTimeStamp, 0u);
    EXPECT_EQ(rec.UserName, "user");
    EXPECT_EQ(rec.ContextEngineID, "ctx-engine");
    EXPECT_EQ(rec.ContextName, "ctx");
    EXPECT_EQ(rec.Community, DefaultReadCommunity());
    ASSERT_EQ(rec.BindingCount(), 1);
    EXPECT_EQ(rec.BindingAt(0)->Value, "5");
  }
}

TEST(SnmpV3Decode, MsgIdOfV3MessagesOnly) {
  const std::string scoped = Seq(Oct("") + Oct("") + GetPDU(42, Binding(kUptimeOid, Int(5))));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(V3Message(0x00, 3, Usm("engine", 2, 300, "user"), scoped)));
  EXPECT_EQ(rec.MsgID, 77);
  // A v2c message after it, and a message that is refused, leave 0.
  ASSERT_TRUE(rec.DecodeMessage(Seq(Int(1) + Oct("public") + GetPDU(42, Binding(kUptimeOid, Int(5))))));
  EXPECT_EQ(rec.MsgID, 0);
  ASSERT_TRUE(rec.DecodeMessage(V3Message(0x00, 3, Usm("engine", 2, 300, "user"), scoped)));
  EXPECT_FALSE(rec.DecodeMessage(Hex("30")));
  EXPECT_EQ(rec.MsgID, 0);
  // A msgID that is no INTEGER in range reads as 0, like every other field.
  const std::string header = Seq(Oct("x") + Int(1400) + Oct(std::string(1, '\0')) + Int(3));
  ASSERT_TRUE(rec.DecodeMessage(Seq(Int(3) + header + Oct(Usm("e", 1, 1, "u")) + scoped)));
  EXPECT_EQ(rec.MsgID, 0);
  EXPECT_EQ(rec.MaxSize, 1400);
  // The encoder sends ID as msgID: it reads back as sent.
  TSNMPRec sender;
  sender.Version = 3;
  sender.ID = 123456;
  sender.PDUType = PDU_GET;
  TSNMPRec back;
  ASSERT_TRUE(back.DecodeMessage(sender.EncodeMessage()));
  EXPECT_EQ(back.MsgID, 123456);
  EXPECT_EQ(back.ID, 123456);
}

TEST(SnmpV3Decode, PrivacyFlagNeedsAnOctetStringAndAPassword) {
  const std::string scoped = Seq(Oct("") + Oct("") + GetPDU(1, Binding(kUptimeOid, Int(5))));
  const std::string usm = Usm("engine", 1, 1, "user");
  TSNMPRec rec;
  rec.PrivPassword = "privpass";
  // 0x07 is AuthPriv and reportable: a plain SEQ as msgData is refused.
  EXPECT_FALSE(rec.DecodeMessage(V3Message(0x07, 3, usm, scoped)));
  EXPECT_EQ(rec.Flags, TV3Flags::AuthPriv);
  EXPECT_TRUE(rec.FlagReportable);
  // An OCTET STRING decrypts, under whatever keys, and decodes as far as it goes.
  EXPECT_TRUE(rec.DecodeMessage(V3Message(0x03, 3, usm, Oct(std::string(48, 'z')))));
  // Without a privacy password nothing can be decrypted: not decoded.
  TSNMPRec receiver;
  EXPECT_FALSE(receiver.DecodeMessage(V3Message(0x03, 3, usm, Oct(std::string(48, 'z')))));
}

TEST(SnmpV3Decode, OtherSecurityModelLeavesTheUsmFields) {
  const std::string scoped = Seq(Oct("ce") + Oct("cn") + GetPDU(8, Binding(kUptimeOid, Int(5))));
  TSNMPRec rec;
  ASSERT_TRUE(rec.DecodeMessage(V3Message(0x00, 2, Usm("engine", 2, 300, "user"), scoped)));
  EXPECT_EQ(rec.AuthEngineID, "");
  EXPECT_EQ(rec.UserName, "");
  EXPECT_EQ(rec.AuthEngineTime, 0);
  EXPECT_EQ(rec.AuthEngineTimeStamp, 0u);
  EXPECT_EQ(rec.ContextName, "cn");
  EXPECT_EQ(rec.ID, 8);
  EXPECT_EQ(rec.BindingCount(), 1);
}

TEST(SnmpV3Encode, HeaderEngineTime) {
  const struct {
    int32_t time;
    uint64_t stamp;
    uint64_t now;
    int32_t header;
  } cases[] = {
      {100, 0, 500000, 100},                      // no stamp: unchanged
      {100, 200000, 500000, 400},                 // 300 s later
      {100, 200000, 200999, 100},                 // whole seconds only
      {100, 200000, 100000, 100},                 // a stamp after now: unchanged
      {2147483647, 1000, 2000, -2147483647 - 1},  // wraps at 32 bits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(HeaderEngineTime(c.time, c.stamp, c.now), c.header);
  }
}

class SnmpV3 : public ::testing::Test {
 protected:
  void SetUp() override {
    rec.Version = 3;
    rec.PDUType = PDU_TRAPV2;
    rec.UserName = "kuser";
    rec.AuthEngineID = Hex("80 00 7E 99 03 00 11 22 33 44 55");
    rec.AuthEngineBoots = 3;
    rec.AuthEngineTime = 1000;
    rec.Password = "authpassword";
    rec.PrivPassword = "privpassword";
    rec.AddBinding(kUptimeOid, "12345", BER_TIMETICKS);
    rec.AddBinding("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.32473.1", BER_OBJID);
    rec.AddBinding("1.3.6.1.4.1.32473.1.1", std::string("hello\0world", 11), BER_OCTSTR);
  }

  // Decodes message into a record that holds the right passwords.
  void ExpectDecodesAsSent(const std::string &message, TV3Flags flags) {
    TSNMPRec back;
    back.AuthMode = rec.AuthMode;
    back.PrivMode = rec.PrivMode;
    back.Password = rec.Password;
    back.PrivPassword = rec.PrivPassword;
    ASSERT_TRUE(back.DecodeMessage(message));
    EXPECT_EQ(back.Version, 3);
    EXPECT_EQ(back.Flags, flags);
    EXPECT_EQ(back.UserName, "kuser");
    EXPECT_EQ(back.AuthEngineID, rec.AuthEngineID);
    EXPECT_EQ(back.ContextEngineID, rec.AuthEngineID);
    EXPECT_EQ(back.AuthEngineBoots, 3);
    EXPECT_EQ(back.PDUType, PDU_TRAPV2);
    EXPECT_EQ(back.ID, rec.ID - 1);
    EXPECT_EQ(back.AuthKey, rec.AuthKey);
    EXPECT_EQ(back.PrivacySalt, rec.PrivacySalt);
    // Exactly the bindings sent: the cipher's fill bytes are skipped.
    ASSERT_EQ(back.BindingCount(), 3);
    EXPECT_EQ(back.BindingAt(0)->Value, "12345");
    EXPECT_EQ(back.BindingAt(1)->Value, "1.3.6.1.4.1.32473.1");
    EXPECT_EQ(back.BindingAt(2)->Value, std::string("hello\0world", 11));
    if (flags != TV3Flags::NoAuthNoPriv) {
      EXPECT_TRUE(back.VerifyAuthentication(message));
    }
  }

  TSNMPRec rec;
};

TEST_F(SnmpV3, NoAuthNoPrivRoundTripAndContextEngine) {
  rec.AuthKey = "kept";
  const std::string message = rec.EncodeMessage();
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(rec.ContextEngineID, rec.AuthEngineID);
  EXPECT_EQ(rec.AuthKey, "kept");  // sent unchanged without authentication
  ExpectDecodesAsSent(message, TV3Flags::NoAuthNoPriv);
}

TEST_F(SnmpV3, AuthNoPrivMacIsHmac96OverTheZeroedMessage) {
  for (const TV3Auth auth : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    SCOPED_TRACE(static_cast<int>(auth));
    rec.AuthMode = auth;
    rec.Flags = TV3Flags::AuthNoPriv;
    const std::string message = rec.EncodeMessage();
    ASSERT_EQ(rec.AuthKey.size(), 12u);
    const size_t at = message.find(Oct(rec.AuthKey));
    ASSERT_NE(at, std::string::npos);
    std::string zeroed = message;
    zeroed.replace(at + 2, 12, std::string(12, '\0'));
    const SnmpHash hash = auth == TV3Auth::AuthMD5 ? SnmpHash::MD5 : SnmpHash::SHA1;
    const std::string key = rec.LocalizeKey(rec.Password);
    EXPECT_EQ(HmacDigest(hash, key, zeroed).substr(0, 12), rec.AuthKey);
    ExpectDecodesAsSent(message, TV3Flags::AuthNoPriv);
  }
}

TEST_F(SnmpV3, AuthPrivRoundTripForEveryProtocol) {
  for (const TV3Auth auth : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    for (const TV3Priv priv : {TV3Priv::PrivDES, TV3Priv::Priv3DES, TV3Priv::PrivAES}) {
      SCOPED_TRACE(static_cast<int>(auth) * 10 + static_cast<int>(priv));
      rec.AuthMode = auth;
      rec.PrivMode = priv;
      rec.Flags = TV3Flags::AuthPriv;
      const uint32_t counter = rec.SaltCounter;
      const std::string message = rec.EncodeMessage();
      ASSERT_FALSE(message.empty());
      EXPECT_EQ(rec.SaltCounter, counter + 1);
      EXPECT_EQ(rec.PrivacySalt.size(), 8u);
      EXPECT_EQ(message.find("hello"), std::string::npos);  // the PDU is not in the clear
      ExpectDecodesAsSent(message, TV3Flags::AuthPriv);
    }
  }
}

TEST_F(SnmpV3, AesIvUsesTheCorrectedEngineTime) {
  rec.Flags = TV3Flags::AuthPriv;
  rec.PrivMode = TV3Priv::PrivAES;
  // The engine time was learnt 300.5 s before the message is sent.
  rec.AuthEngineTimeStamp = 1000;
  const std::string message = rec.EncodeMessageAt(1000 + 300500);
  TSNMPRec back;
  back.PrivMode = TV3Priv::PrivAES;
  back.Password = rec.Password;
  back.PrivPassword = rec.PrivPassword;
  ASSERT_TRUE(back.DecodeMessage(message));
  EXPECT_EQ(back.AuthEngineTime, 1300);
  EXPECT_EQ(back.BindingCount(), 3);  // decrypted with the header's time
}

TEST_F(SnmpV3, VerifyAuthenticationRejectsChangesAndWrongPasswords) {
  rec.Flags = TV3Flags::AuthNoPriv;
  const std::string message = rec.EncodeMessage();
  TSNMPRec back;
  back.Password = rec.Password;
  ASSERT_TRUE(back.DecodeMessage(message));
  EXPECT_TRUE(back.VerifyAuthentication(message));
  EXPECT_TRUE(back.VerifyAuthentication(message + "trailing"));
  std::string changed = message;
  changed[changed.size() - 1] ^= 1;
  EXPECT_FALSE(back.VerifyAuthentication(changed));
  back.Password = "otherpassword";
  EXPECT_FALSE(back.VerifyAuthentication(message));
  back.Password = "";
  EXPECT_FALSE(back.VerifyAuthentication(message));
  EXPECT_FALSE(back.VerifyAuthentication(kGetRequest34));
}

// The MAC is looked for only behind USM items of the tags RFC 3414 gives them:
// a message signed correctly but with its engine boots as a Counter32 is not
// taken as authentic, although it decodes.
TEST_F(SnmpV3, VerifyAuthenticationWantsTheUsmTags) {
  rec.Flags = TV3Flags::AuthNoPriv;
  const std::string message = rec.EncodeMessage();
  const std::string mac = rec.AuthKey;
  const size_t bootsAt = message.find(BerTLV(rec.AuthEngineID, BER_OCTSTR) + Hex("02"));
  ASSERT_NE(bootsAt, std::string::npos);
  // Signs the message again as the sender would, over whatever it holds now.
  const auto resign = [&](std::string m) {
    const size_t macAt = m.find(mac);
    m.replace(macAt, 12, 12, '\0');
    m.replace(macAt, 12, Hmac96(HashOf(rec.AuthMode), rec.LocalizeKey(rec.Password), m));
    return m;
  };
  std::string retagged = message;
  retagged[bootsAt + rec.AuthEngineID.size() + 2] = '\x41';
  TSNMPRec back;
  back.Password = rec.Password;
  ASSERT_TRUE(back.DecodeMessage(resign(message)));
  EXPECT_TRUE(back.VerifyAuthentication(resign(message)));  // the re-signing is right
  ASSERT_TRUE(back.DecodeMessage(resign(retagged)));
  EXPECT_EQ(back.BindingCount(), 3);
  EXPECT_FALSE(back.VerifyAuthentication(resign(retagged)));
}

TEST_F(SnmpV3, MissingPasswordsFailTheEncodingAndKeepTheId) {
  const struct {
    TV3Flags flags;
    std::string password;
    std::string privPassword;
  } cases[] = {
      {TV3Flags::AuthNoPriv, "", "privpassword"},
      {TV3Flags::AuthPriv, "", "privpassword"},
      {TV3Flags::AuthPriv, "authpassword", ""},
  };
  for (const auto &c : cases) {
    rec.Flags = c.flags;
    rec.Password = c.password;
    rec.PrivPassword = c.privPassword;
    const int32_t id = rec.ID;
    EXPECT_EQ(rec.EncodeMessage(), "");
    EXPECT_EQ(rec.ID, id);
  }
}

TEST_F(SnmpV3, EncodesTheHeaderAsLaidOut) {
  rec.Flags = TV3Flags::AuthNoPriv;
  rec.FlagReportable = true;
  rec.MaxSize = 65507;
  rec.ID = 0x1234;
  const std::string message = rec.EncodeMessage();
  const std::string header = Seq(Int(0x1234) + Int(65507) + Oct("\x05") + Int(3));
  EXPECT_EQ(message.find(Int(3) + header), message.find(Int(3)));
  const std::string usm =
      Seq(Oct(rec.AuthEngineID) + Int(3) + Int(1000) + Oct("kuser") + Oct(rec.AuthKey) + Oct(""));
  EXPECT_NE(message.find(Oct(usm)), std::string::npos);
}

// Every prefix and every one-byte change of real messages decodes without
// leaving the data (the sanitizer builds check the reads).
TEST(SnmpDecode, SurvivesTruncationAndMutation) {
  TSNMPRec sender;
  sender.Version = 3;
  sender.PDUType = PDU_TRAPV2;
  sender.Flags = TV3Flags::AuthPriv;
  sender.PrivMode = TV3Priv::PrivAES;
  sender.AuthEngineID = "engine-id";
  sender.UserName = "u";
  sender.Password = "authpassword";
  sender.PrivPassword = "privpassword";
  sender.AddBinding(kUptimeOid, "5", BER_TIMETICKS);
  const std::string v3 = sender.EncodeMessage();
  const std::string v1 =
      Hex("303b02010004067075626c6963a42e06082b0601040181fd5940047f000001020106020111"
          "430300a0d13011300f060a2b0601040181fd59010102012a");
  std::mt19937 random(99);
  for (const std::string &message : {kGetRequest34, v1, v3}) {
    TSNMPRec rec;
    rec.PrivMode = TV3Priv::PrivAES;
    rec.PrivPassword = "privpassword";
    for (size_t n = 0; n <= message.size(); ++n) rec.DecodeMessage(message.substr(0, n));
    // The v3 message derives a key per decoding: a sample of positions for it.
    const size_t step = message.size() > 100 ? 7 : 1;
    for (size_t i = 0; i < message.size(); i += step) {
      std::string changed = message;
      changed[i] = static_cast<char>(random());
      rec.DecodeMessage(changed);
      EXPECT_LE(rec.BindingCount(), static_cast<int32_t>(changed.size()));
    }
  }
}

}  // namespace

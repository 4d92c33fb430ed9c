// Encoding and decoding of SNMP v1/v2c (RFC 1157, RFC 3416) and v3 messages
// with the user-based security model (RFC 3412, RFC 3414).
#include <openssl/crypto.h>

#include "snmp/berutil.h"
#include "snmp/number_text.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmprec.h"

namespace {

constexpr int32_t kUserSecurityModel = 3;

std::string IntItem(int64_t value) { return BerTLV(EncodeBerInt(value), BER_INT); }

std::string OctetItem(std::string_view bytes) { return BerTLV(bytes, BER_OCTSTR); }

std::string ValueContent(const TSNMPMib &mib) {
  switch (mib.ValueType) {
    case BER_INT:
      return EncodeBerInt(TextToInt32(mib.Value));
    case BER_NULL:
      return std::string();
    case BER_OBJID:
      return OIDTextToBer(mib.Value);
    case BER_IPADDR:
      return IPTextToBytes(mib.Value);
    case BER_COUNTER:
    case BER_GAUGE:
    case BER_TIMETICKS:
      return EncodeBerUInt(TextToUInt32Value(mib.Value));
    default:
      // BOOL, ENUM and COUNTER64 among them: a caller that wants a numeric
      // value supplies its content bytes.
      return mib.Value;
  }
}

std::string BindingsItem(const TSNMPRec &rec) {
  std::string list;
  for (int32_t i = 0; i < rec.BindingCount(); ++i) {
    const TSNMPMib *mib = rec.BindingAt(i);
    list += BerTLV(BerTLV(OIDTextToBer(mib->OID), BER_OBJID) + BerTLV(ValueContent(*mib), mib->ValueType),
                   BER_SEQ);
  }
  return BerTLV(list, BER_SEQ);
}

std::string PDUItem(const TSNMPRec &rec) {
  std::string content;
  if (rec.PDUType == PDU_TRAP) {
    content = BerTLV(OIDTextToBer(rec.OldTrapEnterprise), BER_OBJID) +
              BerTLV(IPTextToBytes(rec.OldTrapHost), BER_IPADDR) + IntItem(rec.OldTrapGen) +
              IntItem(rec.OldTrapSpec) + BerTLV(EncodeBerUInt(rec.OldTrapTimeTicks), BER_TIMETICKS);
  } else {
    content = IntItem(rec.ID) + IntItem(rec.ErrorStatus) + IntItem(rec.ErrorIndex);
  }
  return BerTLV(content + BindingsItem(rec), rec.PDUType);
}

uint8_t FlagsByte(const TSNMPRec &rec) {
  uint8_t flags = 0;
  if (rec.Flags == TV3Flags::AuthNoPriv)
    flags = 0x01;
  else if (rec.Flags == TV3Flags::AuthPriv)
    flags = 0x03;
  if (rec.FlagReportable) flags |= 0x04;
  return flags;
}

// The value text of an item read by ReadBerItemView, as ReadBerItem gives it.
std::string ItemText(BerResult result, const BerItem &item) {
  if (result != BerResult::Ok) return std::string();
  if (BerIsConstructed(item.tag)) return std::string(item.content);
  return BerValueText(item.tag, item.content);
}

// Reads one item by ReadBerItemView's position rules (into a constructed
// item, over a primitive one) and keeps only its tag.
int32_t StepItem(size_t &pos, std::string_view data) {
  BerItem item;
  ReadBerItemView(pos, data, item);
  return item.tag;
}

// Where msgAuthenticationParameters lies in a v3 message: the offset of its
// content, which must be 12 bytes long. Only the items in front of it are
// walked, each of the tag RFC 3414 gives it.
bool FindMacOffset(std::string_view message, size_t &offset) {
  size_t pos = 0;
  BerItem outer;
  if (ExpectItem(message, pos, BER_SEQ, &outer) != BerResult::Ok) return false;
  const std::string_view data = message.substr(0, pos + outer.content.size());
  BerItem header;
  if (ExpectItem(data, pos, BER_INT) != BerResult::Ok ||  // msgVersion
      ExpectItem(data, pos, BER_SEQ, &header) != BerResult::Ok)
    return false;
  pos += header.content.size();
  BerItem params;
  if (ExpectItem(data, pos, BER_OCTSTR, &params) != BerResult::Ok) return false;
  // The USM SEQUENCE inside, read in place so that offsets stay the message's.
  const std::string_view usmData = data.substr(0, pos);
  size_t p = pos - params.content.size();
  if (ExpectItem(usmData, p, BER_SEQ) != BerResult::Ok) return false;
  // engine ID, boots, time, user name
  for (const int32_t tag : {BER_OCTSTR, BER_INT, BER_INT, BER_OCTSTR}) {
    if (ExpectItem(usmData, p, tag) != BerResult::Ok) return false;
  }
  BerItem mac;
  if (ExpectItem(usmData, p, BER_OCTSTR, &mac) != BerResult::Ok || mac.content.size() != kHmac96Length)
    return false;
  offset = p - kHmac96Length;
  return true;
}

// ---- The steps of DecodeMessage ------------------------------------------------
//
// Each step reads on from pos through ReadBerItem/ReadBerItemView and takes
// what it finds: an item of another tag or one that does not fit is read by
// the same position rules and gives an empty or 0 field. These lenient
// results are what the trap receiver shows for malformed traps; the fuzzers
// and the net-snmp tests hold them.

// What the v3 header step leaves for the security step.
struct V3Security {
  int32_t model = 0;
  std::string parameters;  // the content of msgSecurityParameters
};

// msgVersion; for v3 also msgGlobalData and msgSecurityParameters.
V3Security ReadHeader(TSNMPRec &rec, size_t &pos, std::string_view data) {
  int32_t tag = 0;
  V3Security security;
  rec.Version = TextToInt32(ReadBerItem(pos, data, tag));
  if (rec.Version != 3) return security;
  StepItem(pos, data);  // into msgGlobalData
  rec.MsgID = TextToInt32(ReadBerItem(pos, data, tag));
  rec.MaxSize = TextToInt32(ReadBerItem(pos, data, tag));
  const std::string flags = ReadBerItem(pos, data, tag);
  const uint8_t flagsByte = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
  rec.FlagReportable = (flagsByte & 0x04) != 0;
  switch (flagsByte & 0x03) {
    case 1:
      rec.Flags = TV3Flags::AuthNoPriv;
      break;
    case 3:
      rec.Flags = TV3Flags::AuthPriv;
      break;
    default:
      rec.Flags = TV3Flags::NoAuthNoPriv;
      break;
  }
  security.model = TextToInt32(ReadBerItem(pos, data, tag));
  security.parameters = ReadBerItem(pos, data, tag);
  return security;
}

// The USM's UsmSecurityParameters; other security models are not read.
void ReadSecurityParameters(TSNMPRec &rec, const V3Security &security) {
  if (security.model != kUserSecurityModel || security.parameters.empty()) return;
  const std::string_view params = security.parameters;
  int32_t tag = 0;
  size_t p = 0;
  StepItem(p, params);  // into the USM SEQUENCE
  rec.AuthEngineID = ReadBerItem(p, params, tag);
  rec.AuthEngineBoots = TextToInt32(ReadBerItem(p, params, tag));
  rec.AuthEngineTime = TextToInt32(ReadBerItem(p, params, tag));
  rec.AuthEngineTimeStamp = SnmpTickMs();
  rec.UserName = ReadBerItem(p, params, tag);
  rec.AuthKey = ReadBerItem(p, params, tag);
  rec.PrivacySalt = ReadBerItem(p, params, tag);
}

// The v3 scoped PDU up to the PDU itself: decrypted first with privacy, in
// which case data is switched to the message with its plaintext (kept in
// decrypted) and endBound held to it. False when msgData of an AuthPriv
// message is not an OCTET STRING or cannot be decrypted.
bool OpenScopedPDU(TSNMPRec &rec, size_t &pos, std::string_view &data, std::string &decrypted,
                   uint64_t &endBound) {
  if (rec.Flags == TV3Flags::AuthPriv) {
    const size_t start = pos;
    BerItem msgData;
    ReadBerItemView(pos, data, msgData);
    // A content that does not fit reads as empty and decrypts to nothing.
    if (msgData.tag != BER_OCTSTR) return false;
    const std::optional<std::string> plain = rec.DecryptScopedPDU(std::string(msgData.content));
    if (!plain) return false;
    decrypted.assign(data.data(), start);
    decrypted += *plain;
    data = decrypted;
    pos = start;
    if (data.size() < endBound) endBound = data.size();
  }
  int32_t tag = 0;
  StepItem(pos, data);  // into the scoped PDU
  rec.ContextEngineID = ReadBerItem(pos, data, tag);
  rec.ContextName = ReadBerItem(pos, data, tag);
  return true;
}

// The PDU's tag and the fields in front of its variable-bindings.
void ReadPDUHeader(TSNMPRec &rec, size_t &pos, std::string_view data) {
  int32_t tag = 0;
  rec.PDUType = StepItem(pos, data);
  if (rec.PDUType == PDU_TRAP) {
    rec.OldTrapEnterprise = ReadBerItem(pos, data, tag);
    rec.OldTrapHost = ReadBerItem(pos, data, tag);
    rec.OldTrapGen = TextToInt32(ReadBerItem(pos, data, tag));
    rec.OldTrapSpec = TextToInt32(ReadBerItem(pos, data, tag));
    rec.OldTrapTimeTicks = TextToUInt32Value(ReadBerItem(pos, data, tag));
  } else {
    rec.ID = TextToInt32(ReadBerItem(pos, data, tag));
    rec.ErrorStatus = TextToInt32(ReadBerItem(pos, data, tag));
    rec.ErrorIndex = TextToInt32(ReadBerItem(pos, data, tag));
  }
}

// The variable-bindings. Bindings are read while their 1-based start lies
// below endBound, the outer length value: a binding with an OID is at least 7
// bytes long, so every real one starts below it, and the fill bytes of a
// decrypted PDU are not read.
//
// A constructed name or value keeps its content as text and its items are
// read as further bindings, so nested ones overlap. The content bytes of the
// stored names and values are held to the message's size, which the disjoint
// items of a well-formed message never exceed. (Their texts may: an IPADDR of
// 4 bytes reads as up to 15 characters.)
void ReadBindings(TSNMPRec &rec, size_t &pos, std::string_view data, uint64_t endBound) {
  StepItem(pos, data);  // into the variable-bindings
  uint64_t storedBytes = 0;
  while (pos + 1 < endBound) {
    const size_t before = pos;
    StepItem(pos, data);  // into the binding
    BerItem name;
    BerItem value;
    const BerResult nameResult = ReadBerItemView(pos, data, name);
    const BerResult valueResult = ReadBerItemView(pos, data, value);
    if (pos == before) break;  // out of data
    const std::string oid = ItemText(nameResult, name);
    if (oid.empty()) continue;
    storedBytes += name.content.size() + value.content.size();
    if (storedBytes > data.size()) break;
    rec.AddBinding(oid, ItemText(valueResult, value), value.tag);
  }
}

}  // namespace

std::string TSNMPRec::EncodeMessage() { return EncodeMessageAt(SnmpTickMs()); }

std::string TSNMPRec::EncodeMessageAt(uint64_t NowMs) {
  const std::string pdu = PDUItem(*this);
  std::string message;
  if (Version != 3) {
    message = BerTLV(IntItem(Version) + OctetItem(Community) + pdu, BER_SEQ);
  } else {
    if (ContextEngineID.empty()) ContextEngineID = AuthEngineID;
    const std::string scopedPDU = BerTLV(OctetItem(ContextEngineID) + OctetItem(ContextName) + pdu, BER_SEQ);
    // One engine time for the header and the AES IV.
    const int32_t engineTime = HeaderEngineTime(AuthEngineTime, AuthEngineTimeStamp, NowMs);
    const std::optional<std::string> msgData = EncryptScopedPDU(scopedPDU, engineTime);
    if (!msgData) return std::string();
    const std::string header = BerTLV(IntItem(ID) + IntItem(MaxSize) +
                                          OctetItem(std::string(1, static_cast<char>(FlagsByte(*this)))) +
                                          IntItem(kUserSecurityModel),
                                      BER_SEQ);
    const auto build = [&](const std::string &authParameters) {
      const std::string usm =
          BerTLV(OctetItem(AuthEngineID) + IntItem(AuthEngineBoots) + IntItem(engineTime) +
                     OctetItem(UserName) + OctetItem(authParameters) + OctetItem(PrivacySalt),
                 BER_SEQ);
      return BerTLV(IntItem(Version) + header + OctetItem(usm) + *msgData, BER_SEQ);
    };
    if (Flags == TV3Flags::AuthNoPriv || Flags == TV3Flags::AuthPriv) {
      // HMAC-96 over the whole message with twelve zero bytes in the MAC's place.
      const std::string key = LocalizeKey(Password);
      if (key.empty()) return std::string();
      const std::string mac = Hmac96(HashOf(AuthMode), key, build(std::string(kHmac96Length, '\0')));
      if (mac.empty()) return std::string();
      AuthKey = mac;
    }
    message = build(AuthKey);
  }
  ID = static_cast<int32_t>(static_cast<uint32_t>(ID) + 1);
  return message;
}

bool TSNMPRec::DecodeMessage(std::string_view Buffer) {
  Reset();
  if (Buffer.size() < 2 || !BerIsConstructed(static_cast<uint8_t>(Buffer[0]))) return false;
  size_t pos = 1;
  uint32_t outerLength = 0;
  if (DecodeBerLength(pos, Buffer, outerLength) != BerResult::Ok ||
      static_cast<uint64_t>(outerLength) + 2 > Buffer.size())
    return false;
  // Nothing after the outer item is ever read.
  std::string_view data = Buffer.substr(0, pos + outerLength);
  uint64_t endBound = outerLength;
  std::string decrypted;  // the message with its scoped PDU in plaintext

  const V3Security security = ReadHeader(*this, pos, data);
  if (Version == 3) {
    ReadSecurityParameters(*this, security);
    if (!OpenScopedPDU(*this, pos, data, decrypted, endBound)) return false;
  } else {
    int32_t tag = 0;
    Community = ReadBerItem(pos, data, tag);
  }
  ReadPDUHeader(*this, pos, data);
  ReadBindings(*this, pos, data, endBound);
  return true;
}

bool TSNMPRec::VerifyAuthentication(std::string_view message) const {
  size_t macOffset = 0;
  if (!FindMacOffset(message, macOffset)) return false;
  // The MAC covers the message item, not bytes that may follow it.
  size_t pos = 0;
  BerItem outer;
  ReadBerItemView(pos, message, outer);
  std::string zeroed(message.substr(0, pos + outer.content.size()));
  const std::string received = zeroed.substr(macOffset, kHmac96Length);
  zeroed.replace(macOffset, kHmac96Length, kHmac96Length, '\0');
  const std::string key = LocalizeKey(Password);
  if (key.empty()) return false;
  const std::string mac = Hmac96(HashOf(AuthMode), key, zeroed);
  return mac.size() == kHmac96Length && CRYPTO_memcmp(mac.data(), received.data(), kHmac96Length) == 0;
}

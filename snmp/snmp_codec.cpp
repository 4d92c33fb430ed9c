// Encoding and decoding of SNMP v1/v2c (RFC 1157, RFC 3416) and v3 messages
// with the user-based security model (RFC 3412, RFC 3414).
#include <openssl/crypto.h>

#include "snmp/berutil.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmprec.h"

namespace {

constexpr int32_t kUserSecurityModel = 3;
constexpr size_t kMacLength = 12;

SnmpHash HashOf(TV3Auth mode) { return mode == TV3Auth::AuthSHA1 ? SnmpHash::SHA1 : SnmpHash::MD5; }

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
std::string ItemText(const BerItem &item) {
  if (!item.fits) return std::string();
  if (BerIsConstructed(item.tag)) return std::string(item.content);
  return BerValueText(item.tag, item.content);
}

// Where msgAuthenticationParameters lies in a v3 message: the offset of its
// content, which must be 12 bytes long. Only the items in front of it are
// walked, each checked to fit.
bool FindMacOffset(std::string_view message, size_t &offset) {
  size_t pos = 0;
  const BerItem outer = ReadBerItemView(pos, message);
  if (!outer.fits || outer.tag != BER_SEQ) return false;
  const std::string_view data = message.substr(0, pos + outer.content.size());
  const BerItem version = ReadBerItemView(pos, data);
  if (!version.fits || version.tag != BER_INT) return false;
  const BerItem header = ReadBerItemView(pos, data);
  if (!header.fits || header.tag != BER_SEQ) return false;
  pos += header.content.size();
  const BerItem params = ReadBerItemView(pos, data);
  if (!params.fits || params.tag != BER_OCTSTR) return false;
  const size_t paramsEnd = pos;
  size_t p = pos - params.content.size();
  const std::string_view usmData = data.substr(0, paramsEnd);
  const BerItem usm = ReadBerItemView(p, usmData);
  if (!usm.fits || usm.tag != BER_SEQ) return false;
  // engine ID, boots, time, user name
  for (int i = 0; i < 4; ++i) {
    const BerItem item = ReadBerItemView(p, usmData);
    if (!item.fits || BerIsConstructed(item.tag)) return false;
  }
  const BerItem mac = ReadBerItemView(p, usmData);
  if (!mac.fits || mac.tag != BER_OCTSTR || mac.content.size() != kMacLength) return false;
  offset = p - kMacLength;
  return true;
}

}  // namespace

std::string TSNMPRec::EncodeMessage() {
  const std::string pdu = PDUItem(*this);
  std::string message;
  if (Version != 3) {
    message = BerTLV(IntItem(Version) + OctetItem(Community) + pdu, BER_SEQ);
  } else {
    if (ContextEngineID.empty()) ContextEngineID = AuthEngineID;
    const std::string scopedPDU = BerTLV(OctetItem(ContextEngineID) + OctetItem(ContextName) + pdu, BER_SEQ);
    // One engine time for the header and the AES IV.
    const int32_t engineTime = HeaderEngineTime(AuthEngineTime, AuthEngineTimeStamp, SnmpTickMs());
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
      std::string key = LocalizeKey(Password);
      if (key.empty()) return std::string();
      key.resize(64, '\0');
      const std::string mac = HmacDigest(HashOf(AuthMode), key, build(std::string(kMacLength, '\0')));
      if (mac.size() < kMacLength) return std::string();
      AuthKey = mac.substr(0, kMacLength);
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
  const int64_t outerLength = DecodeBerLength(pos, Buffer);
  if (outerLength < 0 || static_cast<uint64_t>(outerLength) + 2 > Buffer.size()) return false;
  // Nothing after the outer item is ever read.
  std::string_view data = Buffer.substr(0, pos + static_cast<size_t>(outerLength));
  // Bindings are read while their 1-based start lies below the outer length
  // value: a binding with an OID is at least 7 bytes long, so every real one
  // starts below it, and the fill bytes of a decrypted PDU are not read.
  uint64_t endBound = static_cast<uint64_t>(outerLength);
  std::string decrypted;  // the message with its scoped PDU in plaintext
  int32_t tag = 0;

  Version = TextToInt32(ReadBerItem(pos, data, tag));
  if (Version == 3) {
    ReadBerItemView(pos, data);  // step into msgGlobalData
    // msgID; ID comes from the PDU.
    MsgID = TextToInt32(ReadBerItem(pos, data, tag));
    MaxSize = TextToInt32(ReadBerItem(pos, data, tag));
    const std::string flags = ReadBerItem(pos, data, tag);
    const uint8_t flagsByte = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
    FlagReportable = (flagsByte & 0x04) != 0;
    switch (flagsByte & 0x03) {
      case 1:
        Flags = TV3Flags::AuthNoPriv;
        break;
      case 3:
        Flags = TV3Flags::AuthPriv;
        break;
      default:
        Flags = TV3Flags::NoAuthNoPriv;
        break;
    }
    const int32_t securityModel = TextToInt32(ReadBerItem(pos, data, tag));
    const std::string params = ReadBerItem(pos, data, tag);
    if (securityModel == kUserSecurityModel && !params.empty()) {
      size_t p = 0;
      ReadBerItemView(p, params);  // step into the USM SEQUENCE
      AuthEngineID = ReadBerItem(p, params, tag);
      AuthEngineBoots = TextToInt32(ReadBerItem(p, params, tag));
      AuthEngineTime = TextToInt32(ReadBerItem(p, params, tag));
      AuthEngineTimeStamp = SnmpTickMs();
      UserName = ReadBerItem(p, params, tag);
      AuthKey = ReadBerItem(p, params, tag);
      PrivacySalt = ReadBerItem(p, params, tag);
    }
    if (Flags == TV3Flags::AuthPriv) {
      const size_t start = pos;
      const BerItem msgData = ReadBerItemView(pos, data);
      if (msgData.tag != BER_OCTSTR) return false;
      const std::optional<std::string> plain = DecryptScopedPDU(std::string(msgData.content));
      if (!plain) return false;
      decrypted.assign(data.data(), start);
      decrypted += *plain;
      data = decrypted;
      pos = start;
      if (data.size() < endBound) endBound = data.size();
    }
    ReadBerItemView(pos, data);  // step into the scoped PDU
    ContextEngineID = ReadBerItem(pos, data, tag);
    ContextName = ReadBerItem(pos, data, tag);
  } else {
    Community = ReadBerItem(pos, data, tag);
  }

  PDUType = ReadBerItemView(pos, data).tag;
  if (PDUType == PDU_TRAP) {
    OldTrapEnterprise = ReadBerItem(pos, data, tag);
    OldTrapHost = ReadBerItem(pos, data, tag);
    OldTrapGen = TextToInt32(ReadBerItem(pos, data, tag));
    OldTrapSpec = TextToInt32(ReadBerItem(pos, data, tag));
    OldTrapTimeTicks = TextToUInt32Value(ReadBerItem(pos, data, tag));
  } else {
    ID = TextToInt32(ReadBerItem(pos, data, tag));
    ErrorStatus = TextToInt32(ReadBerItem(pos, data, tag));
    ErrorIndex = TextToInt32(ReadBerItem(pos, data, tag));
  }
  ReadBerItemView(pos, data);  // step into the variable-bindings

  // A constructed name or value keeps its content as text and its items are
  // read as further bindings, so nested ones overlap. The content bytes of
  // the stored names and values are held to the message's size, which the
  // disjoint items of a well-formed message never exceed. (Their texts may:
  // an IPADDR of 4 bytes reads as up to 15 characters.)
  uint64_t storedBytes = 0;
  while (pos + 1 < endBound) {
    const size_t before = pos;
    ReadBerItemView(pos, data);  // step into the binding
    const BerItem name = ReadBerItemView(pos, data);
    const BerItem value = ReadBerItemView(pos, data);
    if (pos == before) break;  // out of data
    const std::string oid = ItemText(name);
    if (oid.empty()) continue;
    storedBytes += name.content.size() + value.content.size();
    if (storedBytes > data.size()) break;
    AddBinding(oid, ItemText(value), value.tag);
  }
  return true;
}

bool TSNMPRec::VerifyAuthentication(std::string_view message) const {
  size_t macOffset = 0;
  if (!FindMacOffset(message, macOffset)) return false;
  // The MAC covers the message item, not bytes that may follow it.
  size_t pos = 0;
  const BerItem outer = ReadBerItemView(pos, message);
  std::string zeroed(message.substr(0, pos + outer.content.size()));
  const std::string received = zeroed.substr(macOffset, kMacLength);
  zeroed.replace(macOffset, kMacLength, kMacLength, '\0');
  std::string key = LocalizeKey(Password);
  if (key.empty()) return false;
  key.resize(64, '\0');
  const std::string mac = HmacDigest(HashOf(AuthMode), key, zeroed);
  return mac.size() >= kMacLength && CRYPTO_memcmp(mac.data(), received.data(), kMacLength) == 0;
}

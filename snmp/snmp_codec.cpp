// Encoding and decoding of SNMP v1/v2c (RFC 1157, RFC 3416) and v3 messages
// with the user-based security model (RFC 3412, RFC 3414).
#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "snmp/berutil.h"
#include "snmp/number_text.h"
#include "snmp/snmp_crypto.h"
#include "snmp/snmp_keys.h"
#include "snmp/snmprec.h"
#include "snmp/snmprec_internal.h"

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
// Each step reads on from pos by ReadBerItem's position rules (into a
// constructed item, over a primitive one) and takes what it finds: an item of
// another tag or one that does not fit gives an empty or 0 field. These
// lenient results are what the trap receiver shows for malformed traps; the
// fuzzers and the net-snmp tests hold them.
//
// The texts are written straight into the record's strings, which keep their
// capacity from one message to the next, and numbers of the expected tag are
// read as numbers; any other tag goes the long way through the item's text,
// which gives the same field.

// One item as ReadBerItemView reads it, inline.
struct Item {
  BerResult result = BerResult::CutShort;
  int32_t tag = BER_NULL;
  std::string_view content;
};

inline Item ReadItem(size_t &pos, std::string_view data) {
  Item item;
  const size_t size = data.size();
  if (pos >= size || size - pos < 2) return item;
  const auto *d = reinterpret_cast<const unsigned char *>(data.data());
  item.tag = d[pos++];
  uint32_t length = d[pos++];
  if (length >= 0x80) {
    const size_t count = length & 0x7F;
    if (count > size - pos) {
      pos = size;
      return item;
    }
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | d[pos++];
  }
  if (length > 0x7FFFFFFF || length > size - pos) {
    item.result = BerResult::DoesNotFit;
    return item;
  }
  item.result = BerResult::Ok;
  item.content = std::string_view(data.data() + pos, length);
  if (!BerIsConstructed(item.tag)) pos += length;
  return item;
}

// True when an item's text is its content bytes as they are.
constexpr std::array<bool, 256> MakeTextIsContent() {
  std::array<bool, 256> table{};
  for (int tag = 0; tag < 256; ++tag) {
    switch (tag) {
      case BER_BOOL:
      case BER_INT:
      case BER_ENUM:
      case BER_COUNTER:
      case BER_GAUGE:
      case BER_TIMETICKS:
      case BER_COUNTER64:
      case BER_NULL:
      case BER_OBJID:
      case BER_IPADDR:
        table[static_cast<size_t>(tag)] = false;
        break;
      default:
        table[static_cast<size_t>(tag)] = true;  // constructed tags among them
        break;
    }
  }
  return table;
}

constexpr std::array<bool, 256> kTextIsContent = MakeTextIsContent();

// Tags are one byte (ReadItem gives 0..255).
inline bool TextIsContent(int32_t tag) { return kTextIsContent[static_cast<uint8_t>(tag)]; }

// Big-endian content into 64 bits (only the low 64 bits of longer content);
// with signExtend the first byte's bit 0x80 is the sign.
inline uint64_t ContentBits(std::string_view content, bool signExtend) {
  uint64_t value = 0;
  if (signExtend && !content.empty() && (static_cast<uint8_t>(content[0]) & 0x80) != 0) value = ~uint64_t{0};
  for (const char c : content) value = (value << 8) | static_cast<uint8_t>(c);
  return value;
}

// Decimal digits of v at p; returns the end.
inline char *PutDecimal(char *p, uint64_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
  }
  return std::to_chars(p, p + 20, v).ptr;
}

// Reads one sub-identifier as DecodeOIDArc does: 64 bits that wrap, and a
// cut-off one ends as if a zero byte followed.
inline uint64_t ReadArc(const unsigned char *d, size_t size, size_t &pos) {
  uint64_t value = 0;
  for (;;) {
    value <<= 7;
    if (pos >= size) return value;
    const unsigned char b = d[pos++];
    value |= b & 0x7F;
    if ((b & 0x80) == 0) return value;
  }
}

// out := the n bytes at p. Appending to the emptied string copies into its
// kept capacity without assign's overlap handling.
inline void SetText(std::string &out, const char *p, size_t n) {
  out.clear();
  out.append(p, n);
}

// ".0" to ".127", the arcs of one byte, as 4 bytes each (zero-filled) and a
// length: written with one 4-byte copy.
struct ArcText {
  char text[4];
  uint8_t length;
};

constexpr std::array<ArcText, 128> MakeArcTexts() {
  std::array<ArcText, 128> table{};
  for (int v = 0; v < 128; ++v) {
    ArcText &a = table[static_cast<size_t>(v)];
    a.text[0] = '.';
    if (v < 10) {
      a.text[1] = static_cast<char>('0' + v);
      a.length = 2;
    } else if (v < 100) {
      a.text[1] = static_cast<char>('0' + v / 10);
      a.text[2] = static_cast<char>('0' + v % 10);
      a.length = 3;
    } else {
      a.text[1] = static_cast<char>('0' + v / 100);
      a.text[2] = static_cast<char>('0' + v / 10 % 10);
      a.text[3] = static_cast<char>('0' + v % 10);
      a.length = 4;
    }
  }
  return table;
}

constexpr std::array<ArcText, 128> kArcTexts = MakeArcTexts();

// The first sub-identifier X as its two arcs, "0." to "2." and the second;
// past 80 the second is cut to 32 bits. Returns the end.
inline char *PutFirstArcs(char *p, uint64_t x) {
  if (x < 40) {
    *p++ = '0';
    *p++ = '.';
    p = PutDecimal(p, x);
  } else if (x < 80) {
    *p++ = '1';
    *p++ = '.';
    p = PutDecimal(p, x - 40);
  } else {
    *p++ = '2';
    *p++ = '.';
    p = PutDecimal(p, static_cast<uint32_t>(x - 80));
  }
  return p;
}

// The sub-identifier at pos as "." and its number; moves pos past it and
// returns the end. A one-byte arc is copied as 4 bytes: p needs room for them.
inline char *PutNextArc(char *p, const unsigned char *d, size_t size, size_t &pos) {
  const unsigned char b = d[pos];
  if (b < 0x80) {  // the common one-byte arc
    ++pos;
    std::memcpy(p, kArcTexts[b].text, 4);
    p += kArcTexts[b].length;
  } else {
    *p++ = '.';
    p = PutDecimal(p, static_cast<uint32_t>(ReadArc(d, size, pos)));
  }
  return p;
}

// BerToOIDText into out: at most 22 characters for the first sub-identifier
// and 11 for each further byte, written into a local buffer (or, for a long
// OID, into out itself) and copied once.
void AssignOIDText(std::string_view content, std::string &out) {
  if (content.empty()) {
    out.clear();
    return;
  }
  const size_t most = 22 + 11 * content.size();
  char local[512];
  const bool inPlace = most > sizeof local;
  if (inPlace) out.resize(most);
  char *const begin = inPlace ? out.data() : local;
  char *p = begin;
  const auto *d = reinterpret_cast<const unsigned char *>(content.data());
  const size_t size = content.size();
  size_t pos = 0;
  p = PutFirstArcs(p, ReadArc(d, size, pos));
  while (pos < size) p = PutNextArc(p, d, size, pos);
  if (inPlace)
    out.resize(static_cast<size_t>(p - begin));
  else
    SetText(out, begin, static_cast<size_t>(p - begin));
}

// BerToOIDText for the OIDs of one message, which mostly share their first
// arcs (1.3.6.1.4.1.<enterprise>...): the text of the last OID stays in a
// buffer, and an OID whose bytes begin with the same whole sub-identifiers
// keeps that part of the text and converts only the rest. The text depends
// only on the bytes, so it is the text BerToOIDText gives. Lives for one
// decoding; the bytes it remembers are a view into the message.
class OidTexts {
 public:
  void Assign(std::string_view content, std::string &out) {
    if (content.empty() || content.size() > kMaxBytes) {
      AssignOIDText(content, out);
      return;
    }
    const auto *d = reinterpret_cast<const unsigned char *>(content.data());
    const size_t size = content.size();
    // Bytes shared with the last OID, back to the end of a sub-identifier.
    size_t pos = 0;
    const size_t common = last_.size() < size ? last_.size() : size;
    while (pos + 8 <= common) {  // eight bytes at a time, then the rest
      uint64_t a = 0;
      uint64_t b = 0;
      std::memcpy(&a, last_.data() + pos, 8);
      std::memcpy(&b, content.data() + pos, 8);
      if (a != b) break;
      pos += 8;
    }
    while (pos < common && last_[pos] == content[pos]) ++pos;
    while (pos > 0 && (d[pos - 1] & 0x80) != 0) --pos;
    char *p = text_;
    if (pos == 0) {
      p = PutFirstArcs(p, ReadArc(d, size, pos));
      textAt_[pos] = static_cast<uint16_t>(p - text_);
    } else {
      p += textAt_[pos];
    }
    while (pos < size) {
      p = PutNextArc(p, d, size, pos);
      textAt_[pos] = static_cast<uint16_t>(p - text_);
    }
    last_ = content;
    SetText(out, text_, static_cast<size_t>(p - text_));
  }

 private:
  static constexpr size_t kMaxBytes = 40;
  char text_[22 + 11 * kMaxBytes + 4];  // + 4: an arc text is copied as 4 bytes
  // textAt_[k]: the text's length up to the sub-identifier that ends before
  // byte k of last_; set for every such k.
  uint16_t textAt_[kMaxBytes + 1] = {};
  std::string_view last_;
};

// The text of a number, an address or NULL.
[[gnu::noinline]] void AssignOtherText(const Item &item, std::string &out) {
  char buf[24];
  switch (item.tag) {
    case BER_BOOL:
    case BER_INT:
    case BER_ENUM: {
      const auto v = static_cast<int64_t>(ContentBits(item.content, true));
      SetText(out, buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
      return;
    }
    case BER_COUNTER:
    case BER_GAUGE:
    case BER_TIMETICKS:
    case BER_COUNTER64:
      SetText(out, buf, static_cast<size_t>(PutDecimal(buf, ContentBits(item.content, false)) - buf));
      return;
    case BER_IPADDR: {
      // No check of the count: three bytes give three numbers.
      out.clear();
      for (size_t i = 0; i < item.content.size(); ++i) {
        char *p = buf;
        if (i > 0) *p++ = '.';
        p = PutDecimal(p, static_cast<uint8_t>(item.content[i]));
        out.append(buf, static_cast<size_t>(p - buf));
      }
      return;
    }
    default:  // NULL
      out.clear();
      return;
  }
}

// The text ReadBerItem gives for the item, into out; OIDs through oids
// when given.
inline void AssignText(const Item &item, std::string &out, OidTexts *oids = nullptr) {
  if (item.result != BerResult::Ok) {
    out.clear();
  } else if (TextIsContent(item.tag)) {
    SetText(out, item.content.data(), item.content.size());
  } else if (item.tag == BER_OBJID) {
    if (oids != nullptr)
      oids->Assign(item.content, out);
    else
      AssignOIDText(item.content, out);
  } else {
    AssignOtherText(item, out);
  }
}

// TextToInt32 of the item's text.
int32_t IntOf(const Item &item, std::string &scratch) {
  if (item.result == BerResult::Ok && item.tag == BER_INT) {
    const auto v = static_cast<int64_t>(ContentBits(item.content, true));
    return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
  }
  AssignText(item, scratch);
  return TextToInt32(scratch);
}

// TextToUInt32Value of the item's text.
uint32_t UInt32Of(const Item &item, std::string &scratch) {
  if (item.result == BerResult::Ok && item.tag == BER_TIMETICKS) {
    const uint64_t v = ContentBits(item.content, false);
    return v <= 0xFFFFFFFFu ? static_cast<uint32_t>(v) : 0;
  }
  AssignText(item, scratch);
  return TextToUInt32Value(scratch);
}

// What the v3 header step leaves for the security step.
struct V3Security {
  int32_t model = 0;
  std::string_view parameters;  // the text of msgSecurityParameters
  std::string parametersText;   // holds it when it is not the content itself
};

// msgVersion; for v3 also msgGlobalData and msgSecurityParameters.
void ReadHeader(TSNMPRec &rec, size_t &pos, std::string_view data, V3Security &security,
                std::string &scratch) {
  rec.Version = IntOf(ReadItem(pos, data), scratch);
  if (rec.Version != 3) return;
  ReadItem(pos, data);  // into msgGlobalData
  rec.MsgID = IntOf(ReadItem(pos, data), scratch);
  rec.MaxSize = IntOf(ReadItem(pos, data), scratch);
  const Item flags = ReadItem(pos, data);
  AssignText(flags, scratch);
  const uint8_t flagsByte = scratch.empty() ? 0 : static_cast<uint8_t>(scratch[0]);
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
  security.model = IntOf(ReadItem(pos, data), scratch);
  const Item parameters = ReadItem(pos, data);
  if (parameters.result == BerResult::Ok && TextIsContent(parameters.tag)) {
    security.parameters = parameters.content;
  } else {
    AssignText(parameters, security.parametersText);
    security.parameters = security.parametersText;
  }
}

// The USM's UsmSecurityParameters; other security models are not read.
void ReadSecurityParameters(TSNMPRec &rec, const V3Security &security, std::string &scratch) {
  if (security.model != kUserSecurityModel || security.parameters.empty()) return;
  const std::string_view params = security.parameters;
  size_t p = 0;
  ReadItem(p, params);  // into the USM SEQUENCE
  AssignText(ReadItem(p, params), rec.AuthEngineID);
  rec.AuthEngineBoots = IntOf(ReadItem(p, params), scratch);
  rec.AuthEngineTime = IntOf(ReadItem(p, params), scratch);
  rec.AuthEngineTimeStamp = SnmpTickMs();
  AssignText(ReadItem(p, params), rec.UserName);
  AssignText(ReadItem(p, params), rec.AuthKey);
  AssignText(ReadItem(p, params), rec.PrivacySalt);
}

// The v3 scoped PDU up to the PDU itself: decrypted first with privacy, in
// which case data is switched to the message with its plaintext in place of
// msgData (kept in the record's plainMessage) and endBound held to it. False
// when msgData of an AuthPriv message is not an OCTET STRING or cannot be
// decrypted.
bool OpenScopedPDU(TSNMPRec &rec, size_t &pos, std::string_view &data, uint64_t &endBound) {
  if (rec.Flags == TV3Flags::AuthPriv) {
    const size_t start = pos;
    const Item msgData = ReadItem(pos, data);
    // A content that does not fit reads as empty and decrypts to nothing.
    if (msgData.tag != BER_OCTSTR) return false;
    std::string &plain = TSNMPRecAccess::SecurityOf(rec).plainMessage;
    plain.resize(start + msgData.content.size());
    std::memcpy(plain.data(), data.data(), start);
    rec.PrivKey.clear();
    if (!TSNMPRecAccess::Decrypt(rec, msgData.content, plain.data() + start)) return false;
    data = plain;
    pos = start;
    if (data.size() < endBound) endBound = data.size();
  }
  ReadItem(pos, data);  // into the scoped PDU
  AssignText(ReadItem(pos, data), rec.ContextEngineID);
  AssignText(ReadItem(pos, data), rec.ContextName);
  return true;
}

// The PDU's tag and the fields in front of its variable-bindings.
void ReadPDUHeader(TSNMPRec &rec, size_t &pos, std::string_view data, std::string &scratch, OidTexts &oids) {
  rec.PDUType = ReadItem(pos, data).tag;
  if (rec.PDUType == PDU_TRAP) {
    AssignText(ReadItem(pos, data), rec.OldTrapEnterprise, &oids);
    AssignText(ReadItem(pos, data), rec.OldTrapHost);
    rec.OldTrapGen = IntOf(ReadItem(pos, data), scratch);
    rec.OldTrapSpec = IntOf(ReadItem(pos, data), scratch);
    rec.OldTrapTimeTicks = UInt32Of(ReadItem(pos, data), scratch);
  } else {
    rec.ID = IntOf(ReadItem(pos, data), scratch);
    rec.ErrorStatus = IntOf(ReadItem(pos, data), scratch);
    rec.ErrorIndex = IntOf(ReadItem(pos, data), scratch);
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
void ReadBindings(TSNMPRec &rec, size_t &pos, std::string_view data, uint64_t endBound, OidTexts &oids) {
  ReadItem(pos, data);  // into the variable-bindings
  uint64_t storedBytes = 0;
  while (pos + 1 < endBound) {
    const size_t before = pos;
    ReadItem(pos, data);  // into the binding
    const Item name = ReadItem(pos, data);
    const Item value = ReadItem(pos, data);
    if (pos == before) break;  // out of data
    // The name is written into the next free slot, which becomes a binding
    // only when the name is not empty.
    TSNMPMib &slot = TSNMPRecAccess::NextBindingSlot(rec);
    AssignText(name, slot.OID, &oids);
    if (slot.OID.empty()) continue;
    storedBytes += name.content.size() + value.content.size();
    if (storedBytes > data.size()) break;
    AssignText(value, slot.Value, &oids);
    slot.ValueType = value.tag;
    TSNMPRecAccess::CommitBindingSlot(rec);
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
      PreparedHmac *hmac = TSNMPRecAccess::Hmac(*this);
      if (hmac == nullptr) return std::string();
      const std::string zeroed = build(std::string(kHmac96Length, '\0'));
      size_t macOffset = 0;
      unsigned char mac[kHmac96Length];
      if (!FindMacOffset(zeroed, macOffset) ||
          !hmac->Mac96(std::string_view(zeroed).substr(0, macOffset),
                       std::string_view(zeroed).substr(macOffset + kHmac96Length), mac))
        return std::string();
      AuthKey.assign(reinterpret_cast<const char *>(mac), kHmac96Length);
    }
    message = build(AuthKey);
  }
  ID = static_cast<int32_t>(static_cast<uint32_t>(ID) + 1);
  return message;
}

bool TSNMPRec::DecodeMessage(std::string_view Buffer) {
  ClearFields();
  if (Buffer.size() < 2 || !BerIsConstructed(static_cast<uint8_t>(Buffer[0]))) return false;
  size_t pos = 1;
  uint32_t outerLength = 0;
  if (DecodeBerLength(pos, Buffer, outerLength) != BerResult::Ok ||
      static_cast<uint64_t>(outerLength) + 2 > Buffer.size())
    return false;
  // Nothing after the outer item is ever read.
  std::string_view data = Buffer.substr(0, pos + outerLength);
  uint64_t endBound = outerLength;
  std::string scratch;  // texts of items read only for a number or a byte

  V3Security security;
  ReadHeader(*this, pos, data, security, scratch);
  if (Version == 3) {
    ReadSecurityParameters(*this, security, scratch);
    if (!OpenScopedPDU(*this, pos, data, endBound)) return false;
  } else {
    AssignText(ReadItem(pos, data), Community);
  }
  OidTexts oids;
  ReadPDUHeader(*this, pos, data, scratch, oids);
  ReadBindings(*this, pos, data, endBound, oids);
  return true;
}

bool TSNMPRec::VerifyAuthentication(std::string_view message) const {
  size_t macOffset = 0;
  if (!FindMacOffset(message, macOffset)) return false;
  // The MAC covers the message item, not bytes that may follow it.
  size_t pos = 0;
  BerItem outer;
  ReadBerItemView(pos, message, outer);
  const size_t end = pos + outer.content.size();
  PreparedHmac *hmac = TSNMPRecAccess::Hmac(*this);
  unsigned char mac[kHmac96Length];
  if (hmac == nullptr ||
      !hmac->Mac96(message.substr(0, macOffset),
                   message.substr(macOffset + kHmac96Length, end - macOffset - kHmac96Length), mac))
    return false;
  return CRYPTO_memcmp(mac, message.data() + macOffset, kHmac96Length) == 0;
}

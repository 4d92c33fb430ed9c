// ASN.1 BER as SNMP uses it: single-byte tags, definite lengths, integers,
// object identifiers, tag-length-value items, a generic item reader and a
// readable dump.
//
// Positions are 0-based byte indexes into the data. Every reader takes the
// position by reference and the data (whose end is data.size()), checks the
// bytes it needs before it reads them, never reads past the end and never
// leaves the position past it. The readers say how the read went with a
// BerResult; none of the functions throws on bad input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Value tags.
inline constexpr int32_t BER_BOOL = 0x01;
inline constexpr int32_t BER_INT = 0x02;
inline constexpr int32_t BER_OCTSTR = 0x04;
inline constexpr int32_t BER_NULL = 0x05;
inline constexpr int32_t BER_OBJID = 0x06;
inline constexpr int32_t BER_ENUM = 0x0A;
inline constexpr int32_t BER_SEQ = 0x30;
inline constexpr int32_t BER_SETOF = 0x31;
inline constexpr int32_t BER_IPADDR = 0x40;
inline constexpr int32_t BER_COUNTER = 0x41;
inline constexpr int32_t BER_GAUGE = 0x42;
inline constexpr int32_t BER_TIMETICKS = 0x43;
inline constexpr int32_t BER_OPAQUE = 0x44;
inline constexpr int32_t BER_COUNTER64 = 0x46;

// PDU tags (constructed, context-specific).
inline constexpr int32_t PDU_GET = 0xA0;
inline constexpr int32_t PDU_GETNEXT = 0xA1;
inline constexpr int32_t PDU_RESPONSE = 0xA2;
inline constexpr int32_t PDU_SET = 0xA3;
inline constexpr int32_t PDU_TRAP = 0xA4;  // SNMPv1 Trap
inline constexpr int32_t PDU_GETBULK = 0xA5;
inline constexpr int32_t PDU_INFORM = 0xA6;
inline constexpr int32_t PDU_TRAPV2 = 0xA7;  // SNMPv2-Trap
inline constexpr int32_t PDU_REPORT = 0xA8;

// How a read went.
enum class BerResult : uint8_t {
  Ok,
  CutShort,    // the data ends inside the tag, the length or a sub-identifier
  DoesNotFit,  // the content runs past the end (or claims 2^31 bytes or more)
  WrongTag,    // a complete item, but not of the tag asked for
};

// Bit 0x20 of a tag marks a constructed item.
inline constexpr bool BerIsConstructed(int32_t tag) { return (tag & 0x20) != 0; }

// One base-128 sub-identifier, most significant group first, bit 0x80 on
// every byte but the last. 0 gives 00, 128 gives 81 00.
std::string EncodeOIDArc(uint64_t value);

// Reads one sub-identifier into value. The value accumulates in 64 bits and
// wraps. When the data ends while bit 0x80 is still set (or at once), the
// sub-identifier ends as if one zero byte followed, pos is left at the end,
// and the result is CutShort.
BerResult DecodeOIDArc(size_t &pos, std::string_view data, uint64_t &value);

// A definite length in its shortest form: one byte below 128, otherwise
// 0x80 + n followed by n big-endian bytes.
std::string EncodeBerLength(uint64_t length);

// Reads a length field into length. Long-form values accumulate in 32 bits
// (bytes beyond the fourth shift the earlier ones out). CutShort, with pos at
// the end of the data and length 0, when the length bytes are cut off.
BerResult DecodeBerLength(size_t &pos, std::string_view data, uint32_t &length);

// Minimal two's-complement INTEGER content, at least one byte.
std::string EncodeBerInt(int64_t value);

// Counter32/Gauge32/TimeTicks content: the 32 bits big-endian without leading
// zero bytes and without a sign byte (200 gives C8), at least one byte.
std::string EncodeBerUInt(uint32_t value);

// One complete item: the tag's low 8 bits, the length, the data.
std::string BerTLV(std::string_view data, int32_t tag);

// One item as read by ReadBerItemView.
struct BerItem {
  int32_t tag = BER_NULL;    // BER_NULL when fewer than two bytes were left
  std::string_view content;  // empty unless the read was Ok
};

// Reads one item's tag and length and applies the position rules of
// ReadBerItem, without building a value text:
// - fewer than two bytes left: CutShort, tag NULL, pos unchanged;
// - length bytes cut off: CutShort, pos at the end of the data;
// - content that does not fit (or a length of 2^31 or more): DoesNotFit, pos
//   just after the length bytes;
// - constructed tag: Ok, pos at the first content byte (the caller reads the
//   contained items next);
// - otherwise Ok, pos just after the content.
// Never WrongTag.
BerResult ReadBerItemView(size_t &pos, std::string_view data, BerItem &item);

// ReadBerItemView that also asks for the tag: WrongTag for a complete item of
// another tag. On any result but Ok pos is left where it was, so a failed
// expectation consumes nothing. item, when given, receives what was read.
BerResult ExpectItem(std::string_view data, size_t &pos, int32_t tag, BerItem *item = nullptr);

// The value text of a fitting primitive item (see ReadBerItem).
std::string BerValueText(int32_t tag, std::string_view content);

// Reads one item and returns its value as text; valueType receives its tag.
// INT/BOOL/ENUM: signed decimal; COUNTER/GAUGE/TIMETICKS/COUNTER64: unsigned
// decimal; OBJID: dotted text; IPADDR: bytes in decimal joined by "."; NULL:
// empty; constructed tags: the content bytes; everything else: the content
// bytes as they are. Out of data or content that does not fit: empty.
std::string ReadBerItem(size_t &pos, std::string_view data, int32_t &valueType);

// Removes the first dotted component from text and returns its number: an
// unsigned 32-bit arc, 0 when the component is not a number in that range.
uint32_t TakeArc(std::string &text);

// Dotted OID text to OBJID content. The first two arcs combine as
// first * 40 + second (in 64 bits); missing or non-numeric arcs count as 0.
std::string OIDTextToBer(std::string_view text);

// OBJID content to dotted text. The first sub-identifier splits as X.690
// says (below 40: 0.x; below 80: 1.(x-40); else 2.(x-80)); every arc prints
// as an unsigned 32-bit number. Empty content gives empty text.
std::string BerToOIDText(std::string_view content);

// All bytes but the last, big-endian, into a 32-bit integer that wraps;
// its signed decimal text. 01 02 03 gives "258".
std::string BerBytesToIntText(std::string_view bytes);

// One line per item, descending into constructed items, each line ended by
// CR LF. Control characters in values are written in escaped form.
std::string DumpBer(std::string_view data);

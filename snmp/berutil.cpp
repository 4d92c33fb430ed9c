#include "snmp/berutil.h"

#include <functional>
#include <queue>
#include <vector>

#include "snmp/number_text.h"

namespace {

// Lengths of 2^31 or more never fit: no datagram is that long, and treating
// them as not fitting keeps every size computation far from overflow.
constexpr uint64_t kMaxItemLength = 0x7FFFFFFF;

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHex2(std::string &out, uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

// Big-endian content into 64 bits; for content longer than 8 bytes only the
// low 64 bits count. With signExtend the first byte's bit 0x80 is the sign.
uint64_t ContentToU64(std::string_view content, bool signExtend) {
  uint64_t value = 0;
  if (signExtend && !content.empty() && (static_cast<uint8_t>(content[0]) & 0x80) != 0) value = ~uint64_t{0};
  for (const char c : content) value = (value << 8) | static_cast<uint8_t>(c);
  return value;
}

bool IsAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// A value with a control byte (other than TAB, and other than a NUL as its
// very last byte) is written byte by byte: letters as +'x', the rest as +#$HH.
std::string DumpValueText(const std::string &value) {
  bool needsEscape = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(value[i]);
    if (b < 32 && b != 9 && !(b == 0 && i + 1 == value.size())) {
      needsEscape = true;
      break;
    }
  }
  if (!needsEscape) return value;
  std::string out;
  for (const char c : value) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (IsAsciiLetter(b)) {
      out += " +'";
      out += c;
      out += '\'';
    } else {
      out += " +#$";
      AppendHex2(out, b);
    }
  }
  return out;
}

const char *DumpLabel(int32_t tag) {
  switch (tag) {
    case BER_BOOL:
      return " BOOL: ";
    case BER_INT:
      return " INT: ";
    case BER_OCTSTR:
      return " OCTSTR: ";
    case BER_NULL:
      return " NULL: ";
    case BER_OBJID:
      return " OBJID: ";
    case BER_ENUM:
      return " ENUM: ";
    case BER_IPADDR:
      return " IPADDR: ";
    case BER_COUNTER:
      return " COUNTER: ";
    case BER_GAUGE:
      return " GAUGE: ";
    case BER_TIMETICKS:
      return " TIMETICKS: ";
    case BER_OPAQUE:
      return " OPAQUE: ";
    case BER_COUNTER64:
      return " COUNTER64: ";
    default:
      return " unknown: ";
  }
}

}  // namespace

std::string EncodeOIDArc(uint64_t value) {
  // At most 10 groups of 7 bits for 64 bits.
  char buf[10];
  size_t n = 0;
  do {
    uint8_t b = static_cast<uint8_t>(value & 0x7F);
    if (n > 0) b |= 0x80;
    buf[n++] = static_cast<char>(b);
    value >>= 7;
  } while (value != 0);
  std::string out;
  out.reserve(n);
  while (n > 0) out += buf[--n];
  return out;
}

BerResult DecodeOIDArc(size_t &pos, std::string_view data, uint64_t &value) {
  value = 0;
  for (;;) {
    value <<= 7;
    if (pos >= data.size()) {
      // Cut off while bit 0x80 was still set: as if a zero byte followed.
      pos = data.size();
      return BerResult::CutShort;
    }
    const uint8_t b = static_cast<uint8_t>(data[pos++]);
    value |= b & 0x7F;
    if ((b & 0x80) == 0) return BerResult::Ok;
  }
}

std::string EncodeBerLength(uint64_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  while (length != 0) {
    bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
    length >>= 8;
  }
  return std::string(1, static_cast<char>(0x80 + bytes.size())) + bytes;
}

BerResult DecodeBerLength(size_t &pos, std::string_view data, uint32_t &length) {
  length = 0;
  if (pos >= data.size()) {
    pos = data.size();
    return BerResult::CutShort;
  }
  const uint8_t first = static_cast<uint8_t>(data[pos++]);
  if (first < 0x80) {
    length = first;
    return BerResult::Ok;
  }
  const size_t count = first & 0x7F;
  if (count > data.size() - pos) {
    pos = data.size();
    return BerResult::CutShort;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(data[pos++]);
  length = value;
  return BerResult::Ok;
}

std::string EncodeBerInt(int64_t value) {
  const uint64_t u = static_cast<uint64_t>(value);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((u >> (8 * (7 - i))) & 0xFF);
  // Drop leading bytes that only repeat the sign of the byte after them.
  int start = 0;
  while (start < 7) {
    const uint8_t b0 = static_cast<uint8_t>(bytes[start]);
    const uint8_t b1 = static_cast<uint8_t>(bytes[start + 1]);
    if ((b0 == 0x00 && b1 < 0x80) || (b0 == 0xFF && b1 >= 0x80))
      ++start;
    else
      break;
  }
  return std::string(bytes + start, bytes + 8);
}

std::string EncodeBerUInt(uint32_t value) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return out;
}

std::string BerTLV(std::string_view data, int32_t tag) {
  std::string out(1, static_cast<char>(tag & 0xFF));
  out += EncodeBerLength(data.size());
  out.append(data.data(), data.size());
  return out;
}

BerResult ReadBerItemView(size_t &pos, std::string_view data, BerItem &item) {
  item = BerItem();
  if (pos >= data.size() || data.size() - pos < 2) return BerResult::CutShort;
  item.tag = static_cast<uint8_t>(data[pos++]);
  uint32_t length = 0;
  if (DecodeBerLength(pos, data, length) != BerResult::Ok) return BerResult::CutShort;
  if (length > kMaxItemLength || length > data.size() - pos) return BerResult::DoesNotFit;
  item.content = data.substr(pos, length);
  if (!BerIsConstructed(item.tag)) pos += length;
  return BerResult::Ok;
}

BerResult ExpectItem(std::string_view data, size_t &pos, int32_t tag, BerItem *item) {
  size_t p = pos;
  BerItem read;
  BerResult result = ReadBerItemView(p, data, read);
  if (result == BerResult::Ok && read.tag != tag) result = BerResult::WrongTag;
  if (item != nullptr) *item = read;
  if (result == BerResult::Ok) pos = p;
  return result;
}

std::string BerValueText(int32_t tag, std::string_view content) {
  switch (tag) {
    case BER_BOOL:
    case BER_INT:
    case BER_ENUM:
      return std::to_string(static_cast<int64_t>(ContentToU64(content, true)));
    case BER_COUNTER:
    case BER_GAUGE:
    case BER_TIMETICKS:
    case BER_COUNTER64:
      return std::to_string(ContentToU64(content, false));
    case BER_NULL:
      return std::string();
    case BER_OBJID:
      return BerToOIDText(content);
    case BER_IPADDR: {
      // No check of the count: three bytes give three numbers.
      std::string out;
      for (size_t i = 0; i < content.size(); ++i) {
        if (i > 0) out += '.';
        out += std::to_string(static_cast<uint8_t>(content[i]));
      }
      return out;
    }
    default:
      return std::string(content);
  }
}

std::string ReadBerItem(size_t &pos, std::string_view data, int32_t &valueType) {
  BerItem item;
  const BerResult result = ReadBerItemView(pos, data, item);
  valueType = item.tag;
  if (result != BerResult::Ok) return std::string();
  if (BerIsConstructed(item.tag)) return std::string(item.content);
  return BerValueText(item.tag, item.content);
}

namespace {

// TakeArc on a view: the same split without moving the rest of the text.
uint32_t TakeArcView(std::string_view &text) {
  const size_t dot = text.find('.');
  const std::string_view component = text.substr(0, dot);
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  return TextToArc(component);
}

}  // namespace

uint32_t TakeArc(std::string &text) {
  std::string_view view(text);
  const uint32_t arc = TakeArcView(view);
  text = std::string(view);
  return arc;
}

std::string OIDTextToBer(std::string_view text) {
  const uint64_t first = TakeArcView(text);
  const uint64_t second = TakeArcView(text);
  // In 64 bits, so 2.4294967295 still encodes as written.
  std::string out = EncodeOIDArc(first * 40 + second);
  while (!text.empty()) out += EncodeOIDArc(TakeArcView(text));
  return out;
}

std::string BerToOIDText(std::string_view content) {
  if (content.empty()) return std::string();
  size_t pos = 0;
  uint64_t x = 0;
  DecodeOIDArc(pos, content, x);  // a cut-off sub-identifier counts as written
  std::string out;
  if (x < 40) {
    out = "0." + std::to_string(x);
  } else if (x < 80) {
    out = "1." + std::to_string(x - 40);
  } else {
    out = "2." + std::to_string(static_cast<uint32_t>(x - 80));
  }
  while (pos < content.size()) {
    uint64_t arc = 0;
    DecodeOIDArc(pos, content, arc);
    out += '.';
    out += std::to_string(static_cast<uint32_t>(arc));
  }
  return out;
}

std::string BerBytesToIntText(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return std::to_string(static_cast<int32_t>(value));
}

std::string DumpBer(std::string_view data) {
  std::string out;
  // End (exclusive) of each open constructed item's content. A min-heap,
  // because in a malformed buffer an inner item may claim to end after its
  // outer one, and whichever ends first closes first.
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> open;
  size_t pos = 0;
  // An item needs at least two bytes: stop before the last byte.
  while (data.size() >= 2 && pos < data.size() - 1) {
    while (!open.empty() && open.top() <= pos + 1) open.pop();
    const std::string indent(2 * open.size(), ' ');
    BerItem item;
    const BerResult result = ReadBerItemView(pos, data, item);
    out += indent;
    out += '$';
    AppendHex2(out, static_cast<uint8_t>(item.tag));
    if (BerIsConstructed(item.tag)) {
      out += " constructed: length ";
      out += std::to_string(item.content.size());
      open.push(pos + item.content.size());
    } else {
      out += DumpLabel(item.tag);
      if (result == BerResult::Ok) out += DumpValueText(BerValueText(item.tag, item.content));
    }
    out += "\r\n";
  }
  return out;
}

#include "snmp/berutil.h"

#include <functional>
#include <queue>
#include <vector>

namespace {

// Lengths of 2^31 or more never fit: no datagram is that long, and treating
// them as not fitting keeps every size computation far from overflow.
constexpr uint64_t kMaxItemLength = 0x7FFFFFFF;

const char kHexDigits[] = "0123456789ABCDEF";

void AppendHex2(std::string &out, uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

// An optional sign and one or more decimal digits. The magnitude saturates
// far above every range the callers accept, so it never overflows.
bool ParseDecimal(std::string_view text, bool &negative, uint64_t &magnitude) {
  size_t i = 0;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t m = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    if (m < (uint64_t{1} << 40)) m = m * 10 + static_cast<uint64_t>(c - '0');
  }
  magnitude = m;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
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

uint64_t DecodeOIDArc(size_t &pos, std::string_view data) {
  uint64_t value = 0;
  for (;;) {
    value <<= 7;
    if (pos >= data.size()) {
      // Cut off while bit 0x80 was still set: as if a zero byte followed.
      pos = data.size() + 1;
      return value;
    }
    const uint8_t b = static_cast<uint8_t>(data[pos++]);
    value |= b & 0x7F;
    if ((b & 0x80) == 0) return value;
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

int64_t DecodeBerLength(size_t &pos, std::string_view data) {
  if (pos >= data.size()) return -1;
  const uint8_t first = static_cast<uint8_t>(data[pos++]);
  if (first < 0x80) return first;
  const size_t count = first & 0x7F;
  if (count > data.size() - pos) {
    pos = data.size();
    return -1;
  }
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(data[pos++]);
  return value;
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

BerItem ReadBerItemView(size_t &pos, std::string_view data) {
  BerItem item;
  if (pos >= data.size() || data.size() - pos < 2) return item;
  item.tag = static_cast<uint8_t>(data[pos++]);
  const int64_t length = DecodeBerLength(pos, data);
  if (length < 0 || static_cast<uint64_t>(length) > kMaxItemLength ||
      static_cast<uint64_t>(length) > data.size() - pos)
    return item;
  item.content = data.substr(pos, static_cast<size_t>(length));
  item.fits = true;
  if (!BerIsConstructed(item.tag)) pos += static_cast<size_t>(length);
  return item;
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
  const BerItem item = ReadBerItemView(pos, data);
  valueType = item.tag;
  if (!item.fits) return std::string();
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
  const uint64_t x = DecodeOIDArc(pos, content);
  std::string out;
  if (x < 40) {
    out = "0." + std::to_string(x);
  } else if (x < 80) {
    out = "1." + std::to_string(x - 40);
  } else {
    out = "2." + std::to_string(static_cast<uint32_t>(x - 80));
  }
  while (pos < content.size()) {
    out += '.';
    out += std::to_string(static_cast<uint32_t>(DecodeOIDArc(pos, content)));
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
    const BerItem item = ReadBerItemView(pos, data);
    out += indent;
    out += '$';
    AppendHex2(out, static_cast<uint8_t>(item.tag));
    if (BerIsConstructed(item.tag)) {
      out += " constructed: length ";
      out += std::to_string(item.content.size());
      open.push(pos + item.content.size());
    } else {
      out += DumpLabel(item.tag);
      if (item.fits) out += DumpValueText(BerValueText(item.tag, item.content));
    }
    out += "\r\n";
  }
  return out;
}

int32_t TextToInt32(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseDecimal(text, negative, m)) return 0;
  if (negative) return m <= 0x80000000u ? static_cast<int32_t>(-static_cast<int64_t>(m)) : 0;
  return m <= 0x7FFFFFFFu ? static_cast<int32_t>(m) : 0;
}

uint32_t TextToArc(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseDecimal(text, negative, m) || (negative && m != 0) || m > 0xFFFFFFFFu) return 0;
  return static_cast<uint32_t>(m);
}

uint32_t TextToUInt32Value(std::string_view text) {
  bool negative = false;
  uint64_t m = 0;
  if (!ParseDecimal(text, negative, m)) return 0;
  if (negative) return m <= 0x80000000u ? static_cast<uint32_t>(-static_cast<int64_t>(m)) : 0;
  return m <= 0xFFFFFFFFu ? static_cast<uint32_t>(m) : 0;
}

std::string IPTextToBytes(std::string_view text) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    out[i] = static_cast<char>(TextToInt32(TrimBlanks(part)) & 0xFF);
  }
  return out;
}

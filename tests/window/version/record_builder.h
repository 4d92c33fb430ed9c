// Builds VS_VERSION_INFO records for the reader's tests, in the layout the
// program's own record has: wLength, wValueLength, wType, the key in UTF-16
// with its NUL, padding to 4 bytes, the value, the children on 4-byte
// boundaries, wLength ending at the last value or child.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutU32(Bytes &out, uint32_t value) {
  PutU16(out, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(out, static_cast<uint16_t>(value >> 16));
}
inline void Pad4(Bytes &out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Text as UTF-16 code units with a closing NUL.
inline Bytes Utf16z(const std::u16string &text) {
  Bytes out;
  for (char16_t unit : text) PutU16(out, unit);
  PutU16(out, 0);
  return out;
}

inline Bytes RecordNode(const std::u16string &key, uint16_t type, uint16_t value_length, const Bytes &value,
                        const std::vector<Bytes> &children = {}) {
  Bytes out(6, 0);
  const Bytes k = Utf16z(key);
  out.insert(out.end(), k.begin(), k.end());
  Pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes &child : children) {
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  out[0] = static_cast<uint8_t>(out.size() & 0xFF);
  out[1] = static_cast<uint8_t>(out.size() >> 8);
  out[2] = static_cast<uint8_t>(value_length & 0xFF);
  out[3] = static_cast<uint8_t>(value_length >> 8);
  out[4] = static_cast<uint8_t>(type);
  return out;
}

inline Bytes StringEntry(const std::u16string &key, const std::u16string &value) {
  return RecordNode(key, 1, static_cast<uint16_t>(value.size() + 1), Utf16z(value));
}

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// The translation value of one pair 0409h/04E4h.
inline Bytes EnglishTranslation() {
  Bytes translation;
  PutU16(translation, 0x0409);
  PutU16(translation, 0x04E4);
  return translation;
}

// A record with file version 1.2.3.4, product version 5.6.7.8, the given
// string tables (name, entries) and the given Translation value, its length
// the value's.
inline Bytes VersionRecord(const std::vector<std::pair<std::u16string, Entries>> &tables,
                           const Bytes &translation = EnglishTranslation()) {
  Bytes fixed;
  for (uint32_t word : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u, 0x3Fu,
                        0x2u, 0x40004u, 0x1u, 0x0u, 0x0u, 0x0u})
    PutU32(fixed, word);
  std::vector<Bytes> table_nodes;
  for (const auto &[name, entries] : tables) {
    std::vector<Bytes> strings;
    for (const auto &[key, value] : entries) strings.push_back(StringEntry(key, value));
    table_nodes.push_back(RecordNode(name, 1, 0, {}, strings));
  }
  return RecordNode(
      u"VS_VERSION_INFO", 0, 52, fixed,
      {RecordNode(u"StringFileInfo", 1, 0, {}, table_nodes),
       RecordNode(u"VarFileInfo", 1, 0, {},
                  {RecordNode(u"Translation", 0, static_cast<uint16_t>(translation.size()), translation)})});
}

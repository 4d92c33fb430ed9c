#include "comm/chunked.h"

#include <algorithm>
#include <cstdint>

#include "format/format.h"

namespace {

// A size line is read as at most 10 characters. A longer one is cut there and
// its data taken to start two bytes after the cut, which derails the rest of
// the body; kept on purpose, since no real chunk size needs more digits.
constexpr std::uint64_t kMaxSizeLine = 10;

// Chunk sizes are signed 32-bit numbers. A line that claims 2^31 or more ends
// the body like a size of 0, rather than wrapping to a negative size.
constexpr std::uint64_t kMaxChunkSize = 0x7FFFFFFF;

bool HeaderNamesChunked(const std::string &data, std::string::size_type headerLen) {
  static constexpr char kWord[] = "CHUNKED";
  constexpr std::string::size_type kWordLen = sizeof(kWord) - 1;
  if (headerLen < kWordLen) {
    return false;
  }
  for (std::string::size_type i = 0; i + kWordLen <= headerLen; ++i) {
    std::string::size_type k = 0;
    while (k < kWordLen) {
      if (AsciiUpper(data[i + k]) != kWord[k]) {
        break;
      }
      ++k;
    }
    if (k == kWordLen) {
      return true;
    }
  }
  return false;
}

// Value of a size line of hex digits; 0 for an empty line or any other byte.
// At most kMaxSizeLine digits, so the sum fits easily in 64 bits.
std::uint64_t ReadChunkSize(const std::string &data, std::uint64_t from, std::uint64_t to) {
  std::uint64_t value = 0;
  for (std::uint64_t i = from; i < to; ++i) {
    const int digit = HexDigitValue(data[static_cast<std::size_t>(i)]);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value > 0xFFFFFFFFu ? 0 : value;
}

}  // namespace

std::string DecodeChunked(const std::string &Data) {
  const std::string::size_type blank = Data.find("\r\n\r\n");
  if (blank == std::string::npos) {
    return Data;
  }
  // The header text searched ends with the CR that closes the last header line.
  if (!HeaderNamesChunked(Data, blank + 1)) {
    return Data;
  }

  std::string result = Data.substr(0, blank + 4);

  // Positions are 64-bit so that "position + size + 2" cannot wrap on a
  // 32-bit target, whatever size a line claims.
  const std::uint64_t len = Data.size();
  std::uint64_t pos = blank + 4;  // first byte of the body
  for (;;) {
    // The size line ends at the first CR among the next 11 bytes; without one
    // it is the next 10 bytes and the CR is assumed to be the 11th.
    std::uint64_t lineEnd = pos + kMaxSizeLine;
    for (std::uint64_t i = pos; i < std::min(pos + kMaxSizeLine + 1, len); ++i) {
      if (Data[static_cast<std::size_t>(i)] == '\r') {
        lineEnd = i;
        break;
      }
    }
    const std::uint64_t size = ReadChunkSize(Data, std::min(pos, len), std::min(lineEnd, len));
    if (size == 0 || size > kMaxChunkSize) {
      break;
    }
    pos = lineEnd + 2;  // skip the CR LF after the size line unseen
    if (pos < len) {
      const std::uint64_t take = std::min(size, len - pos);
      result.append(Data, static_cast<std::size_t>(pos), static_cast<std::size_t>(take));
    }
    pos += size + 2;  // skip the chunk and its CR LF, unseen as well
    // A further size line needs at least two bytes.
    if (pos + 1 >= len) {
      break;
    }
  }
  return result;
}

#include "window/chunked_stream.h"

#include <algorithm>

#include "format/format.h"

namespace {

constexpr std::uint64_t kMaxSizeLine = 10;  // digits read of a size line
constexpr std::uint64_t kMaxChunkSize = 0x7FFFFFFF;

bool NamesChunked(std::string_view header) {
  static constexpr std::string_view kWord = "CHUNKED";
  for (std::size_t i = 0; i + kWord.size() <= header.size(); ++i) {
    std::size_t k = 0;
    while (k < kWord.size() && AsciiUpper(header[i + k]) == kWord[k]) ++k;
    if (k == kWord.size()) return true;
  }
  return false;
}

std::uint64_t ReadChunkSize(std::string_view line) {
  std::uint64_t value = 0;
  for (const char c : line) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value > 0xFFFFFFFFu ? 0 : value;
}

}  // namespace

bool ChunkedStream::Feed(std::string_view answer, std::size_t budget) {
  raw_ = answer;
  caught_up_ = true;
  const std::uint64_t len = answer.size();
  bool extends = true;
  if (state_ == State::kNoHeader) {
    const std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
    const std::size_t blank = answer.find("\r\n\r\n", from);
    scanned_ = answer.size();
    if (blank != std::string_view::npos) {
      if (NamesChunked(answer.substr(0, blank + 1))) {
        state_ = State::kChunked;
        out_.assign(answer.substr(0, blank + 4));
        pos_ = blank + 4;
        // The raw text before stopped short of the blank line, so this
        // holds for any answer; kept as a guard.
        extends = last_output_ <= out_.size();
      } else {
        state_ = State::kPlain;
      }
    }
  }
  const std::uint64_t start = pos_;
  while (state_ == State::kChunked) {
    if (pos_ - start >= budget) {
      caught_up_ = false;
      break;
    }
    if (in_chunk_) {
      if (pos_ < len) {
        const std::uint64_t end = std::min(chunk_end_, len);
        out_.append(answer.substr(pos_, end - pos_));
        pos_ = end;
      }
      if (chunk_end_ > len) break;  // more of this chunk is still to come
      in_chunk_ = false;
      pos_ = chunk_end_ + 2;
      continue;
    }
    // A size line after the first needs two bytes to be read at all.
    if (!first_line_ && pos_ + 1 >= len) break;
    std::uint64_t line_end = pos_ + kMaxSizeLine;
    bool found = false;
    for (std::uint64_t i = pos_; i < std::min(pos_ + kMaxSizeLine + 1, len); ++i) {
      if (answer[i] == '\r') {
        line_end = i;
        found = true;
        break;
      }
    }
    // Without its CR and its 11 bytes, the line may still change; as it
    // stands it adds nothing (its data would start past the end).
    if (!found && pos_ + kMaxSizeLine + 1 > len) break;
    first_line_ = false;
    const std::uint64_t size = ReadChunkSize(answer.substr(pos_, line_end - pos_));
    if (size == 0 || size > kMaxChunkSize) {
      state_ = State::kDone;
      break;
    }
    pos_ = line_end + 2;
    chunk_end_ = pos_ + size;
    in_chunk_ = true;
  }
  last_output_ = Output().size();
  return extends;
}

// The chunked decoding of an answer that keeps growing, done once per byte.
//
// The Data tab decodes every answer it shows while "&Decode Chunked" is on.
// Decoding the whole answer again at every refresh costs time that grows with
// the answer (seconds for tens of MiB of small chunks); this decoder goes on
// from where it stopped. Its output for any answer is what DecodeChunked
// gives for the same bytes: what it has decoded never depends on bytes that
// have not arrived yet (a size line cut by the end of the data adds nothing
// in either, and a chunk cut by it adds the bytes that are there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

class ChunkedStream {
 public:
  // Decodes Answer, which extends the answer given before (after a Reset,
  // any answer), going at most about Budget bytes further into it; the next
  // call goes on from there (CaughtUp tells whether it stopped short).
  // Returns true when Output() extends the output of the call before, false
  // when it differs in its earlier bytes.
  bool Feed(std::string_view answer, std::size_t budget = std::numeric_limits<std::size_t>::max());
  bool CaughtUp() const { return caught_up_; }
  void Reset() { *this = ChunkedStream(); }
  // The decoded answer; it refers to the answer last fed when that names no
  // chunked coding, so it is valid as long as that answer is.
  std::string_view Output() const {
    return state_ == State::kChunked || state_ == State::kDone ? out_ : raw_;
  }

 private:
  enum class State { kNoHeader, kPlain, kChunked, kDone };
  State state_ = State::kNoHeader;
  std::string_view raw_;
  std::size_t scanned_ = 0;      // header search: bytes looked at so far
  std::size_t last_output_ = 0;  // size of the output of the call before
  std::string out_;
  bool caught_up_ = true;
  bool first_line_ = true;  // the first size line is read even at the end of the data
  bool in_chunk_ = false;
  std::uint64_t pos_ = 0;        // the next size line, or the next byte of a chunk
  std::uint64_t chunk_end_ = 0;  // end of the chunk's data while in_chunk_
};

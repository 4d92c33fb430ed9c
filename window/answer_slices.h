// The Data memo's copy of an HTTP answer, handed to the memo in slices; no
// widgets.
//
// A streamed answer arrives whole every half second. When the new one only
// extends the answer the memo holds, only the new bytes go to the memo,
// instead of re-laying out megabytes of text. Qt lays out only about 12 MB of
// short lines a second, so the memo takes the text a slice per turn of the
// event loop; given a large answer in one go it would freeze the window for
// seconds. Every cut falls where the two parts decode to the same characters
// as the whole: never inside a UTF-8 sequence, never between the CR and LF of
// a line end. So the memo shows what a whole replacement would show.
#pragma once

#include <cstddef>
#include <string>

class AnswerSlices {
 public:
  // Bytes the memo takes per turn of the event loop; about 10 ms of Qt's
  // layout for a log file's short lines.
  static constexpr size_t kSliceBytes = 128 * 1024;

  explicit AnswerSlices(size_t slice_bytes = kSliceBytes) : slice_bytes_(slice_bytes) {}

  struct Slice {
    std::string bytes;
    bool replace = false;  // the memo's whole text becomes Bytes; else Bytes is appended
  };

  // The whole answer received so far. It extends the held answer when it
  // starts with it and the held one ends on a whole character that is not a
  // CR; otherwise it replaces it, and the next slice replaces the memo's text.
  void Take(const std::string &answer);
  // The memo shows something else now; the next answer replaces it.
  void Drop() { holds_ = false; }

  bool HoldsAnswer() const { return holds_; }
  // True while some of the held answer has not been given out.
  bool Pending() const { return holds_ && (replace_ || shown_ < answer_.size()); }
  // The next slice, at most slice_bytes long unless a character or a CR LF
  // longer than that starts at its beginning. Empty when nothing is pending.
  Slice Next();

 private:
  size_t slice_bytes_;
  std::string answer_;
  bool holds_ = false;
  size_t shown_ = 0;      // bytes of answer_ given out so far
  bool replace_ = false;  // the next slice replaces the memo's text
};

#include "window/answer_slices.h"

#include <algorithm>

namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// True when the text ends on a whole UTF-8 character and not on a CR, so
// that bytes appended later decode to the same characters as the whole.
bool EndsCleanly(const std::string &text) {
  if (text.empty()) return true;
  if (text.back() == '\r') return false;
  size_t start = text.size();
  int continuation = 0;
  while (start > 0 && IsContinuation(text[start - 1]) && continuation < 4) {
    --start;
    ++continuation;
  }
  if (start == 0) return continuation == 0;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const int length = lead < 0x80             ? 1
                     : (lead & 0xE0) == 0xC0 ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
  return length == continuation + 1;
}

// True when a cut before Text[At] (0 < At) splits nothing: not between CR
// and LF, and not before a continuation byte that may belong to the
// character before it. A run of more continuation bytes than a character
// has is invalid anyway and decodes byte by byte, so it may be cut after its
// third.
bool CleanCut(const std::string &text, size_t at) {
  if (at >= text.size()) return true;
  if (text[at - 1] == '\r' && text[at] == '\n') return false;
  if (!IsContinuation(text[at])) return true;
  size_t run = 1;
  while (run < 4 && run <= at && IsContinuation(text[at - run])) ++run;
  return run >= 4;
}

}  // namespace

void AnswerSlices::Take(const std::string &answer) {
  const bool extends = holds_ && answer.size() >= answer_.size() &&
                       answer.compare(0, answer_.size(), answer_) == 0 && EndsCleanly(answer_);
  if (extends) {
    answer_.append(answer, answer_.size());
  } else {
    answer_ = answer;
    shown_ = 0;
    replace_ = true;
  }
  holds_ = true;
}

AnswerSlices::Slice AnswerSlices::Next() {
  Slice slice;
  if (!Pending()) return slice;
  const size_t from = std::min(shown_, answer_.size());
  const size_t limit = std::min(answer_.size(), from + std::max<size_t>(slice_bytes_, 1));
  size_t end = limit;
  while (end > from && !CleanCut(answer_, end)) --end;
  // Nothing fits whole: the slice runs on to the first clean cut instead.
  if (end == from) {
    end = limit;
    while (!CleanCut(answer_, end)) ++end;
  }
  slice.bytes = answer_.substr(from, end - from);
  slice.replace = replace_;
  replace_ = false;
  shown_ = end;
  return slice;
}

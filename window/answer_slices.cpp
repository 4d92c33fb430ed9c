#include "window/answer_slices.h"

#include <algorithm>

namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// True when the text ends on a whole UTF-8 character and not on a CR, so
// that bytes appended later decode to the same characters as the whole.
bool EndsCleanly(std::string_view text) {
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
bool CleanCut(std::string_view text, size_t at) {
  if (at >= text.size()) return true;
  if (text[at - 1] == '\r' && text[at] == '\n') return false;
  if (!IsContinuation(text[at])) return true;
  size_t run = 1;
  while (run < 4 && run <= at && IsContinuation(text[at - run])) ++run;
  return run >= 4;
}

// A line break as the memo sees one: LF, a CR not followed by LF, or a CR
// at the end of the text so far.
bool BreaksAt(std::string_view text, size_t at) {
  return text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

}  // namespace

void AnswerSlices::Take(std::string_view answer, bool extends) {
  const bool grows = extends && holds_ && answer.size() >= answer_.size() &&
                     (shown_ < answer_.size() || EndsCleanly(answer.substr(0, answer_.size())));
  answer_ = answer;
  if (!grows) {
    shown_ = 0;
    replace_ = true;
    cut_ = Cut::kNone;
    lines_ = 0;
    line_len_ = 0;
  }
  holds_ = true;
}

void AnswerSlices::Count(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (BreaksAt(answer_, i)) {
      ++lines_;
      line_len_ = 0;
    } else if (answer_[i] != '\r') {
      ++line_len_;
    }
  }
}

AnswerSlices::Slice AnswerSlices::Next() {
  Slice slice;
  if (!Pending()) return slice;
  const size_t from = std::min(shown_, answer_.size());
  size_t limit = std::min(answer_.size(), from + std::max<size_t>(limits_.slice_bytes, 1));
  limit = std::min(limit, std::max(from, limits_.shown_bytes));

  // Where a limit stops this slice, and whether it stops the display.
  size_t stop = limit;
  Cut cut = Cut::kNone;
  size_t lines = lines_;
  size_t line_len = line_len_;
  size_t slice_lines = 0;
  for (size_t i = from; i < limit; ++i) {
    if (BreaksAt(answer_, i)) {
      if (lines == limits_.shown_lines) {
        cut = Cut::kLimit;
        stop = i;
        break;
      }
      ++lines;
      line_len = 0;
      if (++slice_lines == limits_.slice_lines) {
        stop = i + 1;
        break;
      }
    } else if (answer_[i] != '\r') {
      if (line_len == limits_.line_bytes) {
        cut = Cut::kLongLine;
        stop = i;
        break;
      }
      ++line_len;
    }
  }
  if (cut == Cut::kNone && cut_ == Cut::kNone && stop == limit && limit == limits_.shown_bytes &&
      answer_.size() > limit)
    cut = Cut::kLimit;

  size_t end = stop;
  while (end > from && !CleanCut(answer_, end)) --end;
  // Nothing fits whole: the slice runs on to the first clean cut instead.
  if (end == from && cut == Cut::kNone && cut_ == Cut::kNone && from < answer_.size()) {
    end = std::max(stop, from + 1);
    while (!CleanCut(answer_, end)) ++end;
  }
  Count(from, end);
  slice.bytes = answer_.substr(from, end - from);
  slice.replace = replace_;
  replace_ = false;
  shown_ = end;
  if (cut != Cut::kNone) cut_ = cut;
  return slice;
}

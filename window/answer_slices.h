// What the Data memo shows of an HTTP answer, handed to the memo in slices;
// no widgets.
//
// A streamed answer arrives again and again as it grows. When the new one
// only extends the answer the memo holds, only the new bytes go to the memo,
// instead of re-laying out megabytes of text. Qt lays out only about 12 MB of
// short lines a second, so the memo takes the text a slice per turn of the
// event loop; given a large answer in one go it would freeze the window for
// seconds. Every cut falls where the two parts decode to the same characters
// as the whole: never inside a UTF-8 sequence, never between the CR and LF of
// a line end. So the memo shows what a whole replacement would show.
//
// The memo shows the answer only up to display limits: a text document costs
// far more memory per line than the line's bytes (64 MiB of bare line feeds
// took 9 GB), and a single line of megabytes takes seconds to lay out, longer
// for each piece added to it. What lies past a limit is not given out; the
// owner says so below what was (CutReason, Shown).
#pragma once

#include <cstddef>
#include <string_view>

class AnswerSlices {
 public:
  struct Limits {
    // Bytes and lines the memo takes per turn of the event loop; about 10 ms
    // of Qt's layout for a log file's short lines.
    std::size_t slice_bytes = 128 * 1024;
    std::size_t slice_lines = 8192;
    // What the memo shows at most: bytes, line breaks, and bytes of one line.
    std::size_t shown_bytes = 16 * 1024 * 1024;
    std::size_t shown_lines = 200000;
    std::size_t line_bytes = 64 * 1024;
  };
  enum class Cut { kNone, kLimit, kLongLine };

  AnswerSlices() = default;
  explicit AnswerSlices(const Limits &limits) : limits_(limits) {}

  struct Slice {
    std::string_view bytes;  // part of the answer last taken
    bool replace = false;    // the memo's whole text becomes Bytes; else Bytes is appended
  };

  // The whole text to show so far, which must stay valid until the next Take
  // or Drop. Extends tells that it starts with the text taken before. It
  // extends the held text when that held text was given out up to a whole
  // character that is not a CR; otherwise it replaces it, and the next slice
  // replaces the memo's text.
  void Take(std::string_view answer, bool extends);
  // The memo shows something else now; the next answer replaces it.
  void Drop() { holds_ = false; }

  bool HoldsAnswer() const { return holds_; }
  // True while some of the held answer that may be shown has not been given out.
  bool Pending() const { return holds_ && (replace_ || (cut_ == Cut::kNone && shown_ < answer_.size())); }
  // The next slice, within the slice size unless a character or a CR LF
  // longer than that starts at its beginning. Empty when nothing is pending.
  Slice Next();

  // Why the memo stopped before the end of the held answer, once it has.
  Cut CutReason() const { return holds_ ? cut_ : Cut::kNone; }
  // Bytes of the held answer given out.
  std::size_t Shown() const { return shown_; }
  const Limits &Bounds() const { return limits_; }

 private:
  // The line breaks and the length of the last line after Answer's bytes
  // [From, To), starting from Lines and Length.
  void Count(std::size_t from, std::size_t to);

  Limits limits_;
  std::string_view answer_;
  bool holds_ = false;
  std::size_t shown_ = 0;  // bytes of answer_ given out so far
  bool replace_ = false;   // the next slice replaces the memo's text
  Cut cut_ = Cut::kNone;
  std::size_t lines_ = 0;     // line breaks given out
  std::size_t line_len_ = 0;  // bytes of the last line given out
};

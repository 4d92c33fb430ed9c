// The Data memo's slices of an answer, without a window.
#include "window/answer_slices.h"

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <string>
#include <vector>

namespace {

// Fed the way the Data tab feeds it: an answer that starts with the one
// before is given as its extension. Keeps every answer it was given alive.
class Slicer : public AnswerSlices {
 public:
  explicit Slicer(const Limits &limits = {}) : AnswerSlices(limits) {}
  // Only slice_bytes differs from the default Limits.
  explicit Slicer(size_t slice_bytes) : AnswerSlices(SliceBytes(slice_bytes)) {}
  void Take(const std::string &text) {
    // An answer extends when it begins with the whole previous one: after "abc", both "abcdef" and
    // "abc" again extend, while "abx" and "ab" do not. The flag is a hint only. After Drop, or
    // after an answer that ended mid-character or on a CR, AnswerSlices replaces even when told
    // the answer extends.
    const bool extends = !kept_.empty() && text.compare(0, kept_.back().size(), kept_.back()) == 0;
    kept_.push_back(text);
    // AnswerSlices gets kept_.back(), which later push_back calls on a deque leave in place,
    // unlike a vector that grows.
    AnswerSlices::Take(kept_.back(), extends);
  }

 private:
  static Limits SliceBytes(size_t bytes) {
    Limits limits;
    limits.slice_bytes = bytes;
    return limits;
  }
  std::deque<std::string> kept_;
};

// One slice as Drain saw it: replace true means it takes the memo's whole place, false means it is
// appended.
struct Given {
  std::string bytes;
  bool replace;
  bool operator==(const Given &other) const = default;
};

// gtest finds this through argument lookup, so a failing EXPECT_EQ prints each slice as replace or
// append with its bytes.
void PrintTo(const Given &slice, std::ostream *out) {
  *out << (slice.replace ? "replace " : "append ") << testing::PrintToString(slice.bytes);
}

std::vector<Given> Drain(AnswerSlices &slices) {
  std::vector<Given> given;
  // The guard of 1000 Next calls ends the loop even if Pending never turns false, and the check
  // after it then reports that.
  for (int guard = 0; slices.Pending() && guard < 1000; ++guard) {
    const AnswerSlices::Slice slice = slices.Next();
    given.push_back({std::string(slice.bytes), slice.replace});
  }
  EXPECT_FALSE(slices.Pending());
  return given;
}

TEST(AnswerSlicesTest, CutsFallBetweenWholeCharactersAndLineEnds) {
  struct Case {
    const char *name;
    size_t slice_bytes;
    std::string answer;
    std::vector<std::string> slices;
  } cases[] = {
      {"plain text is cut at the slice size", 4, "abcdefghij", {"abcd", "efgh", "ij"}},
      {"not inside a two-byte character",
       3,
       "ab\xC3\xA9"
       "cd",
       {"ab",
        "\xC3\xA9"
        "c",
        "d"}},
      {"not inside a three-byte character",
       4,
       "abc\xE2\x82\xAC"
       "z",
       {"abc",
        "\xE2\x82\xAC"
        "z"}},
      {"a character longer than the slice goes whole", 2, "\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
      {"not between CR and LF", 4, "abc\r\ndef", {"abc", "\r\nde", "f"}},
      {"a CR LF longer than the slice goes whole", 1, "\r\nx", {"\r\n", "x"}},
      {"a lone CR may end a slice", 2, "a\rb", {"a\r", "b"}},
      {"stray continuation bytes are cut after the third",
       2,
       "\x80\x80\x80\x80\x80",
       {"\x80\x80\x80", "\x80\x80"}},
      {"an empty answer is one empty slice", 4, "", {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slicer slices(c.slice_bytes);
    slices.Take(c.answer);
    std::vector<Given> expected;
    // The first slice of a fresh answer replaces and every later one appends; an empty answer
    // still gives one replacing slice. Trace of "not between CR and LF" at 4 bytes: a cut after 4
    // would split the CR LF, so the slices are "abc", then "\r\nde", then "f".
    for (size_t i = 0; i < c.slices.size(); ++i) expected.push_back({c.slices[i], i == 0});
    EXPECT_EQ(Drain(slices), expected);
  }
}

// Whatever the slice size, the slices decoded one by one and appended give
// the characters of the whole answer decoded at once.
TEST(AnswerSlicesTest, SlicesDecodeToTheWholeAnswer) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\n\r\nK\xC3\xA9lvara \xE2\x82\xAC line\r\nnext\rlast\n\xF0\x9F\x98\x80 end\r\n\r\n";
  const QString whole = QString::fromUtf8(answer.data(), static_cast<qsizetype>(answer.size()));
  // Sizes 1 to 9 include slices smaller than the four-byte character and smaller than a CR LF.
  for (size_t size = 1; size <= 9; ++size) {
    SCOPED_TRACE(size);
    Slicer slices(size);
    slices.Take(answer);
    QString shown;
    std::string bytes;
    for (const Given &slice : Drain(slices)) {
      shown += QString::fromUtf8(slice.bytes.data(), static_cast<qsizetype>(slice.bytes.size()));
      bytes += slice.bytes;
      // bytes.size() is the offset just after this slice; the check fails only when a slice ends
      // on a CR and the answer's next byte is LF.
      EXPECT_TRUE(slice.bytes.empty() || slice.bytes.back() != '\r' || bytes.size() == answer.size() ||
                  answer[bytes.size()] != '\n');
    }
    EXPECT_EQ(bytes, answer);
    // Equal decoded text shows no character was split, since decoding a split one on its own gives
    // replacement characters.
    EXPECT_EQ(shown, whole);
  }
}

// Each answer of a stream is the whole answer so far. One that extends the
// held answer gives only its new bytes, appended; anything else replaces.
TEST(AnswerSlicesTest, AGrowingAnswerOnlyAppends) {
  struct Step {
    std::string take;  // "" with drop set: the memo shows something else
    std::vector<Given> given;
    bool drop = false;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"growth appends the new bytes",
       {{"abc", {{"abc", true}}}, {"abcdef", {{"def", false}}}, {"abcdef", {}}, {"abcdefg", {{"g", false}}}}},
      {"another answer replaces", {{"abc", {{"abc", true}}}, {"abx", {{"abx", true}}}}},
      {"a shorter answer replaces", {{"abcd", {{"abcd", true}}}, {"ab", {{"ab", true}}}}},
      {"an answer that ended inside a character is replaced",
       {{"ab\xC3", {{"ab\xC3", true}}}, {"ab\xC3\xA9", {{"ab\xC3\xA9", true}}}}},
      {"an answer that ended on a CR is replaced",
       {{"a\r", {{"a\r", true}}}, {"a\r\nb", {{"a\r\nb", true}}}}},
      {"an answer that ended on a whole character grows",
       {{"\xC3\xA9", {{"\xC3\xA9", true}}}, {"\xC3\xA9x", {{"x", false}}}}},
      {"after a drop the next answer replaces",
       {{"abc", {{"abc", true}}}, {"", {}, true}, {"abcdef", {{"abcdef", true}}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slicer slices;
    for (const Step &step : c.steps) {
      SCOPED_TRACE(testing::PrintToString(step.take));
      if (step.drop) {
        slices.Drop();
        EXPECT_FALSE(slices.HoldsAnswer());
        continue;
      }
      slices.Take(step.take);
      EXPECT_TRUE(slices.HoldsAnswer());
      // Taking the same answer again gives an empty list, as no new bytes have arrived.
      EXPECT_EQ(Drain(slices), step.given);
    }
  }
}

TEST(AnswerSlicesTest, GrowthWhileSlicesWaitContinuesWhereTheMemoIs) {
  Slicer slices(4);
  slices.Take("abcdefgh");
  const AnswerSlices::Slice first = slices.Next();
  EXPECT_EQ(first.bytes, "abcd");
  EXPECT_TRUE(first.replace);
  // Only "abcd" has reached the memo so far. The growth to ten bytes continues from offset 4, so
  // "efgh" and "ij" both append and nothing is given twice.
  slices.Take("abcdefghij");
  EXPECT_EQ(Drain(slices), (std::vector<Given>{{"efgh", false}, {"ij", false}}));
}

// The memo shows an answer only up to its limits; past one, nothing more is
// given out, however the answer grows, and the reason is kept.
TEST(AnswerSlicesTest, DisplayLimitsStopTheSlices) {
  using Cut = AnswerSlices::Cut;
  struct Case {
    const char *name;
    AnswerSlices::Limits limits;     // slice bytes, slice lines, shown bytes, shown lines, line bytes
    std::vector<std::string> takes;  // a growing answer
    std::vector<Given> given;
    Cut cut;
    // Total bytes given out. In "lines past the limit", two lines are allowed, so the cut falls
    // before the lone CR after c: "a\nb\r\nc" is 6 bytes, with kLimit.
    size_t shown;
  } cases[] = {
      {"bytes past the limit",
       {4, 100, 10, 100, 100},
       {"abcdefghijklmn"},
       {{"abcd", true}, {"efgh", false}, {"ij", false}},
       Cut::kLimit,
       10},
      {"exactly the limit is no cut",
       {4, 100, 6, 100, 100},
       {"abcdef"},
       {{"abcd", true}, {"ef", false}},
       Cut::kNone,
       6},
      {"the limit never splits a character",
       {100, 100, 4, 100, 100},
       {"abc\xC3\xA9z"},
       {{"abc", true}},
       Cut::kLimit,
       3},
      {"lines past the limit",
       {100, 100, 100, 2, 100},
       {"a\nb\r\nc\rd\ne"},
       {{"a\nb\r\nc", true}},
       Cut::kLimit,
       6},
      {"a line too long", {100, 100, 100, 100, 3}, {"ab\nabcd\n"}, {{"ab\nabc", true}}, Cut::kLongLine, 6},
      {"a line of exactly the limit is shown",
       {100, 100, 100, 100, 3},
       {"abc\r\nxyz"},
       {{"abc\r\nxyz", true}},
       Cut::kNone,
       8},
      {"a long line cut before a character",
       {100, 100, 100, 100, 3},
       {"ab\xE2\x82\xAC"},
       {{"ab", true}},
       Cut::kLongLine,
       2},
      {"lines per slice",
       {100, 2, 100, 100, 100},
       {"\n\n\n\n\n"},
       {{"\n\n", true}, {"\n\n", false}, {"\n", false}},
       Cut::kNone,
       5},
      {"growth after a cut gives nothing",
       {100, 100, 100, 100, 3},
       {"abcd", "abcdef\nshort\n"},
       {{"abc", true}},
       Cut::kLongLine,
       3},
      {"a line that grows past the limit",
       {100, 100, 100, 100, 3},
       {"x\nab", "x\nabcd"},
       {{"x\nab", true}, {"c", false}},
       Cut::kLongLine,
       5},
      {"another answer after a cut starts again",
       {100, 100, 100, 100, 3},
       {"abcd", "xy"},
       {{"abc", true}, {"xy", true}},
       Cut::kNone,
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slicer slices(c.limits);
    std::vector<Given> given;
    for (const std::string &take : c.takes) {
      slices.Take(take);
      // Drains after each take, so growth's slices follow the earlier ones. "growth after a cut"
      // shows that a cut answer gives nothing more, and "another answer after a cut" shows that a
      // replacing answer resets the cut to kNone.
      for (const Given &slice : Drain(slices)) given.push_back(slice);
    }
    EXPECT_EQ(given, c.given);
    EXPECT_EQ(slices.CutReason(), c.cut);
    EXPECT_EQ(slices.Shown(), c.shown);
  }
}

}  // namespace

// The Data memo's slices of an answer, without a window.
#include "window/answer_slices.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

namespace {

struct Given {
  std::string bytes;
  bool replace;
  bool operator==(const Given &other) const = default;
};

void PrintTo(const Given &slice, std::ostream *out) {
  *out << (slice.replace ? "replace " : "append ") << testing::PrintToString(slice.bytes);
}

std::vector<Given> Drain(AnswerSlices &slices) {
  std::vector<Given> given;
  for (int guard = 0; slices.Pending() && guard < 1000; ++guard) {
    const AnswerSlices::Slice slice = slices.Next();
    given.push_back({slice.bytes, slice.replace});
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
    AnswerSlices slices(c.slice_bytes);
    slices.Take(c.answer);
    std::vector<Given> expected;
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
  for (size_t size = 1; size <= 9; ++size) {
    SCOPED_TRACE(size);
    AnswerSlices slices(size);
    slices.Take(answer);
    QString shown;
    std::string bytes;
    for (const Given &slice : Drain(slices)) {
      shown += QString::fromUtf8(slice.bytes.data(), static_cast<qsizetype>(slice.bytes.size()));
      bytes += slice.bytes;
      EXPECT_TRUE(slice.bytes.empty() || slice.bytes.back() != '\r' || bytes.size() == answer.size() ||
                  answer[bytes.size()] != '\n');
    }
    EXPECT_EQ(bytes, answer);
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
    AnswerSlices slices;
    for (const Step &step : c.steps) {
      SCOPED_TRACE(testing::PrintToString(step.take));
      if (step.drop) {
        slices.Drop();
        EXPECT_FALSE(slices.HoldsAnswer());
        continue;
      }
      slices.Take(step.take);
      EXPECT_TRUE(slices.HoldsAnswer());
      EXPECT_EQ(Drain(slices), step.given);
    }
  }
}

TEST(AnswerSlicesTest, GrowthWhileSlicesWaitContinuesWhereTheMemoIs) {
  AnswerSlices slices(4);
  slices.Take("abcdefgh");
  const AnswerSlices::Slice first = slices.Next();
  EXPECT_EQ(first.bytes, "abcd");
  EXPECT_TRUE(first.replace);
  slices.Take("abcdefghij");
  EXPECT_EQ(Drain(slices), (std::vector<Given>{{"efgh", false}, {"ij", false}}));
}

}  // namespace

// The receivers' memo view on its own: how texts become lines, and the
// character offsets that selection, copy and the accessibility interface use.
#include "window/line_memo.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <string>
#include <vector>

namespace {

TEST(LineMemoTest, TextsBecomeLinesAsInAPlainTextEdit) {
  struct Case {
    const char *name;
    std::vector<std::string> texts;
    QString text;
    qsizetype lines;
  };
  const std::vector<Case> cases = {
      {"one line", {"abc"}, "abc", 1},
      {"an empty text is an empty line", {""}, "", 1},
      {"CR LF first: an empty line before", {"\r\nabc"}, "\nabc", 2},
      {"CR, LF and CR LF each end a line", {"a\rb\nc\r\nd"}, "a\nb\nc\nd", 4},
      {"LF CR is two breaks", {"a\n\rb"}, "a\n\nb", 3},
      {"a break at the end leaves an empty line", {"a\r\n"}, "a\n", 2},
      {"several texts", {"a", "b", "\r\nc"}, "a\nb\n\nc", 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LineMemo memo;
    memo.AddLines(c.texts);
    EXPECT_EQ(memo.toPlainText(), c.text);
    EXPECT_EQ(memo.LineCount(), c.lines);
    EXPECT_EQ(memo.CharacterCount(), c.text.size());
  }
}

TEST(LineMemoTest, OffsetsCountUtf16UnitsOfEveryLine) {
  LineMemo memo;
  // "é" is two UTF-8 bytes and one UTF-16 unit; "😀" four bytes and two units.
  memo.AddLines({"h\xC3\xA9llo", "\xF0\x9F\x98\x80x", "\xFF\xFE", "end"});
  const QString text = memo.toPlainText();
  ASSERT_EQ(text, QString::fromUtf8("h\xC3\xA9llo\n\xF0\x9F\x98\x80x\n\xFF\xFE\nend"));
  EXPECT_EQ(memo.CharacterCount(), text.size());
  for (qsizetype start = 0; start <= text.size(); ++start)
    for (qsizetype end = start; end <= text.size(); ++end)
      ASSERT_EQ(memo.TextRange(start, end), text.mid(start, end - start)) << start << " " << end;
  memo.SetSelection(3, 9);
  EXPECT_EQ(memo.selectedText(), text.mid(3, 6));
  memo.SetSelection(9, 3);  // backwards
  EXPECT_EQ(memo.selectedText(), text.mid(3, 6));
  EXPECT_EQ(memo.CursorPosition(), 3);
}

TEST(LineMemoTest, LongLinesAndManyLinesKeepEveryByte) {
  LineMemo memo;
  const std::string long_line(3 * 1024 * 1024 + 17, 'x');
  std::vector<std::string> texts;
  for (int i = 0; i < 50000; ++i) texts.push_back("line " + std::to_string(i));
  texts.insert(texts.begin() + 100, long_line);
  memo.AddLines(texts);
  ASSERT_EQ(memo.LineCount(), 50001);
  EXPECT_EQ(memo.LineText(99), "line 99");
  EXPECT_EQ(memo.LineText(100).size(), static_cast<qsizetype>(long_line.size()));
  EXPECT_EQ(memo.LineText(101), "line 100");
  EXPECT_EQ(memo.LineText(50000), "line 49999");
  // Scrolled to the end; a whole-text replace does not scroll.
  EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
  memo.SetText("one\r\ntwo");
  EXPECT_EQ(memo.toPlainText(), "one\ntwo");
  memo.clear();
  EXPECT_EQ(memo.LineCount(), 0);
  EXPECT_EQ(memo.toPlainText(), "");
  EXPECT_EQ(memo.selectedText(), "");
}

}  // namespace

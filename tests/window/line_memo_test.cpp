// The receivers' memo view on its own: how texts become lines, the
// character offsets that selection, copy and the accessibility interface use,
// the bound on what it keeps, and what the mouse does in it.
#include "window/line_memo.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

// Text repeated Count times.
std::string Times(const std::string &text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

QStringList Lines(const LineMemo &memo) {
  return memo.LineCount() == 0 ? QStringList() : memo.toPlainText().split('\n');
}

// Runs the event loop until Done() holds; false after Limit, which only
// keeps a broken test from hanging.
template <typename Done>
bool TurnUntil(Done done, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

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

// Past its limit a memo drops its oldest whole lines; its first line says
// how many went, and what it keeps is the newest text, whole.
TEST(LineMemoBoundTest, OldestLinesGoAndTheFirstLineCountsThem) {
  struct Case {
    const char *name;
    std::size_t limit;
    std::vector<std::string> texts;
    QStringList lines;
    uint64_t dropped;
  };
  // Each line counts its bytes and one for its break: "line N" is 7 bytes.
  const std::vector<Case> cases = {
      {"at the limit nothing goes", 21, {"line 1", "line 2", "line 3"}, {"line 1", "line 2", "line 3"}, 0},
      {"one byte over: the oldest line goes",
       20,
       {"line 1", "line 2", "line 3"},
       {"1 earlier lines dropped (memo limit 20 bytes)", "line 2", "line 3"},
       1},
      {"a limit in KiB",
       2048,
       {std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c'), "end"},
       {"1 earlier lines dropped (memo limit 2 KiB)", QString(1000, 'b'), QString(1000, 'c'), "end"},
       1},
      {"lines of one text go one by one",
       9,
       {"a1\r\na2\r\na3", "b1\nb2\rb3"},
       {"3 earlier lines dropped (memo limit 9 bytes)", "b1", "b2", "b3"},
       3},
      {"the newest line stays whole even when it alone is more",
       10,
       {"short", "a line longer than the limit"},
       {"1 earlier lines dropped (memo limit 10 bytes)", "a line longer than the limit"},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool one_batch : {true, false}) {
      SCOPED_TRACE(one_batch ? "one batch" : "line by line");
      LineMemo memo;
      memo.SetByteLimit(c.limit);
      if (one_batch) {
        memo.AddLines(c.texts);
      } else {
        for (const std::string &text : c.texts) memo.AddLine(text);
      }
      EXPECT_EQ(Lines(memo), c.lines);
      EXPECT_EQ(memo.DroppedLines(), c.dropped);
      EXPECT_EQ(memo.LineCount(), c.lines.size());
      EXPECT_EQ(memo.CharacterCount(), c.lines.join('\n').size());
      for (qsizetype i = 0; i < memo.LineCount(); ++i) EXPECT_EQ(memo.LineText(i), c.lines[i]);
    }
  }
}

TEST(LineMemoBoundTest, TheDefaultLimitIs64MiB) {
  LineMemo memo;
  EXPECT_EQ(memo.ByteLimit(), 67108864u);
  // Four lines of 16 MiB less their break fill it exactly; a fifth line of
  // any length pushes the first out.
  const std::string big(16 * 1024 * 1024 - 1, 'x');
  for (int i = 0; i < 4; ++i) memo.AddLine(big);
  EXPECT_EQ(memo.DroppedLines(), 0u);
  EXPECT_EQ(memo.LineCount(), 4);
  memo.AddLine("newest");
  EXPECT_EQ(memo.DroppedLines(), 1u);
  ASSERT_EQ(memo.LineCount(), 5);
  EXPECT_EQ(memo.LineText(0), "1 earlier lines dropped (memo limit 64 MiB)");
  EXPECT_EQ(memo.LineText(1).size(), 16 * 1024 * 1024 - 1);
  EXPECT_EQ(memo.LineText(4), "newest");
}

// The count goes on across batches; emptying or replacing the text starts
// it again.
TEST(LineMemoBoundTest, TheCountGrowsUntilTheTextIsReplaced) {
  LineMemo memo;
  memo.SetByteLimit(30);
  for (int i = 0; i < 1000; ++i) memo.AddLine("line " + std::to_string(i));
  EXPECT_EQ(Lines(memo), QStringList({"997 earlier lines dropped (memo limit 30 bytes)", "line 997",
                                      "line 998", "line 999"}));
  memo.SetText("one\r\ntwo");
  EXPECT_EQ(Lines(memo), QStringList({"one", "two"}));
  EXPECT_EQ(memo.DroppedLines(), 0u);
  memo.AddLines({"three", "four", "five", "six", "seven"});
  EXPECT_EQ(Lines(memo), QStringList({"1 earlier lines dropped (memo limit 30 bytes)", "two", "three", "four",
                                      "five", "six", "seven"}));
  memo.clear();
  EXPECT_EQ(memo.LineCount(), 0);
  memo.AddLine("again");
  EXPECT_EQ(Lines(memo), QStringList({"again"}));
  // A smaller limit applies at once.
  memo.AddLines({"b", "c"});
  memo.SetByteLimit(4);
  EXPECT_EQ(Lines(memo), QStringList({"1 earlier lines dropped (memo limit 4 bytes)", "b", "c"}));
}

// Offsets count from the oldest line kept: they hold after more than 4 Gi
// characters have gone through the memo.
TEST(LineMemoBoundTest, OffsetsHoldAfterMoreThan4GiCharactersWentThrough) {
  LineMemo memo;
  memo.SetByteLimit(3 * 1024 * 1024);
  const std::string mebibyte(1024 * 1024 - 1, 'm');
  for (int i = 0; i < 4100; ++i) memo.AddLine(mebibyte);
  memo.AddLines({"short one", "short two"});
  ASSERT_EQ(memo.LineCount(), 5);
  EXPECT_EQ(memo.LineText(0), "4098 earlier lines dropped (memo limit 3 MiB)");
  const qsizetype header = 46;  // the first line and its break
  EXPECT_EQ(memo.CharacterCount(), header + 2 * (1024 * 1024) + 19);
  EXPECT_EQ(memo.TextRange(header + 2 * (1024 * 1024) - 2, header + 2 * (1024 * 1024) + 19),
            "m\nshort one\nshort two");
  memo.SetSelection(header + 2 * (1024 * 1024) + 10, header + 2 * (1024 * 1024) + 19);
  EXPECT_EQ(memo.selectedText(), "short two");
}

// A selection stays on its text while older lines go; a selection whose text
// went starts at the oldest line kept.
TEST(LineMemoBoundTest, ASelectionFollowsItsTextWhenLinesGo) {
  LineMemo memo;
  memo.SetByteLimit(40);
  memo.AddLines({"aaaa", "bbbb", "cccc", "dddd"});
  const QString text = memo.toPlainText();
  memo.SetSelection(text.indexOf("cc"), text.indexOf("dd") + 2);
  ASSERT_EQ(memo.selectedText(), "cccc\ndd");
  memo.AddLines({"eeee", "ffff", "gggg", "hhhh", "iiii", "jjjj"});
  ASSERT_EQ(memo.LineText(0), "2 earlier lines dropped (memo limit 40 bytes)");
  EXPECT_EQ(memo.selectedText(), "cccc\ndd");
  memo.AddLines({"kkkk", "llll", "mmmm"});
  ASSERT_EQ(memo.LineText(1), "ffff");
  // "cccc" went, "dddd" too: nothing of the selection is left.
  EXPECT_EQ(memo.selectedText(), "");
  EXPECT_EQ(memo.SelectionStart(), memo.toPlainText().indexOf("ffff"));
}

// Lines that went on their way to the memo came after all it holds: those go
// too, and the first line counts them all.
TEST(LineMemoBoundTest, LinesLostOnTheWayTakeTheOlderLinesWithThem) {
  LineMemo memo;
  memo.AddLines({"a", "b", "c"});
  memo.SetSelection(0, 3);
  memo.LinesLost(0);
  EXPECT_EQ(Lines(memo), QStringList({"a", "b", "c"}));
  memo.LinesLost(5);
  EXPECT_EQ(Lines(memo), QStringList({"8 earlier lines dropped (memo limit 64 MiB)"}));
  EXPECT_EQ(memo.selectedText(), "");
  memo.AddLines({"d", "e"});
  EXPECT_EQ(Lines(memo), QStringList({"8 earlier lines dropped (memo limit 64 MiB)", "d", "e"}));
  EXPECT_EQ(memo.CharacterCount(), memo.toPlainText().size());
  memo.selectAll();
  EXPECT_EQ(memo.selectedText(), "8 earlier lines dropped (memo limit 64 MiB)\nd\ne");
}

// What a screen reader is told of a change, applied to the text it had,
// gives the text there is now: the first Removed characters become the new
// text's first Replaced_by, and what follows Added_from is added.
QString Applied(const QString &old_text, const LineMemo::Edit &edit, const QString &text) {
  return text.left(edit.replaced_by) + old_text.mid(edit.removed) + text.mid(edit.added_from);
}

TEST(LineMemoBoundTest, ScreenReadersAreToldWhatWentAndWhatCame) {
  struct Case {
    const char *name;
    std::size_t limit;
    std::vector<std::string> before, added;
    uint64_t lost;
    qsizetype removed, replaced_by, added_from;
  };
  // "line N" is 7 bytes with its break; the first line after a drop is
  // "N earlier lines dropped (memo limit 20 bytes)", 45 characters.
  const std::vector<Case> cases = {
      {"lines added, none dropped", 21, {"line 1", "line 2"}, {"line 3"}, 0, 0, 0, 13},
      {"the oldest line goes", 20, {"line 1", "line 2"}, {"line 3"}, 0, 7, 46, 52},
      {"the oldest lines go and the first line's count changes",
       20,
       {"line 1", "line 2", "line 3", "line 4"},
       {"line 5"},
       0,
       46 + 7,
       46,
       52},
      {"every old line goes, and the first new one",
       20,
       {"line 1", "line 2"},
       {"line 3", "line 4", "line 5"},
       0,
       13,
       59,
       59},
      {"lines lost on the way take the rest", 21, {"line 1", "line 2"}, {}, 2, 13, 45, 45},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LineMemo memo;
    memo.SetByteLimit(c.limit);
    for (const std::string &text : c.before) memo.AddLine(text);
    const QString old_text = memo.toPlainText();
    const LineMemo::Before before = memo.Snapshot();
    memo.LinesLost(c.lost);
    memo.AddLines(c.added);
    const LineMemo::Edit edit = memo.EditSince(before);
    EXPECT_EQ(edit.removed, c.removed);
    EXPECT_EQ(edit.replaced_by, c.replaced_by);
    EXPECT_EQ(edit.added_from, c.added_from);
    EXPECT_EQ(Applied(old_text, edit, memo.toPlainText()), memo.toPlainText());
  }
}

// Whatever comes and goes, what a screen reader is told adds up to the text,
// and it keeps what is left of the old text rather than hearing it again.
TEST(LineMemoBoundTest, WhatScreenReadersAreToldAlwaysAddsUpToTheText) {
  std::mt19937 random(2028);
  const std::vector<std::string> pieces = {"a",    "bc",    "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80", "",
                                           "d\ne", "f\r\ng"};
  LineMemo memo;
  int kept_part = 0;
  for (int step = 0; step < 20000; ++step) {
    const QString old_text = memo.toPlainText();
    const LineMemo::Before before = memo.Snapshot();
    const unsigned what = random() % 10;
    if (what < 7) {
      std::vector<std::string> texts(1 + random() % 4);
      for (std::string &text : texts)
        for (unsigned n = random() % 6; n > 0; --n) text += pieces[random() % pieces.size()];
      memo.AddLines(texts);
    } else if (what < 8) {
      memo.LinesLost(random() % 3);
    } else {
      memo.SetByteLimit(8 + random() % 80);
    }
    const LineMemo::Edit edit = memo.EditSince(before);
    const QString text = memo.toPlainText();
    ASSERT_LE(0, edit.removed);
    ASSERT_LE(edit.removed, old_text.size());
    ASSERT_LE(0, edit.replaced_by);
    ASSERT_LE(edit.replaced_by, edit.added_from);
    ASSERT_LE(edit.added_from, text.size());
    ASSERT_EQ(text.mid(edit.replaced_by, edit.added_from - edit.replaced_by), old_text.mid(edit.removed))
        << "step " << step;
    if (edit.removed > 0 && edit.removed < old_text.size()) ++kept_part;
  }
  EXPECT_GT(kept_part, 100);
}

// A line longer than the memo draws ends with a mark that counts what is
// not drawn; copy and the accessibility interface still give all of it.
TEST(LineMemoLongLineTest, TheDrawnPartEndsWithAMarkThatCountsTheRest) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    const char *name;
    std::string line;
    qsizetype drawn;
    QString mark;
  } cases[] = {
      {"drawn whole", std::string(20000, 'x'), 20000, ""},
      {"one more", std::string(20001, 'x'), 20000, "\u2026 1 more characters"},
      {"a long ID", "ID: " + std::string(16000000, '7'), 20000, "\u2026 15980004 more characters"},
      // A pair is never cut: the drawn part ends before it.
      {"a pair at the cut", std::string(19999, 'x') + smile + "yy", 19999, "\u2026 4 more characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LineMemo memo;
    memo.AddLines({"first", c.line, "last"});
    EXPECT_EQ(memo.PaintText(1).size(), c.drawn);
    EXPECT_EQ(memo.LongLineMark(1), c.mark);
    EXPECT_EQ(memo.LongLineMark(0), "");
    memo.selectAll();
    QApplication::clipboard()->clear();
    memo.copy();
    const QString whole = "first\n" + QString::fromStdString(c.line) + "\nlast";
    EXPECT_EQ(QApplication::clipboard()->text(), whole);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), whole);
    const QString line = QString::fromStdString(c.line);
    EXPECT_EQ(accessible->textInterface()->text(6, 6 + static_cast<int>(line.size())), line);
  }
}

// Scrolled fully right (End), the end of a line is in view: the last
// character of a marker at its end, or the mark of a line not drawn whole.
// What counts is how the font draws each character, not an average width: in
// "Monospace" at 12 pixels (a 9-point desktop font) a character advances
// 7.22 pixels, not 7; a tab goes on to the next 80 pixels; "ǆ" comes from a
// fallback font nearly twice as wide; an accent takes no room of its own.
TEST(LineMemoLongLineTest, TheEndOfALineCanBeScrolledIntoView) {
  struct Case {
    const char *name;
    const char *family;
    std::string line;
    bool mark;  // the line is not drawn whole: its mark must come into view
  } cases[] = {
      {"600 characters", "Monospace", std::string(595, 'x') + "<END>", false},
      {"600 in a proportional font", "DejaVu Sans", std::string(595, 'W') + "<END>", false},
      {"kerned pairs", "DejaVu Sans", Times("AV", 300) + "<END>", false},
      {"tabs", "Monospace", Times("a\t", 60) + "<END>", false},
      {"only tabs", "Monospace", std::string(60, '\t') + "<END>", false},
      {"45,000 characters", "Monospace", std::string(45000, 'x'), true},
      {"45,000 with tabs", "Monospace", Times("ab\t", 15000), true},
      {"wide characters", "Monospace", Times("\xC7\x86", 300) + "<END>", false},
      {"combining characters", "Monospace", Times("e\xCC\x81", 300) + "<END>", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LineMemo memo;
    QFont font(QString::fromLatin1(c.family));
    font.setPixelSize(12);
    memo.setFont(font);
    memo.resize(400, 200);
    memo.show();
    memo.AddLines({"first", c.line, "last"});
    memo.verticalScrollBar()->setValue(0);
    const qsizetype end = 6 + memo.LineText(1).size() - 1;  // the marker's ">"
    const auto target = [&] { return c.mark ? memo.LongLineMarkRect(1) : memo.CharacterRect(end); };
    const auto in_view = [&] {
      const QRect rect = target();
      return !rect.isEmpty() && rect.left() >= 0 && rect.right() < memo.viewport()->width();
    };
    // A line is measured as drawn once it is painted: End again meanwhile.
    EXPECT_TRUE(TurnUntil([&] {
      QTest::keyClick(&memo, Qt::Key_End);
      return in_view();
    })) << "end at x "
        << target().left() << ".." << target().right() << ", viewport " << memo.viewport()->width()
        << " wide, scrolled " << memo.horizontalScrollBar()->value() << " of "
        << memo.horizontalScrollBar()->maximum();
    if (!c.mark) {
      EXPECT_EQ(memo.LineText(1).right(5), "<END>");
    }
  }
}

// A line separator would end the laid-out line, and the rest of the line
// would not be drawn: each is drawn as a blank in its place, every character
// after it too. Copy still gives what came.
TEST(LineMemoLongLineTest, LineAndParagraphSeparatorsAreDrawnAsBlanks) {
  LineMemo memo;
  memo.resize(400, 200);
  memo.show();
  const QString line = QString::fromUtf16(u"a\u2028bc\u2029d<END>");
  memo.AddLines({"first", line.toStdString()});
  EXPECT_EQ(memo.PaintText(1), "a bc d<END>");
  for (qsizetype column = 1; column < line.size(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_GT(memo.CharacterRect(6 + column).left(), memo.CharacterRect(6 + column - 1).left());
  }
  EXPECT_TRUE(memo.toPlainText() == "first\n" + line);
}

// A shown memo of numbered lines, for the mouse.
class LineMemoMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> lines = {"MIB: 1.3.6.1.4.1.32473.1.1\tData: hello world",
                                      "Trap v.1 from: 127.0.0.1:1025\tLength: 202"};
    for (int i = 2; i < 500; ++i) lines.push_back("line " + std::to_string(i));
    memo.AddLines(lines);
    memo.resize(400, 200);
    memo.show();
    memo.verticalScrollBar()->setValue(0);
  }
  // A point just inside the left edge of character Column of line Line, in
  // the viewport: a click there lands before that character.
  QPoint At(qsizetype line, qsizetype column) {
    const QString text = memo.toPlainText();
    qsizetype offset = 0;
    for (qsizetype i = 0; i < line; ++i) offset = text.indexOf('\n', offset) + 1;
    const QRect rect = memo.CharacterRect(offset + column);
    return QPoint(rect.left() + 1, rect.center().y());
  }
  LineMemo memo;
};

TEST_F(LineMemoMouseTest, ADoubleClickTakesAWordAndATripleClickALine) {
  struct Case {
    qsizetype line, column;
    QString word;
  } cases[] = {
      {0, 0, "MIB"},    {0, 12, "1.3.6.1.4.1.32473.1.1"},  // an OID is one word
      {0, 36, "hello"}, {1, 17, "127.0.0.1"},              // so is an address, without its port
      {1, 27, "1025"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word.toStdString());
    const QPoint point = At(c.line, c.column);
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(memo.selectedText(), c.word);
    // The third click of the same burst takes the line, with its break.
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_EQ(memo.selectedText(), memo.LineText(c.line) + "\n");
  }
  // A drag after a double click goes on by whole words.
  const QPoint from = At(0, 36);
  QTest::mouseDClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(memo.viewport(), At(0, 40));
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 40));
  EXPECT_EQ(memo.selectedText(), "hello world");
}

// A drag held still past the bottom edge scrolls on, and the selection with
// it, while the button stays down.
TEST_F(LineMemoMouseTest, ADragHeldPastTheBottomEdgeScrollsOn) {
  QScrollBar *bar = memo.verticalScrollBar();
  const QPoint start = At(0, 0);
  QTest::mousePress(memo.viewport(), Qt::LeftButton, Qt::NoModifier, start);
  const QPoint below(At(0, 8).x(), memo.viewport()->height() + 60);
  QTest::mouseMove(memo.viewport(), below);
  const int first_visible = bar->value();
  // The pointer does not move again; the view goes on by itself.
  ASSERT_TRUE(TurnUntil([&] { return bar->value() >= first_visible + 40; }));
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, below);
  const int shown = bar->value();
  // The selection runs from the press to the text at the bottom edge.
  EXPECT_TRUE(memo.selectedText().startsWith("MIB: 1.3.6.1")) << memo.selectedText().left(40).toStdString();
  const qsizetype end_line = memo.toPlainText().left(memo.SelectionEnd()).count('\n');
  EXPECT_GE(end_line, shown);
  EXPECT_LE(end_line, shown + bar->pageStep());
  // The same above the top edge.
  QTest::mousePress(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(shown, 2));
  const QPoint above(1, -60);
  QTest::mouseMove(memo.viewport(), above);
  ASSERT_TRUE(TurnUntil([&] { return bar->value() == 0; }));
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, above);
  EXPECT_TRUE(memo.selectedText().startsWith("MIB: 1.3.6.1"));
  EXPECT_TRUE(memo.selectedText().endsWith("\nli"));
}

// What the user selects becomes the X11 primary selection, for a middle-click
// paste elsewhere. The offscreen platform the tests run on has none, so
// there the test runs again in a process of its own on a virtual X server.
void RunOnVirtualX(const std::string &test_name) {
  const std::string xvfb = FindProgram("Xvfb");
  ASSERT_FALSE(xvfb.empty()) << "Xvfb (Debian package xvfb) is not installed";
  ChildProcess server({xvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  const std::optional<std::string> display = server.ReadLine(60s);
  ASSERT_TRUE(display) << "Xvfb did not start";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::vector<std::string> argv;
  // Under a cross build's emulator, the child runs under it too.
  std::istringstream emulator(CHILD_EMULATOR);
  for (std::string word; emulator >> word;) argv.push_back(word);
  argv.insert(argv.end(), {self, "--gtest_filter=" + test_name});
  ScratchDir dir;
  ChildProcess test(argv, dir.File("output.txt"),
                    {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + *display,
                     "LSAN_OPTIONS=suppressions=" TEST_SOURCE_DIR "/window/xcb_lsan.supp"});
  const int status = test.Wait(120s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadWholeFile(dir.File("output.txt"));
}

TEST_F(LineMemoMouseTest, SelectingSetsThePrimarySelection) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) {
    ASSERT_NE(qgetenv("QT_QPA_PLATFORM"), "xcb") << "no primary selection on X11";
    RunOnVirtualX("LineMemoMouseTest.SelectingSetsThePrimarySelection");
    return;
  }
  clipboard->setText("before", QClipboard::Selection);
  // A drag.
  QTest::mousePress(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(2, 0));
  QTest::mouseMove(memo.viewport(), At(3, 4));
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(3, 4));
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "line 2\nline");
  // A click selects nothing and leaves the primary selection as it was.
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(4, 1));
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "line 2\nline");
  // Shift extends from the click.
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::ShiftModifier, At(4, 4));
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "ine");
  // A word, then a line.
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 36));
  QTest::mouseDClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 36));
  QTest::mouseRelease(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 36));
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "hello");
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, At(0, 36));
  EXPECT_EQ(clipboard->text(QClipboard::Selection), "MIB: 1.3.6.1.4.1.32473.1.1\tData: hello world\n");
  // Ctrl+A.
  memo.setFocus();
  QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(QClipboard::Selection), memo.toPlainText());
  // The clipboard proper is another thing: only Ctrl+C fills it.
  clipboard->setText("clipboard");
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), memo.toPlainText());
}

}  // namespace

// A read-only memo for logs that grow by whole lines, fast: the receivers'
// memos, which a flood of traps fills with millions of lines.
//
// A QPlainTextEdit keeps about 230 bytes a line and lays out every line it
// is given; this view keeps the lines' bytes in large blocks with a small
// index (about 70 bytes a line of 45 characters) and lays out only the lines
// it paints. What users do with a memo stays: select with the mouse (Shift
// extends), Ctrl+A and Ctrl+C, a context menu with Copy and Select All,
// scrolling by wheel, keys and scroll bars, the font it is given, and its
// text and selection through the accessibility interface.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTextLayout;

class LineMemo : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)
  Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

 public:
  explicit LineMemo(QWidget *parent = nullptr);
  ~LineMemo() override;

  // Adds each text as a line at the end (a text holding CR LF, CR or LF
  // gives several lines), then scrolls to the end. UTF-8.
  void AddLines(const std::vector<std::string> &texts);
  void AddLine(std::string_view text);
  // Replaces the whole text, without a scroll.
  void SetText(std::string_view text);
  void clear();

  // The QPlainTextEdit names, for the form description and for tests.
  QString toPlainText() const;
  void setPlainText(const QString &text);
  void appendPlainText(const QString &text);
  bool isReadOnly() const { return true; }
  void setReadOnly(bool) {}

  // Lines held; an empty memo has none.
  qsizetype LineCount() const { return static_cast<qsizetype>(lines_.size()); }
  QString LineText(qsizetype index) const;
  // The start of a line that painting and hit tests lay out.
  QString PaintText(qsizetype index) const;
  // Characters of the whole text (UTF-16 units, a line break counting one).
  qsizetype CharacterCount() const;

  QString selectedText() const;
  void selectAll();
  void copy() const;
  // Selection as character offsets into toPlainText(); start == end: none.
  void SetSelection(qsizetype start, qsizetype end);
  qsizetype SelectionStart() const;
  qsizetype SelectionEnd() const;
  qsizetype CursorPosition() const;

  // The offset of a point in the viewport, and the viewport rectangle of a
  // character; for the accessibility interface.
  qsizetype OffsetAt(const QPoint &point) const;
  QRect CharacterRect(qsizetype offset) const;
  void ScrollToOffset(qsizetype offset);
  // The text between two character offsets.
  QString TextRange(qsizetype start, qsizetype end) const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Line {
    uint64_t char_start;  // offset of its first character in the whole text
    uint32_t chunk;
    uint32_t offset;
    uint32_t bytes;
    uint32_t chars;  // UTF-16 units
  };
  struct Chunk {
    std::unique_ptr<char[]> data;
    uint32_t size = 0;
    uint32_t used = 0;
  };
  // A place in the text: line and character column.
  struct Pos {
    qsizetype line = 0;
    qsizetype column = 0;
    bool operator<(const Pos &other) const {
      return line < other.line || (line == other.line && column < other.column);
    }
    bool operator==(const Pos &other) const = default;
  };

  void PushLine(std::string_view bytes);
  void AppendText(std::string_view text);
  void TextChanged(qsizetype inserted_from);
  std::string_view LineBytes(qsizetype index) const;
  void UpdateScrollBars();
  int LineHeight() const;
  int VisibleLines() const;
  QPointF LineOrigin(qsizetype index) const;
  void LayOut(QTextLayout &layout, const QString &text) const;
  Pos HitTest(const QPoint &point) const;
  Pos PosOf(qsizetype offset) const;
  qsizetype OffsetOf(const Pos &pos) const;

  std::vector<Chunk> chunks_;
  std::deque<Line> lines_;
  // Estimated widest line, in average character widths.
  uint64_t widest_ = 0;
  Pos anchor_;
  Pos cursor_;
};

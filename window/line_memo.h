// A read-only memo for logs that grow by whole lines, fast: the receivers'
// memos and the log, which a flood of traps fills with millions of lines.
//
// A QPlainTextEdit keeps about 230 bytes a line and lays out every line it is
// given; this view keeps the lines' bytes in large blocks with an index of 16
// bytes a line and lays out only the lines it paints. It keeps at most
// ByteLimit() bytes of text: past that the oldest whole lines go, and a first
// line says how many went. What users do in a text box stays: select with the
// mouse (Shift extends, a double click takes a word, a triple click a line, a
// drag past an edge scrolls on while the button is held), the X11 primary
// selection, Ctrl+A and Ctrl+C, a context menu with Copy and Select All,
// scrolling by wheel, keys and scroll bars, the font it is given, and its
// text and selection through the accessibility interface.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QTextLayout;

class LineMemo : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)
  Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

 public:
  // Text a memo keeps unless told otherwise: a flood never takes more.
  static constexpr std::size_t kDefaultByteLimit = 64 * 1024 * 1024;

  explicit LineMemo(QWidget *parent = nullptr);
  ~LineMemo() override;

  // Adds each text as a line at the end (a text holding CR LF, CR or LF
  // gives several lines), then scrolls to the end. UTF-8.
  void AddLines(const std::vector<std::string> &texts);
  void AddLine(std::string_view text);
  // Counts Count lines that went before they reached the memo. They came
  // after every line it holds, so those go too: what it shows stays the
  // newest text, whole.
  void LinesLost(uint64_t count);
  // Replaces the whole text, without a scroll.
  void SetText(std::string_view text);
  void clear();

  // The most bytes of text kept (each line counting one byte for its
  // break), up to 2 GiB; the newest line is kept whole even when it alone
  // is more (up to 1 GiB).
  void SetByteLimit(std::size_t bytes);
  std::size_t ByteLimit() const { return byte_limit_; }
  // Lines dropped since the memo was last emptied or replaced.
  uint64_t DroppedLines() const { return dropped_; }

  // The QPlainTextEdit names, for the form description and for tests.
  QString toPlainText() const;
  void setPlainText(const QString &text);
  void appendPlainText(const QString &text);
  bool isReadOnly() const { return true; }
  void setReadOnly(bool) {}
  // Nothing is typed here, so nothing is kept for an undo.
  bool isUndoRedoEnabled() const { return false; }

  // Lines shown, the count of dropped lines first when there is one; an
  // empty memo has none.
  qsizetype LineCount() const { return HeaderLines() + static_cast<qsizetype>(lines_.size()); }
  QString LineText(qsizetype index) const;
  // The start of a line that painting and hit tests lay out.
  QString PaintText(qsizetype index) const;
  // What is drawn after a line that is not drawn whole ("… 123 more
  // characters"); empty for a line that is.
  QString LongLineMark(qsizetype index) const;
  // Where that mark is drawn, in the viewport; empty for a line without one.
  QRect LongLineMarkRect(qsizetype index) const;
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

  // What accessibility clients are told when the text changes: the text as
  // it was before (Snapshot), and the change since then (EditSince): its
  // first Removed characters were replaced by the first Replaced_by of the
  // new text, and what lies from Added_from to the end was added. Lines go
  // only at the start and come only at the end, so that is every change.
  struct Before {
    qsizetype chars;         // CharacterCount()
    qsizetype header_chars;  // the first line's characters and its break, when lines were dropped
    uint32_t first_start;    // the oldest kept line's char_start
    uint64_t dropped;
  };
  struct Edit {
    qsizetype removed;
    qsizetype replaced_by;
    qsizetype added_from;
  };
  Before Snapshot() const;
  Edit EditSince(const Before &before) const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void timerEvent(QTimerEvent *event) override;

 private:
  // 16 bytes a line: a flood keeps millions of them.
  struct Line {
    uint32_t char_start;  // UTF-16 offset of its first character since the memo was emptied, modulo 2^32
    uint32_t chunk;
    uint32_t offset;
    uint32_t bytes;
  };
  struct Chunk {
    std::unique_ptr<char[]> data;
    uint32_t size = 0;
    uint32_t used = 0;
    uint32_t lines = 0;  // lines kept in it; a chunk without any is freed
  };
  // A place in the text: line (as LineCount counts them) and character column.
  struct Pos {
    qsizetype line = 0;
    qsizetype column = 0;
    bool operator<(const Pos &other) const {
      return line < other.line || (line == other.line && column < other.column);
    }
    bool operator==(const Pos &other) const = default;
  };
  // What a drag after the press extends by.
  enum class Unit { Character, Word, Line };

  qsizetype HeaderLines() const { return dropped_ > 0 ? 1 : 0; }
  qsizetype HeaderChars() const;
  char *ChunkSpace(uint32_t size, uint32_t *chunk_index);
  void PushLine(std::string_view bytes);
  void DropOldestLine();
  void AppendText(std::string_view text);
  void TextChanged(const Before &before);
  void TellTextChanged(const Before &before);
  std::string_view LineBytes(qsizetype index) const;
  qsizetype LineChars(qsizetype index) const;
  qsizetype LineStart(qsizetype index) const;
  void UpdateScrollBars();
  void MeasureFont();
  qreal Advance(char32_t character) const;
  qreal DrawnWidth(std::string_view bytes, qsizetype chars, bool *ascii = nullptr) const;
  void Reckon(std::string_view bytes, qsizetype chars, uint64_t number);
  void LayOutWidest();
  QRectF MarkBox(qreal text_end, const QString &mark) const;
  void Widen(qreal width);
  int LineHeight() const;
  int VisibleLines() const;
  QPointF LineOrigin(qsizetype index) const;
  void LayOut(QTextLayout &layout, const QString &text) const;
  Pos HitTest(const QPoint &point, bool on_character = false) const;
  Pos PosOf(qsizetype offset) const;
  qsizetype OffsetOf(const Pos &pos) const;
  Pos WordStart(const Pos &pos) const;
  Pos WordEnd(const Pos &pos) const;
  Pos LineEnd(const Pos &pos) const;
  void SelectUnitAt(const QPoint &point, Unit unit);
  void ExtendTo(const QPoint &point);
  void ScrollPastEdge();
  void PublishSelection() const;

  std::vector<Chunk> chunks_;
  std::vector<uint32_t> free_chunks_;
  // The chunk short lines are packed into; UINT32_MAX: none yet.
  uint32_t open_chunk_ = UINT32_MAX;
  std::deque<Line> lines_;
  // Characters (UTF-16 units) of the newest line.
  uint32_t last_chars_ = 0;
  // Bytes of the lines kept, one more each for its break.
  uint64_t text_bytes_ = 0;
  std::size_t byte_limit_ = kDefaultByteLimit;
  uint64_t dropped_ = 0;
  std::string header_;
  // The widest line in pixels as laid out, its mark included: the horizontal
  // range.
  qreal widest_ = 0;
  bool range_update_queued_ = false;
  // The widest line as DrawnWidth reckons it, of those it may be wrong about;
  // the line that took that lead is laid out once its batch is in, as
  // numbered by pushed_ (0: none).
  qreal reckoned_ = 0;
  uint64_t to_lay_out_ = 0;
  // Lines pushed since the memo was made.
  uint64_t pushed_ = 0;
  // The font's advance of each ASCII character, and whether they add up to
  // what the layout gives (no kerning, no ligatures): a line of ASCII is then
  // measured by its reckoning.
  struct AsciiAdvances {
    std::array<qreal, 128> advance{};
    bool exact = false;
  };
  AsciiAdvances ascii_;
  // The font's advance of the other characters lines brought lately.
  mutable std::unordered_map<char32_t, qreal> other_advance_;

  Pos anchor_;
  Pos cursor_;
  // The word or line a double or triple click took, which a drag keeps.
  Pos unit_start_;
  Pos unit_end_;
  Unit unit_ = Unit::Character;
  bool selecting_ = false;
  QPoint drag_point_;
  QBasicTimer edge_scroll_;
  // Runs for a double click's interval after one: a press meanwhile is
  // the third click.
  QBasicTimer triple_click_;
  QPoint triple_click_point_;
};

#include "window/line_memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Lines up to kPackedLineBytes are packed into blocks of kChunkBytes; a
// longer line gets a block of its own. A block so wastes at most
// kPackedLineBytes at its end, and goes once its last line has gone.
constexpr uint32_t kChunkBytes = 1024 * 1024;
constexpr uint32_t kPackedLineBytes = 64 * 1024;
constexpr uint32_t kNoChunk = UINT32_MAX;
// Blank space around the text, as a plain-text edit leaves it.
constexpr int kMargin = 4;
// A plain-text edit's tab stops.
constexpr qreal kTabStop = 80;
// Only this much of a line is laid out when painted or hit: a peer's
// megabyte-long line must not freeze the window at every paint. A mark after
// it says how much is not drawn; copy and the accessible text still give the
// whole line.
constexpr qsizetype kPaintChars = 20000;
// Advances of characters beyond ASCII kept for the next line's width.
constexpr std::size_t kAdvancesKept = 4096;
// How often a drag held past an edge scrolls on.
constexpr int kEdgeScrollMs = 50;

// The mark after a line not drawn whole, for the characters not drawn.
QString MarkText(qsizetype rest) { return QStringLiteral("\u2026 %1 more characters").arg(rest); }

// "64 MiB", "4 KiB" or "1000 bytes": the limit as the dropped-lines line
// names it.
std::string LimitText(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// The longest line kept: with the longest limit, what a memo holds stays
// below 4 Gi characters, so offsets inside it fit 32 bits.
constexpr std::size_t kMaxLineBytes = 1024 * 1024 * 1024;
constexpr std::size_t kMaxByteLimit = 2ull * 1024 * 1024 * 1024;

// A UTF-8 line's length in UTF-16 units, as QString::fromUtf8 gives it.
uint32_t Utf16Length(std::string_view bytes) {
  // Most lines are ASCII: one pass that the compiler vectorizes tells.
  unsigned char high = 0;
  for (char c : bytes) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return static_cast<uint32_t>(bytes.size());
  return static_cast<uint32_t>(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).size());
}

class LineMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LineMemoAccessible(LineMemo *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

  void *interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return memo()->toPlainText();
    return QAccessibleWidget::text(kind);
  }

  // QAccessibleTextInterface, in character offsets into the whole text.
  void selection(int index, int *start, int *end) const override {
    *start = *end = 0;
    if (index == 0 && memo()->SelectionStart() != memo()->SelectionEnd()) {
      *start = static_cast<int>(memo()->SelectionStart());
      *end = static_cast<int>(memo()->SelectionEnd());
    }
  }
  int selectionCount() const override { return memo()->SelectionStart() != memo()->SelectionEnd() ? 1 : 0; }
  void addSelection(int start, int end) override { memo()->SetSelection(start, end); }
  void removeSelection(int index) override {
    if (index == 0) memo()->SetSelection(memo()->CursorPosition(), memo()->CursorPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) memo()->SetSelection(start, end);
  }
  int cursorPosition() const override { return static_cast<int>(memo()->CursorPosition()); }
  void setCursorPosition(int position) override { memo()->SetSelection(position, position); }
  QString text(int start, int end) const override { return memo()->TextRange(start, end); }
  int characterCount() const override { return static_cast<int>(memo()->CharacterCount()); }
  QRect characterRect(int offset) const override {
    const QRect rect = memo()->CharacterRect(offset);
    return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  }
  int offsetAtPoint(const QPoint &point) const override {
    return static_cast<int>(memo()->OffsetAt(memo()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int) override { memo()->ScrollToOffset(start); }
  QString attributes(int offset, int *start, int *end) const override {
    *start = *end = offset;
    return QString();
  }

 private:
  LineMemo *memo() const { return static_cast<LineMemo *>(widget()); }
};

QAccessibleInterface *LineMemoAccessibleFactory(const QString &class_name, QObject *object) {
  if (class_name == QLatin1String("LineMemo") && object != nullptr && object->isWidgetType())
    return new LineMemoAccessible(static_cast<LineMemo *>(object));
  return nullptr;
}

}  // namespace

LineMemo::LineMemo(QWidget *parent) : QAbstractScrollArea(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(LineMemoAccessibleFactory);
    return true;
  }();
  (void)factory_installed;
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MeasureFont();
  UpdateScrollBars();
}

LineMemo::~LineMemo() = default;

// ------------------------------------------------------------------ storage

// Room for Size bytes; returns its offset in the chunk *ChunkIndex.
char *LineMemo::ChunkSpace(uint32_t size, uint32_t *chunk_index) {
  const auto new_chunk = [this](uint32_t chunk_size) {
    uint32_t index = 0;
    if (!free_chunks_.empty()) {
      index = free_chunks_.back();
      free_chunks_.pop_back();
    } else {
      index = static_cast<uint32_t>(chunks_.size());
      chunks_.emplace_back();
    }
    Chunk &chunk = chunks_[index];
    chunk.data = std::make_unique_for_overwrite<char[]>(chunk_size);
    chunk.size = chunk_size;
    chunk.used = 0;
    chunk.lines = 0;
    return index;
  };
  uint32_t index = 0;
  if (size > kPackedLineBytes) {
    index = new_chunk(size);
  } else {
    if (open_chunk_ == kNoChunk || chunks_[open_chunk_].size - chunks_[open_chunk_].used < size) {
      const uint32_t full = open_chunk_;
      open_chunk_ = new_chunk(kChunkBytes);
      // A full block whose lines have all gone is not needed any more.
      if (full != kNoChunk && chunks_[full].lines == 0) {
        chunks_[full] = Chunk{};
        free_chunks_.push_back(full);
      }
    }
    index = open_chunk_;
  }
  Chunk &chunk = chunks_[index];
  char *at = chunk.data.get() + chunk.used;
  chunk.used += size;
  ++chunk.lines;
  *chunk_index = index;
  return at;
}

void LineMemo::PushLine(std::string_view bytes) {
  const uint32_t size = static_cast<uint32_t>(std::min(bytes.size(), kMaxLineBytes));
  bytes = bytes.substr(0, size);
  uint32_t chunk = 0;
  char *at = ChunkSpace(size, &chunk);
  if (size > 0) std::memcpy(at, bytes.data(), size);
  const uint32_t chars = Utf16Length(bytes);
  Line line{0, chunk, static_cast<uint32_t>(at - chunks_[chunk].data.get()), size};
  if (!lines_.empty()) line.char_start = lines_.back().char_start + last_chars_ + 1;
  last_chars_ = chars;
  Reckon(bytes, chars, ++pushed_);
  lines_.push_back(line);
  text_bytes_ += uint64_t{size} + 1;
  // The newest line stays, whatever its size.
  while (text_bytes_ > byte_limit_ && lines_.size() > 1) DropOldestLine();
}

void LineMemo::DropOldestLine() {
  const Line line = lines_.front();
  lines_.pop_front();
  text_bytes_ -= uint64_t{line.bytes} + 1;
  ++dropped_;
  Chunk &chunk = chunks_[line.chunk];
  if (--chunk.lines == 0 && line.chunk != open_chunk_) {
    chunk = Chunk{};
    free_chunks_.push_back(line.chunk);
  }
}

// Splits at CR LF, CR and LF, as a plain-text edit does.
void LineMemo::AppendText(std::string_view text) {
  // The next CR and the next LF, each found with memchr: a pushed request
  // may be megabytes without a break.
  const auto next = [&text](char c, std::size_t from) {
    const void *at = from < text.size() ? std::memchr(text.data() + from, c, text.size() - from) : nullptr;
    return at == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char *>(at) - text.data());
  };
  std::size_t cr = next('\r', 0), lf = next('\n', 0), start = 0;
  while (std::min(cr, lf) < text.size()) {
    const std::size_t end = std::min(cr, lf);
    PushLine(text.substr(start, end - start));
    start = end + 1;
    if (end == cr && lf == end + 1) start = end + 2;  // CR LF
    if (cr < start) cr = next('\r', start);
    if (lf < start) lf = next('\n', start);
  }
  PushLine(text.substr(start));
}

qsizetype LineMemo::HeaderChars() const {
  return dropped_ > 0 ? static_cast<qsizetype>(header_.size()) + 1 : 0;
}

std::string_view LineMemo::LineBytes(qsizetype index) const {
  if (index < HeaderLines()) return header_;
  const Line &line = lines_[static_cast<std::size_t>(index - HeaderLines())];
  return std::string_view(chunks_[line.chunk].data.get() + line.offset, line.bytes);
}

// A line's characters are what lies before the next line's start, less its
// break; the newest line's are kept on their own.
qsizetype LineMemo::LineChars(qsizetype index) const {
  if (index < HeaderLines()) return static_cast<qsizetype>(header_.size());
  const std::size_t kept = static_cast<std::size_t>(index - HeaderLines());
  if (kept + 1 == lines_.size()) return last_chars_;
  return static_cast<uint32_t>(lines_[kept + 1].char_start - lines_[kept].char_start - 1);
}

qsizetype LineMemo::LineStart(qsizetype index) const {
  if (index < HeaderLines()) return 0;
  const Line &line = lines_[static_cast<std::size_t>(index - HeaderLines())];
  return HeaderChars() + static_cast<uint32_t>(line.char_start - lines_.front().char_start);
}

QString LineMemo::LineText(qsizetype index) const {
  if (index < 0 || index >= LineCount()) return QString();
  const std::string_view bytes = LineBytes(index);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString LineMemo::PaintText(qsizetype index) const {
  if (index < 0 || index >= LineCount()) return QString();
  // A UTF-8 character is at most 4 bytes and gives at least one UTF-16 unit,
  // so these bytes hold every character that is laid out.
  const std::string_view bytes = LineBytes(index).substr(0, 4 * static_cast<std::size_t>(kPaintChars));
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (text.size() > kPaintChars) {
    // Never half a surrogate pair at the end.
    text.truncate(text.at(kPaintChars - 1).isHighSurrogate() ? kPaintChars - 1 : kPaintChars);
  }
  // The layout would end the line at a line separator and draw nothing after
  // it: drawn as blanks, each stays one character in its place.
  if (text.contains(QChar::LineSeparator) || text.contains(QChar::ParagraphSeparator)) {
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
  }
  return text;
}

QString LineMemo::LongLineMark(qsizetype index) const {
  if (index < 0 || index >= LineCount() || LineChars(index) <= kPaintChars) return QString();
  return MarkText(LineChars(index) - PaintText(index).size());
}

QRect LineMemo::LongLineMarkRect(qsizetype index) const {
  const QString mark = LongLineMark(index);
  if (mark.isEmpty()) return QRect();
  QTextLayout layout;
  LayOut(layout, PaintText(index));
  const QPointF origin = LineOrigin(index);
  return MarkBox(layout.lineAt(0).naturalTextWidth(), mark).translated(origin).toAlignedRect();
}

qsizetype LineMemo::CharacterCount() const {
  if (LineCount() == 0) return 0;
  return LineStart(LineCount() - 1) + LineChars(LineCount() - 1);
}

void LineMemo::AddLines(const std::vector<std::string> &texts) {
  if (texts.empty()) return;
  const Before before = Snapshot();
  for (const std::string &text : texts) AppendText(text);
  TextChanged(before);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LineMemo::AddLine(std::string_view text) { AddLines({std::string(text)}); }

void LineMemo::LinesLost(uint64_t count) {
  if (count == 0) return;
  const Before before = Snapshot();
  while (!lines_.empty()) DropOldestLine();
  dropped_ += count;
  TextChanged(before);
}

void LineMemo::SetText(std::string_view text) {
  clear();
  const Before before = Snapshot();
  AppendText(text);
  TextChanged(before);
}

void LineMemo::clear() {
  const qsizetype had_chars = CharacterCount();
  lines_.clear();
  chunks_.clear();
  free_chunks_.clear();
  open_chunk_ = kNoChunk;
  text_bytes_ = 0;
  dropped_ = 0;
  header_.clear();
  widest_ = 0;
  reckoned_ = 0;
  to_lay_out_ = 0;
  anchor_ = cursor_ = unit_start_ = unit_end_ = Pos{};
  UpdateScrollBars();
  viewport()->update();
  if (had_chars > 0 && QAccessible::isActive()) {
    // The text is gone: clients hear how much went, in blanks.
    QAccessibleTextRemoveEvent event(this, 0, QString(had_chars, u' '));
    QAccessible::updateAccessibility(&event);
  }
}

void LineMemo::SetByteLimit(std::size_t bytes) {
  byte_limit_ = std::clamp<std::size_t>(bytes, 1, kMaxByteLimit);
  const Before before = Snapshot();
  while (text_bytes_ > byte_limit_ && lines_.size() > 1) DropOldestLine();
  TextChanged(before);
}

LineMemo::Before LineMemo::Snapshot() const {
  return {CharacterCount(), HeaderChars(), lines_.empty() ? 0 : lines_.front().char_start, dropped_};
}

// After lines were added, and dropped: the first line's count, the places
// of the selection, the scroll range, the screen and the accessibility
// clients follow.
void LineMemo::TextChanged(const Before &before) {
  const bool dropped = dropped_ != before.dropped;
  if (dropped) {
    const qsizetype header_before = before.dropped > 0 ? 1 : 0;
    const qsizetype gone = static_cast<qsizetype>(dropped_ - before.dropped);
    header_ = std::to_string(dropped_) + " earlier lines dropped (memo limit " + LimitText(byte_limit_) + ")";
    // A place in a line that went moves to the start of the oldest line kept.
    const auto follow = [&](Pos &pos) {
      if (pos.line < header_before) {
        pos.column = std::min<qsizetype>(pos.column, static_cast<qsizetype>(header_.size()));
        return;
      }
      const qsizetype kept = pos.line - header_before - gone;
      pos = kept < 0 ? Pos{HeaderLines(), 0} : Pos{HeaderLines() + kept, pos.column};
    };
    for (Pos *pos : {&anchor_, &cursor_, &unit_start_, &unit_end_}) follow(*pos);
  }
  LayOutWidest();
  UpdateScrollBars();
  viewport()->update();
  if (QAccessible::isActive()) TellTextChanged(before);
}

LineMemo::Edit LineMemo::EditSince(const Before &before) const {
  const qsizetype now = CharacterCount();
  if (dropped_ == before.dropped) return {0, 0, before.chars};
  // The old lines' text: from its oldest line's start, this many characters
  // (less than none when the first line stood alone, without its break).
  const qsizetype old_lines = before.chars - before.header_chars;
  const qsizetype went =
      lines_.empty() ? old_lines + 1
                     : static_cast<qsizetype>(uint32_t(lines_.front().char_start - before.first_start));
  // None of the old text is left: all of it is replaced.
  if (old_lines <= 0 || went > old_lines) return {before.chars, now, now};
  return {before.header_chars + went, HeaderChars(), HeaderChars() + old_lines - went};
}

// Clients keep a copy of the text and follow it by what each event says went
// and came. The AT-SPI bridge reads an update's texts from the event: it is
// always one of the text events, never a bare one.
void LineMemo::TellTextChanged(const Before &before) {
  const Edit edit = EditSince(before);
  if (edit.removed > 0 || edit.replaced_by > 0) {
    // The text that went is gone: clients hear how much, as a text editor
    // tells them, in blanks.
    QAccessibleTextUpdateEvent event(this, 0, QString(edit.removed, u' '), TextRange(0, edit.replaced_by));
    QAccessible::updateAccessibility(&event);
  }
  const qsizetype now = CharacterCount();
  if (edit.added_from < now) {
    QAccessibleTextInsertEvent event(this, static_cast<int>(edit.added_from),
                                     TextRange(edit.added_from, now));
    QAccessible::updateAccessibility(&event);
  }
}

QString LineMemo::toPlainText() const { return TextRange(0, CharacterCount()); }

void LineMemo::setPlainText(const QString &text) { SetText(text.toStdString()); }

void LineMemo::appendPlainText(const QString &text) { AddLine(text.toStdString()); }

// ------------------------------------------------------- offsets and places

LineMemo::Pos LineMemo::PosOf(qsizetype offset) const {
  if (LineCount() == 0 || offset <= 0) return Pos{};
  if (offset < HeaderChars()) return Pos{0, offset};
  if (lines_.empty()) return Pos{0, static_cast<qsizetype>(header_.size())};
  // Starts count from the oldest line kept, in 32-bit arithmetic that wraps.
  const uint32_t base = lines_.front().char_start;
  const uint64_t target = static_cast<uint64_t>(offset - HeaderChars());
  const auto after =
      std::upper_bound(lines_.begin(), lines_.end(), target, [base](uint64_t value, const Line &line) {
        return value < static_cast<uint32_t>(line.char_start - base);
      });
  const qsizetype index = HeaderLines() + std::max<qsizetype>(0, (after - lines_.begin()) - 1);
  return Pos{index, std::min<qsizetype>(offset - LineStart(index), LineChars(index))};
}

qsizetype LineMemo::OffsetOf(const Pos &pos) const {
  if (LineCount() == 0) return 0;
  const qsizetype index = std::clamp<qsizetype>(pos.line, 0, LineCount() - 1);
  return LineStart(index) + std::clamp<qsizetype>(pos.column, 0, LineChars(index));
}

QString LineMemo::TextRange(qsizetype start, qsizetype end) const {
  start = std::clamp<qsizetype>(start, 0, CharacterCount());
  end = std::clamp<qsizetype>(end, start, CharacterCount());
  if (start == end) return QString();
  const Pos from = PosOf(start);
  const Pos to = PosOf(end);
  QString text;
  for (qsizetype index = from.line; index <= to.line; ++index) {
    const QString line = LineText(index);
    const qsizetype first = index == from.line ? from.column : 0;
    const qsizetype last = index == to.line ? to.column : line.size();
    if (index != from.line) text += QLatin1Char('\n');
    text += line.mid(first, last - first);
  }
  return text;
}

qsizetype LineMemo::SelectionStart() const { return OffsetOf(std::min(anchor_, cursor_)); }
qsizetype LineMemo::SelectionEnd() const { return OffsetOf(std::max(anchor_, cursor_)); }
qsizetype LineMemo::CursorPosition() const { return OffsetOf(cursor_); }

void LineMemo::SetSelection(qsizetype start, qsizetype end) {
  anchor_ = PosOf(std::clamp<qsizetype>(start, 0, CharacterCount()));
  cursor_ = PosOf(std::clamp<qsizetype>(end, 0, CharacterCount()));
  viewport()->update();
}

QString LineMemo::selectedText() const { return TextRange(SelectionStart(), SelectionEnd()); }

void LineMemo::selectAll() { SetSelection(0, CharacterCount()); }

void LineMemo::copy() const {
  const QString text = selectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// What is selected becomes the X11 primary selection, for a middle-click
// paste elsewhere, as in any text box there.
void LineMemo::PublishSelection() const {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard->supportsSelection()) return;
  const QString text = selectedText();
  if (!text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

// Words as the text boundaries of Unicode give them: "127.0.0.1" and
// "1.3.6.1.4.1" are one word each, a run of letters or digits is one.
LineMemo::Pos LineMemo::WordStart(const Pos &pos) const {
  const QString text = PaintText(pos.line);
  const qsizetype column = std::clamp<qsizetype>(pos.column, 0, text.size());
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(column);
  if (finder.isAtBoundary()) return Pos{pos.line, column};
  return Pos{pos.line, std::max<qsizetype>(0, finder.toPreviousBoundary())};
}

LineMemo::Pos LineMemo::WordEnd(const Pos &pos) const {
  const QString text = PaintText(pos.line);
  const qsizetype column = std::clamp<qsizetype>(pos.column, 0, text.size());
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(column);
  if (finder.isAtBoundary()) return Pos{pos.line, column};
  const qsizetype next = finder.toNextBoundary();
  return Pos{pos.line, next < 0 ? text.size() : next};
}

// A whole line is taken with its break, as a plain-text edit takes it.
LineMemo::Pos LineMemo::LineEnd(const Pos &pos) const {
  if (pos.line + 1 < LineCount()) return Pos{pos.line + 1, 0};
  return Pos{pos.line, LineChars(pos.line)};
}

void LineMemo::SelectUnitAt(const QPoint &point, Unit unit) {
  unit_ = unit;
  if (LineCount() == 0) return;
  if (unit == Unit::Line) {
    const Pos at = HitTest(point);
    unit_start_ = Pos{at.line, 0};
    unit_end_ = LineEnd(at);
  } else {
    // The word of the character under the pointer; past a line's end, the
    // last one.
    Pos at = HitTest(point, true);
    at.column = std::min<qsizetype>(at.column, std::max<qsizetype>(0, PaintText(at.line).size() - 1));
    unit_start_ = WordStart(at);
    unit_end_ = WordEnd(Pos{at.line, at.column + 1});
  }
  anchor_ = unit_start_;
  cursor_ = unit_end_;
  viewport()->update();
}

// The selection follows the pointer, by characters, words or lines as the
// press began it. A pointer past an edge selects up to the text at that edge.
void LineMemo::ExtendTo(const QPoint &point) {
  const QRect area = viewport()->rect();
  const QPoint inside(std::clamp(point.x(), area.left(), area.right()),
                      std::clamp(point.y(), area.top(), area.bottom()));
  const Pos at = HitTest(inside);
  switch (unit_) {
    case Unit::Character:
      cursor_ = at;
      break;
    case Unit::Word:
      if (at < unit_start_) {
        anchor_ = unit_end_;
        cursor_ = WordStart(at);
      } else {
        anchor_ = unit_start_;
        cursor_ = std::max(unit_end_, WordEnd(at));
      }
      break;
    case Unit::Line:
      if (at < unit_start_) {
        anchor_ = unit_end_;
        cursor_ = Pos{at.line, 0};
      } else {
        anchor_ = unit_start_;
        cursor_ = std::max(unit_end_, LineEnd(at));
      }
      break;
  }
  viewport()->update();
}

// ------------------------------------------------------------------ display

int LineMemo::LineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LineMemo::VisibleLines() const { return std::max(1, (viewport()->height() - kMargin) / LineHeight()); }

void LineMemo::UpdateScrollBars() {
  const int visible = VisibleLines();
  QScrollBar *vertical = verticalScrollBar();
  const qsizetype last_top = std::max<qsizetype>(0, LineCount() - visible);
  vertical->setRange(0, static_cast<int>(std::min<qsizetype>(last_top, INT32_MAX)));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);
  QScrollBar *horizontal = horizontalScrollBar();
  const qreal widest = std::max(widest_, DrawnWidth(header_, static_cast<qsizetype>(header_.size())));
  const int width =
      static_cast<int>(std::min<qreal>(std::ceil(widest) + 2 * kMargin, static_cast<qreal>(INT32_MAX / 2)));
  horizontal->setRange(0, std::max(0, width - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
}

// The advances that DrawnWidth adds up, for the font as it is now: each is
// the advance the layout gives the character. The window's memos share a
// font, so each font is measured once.
void LineMemo::MeasureFont() {
  other_advance_.clear();
  static std::map<QString, AsciiAdvances> measured;  // by QFont::key()
  const auto known = measured.find(font().key());
  if (known != measured.end()) {
    ascii_ = known->second;
    return;
  }
  const QFontMetricsF metrics(font());
  for (std::size_t c = 0; c < ascii_.advance.size(); ++c)
    ascii_.advance[c] = metrics.horizontalAdvance(QString(QChar(static_cast<char16_t>(c))));
  // Every pair of printable characters side by side, laid out at once.
  QString pairs;
  qreal sum = 0;
  for (char16_t first = 0x20; first < 0x7F; ++first) {
    for (char16_t second = 0x20; second < 0x7F; ++second) {
      pairs += QChar(first);
      pairs += QChar(second);
      sum += ascii_.advance[first] + ascii_.advance[second];
    }
  }
  ascii_.exact = std::abs(metrics.horizontalAdvance(pairs) - sum) < 1.0 / 64;
  measured.emplace(font().key(), ascii_);
}

// A line's width as it comes. A line of ASCII whose width is its reckoning
// widens the range at once. Another is laid out, after its batch, only when
// it is reckoned wider than every line before it: a flood of lines costs
// at most one layout a batch.
void LineMemo::Reckon(std::string_view bytes, qsizetype chars, uint64_t number) {
  bool ascii = false;
  const qreal width = DrawnWidth(bytes, chars, &ascii);
  if (ascii && ascii_.exact) {
    widest_ = std::max(widest_, width);
  } else if (width > reckoned_) {
    reckoned_ = width;
    to_lay_out_ = number;
  }
}

void LineMemo::LayOutWidest() {
  const uint64_t number = std::exchange(to_lay_out_, 0);
  const uint64_t before_kept = pushed_ - lines_.size();
  if (number <= before_kept) return;  // it went meanwhile
  const qsizetype index = HeaderLines() + static_cast<qsizetype>(number - before_kept - 1);
  QTextLayout layout;
  LayOut(layout, PaintText(index));
  const qreal text_width = layout.lineAt(0).naturalTextWidth();
  const QString mark = LongLineMark(index);
  widest_ = std::max(widest_, mark.isEmpty() ? text_width : MarkBox(text_width, mark).right());
}

qreal LineMemo::Advance(char32_t character) const {
  // Drawn as blanks (PaintText).
  if (character == QChar::LineSeparator || character == QChar::ParagraphSeparator) return ascii_.advance[' '];
  const auto known = other_advance_.find(character);
  if (known != other_advance_.end()) return known->second;
  // A peer's text may hold any characters: the cache stays small.
  if (other_advance_.size() >= kAdvancesKept) other_advance_.clear();
  const qreal advance = QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&character, 1));
  other_advance_.emplace(character, advance);
  return advance;
}

// The width of a line when drawn, its mark included: the advances of the
// characters laid out, with the layout's tab stops. A line in a font without
// kerning, of characters that are not shaped together, comes out as wide as
// it is drawn; painting measures the lines it draws, and a wider one widens
// the range.
qreal LineMemo::DrawnWidth(std::string_view bytes, qsizetype chars, bool *ascii) const {
  const auto follows = [&bytes](std::size_t at, std::size_t count) {
    if (bytes.size() - at <= count) return false;
    for (std::size_t i = 1; i <= count; ++i)
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return false;
    return true;
  };
  qreal x = 0;
  qsizetype units = 0;
  if (ascii != nullptr) *ascii = true;
  for (std::size_t at = 0; at < bytes.size() && units < kPaintChars;) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c == '\t') {
      x = (std::floor(x / kTabStop) + 1) * kTabStop;
      ++units;
      ++at;
      continue;
    }
    if (c < 0x80) {
      x += ascii_.advance[c];
      ++units;
      ++at;
      continue;
    }
    // A UTF-8 sequence; a byte that starts none is one U+FFFD, as
    // QString::fromUtf8 reads it.
    if (ascii != nullptr) *ascii = false;
    char32_t character = 0xFFFD;
    std::size_t length = 1;
    if (c >= 0xC2 && c <= 0xDF && follows(at, 1)) {
      character = c & 0x1Fu;
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF && follows(at, 2)) {
      character = c & 0x0Fu;
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4 && follows(at, 3)) {
      character = c & 0x07u;
      length = 4;
    }
    for (std::size_t i = 1; i < length; ++i) character = (character << 6) | (bytes[at + i] & 0x3Fu);
    x += Advance(character);
    units += character >= 0x10000 ? 2 : 1;
    at += length;
  }
  if (chars <= kPaintChars) return x;
  return MarkBox(x, MarkText(chars - std::min(units, kPaintChars))).right();
}

// The mark of a line not drawn whole, set apart from the text that ends at
// Text_end.
QRectF LineMemo::MarkBox(qreal text_end, const QString &mark) const {
  const QFontMetricsF metrics(font());
  const qreal gap = fontMetrics().averageCharWidth();
  return QRectF(text_end + gap, 0, metrics.horizontalAdvance(mark) + gap, LineHeight());
}

// A line drawn wider than it was reckoned widens the range, once this paint
// is done: every character a paint shows can then be scrolled to.
void LineMemo::Widen(qreal width) {
  if (width <= widest_) return;
  widest_ = width;
  if (range_update_queued_) return;
  range_update_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        range_update_queued_ = false;
        UpdateScrollBars();
      },
      Qt::QueuedConnection);
}

QPointF LineMemo::LineOrigin(qsizetype index) const {
  return QPointF(kMargin - horizontalScrollBar()->value(),
                 kMargin + static_cast<qreal>(index - verticalScrollBar()->value()) * LineHeight());
}

void LineMemo::LayOut(QTextLayout &layout, const QString &text) const {
  layout.setText(text);
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(kTabStop);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  layout.endLayout();
}

void LineMemo::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  const Pos from = std::min(anchor_, cursor_);
  const Pos to = std::max(anchor_, cursor_);
  const qsizetype first = verticalScrollBar()->value();
  const qsizetype last = std::min(LineCount(), first + VisibleLines() + 1);
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  for (qsizetype index = first; index < last; ++index) {
    const QString text = PaintText(index);
    QTextLayout layout;
    LayOut(layout, text);
    QList<QTextLayout::FormatRange> ranges;
    const bool in_selection = from < to && index >= from.line && index <= to.line;
    const qsizetype start = index == from.line ? from.column : 0;
    const qsizetype end = index == to.line ? to.column : LineChars(index) + 1;
    if (in_selection) ranges.append({static_cast<int>(start), static_cast<int>(end - start), selected});
    painter.setPen(palette().color(QPalette::Text));
    const QPointF origin = LineOrigin(index);
    layout.draw(&painter, origin, ranges);

    const qreal text_width = layout.lineAt(0).naturalTextWidth();
    const QString mark = LongLineMark(index);
    if (mark.isEmpty()) {
      Widen(text_width);
      continue;
    }
    // After the drawn part, apart from the text: the count of what is not drawn.
    const QRectF box = MarkBox(text_width, mark).translated(origin);
    Widen(box.right() - origin.x());
    const bool mark_selected = in_selection && end > text.size();
    painter.fillRect(box, palette().brush(mark_selected ? QPalette::Highlight : QPalette::AlternateBase));
    painter.setPen(palette().color(mark_selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter.drawText(box, Qt::AlignCenter, mark);
  }
}

LineMemo::Pos LineMemo::HitTest(const QPoint &point, bool on_character) const {
  if (LineCount() == 0) return Pos{};
  const qsizetype index = std::clamp<qsizetype>(
      verticalScrollBar()->value() + (point.y() - kMargin) / LineHeight(), 0, LineCount() - 1);
  QTextLayout layout;
  LayOut(layout, PaintText(index));
  const qreal x = point.x() - LineOrigin(index).x();
  return Pos{index, layout.lineAt(0).xToCursor(
                        x, on_character ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters)};
}

qsizetype LineMemo::OffsetAt(const QPoint &point) const { return OffsetOf(HitTest(point)); }

QRect LineMemo::CharacterRect(qsizetype offset) const {
  const Pos pos = PosOf(offset);
  if (LineCount() == 0) return QRect();
  QTextLayout layout;
  LayOut(layout, PaintText(pos.line));
  const QTextLine line = layout.lineAt(0);
  const qreal left = line.cursorToX(static_cast<int>(std::min<qsizetype>(pos.column, kPaintChars)));
  const qreal right = line.cursorToX(static_cast<int>(std::min<qsizetype>(pos.column + 1, kPaintChars)));
  const QPointF origin = LineOrigin(pos.line);
  return QRectF(origin.x() + left, origin.y(), std::max<qreal>(1, right - left), LineHeight()).toRect();
}

void LineMemo::ScrollToOffset(qsizetype offset) {
  const Pos pos = PosOf(offset);
  QScrollBar *vertical = verticalScrollBar();
  if (pos.line < vertical->value() || pos.line >= vertical->value() + VisibleLines())
    vertical->setValue(static_cast<int>(std::min<qsizetype>(pos.line, INT32_MAX)));
}

void LineMemo::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void LineMemo::changeEvent(QEvent *event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    viewport()->setFont(font());
    // Widths in the old font say nothing of the new one: every line kept is
    // reckoned again, once, and painting measures those shown.
    MeasureFont();
    widest_ = 0;
    reckoned_ = 0;
    to_lay_out_ = 0;
    const uint64_t before_kept = pushed_ - lines_.size();
    for (qsizetype index = HeaderLines(); index < LineCount(); ++index)
      Reckon(LineBytes(index), LineChars(index),
             before_kept + static_cast<uint64_t>(index - HeaderLines()) + 1);
    LayOutWidest();
    UpdateScrollBars();
    viewport()->update();
  }
}

void LineMemo::scrollContentsBy(int, int) { viewport()->update(); }

// ------------------------------------------------------------------- input

void LineMemo::keyPressEvent(QKeyEvent *event) {
  if (event == QKeySequence::Copy) {
    copy();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    selectAll();
    PublishSelection();
    return;
  }
  QScrollBar *vertical = verticalScrollBar();
  QScrollBar *horizontal = horizontalScrollBar();
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Up:
      vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Down:
      vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    case Qt::Key_PageUp:
      vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
      return;
    case Qt::Key_Left:
      horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Right:
      horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    case Qt::Key_Home:
      (control ? vertical : horizontal)->triggerAction(QAbstractSlider::SliderToMinimum);
      return;
    case Qt::Key_End:
      (control ? vertical : horizontal)->triggerAction(QAbstractSlider::SliderToMaximum);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void LineMemo::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  if (triple_click_.isActive() &&
      (point - triple_click_point_).manhattanLength() < QApplication::startDragDistance()) {
    triple_click_.stop();
    SelectUnitAt(point, Unit::Line);
  } else {
    unit_ = Unit::Character;
    cursor_ = HitTest(point);
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    viewport()->update();
  }
  selecting_ = true;
  drag_point_ = point;
}

void LineMemo::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  SelectUnitAt(point, Unit::Word);
  selecting_ = true;
  drag_point_ = point;
  triple_click_.start(QApplication::doubleClickInterval(), this);
  triple_click_point_ = point;
}

void LineMemo::mouseMoveEvent(QMouseEvent *event) {
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) return;
  drag_point_ = event->position().toPoint();
  ExtendTo(drag_point_);
  // Held past an edge, the drag scrolls on by itself, as long as the button is down.
  if (viewport()->rect().contains(drag_point_)) {
    edge_scroll_.stop();
  } else if (!edge_scroll_.isActive()) {
    edge_scroll_.start(kEdgeScrollMs, this);
  }
}

void LineMemo::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !selecting_) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  selecting_ = false;
  edge_scroll_.stop();
  PublishSelection();
}

void LineMemo::timerEvent(QTimerEvent *event) {
  if (event->timerId() == triple_click_.timerId()) {
    triple_click_.stop();
  } else if (event->timerId() == edge_scroll_.timerId()) {
    ScrollPastEdge();
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// One step of a drag held past an edge: the farther past it, the faster.
void LineMemo::ScrollPastEdge() {
  if (!selecting_) {
    edge_scroll_.stop();
    return;
  }
  const QRect area = viewport()->rect();
  const int line = LineHeight();
  const int column = std::max(1, fontMetrics().averageCharWidth());
  QScrollBar *vertical = verticalScrollBar();
  QScrollBar *horizontal = horizontalScrollBar();
  if (drag_point_.y() < area.top())
    vertical->setValue(vertical->value() - 1 - (area.top() - drag_point_.y()) / line);
  if (drag_point_.y() > area.bottom())
    vertical->setValue(vertical->value() + 1 + (drag_point_.y() - area.bottom()) / line);
  if (drag_point_.x() < area.left())
    horizontal->setValue(horizontal->value() - column * (1 + (area.left() - drag_point_.x()) / column));
  if (drag_point_.x() > area.right())
    horizontal->setValue(horizontal->value() + column * (1 + (drag_point_.x() - area.right()) / column));
  ExtendTo(drag_point_);
}

void LineMemo::contextMenuEvent(QContextMenuEvent *event) {
  QMenu menu(this);
  QAction *copy_action = menu.addAction(tr("&Copy"), this, [this] { copy(); });
  copy_action->setShortcut(QKeySequence::Copy);
  copy_action->setEnabled(SelectionStart() != SelectionEnd());
  menu.addSeparator();
  QAction *select_action = menu.addAction(tr("Select All"), this, [this] {
    selectAll();
    PublishSelection();
  });
  select_action->setShortcut(QKeySequence::SelectAll);
  select_action->setEnabled(LineCount() > 0);
  menu.exec(event->globalPos());
}

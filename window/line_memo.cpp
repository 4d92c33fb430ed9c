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
#include <QTextLayout>
#include <algorithm>
#include <cstring>

namespace {

// Lines are packed into blocks of this size; a longer line gets a block of its own.
constexpr uint32_t kChunkBytes = 1024 * 1024;
// Blank space around the text, as a plain-text edit leaves it.
constexpr int kMargin = 4;
// A plain-text edit's tab stops.
constexpr qreal kTabStop = 80;
// Only this much of a line is laid out when painted or hit: a peer's
// megabyte-long line must not freeze the window at every paint. Copy and
// the accessible text still give the whole line.
constexpr qsizetype kPaintChars = 20000;

// A UTF-8 line's length in UTF-16 units, as QString::fromUtf8 gives it.
uint32_t Utf16Length(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return static_cast<uint32_t>(bytes.size());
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
  UpdateScrollBars();
}

LineMemo::~LineMemo() = default;

// ------------------------------------------------------------------ storage

void LineMemo::PushLine(std::string_view bytes) {
  const uint32_t size = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  if (chunks_.empty() || chunks_.back().size - chunks_.back().used < size) {
    Chunk chunk;
    chunk.size = std::max(size, kChunkBytes);
    chunk.data = std::make_unique_for_overwrite<char[]>(chunk.size);
    chunks_.push_back(std::move(chunk));
  }
  const uint32_t chunk_index = static_cast<uint32_t>(chunks_.size() - 1);
  Chunk &chunk = chunks_[chunk_index];
  if (size > 0) std::memcpy(chunk.data.get() + chunk.used, bytes.data(), size);
  Line line{0, chunk_index, chunk.used, size, Utf16Length(bytes.substr(0, size))};
  chunk.used += size;
  if (!lines_.empty()) line.char_start = lines_.back().char_start + lines_.back().chars + 1;
  uint64_t tabs = 0;
  for (char c : bytes.substr(0, size)) tabs += c == '\t' ? 1 : 0;
  widest_ = std::max<uint64_t>(widest_, std::min<uint64_t>(line.chars + tabs * 9, kPaintChars));
  lines_.push_back(line);
}

// Splits at CR LF, CR and LF, as a plain-text edit does.
void LineMemo::AppendText(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    PushLine(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  PushLine(text.substr(start));
}

std::string_view LineMemo::LineBytes(qsizetype index) const {
  const Line &line = lines_[static_cast<std::size_t>(index)];
  return std::string_view(chunks_[line.chunk].data.get() + line.offset, line.bytes);
}

QString LineMemo::LineText(qsizetype index) const {
  if (index < 0 || index >= LineCount()) return QString();
  const std::string_view bytes = LineBytes(index);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString LineMemo::PaintText(qsizetype index) const {
  if (index < 0 || index >= LineCount()) return QString();
  // A UTF-8 character is at most 4 bytes and gives at least one UTF-16 unit,
  // so these bytes hold every character that is laid out; a character cut at
  // their end lies past that.
  const std::string_view bytes = LineBytes(index).substr(0, 4 * static_cast<std::size_t>(kPaintChars));
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

qsizetype LineMemo::CharacterCount() const {
  if (lines_.empty()) return 0;
  return static_cast<qsizetype>(lines_.back().char_start + lines_.back().chars);
}

void LineMemo::AddLines(const std::vector<std::string> &texts) {
  if (texts.empty()) return;
  const qsizetype from = CharacterCount();
  for (const std::string &text : texts) AppendText(text);
  TextChanged(from);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LineMemo::AddLine(std::string_view text) { AddLines({std::string(text)}); }

void LineMemo::SetText(std::string_view text) {
  clear();
  AppendText(text);
  TextChanged(0);
}

void LineMemo::clear() {
  const bool had_text = !lines_.empty();
  lines_.clear();
  chunks_.clear();
  widest_ = 0;
  anchor_ = cursor_ = Pos{};
  UpdateScrollBars();
  viewport()->update();
  if (had_text && QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&event);
  }
}

void LineMemo::TextChanged(qsizetype inserted_from) {
  UpdateScrollBars();
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent event(this, static_cast<int>(inserted_from),
                                     TextRange(inserted_from, CharacterCount()));
    QAccessible::updateAccessibility(&event);
  }
}

QString LineMemo::toPlainText() const { return TextRange(0, CharacterCount()); }

void LineMemo::setPlainText(const QString &text) { SetText(text.toStdString()); }

void LineMemo::appendPlainText(const QString &text) { AddLine(text.toStdString()); }

// ------------------------------------------------------- offsets and places

LineMemo::Pos LineMemo::PosOf(qsizetype offset) const {
  if (lines_.empty() || offset <= 0) return Pos{};
  const auto after =
      std::upper_bound(lines_.begin(), lines_.end(), static_cast<uint64_t>(offset),
                       [](uint64_t value, const Line &line) { return value < line.char_start; });
  const qsizetype index = std::max<qsizetype>(0, (after - lines_.begin()) - 1);
  const Line &line = lines_[static_cast<std::size_t>(index)];
  return Pos{index, std::min<qsizetype>(offset - static_cast<qsizetype>(line.char_start), line.chars)};
}

qsizetype LineMemo::OffsetOf(const Pos &pos) const {
  if (lines_.empty()) return 0;
  const Line &line = lines_[static_cast<std::size_t>(std::clamp<qsizetype>(pos.line, 0, LineCount() - 1))];
  return static_cast<qsizetype>(line.char_start) + std::min<qsizetype>(pos.column, line.chars);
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
  const qreal char_width = fontMetrics().averageCharWidth();
  const int width = static_cast<int>(std::min<qreal>(static_cast<qreal>(widest_) * char_width + 2 * kMargin,
                                                     static_cast<qreal>(INT32_MAX / 2)));
  horizontal->setRange(0, std::max(0, width - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
  horizontal->setSingleStep(std::max(1, static_cast<int>(char_width) * 2));
}

QPointF LineMemo::LineOrigin(qsizetype index) const {
  return QPointF(kMargin - horizontalScrollBar()->value(),
                 kMargin + static_cast<qreal>(index - verticalScrollBar()->value()) * LineHeight());
}

void LineMemo::LayOut(QTextLayout &layout, const QString &text) const {
  layout.setText(text.left(kPaintChars));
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
    if (from < to && index >= from.line && index <= to.line) {
      const qsizetype start = index == from.line ? from.column : 0;
      const qsizetype end = index == to.line ? to.column : text.size() + 1;
      ranges.append({static_cast<int>(start), static_cast<int>(end - start), selected});
    }
    painter.setPen(palette().color(QPalette::Text));
    layout.draw(&painter, LineOrigin(index), ranges);
  }
}

LineMemo::Pos LineMemo::HitTest(const QPoint &point) const {
  if (lines_.empty()) return Pos{};
  const qsizetype index = std::clamp<qsizetype>(
      verticalScrollBar()->value() + (point.y() - kMargin) / LineHeight(), 0, LineCount() - 1);
  QTextLayout layout;
  LayOut(layout, PaintText(index));
  const qreal x = point.x() - LineOrigin(index).x();
  return Pos{index, layout.lineAt(0).xToCursor(x)};
}

qsizetype LineMemo::OffsetAt(const QPoint &point) const { return OffsetOf(HitTest(point)); }

QRect LineMemo::CharacterRect(qsizetype offset) const {
  const Pos pos = PosOf(offset);
  if (lines_.empty()) return QRect();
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
  cursor_ = HitTest(event->position().toPoint());
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  viewport()->update();
}

void LineMemo::mouseMoveEvent(QMouseEvent *event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint point = event->position().toPoint();
  // Dragging past the top or bottom edge scrolls on.
  if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (point.y() > viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  cursor_ = HitTest(point);
  viewport()->update();
}

void LineMemo::contextMenuEvent(QContextMenuEvent *event) {
  QMenu menu(this);
  QAction *copy_action = menu.addAction(tr("&Copy"), this, [this] { copy(); });
  copy_action->setShortcut(QKeySequence::Copy);
  copy_action->setEnabled(SelectionStart() != SelectionEnd());
  menu.addSeparator();
  QAction *select_action = menu.addAction(tr("Select All"), this, [this] { selectAll(); });
  select_action->setShortcut(QKeySequence::SelectAll);
  select_action->setEnabled(!lines_.empty());
  menu.exec(event->globalPos());
}

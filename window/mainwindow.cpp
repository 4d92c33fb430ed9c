#include "window/mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStatusBar>

#include "comm/clock.h"
#include "comm/settings.h"
#include "ui_TQARNUF.h"
#include "window/about_box.h"
#include "window/access_keys.h"
#include "window/data_tab.h"
#include "window/discovery_tab.h"
#include "window/form_anchors.h"
#include "window/line_feed.h"
#include "window/line_memo.h"
#include "window/modbus_tab.h"
#include "window/qt_text.h"
#include "window/receiver_tabs.h"
#include "window/snmp_tab.h"
#include "window/url_opener.h"

namespace {
// Qt's menu bar lays the items after a separator out at its right end when
// the style asks it to draw menu bar separators; the separator itself takes
// no room and is not drawn.
class ItemsAfterSeparatorAtRightEnd : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *data) const override {
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// The status line quotes what peers and fields hold (a module's address, a
// host typed into a field), which may be thousands of characters long. It
// draws one line, cut with an ellipsis where the room ends, and asks for one
// line's height and no width, so that no text can widen or heighten the
// window or keep it from shrinking. The label keeps the whole text: that is
// what assistive technology reads.
class StatusLine : public QLabel {
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override {
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom());
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QString line = text();
    for (QChar &c : line)
      if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    const QRect room = contentsRect();
    QPainter painter(this);
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(),
                          fontMetrics().elidedText(line, Qt::ElideRight, room.width()), foregroundRole());
  }
};
}  // namespace

TQARNUF::TQARNUF(QWidget *parent) : QMainWindow(parent), ui(new Ui::TQARNUF) {
  ui->setupUi(this);

  // The status line is a normal status-bar widget: hints shown over it are
  // temporary messages, and the line comes back when the pointer moves on.
  status_line_ = new StatusLine(ui->HSB);
  status_line_->setTextFormat(Qt::PlainText);
  ui->HSB->addWidget(status_line_, 1);

  anchors_ = std::make_unique<FormAnchors>(this);

  // The maker's page and About stand at the right end of the menu bar, yet
  // stay items of the one menu bar: the arrow keys walk on to them from
  // Settings, and assistive technology finds them with the others, which a
  // second bar in the bar's corner would hide from it.
  menuBar()->insertSeparator(ui->webquonmn);
  auto *style = new ItemsAfterSeparatorAtRightEnd;
  style->setParent(menuBar());
  menuBar()->setStyle(style);
  new AccessKeys(this);

  connect(ui->restorewinsizeMN, &QAction::triggered, this, [this] { restorewinsizeMNClick(); });
  connect(ui->MenuItem4, &QAction::triggered, this, [this] { MenuItem4Click(); });
  connect(ui->DebugMN, &QAction::triggered, this, [this] { DebugMNClick(); });
  connect(ui->UDPbindMN, &QAction::triggered, this, [this] { UDPbindMNClick(); });
  connect(ui->webquonmn, &QAction::triggered, this, [this] { webquonmnClick(); });

  // The tabs, one line each.
  tabs_.push_back(std::make_unique<DiscoveryTab>(ui, *this));
  tabs_.push_back(std::make_unique<DataTab>(ui, *this));
  tabs_.push_back(std::make_unique<ModbusTab>(ui, *this));
  tabs_.push_back(std::make_unique<SnmpTab>(ui, *this));
  tabs_.push_back(std::make_unique<ReceiverTabs>(ui, *this));
  tabs_.push_back(std::make_unique<AboutBox>(ui));

  FormCreate();
}

TQARNUF::~TQARNUF() {
  // From here on workers' posts are dropped; none is in progress once this returns.
  SetFormHandle(nullptr);
  delete ui;
}

void TQARNUF::FormCreate() {
  SetFormHandle(this);
  ui->LogMemo->clear();

  for (const auto &tab : tabs_) tab->FormCreate();
  // Nobody types into a read-only memo, so an undo history would only hold a
  // second copy of every text the program puts there.
  for (QPlainTextEdit *memo : findChildren<QPlainTextEdit *>())
    if (memo->isReadOnly()) memo->setUndoRedoEnabled(false);
  const QString hint =
      FromBytes(" When opening Device's web page, use " + DefaultUserName() + ":" + DefaultPassword() + " ");
  ui->AddAdminMN->setToolTip(hint);
  ui->AddAdminMN->setStatusTip(hint);

  PostToForm(WN_START_SERVERS);
}

void TQARNUF::FormShow() {
  ui->StrankyT->setCurrentWidget(ui->DiscoveryTAB);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  QFont font = ui->LogMemo->font();
  font.setFamily(QStringLiteral("Monospace"));
  ui->LogMemo->setFont(font);

  for (const auto &tab : tabs_) tab->FormShow();
}

void TQARNUF::FormResize() {
  for (const auto &tab : tabs_) tab->FormResize();
}

void TQARNUF::restorewinsizeMNClick() {
  resize(787, 405 + (menuBar()->isVisible() ? menuBar()->height() : 0));
}

void TQARNUF::MenuItem4Click() { QApplication::quit(); }

void TQARNUF::DebugMNClick() { DebugLog = ui->DebugMN->isChecked(); }

void TQARNUF::UDPbindMNClick() { BindAllLocal = ui->UDPbindMN->isChecked(); }

void TQARNUF::webquonmnClick() {
  if (!OpenUrl(QString::fromUtf8(kMakerWebPage)))
    SetStatusText("Could not open WEB: " + QString::fromUtf8(kMakerWebPage));
}

QString TQARNUF::StatusText() const { return status_line_->text(); }

void TQARNUF::SetStatusText(const QString &text) {
  status_line_->setText(text);
  status_line_->repaint();
}

void TQARNUF::ShowError(const QString &message) {
  // The message quotes what the user typed or pasted: plain text, never markup.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), message, QMessageBox::Ok,
                  this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::string TQARNUF::UserName() const {
  return ui->AddAdminMN->isChecked() ? DefaultUserName() : ui->usernameLE->text().toStdString();
}

std::string TQARNUF::Password() const {
  return ui->AddAdminMN->isChecked() ? DefaultPassword() : ui->passLE->text().toStdString();
}

void TQARNUF::ShowTab(QWidget *tab) { ui->StrankyT->setCurrentWidget(tab); }

void TQARNUF::DeviceCellAction(int column, const std::string &address) {
  for (const auto &tab : tabs_) tab->CellAction(column, address);
}

QSize TQARNUF::ClientSize() const {
  const int menu = menuBar()->isVisible() ? menuBar()->height() : 0;
  return QSize(width(), height() - menu);
}

void TQARNUF::Post(int code, NotifyPayload payload) {
  // Lines for the memos that peers fill wait in their feeds, a batch to one
  // posted wake-up; whatever else writes to such a memo closes the batch,
  // so that the lines after it come after it.
  switch (code) {
    case WN_TRAP_LINE:
      FeedLine(trap_feed_, ui->TrapMO, std::move(payload), false);
      return;
    case WN_PUSH_LOG:
      FeedLine(push_feed_, ui->HttpMO, std::move(payload), false);
      return;
    case WN_LOG_PLAIN:
      FeedLine(log_feed_, ui->LogMemo, std::move(payload), false);
      return;
    case WN_LOG:
      FeedLine(log_feed_, ui->LogMemo, std::move(payload), true);
      return;
    case WN_TRAP_TEXT:
      trap_feed_.Seal();
      break;
    case WN_PORT_NO_PERMISSION:
    case WN_DEVICE_UNCHECKED:
      log_feed_.Seal();
      break;
    case WN_PUSH_DATA: {
      // Only the last request is shown: one waits, whatever the pace of pushes.
      std::lock_guard lock(last_data_mutex_);
      const bool waiting = last_data_.has_value();
      last_data_ = std::move(payload);
      if (waiting) return;
      payload = std::monostate{};
      break;
    }
    default:
      break;
  }
  QCoreApplication::postEvent(this, new WorkerNotifyEvent(code, std::move(payload)));
}

void TQARNUF::FeedLine(LineFeed &feed, LineMemo *memo, NotifyPayload payload, bool stamped) {
  std::string *text = std::get_if<std::string>(&payload);
  const uint64_t batch = feed.Add(text != nullptr ? std::move(*text) : std::string(), stamped);
  if (batch == 0) return;
  QMetaObject::invokeMethod(
      this,
      [&feed, memo, batch] {
        LineFeed::Taken taken = feed.Take(batch);
        memo->LinesLost(taken.dropped_lines);
        // The log's time stamp is the time the lines are shown.
        const std::string stamp = LogTimeStamp();
        std::vector<std::string> texts;
        texts.reserve(taken.entries.size());
        for (LineFeed::Entry &entry : taken.entries)
          texts.push_back(entry.stamped ? stamp + entry.text : std::move(entry.text));
        memo->AddLines(texts);
      },
      Qt::QueuedConnection);
}

bool TQARNUF::event(QEvent *event) {
  if (event->type() == WorkerNotifyEvent::kType) {
    const auto *notify = static_cast<WorkerNotifyEvent *>(event);
    if (notify->code == WN_PUSH_DATA && std::holds_alternative<std::monostate>(notify->payload)) {
      std::unique_lock lock(last_data_mutex_);
      const NotifyPayload last = std::move(last_data_).value_or(std::monostate{});
      last_data_.reset();
      lock.unlock();
      WMWorkerNotify(notify->code, last);
      return true;
    }
    WMWorkerNotify(notify->code, notify->payload);
    return true;
  }
  return QMainWindow::event(event);
}

void TQARNUF::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TQARNUF::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  anchors_->apply();
  FormResize();
}

void TQARNUF::AddLine(QPlainTextEdit *memo, const QString &line) {
  memo->appendPlainText(line);
  QMetaObject::invokeMethod(
      memo, [memo] { memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum()); },
      Qt::QueuedConnection);
}

void TQARNUF::WMWorkerNotify(int code, const NotifyPayload &payload) {
  for (const auto &tab : tabs_)
    if (tab->Notify(code, payload)) return;
  switch (code) {
    case WN_PORT_NO_PERMISSION: {
      ui->StrankyT->setCurrentWidget(ui->LogTAB);
      const std::string program = ToBytes(QCoreApplication::applicationFilePath());
      ui->LogMemo->AddLine(
          "You don't have permissions to listen on selected port. Run this program as root (sudo " + program +
          ") or use capabilities: (sudo setcap cap_net_bind_service=+epi " + program + ")\r\n");
      break;
    }
    // Lines that workers post come through the log's feed (Post); these are
    // lines handed to the window directly.
    case WN_LOG_PLAIN:
      ui->LogMemo->AddLine(PayloadText(payload));
      break;
    case WN_LOG:
      ui->LogMemo->AddLine(LogTimeStamp() + PayloadText(payload));
      break;
    case WN_STATUS:
      // Painted with the rest of the window at the end of the turn: a trap
      // flood brings tens of thousands of these a second, and painting each
      // at once would freeze the window.
      status_line_->setText(FromBytes(PayloadText(payload)));
      break;
    default:
      // Codes of other tabs, and unknown codes, change nothing here.
      break;
  }
}

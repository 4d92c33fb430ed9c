// The SNMP Trap and HTTP server tabs.
#include "window/receiver_tabs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "format/format.h"
#include "ui_TQARNUF.h"
#include "window/line_memo.h"
#include "window/qt_text.h"

namespace {

// The restored width of HttpMO, and the gaps of the maximize/restore layout.
constexpr int kHttpMORestoredWidth = 448;
constexpr int kRightGap = 16;
constexpr int kMemoGap = 5;

// A computed width that is not positive leaves the memo zero wide: hidden
// until a restore or a larger window gives it room again.
void SetLeftAndWidth(QWidget *widget, int left, int width) {
  widget->setGeometry(left, widget->y(), std::max(width, 0), widget->height());
}

}  // namespace

ReceiverTabs::ReceiverTabs(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  connect(ui->trapstart, &QPushButton::clicked, this, [this] { trapstartClick(); });
  connect(ui->trapstop, &QPushButton::clicked, this, [this] { trapstopClick(); });
  connect(ui->httpstartB, &QPushButton::clicked, this, [this] { httpstartBClick(); });
  connect(ui->HttpStopB, &QPushButton::clicked, this, [this] { HttpStopBClick(); });
  // Keys reach the memo itself, mouse clicks its viewport.
  for (LineMemo *memo : {ui->HttpMO, ui->LastdataMO}) {
    memo->installEventFilter(this);
    memo->viewport()->installEventFilter(this);
  }
}

ReceiverTabs::~ReceiverTabs() {
  StopTrapServer();
  StopHttpServer();
}

void ReceiverTabs::FormCreate() {
  ui->TrapMO->clear();
  // HttpMO and LastdataMO keep their texts until the push receiver starts.
}

void ReceiverTabs::FormShow() {
  const QFont log_font = ui->LogMemo->font();
  for (LineMemo *memo : {ui->HttpMO, ui->LastdataMO}) {
    QFont font = memo->font();
    font.setFamily(log_font.family());
    memo->setFont(font);
  }
  ui->TrapMO->setFont(log_font);
}

void ReceiverTabs::trapstartClick() {
  // One receiver at a time: a Start while one runs, or before its start
  // notice has disabled the button, changes nothing.
  if (TrapServerRunning()) return;
  TrapPortText = ToBytes(ui->trapporte->text());
  StartTrapServer();
}

void ReceiverTabs::trapstopClick() { StopTrapServer(); }

void ReceiverTabs::httpstartBClick() {
  if (HttpServerRunning()) return;
  ui->HttpMO->clear();
  HttpServerPort = ui->httpporte->value();
  StartHttpServer();
}

void ReceiverTabs::HttpStopBClick() { StopHttpServer(); }

void ReceiverTabs::HttpMOToggle() {
  LineMemo *memo = ui->HttpMO;
  if (http_mo_tag_ == 1) {
    memo->lower();
    SetLeftAndWidth(memo, memo->x(), kHttpMORestoredWidth);
    http_mo_tag_ = 0;
  } else {
    ui->LastdataMO->lower();
    SetLeftAndWidth(memo, memo->x(), ui->HttpTAB->width() - memo->x() - kRightGap);
    http_mo_tag_ = 1;
  }
}

void ReceiverTabs::LastdataMOToggle() {
  LineMemo *memo = ui->LastdataMO;
  const QWidget *http = ui->HttpMO;
  if (lastdata_mo_tag_ == 1) {
    memo->lower();
    const int left = http->x() + http->width() + kMemoGap;
    SetLeftAndWidth(memo, left, ui->HttpTAB->width() - left - kRightGap);
    lastdata_mo_tag_ = 0;
  } else {
    ui->HttpMO->lower();
    const int left = http->x();
    SetLeftAndWidth(memo, left, ui->HttpTAB->width() - left - kRightGap);
    lastdata_mo_tag_ = 1;
  }
}

bool ReceiverTabs::eventFilter(QObject *watched, QEvent *event) {
  const bool http = watched == ui->HttpMO || watched == ui->HttpMO->viewport();
  const bool lastdata = watched == ui->LastdataMO || watched == ui->LastdataMO->viewport();
  if (!http && !lastdata) return false;
  bool toggle = event->type() == QEvent::MouseButtonDblClick;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    toggle = key == Qt::Key_Return || key == Qt::Key_Enter;
  }
  if (!toggle) return false;
  if (http) {
    HttpMOToggle();
  } else {
    LastdataMOToggle();
  }
  return true;
}

bool ReceiverTabs::Notify(int code, const NotifyPayload &payload) {
  switch (code) {
    case WN_START_SERVERS:
      PostToForm(WN_START_HTTP_SERVER);
      PostToForm(WN_START_TRAP_SERVER);
      return true;
    case WN_START_HTTP_SERVER:
      httpstartBClick();
      return true;
    case WN_START_TRAP_SERVER:
      trapstartClick();
      return true;
    case WN_HTTP_SERVER_LISTENING:
      ui->httpstartB->setEnabled(false);
      return true;
    case WN_HTTP_SERVER_ENDED:
      ui->httpstartB->setEnabled(true);
      return true;
    case WN_TRAP_SERVER_STARTED:
      ui->trapstart->setEnabled(false);
      ui->trapporte->setEnabled(false);
      return true;
    case WN_TRAP_SERVER_ENDED:
      ui->trapstart->setEnabled(true);
      ui->trapporte->setEnabled(true);
      return true;
    // Lines that workers post come through the window's feeds
    // (TQARNUF::Post); these are lines handed to the window directly.
    case WN_TRAP_LINE:
      ui->TrapMO->AddLine(PayloadText(payload));
      return true;
    case WN_TRAP_TEXT:
      ui->TrapMO->SetText(PayloadText(payload));
      return true;
    case WN_PUSH_LOG:
      ui->HttpMO->AddLine(PayloadText(payload));
      return true;
    case WN_PUSH_DATA:
      // The window keeps only the last request while one waits (TQARNUF::Post).
      ui->LastdataMO->SetText(PayloadText(payload));
      return true;
    case WN_PUSH_SIZE:
      push_size_ = PayloadNumber(payload);
      QueueFlush();
      return true;
    default:
      return false;
  }
}

void ReceiverTabs::QueueFlush() {
  if (flush_queued_) return;
  flush_queued_ = true;
  // Runs after the notifications already queued: only the last of them
  // counts.
  QMetaObject::invokeMethod(
      this, [this] { Flush(); }, Qt::QueuedConnection);
}

void ReceiverTabs::Flush() {
  flush_queued_ = false;
  if (push_size_) {
    ui->httpsLB->setText(FromBytes(FormatByteCountSpaced(*push_size_) + "B"));
    push_size_.reset();
  }
}

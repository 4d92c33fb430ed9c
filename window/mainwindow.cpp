#include "window/mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>

#include "comm/clock.h"
#include "comm/settings.h"
#include "snmp/snmp_defaults.h"
#include "ui_TQARNUF.h"
#include "window/form_anchors.h"
#include "window/qt_text.h"
#include "window/url_opener.h"

TQARNUF::TQARNUF(QWidget *parent) : QMainWindow(parent), ui(new Ui::TQARNUF) {
  ui->setupUi(this);

  // The status line is a normal status-bar widget: hints shown over it are
  // temporary messages, and the line comes back when the pointer moves on.
  status_line_ = new QLabel(ui->HSB);
  status_line_->setTextFormat(Qt::PlainText);
  ui->HSB->addWidget(status_line_, 1);

  anchors_ = std::make_unique<FormAnchors>(this);

  // The maker's page and About stand at the right end of the menu bar.
  auto *right_items = new QMenuBar(menuBar());
  for (QAction *item : {ui->webquonmn, ui->MenuItem5}) {
    menuBar()->removeAction(item);
    right_items->addAction(item);
  }
  menuBar()->setCornerWidget(right_items, Qt::TopRightCorner);

  connect(ui->restorewinsizeMN, &QAction::triggered, this, [this] { restorewinsizeMNClick(); });
  connect(ui->MenuItem4, &QAction::triggered, this, [this] { MenuItem4Click(); });
  connect(ui->DebugMN, &QAction::triggered, this, [this] { DebugMNClick(); });
  connect(ui->UDPbindMN, &QAction::triggered, this, [this] { UDPbindMNClick(); });
  connect(ui->webquonmn, &QAction::triggered, this, [this] { webquonmnClick(); });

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

  // The tabs' own start values and handlers.
  SetupDiscoveryTab();
  SetupDataTab();
  SetupModbusTab();
  ui->snmpMO->clear();
  ui->TrapMO->clear();
  ui->readComLE->setText(FromBytes(DefaultReadCommunity()));
  ui->writeComLE->setText(FromBytes(DefaultWriteCommunity()));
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

  ShowDiscoveryTab();
  for (QPlainTextEdit *memo : {ui->DataMO, ui->ModMO, ui->snmpMO, ui->TrapMO, ui->HttpMO, ui->LastdataMO})
    memo->setFont(font);
}

void TQARNUF::FormResize() {
  if (ClientSize().width() <= 786) return;
  QTableWidget *grid = ui->NajdeneSG;
  int others = 0;
  for (int column = 0; column < 5; ++column) others += grid->columnWidth(column);
  const int rest = grid->width() - (others + 4);
  // A window too narrow to give the last column anything leaves it as it is.
  if (rest > 0) grid->setColumnWidth(5, rest);
}

void TQARNUF::restorewinsizeMNClick() {
  resize(787, 405 + (menuBar()->isVisible() ? menuBar()->height() : 0));
}

void TQARNUF::MenuItem4Click() { QApplication::quit(); }

void TQARNUF::DebugMNClick() { DebugLog = ui->DebugMN->isChecked(); }

void TQARNUF::UDPbindMNClick() { BindAllLocal = ui->UDPbindMN->isChecked(); }

void TQARNUF::webquonmnClick() { OpenUrl(QString::fromUtf8(kMakerWebPage)); }

QString TQARNUF::StatusText() const { return status_line_->text(); }

void TQARNUF::SetStatusText(const QString &text) {
  status_line_->setText(text);
  status_line_->repaint();
}

QSize TQARNUF::ClientSize() const {
  const int menu = menuBar()->isVisible() ? menuBar()->height() : 0;
  return QSize(width(), height() - menu);
}

void TQARNUF::Post(int code, NotifyPayload payload) {
  QCoreApplication::postEvent(this, new WorkerNotifyEvent(code, std::move(payload)));
}

bool TQARNUF::event(QEvent *event) {
  if (event->type() == WorkerNotifyEvent::kType) {
    const auto *notify = static_cast<WorkerNotifyEvent *>(event);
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
  if (DiscoveryNotify(code, PayloadText(payload)) || DataNotify(code, payload)) return;
  const QString text = FromBytes(PayloadText(payload));
  switch (code) {
    case WN_PORT_NO_PERMISSION: {
      ui->StrankyT->setCurrentWidget(ui->LogTAB);
      const QString program = QCoreApplication::applicationFilePath();
      AddLine(ui->LogMemo,
              "You don't have permissions to listen on selected port. Run this program as root (sudo " +
                  program + ") or use capabilities: (sudo setcap cap_net_bind_service=+epi " + program +
                  ")\r\n");
      break;
    }
    case WN_LOG_PLAIN:
      AddLine(ui->LogMemo, text);
      break;
    case WN_LOG:
      AddLine(ui->LogMemo, FromBytes(LogTimeStamp()) + text);
      break;
    case WN_STATUS:
      SetStatusText(text);
      break;
    default:
      // Codes of other tabs, and unknown codes, change nothing here.
      break;
  }
}

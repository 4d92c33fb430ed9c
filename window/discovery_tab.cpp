// The Discovery tab: the devices grid and the discovery run.
#include "window/discovery_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "comm/clock.h"
#include "comm/device_query.h"
#include "comm/discovery.h"
#include "comm/settings.h"
#include "comm/tcp_exchange.h"
#include "ui_TQARNUF.h"
#include "window/button_focus.h"
#include "window/device_info.h"
#include "window/qt_text.h"
#include "window/url_opener.h"

namespace {

enum GridColumn { kNumber = 0, kHostname, kSerial, kAddress, kModel, kFirmware };

const char *CellHint(int column) {
  switch (column) {
    case kHostname:
      return " Double Click or [Enter] to get Status.xml from the Device ";
    case kSerial:
      return " Double Click or [Enter] to copy IP address to Modbus and SNMP ";
    case kAddress:
      return " Double Click or [Enter] to open Device Web page ";
    case kModel:
      return " Double Click or [Enter] to get Device info ";
    default:
      return " Discovered devices ";
  }
}

// Row numbers right-aligned in a fixed column, drawn like the header and
// never as selected; serial/MACs in a fixed-width font.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kNumber) {
      option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
      option->backgroundBrush = option->palette.brush(QPalette::Button);
      option->state &= ~QStyle::State_Selected;
    }
    if (index.column() == kSerial) option->font.setFamily(QStringLiteral("Monospace"));
  }
};

// Enter runs the cell action; tool tips follow the column under the pointer.
class GridEvents : public QObject {
 public:
  GridEvents(DiscoveryTab *tab, QTableWidget *grid) : QObject(grid), tab_(tab), grid_(grid) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Resize && (watched == grid_ || watched == grid_->viewport())) {
      // A grid resized while its tab was hidden catches up with the window,
      // and a scroll bar that comes or goes changes the room inside.
      tab_->FormResize();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid_->currentRow() >= 0)
        tab_->RunCellAction(grid_->currentColumn(), grid_->currentRow() + 1);
    } else if (event->type() == QEvent::ToolTip && watched == grid_->viewport()) {
      const auto *help = static_cast<QHelpEvent *>(event);
      const int column = grid_->columnAt(help->pos().x());
      QToolTip::showText(help->globalPos(), QString::fromUtf8(CellHint(column)), grid_);
      return true;
    }
    return false;  // the key goes on to the grid unchanged
  }

 private:
  DiscoveryTab *tab_;
  QTableWidget *grid_;
};
}  // namespace

DiscoveryTab::DiscoveryTab(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  QTableWidget *grid = ui->NajdeneSG;
  const int widths[] = {40, 130, 156, 175, 96, 144};
  for (int column = 0; column < 6; ++column) grid->setColumnWidth(column, widths[column]);
  grid->setItemDelegate(new GridDelegate(grid));
  // The captions begin with a blank: they stand left, the row number right.
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (QTableWidgetItem *number = grid->horizontalHeaderItem(kNumber))
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The header row and the eight start rows fill the grid at its designed
  // size, without a scroll bar.
  grid->ensurePolished();
  QHeaderView *rows = grid->verticalHeader();
  const int inside = grid->height() - 2 * grid->frameWidth() - grid->horizontalHeader()->sizeHint().height();
  const int row_height = std::max(inside / 8, grid->fontMetrics().height());
  rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), row_height));
  rows->setDefaultSectionSize(row_height);
  for (int row = 0; row < grid->rowCount(); ++row) grid->setRowHeight(row, row_height);

  auto *popup = new QMenu(grid);
  popup->setObjectName(QStringLiteral("najdenePM"));
  popup->addAction(ui->copyMNI);
  popup->addAction(ui->N2);
  popup->addAction(ui->CopyRowMNI);
  popup->addAction(ui->CopyAllMNI);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid, &QWidget::customContextMenuRequested, this,
          [grid, popup](const QPoint &pos) { popup->popup(grid->viewport()->mapToGlobal(pos)); });

  connect(ui->DiscoveryB, &QPushButton::clicked, this, [this] { DiscoveryBClick(); });
  connect(ui->MenuItem6, &QAction::triggered, this, [this] { MenuItem6Click(); });
  // Column 0 is a fixed column: the current cell is always in columns 1 to 5.
  connect(grid, &QTableWidget::currentCellChanged, this, [grid](int row, int column, int, int) {
    if (column == kNumber && row >= 0) grid->setCurrentCell(row, kHostname);
  });
  connect(grid, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { RunCellAction(column, row + 1); });
  connect(ui->copyMNI, &QAction::triggered, this, [this] { copyMNIClick(); });
  connect(ui->CopyRowMNI, &QAction::triggered, this, [this] { CopyRowMNIClick(); });
  connect(ui->CopyAllMNI, &QAction::triggered, this, [this] { CopyAllMNIClick(); });
}

void DiscoveryTab::FormCreate() {
  // Passwords are never shown in the clear.
  ui->passLE->setEchoMode(QLineEdit::Password);
  ui->usernameLE->setText(QString::fromStdString(DefaultUserName()));
  ui->passLE->setText(QString::fromStdString(DefaultPassword()));
  ui->broadcadrLE->setText(QString::fromStdString(BroadcastAddr));
}

void DiscoveryTab::FormShow() {
  QTableWidget *grid = ui->NajdeneSG;
  auto *events = new GridEvents(this, grid);
  grid->installEventFilter(events);
  grid->viewport()->installEventFilter(events);
  for (int column = 0; column < grid->columnCount(); ++column)
    if (QTableWidgetItem *header = grid->horizontalHeaderItem(column))
      header->setToolTip(QString::fromUtf8(CellHint(column)));
  FormResize();
}

// The last column takes the room the others leave inside the grid, beside a
// vertical scroll bar when one is shown.
void DiscoveryTab::FormResize() {
  if (host_.ClientSize().width() <= 786) return;
  QTableWidget *grid = ui->NajdeneSG;
  int others = 0;
  for (int column = 0; column < 5; ++column) others += grid->columnWidth(column);
  const int rest = grid->viewport()->width() - others;
  // A window too narrow to give the last column anything leaves it as it is.
  if (rest > 0) grid->setColumnWidth(5, rest);
}

QString DiscoveryTab::CellText(int column, int row) const {
  const QTableWidgetItem *item =
      row == 0 ? ui->NajdeneSG->horizontalHeaderItem(column) : ui->NajdeneSG->item(row - 1, column);
  return item ? item->text() : QString();
}

void DiscoveryTab::SetCellText(int column, int row, const QString &text) {
  if (row < 1) return;
  QTableWidget *grid = ui->NajdeneSG;
  if (QTableWidgetItem *item = grid->item(row - 1, column))
    item->setText(text);
  else
    grid->setItem(row - 1, column, new QTableWidgetItem(text));
}

void DiscoveryTab::DiscoveryBClick() {
  // A second request while a run is under way changes nothing: two runs
  // would number their rows into one another. A run lasts until the window
  // has applied its end code, so its last rows never land in the next grid.
  if (discovery_active_ || DiscoveryRunning()) return;
  DeviceRows = 0;
  ui->NajdeneSG->setRowCount(0);
  // The queries of the old grid have no row left to fill.
  ++grid_run_;
  queries_.clear();
  if (query_worker_) query_worker_->RequestTerminate();
  host_.SetStatusText(QString());
  BroadcastAddr = ui->broadcadrLE->text().toStdString();
  discovery_active_ = StartDiscovery();
}

void DiscoveryTab::MenuItem6Click() {
  host_.ShowTab(ui->DiscoveryTAB);
  DiscoveryBClick();
}

bool DiscoveryTab::Notify(int code, const NotifyPayload &payload) {
  const std::string text = PayloadText(payload);
  QTableWidget *grid = ui->NajdeneSG;
  switch (code) {
    case WN_DISCOVERY_STARTED:
      DisableKeepingFocus(ui->DiscoveryB);
      return true;
    case WN_DISCOVERY_ENDED:
      EnableReturningFocus(ui->DiscoveryB);
      discovery_active_ = false;
      return true;
    case WN_DEVICE_HOSTNAME:
      ++DeviceRows;
      if (grid->rowCount() < DeviceRows) grid->setRowCount(DeviceRows);
      SetCellText(kHostname, DeviceRows, FromBytes(text));
      SetCellText(kNumber, DeviceRows, QString::number(DeviceRows) + " ");
      return true;
    case WN_DEVICE_MAC:
      SetCellText(kSerial, DeviceRows, FromBytes(text));
      return true;
    case WN_DEVICE_ADDRESS:
      SetCellText(kAddress, DeviceRows, FromBytes(text));
      return true;
    case WN_DEVICE_SENDER:
      // The automatic query goes to the sender, the host the address names.
      if (ui->AutoFwMN->isChecked() && DeviceRows > 0) {
        const std::string address = CellText(kAddress, DeviceRows).toStdString();
        SetDeviceFromUrl(address);
        QueueDeviceQuery(DeviceRows, text, SplitDeviceUrl(address).port);
      }
      return true;
    case WN_DEVICE_UNCHECKED:
      if (ui->AutoFwMN->isChecked()) ui->LogMemo->AddLine(LogTimeStamp() + text);
      return true;
    case WN_DEVICE_INFO_FAILED:
      if (query_running_ && QueryRowExists(current_)) {
        host_.SetStatusText(FromBytes(text));
        ShowDeviceInfo("", "");
      }
      return true;
    case WN_DEVICE_MODEL:
      current_model_ = text;
      return true;
    case WN_DEVICE_FIRMWARE:
      if (query_running_ && QueryRowExists(current_)) ShowDeviceInfo(current_model_, text);
      return true;
    case WN_DEVICE_INFO_ENDED:
      query_running_ = false;
      query_worker_.reset();
      StartNextDeviceQuery();
      return true;
    default:
      return false;
  }
}

void DiscoveryTab::RunCellAction(int column, int row) {
  const std::string address = CellText(kAddress, row).toStdString();
  switch (column) {
    case kHostname:
    case kSerial:
      // The Data tab's status.xml request; the Modbus and SNMP address fields.
      host_.DeviceCellAction(column, address);
      break;
    case kAddress:
      OpenDeviceWebPage(address);
      break;
    case kModel:
      GetDeviceInfo(row);
      break;
    default:
      break;
  }
}

void DiscoveryTab::GetDeviceInfo(int Row) {
  SetDeviceFromUrl(CellText(kAddress, Row).toStdString());
  QueueDeviceQuery(Row, DeviceHost, DevicePort);
}

int DiscoveryTab::PendingDeviceQueries() const {
  return static_cast<int>(queries_.size()) + (query_running_ ? 1 : 0);
}

void DiscoveryTab::QueueDeviceQuery(int row, const std::string &host, const std::string &port) {
  queries_.push_back({grid_run_, row, host, port, StatusXmlRequest(host_.UserName(), host_.Password())});
  StartNextDeviceQuery();
}

void DiscoveryTab::StartNextDeviceQuery() {
  if (query_running_) return;
  while (!queries_.empty() && !QueryRowExists(queries_.front())) queries_.pop_front();
  if (queries_.empty()) return;
  current_ = std::move(queries_.front());
  queries_.pop_front();
  current_model_.clear();
  query_running_ = true;
  // A worker that cannot start posts its end code at once, which moves on.
  query_worker_ =
      WorkerThread::Start(std::make_unique<TDeviceInfoTH>(current_.host, current_.port, current_.request));
}

bool DiscoveryTab::QueryRowExists(const DeviceQuery &query) const {
  return query.run == grid_run_ && query.row >= 1 && query.row <= ui->NajdeneSG->rowCount();
}

void DiscoveryTab::ShowDeviceInfo(const std::string &model, const std::string &firmware) {
  DeviceModel = model;
  DeviceFirmware = firmware;
  SetCellText(kModel, current_.row, FromBytes(DeviceModel));
  SetCellText(kFirmware, current_.row, FromBytes(DeviceFirmware));
}

void DiscoveryTab::OpenDeviceWebPage(const std::string &Url) {
  const bool opened = OpenUrl(FromBytes(InsertCredentials(Url, host_.UserName(), host_.Password())));
  // The status line shows where the browser goes, but not the password.
  const QString shown = FromBytes(InsertCredentials(Url, host_.UserName(), "****"));
  host_.SetStatusText((opened ? "Open WEB: " : "Could not open WEB: ") + shown);
}

void DiscoveryTab::copyMNIClick() {
  QTableWidget *grid = ui->NajdeneSG;
  if (grid->currentRow() < 0) return;
  QApplication::clipboard()->setText(CellText(grid->currentColumn(), grid->currentRow() + 1));
}

void DiscoveryTab::CopyRowMNIClick() {
  QTableWidget *grid = ui->NajdeneSG;
  if (grid->currentRow() < 0) return;
  QStringList cells;
  for (int column = kHostname; column <= kFirmware; ++column)
    cells << CellText(column, grid->currentRow() + 1);
  QApplication::clipboard()->setText(cells.join('\t'));
}

void DiscoveryTab::CopyAllMNIClick() {
  QTableWidget *grid = ui->NajdeneSG;
  QString all;
  for (int row = 0; row <= grid->rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < grid->columnCount(); ++column) cells << CellText(column, row);
    all += cells.join('\t') + '\n';
  }
  QApplication::clipboard()->setText(all);
}

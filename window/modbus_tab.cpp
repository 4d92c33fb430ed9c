// The Modbus tab: one request, its frame and its reply in the memo.
#include "window/modbus_tab.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <algorithm>

#include "comm/clock.h"
#include "comm/modbus_reply.h"
#include "comm/settings.h"
#include "comm/tcp_exchange.h"
#include "format/format.h"
#include "ui_TQARNUF.h"
#include "window/button_focus.h"
#include "window/modbus_request.h"
#include "window/qt_text.h"

namespace {

// A hex edit and the number field it mirrors.
struct HexPair {
  QLineEdit *hex;
  QSpinBox *number;
  int digits;
};

// Swallows typed characters that are not hex digits, and steps the number
// field on the wheel. Pasted text is not filtered.
class HexFieldEvents : public QObject {
 public:
  HexFieldEvents(QObject *parent, QSpinBox *number) : QObject(parent), number_(number) {}

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto *key = static_cast<QKeyEvent *>(event);
      const QString text = key->text();
      // Only typed characters are filtered. Keys without text (arrows, Home),
      // shortcuts, and keys whose text is a control character (Tab "\t",
      // Delete DEL, Enter, Escape, Backspace) edit or move the focus and pass.
      if (text.isEmpty() || (key->modifiers() & Qt::ControlModifier)) return false;
      if (text.size() == 1 && !text[0].isPrint()) return false;
      return !(text.size() == 1 && text[0].unicode() < 128 && HexKeyChars.contains(text[0].toLatin1()));
    }
    if (event->type() == QEvent::Wheel) {
      const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
      if (delta < 0) number_->setValue(WheelStepDown(number_->value(), number_->maximum()));
      if (delta > 0) number_->setValue(WheelStepUp(number_->value(), number_->maximum()));
      return false;  // the wheel event goes on as if unhandled
    }
    return false;
  }

 private:
  QSpinBox *number_;
};

// The view list's items hold a TAB (" integer\t(int 16)"). The style's
// menu-like drawing takes the text after a TAB for a shortcut and puts it at
// the right edge of a row wider than the list, where it is cut ("(in"). This
// draws the TAB as a tab stop instead, and gives rows the menu's spacing.
class ViewListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    return QSize(size.width() + 2 * kPadding,
                 std::max(size.height(), option.fontMetrics.height() + 2 * kPadding));
  }

 protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideNone;
  }

 private:
  static constexpr int kPadding = 3;
};

}  // namespace

ModbusTab::ModbusTab(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  const HexPair pairs[] = {
      {ui->funcHexED, ui->funcSPE, 2}, {ui->regHexED, ui->regSPE, 4}, {ui->dataHexED, ui->dataSPE, 4}};
  for (const HexPair &pair : pairs) {
    pair.hex->installEventFilter(new HexFieldEvents(pair.hex, pair.number));
    connect(pair.number, &QSpinBox::valueChanged, this, [pair](int value) {
      // While the user types in the hex edit, it keeps what was typed.
      if (QApplication::focusWidget() != pair.hex)
        pair.hex->setText(QString::number(value, 16).toUpper().rightJustified(pair.digits, '0'));
    });
    connect(pair.hex, &QLineEdit::textChanged, this, [this, pair](const QString &text) {
      std::string read;
      const std::optional<int32_t> value = ReadHexField(ToBytes(text), &read);
      if (!value) {
        host_.ShowError(FromBytes("\"" + read + "\" is an invalid integer"));
        return;
      }
      pair.number->setValue(std::clamp<int32_t>(*value, pair.number->minimum(), pair.number->maximum()));
    });
  }
  connect(ui->ModBtn, &QPushButton::clicked, this, [this] { ModBtnClick(); });
  ui->ModFmCB->setItemDelegate(new ViewListDelegate(ui->ModFmCB));
}

void ModbusTab::FormCreate() {
  ui->ModMO->clear();
  ui->funcSPE->setValue(3);
  ui->regSPE->setValue(1000);
  ui->dataSPE->setValue(8);
  ui->Button3->hide();
}

void ModbusTab::FormShow() {
  ui->ModMO->setFont(ui->LogMemo->font());
  // The open view list is as wide as its widest item.
  QAbstractItemView *list = ui->ModFmCB->view();
  list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
}

// The devices grid's Serial / MAC cell: the row's host into the Modbus and
// SNMP address fields, and the Modbus tab to the front.
void ModbusTab::CellAction(int column, const std::string &address) {
  if (column != 2) return;
  SetDeviceFromUrl(address);
  ui->adre->setText(QString::fromStdString(DeviceHost));
  ui->snmpaddrLE->setText(QString::fromStdString(DeviceHost));
  host_.ShowTab(ui->ModbusTAB);
}

void ModbusTab::ModBtnClick() {
  const std::string host = ToBytes(ui->adre->text());
  const std::string port = std::to_string(ui->prte->value());
  host_.SetStatusText(FromBytes(" Sending Modbus command to " + host + ":" + port + " ..."));
  DisableKeepingFocus(ui->ModBtn);

  ModbusTransId = NextModbusTransId(GetTickMs());
  ModbusFunction = static_cast<uint8_t>(ui->funcSPE->value());
  ModbusRegister = static_cast<uint16_t>(ui->regSPE->value());
  ModbusData = static_cast<uint16_t>(ui->dataSPE->value());
  const std::string frame =
      ModbusRequestFrame(ModbusTransId, ModbusUnitId, ModbusFunction, ModbusRegister, ModbusData);
  HexDumpBrackets = true;
  host_.AddLine(ui->ModMO, FromBytes(LogTimeStamp() + "Modbus Command: " + StrToHexDump(frame)));

  const std::string reply = TcpSendReceive(host, port, 1000, frame, kModbusMaxReplyBytes);
  ModbusFormat = static_cast<uint8_t>(ui->ModFmCB->currentIndex() + 1);
  // The hex view leaves the bracket switch off for later dumps, the error
  // view turns it on again.
  const ModbusView result = ModbusResultLine(reply, ModbusFunction, ModbusFormat, HexDumpBrackets);
  HexDumpBrackets = result.brackets;
  // The second stamp is taken after the exchange.
  host_.AddLine(ui->ModMO, FromBytes(LogTimeStamp() + result.text));
  EnableReturningFocus(ui->ModBtn);
}

// The Data tab: one HTTP request to a module, its answer streamed into the memo.
#include "window/data_tab.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "comm/http_get.h"
#include "comm/settings.h"
#include "comm/tcp_exchange.h"
#include "format/format.h"
#include "ui_TQARNUF.h"
#include "window/button_focus.h"
#include "window/device_info.h"
#include "window/qt_text.h"

DataTab::DataTab(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ui->getlogcsvMN, &QAction::triggered, this, [this] { getlogcsvMNClick(); });
}

void DataTab::FormCreate() {
  ui->DataMO->clear();
  // A read-only memo needs no undo; the document then keeps no record of
  // what each insertion changed.
  ui->DataMO->setUndoRedoEnabled(false);
  ui->httpcmdMO->setPlainText(
      FromBytes("GET /status.xml?a=" + DefaultUserName() + ":" + DefaultPassword() + " HTTP/1.1"));
}

void DataTab::FormShow() { ui->DataMO->setFont(ui->LogMemo->font()); }

void DataTab::CellAction(int column, const std::string &address) {
  if (column == 1) HostnameCellAction(address);
}

void DataTab::AddressStep() {
  std::string field = ui->deviceaddrportLE->text().toStdString();
  const size_t scheme = field.find("://");
  if (scheme != std::string::npos) field = field.substr(scheme + 3);
  SetDeviceFromUrl("://" + field);
  ui->deviceaddrportLE->setText(FromBytes(DeviceHost + ":" + DevicePort));
}

void DataTab::Button1Click() {
  AddressStep();
  // The memo names the user but never shows the password.
  ui->DataMO->setPlainText(FromBytes("Getting status.xml from : " + DeviceHost + ":" + DevicePort + " as " +
                                     host_.UserName() + ":****"));
  slices_.Drop();
  StartHttpGet(DeviceHost, DevicePort, StatusXmlRequest(host_.UserName(), host_.Password()));
}

void DataTab::Button2Click() {
  AddressStep();
  ui->DataMO->setPlainText(FromBytes("Sending customt HTTP command to " + DeviceHost + ":" + DevicePort));
  slices_.Drop();
  // The memo's lines go out separated by CR LF, as HTTP wants them.
  QString request = ui->httpcmdMO->toPlainText();
  request.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', QStringLiteral("\r\n"));
  StartHttpGet(DeviceHost, DevicePort, request.toStdString() + "\r\n\r\n");
}

void DataTab::getlogcsvMNClick() {
  host_.ShowTab(ui->XMLsTAB);
  AddressStep();
  const QByteArray login = QByteArray::fromStdString(host_.UserName() + ":" + host_.Password());
  ui->httpcmdMO->setPlainText(FromBytes("GET /logger/log.csv HTTP/1.1\r\nHost: " + DeviceHost +
                                        "\r\nAuthorization: Basic " + login.toBase64().toStdString() +
                                        "\r\nConnection: close\r\n\r\n"));
}

void DataTab::HostnameCellAction(const std::string &address) {
  SetDeviceFromUrl(address);
  ui->deviceaddrportLE->setText(FromBytes(DeviceHost + ":" + DevicePort));
  host_.ShowTab(ui->XMLsTAB);
  Button1Click();
}

void DataTab::ShowAnswer(const NotifyPayload &payload) {
  AnswerText answer = std::holds_alternative<AnswerText>(payload) ? std::get<AnswerText>(payload)
                                                                  : AnswerText::Copy(PayloadText(payload));
  const bool decode = ui->dechuncb->isChecked();
  // The worker posts the same growing answer again and again; only a grown
  // copy of the one the memo holds, shown the same way, is taken as new bytes.
  bool extends = slices_.HoldsAnswer() && decode == decoding_ && answer.SameAnswer(LastHttpAnswer) &&
                 answer.size() >= LastHttpAnswer.size();
  LastHttpAnswer = std::move(answer);
  decoding_ = decode;
  std::string_view shown = LastHttpAnswer.View();
  if (decode) {
    if (!extends) chunked_.Reset();
    // A memo already cut short takes nothing more: no need to decode it.
    if (!extends || slices_.CutReason() == AnswerSlices::Cut::kNone) {
      extends = chunked_.Feed(shown, kDecodeBytesPerTurn) && extends;
    }
    shown = chunked_.Output();
  }
  slices_.Take(shown, extends);
  ShowAnswerSlice();
}

// Decoding tens of MiB of small chunks takes long too, so it goes on a
// step per turn of the event loop, as the slices do.
bool DataTab::DecodingBehind() const {
  return decoding_ && slices_.HoldsAnswer() && !chunked_.CaughtUp() &&
         slices_.CutReason() == AnswerSlices::Cut::kNone;
}

// Gives the memo the next slice of its answer, and asks the event loop for a
// turn before the one after.
void DataTab::ShowAnswerSlice() {
  if (DecodingBehind()) {
    const bool extends = chunked_.Feed(LastHttpAnswer.View(), kDecodeBytesPerTurn);
    slices_.Take(chunked_.Output(), extends);
  }
  if (slices_.Pending()) ShowNextSlice();
  ShowCutNote();
  if ((slices_.Pending() || DecodingBehind()) && !slice_queued_) {
    slice_queued_ = true;
    QTimer::singleShot(0, this, [this] {
      slice_queued_ = false;
      ShowAnswerSlice();
    });
  }
}

void DataTab::ShowNextSlice() {
  const AnswerSlices::Slice next = slices_.Next();
  const QString slice = QString::fromUtf8(next.bytes.data(), static_cast<qsizetype>(next.bytes.size()));
  QPlainTextEdit *memo = ui->DataMO;
  if (next.replace) {
    memo->setPlainText(slice);
    note_shown_ = false;
  } else if (!slice.isEmpty()) {
    QScrollBar *bar = memo->verticalScrollBar();
    const int position = bar->value();
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(slice);
    bar->setValue(position);
  }
}

// Once the memo has stopped short of the answer, its last line says how much
// it shows of how much came; the line follows the answer as it grows.
void DataTab::ShowCutNote() {
  const AnswerSlices::Cut cut = slices_.CutReason();
  if (cut == AnswerSlices::Cut::kNone) return;
  const std::string why = cut == AnswerSlices::Cut::kLongLine
                              ? "a line longer than " + std::to_string(slices_.Bounds().line_bytes) + " bytes"
                              : "display limit";
  const QString note =
      QString::fromStdString("Not all shown (" + why + "): " + std::to_string(LastHttpAnswer.size()) +
                             " bytes received, " + std::to_string(slices_.Shown()) + " bytes shown");
  if (note_shown_ && note == note_) return;
  QPlainTextEdit *memo = ui->DataMO;
  QScrollBar *bar = memo->verticalScrollBar();
  const int position = bar->value();
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  if (note_shown_) {
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(note);
  } else {
    cursor.insertText("\n" + note);
  }
  bar->setValue(position);
  note_ = note;
  note_shown_ = true;
}

// Gives the memo the rest of its answer at once.
void DataTab::ShowWholeAnswer() {
  while (slices_.Pending() || DecodingBehind()) ShowAnswerSlice();
}

bool DataTab::Notify(int code, const NotifyPayload &payload) {
  switch (code) {
    case WN_HTTP_GET_STARTED:
      DisableKeepingFocus(ui->Button1);
      DisableKeepingFocus(ui->Button2);
      return true;
    case WN_HTTP_GET_ENDED:
      EnableReturningFocus(ui->Button1);
      EnableReturningFocus(ui->Button2);
      return true;
    case WN_HTTP_ANSWER:
      ShowAnswer(payload);
      return true;
    case WN_HTTP_ERROR:
      // The line goes below the whole answer, as it would without slices.
      ShowWholeAnswer();
      slices_.Drop();
      host_.AddLine(ui->DataMO, FromBytes(PayloadText(payload)));
      return true;
    case WN_HTTP_ANSWER_SIZE:
      ui->ghttpLB->setText(FromBytes(FormatByteCountSpaced(PayloadNumber(payload)) + "B"));
      return true;
    default:
      return false;
  }
}

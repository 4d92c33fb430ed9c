// The Data tab: one HTTP request to a module, its answer streamed into the memo.
#include "window/data_tab.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

#include "comm/chunked.h"
#include "comm/http_get.h"
#include "comm/settings.h"
#include "comm/tcp_exchange.h"
#include "format/format.h"
#include "ui_TQARNUF.h"
#include "window/device_info.h"
#include "window/qt_text.h"

namespace {

// Bytes of an answer the Data memo takes per turn of the event loop. Qt needs
// about 10 ms for this much of a log file's short lines.
constexpr size_t kAnswerSliceBytes = 128 * 1024;

// True when the text ends on a whole UTF-8 character and not on a CR, so
// that bytes appended later decode to the same characters as the whole.
bool EndsCleanly(const std::string &text) {
  if (text.empty()) return true;
  if (text.back() == '\r') return false;
  size_t start = text.size();
  int continuation = 0;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80 && continuation < 4) {
    --start;
    ++continuation;
  }
  if (start == 0) return continuation == 0;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const int length = lead < 0x80             ? 1
                     : (lead & 0xE0) == 0xC0 ? 2
                     : (lead & 0xF0) == 0xE0 ? 3
                     : (lead & 0xF8) == 0xF0 ? 4
                                             : 0;
  return length == continuation + 1;
}

}  // namespace

DataTab::DataTab(Ui::TQARNUF *ui, TabHost &host) : ui(ui), host_(host) {
  connect(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ui->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(ui->getlogcsvMN, &QAction::triggered, this, [this] { getlogcsvMNClick(); });
}

void DataTab::FormCreate() {
  ui->DataMO->clear();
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
  data_memo_holds_answer_ = false;
  StartHttpGet(DeviceHost, DevicePort, StatusXmlRequest(host_.UserName(), host_.Password()));
}

void DataTab::Button2Click() {
  AddressStep();
  ui->DataMO->setPlainText(FromBytes("Sending customt HTTP command to " + DeviceHost + ":" + DevicePort));
  data_memo_holds_answer_ = false;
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

// A streamed answer arrives whole every half second. When the new one only
// extends the memo's answer, only the new bytes are added instead of
// re-laying out megabytes of text; the user sees the same text either way.
// The memo takes the text a slice per turn of the event loop: Qt lays out
// only about 12 MB of short lines a second, so a large answer given to it in
// one go would freeze the window for seconds.
void DataTab::ShowAnswer(const std::string &answer) {
  const bool extends = data_memo_holds_answer_ && answer.size() >= data_memo_answer_.size() &&
                       answer.compare(0, data_memo_answer_.size(), data_memo_answer_) == 0 &&
                       EndsCleanly(data_memo_answer_);
  if (extends) {
    data_memo_answer_.append(answer, data_memo_answer_.size());
  } else {
    data_memo_answer_ = answer;
    data_memo_shown_ = 0;
    data_memo_replace_ = true;
  }
  data_memo_holds_answer_ = true;
  ShowAnswerSlice();
}

void DataTab::ShowAnswerSlice() {
  const std::string &answer = data_memo_answer_;
  const size_t from = std::min(data_memo_shown_, answer.size());
  size_t end = std::min(answer.size(), from + kAnswerSliceBytes);
  // Cut where the two parts decode to the same characters as the whole: not
  // inside a UTF-8 sequence, and not between the CR and LF of a line end.
  for (int back = 0; back < 4 && end < answer.size() && end > from &&
                     (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80;
       ++back)
    --end;
  if (end < answer.size() && end > from && answer[end - 1] == '\r') --end;
  if (end <= from) end = std::min(answer.size(), from + kAnswerSliceBytes);
  const QString slice = FromBytes(answer.substr(from, end - from));
  QPlainTextEdit *memo = ui->DataMO;
  if (data_memo_replace_) {
    memo->setPlainText(slice);
    data_memo_replace_ = false;
  } else if (!slice.isEmpty()) {
    QScrollBar *bar = memo->verticalScrollBar();
    const int position = bar->value();
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(slice);
    bar->setValue(position);
  }
  data_memo_shown_ = end;
  if (data_memo_shown_ < answer.size() && !data_memo_slice_queued_) {
    data_memo_slice_queued_ = true;
    QTimer::singleShot(0, this, [this] {
      data_memo_slice_queued_ = false;
      if (data_memo_holds_answer_ && data_memo_shown_ < data_memo_answer_.size()) ShowAnswerSlice();
    });
  }
}

// Gives the memo the rest of its answer at once.
void DataTab::ShowWholeAnswer() {
  while (data_memo_holds_answer_ && (data_memo_replace_ || data_memo_shown_ < data_memo_answer_.size()))
    ShowAnswerSlice();
}

bool DataTab::Notify(int code, const NotifyPayload &payload) {
  switch (code) {
    case WN_HTTP_GET_STARTED:
      ui->Button1->setEnabled(false);
      ui->Button2->setEnabled(false);
      return true;
    case WN_HTTP_GET_ENDED:
      ui->Button1->setEnabled(true);
      ui->Button2->setEnabled(true);
      return true;
    case WN_HTTP_ANSWER:
      LastHttpAnswer = PayloadText(payload);
      ShowAnswer(ui->dechuncb->isChecked() ? DecodeChunked(LastHttpAnswer) : LastHttpAnswer);
      return true;
    case WN_HTTP_ERROR:
      // The line goes below the whole answer, as it would without slices.
      ShowWholeAnswer();
      data_memo_holds_answer_ = false;
      host_.AddLine(ui->DataMO, FromBytes(PayloadText(payload)));
      return true;
    case WN_HTTP_ANSWER_SIZE:
      ui->ghttpLB->setText(FromBytes(FormatByteCountSpaced(PayloadNumber(payload)) + "B"));
      return true;
    default:
      return false;
  }
}

// The Modbus tab in the real window: the hex and decimal fields, the key and
// wheel handlers, the conversion error dialog, and the request against
// scripted loopback peers.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <utility>

#include "support/hex.h"
#include "support/loopback_peer.h"
#include "support/modbus_tab_driver.h"

namespace {

class ModbusTabTest : public ModbusTabFixture {
 protected:
  // Sets a hex edit's text as if the user pasted it while Focus had the focus.
  void SetHexText(QLineEdit *edit, const QString &text, QWidget *focus) {
    focus->setFocus();
    edit->setText(text);
  }
};

struct HexField {
  const char *name;
  QLineEdit *Ui::TQARNUF::*hex;
  QSpinBox *Ui::TQARNUF::*number;
};
const HexField kHexFields[] = {{"function", &Ui::TQARNUF::funcHexED, &Ui::TQARNUF::funcSPE},
                               {"register", &Ui::TQARNUF::regHexED, &Ui::TQARNUF::regSPE},
                               {"data", &Ui::TQARNUF::dataHexED, &Ui::TQARNUF::dataSPE}};

TEST_F(ModbusTabTest, StartValuesAndTheirHexMirrors) {
  EXPECT_EQ(ui().funcSPE->value(), 3);
  EXPECT_EQ(ui().regSPE->value(), 1000);
  EXPECT_EQ(ui().dataSPE->value(), 8);
  EXPECT_EQ(ui().funcHexED->text(), "03");
  EXPECT_EQ(ui().regHexED->text(), "03E8");
  EXPECT_EQ(ui().dataHexED->text(), "0008");
  EXPECT_TRUE(ui().ModMO->toPlainText().isEmpty());
  EXPECT_FALSE(ui().Button3->isVisible());
  EXPECT_TRUE(ui().Button3->isHidden());
  EXPECT_EQ(ui().ModFmCB->currentIndex(), 0);
  EXPECT_EQ(ui().ModMO->font().family(), "Monospace");
}

TEST_F(ModbusTabTest, NumberFieldWritesItsHexUnlessTheHexEditHasTheFocus) {
  struct Case {
    QSpinBox *number;
    QLineEdit *hex;
    int value;
    const char *text;
  } cases[] = {
      {ui().funcSPE, ui().funcHexED, 0, "00"},     {ui().funcSPE, ui().funcHexED, 10, "0A"},
      {ui().funcSPE, ui().funcHexED, 255, "FF"},   {ui().regSPE, ui().regHexED, 0, "0000"},
      {ui().regSPE, ui().regHexED, 1000, "03E8"},  {ui().regSPE, ui().regHexED, 65535, "FFFF"},
      {ui().dataSPE, ui().dataHexED, 171, "00AB"}, {ui().dataSPE, ui().dataHexED, 4096, "1000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ui().ModBtn->setFocus();
    c.number->setValue(c.value);
    EXPECT_EQ(c.hex->text(), c.text);
  }
  // Values beyond the range are limited by the field before they are written.
  ui().funcSPE->setValue(300);
  EXPECT_EQ(ui().funcHexED->text(), "FF");
}

TEST_F(ModbusTabTest, HexTextGivesTheNumberLimitedToItsRange) {
  struct Case {
    QLineEdit *hex;
    QSpinBox *number;
    const char *text;
    int value;
  } cases[] = {
      {ui().funcHexED, ui().funcSPE, "1FF", 255},    {ui().funcHexED, ui().funcSPE, "0a", 10},
      {ui().funcHexED, ui().funcSPE, "$1F", 31},     {ui().regHexED, ui().regSPE, "10000", 65535},
      {ui().regHexED, ui().regSPE, "abcd", 43981},   {ui().dataHexED, ui().dataSPE, "FFFFFFFF", 0},
      {ui().dataHexED, ui().dataSPE, "80000000", 0}, {ui().dataHexED, ui().dataSPE, "7FFFFFFF", 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // While the user is in the hex edit, it keeps what was typed.
    SetHexText(c.hex, c.text, c.hex);
    EXPECT_EQ(c.number->value(), c.value);
    EXPECT_EQ(c.hex->text(), c.text);
  }
}

TEST_F(ModbusTabTest, TypedHexStaysUntilTheNumberChangesFromElsewhere) {
  ui().funcHexED->setFocus();
  ui().funcHexED->selectAll();
  Key(ui().funcHexED, Qt::Key_0, "0");
  Key(ui().funcHexED, Qt::Key_A, "A");
  EXPECT_EQ(ui().funcSPE->value(), 10);
  EXPECT_EQ(ui().funcHexED->text(), "0A");

  ui().funcSPE->setFocus();
  ui().funcSPE->setValue(11);
  EXPECT_EQ(ui().funcHexED->text(), "0B");
}

TEST_F(ModbusTabTest, KeyFilterLetsOnlyHexDigitsAndEditingKeysThrough) {
  for (const HexField &pair : kHexFields) {
    SCOPED_TRACE(pair.name);
    QLineEdit *edit = ui().*pair.hex;
    QSpinBox *number = ui().*pair.number;
    edit->setFocus();
    const QString start = edit->text();
    const int value = number->value();
    edit->end(false);
    for (const auto &[key, text] :
         std::vector<std::pair<int, QString>>{{Qt::Key_G, "g"},
                                              {Qt::Key_Space, " "},
                                              {Qt::Key_Minus, "-"},
                                              {Qt::Key_X, "x"},
                                              {Qt::Key_Dollar, "$"},
                                              {Qt::Key_Period, "."},
                                              {Qt::Key_unknown, QString::fromUtf8("\xC3\xA9")}}) {
      SCOPED_TRACE(text.toStdString());
      Key(edit, key, text);
      EXPECT_EQ(edit->text(), start);
      EXPECT_EQ(number->value(), value);
    }
    Key(edit, Qt::Key_A, "a");
    EXPECT_EQ(edit->text(), start + "a");  // stays lower case
    Key(edit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(edit->text(), start);
    EXPECT_EQ(number->value(), value);
  }
}

TEST_F(ModbusTabTest, EditingAndNavigationKeysStillWork) {
  ui().funcHexED->setFocus();
  ASSERT_EQ(ui().funcHexED->text(), "03");
  ui().funcHexED->setCursorPosition(0);
  // Delete arrives with DEL as its text; it deletes, it is no typed character.
  Key(ui().funcHexED, Qt::Key_Delete, QString(QChar(0x7F)));
  EXPECT_EQ(ui().funcHexED->text(), "3");
  Key(ui().funcHexED, Qt::Key_End, QString());
  Key(ui().funcHexED, Qt::Key_F, "F");
  EXPECT_EQ(ui().funcHexED->text(), "3F");
  EXPECT_EQ(ui().funcSPE->value(), 63);
  // Tab (text "\t") moves on to the next control.
  Key(ui().funcHexED, Qt::Key_Tab, "\t");
  EXPECT_NE(window->focusWidget(), ui().funcHexED);
}

TEST_F(ModbusTabTest, WheelStepsAndWrapsTheNumberField) {
  struct Case {
    QLineEdit *hex;
    QSpinBox *number;
    int start, steps, end;
    const char *text;
  } cases[] = {
      {ui().funcHexED, ui().funcSPE, 1, -1, 255, "FF"},  // down from 1 skips 0
      {ui().funcHexED, ui().funcSPE, 0, -1, 255, "FF"},
      {ui().funcHexED, ui().funcSPE, 100, -1, 99, "63"},
      {ui().funcHexED, ui().funcSPE, 254, 1, 0, "00"},  // up from maximum - 1 skips the maximum
      {ui().funcHexED, ui().funcSPE, 255, 1, 0, "00"},
      {ui().funcHexED, ui().funcSPE, 0, 1, 1, "01"},
      {ui().regHexED, ui().regSPE, 1, -1, 65535, "FFFF"},
      {ui().regHexED, ui().regSPE, 0, -1, 65535, "FFFF"},
      {ui().regHexED, ui().regSPE, 65534, 1, 0, "0000"},
      {ui().regHexED, ui().regSPE, 65535, 1, 0, "0000"},
      {ui().regHexED, ui().regSPE, 254, 1, 255, "00FF"},  // 255 is no limit here
      {ui().dataHexED, ui().dataSPE, 1, -1, 65535, "FFFF"},
      {ui().dataHexED, ui().dataSPE, 65534, 1, 0, "0000"},
      {ui().dataHexED, ui().dataSPE, 8, 1, 9, "0009"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    ui().ModBtn->setFocus();
    c.number->setValue(c.start);
    Wheel(c.hex, c.steps);
    EXPECT_EQ(c.number->value(), c.end);
    EXPECT_EQ(c.hex->text(), c.text);
  }
}

TEST_F(ModbusTabTest, WheelKeepsTypedTextOfTheFocusedHexEdit) {
  ui().regHexED->setFocus();
  ui().regHexED->setText("3e8");
  Wheel(ui().regHexED, 1);
  EXPECT_EQ(ui().regSPE->value(), 1001);
  EXPECT_EQ(ui().regHexED->text(), "3e8");
}

TEST_F(ModbusTabTest, TextThatDoesNotReadShowsTheErrorAndKeepsTheNumber) {
  expect_boxes = true;
  ui().regSPE->setValue(1234);
  SetHexText(ui().regHexED, "", ui().regHexED);
  ASSERT_EQ(closer->texts.size(), 1u);
  EXPECT_EQ(closer->texts[0], "\"$\" is an invalid integer");
  EXPECT_EQ(ui().regSPE->value(), 1234);
  EXPECT_EQ(ui().regHexED->text(), "");

  // Pasted text is not filtered; what cannot be read is named as read.
  struct Case {
    QLineEdit *hex;
    QSpinBox *number;
    const char *text;
    const char *message;
  } cases[] = {
      {ui().funcHexED, ui().funcSPE, "1$2", "\"1$2\" is an invalid integer"},
      {ui().dataHexED, ui().dataSPE, "12 g", "\"$12 g\" is an invalid integer"},
      {ui().dataHexED, ui().dataSPE, "100000000", "\"$100000000\" is an invalid integer"},
      // Typed text is shown as text, never as markup.
      {ui().dataHexED, ui().dataSPE, "<b>1</b>", "\"$<b>1</b>\" is an invalid integer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    closer->texts.clear();
    closer->formats.clear();
    const int value = c.number->value();
    SetHexText(c.hex, c.text, c.hex);
    ASSERT_EQ(closer->texts.size(), 1u);
    EXPECT_EQ(closer->texts[0], c.message);
    EXPECT_EQ(closer->formats[0], Qt::PlainText);
    EXPECT_EQ(c.number->value(), value);
  }
}

TEST_F(ModbusTabTest, DeletingTheLastDigitBringsTheDialog) {
  expect_boxes = true;
  ui().ModBtn->setFocus();
  ui().funcSPE->setValue(10);
  ui().funcHexED->setFocus();
  ui().funcHexED->setCursorPosition(0);
  Key(ui().funcHexED, Qt::Key_Delete, QString(QChar(0x7F)));
  EXPECT_EQ(ui().funcHexED->text(), "A");
  EXPECT_TRUE(closer->texts.empty());
  ui().funcHexED->end(false);
  Key(ui().funcHexED, Qt::Key_Backspace, "\b");
  ASSERT_EQ(closer->texts.size(), 1u);
  EXPECT_EQ(closer->texts[0], "\"$\" is an invalid integer");
  EXPECT_EQ(ui().funcSPE->value(), 10);
  EXPECT_EQ(ui().funcHexED->text(), "");
}

// ---- the request, against scripted peers ------------------------------------

// A peer that reads the 12-byte request and answers what Reply makes of it.
class ModbusPeer {
 public:
  using Reply = std::function<std::string(const std::string &request)>;
  explicit ModbusPeer(Reply reply)
      : peer_([this, reply](RawFd &connection, const std::atomic<bool> &) {
          if (!WaitForBytes(connection.get(), 12)) return;
          std::string request(12, '\0');
          const ssize_t n = recv(connection.get(), request.data(), request.size(), 0);
          request.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
          {
            std::lock_guard lock(mutex_);
            request_ = request;
          }
          const std::string answer = reply(request);
          if (!answer.empty()) SendAll(connection.get(), answer);
        }) {}

  int port() const { return peer_.port(); }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  std::mutex mutex_;
  std::string request_;
  ScriptedTcpPeer peer_;  // last: its thread goes before the fields it uses
};

// A reply with the request's transaction identifier and the given PDU.
std::string Answer(const std::string &request, const std::string &pdu) {
  const std::size_t length = pdu.size() + 1;
  return request.substr(0, 2) +
         Bytes({0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), 1}) + pdu;
}

using ModbusRequestTest = ModbusTabFixture;

TEST_F(ModbusRequestTest, SendsTheFrameAndLogsTheReply) {
  ModbusPeer peer([](const std::string &request) {
    return Answer(request, Bytes({0x03, 0x04, 0x00, 0x01, 0xFF, 0xFE}));
  });
  const QStringList lines = Send(peer.port(), 3, 1000, 8, 1);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(peer.request(), Hex("1F 40 00 00 00 06 01 03 03 E8 00 08"));
  EXPECT_EQ(lines[0], "Modbus Command: [ 1F 40 00 00 00 06 01 03 03 E8 00 08 ]");
  EXPECT_EQ(lines[1], "{1 65534 }");
  EXPECT_EQ(status_after_click, QString(" Sending Modbus command to 127.0.0.1:%1 ...").arg(peer.port()));
  EXPECT_TRUE(ui().ModBtn->isEnabled());
  ApplyPosted();
  EXPECT_EQ(window->StatusText(), status_after_click);  // nothing replaces it
}

// The transaction identifier is the tick in tenths of a second at the
// click, modulo 65535.
TEST_F(ModbusRequestTest, TransactionIdentifierComesFromTheTick) {
  struct Case {
    uint64_t tick;
    const char *frame;
  } cases[] = {
      {800000, "1F 40 00 00 00 06 01 03 03 E8 00 08"},  {800099, "1F 40 00 00 00 06 01 03 03 E8 00 08"},
      {800100, "1F 41 00 00 00 06 01 03 03 E8 00 08"},  {6553499, "FF FE 00 00 00 06 01 03 03 E8 00 08"},
      {6553500, "00 00 00 00 00 06 01 03 03 E8 00 08"},  // never FF FF
      {6553600, "00 01 00 00 00 06 01 03 03 E8 00 08"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tick);
    FixedTick::Set(c.tick);
    ModbusPeer peer([](const std::string &request) { return Answer(request, Bytes({0x03, 0x02, 0, 1})); });
    const QStringList lines = Send(peer.port(), 3, 1000, 8, 1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(peer.request(), Hex(c.frame));
    EXPECT_EQ(lines[0], QString("Modbus Command: [ %1 ]").arg(c.frame));
  }
}

// How the window puts the result line together; the views themselves are
// the codec's (modbus_reply_test).
TEST_F(ModbusRequestTest, ReplyLinesByKindOfReply) {
  struct Case {
    const char *name;
    int function, view;
    std::string pdu;  // after the unit identifier
    QString line;     // %1 stands for the bracketed dump of the whole reply
  } cases[] = {
      {"exception reply", 3, 1, Bytes({0x83, 0x02}), "Modbus Error: %1 Illegal data address"},
      {"nine bytes without the high bit", 3, 1, Bytes({0x03, 0x02}), "Modbus Error: %1"},
      {"high bit on a longer reply goes through the view", 3, 1, Bytes({0x83, 0x02, 0x00, 0x05}), "{5 }"},
      {"string view like an error on an exception code", 3, 5,
       Bytes({0x83, 0x02}) + "Modbus Error: ", "Modbus Error:  Illegal data address"},
      {"hex view has no brackets", 3, 6, Bytes({0x03, 0x02, 0xAB, 0xCD}), "{AB CD}"},
      {"short reply", 3, 1, Bytes({0x03}), "{No Data}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdu = c.pdu;
    ModbusPeer peer([pdu](const std::string &request) { return Answer(request, pdu); });
    const QStringList lines = Send(peer.port(), c.function, 16, 0xFF00, c.view);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], CommandLine(c.function, 16, 0xFF00));
    EXPECT_EQ(lines[1], QString(c.line).replace("%1", Bracketed(Answer(Hex("1F 40"), c.pdu))));
    EXPECT_TRUE(ui().ModBtn->isEnabled());
  }
}

// A Modbus TCP message is at most 260 bytes: a peer's 1 MiB reply is read
// to its end but only its first 260 bytes reach the view.
TEST_F(ModbusRequestTest, AReplyIsKeptToTheLargestModbusMessage) {
  ModbusPeer peer([](const std::string &request) {
    return request.substr(0, 2) + Bytes({0, 0, 0xFF, 0xFF, 1, 0x03, 0xFF}) +
           std::string(1024 * 1024 - 9, '\xAB');
  });
  const QStringList lines = Send(peer.port(), 3, 0, 125, 6);
  ASSERT_EQ(lines.size(), 2);
  QStringList data_bytes;
  for (int i = 0; i < 260 - 9; ++i) data_bytes << "AB";
  EXPECT_EQ(lines[1], "{" + data_bytes.join(' ') + "}");
}

TEST_F(ModbusRequestTest, CommandLineIsBracketedAfterAHexView) {
  for (int round = 0; round < 2; ++round) {
    ModbusPeer peer([](const std::string &request) {
      return Answer(request, Bytes({0x03, 0x02, 0x12, 0x34}));
    });
    const QStringList lines = Send(peer.port(), 3, 0, 1, 6);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Modbus Command: [ 1F 40 00 00 00 06 01 03 00 00 00 01 ]");
    EXPECT_EQ(lines[1], "{12 34}");
    EXPECT_FALSE(HexDumpBrackets);  // the hex view leaves it off until the next request
  }
}

TEST_F(ModbusRequestTest, RefusedConnectGivesNoDataAndTheConnectFailure) {
  uint16_t port = 0;
  { RawFd closed = BoundSocket(SOCK_STREAM, &port); }  // bound, never listening, now gone
  const QStringList lines = Send(port, 3, 1000, 8, 1);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "Modbus Command: [ 1F 40 00 00 00 06 01 03 03 E8 00 08 ]");
  EXPECT_EQ(lines[1], "{No Data}");
  EXPECT_TRUE(ui().ModBtn->isEnabled());
  EXPECT_EQ(status_after_click, QString(" Sending Modbus command to 127.0.0.1:%1 ...").arg(port));
  ApplyPosted();
  EXPECT_EQ(window->StatusText(), "TCP connect failed with error code 111 : Connection refused");
}

TEST_F(ModbusRequestTest, SilentPeerGivesNoData) {
  ModbusPeer peer([](const std::string &) { return std::string(); });
  const QStringList lines = Send(peer.port(), 3, 1000, 8, 1);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(peer.request(), Hex("1F 40 00 00 00 06 01 03 03 E8 00 08"));
  EXPECT_EQ(lines[1], "{No Data}");
  EXPECT_TRUE(ui().ModBtn->isEnabled());
}

TEST_F(ModbusRequestTest, EachClickAddsTwoLines) {
  ModbusPeer first([](const std::string &request) { return Answer(request, Bytes({0x03, 0x02, 0, 1})); });
  Send(first.port(), 3, 1000, 1, 1);
  ModbusPeer second([](const std::string &request) { return Answer(request, Bytes({0x03, 0x02, 0, 2})); });
  const QStringList lines = Send(second.port(), 3, 1000, 1, 1);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1], "{2 }");
  EXPECT_EQ(MemoLines(ui().ModMO).size(), 4);
}

// The open view list shows every item whole: " integer\t(int 16)" must not
// end in "(in" at the list's right edge. Each row's right end is blank.
TEST_F(ModbusTabTest, OpenViewListShowsEveryItemWhole) {
  QComboBox *views = ui().ModFmCB;
  QTest::mouseClick(views, Qt::LeftButton);
  QAbstractItemView *list = views->view();
  ASSERT_TRUE(ProcessEventsUntil([&] { return list->isVisible(); }));
  QTest::mouseMove(views);  // the pointer rests off the list
  ApplyPosted();
  const QImage image = list->viewport()->grab().toImage();
  ASSERT_EQ(views->count(), 6);
  for (int row = 0; row < views->count(); ++row) {
    SCOPED_TRACE(views->itemText(row).toStdString());
    const QRect item = list->visualRect(views->model()->index(row, 0));
    EXPECT_LE(item.right(), image.width() - 1);
    // Ink differs from the row's background far more than the shading of
    // the selected row does; the highlight's own edges are left out.
    for (int y = item.top() + 2; y <= item.bottom() - 2; ++y) {
      const QColor blank = image.pixelColor(image.width() - 3, y);
      for (int x = image.width() - 14; x < image.width() - 3; ++x) {
        const QColor here = image.pixelColor(x, y);
        const int difference = std::abs(here.red() - blank.red()) + std::abs(here.green() - blank.green()) +
                               std::abs(here.blue() - blank.blue());
        ASSERT_LT(difference, 24) << "ink at " << x << "," << y;
      }
    }
  }
  QTest::keyClick(list, Qt::Key_Escape);
  ApplyPosted();
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(views->currentIndex(), 0);
}

// Send Modbus TCP disables itself while the exchange runs. The focus must
// not fall to the view list, where Down would change the view; it is back on
// the button afterwards.
TEST_F(ModbusRequestTest, FocusStaysWithTheButtonAcrossASend) {
  ModbusPeer peer([](const std::string &request) { return Answer(request, Bytes({0x03, 0x02, 0, 1})); });
  ui().adre->setText("127.0.0.1");
  ui().prte->setValue(peer.port());
  ui().ModBtn->setFocus();
  QTest::keyClick(ui().ModBtn, Qt::Key_Space);
  ASSERT_EQ(MemoLines(ui().ModMO).size(), 2);
  EXPECT_EQ(window->focusWidget(), ui().ModBtn) << FocusName(window.get()).toStdString();
  TypeAtFocus(window.get(), "x");
  QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_Down);
  EXPECT_EQ(ui().ModFmCB->currentIndex(), 0);
}

}  // namespace

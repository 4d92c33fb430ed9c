// The SNMP Trap and HTTP server tabs in the real window, with both receivers
// started at the window's first turn on free loopback ports.
#include "window/receiver_tabs.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "comm/notify.h"
#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "ui_TQARNUF.h"
#include "window/line_memo.h"
#include "window/mainwindow.h"
#include "window/window_fixture.h"

namespace {

using namespace std::chrono_literals;

// A v2c trap as snmptrap sends it, 202 bytes: uptime 12345, trap OID
// 1.3.6.1.4.1.32473.1 and six bindings, the last an OCTET STRING 00 FF 0A.
std::string CapturedTrap() {
  return ReadWholeFile(std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/snmp/v2c-trap.bin");
}

QStringList Lines(const LineMemo *memo) {
  return memo->LineCount() == 0 ? QStringList() : memo->toPlainText().split('\n');
}

class ReceiverTabsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_TRUE(ProcessEventsUntil([this] { return Running(); }));
    ApplyPosted();
  }
  ReceiverTabs &tabs() { return window->Tab<ReceiverTabs>(); }
  bool Running() { return !ui().trapstart->isEnabled() && !ui().httpstartB->isEnabled(); }
  uint16_t TrapPort() { return static_cast<uint16_t>(ui().trapporte->value()); }
  uint16_t HttpPort() { return static_cast<uint16_t>(ui().httpporte->value()); }

  // Sends Datagram to the trap receiver and waits until the memo has Count lines.
  void SendTrap(const std::string &datagram, qsizetype count) {
    uint16_t port = 0;
    RawFd sender = BoundSocket(SOCK_DGRAM, &port);
    ASSERT_TRUE(SendDatagram(sender.get(), TrapPort(), datagram));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui().TrapMO->LineCount() >= count; }));
  }

  // One push over a raw connection; returns the receiver's answer.
  std::string Push(const std::string &request) {
    RawFd connection = TcpConnectTo(HttpPort());
    EXPECT_TRUE(SendAll(connection.get(), request));
    std::string answer;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      if (PollFor(connection.get(), POLLIN, 0ms)) {
        char buffer[4096];
        const ssize_t n = recv(connection.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return true;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
      return false;
    }));
    return answer;
  }

  void ShowHttpTab() {
    window->ShowTab(ui().HttpTAB);
    ApplyPosted();
  }
};

void StartAtTheFirstTurn(TQARNUF &window);

TEST(ReceiverTabsStartTest, BothReceiversStartAtTheFirstTurnOnTheFieldsPorts) {
  {
    TQARNUF window;
    StartAtTheFirstTurn(window);
  }
  // The window asks its receivers to stop when it goes.
  EXPECT_TRUE(WaitForReceiversToEnd());
}

void StartAtTheFirstTurn(TQARNUF &window) {
  UseFreeReceiverPorts(window);
  window.show();
  // Nothing has started before the event loop runs.
  EXPECT_TRUE(window.ui->trapstart->isEnabled());
  EXPECT_TRUE(window.ui->httpstartB->isEnabled());
  EXPECT_EQ(window.ui->HttpMO->toPlainText(), "HttpMO");
  EXPECT_EQ(window.ui->LastdataMO->toPlainText(), "Last data received");
  EXPECT_EQ(window.ui->httpsLB->text(), "0 B");

  ASSERT_TRUE(ProcessEventsUntil(
      [&] { return !window.ui->trapstart->isEnabled() && !window.ui->httpstartB->isEnabled(); }));
  // The push receiver's line comes from its own thread after the button's state.
  const QStringList listening{"Listen at port " + window.ui->httpporte->text()};
  EXPECT_TRUE(ProcessEventsUntil([&] { return Lines(window.ui->HttpMO) == listening; }));
  ApplyPosted();
  EXPECT_FALSE(window.ui->trapporte->isEnabled());
  EXPECT_TRUE(window.ui->httpporte->isEnabled());  // never disabled
  EXPECT_TRUE(window.ui->trapstop->isEnabled());
  EXPECT_TRUE(window.ui->HttpStopB->isEnabled());
  EXPECT_EQ(TrapPortText, window.ui->trapporte->text().toStdString());
  EXPECT_EQ(HttpServerPort, window.ui->httpporte->value());
  // HttpMO holds only the receiver's own lines; the other memos are untouched.
  EXPECT_EQ(Lines(window.ui->HttpMO), QStringList{"Listen at port " + window.ui->httpporte->text()});
  EXPECT_EQ(window.ui->LastdataMO->toPlainText(), "Last data received");
  EXPECT_TRUE(window.ui->TrapMO->toPlainText().isEmpty());
  EXPECT_EQ(window.ui->LogMemo->toPlainText(), "");
}

TEST_F(ReceiverTabsTest, TrapIsListedWithAnEmptyLineBeforeIt) {
  ShowHttpTab();
  window->ShowTab(ui().TrapTAB);
  SendTrap(CapturedTrap(), 11);
  const QStringList lines = Lines(ui().TrapMO);
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(lines[1].contains("\tTrap v.1 from: 127.0.0.1:")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith("\tLength: 202")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "Community: public");
  EXPECT_EQ(lines[3], "Timestamp: 0d 00:02:03");
  EXPECT_EQ(lines[4], "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.32473.1");
  EXPECT_EQ(lines[5], "MIB: 1.3.6.1.4.1.32473.1.1\tData: hello world");
  // A value reaches the window up to its first NUL byte.
  EXPECT_EQ(lines[10], "MIB: 1.3.6.1.4.1.32473.1.8\tData: ");
  EXPECT_EQ(window->StatusText(), "Trap v.1 from: 127.0.0.1");
  // Scrolled to its end.
  EXPECT_EQ(ui().TrapMO->verticalScrollBar()->value(), ui().TrapMO->verticalScrollBar()->maximum());
}

TEST_F(ReceiverTabsTest, StopThenStartKeepsTheTrapMemoAndEmptiesTheHttpMemo) {
  window->ShowTab(ui().TrapTAB);
  SendTrap(CapturedTrap(), 11);
  QTest::mouseClick(ui().trapstop, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().trapstart->isEnabled(); }));
  EXPECT_TRUE(ui().trapporte->isEnabled());
  ASSERT_TRUE(ProcessEventsUntil([] { return !TrapServerRunning(); }));
  QTest::mouseClick(ui().trapstart, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !ui().trapstart->isEnabled(); }));
  EXPECT_FALSE(ui().trapporte->isEnabled());
  EXPECT_EQ(Lines(ui().TrapMO).size(), 11);
  SendTrap(CapturedTrap(), 22);

  ShowHttpTab();
  const std::string answer = Push("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  ApplyPosted();
  ASSERT_GT(Lines(ui().HttpMO).size(), 1);
  QTest::mouseClick(ui().HttpStopB, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().httpstartB->isEnabled(); }));
  ASSERT_TRUE(ProcessEventsUntil([] { return !HttpServerRunning(); }));
  ApplyPosted();
  QTest::mouseClick(ui().httpstartB, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !ui().httpstartB->isEnabled(); }));
  // The new receiver's line comes from its own thread after the button's state.
  const QStringList listening{"Listen at port " + ui().httpporte->text()};
  EXPECT_TRUE(ProcessEventsUntil([&] { return Lines(ui().HttpMO) == listening; }));
  ApplyPosted();
  EXPECT_EQ(Lines(ui().HttpMO), listening);
}

TEST_F(ReceiverTabsTest, AStartWhileAReceiverRunsChangesNothing) {
  ShowHttpTab();
  const QString http_text = ui().HttpMO->toPlainText();
  ASSERT_FALSE(http_text.isEmpty());
  const std::string trap_port = TrapPortText;
  const int32_t http_port = HttpServerPort;
  ui().trapporte->setValue(ui().trapporte->value() == 1 ? 2 : 1);
  ui().httpporte->setValue(ui().httpporte->value() == 1 ? 2 : 1);
  // The buttons are disabled; the handlers are what a queued start runs.
  tabs().trapstartClick();
  tabs().httpstartBClick();
  ApplyPosted();
  EXPECT_EQ(ui().HttpMO->toPlainText(), http_text);
  EXPECT_EQ(TrapPortText, trap_port);
  EXPECT_EQ(HttpServerPort, http_port);
  EXPECT_TRUE(TrapServerRunning());
  EXPECT_TRUE(HttpServerRunning());
  EXPECT_EQ(ui().LogMemo->toPlainText(), "");
}

TEST_F(ReceiverTabsTest, TrapPortInUseEnablesTheTabAgain) {
  QTest::mouseClick(ui().trapstop, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([] { return !TrapServerRunning(); }));
  ApplyPosted();
  uint16_t taken = 0;
  RawFd holder = BoundSocket(SOCK_DGRAM, &taken, "0.0.0.0");
  ui().trapporte->setValue(taken);
  QTest::mouseClick(ui().trapstart, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([] { return !TrapServerRunning(); }));
  ApplyPosted();
  EXPECT_TRUE(ui().trapstart->isEnabled());
  EXPECT_TRUE(ui().trapporte->isEnabled());
  EXPECT_EQ(window->StatusText(), "SNMP Trap failed with error code: 98 : Address already in use");
}

TEST_F(ReceiverTabsTest, DebugStartEmptiesTheTrapMemoDownToTheListeningLine) {
  window->ShowTab(ui().TrapTAB);
  SendTrap(CapturedTrap(), 11);
  QTest::mouseClick(ui().trapstop, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([] { return !TrapServerRunning(); }));
  ApplyPosted();
  ClickMenuItem(window->menuBar(), ui().DebugMN);
  ASSERT_TRUE(DebugLog);
  QTest::mouseClick(ui().trapstart, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().TrapMO->LineCount() == 1; }));
  EXPECT_EQ(ui().TrapMO->toPlainText(), "SNMP Trap listening at UDP port " + ui().trapporte->text());
}

TEST_F(ReceiverTabsTest, MemosToggleBetweenMaximizedAndRestored) {
  ShowHttpTab();
  // The designed size: the tab 789 pixels wide.
  window->resize(window->width() + 789 - ui().HttpTAB->width(), window->height());
  ApplyPosted();
  ASSERT_EQ(ui().HttpTAB->width(), 789);
  LineMemo *http = ui().HttpMO;
  LineMemo *last = ui().LastdataMO;
  const int h = http->height();  // the memos follow the tab's height
  const auto above = [](QWidget *a, QWidget *b) {
    const QObjectList &order = a->parentWidget()->children();
    return order.indexOf(a) > order.indexOf(b);
  };
  EXPECT_EQ(http->geometry(), QRect(16, 64, 448, h));
  EXPECT_EQ(last->geometry(), QRect(472, 64, 302, h));

  QTest::mouseDClick(http->viewport(), Qt::LeftButton);  // maximize HttpMO
  EXPECT_EQ(tabs().HttpMOTag(), 1);
  EXPECT_EQ(http->geometry(), QRect(16, 64, 757, h));
  EXPECT_TRUE(above(http, last));

  QTest::keyClick(last, Qt::Key_Return);  // maximize LastdataMO over it
  EXPECT_EQ(tabs().LastdataMOTag(), 1);
  EXPECT_EQ(last->geometry(), QRect(16, 64, 757, h));
  EXPECT_TRUE(above(last, http));

  // Restored while HttpMO is still maximized: left 778, computed width -5.
  QTest::keyClick(last, Qt::Key_Enter);
  EXPECT_EQ(tabs().LastdataMOTag(), 0);
  EXPECT_EQ(last->x(), 778);
  EXPECT_EQ(last->width(), 0);
  EXPECT_TRUE(above(http, last));

  QTest::keyClick(http, Qt::Key_Return);  // restore HttpMO
  EXPECT_EQ(tabs().HttpMOTag(), 0);
  EXPECT_EQ(http->geometry(), QRect(16, 64, 448, h));
  EXPECT_TRUE(above(last, http));

  QTest::mouseDClick(last->viewport(), Qt::LeftButton);  // maximize
  QTest::mouseDClick(last->viewport(), Qt::LeftButton);  // restore
  EXPECT_EQ(last->geometry(), QRect(469, 64, 304, h));

  // Other keys do nothing special.
  QTest::keyClick(http, Qt::Key_A);
  QTest::keyClick(last, Qt::Key_Space);
  EXPECT_EQ(http->geometry(), QRect(16, 64, 448, h));
  EXPECT_EQ(last->geometry(), QRect(469, 64, 304, h));
  EXPECT_EQ(tabs().HttpMOTag(), 0);
  EXPECT_EQ(tabs().LastdataMOTag(), 0);
}

TEST_F(ReceiverTabsTest, SizeLabelAndLastDataFollowEachPush) {
  ShowHttpTab();
  const std::string body(1536, 'x');
  const std::string request = "POST /push HTTP/1.1\r\nContent-Length: 1536\r\n\r\n" + body;
  Push(request);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().LastdataMO->toPlainText().endsWith("xxx"); }));
  ApplyPosted();
  EXPECT_EQ(ui().LastdataMO->toPlainText().toStdString(),
            "POST /push HTTP/1.1\n"
            "Content-Length: 1536\n\n" +
                body);
  // The label gives the bytes of the last request so far.
  EXPECT_EQ(ui().httpsLB->text(), "  1.5 KiB");

  window->WMWorkerNotify(WN_PUSH_SIZE, int32_t{0});
  window->WMWorkerNotify(WN_PUSH_SIZE, int32_t{999});
  ApplyPosted();
  EXPECT_EQ(ui().httpsLB->text(), "  1.0 k B");
}

TEST_F(ReceiverTabsTest, LinesKeepTheirOrderAcrossAWholeTextReplace) {
  ui().TrapMO->clear();
  for (int i = 0; i < 5000; ++i) PostTextToForm("a" + std::to_string(i), WN_TRAP_LINE);
  PostTextToForm("whole\r\ntext", WN_TRAP_TEXT);
  for (int i = 0; i < 5000; ++i) PostTextToForm("b" + std::to_string(i), WN_TRAP_LINE);
  PostTextToForm("x\r\ny", WN_PUSH_LOG);
  ApplyPosted();
  QStringList expected = {"whole", "text"};
  for (int i = 0; i < 5000; ++i) expected << "b" + QString::number(i);
  EXPECT_EQ(Lines(ui().TrapMO), expected);
  EXPECT_EQ(Lines(ui().HttpMO).mid(Lines(ui().HttpMO).size() - 2), (QStringList{"x", "y"}));
}

TEST_F(ReceiverTabsTest, TrapMemoIsReadOnlyButSelectableAndAccessible) {
  window->ShowTab(ui().TrapTAB);
  LineMemo *memo = ui().TrapMO;
  for (const char *line : {"\r\nfirst line", "second\tline", "third"}) PostTextToForm(line, WN_TRAP_LINE);
  ApplyPosted();
  const QString text = "\nfirst line\nsecond\tline\nthird";
  ASSERT_EQ(memo->toPlainText(), text);
  EXPECT_EQ(memo->font().family(), "Monospace");
  EXPECT_TRUE(memo->isReadOnly());

  memo->setFocus();
  QTest::keyClicks(memo, "typed");
  QTest::keyClick(memo, Qt::Key_Backspace);
  EXPECT_EQ(memo->toPlainText(), text);

  QApplication::clipboard()->clear();
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), text);

  // A drag from the start of "first" to after "sec".
  const QRect first = memo->CharacterRect(1);
  const QRect after_sec = memo->CharacterRect(15);
  const QPoint from(first.left() + 1, first.center().y());
  const QPoint to(after_sec.left() + 1, after_sec.center().y());
  QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, to, memo->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &move);
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(memo->selectedText(), "first line\nsec");
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "first line\nsec");

  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(memo);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().readOnly);
  EXPECT_TRUE(accessible->state().multiLine);
  EXPECT_EQ(accessible->text(QAccessible::Value), text);
  QAccessibleTextInterface *text_interface = accessible->textInterface();
  ASSERT_NE(text_interface, nullptr);
  EXPECT_EQ(text_interface->characterCount(), text.size());
  EXPECT_EQ(text_interface->text(0, text_interface->characterCount()), text);
  EXPECT_EQ(text_interface->text(12, 18), "second");
  int start = 0, end = 0;
  text_interface->selection(0, &start, &end);
  EXPECT_EQ(text.mid(start, end - start), "first line\nsec");
}

TEST_F(ReceiverTabsTest, ALongMemoScrollsByKeysAndWheel) {
  window->ShowTab(ui().TrapTAB);
  LineMemo *memo = ui().TrapMO;
  for (int i = 0; i < 1000; ++i) PostTextToForm("line " + std::to_string(i), WN_TRAP_LINE);
  ApplyPosted();
  QScrollBar *bar = memo->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 900);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  QTest::keyClick(memo, Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), bar->pageStep());
  QTest::keyClick(memo, Qt::Key_Down);
  EXPECT_EQ(bar->value(), bar->pageStep() + 1);
  QWheelEvent wheel(QPointF(20, 20), memo->viewport()->mapToGlobal(QPoint(20, 20)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(memo->viewport(), &wheel);
  EXPECT_GT(bar->value(), bar->pageStep() + 1);
  // The top line shown is the one the bar names.
  EXPECT_EQ(memo->OffsetAt(QPoint(6, 6)),
            memo->toPlainText().indexOf("line " + QString::number(bar->value()) + "\n"));
}

}  // namespace

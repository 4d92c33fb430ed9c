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
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/notify.h"
#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "snmp/berutil.h"
#include "snmp/snmprec.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/posted_lines.h"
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

// Whether every character of line Index has a place of its own, right of
// the one before it: no part of the line goes undrawn.
bool DrawnToItsEnd(const LineMemo *memo, qsizetype index) {
  qsizetype start = 0;
  for (qsizetype i = 0; i < index; ++i) start += memo->LineText(i).size() + 1;
  for (qsizetype column = 1; column < memo->LineText(index).size(); ++column) {
    if (memo->CharacterRect(start + column).left() <= memo->CharacterRect(start + column - 1).left())
      return false;
  }
  return true;
}

// The index of the first line of Memo that starts with Prefix; -1: none.
qsizetype LineStartingWith(const LineMemo *memo, const QString &prefix) {
  for (qsizetype i = 0; i < memo->LineCount(); ++i)
    if (memo->LineText(i).startsWith(prefix)) return i;
  return -1;
}

class ReceiverTabsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    if (HasFatalFailure()) return;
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
  EXPECT_TRUE(WaitForWorkersToEnd());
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
  // The receiver posts the status between the trap's first line and the
  // others, and it does not reach the memo: it may come after them.
  const QString status = "Trap v.1 from: 127.0.0.1";
  EXPECT_TRUE(ProcessEventsUntil([&] { return window->StatusText() == status; }))
      << window->StatusText().toStdString();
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
  {
    ReceiverStartWatcher watcher(window.get(), ui().HttpMO);
    QTest::mouseClick(ui().trapstart, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ui().trapstart->isEnabled(); }));
    EXPECT_FALSE(ui().trapporte->isEnabled());
    // The button is disabled before the receiver binds its port; a trap is
    // sent once the receiver has said it listens.
    ASSERT_TRUE(ProcessEventsUntil([&] { return watcher.trap_listening || watcher.ended; }));
    ASSERT_TRUE(watcher.trap_listening) << window->StatusText().toStdString();
  }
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
  // The receiver counts as ended just before its end code enables the button.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().trapstart->isEnabled(); }));
  uint16_t taken = 0;
  RawFd holder = BoundSocket(SOCK_DGRAM, &taken, "0.0.0.0");
  ui().trapporte->setValue(taken);
  QTest::mouseClick(ui().trapstart, Qt::LeftButton);
  // The failure comes after the start notice, which disabled the button, and
  // before the end code, which enables it again.
  const QString failure = "SNMP Trap failed with error code: 98 : Address already in use";
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return window->StatusText() == failure && ui().trapstart->isEnabled(); }));
  EXPECT_TRUE(ui().trapporte->isEnabled());
  EXPECT_FALSE(TrapServerRunning());
}

TEST_F(ReceiverTabsTest, DebugStartEmptiesTheTrapMemoDownToTheListeningLine) {
  window->ShowTab(ui().TrapTAB);
  SendTrap(CapturedTrap(), 11);
  QTest::mouseClick(ui().trapstop, Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().trapstart->isEnabled(); }));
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

// U+2028 and U+2029 from a sender show as blanks, as CR and LF do: the memo
// would draw nothing after them, and a sender could hide the rest of a line
// from the one who watches while copy and a screen reader still have it.
TEST_F(ReceiverTabsTest, LineAndParagraphSeparatorsFromASenderAreBlanks) {
  TSNMPRec trap;
  trap.Version = 1;
  trap.Community = "pub\xE2\x80\xA9lic";
  trap.PDUType = PDU_TRAPV2;
  trap.ID = 7;
  trap.AddBinding("1.3.6.1.4.1.32473.1.1", "A\xE2\x80\xA8Trap v.1 from: 6.6.6.6:1\xE2\x80\xA9<END>",
                  BER_OCTSTR);
  SendTrap(trap.EncodeMessage(), 4);
  const std::string body =
      "{\"ID\": \"dev\xE2\x80\xA8\x31\", \"msg\": \"first part\xE2\x80\xA8second part\xE2\x80\xA9<END>\", "
      "\"KEY\": \"k\xE2\x80\xA9\x39\", \"x\": 1}";
  Push("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  struct Case {
    const char *name;
    LineMemo *memo;
    QString line;
  } cases[] = {
      {"trap value", ui().TrapMO, "MIB: 1.3.6.1.4.1.32473.1.1\tData: A Trap v.1 from: 6.6.6.6:1 <END>"},
      {"trap community", ui().TrapMO, "Community: pub lic"},
      {"pushed ID and key", ui().HttpMO, "ID: dev 1\tKey: k 9"},
      {"last data", ui().LastdataMO,
       R"({"ID": "dev 1", "msg": "first part second part <END>", "KEY": "k 9", "x": 1})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString prefix = c.line.left(4);
    qsizetype index = -1;
    EXPECT_TRUE(ProcessEventsUntil([&] { return (index = LineStartingWith(c.memo, prefix)) >= 0; }))
        << c.memo->toPlainText().toStdString();
    if (index < 0) continue;
    EXPECT_EQ(c.memo->LineText(index), c.line);
    EXPECT_TRUE(DrawnToItsEnd(c.memo, index));
  }
}

// Pushes one after the other: "Last data" shows each in turn, the second
// included, once the first has been shown.
TEST_F(ReceiverTabsTest, LastDataShowsEachOfTwoPushesInARow) {
  ShowHttpTab();
  struct Case {
    std::string request;
    QString shown;
  } pushes[] = {
      {"POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nfirst", "POST /a HTTP/1.1\nContent-Length: 5\n\nfirst"},
      {"POST /b HTTP/1.1\r\nContent-Length: 6\r\n\r\nsecond",
       "POST /b HTTP/1.1\nContent-Length: 6\n\nsecond"},
  };
  for (const Case &push : pushes) {
    Push(push.request);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ui().LastdataMO->toPlainText() == push.shown; }))
        << ui().LastdataMO->toPlainText().toStdString();
  }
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

// Each memo that peers fill keeps the newest text within its limit and says
// in its first line how many older lines went.
TEST_F(ReceiverTabsTest, MemosKeepTheNewestLinesWithinTheirLimit) {
  struct Case {
    const char *name;
    LineMemo *memo;
    int code;
  } cases[] = {
      {"TrapMO", ui().TrapMO, WN_TRAP_LINE},
      {"HttpMO", ui().HttpMO, WN_PUSH_LOG},
      {"LogMemo", ui().LogMemo, WN_LOG_PLAIN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.memo->clear();
    c.memo->SetByteLimit(1024);
    for (int i = 0; i < 5000; ++i) PostTextToForm("peer line " + std::to_string(i), c.code);
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return c.memo->LineText(c.memo->LineCount() - 1) == "peer line 4999"; }));
    // "peer line 4999" and its break are 15 bytes: 68 of them fit in 1 KiB.
    QStringList expected = {"4932 earlier lines dropped (memo limit 1 KiB)"};
    for (int i = 4932; i < 5000; ++i) expected << "peer line " + QString::number(i);
    EXPECT_EQ(Lines(c.memo), expected);
  }
}

// A pushed ID longer than the memo draws: its line ends on screen with the
// count of what is not drawn, and a copy gives all of it.
TEST_F(ReceiverTabsTest, ALongPushedIdEndsWithAMarkAndCopiesWhole) {
  ShowHttpTab();
  const std::string id(30000, '7');
  const std::string body = "<ID>" + id + "</ID><KEY>k1</KEY>";
  Push("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  LineMemo *memo = ui().HttpMO;
  // The receiver lists "End... " once it has closed the connection, after
  // Push has its answer; that line also scrolls the memo to its end.
  qsizetype line = -1;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    line = LineStartingWith(memo, "ID: ");
    return line >= 0 && line + 1 < memo->LineCount() && memo->LineText(line + 1).startsWith("End... ");
  }));
  EXPECT_EQ(memo->LineText(line - 1), "Received: 30064 Bytes");
  const QString id_line = QString::fromStdString("ID: " + id + "\tKey: k1");
  EXPECT_TRUE(memo->LineText(line) == id_line);
  EXPECT_EQ(memo->LongLineMark(line), "\u2026 10012 more characters");
  // A drag from its start to the start of the next line takes it whole.
  memo->verticalScrollBar()->setValue(static_cast<int>(line));
  const qsizetype start = memo->toPlainText().indexOf("ID: ");
  const QRect first = memo->CharacterRect(start);
  const QRect next = memo->CharacterRect(start + id_line.size() + 1);
  QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(first.left() + 1, first.center().y()));
  QTest::mouseMove(memo->viewport(), QPoint(next.left() + 1, next.center().y()));
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(next.left() + 1, next.center().y()));
  QApplication::clipboard()->clear();
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  const QString copied = QApplication::clipboard()->text();
  EXPECT_EQ(copied.size(), id_line.size() + 1);
  EXPECT_TRUE(copied == id_line + "\n");
}

// In the trap memo and the log a double click takes a word and a third click
// the line; in the HTTP server tab's memos a double click still maximizes
// or restores the memo, and selects nothing.
TEST_F(ReceiverTabsTest, ADoubleClickSelectsInTheTrapAndLogMemosAndTogglesTheHttpMemos) {
  PostTextToForm("Trap v.1 from: 127.0.0.1:1025", WN_TRAP_LINE);
  PostTextToForm("HTTP thread started", WN_LOG_PLAIN);
  ASSERT_TRUE(
      ProcessEventsUntil([&] { return ui().TrapMO->LineCount() > 0 && ui().LogMemo->LineCount() > 0; }));
  struct Case {
    QWidget *tab;
    LineMemo *memo;
    const char *text;  // the line, whose first word is taken
  } cases[] = {
      {ui().TrapTAB, ui().TrapMO, "Trap v.1 from: 127.0.0.1:1025"},
      {ui().LogTAB, ui().LogMemo, "HTTP thread started"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    window->ShowTab(c.tab);
    ApplyPosted();
    c.memo->verticalScrollBar()->setValue(c.memo->verticalScrollBar()->maximum());
    const QRect shown = c.memo->CharacterRect(c.memo->toPlainText().lastIndexOf(c.text) + 1);
    const QPoint at(shown.left() + 1, shown.center().y());
    QTest::mouseClick(c.memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(c.memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(c.memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(c.memo->selectedText(), QString(c.text).section(' ', 0, 0));
    QTest::mouseClick(c.memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(c.memo->selectedText(), QString(c.text));
  }
  ShowHttpTab();
  for (LineMemo *memo : {ui().HttpMO, ui().LastdataMO}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    const QRect rect = memo->CharacterRect(1);
    const QPoint at(rect.left() + 1, rect.center().y());
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(memo->selectedText(), "");
  }
  EXPECT_EQ(tabs().HttpMOTag(), 1);
  EXPECT_EQ(tabs().LastdataMOTag(), 1);
}

// Forwards every notification to the window, but holds the worker that posts
// Code inside that post until Release(): the moment right after a receiver
// has posted its end code stays open while the window applies it.
class EndCodeHold : public NotifyTarget {
 public:
  EndCodeHold(TQARNUF &window, int code) : window_(window), code_(code) { SetFormHandle(this); }
  ~EndCodeHold() override {
    Release();
    SetFormHandle(&window_);
  }
  void Post(int code, NotifyPayload payload) override {
    window_.Post(code, std::move(payload));
    if (code != code_) return;
    std::unique_lock lock(mutex_);
    released_changed_.wait_for(lock, 60s, [this] { return released_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }

 private:
  TQARNUF &window_;
  const int code_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

// The window enables a Start button when it applies the receiver's end code;
// a click on it then starts a new receiver, even while the old one is still
// finishing its thread.
TEST_F(ReceiverTabsTest, AStartRightAfterTheEndCodeIsNotRefused) {
  struct Case {
    const char *name;
    QPushButton *start, *stop;
    int end_code;
    std::shared_ptr<WorkerControl> &last;
  } cases[] = {
      {"trap receiver", ui().trapstart, ui().trapstop, WN_TRAP_SERVER_ENDED, TrapThread},
      {"push receiver", ui().httpstartB, ui().HttpStopB, WN_HTTP_SERVER_ENDED, PostServerThread},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    window->ShowTab(c.start->parentWidget());
    ApplyPosted();
    const std::shared_ptr<WorkerControl> ended = c.last;
    {
      EndCodeHold hold(*window, c.end_code);
      QTest::mouseClick(c.stop, Qt::LeftButton);
      ASSERT_TRUE(ProcessEventsUntil([&] { return c.start->isEnabled(); }));
      QTest::mouseClick(c.start, Qt::LeftButton);
      EXPECT_NE(c.last, ended) << "the Start was refused";
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return !c.start->isEnabled(); }));
    EXPECT_NE(c.last, ended);
    EXPECT_TRUE(c.last->Running());
    EXPECT_FALSE(ended->Running());
  }
}

// Debug lines of a trap flood reach the log in batches: the window keeps
// answering, and every line is either shown or counted as dropped. Runs
// alone (its suite's name ends in "AloneTest"): it measures the window's
// pace, which tests beside it would take.
class ReceiverFloodAloneTest : public ReceiverTabsTest {};

// Sanitizers and an emulated processor slow every step down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(UNDER_EMULATION)
constexpr long kStallFactor = 4;
#else
constexpr long kStallFactor = 1;
#endif

TEST_F(ReceiverFloodAloneTest, DebugLinesOfATrapFloodKeepTheWindowResponsive) {
  window->ShowTab(ui().LogTAB);
  ClickMenuItem(window->menuBar(), ui().DebugMN);
  ASSERT_TRUE(DebugLog);
  ApplyPosted();
  for (LineMemo *memo : {ui().LogMemo, ui().TrapMO}) {
    memo->clear();
    memo->SetByteLimit(256 * 1024);
  }
  // Counts the lines the workers post, in front of the window.
  PostedLines posted(*window);

  // A 10 ms timer: ticks that do not come while the event loop is busy are
  // missed; the longest run of them is the longest stall.
  long longest_missed = 0;
  auto last_tick = std::chrono::steady_clock::now();
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = std::chrono::steady_clock::now();
    longest_missed = std::max<long>(longest_missed, (now - last_tick) / 10ms - 1);
    last_tick = now;
  });
  ticker.start(10);

  // 20,000 traps a second for 3 s, paced; how many the kernel keeps does
  // not matter, every line the window gets is counted.
  const std::string trap = CapturedTrap();
  const uint16_t port = TrapPort();
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    uint16_t own = 0;
    RawFd socket = BoundSocket(SOCK_DGRAM, &own);
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < 60000;) {
      const long due = std::min<long>(60000, (std::chrono::steady_clock::now() - start) / 50us + 1);
      for (; n < due; ++n) SendDatagram(socket.get(), port, trap);
      std::this_thread::sleep_for(1ms);
    }
    sent = true;
  });
  // Once the flood is over, a last datagram that marks its end, and that
  // does not decode: once its line is listed, every line before it has come.
  uint16_t marker_port = 0;
  RawFd marker = BoundSocket(SOCK_DGRAM, &marker_port);
  auto marked = std::chrono::steady_clock::now();
  const bool ended = ProcessEventsUntil(
      [&] {
        if (sent && std::chrono::steady_clock::now() - marked > 200ms) {
          SendDatagram(marker.get(), port, "end of flood");
          marked = std::chrono::steady_clock::now();
        }
        return ui().TrapMO->LineText(ui().TrapMO->LineCount() - 1).endsWith("\tLength: 12 - NOT Decoded!");
      },
      120s);
  sender.join();
  ASSERT_TRUE(ended);
  // Every line the window was given is shown or counted as dropped, and the
  // log ends with the last marker's decode failure. A marker sent before the
  // first was listed may still be on its way: its first log lines can be
  // there, and every line accounted for, before its failure line comes.
  const auto accounted = [&](LineMemo *memo, int code) {
    return memo->LineCount() - 1 + static_cast<long>(memo->DroppedLines()) == posted.Lines({code});
  };
  const auto last_log = [&] { return ui().LogMemo->LineText(ui().LogMemo->LineCount() - 1); };
  EXPECT_TRUE(ProcessEventsUntil([&] {
    return accounted(ui().LogMemo, WN_LOG) && accounted(ui().TrapMO, WN_TRAP_LINE) &&
           last_log().contains("\tDecode failed! Raw data: ");
  })) << "log: "
      << ui().LogMemo->LineCount() - 1 << " shown, " << ui().LogMemo->DroppedLines() << " dropped, "
      << posted.Lines({WN_LOG}) << " given; traps: " << ui().TrapMO->LineCount() - 1 << " shown, "
      << ui().TrapMO->DroppedLines() << " dropped, " << posted.Lines({WN_TRAP_LINE})
      << " given; last log line: " << last_log().toStdString();
  ticker.stop();

  RecordProperty("longest_missed_ticks", std::to_string(longest_missed));
  EXPECT_LT(longest_missed, 100 * kStallFactor);
  for (LineMemo *memo : {ui().LogMemo, ui().TrapMO}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    // The flood filled the memo past its limit, whatever the kernel let through.
    EXPECT_GT(memo->DroppedLines(), 1000u);
    EXPECT_EQ(memo->LineText(0).toStdString(),
              std::to_string(memo->DroppedLines()) + " earlier lines dropped (memo limit 256 KiB)");
  }
}

}  // namespace

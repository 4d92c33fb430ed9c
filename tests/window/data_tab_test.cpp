#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "comm/http_get.h"
#include "comm/worker.h"
#include "format/format.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "window/window_fixture.h"

namespace {

using DataTabTest = WindowFixture;

TEST_F(DataTabTest, AddressStepAlwaysLeavesHostColonPort) {
  struct Case {
    QString typed, shown;
    std::string host, port;
  } cases[] = {
      {"192.168.1.2", "192.168.1.2:80", "192.168.1.2", "80"},
      {"192.168.1.2:80", "192.168.1.2:80", "192.168.1.2", "80"},
      {"http://192.168.1.2", "192.168.1.2:80", "192.168.1.2", "80"},
      {"https://10.0.0.7:8080/a1", "10.0.0.7:80801", "10.0.0.7", "80801"},
      {"", ":80", "", "80"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ui().deviceaddrportLE->setText(c.typed);
    ClickMenuItem(window->menuBar(), ui().getlogcsvMN);  // runs the address step and sends nothing
    EXPECT_EQ(ui().deviceaddrportLE->text(), c.shown);
    EXPECT_EQ(DeviceHost, c.host);
    EXPECT_EQ(DevicePort, c.port);
  }
}

TEST_F(DataTabTest, LogCsvRequestCarriesTheLoginInBase64) {
  ui().StrankyT->setCurrentWidget(ui().LogTAB);
  ui().deviceaddrportLE->setText("http://192.0.2.5:8080");
  ui().usernameLE->setText("user");
  ui().passLE->setText("pass word");
  ClickMenuItem(window->menuBar(), ui().getlogcsvMN);
  EXPECT_EQ(ui().StrankyT->currentWidget(), ui().XMLsTAB);
  EXPECT_EQ(ui().httpcmdMO->toPlainText(),
            "GET /logger/log.csv HTTP/1.1\nHost: 192.0.2.5\nAuthorization: Basic dXNlcjpwYXNzIHdvcmQ=\n"
            "Connection: close\n\n");
  ui().AddAdminMN->setChecked(true);
  ClickMenuItem(window->menuBar(), ui().getlogcsvMN);
  EXPECT_TRUE(ui().httpcmdMO->toPlainText().contains("Authorization: Basic YWRtaW46a2VzdHU=\n"));
}

// Tab in the request memo goes on to "&Send and Show", as the keyboard order
// has it; it must not slip a TAB into the request.
TEST_F(DataTabTest, TabInTheRequestMemoMovesOnAndTypesNothing) {
  ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
  ui().httpcmdMO->setPlainText("GET / HTTP/1.1");
  ui().httpcmdMO->setFocus();
  ui().httpcmdMO->moveCursor(QTextCursor::End);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
  QApplication::sendEvent(ui().httpcmdMO, &tab);
  EXPECT_EQ(ui().httpcmdMO->toPlainText(), "GET / HTTP/1.1");
  EXPECT_EQ(window->focusWidget(), ui().Button2);
}

class DataRequestTest : public DataTabTest {
 protected:
  void SetUp() override {
    DataTabTest::SetUp();
    if (!HasFatalFailure()) applied_ = std::make_unique<AppliedNotifications>(window.get());
  }
  int RequestsEnded() const { return applied_->Count(WN_HTTP_GET_ENDED); }
  // Until the window has applied the end code of one more request, which
  // enables the buttons again, and the worker has gone. The worker leaves
  // after it has posted that code, so its going alone says nothing of the
  // window.
  void WaitForTheRequestToEnd() {
    ++requests_;
    ASSERT_TRUE(ProcessEventsUntil([this] { return RequestsEnded() >= requests_; }));
    // The window's two receivers run all along; the request is the only other worker.
    ASSERT_TRUE(ProcessEventsUntil(OnlyReceiversRun));
  }

  std::unique_ptr<AppliedNotifications> applied_;
  int requests_ = 0;  // the requests the test has waited for
};

// Which request each action sends, and the line the Data tab shows while it
// runs. "HOSTPORT" stands for the module's "127.0.0.1:port".
TEST_F(DataRequestTest, EachActionSendsItsRequest) {
  struct Case {
    const char *name;
    std::function<void(const std::string &host_port)> act;
    std::string sent;
    QString first_line;  // the Data tab's memo right after the action
  } cases[] = {
      {"a Hostname cell of the devices grid, with the login the window starts with",
       [this](const std::string &host_port) {
         ui().AutoFwMN->setChecked(false);
         window->WMWorkerNotify(WN_DEVICE_HOSTNAME, std::string("kel"));
         window->WMWorkerNotify(WN_DEVICE_ADDRESS, "http://" + host_port + "/");
         discovery().RunCellAction(1, discovery().DeviceRows);
         EXPECT_EQ(ui().StrankyT->currentWidget(), ui().XMLsTAB);
         EXPECT_EQ(ui().deviceaddrportLE->text(), QString::fromStdString(host_port));
       },
       "GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n", "Getting status.xml from : HOSTPORT as admin:****"},
      {"Get status.xml with the login of the fields",
       [this](const std::string &host_port) {
         ui().deviceaddrportLE->setText(QString::fromStdString(host_port));
         ui().usernameLE->setText("op");
         ui().passLE->setText("a&b c");
         ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
         QTest::mouseClick(ui().Button1, Qt::LeftButton);
       },
       "GET /status.xml?a=op:a&b c HTTP/1.1\r\n\r\n", "Getting status.xml from : HOSTPORT as op:****"},
      {"Send and Show joins the memo lines with CR LF",
       [this](const std::string &host_port) {
         ui().deviceaddrportLE->setText(QString::fromStdString(host_port));
         ui().httpcmdMO->setPlainText("GET / HTTP/1.1\nHost: x");
         ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
         QTest::mouseClick(ui().Button2, Qt::LeftButton);
       },
       "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "Sending customt HTTP command to HOSTPORT"},
      {"Send and Show with an empty memo",
       [this](const std::string &host_port) {
         ui().deviceaddrportLE->setText(QString::fromStdString(host_port));
         ui().httpcmdMO->setPlainText("");
         ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
         QTest::mouseClick(ui().Button2, Qt::LeftButton);
       },
       "\r\n\r\n", "Sending customt HTTP command to HOSTPORT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringModule module("HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT</DEVICENAME>");
    c.act(module.HostPort());
    EXPECT_EQ(ui().DataMO->toPlainText(),
              QString(c.first_line).replace("HOSTPORT", module.HostPort().c_str()));
    WaitForTheRequestToEnd();
    EXPECT_EQ(module.Request(), c.sent);
    EXPECT_EQ(ui().DataMO->toPlainText(), "HTTP/1.1 200 OK\n\n<DEVICENAME>XT</DEVICENAME>");
    EXPECT_EQ(data().LastHttpAnswer, "HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT</DEVICENAME>");
    EXPECT_EQ(ui().ghttpLB->text(), QString::fromStdString(FormatByteCountSpaced(45) + "B"));
    EXPECT_TRUE(ui().Button1->isEnabled());
    EXPECT_TRUE(ui().Button2->isEnabled());
  }
}

TEST_F(DataRequestTest, ARefusedPortAddsTheErrorLineBelowTheFirst) {
  uint16_t port = 0;
  { BoundSocket(SOCK_STREAM, &port); }  // a port nothing listens on
  ui().deviceaddrportLE->setText(QString("127.0.0.1:%1").arg(port));
  ui().ghttpLB->setText("   12  B");
  ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
  QTest::mouseClick(ui().Button2, Qt::LeftButton);
  WaitForTheRequestToEnd();
  EXPECT_EQ(MemoLines(ui().DataMO),
            QStringList({QString("Sending customt HTTP command to 127.0.0.1:%1").arg(port),
                         "Get connect failed with error code 111 : Connection refused"}));
  EXPECT_EQ(ui().ghttpLB->text(), "   12  B");
}

TEST_F(DataTabTest, NotificationsOfTheRequest) {
  EXPECT_EQ(ui().ghttpLB->text(), "0 B");
  window->WMWorkerNotify(WN_HTTP_GET_STARTED, {});
  EXPECT_FALSE(ui().Button1->isEnabled());
  EXPECT_FALSE(ui().Button2->isEnabled());
  window->WMWorkerNotify(WN_HTTP_ANSWER_SIZE, int32_t{1536});
  EXPECT_EQ(ui().ghttpLB->text(), QString::fromStdString(FormatByteCountSpaced(1536) + "B"));
  window->WMWorkerNotify(WN_HTTP_GET_ENDED, {});
  EXPECT_TRUE(ui().Button1->isEnabled());
  EXPECT_TRUE(ui().Button2->isEnabled());
}

TEST_F(DataTabTest, ChunkedAnswersAreDecodedOnlyWhenAsked) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  window->WMWorkerNotify(WN_HTTP_ANSWER, chunked);
  EXPECT_EQ(ui().DataMO->toPlainText(),
            "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5\nhello\n6\n world\n0\n\n");
  ui().dechuncb->setChecked(true);
  EXPECT_TRUE(ui().DataMO->toPlainText().contains("5\nhello"));  // nothing changes until the next answer
  window->WMWorkerNotify(WN_HTTP_ANSWER, chunked);
  EXPECT_EQ(ui().DataMO->toPlainText(), "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\nhello world");
  EXPECT_EQ(data().LastHttpAnswer, chunked);
}

// A streamed answer extends the memo in place; what it shows must be what a
// whole replacement would show, also where a piece ends inside a character
// or between CR and LF.
TEST_F(DataTabTest, AGrowingAnswerShowsTheSameTextAsAWholeReplacement) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\n\r\nK\xC3\xA9lvara \xE2\x82\xAC line\r\nnext\rlast\n\xF0\x9F\x98\x80 end";
  for (size_t step : {1, 2, 3, 5, 7}) {
    SCOPED_TRACE(step);
    window->WMWorkerNotify(WN_HTTP_ERROR, std::string("reset"));  // the memo holds no answer now
    for (size_t end = 0; end <= answer.size(); end += step) {
      const std::string piece = answer.substr(0, end);
      window->WMWorkerNotify(WN_HTTP_ANSWER, piece);
      QPlainTextEdit reference;
      reference.setPlainText(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
      ASSERT_EQ(ui().DataMO->toPlainText(), reference.toPlainText()) << "at " << end;
    }
  }
}

// A large answer reaches the memo in slices, one per turn of the event loop;
// once they are all in, the memo shows what a whole replacement would, even
// where a slice edge falls inside a character or a CR LF.
TEST_F(DataTabTest, ALargeAnswerArrivesInSlicesAndEndsTheSame) {
  std::string answer = "HTTP/1.1 200 OK\r\n\r\n";
  for (int line = 0; answer.size() < 600 * 1024; ++line)
    answer += "row " + std::to_string(line) + ";\xE2\x82\xAC;\xC3\xA9\r\n" + std::string(line % 7, 'x');
  window->WMWorkerNotify(WN_HTTP_ANSWER, answer.substr(0, 300 * 1024 + 1));
  window->WMWorkerNotify(WN_HTTP_ANSWER, answer);
  QPlainTextEdit reference;
  reference.setPlainText(QString::fromUtf8(answer.data(), static_cast<qsizetype>(answer.size())));
  const QString expected = reference.toPlainText();
  EXPECT_TRUE(ProcessEventsUntil([&] { return ui().DataMO->toPlainText().size() >= expected.size(); }));
  EXPECT_EQ(ui().DataMO->toPlainText(), expected);

  // An error line still goes below the whole answer.
  window->WMWorkerNotify(WN_HTTP_ANSWER, answer + "tail");
  window->WMWorkerNotify(WN_HTTP_ERROR, std::string("Get connect failed"));
  EXPECT_EQ(ui().DataMO->toPlainText(), expected + "tail\nGet connect failed");
}

// The buttons disable themselves while a request runs. The keyboard focus
// must not move on to the address field, and it comes back to the button
// that had it once the request is over.
TEST_F(DataRequestTest, FocusLeavesTheFieldsAloneWhileTheButtonsAreDisabled) {
  for (QPushButton *button : {ui().Button1, ui().Button2}) {
    SCOPED_TRACE(button->objectName().toStdString());
    auto silent = std::make_unique<ScriptedTcpPeer>([](RawFd &, const std::atomic<bool> &) {});
    ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
    ui().deviceaddrportLE->setText(QString::fromStdString("127.0.0.1:" + silent->PortText()));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !button->isEnabled(); }));
    const QString address = ui().deviceaddrportLE->text();
    const QString request = ui().httpcmdMO->toPlainText();
    EXPECT_NE(window->focusWidget(), ui().deviceaddrportLE) << FocusName(window.get()).toStdString();
    EXPECT_NE(window->focusWidget(), ui().httpcmdMO) << FocusName(window.get()).toStdString();
    TypeAtFocus(window.get(), "x");
    EXPECT_EQ(ui().deviceaddrportLE->text(), address);
    EXPECT_EQ(ui().httpcmdMO->toPlainText(), request);

    silent.reset();  // the module closes the connection: the request ends
    WaitForTheRequestToEnd();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(window->focusWidget(), button) << FocusName(window.get()).toStdString();
  }
}

// An answer of megabytes in 1-byte chunks is decoded a step per turn of the
// event loop; once all steps are done the memo holds the joined body.
TEST_F(DataTabTest, ALongAnswerOfTinyChunksEndsDecodedWhole) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string coded = head;
  QString body = "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n";
  for (int i = 0; coded.size() < 3 * 1024 * 1024; ++i) {
    const char byte = i % 40 == 39 ? '\n' : static_cast<char>('a' + i % 26);
    coded += std::string("1\r\n") + byte + "\r\n";
    body += QChar(byte);
  }
  coded += "0\r\n\r\n";
  ui().dechuncb->setChecked(true);
  window->WMWorkerNotify(WN_HTTP_ANSWER, coded);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ui().DataMO->toPlainText().size() >= body.size(); }));
  EXPECT_EQ(ui().DataMO->toPlainText(), body);
}

// ------------------------------------------------ answers of any shape up to the cap

// A line of /proc/self/status such as "VmHWM:", in bytes.
long long ProcessStatusBytes(const std::string &key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size()) * 1024;
  }
  return -1;
}

// Sanitizers slow every step down and keep freed memory in quarantine; the
// bounds then allow for that. An emulated processor (the armhf build's tests
// under qemu) slows every step down too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kExtraMemory = 512ll * 1024 * 1024;
constexpr int kStallFactor = 4;
#elif defined(UNDER_EMULATION)
constexpr long long kExtraMemory = 0;
constexpr int kStallFactor = 4;
#else
constexpr long long kExtraMemory = 0;
constexpr int kStallFactor = 1;
#endif

// Watches the event loop with a 10 ms timer. Between two ticks the loop was
// held for the whole gap, in wall-clock time, which a busy machine stretches
// by giving the GUI thread less of a processor; and it was busy for the
// processor time the GUI thread used in the gap, which only the window's own
// work adds to. The longest of each is kept, in milliseconds.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      const long long busy = ThreadCpuUs();
      longest_gap_ms_ = std::max<long long>(longest_gap_ms_, (now - last_) / std::chrono::milliseconds(1));
      longest_busy_ms_ = std::max(longest_busy_ms_, (busy - last_busy_us_) / 1000);
      last_ = now;
      last_busy_us_ = busy;
    });
    last_ = std::chrono::steady_clock::now();
    last_busy_us_ = ThreadCpuUs();
    timer_.start(10);
  }
  long long LongestGapMs() const { return longest_gap_ms_; }
  long long LongestBusyMs() const { return longest_busy_ms_; }

 private:
  static long long ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }
  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  long long last_busy_us_ = 0;
  long long longest_gap_ms_ = 0;
  long long longest_busy_ms_ = 0;
};

// 64 MiB of bare line feeds once took 9 GB, a line of megabytes stalled the
// window for seconds, and 1-byte chunks decoded made it worse. Whatever its
// shape, an answer up to the cap is shown within 400 MB and without the
// window working over 250 ms at a stretch, and the memo's last line says what
// it leaves out. The test runs alone (RUN_SERIAL); the wall-clock gaps, which
// other work on the machine stretches, only have to stay below 1 s, which a
// window that waits on something would pass.
TEST_F(DataRequestTest, AnswersOfAnyShapeUpToTheCapShowWithinBounds) {
  struct Case {
    const char *shape;
    bool decode;
    const char *last_line;  // a pattern
  } cases[] = {
      {"lf", false, "Not all shown \\(display limit\\): 67108864 bytes received, 200042 bytes shown"},
      {"noline", false,
       "Not all shown \\(a line longer than 65536 bytes\\): 67108864 bytes received, 65581 bytes shown"},
      {"chunked1", true,
       "Not all shown \\(a line longer than 65536 bytes\\): 67108864 bytes received, 65583 bytes shown"},
      {"lines", false, "Not all shown \\(display limit\\): 67108864 bytes received, \\d+ bytes shown"},
  };
  ui().StrankyT->setCurrentWidget(ui().XMLsTAB);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shape);
    // The peer sends more than the cap, which ends the answer at 64 MiB.
    ChildProcess peer({"/usr/bin/python3", "-u", TEST_SOURCE_DIR "/peers/http_fixture.py", "flood",
                       std::to_string(kHttpAnswerMaxBytes + 1024 * 1024), "0", c.shape});
    const std::optional<std::string> port = peer.ReadLine(std::chrono::seconds(30));
    ASSERT_TRUE(port) << "the fixture script did not start";
    ui().deviceaddrportLE->setText(QString::fromStdString("127.0.0.1:" + *port));
    ui().dechuncb->setChecked(c.decode);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // VmHWM starts again from VmRSS

    StallWatch stalls;
    const int ended = RequestsEnded();
    ASSERT_TRUE(ui().Button2->isEnabled());
    QTest::mouseClick(ui().Button2, Qt::LeftButton);
    const QRegularExpression last_line(QRegularExpression::anchoredPattern(c.last_line));
    // The end code applied, too: the next case clicks the button it enables.
    // The last line is read from the memo's last block: the whole text of a
    // memo at its display limit takes the GUI thread longer to copy than the
    // stall allowed, and the watch would count that as the window's work.
    const auto last_shown = [&] { return ui().DataMO->document()->lastBlock().text(); };
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
          return RequestsEnded() > ended && OnlyReceiversRun() && last_line.match(last_shown()).hasMatch();
        },
        std::chrono::seconds(120)))
        << last_shown().toStdString();
    const long long peak = ProcessStatusBytes("VmHWM:");
    RecordProperty(std::string(c.shape) + "_peak_bytes", std::to_string(peak));
    RecordProperty(std::string(c.shape) + "_longest_busy_ms", std::to_string(stalls.LongestBusyMs()));
    RecordProperty(std::string(c.shape) + "_longest_gap_ms", std::to_string(stalls.LongestGapMs()));
    EXPECT_LT(peak, 400ll * 1024 * 1024 + kExtraMemory);
    EXPECT_LT(stalls.LongestBusyMs(), 250 * kStallFactor);
    EXPECT_LT(stalls.LongestGapMs(), 1000 * kStallFactor);
    EXPECT_EQ(data().LastHttpAnswer.size(), kHttpAnswerMaxBytes);
  }
}

// The memo is read-only: it keeps no undo record of what it was given.
// The program's own memos keep no undo copy; the request memo, which the user
// edits, keeps its undo.
TEST_F(DataTabTest, OnlyTheEditableMemoKeepsUndo) {
  EXPECT_FALSE(ui().DataMO->isUndoRedoEnabled());
  EXPECT_FALSE(ui().ModMO->isUndoRedoEnabled());
  EXPECT_FALSE(ui().snmpMO->isUndoRedoEnabled());
  EXPECT_FALSE(ui().LogMemo->isUndoRedoEnabled());
  EXPECT_TRUE(ui().httpcmdMO->isUndoRedoEnabled());
}

}  // namespace

// A shown main window for the tab tests, and the helpers they share.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "comm/worker.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "support/worker_registry.h"
#include "ui_TQARNUF.h"
#include "window/data_tab.h"
#include "window/discovery_tab.h"
#include "window/mainwindow.h"
#include "window/url_opener.h"

// Readable values in failure messages.
static inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}
static inline void PrintTo(const QSize &size, std::ostream *out) {
  *out << size.width() << 'x' << size.height();
}

// Lets the window apply what was posted to it (notifications, scrolls).
inline void ApplyPosted() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The lines of a QPlainTextEdit or a LineMemo.
template <typename Memo>
QStringList MemoLines(const Memo *memo) {
  return memo->toPlainText().split('\n');
}

// Types Text as the user would: into the control that has the keyboard
// focus, or into the window when none has it.
inline void TypeAtFocus(QWidget *window, const QString &text) {
  QWidget *target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClicks(target, text);
}

inline QString FocusName(QWidget *window) {
  return window->focusWidget() ? window->focusWidget()->objectName() : QStringLiteral("(none)");
}

// Hands the URLs the window opens to Opener for as long as it lives, instead
// of to the browser.
class ScopedUrlOpener {
 public:
  explicit ScopedUrlOpener(std::function<void(const QString &)> opener) { SetUrlOpener(std::move(opener)); }
  ~ScopedUrlOpener() { SetUrlOpener(nullptr); }
  ScopedUrlOpener(const ScopedUrlOpener &) = delete;
  ScopedUrlOpener &operator=(const ScopedUrlOpener &) = delete;
};

// Collects what Qt logs while it lives.
class QtLogRecorder {
 public:
  QtLogRecorder() {
    lines().clear();
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { lines() << message; });
  }
  ~QtLogRecorder() { qInstallMessageHandler(previous_); }
  static QStringList &lines() {
    static QStringList all;
    return all;
  }

 private:
  QtMessageHandler previous_;
};

// Standard error into a file for as long as it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    Release();
    std::fclose(file_);
  }
  std::string Text() {
    Release();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void Release() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE *file_;
  int saved_ = -1;
};

// PATH set to a folder of the test's own for as long as it lives.
class PathFolder {
 public:
  PathFolder() : saved_(qgetenv("PATH")) {
    EXPECT_TRUE(folder_.isValid());
    qputenv("PATH", folder_.path().toLocal8Bit());
  }
  ~PathFolder() { qputenv("PATH", saved_); }
  QString path() const { return folder_.path(); }

 private:
  QByteArray saved_;
  QTemporaryDir folder_;
};

// Runs Step until Done() holds or Limit passes; false on the limit. The limit
// only keeps a broken test from hanging.
template <typename Done, typename Step>
bool RepeatUntil(Done done, Step step, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    step();
  }
  return true;
}

// Runs the event loop until Done() holds or Limit passes; false on the limit.
template <typename Done>
bool ProcessEventsUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return RepeatUntil(
      done, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }, limit);
}

// Waits until Done() holds without running the event loop, so that what
// workers post meanwhile waits in the queue; false after Limit.
template <typename Done>
bool WaitLeavingPostsQueued(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return RepeatUntil(
      done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, limit);
}

// The receivers start at the window's first turn of the event loop, on the
// ports their fields hold then. Tests give them free ports instead of 1080
// and 162, between the window's creation and that turn.
inline void UseFreeReceiverPorts(TQARNUF &window) {
  window.ui->httpporte->setValue(FreeLoopbackPort(SOCK_STREAM));
  window.ui->trapporte->setValue(FreeLoopbackPort(SOCK_DGRAM));
}

// Waits until every worker of earlier windows has left; a window stops its
// receivers when it goes. A receiver counts as not running before it posts
// its end code and its closing lines: only once it has left can none of them
// reach the next window, whose start would take that end code for its own.
inline bool WaitForWorkersToEnd() {
  return ProcessEventsUntil([] { return RunningWorkerCount() == 0; });
}

// Whether no worker runs but the two receivers. A worker posts its end code
// before it leaves, so that code may still wait in the window's queue: a test
// that acts on what the end code does waits for AppliedNotifications instead.
inline bool OnlyReceiversRun() {
  return RunningWorkerCount() == int{TrapServerRunning()} + int{HttpServerRunning()};
}

// Sees each worker notification the window is handed from its queue, while
// this lives (the lines that reach the memos through their feeds are not
// among them). The window applies each one as it is handed it.
class NotificationWatch : public QObject {
 public:
  explicit NotificationWatch(QObject *window) : window_(window) { window->installEventFilter(this); }
  ~NotificationWatch() override {
    if (window_) window_->removeEventFilter(this);
  }
  NotificationWatch(const NotificationWatch &) = delete;
  NotificationWatch &operator=(const NotificationWatch &) = delete;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == WorkerNotifyEvent::kType) Seen(*static_cast<const WorkerNotifyEvent *>(event));
    return false;
  }

 protected:
  virtual void Seen(const WorkerNotifyEvent &notify) = 0;

 private:
  QPointer<QObject> window_;
};

// Counts the notifications the window has been handed, by code: once a
// count has gone up, as seen between turns of the event loop, the effect of
// that notification is there.
class AppliedNotifications : public NotificationWatch {
 public:
  using NotificationWatch::NotificationWatch;
  int Count(int code) const {
    const auto found = counts_.find(code);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  void Seen(const WorkerNotifyEvent &notify) override { ++counts_[notify.code]; }
  std::map<int, int> counts_;
};

// Sees the receivers' start notifications on their way to the window, so a
// test can begin once a receiver has said it listens, and none of its start
// lines can land in the middle of what the test checks. Each receiver's last
// start notification counts: the trap receiver's "SNMP Trap listening"
// status, which comes after its bind, and the push receiver's "Listen at
// port " line, which comes after its WN_HTTP_SERVER_LISTENING and reaches its
// memo through the memo's feed. A receiver's start code, which disables its
// Start button, comes before its bind: a datagram sent then may reach a port
// that nobody holds yet.
class ReceiverStartWatcher : public NotificationWatch {
 public:
  ReceiverStartWatcher(QObject *window, const LineMemo *push_memo)
      : NotificationWatch(window), push_memo_(push_memo) {}
  // Both receivers listen: the trap receiver has said so since this was
  // made, and the push receiver's line is in its memo.
  bool Listening() const {
    if (!trap_listening) return false;
    for (qsizetype i = 0; i < push_memo_->LineCount(); ++i)
      if (push_memo_->LineText(i).startsWith("Listen at port ")) return true;
    return false;
  }
  bool trap_listening = false;
  bool ended = false;  // a receiver ended: its port was taken, or it was stopped

 private:
  void Seen(const WorkerNotifyEvent &notify) override {
    if (notify.code == WN_STATUS && PayloadText(notify.payload).starts_with("SNMP Trap listening"))
      trap_listening = true;
    if (notify.code == WN_HTTP_SERVER_ENDED || notify.code == WN_TRAP_SERVER_ENDED) ended = true;
  }
  const LineMemo *push_memo_;
};

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port picked free may be taken by another program before the receiver
    // binds it; the window then starts again, on other free ports.
    std::string failures;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      ASSERT_TRUE(WaitForWorkersToEnd()) << RunningWorkerCount() << " workers of an earlier window still run";
      window = std::make_unique<TQARNUF>();
      UseFreeReceiverPorts(*window);
      ReceiverStartWatcher watcher(window.get(), window->ui->HttpMO);
      window->show();
      window->activateWindow();
      ProcessEventsUntil([&] { return watcher.Listening() || watcher.ended; });
      if (watcher.Listening()) {
        ApplyPosted();
        return;
      }
      ApplyPosted();
      failures += "\n" + window->ui->LogMemo->toPlainText().toStdString();
      window.reset();
      if (!watcher.ended) break;
    }
    FAIL() << "the receivers did not both start listening:" << failures;
  }
  void TearDown() override {
    window.reset();
    EXPECT_TRUE(WaitForWorkersToEnd());
    DebugLog = false;
    BindAllLocal = false;
  }
  Ui::TQARNUF &ui() { return *window->ui; }
  DiscoveryTab &discovery() { return window->Tab<DiscoveryTab>(); }
  DataTab &data() { return window->Tab<DataTab>(); }

  std::unique_ptr<TQARNUF> window;
};

// The menu item with Caption (access-key marks left out) that assistive
// technology finds in Window's accessibility tree, walked down from the
// window as a screen reader walks it; nullptr when it finds none.
inline QAccessibleInterface *AccessibleMenuItem(QWidget *window, const QString &caption) {
  std::function<QAccessibleInterface *(QAccessibleInterface *)> find =
      [&](QAccessibleInterface *node) -> QAccessibleInterface * {
    if (node == nullptr || !node->isValid()) return nullptr;
    if (node->role() == QAccessible::MenuItem && node->text(QAccessible::Name) == caption) return node;
    for (int i = 0; i < node->childCount(); ++i)
      if (QAccessibleInterface *found = find(node->child(i))) return found;
    return nullptr;
  };
  return find(QAccessible::queryAccessibleInterface(window));
}

// Chooses Item with the mouse as the user does: a left click on it when it
// stands on Bar itself, otherwise a left click on the title of its menu on
// Bar and then one on the item in the menu that opened. Returns once the
// item's handler has. What was posted meanwhile waits, unless the style
// opens the menu late.
inline void ClickMenuItem(QMenuBar *bar, QAction *item) {
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(item, nullptr);
  QAction *title = item;
  QMenu *menu = nullptr;
  for (QAction *on_bar : bar->actions()) {
    if (on_bar->menu() != nullptr && on_bar->menu()->actions().contains(item)) {
      title = on_bar;
      menu = on_bar->menu();
    }
  }
  const QRect title_at = bar->actionGeometry(title);
  ASSERT_TRUE(bar->actions().contains(title) && !title_at.isEmpty())
      << item->objectName().toStdString() << " is not on the menu bar";
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, title_at.center());
  if (menu == nullptr) return;
  // Some styles open the menu on a later turn of the event loop.
  ASSERT_TRUE(ProcessEventsUntil([menu] { return QApplication::activePopupWidget() == menu; },
                                 std::chrono::seconds(5)))
      << title->text().toStdString() << " did not open";
  const QRect item_at = menu->actionGeometry(item);
  ASSERT_FALSE(item_at.isEmpty());
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, item_at.center());
  if (menu->isVisible()) {
    QTest::keyClick(menu, Qt::Key_Escape);
    FAIL() << item->objectName().toStdString() << " was not chosen: its menu stayed open";
  }
}

// Runs the program's event loop as main does, and after Delay chooses File,
// Exit with the mouse from within it; true when Exit ended the loop. The
// limit only keeps a broken Exit from hanging the test.
inline bool RunUntilExitIsChosen(TQARNUF &window, std::chrono::milliseconds delay,
                                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QTimer exit;
  exit.setSingleShot(true);
  QObject::connect(&exit, &QTimer::timeout,
                   [&window] { ClickMenuItem(window.menuBar(), window.ui->MenuItem4); });
  exit.start(delay);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(delay + limit);
  return QApplication::exec() == 0;
}

// A module on loopback that takes one request, answers it with Answer as
// soon as the request's empty line is in (a query waits only so long for the
// first bytes), and closes; Request() then tells what it was asked, with
// anything that came after that line.
class AnsweringModule {
 public:
  explicit AnsweringModule(const std::string &answer)
      : peer_(std::make_unique<ScriptedTcpPeer>([this, answer](RawFd &connection, const std::atomic<bool> &) {
          char buffer[4096];
          while (request_.find("\r\n\r\n") == std::string::npos &&
                 PollFor(connection.get(), POLLIN, std::chrono::seconds(30))) {
            const ssize_t n = recv(connection.get(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request_.append(buffer, static_cast<std::size_t>(n));
          }
          SendAll(connection.get(), answer);
          request_ += ReadFor(connection.get(), std::chrono::milliseconds(100));
          connection.Close();
        })) {}
  std::string HostPort() const { return "127.0.0.1:" + peer_->PortText(); }
  // What the module was asked; the module is gone afterwards.
  std::string Request() {
    peer_.reset();
    return request_;
  }

 private:
  std::string request_;
  std::unique_ptr<ScriptedTcpPeer> peer_;
};

// The About box, opened from the menu bar with the mouse and closed with
// the keyboard.
#include "window/about_box.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "ui_TQARNUF.h"
#include "window/version_info.h"
#include "window/window_fixture.h"

namespace {

// What a box showed before the test closed it.
struct ShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format;
};

// Closes every message box from its own event loop with the Enter key, and
// keeps what it showed.
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      shown.push_back(
          {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat()});
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(box, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
      QApplication::sendEvent(box, &release);
    });
    timer_.start();
  }
  // Runs the event loop until Count boxes have been shown: the box opens on
  // a later turn than the one that chose the item.
  bool WaitFor(std::size_t count) {
    return ProcessEventsUntil([this, count] { return shown.size() >= count; });
  }
  std::vector<ShownBox> shown;

 private:
  QTimer timer_;
};

// The build texts' line ends, as a pattern: compiler, target and the
// architecture line, from what CMake knows of this build.
QString BuildTail() {
#ifdef EXPECTED_PROCESSOR
  const QString processor = QRegularExpression::escape(EXPECTED_PROCESSOR);
  const QString family = QRegularExpression::escape(EXPECTED_FAMILY);
#else
  const QString processor = R"(\S+)";
  const QString family = "[A-Z0-9]+";
#endif
  return QRegularExpression::escape(", " EXPECTED_COMPILER ", ") + processor +
         QRegularExpression::escape(" - " EXPECTED_SYSTEM "\n " EXPECTED_BITS "b ") + family +
         QRegularExpression::escape("_" EXPECTED_BITS);
}

const QString kDate = R"(20\d\d-[01]\d-[0-3]\d at [0-2]\d:[0-5]\d:[0-5]\d)";

QString Escaped(const char *text) { return QRegularExpression::escape(QString::fromUtf8(text)); }

class AboutBoxTest : public WindowFixture {
 protected:
  QMenuBar *AboutBar() { return window->menuBar(); }
};

TEST_F(AboutBoxTest, ShowsTheRecordAndTheBuild) {
  BoxWatcher watcher;
  ASSERT_NE(AboutBar(), nullptr);
  ClickMenuItem(AboutBar(), ui().MenuItem5);
  ASSERT_TRUE(watcher.WaitFor(1));
  ASSERT_EQ(watcher.shown.size(), 1u);
  const ShownBox &box = watcher.shown[0];
  EXPECT_EQ(box.title, "Discovery for Kelvara modules");
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.format, Qt::PlainText);
  const QRegularExpression expected(
      "^" +
      Escaped("MIVOLT - Finds Kelvara I/O modules on the network and helps debug them\r\n"
              "Version: 0.9.14.66, Compiled: ") +
      kDate + Escaped("\r\nCopyright (C) 2026 Kelvara\r\nKelvara\n\n" EXPECTED_QT) + BuildTail() + "$");
  EXPECT_TRUE(expected.match(box.text).hasMatch()) << box.text.toStdString();
}

TEST_F(AboutBoxTest, SecondBoxShowsTheSameWithoutReadingAgain) {
  BoxWatcher watcher;
  ClickMenuItem(AboutBar(), ui().MenuItem5);
  ASSERT_TRUE(watcher.WaitFor(1));
  const TVersionInfo *reader = &VersionInfoInstance();
  ClickMenuItem(AboutBar(), ui().MenuItem5);
  ASSERT_TRUE(watcher.WaitFor(2));
  ASSERT_EQ(watcher.shown.size(), 2u);
  EXPECT_EQ(watcher.shown[1].text, watcher.shown[0].text);
  EXPECT_EQ(&VersionInfoInstance(), reader);
  EXPECT_TRUE(reader->Loaded);
}

TEST_F(AboutBoxTest, TitleIsTheCaptionAsItStands) {
  BoxWatcher watcher;
  window->setWindowTitle("Another caption");
  ClickMenuItem(AboutBar(), ui().MenuItem5);
  ASSERT_TRUE(watcher.WaitFor(1));
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_EQ(watcher.shown[0].title, "Another caption");
}

// The keyboard's access key and assistive technology open the same box as
// the mouse. Alt+A goes first: the test platform gives the focus back to no
// window once a box has closed.
TEST_F(AboutBoxTest, OpensWithAltAAndThroughTheAccessibilityTree) {
  window->activateWindow();
  BoxWatcher watcher;
  ui().usernameLE->setFocus();
  QTest::keyClick(ui().usernameLE, Qt::Key_A, Qt::AltModifier);
  ASSERT_TRUE(watcher.WaitFor(1));
  ASSERT_EQ(watcher.shown.size(), 1u);
  ClickMenuItem(AboutBar(), ui().MenuItem5);
  ASSERT_TRUE(watcher.WaitFor(2));
  ASSERT_EQ(watcher.shown.size(), 2u);
  QAccessibleInterface *about = AccessibleMenuItem(window.get(), "About");
  ASSERT_NE(about, nullptr);
  ASSERT_NE(about->actionInterface(), nullptr);
  about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(watcher.WaitFor(3));
  ASSERT_EQ(watcher.shown.size(), 3u);
  EXPECT_EQ(watcher.shown[1].text, watcher.shown[0].text);
  EXPECT_EQ(watcher.shown[2].text, watcher.shown[0].text);
  EXPECT_EQ(ui().usernameLE->text(), "admin");
}

// An accessibility client's action call waits for its answer until the
// item's handler returns: the handler must not wait for the box to close.
// The box opens afterwards, modal, with the focus on its button, and Enter
// closes it.
TEST_F(AboutBoxTest, TheAccessibilityActionReturnsWithoutWaitingForTheBox) {
  window->activateWindow();
  QAccessibleInterface *about = AccessibleMenuItem(window.get(), "About");
  ASSERT_NE(about, nullptr);
  ASSERT_NE(about->actionInterface(), nullptr);
  bool returned = false;
  bool opened_within_the_call = false;
  struct Seen {
    QString text;
    Qt::WindowModality modality = Qt::NonModal;
    bool focus_on_ok = false;
  };
  std::vector<Seen> seen;
  // Looks at the box from within its own event loop once the focus is in it
  // (the window system may give it a turn after the box shows), then closes
  // it with Enter. A box that opened before the call returned is only closed,
  // or the call would never return; so is one that never gets the focus.
  QTimer look;
  look.setInterval(5);
  QElapsedTimer box_open;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (!returned) {
      opened_within_the_call = true;
    } else if (!seen.empty()) {
      box->reject();  // Enter did not close it
      return;
    } else {
      if (!box_open.isValid()) box_open.start();
      const bool focus_on_ok = QApplication::focusWidget() == box->button(QMessageBox::Ok);
      if (!focus_on_ok && box_open.elapsed() < 30000) return;
      seen.push_back({box->text(), box->windowModality(), focus_on_ok});
    }
    QTest::keyClick(box, Qt::Key_Return);
  });
  look.start();
  about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  returned = true;
  EXPECT_FALSE(opened_within_the_call);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.empty(); }));
  ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].text.contains("\r\nVersion: 0.9.14.66, Compiled: ")) << seen[0].text.toStdString();
  EXPECT_EQ(seen[0].modality, Qt::ApplicationModal);
  EXPECT_TRUE(seen[0].focus_on_ok);
}

TEST(AboutBoxTextTest, VersionPartIsCutAt255BytesTheRestIsNot) {
  struct Case {
    std::string block;
    std::string kept;  // what is left of block and the toolkit text
  };
  const Case cases[] = {
      // The block alone fills the short text: the toolkit's version is cut away.
      {std::string(255, 'D'), std::string(255, 'D')},
      {std::string(300, 'D'), std::string(255, 'D')},
      // Room for the empty line and part of the toolkit's name.
      {std::string(252, 'D'), std::string(252, 'D') + "\n\nQ"},
      // A character across the cut goes whole.
      {std::string(252, 'D') + "\xC3\xA9", std::string(252, 'D') + "\xC3\xA9\n"},
      {std::string(254, 'D') + "\xC3\xA9", std::string(254, 'D')},
  };
  for (const Case &c : cases) {
    const QString text = QString::fromStdString(AboutBoxText(c.block));
    const QRegularExpression expected("^" + QRegularExpression::escape(QString::fromStdString(c.kept)) +
                                      BuildTail() + "$");
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
  }
  // A short block keeps the whole toolkit text.
  const QRegularExpression whole("^ab\n\n" + QRegularExpression::escape(EXPECTED_QT) + BuildTail() + "$");
  EXPECT_TRUE(whole.match(QString::fromStdString(AboutBoxText("ab"))).hasMatch());
}

}  // namespace

// Drives the real window's Modbus tab for the window tests: fills its fields,
// clicks the button, returns the memo lines it added, and answers any message
// box the window opens so that a test never hangs on one.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "comm/clock.h"
#include "comm/modbus_reply.h"
#include "format/format.h"
#include "support/scoped_setting.h"
#include "window/window_fixture.h"

// The memo line without its stamp ("yyyymmdd-hhnnss.zzz" and a TAB); fails
// the test when the stamp is missing.
inline QString Unstamped(const QString &line) {
  static const QRegularExpression stamp(R"(^\d{8}-([01]\d|2[0-3])[0-5]\d[0-5]\d\.\d{3}\t)");
  const QRegularExpressionMatch match = stamp.match(line);
  EXPECT_TRUE(match.hasMatch()) << line.toStdString();
  return match.hasMatch() ? line.mid(match.capturedLength()) : line;
}

// The bracketed hex dump, whatever the switch says now.
inline QString Bracketed(const std::string &bytes) { return QString::fromStdString(HexDump(bytes, true)); }

inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// A key as the platform delivers it: press and release with its text.
inline void Key(QWidget *widget, int key, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

// Steps > 0 turn the wheel up, < 0 down.
inline void Wheel(QWidget *widget, int steps) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// Answers every message box the window opens, from the box's own event loop,
// and keeps what it said.
class MessageBoxCloser {
 public:
  MessageBoxCloser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      texts.push_back(box->text());
      formats.push_back(box->textFormat());
      box->done(QMessageBox::Ok);
    });
    timer_.start();
  }
  std::vector<QString> texts;
  std::vector<Qt::TextFormat> formats;

 private:
  QTimer timer_;
};

// The program's tick stands still at a value the test sets, for as long as
// this lives; the transaction identifier is taken from it.
class FixedTick {
 public:
  explicit FixedTick(uint64_t ms) {
    Set(ms);
    SetTickSource([] { return now().load(); });
  }
  ~FixedTick() { SetTickSource(nullptr); }
  FixedTick(const FixedTick &) = delete;
  FixedTick &operator=(const FixedTick &) = delete;
  static void Set(uint64_t ms) { now() = ms; }

 private:
  static std::atomic<uint64_t> &now() {
    static std::atomic<uint64_t> value{0};
    return value;
  }
};

// The window with the Modbus tab in front. A message box the test did not
// ask for (expect_boxes) fails it.
class ModbusTabFixture : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    if (HasFatalFailure()) return;
    window->activateWindow();
    ui().StrankyT->setCurrentWidget(ui().ModbusTAB);
    ApplyPosted();
    closer = std::make_unique<MessageBoxCloser>();
  }
  void TearDown() override {
    if (closer && !expect_boxes) {
      for (const QString &text : closer->texts)
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
    }
    closer.reset();
    WindowFixture::TearDown();
  }

  // Fills the tab's fields (View counts from 1 as the reply views do), clicks
  // the button, and returns the lines it added to the memo, without stamps.
  // status_after_click gets the status line as the click left it.
  QStringList Send(int port, int function, int reg, int data, int view, const QString &host = "127.0.0.1") {
    ui().adre->setText(host);
    ui().prte->setValue(port);
    ui().ModBtn->setFocus();
    ui().funcSPE->setValue(function);
    ui().regSPE->setValue(reg);
    ui().dataSPE->setValue(data);
    ui().ModFmCB->setCurrentIndex(view - 1);
    const int before =
        ui().ModMO->toPlainText().isEmpty() ? 0 : static_cast<int>(MemoLines(ui().ModMO).size());
    ui().ModBtn->click();
    status_after_click = window->StatusText();
    const QStringList lines = MemoLines(ui().ModMO);
    EXPECT_EQ(lines.size(), before + 2);
    QStringList added;
    for (int i = before; i < lines.size(); ++i) added << Unstamped(lines[i]);
    return added;
  }

  // The command line of a request sent at the fixture's tick of 800000 ms:
  // transaction identifier 1F40h, unit 1.
  static QString CommandLine(int function, int reg, int data) {
    return QString::asprintf("Modbus Command: [ 1F 40 00 00 00 06 01 %02X %02X %02X %02X %02X ]", function,
                             reg >> 8, reg & 0xFF, data >> 8, data & 0xFF);
  }

  ScopedSetting<std::atomic<bool>> brackets{HexDumpBrackets, true};
  FixedTick tick{800000};
  std::unique_ptr<MessageBoxCloser> closer;
  bool expect_boxes = false;
  QString status_after_click;
};

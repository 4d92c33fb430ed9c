// A shown main window for the tab tests, and the helpers they share.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <memory>

#include "comm/settings.h"
#include "ui_TQARNUF.h"
#include "window/mainwindow.h"

// Lets the window apply what was posted to it (notifications, scrolls).
inline void ApplyPosted() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline QStringList MemoLines(const QPlainTextEdit *memo) { return memo->toPlainText().split('\n'); }

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TQARNUF>();
    window->show();
    ApplyPosted();
  }
  void TearDown() override {
    window.reset();
    DebugLog = false;
    BindAllLocal = false;
  }
  Ui::TQARNUF &ui() { return *window->ui; }

  std::unique_ptr<TQARNUF> window;
};

// Runs the event loop until Done() holds or Limit passes; false on the limit.
// The limit only keeps a broken test from hanging.
template <typename Done>
bool ProcessEventsUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

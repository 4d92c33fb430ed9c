// A shown main window for the tab tests, and the helpers they share.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <chrono>
#include <memory>

#include "comm/push_server.h"
#include "comm/settings.h"
#include "comm/trap_server.h"
#include "support/child_process.h"
#include "support/loopback_peer.h"
#include "ui_TQARNUF.h"
#include "window/data_tab.h"
#include "window/discovery_tab.h"
#include "window/mainwindow.h"

// Lets the window apply what was posted to it (notifications, scrolls).
inline void ApplyPosted() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline QStringList MemoLines(const QPlainTextEdit *memo) { return memo->toPlainText().split('\n'); }

// The receivers start at the window's first turn of the event loop, on the
// ports their fields hold then. Tests give them free ports instead of 1080
// and 162, between the window's creation and that turn.
inline void UseFreeReceiverPorts(TQARNUF &window) {
  window.ui->httpporte->setValue(FreeLoopbackPort(SOCK_STREAM));
  window.ui->trapporte->setValue(FreeLoopbackPort(SOCK_DGRAM));
}

// Waits until the receivers of earlier windows have ended, so that the next
// window can start its own.
inline bool WaitForReceiversToEnd() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (TrapServerRunning() || HttpServerRunning()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TQARNUF>();
    UseFreeReceiverPorts(*window);
    window->show();
    ApplyPosted();
  }
  void TearDown() override {
    window.reset();
    EXPECT_TRUE(WaitForReceiversToEnd());
    DebugLog = false;
    BindAllLocal = false;
  }
  Ui::TQARNUF &ui() { return *window->ui; }
  DiscoveryTab &discovery() { return window->Tab<DiscoveryTab>(); }
  DataTab &data() { return window->Tab<DataTab>(); }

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

// A module on loopback that takes one request, answers it with Answer and
// closes; Request() then tells what it was asked.
class AnsweringModule {
 public:
  explicit AnsweringModule(const std::string &answer)
      : peer_(std::make_unique<ScriptedTcpPeer>([this, answer](RawFd &connection, const std::atomic<bool> &) {
          WaitForBytes(connection.get(), 4);
          request_ = ReadFor(connection.get(), std::chrono::milliseconds(100));
          SendAll(connection.get(), answer);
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

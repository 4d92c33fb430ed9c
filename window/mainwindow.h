// The program's one window: its life cycle, its menus and the notification
// handler. Each tab's controls are run by a controller of their own
// (TabController), which the window creates and calls at its fixed points.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/notify.h"
#include "window/line_feed.h"
#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}
class QLabel;
class QPlainTextEdit;
class FormAnchors;
class LineMemo;

// Shown as the window's caption once the window is up.
inline constexpr char kApplicationTitle[] = "Discovery for Kelvara modules";
// Where the menu bar's web item leads.
inline constexpr char kMakerWebPage[] = "https://www.example.com/";
// Text that may wait for each memo that peers fill while the window is
// busy; past it the oldest lines go, counted. The memos keep 64 MiB each:
// together with them, this keeps the window's memory bounded under floods.
inline constexpr std::size_t kFeedByteLimit = 8 * 1024 * 1024;

// Posted to the window for each worker notification, in the posting order.
class WorkerNotifyEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 15);
  WorkerNotifyEvent(int code, NotifyPayload payload)
      : QEvent(kType), code(code), payload(std::move(payload)) {}
  const int code;
  const NotifyPayload payload;
};

class TQARNUF : public QMainWindow, public NotifyTarget, public TabHost {
  Q_OBJECT

 public:
  explicit TQARNUF(QWidget *parent = nullptr);
  ~TQARNUF() override;

  // NotifyTarget: called from any thread, only queues. Memo lines wait in
  // bounded feeds, the last pushed request in a slot of one.
  void Post(int code, NotifyPayload payload) override;
  // Applies one notification; GUI thread only. Each tab's controller gets
  // the code first; the window-wide codes come after.
  void WMWorkerNotify(int code, const NotifyPayload &payload);

  // TabHost.
  void AddLine(QPlainTextEdit *memo, const QString &line) override;
  QString StatusText() const override;
  void SetStatusText(const QString &text) override;
  void ShowError(const QString &message) override;
  std::string UserName() const override;
  std::string Password() const override;
  void ShowTab(QWidget *tab) override;
  QSize ClientSize() const override;
  void DeviceCellAction(int column, const std::string &address) override;

  // The controls of the form.
  Ui::TQARNUF *const ui;

  // The controller of one tab, for tests.
  template <typename Controller>
  Controller &Tab() const {
    for (const auto &tab : tabs_)
      if (auto *controller = dynamic_cast<Controller *>(tab.get())) return *controller;
    throw std::logic_error("no such tab controller");
  }

 protected:
  bool event(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormResize();

  void restorewinsizeMNClick();  // File, "Restore default window size"
  void MenuItem4Click();         // File, "Exit"
  void DebugMNClick();           // Settings, "Log Debug messages"
  void UDPbindMNClick();         // Settings, "Bind to all Local Addresses"
  void webquonmnClick();         // the maker's web address on the menu bar

  void FeedLine(LineFeed &feed, LineMemo *memo, NotifyPayload payload, bool stamped);

  // Lines on their way from the workers to the memos that peers fill, and
  // the last pushed request (see Post).
  LineFeed trap_feed_{kFeedByteLimit};
  LineFeed push_feed_{kFeedByteLimit};
  LineFeed log_feed_{kFeedByteLimit};
  std::mutex last_data_mutex_;
  std::optional<NotifyPayload> last_data_;

  QLabel *status_line_ = nullptr;
  std::unique_ptr<FormAnchors> anchors_;
  std::vector<std::unique_ptr<TabController>> tabs_;
  bool shown_ = false;
};

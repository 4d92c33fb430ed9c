// The program's one window.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "comm/notify.h"

namespace Ui {
class TQARNUF;
}
class QLabel;
class QPlainTextEdit;
class FormAnchors;

// Shown as the window's caption once the window is up.
inline constexpr char kApplicationTitle[] = "Discovery for Kelvara modules";
// Where the menu bar's web item leads.
inline constexpr char kMakerWebPage[] = "https://www.example.com/";

// Posted to the window for each worker notification, in the posting order.
class WorkerNotifyEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 15);
  WorkerNotifyEvent(int code, NotifyPayload payload)
      : QEvent(kType), code(code), payload(std::move(payload)) {}
  const int code;
  const NotifyPayload payload;
};

class TQARNUF : public QMainWindow, public NotifyTarget {
  Q_OBJECT

 public:
  explicit TQARNUF(QWidget *parent = nullptr);
  ~TQARNUF() override;

  // NotifyTarget: called from any thread, only queues.
  void Post(int code, NotifyPayload payload) override;
  // Applies one notification; GUI thread only.
  void WMWorkerNotify(int code, const NotifyPayload &payload);

  // The status line (the status bar's own text, not a hint shown over it).
  QString StatusText() const;
  void SetStatusText(const QString &text);
  // The window's area below the menu bar.
  QSize ClientSize() const;

  // The controls of the form, for the handlers and for tests.
  Ui::TQARNUF *const ui;

  int DeviceRows = 0;
  std::string LastHttpAnswer;

  // The last grid column takes what the window's width leaves it.
  void FormResize();

  // Discovery tab. Grid rows are counted as the user sees them: row 0 is the
  // header, devices start at row 1.
  QString CellText(int column, int row) const;
  void DiscoveryBClick();
  void MenuItem6Click();
  void RunCellAction(int column, int row);
  void GetDeviceInfo(int Row);
  void OpenDeviceWebPage(const std::string &Url);
  void copyMNIClick();
  void CopyRowMNIClick();
  void CopyAllMNIClick();

  // Data tab.
  void Button1Click();
  void Button2Click();
  void getlogcsvMNClick();
  void HostnameCellAction(const std::string &address);

  // Modbus tab.
  void ModBtnClick();

 protected:
  bool event(QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void FormCreate();
  void FormShow();

  void restorewinsizeMNClick();
  void MenuItem4Click();
  void DebugMNClick();
  void UDPbindMNClick();
  void webquonmnClick();

  void SetupModbusTab();
  void SetupDataTab();
  bool DataNotify(int code, const NotifyPayload &payload);
  void AddressStep();
  void ShowAnswer(const std::string &answer);
  void ShowAnswerSlice();
  void ShowWholeAnswer();
  void SetupDiscoveryTab();
  void ShowDiscoveryTab();
  bool DiscoveryNotify(int code, const std::string &text);
  void SetCellText(int column, int row, const QString &text);
  std::string UserName() const;
  std::string Password() const;

  // An error no handler deals with, shown as the toolkit's error dialog.
  void ShowError(const QString &message);
  // Appends a line and scrolls to the end once the running handler is done.
  void AddLine(QPlainTextEdit *memo, const QString &line);

  QLabel *status_line_ = nullptr;
  // From the start of a discovery until its end code has been applied. The
  // worker may be gone while its last rows still wait in the queue; a new run
  // started then would get them in its grid.
  bool discovery_active_ = false;
  // What the Data memo shows when it holds an answer, to extend it in place.
  std::string data_memo_answer_;
  bool data_memo_holds_answer_ = false;
  size_t data_memo_shown_ = 0;      // bytes of data_memo_answer_ given to the memo so far
  bool data_memo_replace_ = false;  // the next slice replaces the memo's text
  bool data_memo_slice_queued_ = false;
  std::unique_ptr<FormAnchors> anchors_;
  bool shown_ = false;
};

// What a tab's controller may ask of the window, and what the window asks of
// each tab. The window implements TabHost; a controller reaches the shared
// services only through it and never includes another controller.
#pragma once

#include <QSize>
#include <QString>
#include <string>

#include "comm/notify.h"

class QPlainTextEdit;
class QWidget;

class TabHost {
 public:
  virtual ~TabHost() = default;
  // Appends a line to a memo, then scrolls to its end once the running
  // handler is done.
  virtual void AddLine(QPlainTextEdit *memo, const QString &line) = 0;
  // The status line at the bottom of the window.
  virtual QString StatusText() const = 0;
  virtual void SetStatusText(const QString &text) = 0;
  // An error no handler deals with, shown as the toolkit's error dialog.
  virtual void ShowError(const QString &message) = 0;
  // The module login of the Discovery tab: the typed one, or the default one
  // while "use default credentials" is checked.
  virtual std::string UserName() const = 0;
  virtual std::string Password() const = 0;
  // Brings one of the window's tabs to the front.
  virtual void ShowTab(QWidget *tab) = 0;
  // The window's area below the menu bar.
  virtual QSize ClientSize() const = 0;
  // A devices-grid cell whose action belongs to another tab: every
  // controller's CellAction gets the column and the row's address.
  virtual void DeviceCellAction(int column, const std::string &address) = 0;
};

// One tab's room: its state, its signal connections and its handlers.
class TabController {
 public:
  virtual ~TabController() = default;
  // The tab's start values, at the window's creation.
  virtual void FormCreate() {}
  // The tab's show settings, at the window's first show.
  virtual void FormShow() {}
  // After every resize of the window.
  virtual void FormResize() {}
  // The action of a devices-grid cell in Column for the row's Address, when
  // that column's action is this tab's.
  virtual void CellAction(int column, const std::string &address) {
    (void)column;
    (void)address;
  }
  // Applies a worker notification; true when the code belongs to this tab.
  virtual bool Notify(int code, const NotifyPayload &payload) {
    (void)code;
    (void)payload;
    return false;
  }
};

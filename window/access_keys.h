// One meaning per access key.
//
// The menu bar's "&Settings" shares Alt+S with the Data tab's "&Send and
// Show" and the Modbus tab's "&Send Modbus TCP" (and "&Tools" shares Alt+T
// with the receiver tabs' buttons). Qt treats such a key as ambiguous: each
// press only moves the focus to the next claimant, so the first press sends
// nothing and the second opens the menu. AccessKeys settles every ambiguous
// access key at once: an enabled button on the shown tab wins, otherwise the
// menu bar's item opens.
#pragma once

#include <QObject>

class QMainWindow;

class AccessKeys : public QObject {
 public:
  // Watches the window's menu bar and every button of the window.
  explicit AccessKeys(QMainWindow *window);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QMainWindow *window_;
};

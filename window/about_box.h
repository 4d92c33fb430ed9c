// The About box: the version record's block and the build texts in a
// message box, from the menu bar's "&About".
#pragma once

#include <QObject>
#include <string>

#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

// The box's text for a given version block: the block, an empty line and
// the toolkit's version, cut at 255 bytes together; then the compiler and
// the target, and the architecture on a line of its own, uncut.
std::string AboutBoxText(const std::string &VersionBlock);
// The same for this program's record and build.
std::string AboutBoxText();

class AboutBox : public QObject, public TabController {
 public:
  explicit AboutBox(Ui::TQARNUF *ui);

  // Opens the box, modal, on the event loop's next turn and returns at once.
  void MenuItem5Click();

 private:
  // Shows the box and returns once the user has closed it.
  void ShowBox();

  Ui::TQARNUF *const ui;
};

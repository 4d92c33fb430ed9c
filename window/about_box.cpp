#include "window/about_box.h"

#include <QAction>
#include <QMessageBox>

#include "ui_TQARNUF.h"
#include "window/qt_text.h"
#include "window/version_info.h"
#include "window/version_info_qt.h"

std::string AboutBoxText(const std::string &VersionBlock) {
  const std::string text = ShortText(VersionBlock + "\n\n" + LCLVersionText());
  return text + ", " + CompilerText() + ", " + TargetText() + "\n" + ArchitectureText();
}

std::string AboutBoxText() { return AboutBoxText(AboutVersionText()); }

AboutBox::AboutBox(Ui::TQARNUF *ui) : ui(ui) {
  connect(ui->MenuItem5, &QAction::triggered, this, [this] { MenuItem5Click(); });
}

void AboutBox::MenuItem5Click() {
  // The box runs an event loop of its own until it is closed. Run inside the
  // item's handler, it would keep whoever triggered the item waiting that
  // long: an accessibility client's action call gets no answer until then.
  // The box opens on the next turn of the window's event loop instead.
  QMetaObject::invokeMethod(
      this, [this] { ShowBox(); }, Qt::QueuedConnection);
}

void AboutBox::ShowBox() {
  // The box is titled with the window's caption as it stands.
  QWidget *window = ui->centralWidget->window();
  QMessageBox box(QMessageBox::Information, window->windowTitle(), FromBytes(AboutBoxText()), QMessageBox::Ok,
                  window);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

#include <QApplication>
#include <QIcon>

#include "comm/worker.h"
#include "window/heap_policy.h"
#include "window/mainwindow.h"

int main(int argc, char *argv[]) {
  ReturnLargeBlocksAtOnce();
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kelvara-discovery.png")));

  int result = 0;
  {
    TQARNUF window;
    window.show();
    result = QApplication::exec();
  }  // The window stops taking notifications here.

  // Receivers, and perhaps a discovery or a request, may still run.
  StopAllWorkers(std::chrono::seconds(3));
  return result;
}

/*
 * Sends every URL through one process-wide opener: the function given to SetUrlOpener while it is
 * non-empty, otherwise a detached xdg-open with all three standard streams on the null device.
 */
#include "window/url_opener.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
// Made on first use and shared by SetUrlOpener and OpenUrl; an empty function means none is set.
UrlOpener &CurrentOpener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void SetUrlOpener(UrlOpener opener) { CurrentOpener() = std::move(opener); }

bool OpenUrl(const QString &url) {
  if (CurrentOpener()) {
    CurrentOpener()(url);
    return true;
  }
  const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (launcher.isEmpty()) return false;
  QProcess process;
  process.setProgram(launcher);
  process.setArguments({url});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

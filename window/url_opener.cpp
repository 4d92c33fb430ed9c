#include "window/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
UrlOpener &CurrentOpener() {
  static UrlOpener opener;
  return opener;
}
}  // namespace

void SetUrlOpener(UrlOpener opener) { CurrentOpener() = std::move(opener); }

void OpenUrl(const QString &url) {
  if (CurrentOpener()) {
    CurrentOpener()(url);
    return;
  }
  // The result is not looked at: a missing browser is the desktop's business.
  QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

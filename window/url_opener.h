// Opening a URL in the user's browser, behind one replaceable function so
// that tests can see what would be opened.
#pragma once

#include <QString>
#include <functional>

using UrlOpener = std::function<void(const QString &url)>;

// Replaces the opener; an empty function restores the desktop's browser.
void SetUrlOpener(UrlOpener opener);
void OpenUrl(const QString &url);

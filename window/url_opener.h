// Opening a URL in the user's browser, behind one replaceable function so
// that tests can see what would be opened.
#pragma once

#include <QString>
#include <functional>

using UrlOpener = std::function<void(const QString &url)>;

// Replaces the opener; an empty function restores the desktop's browser.
void SetUrlOpener(UrlOpener opener);

// Hands Url to the desktop's browser launcher (xdg-open) as its one
// argument. Nothing prints the URL, which may hold a password: not the
// toolkit, which would log it when it finds no browser, and not the
// launcher, whose output goes nowhere. False when no launcher was found or
// it could not be started; what the launcher does afterwards is not seen.
// A replaced opener always counts as a success.
bool OpenUrl(const QString &url);

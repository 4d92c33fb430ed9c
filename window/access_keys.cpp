/*
 * Settles access keys that Qt finds ambiguous: a filter on the menu bar and on each button present
 * at construction clicks the first visible, enabled button whose mnemonic matches, or else opens
 * the matching menu bar item.
 */
#include "window/access_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcutEvent>

AccessKeys::AccessKeys(QMainWindow *window) : QObject(window), window_(window) {
  window->menuBar()->installEventFilter(this);
  for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) button->installEventFilter(this);
}

bool AccessKeys::eventFilter(QObject *, QEvent *event) {
  if (event->type() != QEvent::Shortcut) return false;
  const auto *shortcut = static_cast<QShortcutEvent *>(event);
  // Unambiguous keys keep Qt's own handling.
  if (!shortcut->isAmbiguous()) return false;
  const QKeySequence key = shortcut->key();
  for (QAbstractButton *button : window_->findChildren<QAbstractButton *>()) {
    // Buttons on hidden tabs fail isVisible, so the shown tab's button wins over the menu bar.
    if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == key) {
      button->setFocus(Qt::ShortcutFocusReason);
      button->click();
      // Consuming the event stops Qt from only moving the focus to the next claimant.
      return true;
    }
  }
  QMenuBar *bar = window_->menuBar();
  for (QAction *item : bar->actions()) {
    if (item->isVisible() && item->isEnabled() && QKeySequence::mnemonic(item->text()) == key) {
      bar->setActiveAction(item);
      return true;
    }
  }
  return false;
}

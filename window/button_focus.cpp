#include "window/button_focus.h"

#include <QAbstractButton>
#include <QVariant>

namespace {
// Set on a button that gave up the focus when it was disabled.
constexpr char kFocusWasHere[] = "kelvaraFocusWasHere";
}  // namespace

void DisableKeepingFocus(QAbstractButton *button) {
  if (!button->isEnabled()) return;
  const bool had_focus = button->window()->focusWidget() == button;
  button->setProperty(kFocusWasHere, had_focus);
  // Without the focus the button gives none away when it is disabled.
  if (had_focus) button->clearFocus();
  button->setEnabled(false);
}

void EnableReturningFocus(QAbstractButton *button) {
  button->setEnabled(true);
  if (!button->property(kFocusWasHere).toBool()) return;
  button->setProperty(kFocusWasHere, false);
  if (button->window()->focusWidget() == nullptr && button->isVisible())
    button->setFocus(Qt::OtherFocusReason);
}

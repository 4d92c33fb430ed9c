// Buttons that disable themselves while the work they started runs.
//
// Qt hands the keyboard focus of a widget that becomes disabled to the next
// control in the tab order. After "Start Discovery" that is User Name, with
// "admin" selected, so the next key overwrites it; after "Send Modbus TCP"
// it is the view list, where Down changes the view. These two calls keep the
// focus out of such fields: while the button is disabled no control has the
// focus, and when it is enabled again the focus returns to it if it had it
// and nobody has put the focus elsewhere in the meantime.
#pragma once

class QAbstractButton;

void DisableKeepingFocus(QAbstractButton *button);
void EnableReturningFocus(QAbstractButton *button);

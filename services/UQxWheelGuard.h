// The mouse wheel over combo boxes and spin boxes. Qt hands the wheel to the widget under
// the pointer, and such a box takes the focus from the wheel and steps its value: a user
// who scrolls a page past a box would change what it holds. Inside the widgets handed to
// QxTakeWheelOnlyWithFocus a box takes wheel steps only while it has the focus, and the
// wheel never gives it the focus, nor does a click on a tab of a page control there; a
// wheel turned over a box without the focus goes on to the widgets around it, so the page
// scrolls instead.
#pragma once

class QWidget;

// Puts the combo boxes, spin boxes and tabs inside AScope under the rule: those there now,
// those made or moved there later and those of dialogs whose parent lies inside AScope.
void QxTakeWheelOnlyWithFocus(QWidget* AScope);

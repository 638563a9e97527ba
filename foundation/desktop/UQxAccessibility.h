// What the program adds to Qt's accessibility bus for the widgets of the desktop: the tabs
// of a tab bar report whether they are shown, so a tab hidden by the program (a group of
// settings that only the expert view shows, a page that the portable mode leaves out) is
// not announced as visible, and only a shown tab can be pressed.
#pragma once

#include <QAccessible>

class QString;

// A caption as shown: mnemonic ampersands removed ("&&" is one ampersand).
QString QxPlainCaption(const QString& AText);

// Installs AFactory, once per process however often it is called (GUI thread).
void QxInstallAccessibleFactory(QAccessible::InterfaceFactory AFactory);

// Installs the interfaces once per process (the application object does this).
void QxInstallAccessibility();

// The factory behind it: an interface for AObject of class AClassName, or nullptr where
// Qt's own one serves.
QAccessibleInterface* QxAccessibleFactory(const QString& AClassName, QObject* AObject);

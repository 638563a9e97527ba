// Pictures of the main window that the program draws itself, as it draws its other
// pictures (the state lamps, the connection plug, the flags): the program's own icon and
// the icons of the commands "USB-Verbindung", "Einstellungen" and "Sprache ändern". They
// are drawn at the size asked for (32 pixels on a large ribbon button, 24 on the
// application button, any size for the window frame and the screen's scale), greyed when
// disabled.
#pragma once

#include <QIcon>

// The program's icon: a drop of fluid on a device.
QIcon MainIcon();
// A USB plug with its cable.
QIcon USBConnectionIcon();
// A gear wheel.
QIcon OptionsIcon();
// A globe with a speech bubble.
QIcon LanguageIcon();

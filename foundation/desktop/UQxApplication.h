// The application object: the last net for exceptions that reach Qt's event delivery.
#pragma once

#include "UQxTaskbarUtils.h"

#include <QApplication>
#include <QString>

#include <cstdint>

class TQxApplication : public QApplication
{
public:
    TQxApplication(int& argc, char** argv);

    // Delivers the event inside the shared guard: an exception of an event handler never
    // crosses the event loop; it reaches the application exception handler instead.
    bool notify(QObject* AReceiver, QEvent* AEvent) override;

    // Progress of the program on its taskbar (launcher) button.
    void SetTaskbarProgressValue(uint64_t ACurrent, uint64_t AMax);
    void SetTaskbarProgressState(TQxTaskBarProgressState AState);
};

// The application's title: the caption of message boxes that name none and of the
// exception dialog; the main window sets it to its own caption. Until then it is the
// application's name. It is kept apart from Qt's display name on purpose: Qt appends a
// display name to the title of every window, so that is left unset.
QString QxApplicationTitle();
void QxSetApplicationTitle(const QString& AValue);

// The application object: the last net for exceptions that reach Qt's event delivery.
#pragma once

#include "UQxTaskbarUtils.h"

#include <QApplication>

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

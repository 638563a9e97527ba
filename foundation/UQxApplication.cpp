/*
 * Delivers every Qt event inside QxGuard, so handler exceptions reach the application handler, not
 * the event loop.
 */
#include "UQxApplication.h"

#include "UQxExceptions.h"

TQxApplication::TQxApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQxApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    bool result = false;
    QxGuard([&] { result = QApplication::notify(AReceiver, AEvent); });
    return result;
}

/*
 * Application object that installs the accessibility interfaces when it is constructed and runs
 * every event delivery inside QxGuard. It sends taskbar progress to the button of the active
 * window and keeps a title that falls back to the Qt application name.
 */
#include "UQxApplication.h"

#include "UQxAccessibility.h"
#include "UQxExceptions.h"

#include <QWidget>

TQxApplication::TQxApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    QxInstallAccessibility();
}

bool TQxApplication::notify(QObject* AReceiver, QEvent* AEvent)
{
    // Returns false unless the delivery inside the guard completes and sets the result.
    bool result = false;
    QxGuard([&] { result = QApplication::notify(AReceiver, AEvent); });
    return result;
}

namespace {

// The window whose button shows the progress: the active top-level window, else none
// (the program's own entry).
quintptr TaskbarWindow()
{
    QWidget* window = QApplication::activeWindow();
    // Checking WA_WState_Created avoids winId(), which would create a native window. 0 stands for
    // the program's own entry.
    return window && window->testAttribute(Qt::WA_WState_Created) ? static_cast<quintptr>(window->winId())
                                                                  : 0;
}

} // namespace

void TQxApplication::SetTaskbarProgressValue(uint64_t ACurrent, uint64_t AMax)
{
    QxTaskbar().SetProgressValue(TaskbarWindow(), ACurrent, AMax);
}

void TQxApplication::SetTaskbarProgressState(TQxTaskBarProgressState AState)
{
    QxTaskbar().SetProgressState(TaskbarWindow(), AState);
}

namespace {

QString& ApplicationTitleValue()
{
    static QString value;
    return value;
}

} // namespace

QString QxApplicationTitle()
{
    const QString& title = ApplicationTitleValue();
    // An empty title means none is set, so setting an empty title restores the application name.
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void QxSetApplicationTitle(const QString& AValue)
{
    ApplicationTitleValue() = AValue;
}

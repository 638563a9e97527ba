#include "UCore.h"
#include "UDeviceScript.h"
#include "UElevatedInstance.h"
#include "UFirmwareUtils.h"
#include "UMain.h"
#include "UOptions.h"
#include "UQxApplication.h"
#include "UQxCheckLocalization.h"
#include "UQxExceptionDlg.h"
#include "UQxExceptionTracing.h"
#include "UQxExceptions.h"
#include "UQxFileUtils.h"
#include "UQxHash.h"
#include "UQxOnlineUpdater.h"
#include "UQxRecentList.h"
#include "UQxStringUtils.h"
#include "UQxVersionUtils.h"
#include "USpecGUIOptions.h"
#include "UUSBConnection.h"
#include "UWaitDlg.h"

#include <QDir>

#include <memory>

int main(int argc, char** argv)
{
    // Asked to serve as the elevated helper, the program shows no window; pkexec passes
    // no display, so none is needed.
    const bool helper = TElevatedInstance::ServerRequested();
    if (helper)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TQxApplication app(argc, argv);
    // Start-up: the program's own version information, the translation module, the
    // application's exception handler.
    QxApplicationInfo::Load();
    if (helper)
        return TElevatedInstance::RunServer();
    QxCheckLocalization();
    QxExceptionHandler::Initialize();
    CryptographicHashPool();                // registers the MD and SHA hash classes
    TConfigIDListAdapter::RegisterGlobal(); // the class specification scripts see
    // An installer job recorded at the end of the last run runs now, in place of the
    // program.
    if (TQxOnlineUpdater::InitializeUnit()) {
        QxExceptionHandler::Finalize();
        TQxEncodingHelper::FreeEncodings();
        return 0;
    }
    QxExceptionTracer::Initialize();
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [] { QxFileUtils::SetApplicationTerminated(true); });
    int result = 0;
    std::unique_ptr<TMain> mainWindow;
    TAppInstances instances;
    bool first = true;
    if (!QxGuard([&] {
            // A second start hands its command line to the running instance and ends.
            QDir root(QCoreApplication::applicationDirPath());
            root.cdUp();
            first = instances.Start(TAppInstances::InstanceName(root.absolutePath()),
                                    QCoreApplication::arguments());
            if (!first)
                return;
            // The application core fixes the program's folders and creates the user's
            // document folders; a folder that cannot be created ends the start here,
            // shown in the exception dialog.
            Core();
            // The forms in their order: the main window, the wait dialog, then the device
            // link, which starts connecting to the converter.
            mainWindow = std::make_unique<TMain>();
            WaitDlg();
            USBConnection();
            // The program ends with its main window, even while another window of it is
            // still open.
            mainWindow->OnClosed = [] { QCoreApplication::exit(0); };
            instances.OnCmdLineReceived = [&mainWindow](const QStringList&) {
                if (mainWindow->isMinimized())
                    mainWindow->showNormal();
                mainWindow->raise();
                mainWindow->activateWindow();
            };
            mainWindow->show();
        }))
        result = 1;
    if (mainWindow && result == 0)
        result = app.exec();
    // The layers leave the device link before it goes, and before the window that holds
    // their pages; the recent files are written.
    if (mainWindow) {
        QxGuard([&] { mainWindow->ReleaseLayers(); });
        QxGuard([&] { mainWindow->RecentList()->Save(); });
    }
    // Shut-down in reverse order. Waits that process events end from now on.
    QxFileUtils::SetApplicationTerminated(true);
    // The device link goes before the wait dialog it uses.
    FreeUSBConnection();
    FreeWaitDlg();
    mainWindow.reset();
    // The firmware index goes to its cache while the core still names the folder.
    FreeFirmwarePool();
    TQxOnlineUpdater::FinalizeUnit(); // pending installer jobs to "cache.json"; one due now starts
    // Files kept in memory during the run are written now; failures are shown.
    QxGuard([] { TSpecGUIOptionsFile::Finalize(); });
    TDeviceSpec::FreePool();
    QxGuard([] {
        if (CoreAssigned())
            Core().Options().Close();
    });
    FreeCore();
    QxExceptionTracer::Finalize();
    QxExceptionHandler::Finalize();
    TQxEncodingHelper::FreeEncodings();
    return result;
}

// Entry of every test executable: folders of its own for everything a test may leave
// behind, a headless application object, then GoogleTest.
#include "UQxApplication.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// Points home, the XDG folders, the temporary folder, the folder of message endpoints and
// the session bus at folders inside AFolder, for this process and every process it starts:
// the test program then never meets the user's files, settings, running program or
// desktop, nor another test program that runs beside it.
bool UsePrivateFolders(const QString& AFolder)
{
    // The temporary folder is open to every user as the system's is: tests that run a part
    // as another user give that user folders in it.
    const struct
    {
        const char* variable;
        const char* folder;
        mode_t mode;
    } folders[] = {
        {"HOME", "home", 0700},
        {"XDG_CONFIG_HOME", "home/.config", 0700},
        {"XDG_DATA_HOME", "home/.local/share", 0700},
        {"XDG_STATE_HOME", "home/.local/state", 0700},
        {"XDG_CACHE_HOME", "home/.cache", 0700},
        {"XDG_RUNTIME_DIR", "run", 0700},
        {"TMPDIR", "tmp", 01777},
        {"OSTRANA_IPC_FOLDER", "ipc", 0700},
    };
    if (::chmod(QFile::encodeName(AFolder).constData(), 0711) != 0)
        return false;
    for (const auto& entry : folders) {
        const QString path = AFolder + QLatin1Char('/') + QLatin1String(entry.folder);
        if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), entry.mode) != 0)
            return false;
        qputenv(entry.variable, QFile::encodeName(path));
    }
    // GoogleTest's own temporary files.
    qputenv("TEST_TMPDIR", QFile::encodeName(AFolder + "/tmp/"));
    // No session bus: nothing reaches the user's desktop (launcher progress, file manager).
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + AFolder + "/run/no-bus"));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ostrana-tests-XXXXXX"));
    if (!folder.isValid() || !UsePrivateFolders(folder.path())) {
        std::fprintf(stderr, "The test program's own folders could not be made.\n");
        return EXIT_FAILURE;
    }
    int result = EXIT_FAILURE;
    {
        ::testing::InitGoogleMock(&argc, argv);
        TQxApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}

/*
 * Checks the platform helpers on a POSIX system: the version taken from the kernel release, access
 * checks against the permissions of files and folders, and starting the sound settings program
 * found on the search path. When the tests run as root, the access checks run inside
 * TUnprivileged, because root passes every read and write check; the test entries are given to the
 * same ID, so their owner permission bits decide the results. The control-panel test swaps PATH
 * for a temporary folder, restores it on every way out, and then waits for a script it planted to
 * record its arguments.
 */
#include "UQxWindows.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user and group ID the test entries are given, and the effective user TUnprivileged switches
// to. Because the two match, the owner permission bits are the ones the checks test.
constexpr uid_t NobodyID = 65534;

// Runs the checks of a block as an unprivileged user when the tests run as root, since
// root passes every read and write check.
class TUnprivileged
{
public:
    // Switches only when the effective user is root. FActive records whether the switch worked, so
    // the destructor undoes only what was changed.
    TUnprivileged()
    {
        if (::geteuid() == 0)
            FActive = ::seteuid(NobodyID) == 0;
    }
    ~TUnprivileged()
    {
        // If root cannot be regained, the process aborts rather than let every later test run as
        // the lowered user.
        if (FActive && ::seteuid(0) != 0)
            std::abort();
    }
    // Copying is disabled so that the effective user is restored exactly once.
    TUnprivileged(const TUnprivileged&) = delete;
    TUnprivileged& operator=(const TUnprivileged&) = delete;

private:
    bool FActive = false;
};

// Creates an empty file or a folder, then sets its mode with chmod, so the final bits do not
// depend on the creation mode. Under root the entry is handed to NobodyID. An ASSERT that fails
// here leaves only this helper; the test goes on.
void MakeEntry(const QString& APath, bool AFolder, mode_t AMode)
{
    const QByteArray name = QFile::encodeName(APath);
    if (AFolder) {
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
    } else {
        QFile file(APath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(name.constData(), AMode), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(name.constData(), NobodyID, NobodyID), 0);
    }
}

} // namespace

TEST(QxWindows, VersionIsTheKernelsMainAndSubNumber)
{
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    ASSERT_GE(parts.size(), 2);
    const TQxVersion version = QxWindows::Version();
    EXPECT_EQ(version.Main, parts.at(0).toInt());
    // The sub part is cut at its first non-digit before comparison, so a release part such as
    // "8-extra" compares as 8.
    EXPECT_EQ(version.Sub, QString(parts.at(1)).remove(QRegularExpression("[^0-9].*$")).toInt());
    EXPECT_EQ(version.Release, 0);
    EXPECT_EQ(version.Built, 0);
}

TEST(QxWindows, AccessChecksFollowTheEntrysPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Handing the temporary folder to the same ID lets the lowered user search it and reach the
    // entries inside.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), NobodyID, NobodyID), 0);
    }
    const QString base = dir.path() + QLatin1Char('/');
    MakeEntry(base + "rw", false, 0600);
    MakeEntry(base + "ro", false, 0400);
    MakeEntry(base + "rwx", false, 0700);
    MakeEntry(base + "wo", false, 0200);
    MakeEntry(base + "dir", true, 0700);
    MakeEntry(base + "dir-rw", true, 0600);
    MakeEntry(base + "dir-rx", true, 0500);

    const TQxWindowsAccess rw = waRead | waWrite;
    struct Case
    {
        const char* name;
        TQxWindowsAccess access;
        bool expected;
    };
    // An empty access set is true for an existing entry and false for a missing one, so existence
    // is checked in any case. "dir-rw" lacks the search bit, so execute access on that folder
    // fails.
    const Case cases[] = {
        {"rw", waRead, true},
        {"rw", waWrite, true},
        {"rw", rw, true},
        {"rw", waExecute, false},
        {"rw", rw | waExecute, false},
        {"ro", waRead, true},
        {"ro", waWrite, false},
        {"ro", rw, false},
        {"wo", waRead, false},
        {"wo", waWrite, true},
        {"rwx", rw | waExecute, true},
        {"dir", rw | waExecute, true},
        {"dir-rx", waRead, true},
        {"dir-rx", waWrite, false},
        {"dir-rw", waExecute, false},
        {"missing", waRead, false},
        {"missing", {}, false},
        {"ro", {}, true},
    };
    struct FullCase
    {
        const char* name;
        bool expected;
    };
    // Full access: read and write for a file, read, write and search for a folder.
    const FullCase fullCases[] = {{"rw", true},  {"rwx", true},     {"ro", false},     {"wo", false},
                                  {"dir", true}, {"dir-rw", false}, {"dir-rx", false}, {"missing", false}};
    struct MaskCase
    {
        const char* name;
        uint32_t mask;
        bool expected;
    };
    // Generic rights are mapped to the file rights first.
    const MaskCase maskCases[] = {
        {"ro", QxWindows::GenericRead, true},     {"ro", QxWindows::GenericWrite, false},
        {"rw", QxWindows::GenericAll, true},      {"ro", QxWindows::GenericAll, false},
        {"rwx", QxWindows::GenericExecute, true}, {"rw", QxWindows::FileGenericExecute, false}};

    // Declared after all entries are made, so creation and chown run as root and only the checks
    // below run lowered. The switch back happens when the test's scope ends.
    TUnprivileged unprivileged;
    for (const Case& c : cases)
        EXPECT_EQ(QxWindows::HasAccess(base + c.name, c.access), c.expected)
            << c.name << " " << static_cast<int>(c.access);
    for (const FullCase& c : fullCases)
        EXPECT_EQ(QxWindows::HasFullAccess(base + c.name), c.expected) << c.name;
    for (const MaskCase& c : maskCases)
        EXPECT_EQ(QxWindows::HasAccess(base + c.name, c.mask), c.expected) << c.name << " " << c.mask;
}

TEST(QxWindows, OpenControlPanelStartsTheDesktopsSoundSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The old PATH is kept so that both the guard and the explicit restore below can put it back.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()));
    // The search path returns whatever happens here: later tests and their programs need it.
    auto restorePath = qScopeGuard([&] { qputenv("PATH", savedPath); });

    // No settings program on the path: the start fails with the system's error.
    EXPECT_THROW(QxWindows::OpenControlPanel(wcpSounds), EOSError);

    // A settings program that records its arguments.
    const QString marker = dir.path() + "/started";
    const QString script = dir.path() + "/gnome-control-center";
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script writes its arguments and a newline into the marker file. The marker path is
        // single-quoted for the shell.
        file.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(marker) + "'\n");
    }
    // The script must be executable, or the search on PATH does not find it.
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
    QxWindows::OpenControlPanel(wcpSounds);
    // PATH is restored as soon as the start returns. The guard is dismissed so it does not set the
    // value a second time.
    restorePath.dismiss();
    qputenv("PATH", savedPath);

    // The program runs on its own: wait until it has written its whole line.
    QByteArray written;
    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms for up to 60 s. A trailing newline shows that the script finished writing,
    // since the file may be read while still incomplete.
    while (!written.endsWith('\n') && timer.elapsed() < 60000) {
        QThread::msleep(10);
        QFile result(marker);
        if (result.open(QIODevice::ReadOnly))
            written = result.readAll();
    }
    // The only argument the settings program receives for wcpSounds is "sound".
    EXPECT_EQ(written.trimmed(), QByteArray("sound"));
}

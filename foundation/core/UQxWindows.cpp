/*
 * Provides the operating-system services on a POSIX system: the kernel version from uname, access
 * checks, and starting the first installed desktop sound-settings program. HasAccess first widens
 * generic rights in a mask to file rights through MapGenericRights, then derives read, write and
 * execute permission bits from the mask and asks the kernel with the process's effective IDs.
 * ChangeMessageFilter does nothing.
 */
#include "UQxWindows.h"

#include "UQxDirectoryUtils.h"
#include "UQxExceptions.h"
#include "UQxFileUtils.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

TQxVersion ReadKernelVersion()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return TQxVersion();
    // "6.1.0-18-amd64": the leading numbers separated by points.
    const QString release = QString::fromLatin1(name.release);
    int32_t parts[2] = {0, 0};
    int index = 0;
    int pos = 0;
    while (index < 2 && pos < release.size()) {
        int32_t value = 0;
        bool digits = false;
        // The cap stops a part after six digits; the digit that follows is then neither a digit
        // read nor a point, so reading ends there.
        while (pos < release.size() && release.at(pos).isDigit() && value < 100000) {
            value = value * 10 + release.at(pos).digitValue();
            digits = true;
            ++pos;
        }
        if (!digits)
            break;
        parts[index++] = value;
        if (pos < release.size() && release.at(pos) == QLatin1Char('.'))
            ++pos;
        else
            break;
    }
    return TQxVersion(parts[0], parts[1], 0, 0);
}

uint32_t MapGenericRights(uint32_t ADesired)
{
    // Other bits pass through unchanged; each generic bit is replaced by its whole file-right set.
    uint32_t result = ADesired & ~(QxWindows::GenericRead | QxWindows::GenericWrite |
                                   QxWindows::GenericExecute | QxWindows::GenericAll);
    if (ADesired & QxWindows::GenericRead)
        result |= QxWindows::FileGenericRead;
    if (ADesired & QxWindows::GenericWrite)
        result |= QxWindows::FileGenericWrite;
    if (ADesired & QxWindows::GenericExecute)
        result |= QxWindows::FileGenericExecute;
    if (ADesired & QxWindows::GenericAll)
        result |= QxWindows::FileAllAccess;
    return result;
}

} // namespace

TQxVersion QxWindows::Version()
{
    // A function-local static: uname runs on the first call only.
    static const TQxVersion version = ReadKernelVersion();
    return version;
}

void QxWindows::ChangeMessageFilter(quintptr, unsigned, TQxWindowsMessageFilter) {}

bool QxWindows::HasAccess(const QString& APath, uint32_t ADesired)
{
    const QString path = QxDirectoryUtils::RelativeToAbsFile(APath);
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;

    const uint32_t desired = MapGenericRights(ADesired);
    int mode = 0;
    // Only a mask holding every bit of FileAllAccess takes this branch; folders also need search
    // permission to be fully usable.
    if ((desired & FileAllAccess) == FileAllAccess) {
        mode = R_OK | W_OK;
        if (S_ISDIR(st.st_mode))
            mode |= X_OK;
    } else {
        if (desired & 0x0001) // read data, list folder
            mode |= R_OK;
        if (desired & (0x0002 | 0x0004 | 0x0010 | 0x0100)) // write and append data, attributes
            mode |= W_OK;
        if (desired & 0x0020) // execute, traverse
            mode |= X_OK;
    }
    // A mask with none of the mapped bits, such as 0, asks for nothing beyond existence, which the
    // stat above has shown.
    if (mode == 0)
        return true;
    // AT_EACCESS makes the check use the effective user and group IDs.
    return ::faccessat(AT_FDCWD, name.constData(), mode, AT_EACCESS) == 0;
}

bool QxWindows::HasAccess(const QString& APath, TQxWindowsAccess ADesired)
{
    uint32_t mask = 0;
    // Read with write is FileGenericRead | FileGenericWrite (0x120089 | 0x120116); with no flag at
    // all the mask stays 0 and only existence is checked.
    if (ADesired.testFlag(waRead) && ADesired.testFlag(waWrite))
        mask = 0x12019F;
    else if (ADesired.testFlag(waRead))
        mask = FileGenericRead;
    else if (ADesired.testFlag(waWrite))
        mask = FileGenericWrite;
    if (ADesired.testFlag(waExecute))
        mask |= FileGenericExecute;
    return HasAccess(APath, mask);
}

bool QxWindows::HasFullAccess(const QString& APath)
{
    return HasAccess(APath, FileAllAccess);
}

void QxWindows::OpenControlPanel(TQxWindowsControlPanel APanel)
{
    switch (APanel) {
    case wcpSounds: {
        // The sound settings of the common desktops, in order of preference.
        const QList<QStringList> candidates = {
            {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
            {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
            {QStringLiteral("pavucontrol")}};
        // The first program found on the search path is started with the rest of its list as
        // arguments; only when none is found is ENOENT raised.
        for (const QStringList& candidate : candidates) {
            const QString program = QStandardPaths::findExecutable(candidate.first());
            if (program.isEmpty())
                continue;
            QxFileUtils::Execute(program, candidate.mid(1), TQxFileExecuteOptions());
            return;
        }
        RaiseLastOSError(ENOENT);
    }
    }
}

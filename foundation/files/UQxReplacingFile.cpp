#include "UQxReplacingFile.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString SFolderNotWritable()
{
    return QCoreApplication::translate("UQxReplacingFile",
                                       "In das Verzeichnis \"%s\" darf nicht geschrieben werden.");
}

QString SNotAFile()
{
    return QCoreApplication::translate("UQxReplacingFile", "Der Pfad ist keine gewöhnliche Datei.");
}

QString SLinkNotFollowed()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Die Verknüpfung \"%s\" in einem gemeinsam genutzten Verzeichnis gehört einem anderen "
        "Benutzer und wird nicht verfolgt.");
}

QString SWriteProtected()
{
    return QCoreApplication::translate("UQxReplacingFile", "Die Datei ist schreibgeschützt.");
}

QString SFileProtected()
{
    return QCoreApplication::translate("UQxReplacingFile", "Die Datei ist gegen Änderungen geschützt.");
}

QString SFolderProtected()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Das Verzeichnis \"%s\" ist gegen Änderungen geschützt: darin kann keine Datei gespeichert werden.");
}

QString SNameNotExact()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht genau "
        "wiedergegeben werden. Bitte benennen Sie die Datei oder das Verzeichnis um.");
}

QString SHeldByAnotherProgram()
{
    return QCoreApplication::translate("UQxReplacingFile",
                                       "Die Datei \"%s\" wird gerade von einem anderen Programm verwendet.");
}

QString SJournalInTheWay()
{
    return QCoreApplication::translate("UQxReplacingFile",
                                       "Neben der Datei liegt \"%s\", das nicht von diesem Programm stammt; "
                                       "solange es dort liegt, kann die Datei nicht gespeichert werden.");
}

QString SMayBeDamaged()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "%s Die Datei ist möglicherweise beschädigt; ihr vorheriger Inhalt steht in \"%s\".");
}

QString SSaveUndone()
{
    return QCoreApplication::translate("UQxReplacingFile",
                                       "Das letzte Speichern der Datei \"%s\" wurde unterbrochen; ihr "
                                       "vorheriger Inhalt wurde wiederhergestellt.");
}

QString SOldContentRead()
{
    return QCoreApplication::translate(
        "UQxReplacingFile", "Das letzte Speichern der Datei \"%s\" wurde unterbrochen; ihr vorheriger "
                            "Inhalt wurde aus \"%s\" gelesen, die Datei selbst bleibt unverändert: %s");
}

QString SOldContentNotPutBack()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Das letzte Speichern der Datei \"%s\" wurde unterbrochen; ihr vorheriger Inhalt "
        "wurde aus \"%s\" gelesen, konnte aber nicht in die Datei zurückgeschrieben werden: %s");
}

QString SOldContentUnreadable()
{
    return QCoreApplication::translate(
        "UQxReplacingFile", "Das letzte Speichern der Datei \"%s\" wurde unterbrochen; ihr vorheriger "
                            "Inhalt steht in \"%s\", das nicht gelesen werden kann: %s");
}

// The calling thread's errno, or AFallback when a library call left it at 0.
int LastErrno(int AFallback)
{
    return errno != 0 ? errno : AFallback;
}

QByteArray Native(const QString& APath)
{
    return QFile::encodeName(APath);
}

// The text of the name AName as it reads within a path. Read alone, a name that starts
// with a byte order mark (U+FEFF) would lose it.
QString NameText(const QByteArray& AName)
{
    return QFile::decodeName('/' + AName).mid(1);
}

// False when another entry of the folder AFolder than AName reads as the text AText.
bool OnlyEntryReadAs(const QByteArray& AFolder, const QString& AText, const QByteArray& AName)
{
    DIR* dir = ::opendir(AFolder.constData());
    if (!dir)
        return true;
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != AName && NameText(name) == AText) {
            only = false;
            break;
        }
    }
    ::closedir(dir);
    return only;
}

// True when the text APath reaches the very entries it was read from. A name whose bytes
// are no UTF-8 reads with U+FFFD in place of them, and that text, encoded again, names
// another entry or none. So each part of the path that holds U+FFFD is compared with the
// entries of its folder: where another entry reads as the same text, the text cannot tell
// which one is meant. A path without U+FFFD is carried exactly.
bool NameCarriedExactly(const QString& APath)
{
    const QChar replacement(0xFFFD);
    if (!APath.contains(replacement))
        return true;
    const QString path =
        APath.startsWith(QLatin1Char('/')) ? APath : QDir::currentPath() + QLatin1Char('/') + APath;
    QByteArray folder = "/";
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray name = QFile::encodeName(part);
        if (part.contains(replacement) && !OnlyEntryReadAs(folder, part, name))
            return false;
        if (!folder.endsWith('/'))
            folder += '/';
        folder += name;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxReplacingFile

namespace {

// The names this class makes: "." + the target's name (its start where it is long) +
// kMarker + kRandomWidth characters of 0-9 a-z + a suffix.
constexpr char kMarker[] = ".ostrana-";
constexpr qsizetype kMarkerSize = sizeof kMarker - 1;
constexpr qsizetype kRandomWidth = 12;
constexpr char kTemporarySuffix[] = ".tmp";
// The copies of old content that earlier versions kept beside a file written in place.
constexpr char kCopySuffix[] = ".old";
constexpr qsizetype kSuffixSize = 4;
// The longest name of a file that Linux file systems hold.
constexpr qsizetype kNameMax = 255;
constexpr qsizetype kNamePartMax = kNameMax - 1 - kMarkerSize - kRandomWidth - kSuffixSize;
// The links the kernel follows in one resolution.
constexpr int kMaxLinks = 40;

// The journal of a file written in place: "." + its name + kJournalSuffix.
constexpr char kJournalSuffix[] = ".ostrana-journal";
constexpr qsizetype kJournalSuffixSize = sizeof kJournalSuffix - 1;

// The whole name, or its start in at most AMax bytes, cut before a UTF-8 character that
// would exceed them.
QByteArray CutName(const QByteArray& AName, qsizetype AMax)
{
    if (AName.size() <= AMax)
        return AName;
    qsizetype cut = AMax;
    // Not inside a character: continuation bytes (10xxxxxx) stay with their lead byte.
    for (int back = 0; back < 3 && cut > 1 && (uchar(AName.at(cut)) & 0xC0) == 0x80; ++back)
        --cut;
    return AName.left(cut);
}

// The part of a target's name that its temporary names hold.
QByteArray NamePart(const QByteArray& AName)
{
    return CutName(AName, kNamePartMax);
}

// kRandomWidth characters of 0-9 a-z that stand for AValue.
QByteArray Base36(quint64 AValue)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray part(kRandomWidth, '0');
    for (qsizetype i = 0; i < kRandomWidth; ++i) {
        part[i] = digits[AValue % 36];
        AValue /= 36;
    }
    return part;
}

QByteArray RandomPart()
{
    return Base36(QRandomGenerator::global()->generate64());
}

// The name of the journal of the file AName in its folder. A name too long to be held whole
// is cut and followed by a digest of the whole, so that two files whose names start alike
// never share a journal.
QByteArray JournalFileName(const QByteArray& AName)
{
    const qsizetype room = kNameMax - 1 - kJournalSuffixSize;
    if (AName.size() <= room)
        return '.' + AName + kJournalSuffix;
    const QByteArray digest = QCryptographicHash::hash(AName, QCryptographicHash::Sha256);
    return '.' + CutName(AName, room - 1 - kRandomWidth) + '-' +
           Base36(qFromBigEndian<quint64>(digest.constData())) + kJournalSuffix;
}

// The name part of a name of the form ".<part>.ostrana-<random>" + ASuffix; empty when the
// name has another form.
QByteArray NamePartOf(const QByteArray& AName, const char* ASuffix)
{
    const qsizetype fixed = 1 + kMarkerSize + kRandomWidth + kSuffixSize;
    if (AName.size() <= fixed || !AName.startsWith('.') || !AName.endsWith(ASuffix))
        return QByteArray();
    const qsizetype random = AName.size() - kSuffixSize - kRandomWidth;
    if (QByteArrayView(AName).sliced(random - kMarkerSize, kMarkerSize) != QByteArrayView(kMarker))
        return QByteArray();
    for (qsizetype i = random; i < random + kRandomWidth; ++i) {
        const char c = AName.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return QByteArray();
    }
    return AName.mid(1, random - kMarkerSize - 1);
}

// The folder and the name of a file (the folder "." for a name without one).
void SplitPath(const QByteArray& APath, QByteArray& AFolder, QByteArray& AName)
{
    const qsizetype slash = APath.lastIndexOf('/');
    AFolder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : APath.left(slash);
    AName = APath.mid(slash + 1);
}

QByteArray JoinPath(const QByteArray& AFolder, const QByteArray& AName)
{
    return AFolder.endsWith('/') ? AFolder + AName : AFolder + '/' + AName;
}

// The link ALink (as lstat() tells it) in the folder AFolder, a path without links, may be
// followed as the file's own name: the rule the kernel applies with fs.protected_symlinks=1,
// here whatever the machine's setting. In a sticky folder that everyone may write (/tmp)
// another user can plant a link that leads a save to a file of the saver's own elsewhere;
// there a link is followed only when it belongs to the saver or to the folder's owner. As
// in the kernel, the rule is for the links of the file's name, not for the folders on the
// way: whoever could plant a link to a folder could as well make that folder and plant a
// link of the file's name in it, where the rule lets it be followed.
bool MayFollowLink(const QByteArray& AFolder, const struct stat& ALink)
{
    if (ALink.st_uid == ::geteuid())
        return true;
    struct stat folder;
    if (::stat(AFolder.constData(), &folder) != 0)
        return false;
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || folder.st_uid == ALink.st_uid;
}

// The text of the link APath. 0 or an errno value.
int ReadLink(const QByteArray& APath, QByteArray& AText)
{
    AText = QByteArray(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(APath.constData(), AText.data(), size_t(AText.size()));
    if (length < 0)
        return LastErrno(EIO);
    if (length == 0 || length >= AText.size())
        return length == 0 ? ENOENT : ENAMETOOLONG;
    AText.truncate(length);
    return 0;
}

// Resolves the folder APath as realpath() does, a link at a time. AReal receives the
// folder's path without links. ALinks counts the links followed in the whole resolution.
// 0 or an errno value.
int RealFolder(const QByteArray& APath, QByteArray& AReal, int& ALinks)
{
    if (APath.startsWith('/')) {
        AReal = "/";
    } else {
        char* current = ::getcwd(nullptr, 0);
        if (!current)
            return LastErrno(ENOENT);
        AReal = current;
        ::free(current);
    }
    // The parts still to go, the next one last.
    QByteArrayList pending = APath.split('/');
    std::reverse(pending.begin(), pending.end());
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            const qsizetype slash = AReal.lastIndexOf('/');
            AReal.truncate(slash <= 0 ? 1 : slash);
            continue;
        }
        const QByteArray next = JoinPath(AReal, part);
        struct stat st;
        if (::lstat(next.constData(), &st) != 0)
            return LastErrno(ENOENT);
        if (S_ISDIR(st.st_mode)) {
            AReal = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode))
            return ENOTDIR;
        if (++ALinks > kMaxLinks)
            return ELOOP;
        QByteArray text;
        const int error = ReadLink(next, text);
        if (error != 0)
            return error;
        if (text.startsWith('/'))
            AReal = "/";
        const QByteArrayList parts = text.split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            pending.append(*it);
    }
    return 0;
}

// Resolves AFileName as the kernel does when it opens the file: the folder with all its
// links, then, while the name is a link, the link's text, a relative one taken from the
// folder the link lies in. The links of the name are followed as MayFollowLink allows;
// ARefusedLink, when given, receives a link that is not (the result is then EACCES). AFolder receives the
// real folder of the end of the chain and AName its name there (a name that may not exist
// yet). The result is 0 or an errno value.
int ResolveTarget(const QByteArray& AFileName, QByteArray& AFolder, QByteArray& AName,
                  QByteArray* ARefusedLink = nullptr)
{
    QByteArray refused;
    QByteArray& refusedLink = ARefusedLink ? *ARefusedLink : refused;
    QByteArray path = AFileName;
    for (int links = 0;;) {
        QByteArray folder;
        SplitPath(path, folder, AName);
        if (AName.isEmpty() || AName == "." || AName == "..")
            return EISDIR;
        int error = RealFolder(folder, AFolder, links);
        if (error != 0)
            return error;
        const QByteArray full = JoinPath(AFolder, AName);
        struct stat st;
        if (::lstat(full.constData(), &st) != 0)
            return errno == ENOENT ? 0 : LastErrno(EIO);
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (++links > kMaxLinks)
            return ELOOP;
        if (!MayFollowLink(AFolder, st)) {
            refusedLink = full;
            return EACCES;
        }
        QByteArray text;
        error = ReadLink(full, text);
        if (error != 0)
            return error;
        path = text.startsWith('/') ? text : JoinPath(AFolder, text);
    }
}

// The entry AName of the folder AFolder (the folder itself for an empty name) carries an
// attribute that forbids changing it: immutable or append-only (chattr +i, +a). Read
// without opening the entry where the file system reports them, else from its flags.
bool IsProtectedAgainstChanges(int AFolder, const char* AName)
{
    constexpr auto kBoth = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    struct statx sx;
    if (::statx(AFolder, AName, AT_SYMLINK_NOFOLLOW | (*AName ? 0 : AT_EMPTY_PATH), 0, &sx) == 0 &&
        (sx.stx_attributes_mask & kBoth) == kBoth)
        return (sx.stx_attributes & kBoth) != 0;
    const int fd =
        ::openat(AFolder, *AName ? AName : ".", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return got && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Writes a renamed entry of the folder through to the disk; failures do not matter.
void SyncFolder(const QByteArray& AFolder)
{
    const int fd = ::open(AFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Makes a file of our own form with ASuffix in the folder, readable and writable by this
// user only, and locks it. AName receives its name. Returns the open handle or -errno.
int CreateOwnFile(int AFolder, const QByteArray& ATargetName, const char* ASuffix, QByteArray& AName)
{
    const QByteArray prefix = '.' + NamePart(ATargetName) + kMarker;
    for (int attempt = 0; attempt < 100; ++attempt) {
        AName = prefix + RandomPart() + ASuffix;
        const int fd = ::openat(AFolder, AName.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const int error = LastErrno(EIO);
            AName.clear();
            return -error;
        }
        // Locked while it is written. A cleaner of another process that locked it first
        // removes it: then another name is taken.
        struct stat opened;
        struct stat named;
        if ((::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || ::fstat(fd, &opened) != 0 ||
            ::fstatat(AFolder, AName.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    AName.clear();
    return -EEXIST;
}

std::atomic<int> gLockWaitMs{5000};
TQxReplacingFile::TStepHook gStepHook;

// The step hook's verdict on the step AStep: 0 to go on, else the errno value it fails with.
int Step(const char* AStep) noexcept
{
    if (!gStepHook)
        return 0;
    try {
        return gStepHook(AStep);
    } catch (...) {
        return EIO;
    }
}

// Copies the whole content of AFrom over the content of ATo (from the start; ATo ends where
// the content ends) and writes it through to the disk. 0 or an errno value. AStep, when
// given, is the step that follows the first part written.
int CopyContent(int AFrom, int ATo, const char* AStep = nullptr)
{
    std::vector<char> chunk(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(AFrom, chunk.data(), chunk.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno(EIO);
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(ATo, chunk.data() + done, size_t(got - done), offset + done);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return LastErrno(EIO);
            }
            if (put == 0)
                return EIO;
            done += put;
        }
        offset += got;
        if (AStep) {
            if (const int error = Step(AStep))
                return error;
            AStep = nullptr;
        }
    }
    if (::ftruncate(ATo, offset) != 0 || ::fsync(ATo) != 0)
        return LastErrno(EIO);
    return 0;
}

// The names of the extended attributes of a file (by path, links not followed, or by
// handle when APath is null). False when they cannot be read; a file system without
// extended attributes has none.
bool ListAttributes(const char* APath, int AHandle, QByteArrayList& ANames)
{
    ANames.clear();
    QByteArray buffer;
    for (;;) {
        const ssize_t size = APath ? ::llistxattr(APath, nullptr, 0) : ::flistxattr(AHandle, nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP;
        buffer.resize(size);
        const ssize_t got = size == 0 ? 0
                            : APath   ? ::llistxattr(APath, buffer.data(), size_t(size))
                                      : ::flistxattr(AHandle, buffer.data(), size_t(size));
        if (got >= 0) {
            buffer.truncate(got);
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    for (const QByteArray& name : buffer.split('\0'))
        if (!name.isEmpty())
            ANames.append(name);
    return true;
}

// The value of one extended attribute; ENODATA when the file has none of that name.
int ReadAttribute(const char* APath, int AHandle, const QByteArray& AName, QByteArray& AValue)
{
    for (;;) {
        const ssize_t size = APath ? ::lgetxattr(APath, AName.constData(), nullptr, 0)
                                   : ::fgetxattr(AHandle, AName.constData(), nullptr, 0);
        if (size < 0)
            return LastErrno(EIO);
        AValue.resize(size);
        const ssize_t got = size == 0 ? 0
                            : APath   ? ::lgetxattr(APath, AName.constData(), AValue.data(), size_t(size))
                                      : ::fgetxattr(AHandle, AName.constData(), AValue.data(), size_t(size));
        if (got >= 0) {
            AValue.truncate(got);
            return 0;
        }
        if (errno != ERANGE)
            return LastErrno(EIO);
    }
}

// The umask of the process, read without changing it where the system tells it.
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The access list a new file gets from its folder's default list (the POSIX ACL form of
// the extended attribute): the bits of the owner, the mask (or the owning group without a
// mask) and others limited to a creation mode of 0666, as the kernel does.
QByteArray NewFileAccessList(const QByteArray& ADefault)
{
    constexpr quint16 userObj = 0x01, groupObj = 0x04, mask = 0x10, other = 0x20;
    QByteArray list = ADefault;
    if (list.size() < 4 || (list.size() - 4) % 8 != 0)
        return QByteArray();
    bool hasMask = false;
    for (qsizetype at = 4; at < list.size(); at += 8)
        hasMask = hasMask || qFromLittleEndian<quint16>(list.constData() + at) == mask;
    for (qsizetype at = 4; at < list.size(); at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(list.constData() + at);
        if (tag == userObj || tag == other || tag == mask || (tag == groupObj && !hasMask)) {
            const quint16 perm = qFromLittleEndian<quint16>(list.constData() + at + 2) & 06;
            qToLittleEndian<quint16>(perm, list.data() + at + 2);
        }
    }
    return list;
}

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultAccessList[] = "system.posix_acl_default";

// Removes the temporary files in AFolder of the target named ATargetName there.
void RemoveStale(const QByteArray& AFolder, const QByteArray& ATargetName)
{
    const QByteArray part = NamePart(ATargetName);
    QxRemoveUnheldFiles(
        AFolder, [&part](const QByteArray& AName) { return NamePartOf(AName, kTemporarySuffix) == part; });
}

// How often a wait for a held file looks whether it is free.
constexpr int kLockPollMs = 20;
// Waits of this thread that handle the application's events now.
thread_local int tEventWaits = 0;

// Lets a moment pass while a file is held by someone else. On the application's thread its
// events are handled meanwhile, so that the window paints and its timers run. The user's
// input waits, as it could start another action in the middle of this one, and a wait that
// an event handled here started handles none.
void WaitAMoment() noexcept
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && tEventWaits == 0 && QThread::currentThread() == app->thread() &&
        !QxFileUtils::ApplicationTerminated()) {
        ++tEventWaits;
        try {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kLockPollMs);
        } catch (...) {
            // An event handler's failure is not this save's.
        }
        --tEventWaits;
    }
    ::usleep(kLockPollMs * 1000);
}

// Another open file holds a record lock of fcntl on some part of the file (a program's own
// lock, or one of an open file description).
bool RecordLocked(int AHandle) noexcept
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(AHandle, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Takes the lock by which saves of one file take turns on the open file ATarget, and makes
// sure that no program holds a record lock on it. While another save or another program
// holds it, waits until ADeadline (at least once). 0, or EBUSY when the file stayed held. A
// file system without such locks is not waited for.
int LockTarget(int ATarget, const QDeadlineTimer& ADeadline) noexcept
{
    for (bool waited = false;; waited = true) {
        int result = 0;
        do
            result = ::flock(ATarget, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EWOULDBLOCK)
            return 0;
        if (result == 0) {
            if (!RecordLocked(ATarget))
                return 0;
            ::flock(ATarget, LOCK_UN);
        }
        if (waited && ADeadline.hasExpired())
            return EBUSY;
        WaitAMoment();
    }
}

// Takes a record lock of the open file description AHandle on the whole file without
// waiting: AType F_RDLCK for a reader, F_WRLCK for a write in place. False while another
// open file holds a conflicting one; true also on a file system without such locks.
bool LockRecords(int AHandle, short AType) noexcept
{
    struct flock lock = {};
    lock.l_type = AType;
    lock.l_whence = SEEK_SET;
    int result = 0;
    do
        result = ::fcntl(AHandle, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0 || (errno != EAGAIN && errno != EACCES);
}

// Takes the record lock of a write in place on ATarget, waiting until ADeadline (at least
// once) while a reader holds the file. 0, or EBUSY when it stayed held.
int LockForWriting(int ATarget, const QDeadlineTimer& ADeadline) noexcept
{
    for (bool waited = false;; waited = true) {
        if (LockRecords(ATarget, F_WRLCK))
            return 0;
        if (waited && ADeadline.hasExpired())
            return EBUSY;
        WaitAMoment();
    }
}

bool SameFile(const struct stat& AOne, const struct stat& AOther)
{
    return AOne.st_dev == AOther.st_dev && AOne.st_ino == AOther.st_ino;
}

// The name AName in AFolder still is the open file AHandle.
bool StillNamed(int AFolder, const QByteArray& AName, int AHandle)
{
    struct stat opened;
    struct stat named;
    return ::fstat(AHandle, &opened) == 0 &&
           ::fstatat(AFolder, AName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named);
}

// The journal of a file, found beside it.
struct TJournal
{
    QByteArray Name;   // in the file's folder
    int Handle = -1;   // open for reading; -1 where it could not be opened
    int OpenError = 0; // why it could not be opened

    TJournal() = default;
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;
    ~TJournal()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
};

// The access list of the open file AHandle lets the user AUser, or the group AGroup, write
// it by an entry of its own, as far as its mask allows.
bool AccessListLetsWrite(int AHandle, uid_t AUser, gid_t AGroup)
{
    constexpr quint16 user = 0x02, group = 0x08, mask = 0x10;
    QByteArray list;
    if (ReadAttribute(nullptr, AHandle, kAccessList, list) != 0 || list.size() < 4 ||
        (list.size() - 4) % 8 != 0)
        return false;
    bool named = false;
    bool masked = true;
    for (qsizetype at = 4; at < list.size(); at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(list.constData() + at);
        const bool writes = (qFromLittleEndian<quint16>(list.constData() + at + 2) & 02) != 0;
        const quint32 id = qFromLittleEndian<quint32>(list.constData() + at + 4);
        if (tag == mask)
            masked = writes;
        else if ((tag == user && id == AUser) || (tag == group && id == AGroup))
            named = named || writes;
    }
    return named && masked;
}

// Looks for the journal of the file AName (AFile: its status, AFileHandle: the open file)
// in AFolder and opens it for reading. A journal counts only where the user who made it may
// have written the file: this user, the file's owner, the administrator, a user who gave
// it the file's group where that group may write the file, a user or group that the file's
// access list lets write it, anyone where anyone may. Another's file of that name
// (planted in a shared folder) is never taken for the file's old content, and neither is
// a second name of another file: a journal is a file of its own.
bool FindJournal(int AFolder, const QByteArray& AName, int AFileHandle, const struct stat& AFile,
                 TJournal& AJournal)
{
    AJournal.Name = JournalFileName(AName);
    struct stat st;
    if (::fstatat(AFolder, AJournal.Name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return false;
    const bool trusted = st.st_uid == ::geteuid() || st.st_uid == 0 || st.st_uid == AFile.st_uid ||
                         (st.st_gid == AFile.st_gid && (AFile.st_mode & S_IWGRP)) ||
                         (AFile.st_mode & S_IWOTH) || AccessListLetsWrite(AFileHandle, st.st_uid, st.st_gid);
    if (!trusted)
        return false;
    AJournal.Handle = ::openat(AFolder, AJournal.Name.constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (AJournal.Handle < 0) {
        AJournal.OpenError = LastErrno(EIO);
        return true;
    }
    struct stat opened;
    if (::fstat(AJournal.Handle, &opened) != 0 || !SameFile(opened, st) || opened.st_nlink != 1) {
        // Swapped meanwhile.
        ::close(AJournal.Handle);
        AJournal.Handle = -1;
        return false;
    }
    return true;
}

// A running save holds the journal (it is locked). Leaves it unlocked.
bool JournalHeld(const TJournal& AJournal)
{
    if (!QxTryLockFile(AJournal.Handle))
        return true;
    ::flock(AJournal.Handle, LOCK_UN);
    return false;
}

// Puts the content of the journal that a dead save left back into the file ATarget (open
// for writing and held by the caller) and removes the journal. 0, or the errno value of the
// failure (the journal then stays); EBUSY while a running save holds the journal, ENOENT
// when it is gone.
int RollBack(int AFolder, const QByteArray& AFolderName, const TJournal& AJournal, int ATarget)
{
    if (!QxTryLockFile(AJournal.Handle))
        return EBUSY;
    int error = 0;
    if (!StillNamed(AFolder, AJournal.Name, AJournal.Handle))
        error = ENOENT; // removed or replaced meanwhile: not this one's to undo
    if (error == 0)
        error = Step(TQxReplacingFile::StepRollBack);
    if (error == 0)
        error = CopyContent(AJournal.Handle, ATarget);
    if (error == 0 && ::unlinkat(AFolder, AJournal.Name.constData(), 0) != 0)
        error = LastErrno(EIO);
    if (error == 0)
        SyncFolder(AFolderName);
    ::flock(AJournal.Handle, LOCK_UN);
    return error;
}

// Renames AFrom to ATo in AFolder unless ATo exists.
int RenameNoReplace(int AFolder, const QByteArray& AFrom, const QByteArray& ATo)
{
    if (::renameat2(AFolder, AFrom.constData(), AFolder, ATo.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return LastErrno(EIO);
    // A file system that cannot refuse the replacement in the rename itself.
    struct stat st;
    if (::fstatat(AFolder, ATo.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (::renameat(AFolder, AFrom.constData(), AFolder, ATo.constData()) != 0)
        return LastErrno(EIO);
    return 0;
}

void Tell(const QString& AText) noexcept
{
    try {
        QxFileUtils::Notice(AText);
    } catch (...) {
        // The notice is lost, the file is not.
    }
}

} // namespace

TQxReplacingFile::TQxReplacingFile(const QString& AFileName) : FTarget(AFileName)
{
    const int error = Create();
    if (error != 0)
        Raise(error);
}

TQxReplacingFile::TQxReplacingFile(const QString& AFileName, int& AErrorCode) : FTarget(AFileName)
{
    AErrorCode = Create();
}

TQxReplacingFile::~TQxReplacingFile()
{
    Discard();
}

int TQxReplacingFile::Create() noexcept
{
    // A name whose bytes its text does not carry would reach another file than the one
    // picked.
    if (!NameCarriedExactly(FTarget)) {
        FNameNotCarried = true;
        return EILSEQ;
    }
    int error = ResolveTarget(QFile::encodeName(FTarget), FFolder, FName, &FRefusedLink);
    if (error != 0)
        return error;
    FFolderHandle = ::open(FFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (FFolderHandle < 0)
        return LastErrno(EIO);
    struct stat old;
    const bool replacing = ::fstatat(FFolderHandle, FName.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A name the folder cannot hold, a folder that may not be searched.
    if (!replacing && errno != ENOENT) {
        error = LastErrno(EIO);
        Discard();
        return error;
    }
    if (replacing && S_ISDIR(old.st_mode)) {
        Discard();
        return EISDIR;
    }
    // A device, a pipe or a socket is not replaced by a file.
    if (replacing && !S_ISREG(old.st_mode)) {
        FNotAFile = true;
        Discard();
        return EINVAL;
    }
    // In a folder whose entries may not be replaced or removed (chattr +i, +a), the
    // temporary file could neither take the target's place nor go again; a file protected
    // so may not be changed at all. Both are found before anything is written.
    if (IsProtectedAgainstChanges(FFolderHandle, "")) {
        FFolderProtected = true;
        Discard();
        return EPERM;
    }
    if (replacing && IsProtectedAgainstChanges(FFolderHandle, FName.constData())) {
        FFileProtected = true;
        Discard();
        return EPERM;
    }
    // A file that may not be written is not replaced behind the user's back.
    if (replacing && ::faccessat(FFolderHandle, FName.constData(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS)) {
        error = errno;
        // The user's own file that its owner may not write: write-protected.
        FWriteProtected = error == EACCES && old.st_uid == ::geteuid() && (old.st_mode & S_IWUSR) == 0;
        Discard();
        return error;
    }
    try {
        RemoveStale(FFolder, FName);
    } catch (...) {
        // Stale files only take space; the save goes on.
    }
    const int fd = CreateOwnFile(FFolderHandle, FName, kTemporarySuffix, FTemporary);
    if (fd < 0) {
        // Making a file needs the right to write the folder, whatever the target allows.
        FFolderDenied = fd == -EACCES;
        Discard();
        return -fd;
    }
    // Unbuffered: every write reaches the file at once, so its failure is seen there and
    // not in a later flush that a seek or a close makes on the quiet.
    if (!open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Discard();
        return EIO;
    }
    return 0;
}

qint64 TQxCheckedFile::writeData(const char* AData, qint64 ALength)
{
    // After the first failure nothing more is written: the file is lost anyway.
    if (FWriteError != 0)
        return -1;
    errno = 0;
    const qint64 written = QFile::writeData(AData, ALength);
    if (written != ALength)
        FWriteError = errno != 0 ? errno : EIO;
    return written;
}

int TQxReplacingFile::TryCommit() noexcept
{
    if (FTemporary.isEmpty())
        return EBADF;
    int error = WriteErrorCode();
    if (error == 0) {
        errno = 0;
        if (!flush())
            error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && ::fsync(handle()) != 0)
        error = LastErrno(EIO);
    if (error == 0)
        error = Install();
    if (error != 0) {
        Discard();
        return error;
    }
    FTemporary.clear();
    close();
    SyncFolder(FFolder);
    ::close(FFolderHandle);
    FFolderHandle = -1;
    return 0;
}

// Puts the written temporary file in the target's place: renamed over it with the old
// file's rights, or, where that cannot keep them, its content written into the old file.
// Either way under the lock on the old file by which saves of it take turns, after a save
// of it that died has been undone.
int TQxReplacingFile::Install() noexcept
{
    const QDeadlineTimer deadline(gLockWaitMs.load());
    for (;;) {
        struct stat old;
        if (::fstatat(FFolderHandle, FName.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return LastErrno(EIO);
            const int error = SetNewFileMode();
            if (error != 0)
                return error;
            return Rename();
        }
        if (!S_ISREG(old.st_mode)) {
            // Made a link, a device or a pipe since the save began: it stays.
            FNotAFile = true;
            return EINVAL;
        }
        const bool inPlace = FMode < 0 && (old.st_nlink != 1 || CarryMetadata(old) != 0);
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int target = ::openat(FFolderHandle, FName.constData(), (inPlace ? O_RDWR : O_RDONLY) | flags);
        // A file that this user may write but not read is held through a handle for writing.
        if (target < 0 && !inPlace && errno == EACCES)
            target = ::openat(FFolderHandle, FName.constData(), O_WRONLY | flags);
        if (target < 0 && errno != ENOENT && errno != ELOOP)
            return LastErrno(EIO);
        int error = target < 0 ? 0 : LockTarget(target, deadline);
        // Removed, replaced or made a link while the save waited for its turn: it goes on
        // with what the name holds now.
        struct stat opened;
        if (target < 0 || (error == 0 && (::fstat(target, &opened) != 0 || !SameFile(opened, old) ||
                                          !StillNamed(FFolderHandle, FName, target)))) {
            if (target >= 0)
                ::close(target);
            if (deadline.hasExpired()) {
                FHeld = true;
                return EBUSY;
            }
            continue;
        }
        const auto closeTarget = qScopeGuard([target] { ::close(target); });
        if (error == 0)
            error = Step(StepTargetLocked);
        // A save of this file that died while it wrote in place is undone first.
        TJournal journal;
        // The journal of a save that died, which this user may not read: the file is
        // replaced whole, and the journal goes with the old file.
        struct stat stale = {};
        bool staleJournal = false;
        const bool found = error == 0 && FindJournal(FFolderHandle, FName, target, old, journal);
        if (found && !inPlace && journal.Handle < 0 &&
            ::fstatat(FFolderHandle, journal.Name.constData(), &stale, AT_SYMLINK_NOFOLLOW) == 0) {
            staleJournal = true;
        } else if (found) {
            int writable = inPlace ? target : -1;
            if (writable < 0 && journal.Handle >= 0)
                writable = ::openat(FFolderHandle, FName.constData(), O_RDWR | flags);
            error = journal.Handle < 0 ? journal.OpenError
                    : writable < 0     ? LastErrno(EIO)
                                       : RollBack(FFolderHandle, FFolder, journal, writable);
            if (writable >= 0 && writable != target)
                ::close(writable);
            if (error == 0)
                Tell(Format(SSaveUndone(), FTarget));
            else if (error == ENOENT)
                error = 0;
            else if (error != EBUSY)
                FKeptJournal = JoinPath(FFolder, journal.Name);
        }
        if (error == EBUSY)
            FHeld = true;
        if (error != 0)
            return error;
        if (inPlace)
            return WriteInPlace(target, old, deadline);
        if (FMode >= 0 && ::fchmod(handle(), mode_t(FMode)) != 0)
            return LastErrno(EIO);
        // The old file is held until it is replaced.
        error = Rename();
        struct stat named;
        if (error == 0 && staleJournal &&
            ::fstatat(FFolderHandle, journal.Name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(named, stale))
            (void)::unlinkat(FFolderHandle, journal.Name.constData(), 0);
        return error;
    }
}

// Renames the temporary file over the target's name, while it is still open and locked, so
// that no cleaner can take it away.
int TQxReplacingFile::Rename() noexcept
{
    if (::renameat(FFolderHandle, FTemporary.constData(), FFolderHandle, FName.constData()) != 0)
        return LastErrno(EIO);
    return 0;
}

// Gives the temporary file the rights that a new file of the folder gets: the folder's
// default access list where it has one, else 0666 less the umask.
int TQxReplacingFile::SetNewFileMode() noexcept
{
    if (FMode >= 0)
        return ::fchmod(handle(), mode_t(FMode)) == 0 ? 0 : LastErrno(EIO);
    QByteArray list;
    if (ReadAttribute(FFolder.constData(), -1, kDefaultAccessList, list) == 0 && !list.isEmpty()) {
        list = NewFileAccessList(list);
        if (!list.isEmpty() &&
            ::fsetxattr(handle(), kAccessList, list.constData(), size_t(list.size()), 0) == 0)
            return 0;
    }
    return ::fchmod(handle(), 0666 & ~CurrentUmask()) == 0 ? 0 : LastErrno(EIO);
}

// Gives the temporary file the owner, group, extended attributes (the access list among
// them) and mode of the old file and checks that it has them all. 0 when it has.
int TQxReplacingFile::CarryMetadata(const struct stat& AOld) noexcept
{
    const int fd = handle();
    struct stat own;
    if (::fstat(fd, &own) != 0)
        return LastErrno(EIO);
    if ((own.st_uid != AOld.st_uid || own.st_gid != AOld.st_gid) &&
        ::fchown(fd, own.st_uid == AOld.st_uid ? uid_t(-1) : AOld.st_uid,
                 own.st_gid == AOld.st_gid ? gid_t(-1) : AOld.st_gid) != 0)
        return LastErrno(EPERM);

    const QByteArray oldPath = JoinPath(FFolder, FName);
    QByteArrayList names;
    if (!ListAttributes(oldPath.constData(), -1, names))
        return LastErrno(EIO);
    QList<QByteArray> values;
    for (const QByteArray& name : names) {
        QByteArray value;
        if (ReadAttribute(oldPath.constData(), -1, name, value) != 0)
            return LastErrno(EIO);
        values.append(value);
        // An attribute the system gave the new file already (a security label) may be
        // refused where it has that value.
        (void)::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
    }
    // Attributes the old file lacks, such as an access list the folder gave the new file.
    QByteArrayList got;
    if (!ListAttributes(nullptr, fd, got))
        return LastErrno(EIO);
    for (const QByteArray& name : got)
        if (!names.contains(name) && ::fremovexattr(fd, name.constData()) != 0)
            return LastErrno(EPERM);
    // Last: a change of owner clears the set-ID bits, and the access list sets the mode's.
    if (::fchmod(fd, AOld.st_mode & 07777) != 0)
        return LastErrno(EPERM);

    if (::fstat(fd, &own) != 0 || own.st_uid != AOld.st_uid || own.st_gid != AOld.st_gid ||
        (own.st_mode & 07777) != (AOld.st_mode & 07777))
        return EPERM;
    if (!ListAttributes(nullptr, fd, got) || got.size() != names.size())
        return EPERM;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray value;
        if (ReadAttribute(nullptr, fd, names.at(i), value) != 0 || value != values.at(i))
            return EPERM;
    }
    return 0;
}

// Writes the content of the temporary file into the old file ATarget itself (open for
// reading and writing, and held), which keeps its owner, group, rights and links. Its old
// content is first put in the journal beside it, complete and synced before the file is
// touched; a failed write puts it back from there. The journal is removed once the write is
// synced; until then it is held, so that no load or save takes it for one a dead save left.
int TQxReplacingFile::WriteInPlace(int ATarget, const struct stat& AOld,
                                   const QDeadlineTimer& ADeadline) noexcept
{
    QByteArray working;
    const int journal = CreateOwnFile(FFolderHandle, FName, kTemporarySuffix, working);
    if (journal < 0)
        return -journal;
    const auto closeJournal = qScopeGuard([journal] { ::close(journal); });
    const QByteArray journalName = JournalFileName(FName);
    // Whoever may read the file may read its old content: the file's group and mode where
    // this user can give them, else its owner only.
    if (::fchown(journal, uid_t(-1), AOld.st_gid) == 0)
        (void)::fchmod(journal, AOld.st_mode & 0777);
    int error = CopyContent(ATarget, journal);
    if (error == 0)
        error = Step(StepJournalCopied);
    if (error == 0)
        error = RenameNoReplace(FFolderHandle, working, journalName);
    // A journal of a save that died has been undone before: what holds the name now is
    // not one of ours.
    if (error == EEXIST)
        FInTheWay = JoinPath(FFolder, journalName);
    if (error != 0) {
        (void)::unlinkat(FFolderHandle, working.constData(), 0);
        return error;
    }
    SyncFolder(FFolder);
    error = Step(StepJournalReady);
    // A reader that opened the file before the journal was there reads it to the end
    // first; one that opens it from now on reads the journal.
    if (error == 0) {
        error = LockForWriting(ATarget, ADeadline);
        if (error != 0) {
            FHeld = error == EBUSY;
            (void)::unlinkat(FFolderHandle, journalName.constData(), 0);
            return error;
        }
    }
    if (error == 0)
        error = CopyContent(handle(), ATarget, StepPartWritten);
    if (error == 0)
        error = Step(StepWritten);
    if (error != 0) {
        // The old content back; where that fails too, the journal keeps it.
        int restored = Step(StepRollBack);
        if (restored == 0)
            restored = CopyContent(journal, ATarget);
        if (restored != 0) {
            FKeptJournal = JoinPath(FFolder, journalName);
            return error;
        }
    }
    (void)::unlinkat(FFolderHandle, journalName.constData(), 0);
    if (error != 0)
        return error;
    // The temporary file has served.
    (void)::unlinkat(FFolderHandle, FTemporary.constData(), 0);
    return 0;
}

void TQxReplacingFile::Commit()
{
    const int error = TryCommit();
    if (error != 0)
        Raise(error);
}

void TQxReplacingFile::Discard() noexcept
{
    close();
    if (!FTemporary.isEmpty() && FFolderHandle >= 0)
        (void)::unlinkat(FFolderHandle, FTemporary.constData(), 0);
    FTemporary.clear();
    if (FFolderHandle >= 0)
        ::close(FFolderHandle);
    FFolderHandle = -1;
}

void TQxReplacingFile::Raise(int AErrorCode) const
{
    throw EFCreateError(Format(SFCreateError(), FTarget, ErrorText(AErrorCode)));
}

QString TQxReplacingFile::ErrorText(int AErrorCode) const
{
    QString text;
    if (AErrorCode == EINVAL && FNotAFile)
        text = SNotAFile();
    else if (AErrorCode == EILSEQ && FNameNotCarried)
        text = SNameNotExact();
    else if (AErrorCode == EACCES && !FRefusedLink.isEmpty())
        text = Format(SLinkNotFollowed(), QFile::decodeName(FRefusedLink));
    else if (AErrorCode == EACCES && FWriteProtected)
        text = SWriteProtected();
    else if (AErrorCode == EPERM && FFolderProtected)
        text = Format(SFolderProtected(), QFile::decodeName(FFolder));
    else if (AErrorCode == EPERM && FFileProtected)
        text = SFileProtected();
    else if (AErrorCode == EBUSY && FHeld)
        text = Format(SHeldByAnotherProgram(), QFile::decodeName(JoinPath(FFolder, FName)));
    else if (AErrorCode == EEXIST && !FInTheWay.isEmpty())
        text = Format(SJournalInTheWay(), QFile::decodeName(FInTheWay));
    else if (AErrorCode == EACCES && FFolderDenied)
        text = Format(SFolderNotWritable(), QFile::decodeName(FFolder));
    else
        text = SysErrorMessage(AErrorCode);
    if (!FKeptJournal.isEmpty())
        text = Format(SMayBeDamaged(), text, QFile::decodeName(FKeptJournal));
    return text;
}

void TQxReplacingFile::Save(const std::function<void(QIODevice&)>& ASave)
{
    try {
        ASave(*this);
    } catch (...) {
        // A writer that tells a failed write in words of its own: the cause counts.
        if (WriteErrorCode() != 0)
            Raise(WriteErrorCode());
        throw;
    }
    Commit();
}

void TQxReplacingFile::Write(const QString& AFileName, const std::function<void(QIODevice&)>& ASave)
{
    TQxReplacingFile file(AFileName);
    file.Save(ASave);
}

void TQxReplacingFile::Write(const QString& AFileName, const QByteArray& AContent)
{
    Write(AFileName, [&AContent](QIODevice& AFile) {
        if (AFile.write(AContent) != AContent.size())
            throw EWriteError(SWriteError());
    });
}

void TQxReplacingFile::RemoveStaleTemporaries(const QString& AFileName)
{
    QByteArray folder;
    QByteArray name;
    if (NameCarriedExactly(AFileName) && ResolveTarget(QFile::encodeName(AFileName), folder, name) == 0)
        RemoveStale(folder, name);
}

bool TQxReplacingFile::IsWorkingFileName(const QString& AName)
{
    const QByteArray name = QFile::encodeName(AName);
    return !NamePartOf(name, kTemporarySuffix).isEmpty() || !NamePartOf(name, kCopySuffix).isEmpty() ||
           (name.size() > 1 + kJournalSuffixSize && name.startsWith('.') && name.endsWith(kJournalSuffix));
}

QString TQxReplacingFile::JournalName(const QString& AFileName)
{
    QByteArray folder;
    QByteArray name;
    if (ResolveTarget(QFile::encodeName(AFileName), folder, name) != 0)
        return QString();
    return QFile::decodeName(JoinPath(folder, JournalFileName(name)));
}

void TQxReplacingFile::RecoverInterruptedSave(const QString& AFileName, int* AReadFromJournal) noexcept
{
    if (AReadFromJournal)
        *AReadFromJournal = -1;
    try {
        QByteArray folder;
        QByteArray name;
        if (ResolveTarget(QFile::encodeName(AFileName), folder, name) != 0)
            return;
        // Without a journal (the rule) one look at the folder is all.
        struct stat st;
        if (::lstat(JoinPath(folder, JournalFileName(name)).constData(), &st) != 0)
            return;
        const int folderHandle = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderHandle < 0)
            return;
        const auto closeFolder = qScopeGuard([folderHandle] { ::close(folderHandle); });
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int writeError = 0;
        int target = ::openat(folderHandle, name.constData(), O_RDWR | flags);
        if (target < 0) {
            writeError = LastErrno(EIO);
            target = ::openat(folderHandle, name.constData(), O_RDONLY | flags);
            if (target < 0)
                return;
        }
        const auto closeTarget = qScopeGuard([target] { ::close(target); });
        struct stat file;
        TJournal journal;
        if (::fstat(target, &file) != 0 || !S_ISREG(file.st_mode) ||
            !FindJournal(folderHandle, name, target, file, journal))
            return;
        const QString journalName = QFile::decodeName(JoinPath(folder, journal.Name));
        if (journal.Handle < 0) {
            Tell(Format(SOldContentUnreadable(), AFileName, journalName, SysErrorMessage(journal.OpenError)));
            return;
        }
        // A running save holds its journal: until it ends, the journal holds the whole old
        // content, which is read from there without waiting.
        const bool running = JournalHeld(journal);
        // The old content was being put back when that failed: the file holds part of it.
        bool putBackFailed = false;
        if (writeError == 0 && !running) {
            writeError = LockTarget(target, QDeadlineTimer(gLockWaitMs.load()));
            // Replaced meanwhile, or the journal gone: the name holds a whole file.
            if (writeError == 0 && !StillNamed(folderHandle, name, target))
                return;
            if (writeError == 0) {
                writeError = RollBack(folderHandle, folder, journal, target);
                putBackFailed = writeError != 0 && writeError != EBUSY;
            }
            if (writeError == ENOENT)
                return;
            if (writeError == 0) {
                Tell(Format(SSaveUndone(), AFileName));
                return;
            }
        }
        // The old content is read from the journal, with a notice where it stays there.
        if (!running)
            Tell(Format(putBackFailed ? SOldContentNotPutBack() : SOldContentRead(), AFileName, journalName,
                        writeError == EBUSY ? Format(SHeldByAnotherProgram(), AFileName)
                                            : SysErrorMessage(writeError)));
        if (AReadFromJournal) {
            *AReadFromJournal = journal.Handle;
            journal.Handle = -1;
        }
    } catch (...) {
        // The file is read as it is.
    }
}

int TQxReplacingFile::SetLockWait(int AMilliseconds)
{
    return gLockWaitMs.exchange(AMilliseconds);
}

TQxReplacingFile::TStepHook TQxReplacingFile::SetStepHook(TStepHook AHook)
{
    std::swap(gStepHook, AHook);
    return AHook;
}

void QxOpenFile(QFile& AFile, QIODevice::OpenMode AMode)
{
    // A name whose bytes its text does not carry would open another file than the one
    // picked.
    if (!NameCarriedExactly(AFile.fileName()))
        throw EFOpenError(Format(SFOpenError(), AFile.fileName(), SNameNotExact()));
    const bool reading = !AMode.testFlag(QIODevice::WriteOnly);
    const QDeadlineTimer deadline(gLockWaitMs.load());
    for (bool retried = false;;) {
        int journal = -1;
        TQxReplacingFile::RecoverInterruptedSave(AFile.fileName(), reading ? &journal : nullptr);
        if (journal >= 0) {
            if (AFile.open(journal, AMode, QFileDevice::AutoCloseHandle))
                return;
            ::close(journal);
        }
        errno = 0;
        if (!AFile.open(AMode)) {
            const int error = errno;
            throw EFOpenError(Format(SFOpenError(), AFile.fileName(), QxFileErrorText(AFile, error)));
        }
        // A write in place holds a record lock on the file from when its journal is in
        // place until the file is whole again, and waits for the readers that hold one:
        // what they read is never part old, part new. Where a write in place holds the
        // file, the old content is read from its journal; a file that another program holds
        // is read as it is.
        if (!reading || LockRecords(AFile.handle(), F_RDLCK) || deadline.hasExpired())
            return;
        struct stat st;
        const QString journalName = TQxReplacingFile::JournalName(AFile.fileName());
        if (journalName.isEmpty() || ::lstat(Native(journalName).constData(), &st) != 0)
            return;
        AFile.close();
        if (retried)
            WaitAMoment();
        retried = true;
    }
}

bool QxTryLockFile(int AHandle) noexcept
{
    int result = 0;
    do
        result = ::flock(AHandle, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

QByteArrayList QxRemoveUnheldFiles(const QByteArray& AFolder,
                                   const std::function<bool(const QByteArray&)>& AMatches)
{
    QByteArrayList matched;
    DIR* dir = ::opendir(AFolder.constData());
    if (!dir)
        return matched;
    const int dirFd = ::dirfd(dir);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!AMatches(name))
            continue;
        matched << name;
        const int fd =
            ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == user &&
            QxTryLockFile(fd) && ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            (void)::unlinkat(dirFd, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(dir);
    return matched;
}

#include "UQxReplacingFile.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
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
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <time.h>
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

QString SJournalHidden()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Im Verzeichnis \"%s\" kann die Sicherung eines unterbrochenen Speicherns der Datei nicht gelesen "
        "werden; sie würde das neue Speichern später rückgängig machen.");
}

QString SNameNotExact()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht genau "
        "wiedergegeben werden. Bitte benennen Sie die Datei oder das Verzeichnis um.");
}

QString SHeld()
{
    return QCoreApplication::translate("UQxReplacingFile",
                                       "Die Datei wird gerade von einem anderen Programm verwendet.");
}

// A save that failed on a file that exists.
QString SNotSaved()
{
    return QCoreApplication::translate("UQxReplacingFile", "Datei \"%s\" kann nicht gespeichert werden. %s");
}

QString SChangedWhileOpened()
{
    return QCoreApplication::translate(
        "UQxReplacingFile", "Die Datei wurde während des Öffnens ersetzt. Bitte versuchen Sie es erneut.");
}

QString SMayBeDamaged()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "%s Die Datei ist möglicherweise beschädigt; ihr vorheriger Inhalt steht in \"%s\".");
}

QString SJournalNotRemoved()
{
    return QCoreApplication::translate(
        "UQxReplacingFile",
        "Die Datei wurde geschrieben, aber die Sicherung ihres vorherigen Inhalts in \"%s\" konnte nicht "
        "entfernt werden (%s); beim nächsten Öffnen wird der vorherige Inhalt wiederhergestellt.");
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
// kMarker + kRandomWidth characters of 0-9 a-z + a suffix: its temporary files and the
// journals of saves in place. Nobody can foresee them, and they are made only where no entry
// has the name yet.
constexpr char kMarker[] = ".ostrana-";
constexpr qsizetype kMarkerSize = sizeof kMarker - 1;
constexpr qsizetype kRandomWidth = 12;
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kJournalSuffix[] = ".journal";
// A marker of a journal that its file has left behind and that its maker alone may remove.
constexpr char kVoidSuffix[] = ".void";
// The copies of old content that earlier versions kept beside a file written in place.
constexpr char kCopySuffix[] = ".old";
// The journal that earlier versions kept under one name per file: ".<name>" + this.
constexpr char kFixedJournalSuffix[] = ".ostrana-journal";
// The longest name of a file that Linux file systems hold.
constexpr qsizetype kNameMax = 255;
// The links the kernel follows in one resolution.
constexpr int kMaxLinks = 40;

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

// The part of a target's name that the names of its files with ASuffix hold.
QByteArray NamePart(const QByteArray& AName, const char* ASuffix)
{
    return CutName(AName, kNameMax - 1 - kMarkerSize - kRandomWidth - qsizetype(std::strlen(ASuffix)));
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

// A new name of our form with ASuffix for a file of the target AName.
QByteArray OwnFileName(const QByteArray& AName, const char* ASuffix)
{
    return '.' + NamePart(AName, ASuffix) + kMarker + RandomPart() + ASuffix;
}

// The name part of a name of the form ".<part>.ostrana-<random>" + ASuffix; empty when the
// name has another form.
QByteArray NamePartOf(const QByteArray& AName, const char* ASuffix)
{
    const qsizetype suffix = qsizetype(std::strlen(ASuffix));
    const qsizetype fixed = 1 + kMarkerSize + kRandomWidth + suffix;
    if (AName.size() <= fixed || !AName.startsWith('.') || !AName.endsWith(ASuffix))
        return QByteArray();
    const qsizetype random = AName.size() - suffix - kRandomWidth;
    if (QByteArrayView(AName).sliced(random - kMarkerSize, kMarkerSize) != QByteArrayView(kMarker))
        return QByteArray();
    for (qsizetype i = random; i < random + kRandomWidth; ++i) {
        const char c = AName.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return QByteArray();
    }
    return AName.mid(1, random - kMarkerSize - 1);
}

bool IsJournalName(const QByteArray& AName)
{
    return !NamePartOf(AName, kJournalSuffix).isEmpty();
}

bool IsVoidName(const QByteArray& AName)
{
    return !NamePartOf(AName, kVoidSuffix).isEmpty();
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

// The open file AHandle carries the attribute immutable or append-only (chattr +i, +a), as
// the file system reports it, else by its flags.
bool HandleProtectedAgainstChanges(int AHandle)
{
    constexpr auto kBoth = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    struct statx sx;
    if (::statx(AHandle, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & kBoth) == kBoth)
        return (sx.stx_attributes & kBoth) != 0;
    int flags = 0;
    return ::ioctl(AHandle, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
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
    const bool is = HandleProtectedAgainstChanges(fd);
    ::close(fd);
    return is;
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        AName = OwnFileName(ATargetName, ASuffix);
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

// Reads ALength bytes at AOffset of AHandle into AData. 0 or an errno value (EIO where the
// file ends before).
int ReadExactly(int AHandle, char* AData, qsizetype ALength, off_t AOffset)
{
    for (qsizetype done = 0; done < ALength;) {
        const ssize_t got = ::pread(AHandle, AData + done, size_t(ALength - done), AOffset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno(EIO);
        }
        if (got == 0)
            return EIO;
        done += got;
    }
    return 0;
}

int WriteExactly(int AHandle, const char* AData, qsizetype ALength, off_t AOffset)
{
    for (qsizetype done = 0; done < ALength;) {
        const ssize_t put = ::pwrite(AHandle, AData + done, size_t(ALength - done), AOffset + done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno(EIO);
        }
        if (put == 0)
            return EIO;
        done += put;
    }
    return 0;
}

// Copies ALength bytes of AFrom, from AFromOffset, into ATo at AToOffset. 0 or an errno
// value. AStep, when given, is the step that follows the first part written.
int CopyRange(int AFrom, off_t AFromOffset, int ATo, off_t AToOffset, off_t ALength,
              const char* AStep = nullptr)
{
    std::vector<char> chunk(64 * 1024);
    for (off_t done = 0; done < ALength;) {
        const qsizetype length = qsizetype(std::min<off_t>(off_t(chunk.size()), ALength - done));
        int error = ReadExactly(AFrom, chunk.data(), length, AFromOffset + done);
        if (error == 0)
            error = WriteExactly(ATo, chunk.data(), length, AToOffset + done);
        if (error != 0)
            return error;
        done += length;
        if (AStep) {
            if (const int stop = Step(AStep))
                return stop;
            AStep = nullptr;
        }
    }
    return 0;
}

// Makes ATo hold exactly the ALength bytes of AFrom from AFromOffset, written through to the
// disk. 0 or an errno value.
int CopyWhole(int AFrom, off_t AFromOffset, off_t ALength, int ATo, const char* AStep = nullptr)
{
    if (const int error = CopyRange(AFrom, AFromOffset, ATo, 0, ALength, AStep))
        return error;
    if (::ftruncate(ATo, ALength) != 0 || ::fsync(ATo) != 0)
        return LastErrno(EIO);
    return 0;
}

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

// The path by which the entry AName of the open folder AFolder is reached, whatever has been put
// in the place of that folder's path since it was opened (AName "." for the folder itself).
QByteArray EntryPath(int AFolder, const QByteArray& AName)
{
    return "/proc/self/fd/" + QByteArray::number(AFolder) + '/' + AName;
}

// Removes the temporary files in AFolder of the target named ATargetName there.
void RemoveStale(const QByteArray& AFolder, const QByteArray& ATargetName)
{
    const QByteArray part = NamePart(ATargetName, kTemporarySuffix);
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

// ---------------------------------------------------------------------------------------
// Who may read and write a file

// One entry of a POSIX access list in the form of its extended attribute.
struct TAclEntry
{
    quint16 Tag;
    quint16 Perm;
    quint32 Id;
};
enum : quint16
{
    kAclUserObj = 0x01,
    kAclUser = 0x02,
    kAclGroupObj = 0x04,
    kAclGroup = 0x08,
    kAclMask = 0x10,
    kAclOther = 0x20
};
constexpr quint32 kAclNoId = 0xFFFFFFFF;
constexpr quint32 kAclVersion = 2;

bool ParseAccessList(const QByteArray& AList, std::vector<TAclEntry>& AEntries)
{
    AEntries.clear();
    if (AList.size() < 4 || (AList.size() - 4) % 8 != 0 ||
        qFromLittleEndian<quint32>(AList.constData()) != kAclVersion)
        return false;
    for (qsizetype at = 4; at < AList.size(); at += 8)
        AEntries.push_back({qFromLittleEndian<quint16>(AList.constData() + at),
                            quint16(qFromLittleEndian<quint16>(AList.constData() + at + 2) & 07),
                            qFromLittleEndian<quint32>(AList.constData() + at + 4)});
    return true;
}

// The attribute of an access list, its entries in the order the kernel asks for.
QByteArray AccessListBytes(std::vector<TAclEntry> AEntries)
{
    std::sort(AEntries.begin(), AEntries.end(), [](const TAclEntry& AOne, const TAclEntry& AOther) {
        return AOne.Tag != AOther.Tag ? AOne.Tag < AOther.Tag : AOne.Id < AOther.Id;
    });
    QByteArray list(4, '\0');
    qToLittleEndian<quint32>(kAclVersion, list.data());
    for (const TAclEntry& entry : AEntries) {
        char bytes[8];
        qToLittleEndian<quint16>(entry.Tag, bytes);
        qToLittleEndian<quint16>(entry.Perm, bytes + 2);
        qToLittleEndian<quint32>(entry.Id, bytes + 4);
        list.append(bytes, 8);
    }
    return list;
}

// Who may do what with a file: its owner, group and mode, and its access list where it has
// one. Permissions are the bits 4 (read), 2 (write) and 1.
struct TAccess
{
    uid_t Owner = 0;
    gid_t Group = 0;
    quint16 OwnerPerm = 0;
    // The owning group's, before the mask.
    quint16 GroupPerm = 0;
    quint16 OtherPerm = 0;
    // What the entries of named users and groups and of the owning group may at most.
    quint16 Mask = 07;
    bool HasList = false;
    std::vector<std::pair<uid_t, quint16>> Users;
    std::vector<std::pair<gid_t, quint16>> Groups;
    // Immutable or append-only: nobody may write it, whatever its mode.
    bool Protected = false;
};

// The access of the open file AHandle (AFile: its status).
TAccess AccessOf(int AHandle, const struct stat& AFile)
{
    TAccess access;
    access.Owner = AFile.st_uid;
    access.Group = AFile.st_gid;
    access.OwnerPerm = quint16((AFile.st_mode >> 6) & 07);
    access.GroupPerm = quint16((AFile.st_mode >> 3) & 07);
    access.OtherPerm = quint16(AFile.st_mode & 07);
    access.Protected = HandleProtectedAgainstChanges(AHandle);
    // Where the mode gives the group class nothing (an access list's mask empty), the kernel
    // looks at no access list: a named user or a member of a named group is one of the file's
    // others then, unless in its owning group.
    if ((AFile.st_mode & S_IRWXG) == 0)
        return access;
    QByteArray list;
    std::vector<TAclEntry> entries;
    if (ReadAttribute(nullptr, AHandle, kAccessList, list) != 0 || !ParseAccessList(list, entries))
        return access;
    access.HasList = true;
    for (const TAclEntry& entry : entries) {
        switch (entry.Tag) {
        case kAclUserObj:
            access.OwnerPerm = entry.Perm;
            break;
        case kAclUser:
            access.Users.emplace_back(uid_t(entry.Id), entry.Perm);
            break;
        case kAclGroupObj:
            access.GroupPerm = entry.Perm;
            break;
        case kAclGroup:
            access.Groups.emplace_back(gid_t(entry.Id), entry.Perm);
            break;
        case kAclMask:
            access.Mask = entry.Perm;
            break;
        case kAclOther:
            access.OtherPerm = entry.Perm;
            break;
        default:
            break;
        }
    }
    return access;
}

// The user AUser, a member of the groups AGroups, may do ABits with the file, as the kernel
// decides for a user who is not the administrator: as its owner, by an entry of the access
// list naming the user, by the entries of the groups the user is in (any one of them), or
// else as anyone.
bool Permits(const TAccess& AAccess, uid_t AUser, const std::vector<gid_t>& AGroups, quint16 ABits)
{
    if (AUser == AAccess.Owner)
        return (AAccess.OwnerPerm & ABits) == ABits;
    const auto member = [&AGroups](gid_t AGroup) {
        return std::find(AGroups.begin(), AGroups.end(), AGroup) != AGroups.end();
    };
    for (const auto& [user, perm] : AAccess.Users)
        if (user == AUser)
            return (perm & AAccess.Mask & ABits) == ABits;
    bool matched = false;
    if (member(AAccess.Group)) {
        matched = true;
        if ((AAccess.GroupPerm & AAccess.Mask & ABits) == ABits)
            return true;
    }
    for (const auto& [group, perm] : AAccess.Groups) {
        if (member(group)) {
            matched = true;
            if ((perm & AAccess.Mask & ABits) == ABits)
                return true;
        }
    }
    return !matched && (AAccess.OtherPerm & ABits) == ABits;
}

// The groups of the user AUser as the user database has them now: the user's own group and
// every group that lists the user. Empty when the database does not know the user.
std::vector<gid_t> DatabaseGroups(uid_t AUser)
{
    std::vector<gid_t> groups;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int result = 0;
    while ((result = ::getpwuid_r(AUser, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (result != 0 || !found)
        return groups;
    int count = 64;
    for (int attempt = 0; attempt < 8; ++attempt) {
        groups.resize(size_t(count));
        int got = count;
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &got) >= 0) {
            groups.resize(size_t(got));
            return groups;
        }
        count = std::max(got, count * 2);
    }
    groups.assign(1, found->pw_gid);
    return groups;
}

// The user AUser may write the file (AFile: its access) now; nobody may where it is immutable
// or append-only. This process's own user may where this process may (AThisProcessMayWrite);
// any other by the file's owner, mode and access list with the user's groups from the user
// database, never by a group that a file of the user's happens to have.
bool MayWriteNow(uid_t AUser, const TAccess& AFile, bool AThisProcessMayWrite)
{
    if (AFile.Protected)
        return false;
    if (AUser == 0)
        return true;
    if (AUser == ::geteuid() && AThisProcessMayWrite)
        return true;
    return Permits(AFile, AUser, DatabaseGroups(AUser), 02);
}

// ---------------------------------------------------------------------------------------
// Journals of saves in place
//
// A save that writes a file in place keeps its journal beside it under a name of our form
// with kJournalSuffix: the new content, the old content, and a record of both sizes and of
// the file they belong to. It holds the journal locked while it runs.

// What tells one file apart from every other, also from a later one that got the same
// inode number: its device and inode, and its birth time and generation where the file
// system keeps them.
struct TFileIdentity
{
    quint64 Device = 0;
    quint64 Inode = 0;
    bool HasBirth = false;
    qint64 BirthSeconds = 0;
    quint32 BirthNanoseconds = 0;
    bool HasGeneration = false;
    quint32 Generation = 0;
};

void TakeStatus(const struct statx& AStatus, TFileIdentity& AIdentity)
{
    AIdentity = TFileIdentity();
    AIdentity.Device = makedev(AStatus.stx_dev_major, AStatus.stx_dev_minor);
    AIdentity.Inode = AStatus.stx_ino;
    if (AStatus.stx_mask & STATX_BTIME) {
        AIdentity.HasBirth = true;
        AIdentity.BirthSeconds = AStatus.stx_btime.tv_sec;
        AIdentity.BirthNanoseconds = AStatus.stx_btime.tv_nsec;
    }
}

// The identity of the open file AHandle.
bool IdentityOf(int AHandle, TFileIdentity& AIdentity)
{
    struct statx status;
    if (::statx(AHandle, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) != 0)
        return false;
    TakeStatus(status, AIdentity);
    int generation = 0;
    if (::ioctl(AHandle, FS_IOC_GETVERSION, &generation) == 0) {
        AIdentity.HasGeneration = true;
        AIdentity.Generation = quint32(generation);
    }
    return true;
}

// The identity of the entry AName of the folder AFolder as its status tells it (without the
// generation, which only an open file tells).
bool IdentityOfEntry(int AFolder, const char* AName, TFileIdentity& AIdentity)
{
    struct statx status;
    if (::statx(AFolder, AName, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0)
        return false;
    TakeStatus(status, AIdentity);
    return true;
}

// What one of the two does not tell is not compared.
bool SameIdentity(const TFileIdentity& AOne, const TFileIdentity& AOther)
{
    return AOne.Device == AOther.Device && AOne.Inode == AOther.Inode &&
           (!AOne.HasBirth || !AOther.HasBirth ||
            (AOne.BirthSeconds == AOther.BirthSeconds && AOne.BirthNanoseconds == AOther.BirthNanoseconds)) &&
           (!AOne.HasGeneration || !AOther.HasGeneration || AOne.Generation == AOther.Generation);
}

// The record at the end of a journal.
struct TJournalRecord
{
    quint64 NewSize = 0;
    quint64 OldSize = 0;
    TFileIdentity File;
    // When the save made it, in nanoseconds since 1970: of two journals of one file the later
    // one was made after the earlier one was undone.
    qint64 Made = 0;
};

// Layout: kJournalMagic, version, flags (1 birth, 2 generation), new size, old size, device,
// inode, birth seconds, birth nanoseconds, generation, time made, all little-endian, up to
// kRecordChecked bytes, then the SHA-256 digest of those.
constexpr char kJournalMagic[] = "Ostrana journal\n";
constexpr quint32 kJournalVersion = 1;
constexpr qsizetype kRecordSize = 128;
constexpr qsizetype kRecordChecked = 96;

QByteArray RecordBytes(const TJournalRecord& ARecord)
{
    QByteArray bytes(kRecordSize, '\0');
    char* data = bytes.data();
    std::memcpy(data, kJournalMagic, 16);
    qToLittleEndian<quint32>(kJournalVersion, data + 16);
    qToLittleEndian<quint32>((ARecord.File.HasBirth ? 1u : 0u) | (ARecord.File.HasGeneration ? 2u : 0u),
                             data + 20);
    qToLittleEndian<quint64>(ARecord.NewSize, data + 24);
    qToLittleEndian<quint64>(ARecord.OldSize, data + 32);
    qToLittleEndian<quint64>(ARecord.File.Device, data + 40);
    qToLittleEndian<quint64>(ARecord.File.Inode, data + 48);
    qToLittleEndian<qint64>(ARecord.File.BirthSeconds, data + 56);
    qToLittleEndian<quint32>(ARecord.File.BirthNanoseconds, data + 64);
    qToLittleEndian<quint32>(ARecord.File.Generation, data + 68);
    qToLittleEndian<qint64>(ARecord.Made, data + 72);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(data, kRecordChecked), QCryptographicHash::Sha256);
    std::memcpy(data + kRecordChecked, digest.constData(), size_t(digest.size()));
    return bytes;
}

bool ParseRecord(const QByteArray& ABytes, TJournalRecord& ARecord)
{
    const char* data = ABytes.constData();
    if (ABytes.size() != kRecordSize || std::memcmp(data, kJournalMagic, 16) != 0 ||
        qFromLittleEndian<quint32>(data + 16) != kJournalVersion ||
        QCryptographicHash::hash(QByteArrayView(data, kRecordChecked), QCryptographicHash::Sha256) !=
            QByteArrayView(data + kRecordChecked, 32))
        return false;
    const quint32 flags = qFromLittleEndian<quint32>(data + 20);
    ARecord.NewSize = qFromLittleEndian<quint64>(data + 24);
    ARecord.OldSize = qFromLittleEndian<quint64>(data + 32);
    ARecord.File.Device = qFromLittleEndian<quint64>(data + 40);
    ARecord.File.Inode = qFromLittleEndian<quint64>(data + 48);
    ARecord.File.HasBirth = (flags & 1u) != 0;
    ARecord.File.BirthSeconds = qFromLittleEndian<qint64>(data + 56);
    ARecord.File.BirthNanoseconds = qFromLittleEndian<quint32>(data + 64);
    ARecord.File.HasGeneration = (flags & 2u) != 0;
    ARecord.File.Generation = qFromLittleEndian<quint32>(data + 68);
    ARecord.Made = qFromLittleEndian<qint64>(data + 72);
    return true;
}

qint64 NowNanoseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A journal found beside a file, open for reading.
struct TJournal
{
    QByteArray Name;
    int Handle = -1;
    TJournalRecord Record;
    // The device the journal lies on now.
    quint64 Device = 0;
    // The digest its record ends with, which tells it from every other journal.
    QByteArray Digest;

    TJournal() = default;
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;
    ~TJournal()
    {
        if (Handle >= 0)
            ::close(Handle);
    }
};
using TJournals = std::vector<std::unique_ptr<TJournal>>;

// The journal is one of the file AFile. A journal lies in its file's folder, on the file
// system of its file, and a file system mounted anew (after a crash, a disk that came back as
// another one) may have another device number than its record names: a file on the device
// the journal lies on now is taken as on the device of the record.
bool IsJournalOf(const TJournal& AJournal, TFileIdentity AFile)
{
    if (AFile.Device == AJournal.Device)
        AFile.Device = AJournal.Record.File.Device;
    return SameIdentity(AJournal.Record.File, AFile);
}

// The record of the journal AHandle (AStatus: its status), where it has one that fits its
// size: nothing more of it is read than the record.
bool ReadRecord(int AHandle, const struct stat& AStatus, TJournalRecord& ARecord, QByteArray& ADigest)
{
    if (AStatus.st_size < kRecordSize)
        return false;
    QByteArray bytes(kRecordSize, '\0');
    if (ReadExactly(AHandle, bytes.data(), kRecordSize, AStatus.st_size - kRecordSize) != 0 ||
        !ParseRecord(bytes, ARecord))
        return false;
    ADigest = bytes.mid(kRecordChecked);
    const quint64 size = quint64(AStatus.st_size) - kRecordSize;
    return ARecord.NewSize <= size && ARecord.OldSize == size - ARecord.NewSize;
}

// A running save holds its journal locked, and so does a load while it puts a journal back.
// Leaves it unlocked.
bool IsHeld(int AHandle)
{
    if (!QxTryLockFile(AHandle))
        return true;
    ::flock(AHandle, LOCK_UN);
    return false;
}

// A marker that names a journal as void: kVoidMagic, the digest of the journal's record in
// hexadecimal, a line end.
constexpr char kVoidMagic[] = "Ostrana void\n";
constexpr qsizetype kVoidMagicSize = sizeof kVoidMagic - 1;
constexpr qsizetype kVoidSize = kVoidMagicSize + 64 + 1;

QByteArray VoidContent(const QByteArray& ADigest)
{
    return kVoidMagic + ADigest.toHex() + '\n';
}

// The digest that the content of a marker names; empty where the content has another form.
QByteArray VoidedDigest(const QByteArray& AContent)
{
    if (AContent.size() != kVoidSize || !AContent.startsWith(kVoidMagic) || !AContent.endsWith('\n'))
        return QByteArray();
    const QByteArray hex = AContent.mid(kVoidMagicSize, 64);
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    return QByteArray::fromHex(hex);
}

// The journals found beside a file.
struct TJournalScan
{
    // Of this file, the latest first.
    TJournals Mine;
    // Of files that are no longer in the folder, or of this file and named void by one who may
    // write it: they change nothing any more.
    TJournals Stale;
    // This user's markers of journals that are gone.
    TJournals UnusedVoids;
    // A journal that counts but could not be opened, unless it was made beside another file of
    // the folder, or a folder that this user may not list, which hides the journals in it.
    bool Unreadable = false;
};

// Opens the entry AName of AFolder (AStatus: its status as the folder tells it) for reading,
// where it still is that entry: a regular file with one link that nobody but its owner may
// write. -1 otherwise.
int OpenOwnersFile(int AFolder, const QByteArray& AName, const struct stat& AStatus, struct stat& AOpened)
{
    const int fd =
        ::openat(AFolder, AName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &AOpened) != 0 || !S_ISREG(AOpened.st_mode) || AOpened.st_dev != AStatus.st_dev ||
        AOpened.st_ino != AStatus.st_ino || AOpened.st_uid != AStatus.st_uid || AOpened.st_nlink != 1 ||
        (AOpened.st_mode & 022) != 0) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

// Whether the journal AName of the folder AFolder, which cannot be read, may be one of the
// file AFile: not where the name it was made beside is that of another file of the folder.
// A name that fills what a journal's name holds may be the shortened one of a longer name,
// and so of any file whose name begins with it; and a file made after the journal may have
// taken the name of another one (a second name of AFile, given up since).
bool MayBeJournalOf(int AFolder, const QByteArray& AName, const TFileIdentity& AFile)
{
    const QByteArray part = NamePartOf(AName, kJournalSuffix);
    const QByteArray longer = part + "xxxx";
    if (NamePart(longer, kJournalSuffix) != longer)
        return true;
    TFileIdentity beside;
    if (!IdentityOfEntry(AFolder, part.constData(), beside) || SameIdentity(beside, AFile))
        return true;
    TFileIdentity journal;
    return IdentityOfEntry(AFolder, AName.constData(), journal) && journal.HasBirth && beside.HasBirth &&
           std::pair(beside.BirthSeconds, beside.BirthNanoseconds) >=
               std::pair(journal.BirthSeconds, journal.BirthNanoseconds);
}

// Looks in the folder AFolder for the journals of the file AFile (its identity; AAccess:
// who may do what with it). A journal counts only where its owner may write the file now
// (MayWriteNow) and nobody else may change it: a regular file with one link whose mode gives
// no one but its owner the right to write. An entry that does not count is not opened, and of
// one that does only its record is read. The same holds for the markers that name journals
// as void: a save in place leaves one where it cannot remove the journal of a dead save of
// its file, so that the journal never acts on what the save writes.
void ScanJournals(int AFolder, const TFileIdentity& AFile, const TAccess& AAccess, bool AThisProcessMayWrite,
                  TJournalScan& AScan)
{
    const int folder = ::openat(AFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        AScan.Unreadable = errno == EACCES;
        return;
    }
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return;
    }
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    QByteArrayList names;
    QByteArrayList voidNames;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (IsJournalName(name))
            names.append(name);
        else if (IsVoidName(name))
            voidNames.append(name);
    }
    if (names.isEmpty() && voidNames.isEmpty())
        return;
    // Whether the owner of an entry may write the file, asked of the user database once per
    // owner, however many entries one user leaves.
    QHash<uid_t, bool> mayWrite;
    const auto counts = [&](const struct stat& AStatus) {
        if (!S_ISREG(AStatus.st_mode) || AStatus.st_nlink != 1 || (AStatus.st_mode & 022) != 0)
            return false;
        auto known = mayWrite.find(AStatus.st_uid);
        if (known == mayWrite.end())
            known =
                mayWrite.insert(AStatus.st_uid, MayWriteNow(AStatus.st_uid, AAccess, AThisProcessMayWrite));
        return *known;
    };
    // Every journal of the folder that counts has been read: a marker of this user's that
    // names none of them is of a journal that is gone.
    bool allRead = true;
    TJournals journals;
    for (const QByteArray& name : names) {
        struct stat named;
        if (::fstatat(AFolder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!counts(named)) {
            allRead = false;
            continue;
        }
        auto journal = std::make_unique<TJournal>();
        journal->Name = name;
        struct stat opened;
        journal->Handle = OpenOwnersFile(AFolder, name, named, opened);
        if (journal->Handle < 0) {
            AScan.Unreadable = AScan.Unreadable || (errno == EACCES && MayBeJournalOf(AFolder, name, AFile));
            allRead = false;
            continue;
        }
        journal->Device = quint64(opened.st_dev);
        if (ReadRecord(journal->Handle, opened, journal->Record, journal->Digest))
            journals.push_back(std::move(journal));
    }
    QSet<QByteArray> voided;
    TJournals ownVoids;
    for (const QByteArray& name : voidNames) {
        struct stat named;
        if (::fstatat(AFolder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_size != kVoidSize || !counts(named))
            continue;
        auto marker = std::make_unique<TJournal>();
        marker->Name = name;
        struct stat opened;
        marker->Handle = OpenOwnersFile(AFolder, name, named, opened);
        QByteArray content(kVoidSize, '\0');
        if (marker->Handle < 0 || ReadExactly(marker->Handle, content.data(), kVoidSize, 0) != 0)
            continue;
        marker->Digest = VoidedDigest(content);
        if (marker->Digest.isEmpty())
            continue;
        voided.insert(marker->Digest);
        if (opened.st_uid == ::geteuid())
            ownVoids.push_back(std::move(marker));
    }
    QSet<QByteArray> present;
    TJournals others;
    for (auto& journal : journals) {
        present.insert(journal->Digest);
        // A marker counts by who may write this file, so it voids only a journal of this file.
        if (!IsJournalOf(*journal, AFile))
            others.push_back(std::move(journal));
        else
            (voided.contains(journal->Digest) ? AScan.Stale : AScan.Mine).push_back(std::move(journal));
    }
    for (auto& marker : ownVoids)
        if (allRead && !present.contains(marker->Digest))
            AScan.UnusedVoids.push_back(std::move(marker));
    // The journals of other files: stale where their file is no longer in the folder. Each
    // file of the folder is asked for its identity: the number a listing gives an entry is not
    // always its inode (an overlay lists a file of its lower layer under the upper one's).
    if (!others.empty()) {
        std::vector<TFileIdentity> files;
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            TFileIdentity identity;
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
                IdentityOfEntry(AFolder, entry->d_name, identity))
                files.push_back(identity);
        }
        for (auto& journal : others) {
            const bool found = std::any_of(files.begin(), files.end(), [&journal](const TFileIdentity& AId) {
                return IsJournalOf(*journal, AId);
            });
            if (!found)
                AScan.Stale.push_back(std::move(journal));
        }
    }
    std::sort(AScan.Mine.begin(), AScan.Mine.end(),
              [](const auto& AOne, const auto& AOther) { return AOne->Record.Made > AOther->Record.Made; });
}

// What a file holds, compared with a journal of a save that wrote it in place.
enum TJournalState
{
    jsOld,   // the old content, all of it
    jsMixed, // what the write can have left: at each place its old or its new content
    jsOther, // anything else: a later save, another program's change
};

// Compares the file ATarget with the journal. The write puts the new content over the old
// one from the start, then cuts the file to the new size; putting the old content back does
// the same the other way. Cut short anywhere, either leaves a size from the one to the other,
// and at each place the old or the new content. 0 or an errno value (the file or the journal
// could not be read).
int CompareWithJournal(int ATarget, const TJournal& AJournal, TJournalState& AState)
{
    AState = jsOther;
    struct stat file;
    if (::fstat(ATarget, &file) != 0)
        return LastErrno(EIO);
    const quint64 size = quint64(file.st_size);
    const quint64 oldSize = AJournal.Record.OldSize;
    const quint64 newSize = AJournal.Record.NewSize;
    if (size < std::min(oldSize, newSize) || size > std::max(oldSize, newSize))
        return 0;
    bool onlyOld = size == oldSize;
    constexpr qsizetype kChunk = 64 * 1024;
    std::vector<char> now(kChunk);
    std::vector<char> old(kChunk);
    std::vector<char> written(kChunk);
    for (quint64 at = 0; at < size; at += kChunk) {
        const qsizetype length = qsizetype(std::min<quint64>(kChunk, size - at));
        const qsizetype oldLength = at < oldSize ? qsizetype(std::min<quint64>(length, oldSize - at)) : 0;
        const qsizetype newLength = at < newSize ? qsizetype(std::min<quint64>(length, newSize - at)) : 0;
        int error = ReadExactly(ATarget, now.data(), length, off_t(at));
        if (error == 0 && oldLength > 0)
            error = ReadExactly(AJournal.Handle, old.data(), oldLength, off_t(newSize + at));
        if (error != 0)
            return error;
        if (oldLength == length && std::memcmp(now.data(), old.data(), size_t(length)) == 0)
            continue;
        onlyOld = false;
        if (newLength > 0 &&
            (error = ReadExactly(AJournal.Handle, written.data(), newLength, off_t(at))) != 0)
            return error;
        if (newLength == length && std::memcmp(now.data(), written.data(), size_t(length)) == 0)
            continue;
        for (qsizetype i = 0; i < length; ++i) {
            if (!(i < oldLength && now[i] == old[i]) && !(i < newLength && now[i] == written[i]))
                return 0;
        }
    }
    AState = onlyOld ? jsOld : jsMixed;
    return 0;
}

// Puts the old content of the journal back into the file ATarget. 0 or an errno value.
int PutBack(const TJournal& AJournal, int ATarget)
{
    if (const int error = Step(TQxReplacingFile::StepRollBack))
        return error;
    return CopyWhole(AJournal.Handle, off_t(AJournal.Record.NewSize), off_t(AJournal.Record.OldSize),
                     ATarget);
}

// A file of its own in memory with the journal's old content, open from its start; -1 where
// it cannot be made.
int OldContentCopy(const TJournal& AJournal)
{
    const int copy = ::memfd_create("ostrana-old-content", MFD_CLOEXEC);
    if (copy < 0)
        return -1;
    if (CopyRange(AJournal.Handle, off_t(AJournal.Record.NewSize), copy, 0, off_t(AJournal.Record.OldSize)) !=
            0 ||
        ::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        return -1;
    }
    return copy;
}

// Removes the journal where this user may, while its name is still that journal. True when
// it is gone.
bool RemoveJournal(int AFolder, const TJournal& AJournal)
{
    struct stat opened;
    struct stat named;
    if (::fstat(AJournal.Handle, &opened) != 0)
        return false;
    if (::fstatat(AFolder, AJournal.Name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(opened, named))
        return opened.st_nlink == 0;
    return ::unlinkat(AFolder, AJournal.Name.constData(), 0) == 0 || errno == ENOENT;
}

// Removes the stale journals that no one holds, where this user may.
void RemoveStaleJournals(int AFolder, const TJournals& AJournals)
{
    for (const auto& journal : AJournals)
        if (!IsHeld(journal->Handle))
            (void)RemoveJournal(AFolder, *journal);
}

// Removes what a look for journals found of no more use: stale journals, where this user may,
// and this user's markers of journals that are gone.
void Tidy(int AFolder, const TJournalScan& AScan)
{
    RemoveStaleJournals(AFolder, AScan.Stale);
    for (const auto& marker : AScan.UnusedVoids)
        (void)RemoveJournal(AFolder, *marker);
}

// Gives the journal AJournal of a file (AFile: its access) the file's readers: whoever may
// read the file may read the journal, as far as the entries of an access list can say so
// for a file of another owner, nobody else may, and nobody but its maker may write it.
void GiveReaders(int AJournal, const TAccess& AFile)
{
    // The file's group, else the maker's own group rather than the one a shared folder gave
    // it, which may hold more people.
    if (::fchown(AJournal, uid_t(-1), AFile.Group) != 0)
        (void)::fchown(AJournal, uid_t(-1), ::getegid());
    struct stat own;
    if (::fstat(AJournal, &own) != 0)
        return;
    const auto read = [&AFile](quint16 APerm) { return quint16(APerm & AFile.Mask & 04); };
    const quint16 ownerRead = AFile.OwnerPerm & 04;
    const quint16 groupRead = read(AFile.GroupPerm);
    const quint16 otherRead = AFile.OtherPerm & 04;
    // The mode alone, without the access list that a default list of the folder gave the
    // journal: its named users and groups would read it by the mode's group bits.
    if (own.st_uid == AFile.Owner && own.st_gid == AFile.Group && !AFile.HasList &&
        (::fremovexattr(AJournal, kAccessList) == 0 || errno == ENODATA || errno == ENOTSUP)) {
        (void)::fchmod(AJournal, mode_t(0600 | (groupRead << 3) | otherRead));
        return;
    }
    // A member of a group of the file is never one of its "others": where such a group may not
    // read the file, a group of the journal that the file does not name, or the journal's
    // "others" without an access list, cannot stand for the file's others, as its members
    // would read the journal through it.
    const bool groupsRead =
        groupRead != 0 && std::all_of(AFile.Groups.begin(), AFile.Groups.end(),
                                      [&read](const auto& AGroup) { return read(AGroup.second) != 0; });
    // The owning group of the journal stands for those of the file's "others" that are in it,
    // unless it is the file's group.
    quint16 groupObj = own.st_gid == AFile.Group ? groupRead : groupsRead ? otherRead : 0;
    QMap<uid_t, quint16> users;
    if (own.st_uid != AFile.Owner)
        users.insert(AFile.Owner, ownerRead);
    for (const auto& [user, perm] : AFile.Users)
        if (user != own.st_uid && user != AFile.Owner)
            users[user] |= read(perm);
    QMap<gid_t, quint16> groups;
    if (own.st_gid != AFile.Group)
        groups.insert(AFile.Group, groupRead);
    for (const auto& [group, perm] : AFile.Groups) {
        if (group == own.st_gid)
            groupObj |= read(perm);
        else
            groups[group] |= read(perm);
    }
    std::vector<TAclEntry> list{{kAclUserObj, 06, kAclNoId},
                                {kAclGroupObj, groupObj, kAclNoId},
                                {kAclMask, 04, kAclNoId},
                                {kAclOther, otherRead, kAclNoId}};
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        list.push_back({kAclUser, it.value(), quint32(it.key())});
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        list.push_back({kAclGroup, it.value(), quint32(it.key())});
    const QByteArray bytes = AccessListBytes(list);
    if (::fsetxattr(AJournal, kAccessList, bytes.constData(), size_t(bytes.size()), 0) == 0)
        return;
    // A file system without access lists: the mode alone, where the file has no list either
    // (whose entries the mode could not keep).
    if (!AFile.HasList)
        (void)::fchmod(AJournal, mode_t(0600 | (groupObj << 3) |
                                        (own.st_gid == AFile.Group || groupsRead ? otherRead : 0)));
}

// Gives the file AFrom of the folder a new name of our form with ASuffix, for the target
// ATargetName, that no entry has yet. AName receives it. 0 or an errno value.
int RenameToNewName(int AFolder, const QByteArray& AFrom, const QByteArray& ATargetName, const char* ASuffix,
                    QByteArray& AName)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        AName = OwnFileName(ATargetName, ASuffix);
        if (::renameat2(AFolder, AFrom.constData(), AFolder, AName.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return LastErrno(EIO);
        // A file system that cannot refuse to replace in a rename: a second name, refused where
        // the name is taken, then the first one goes.
        if (::linkat(AFolder, AFrom.constData(), AFolder, AName.constData(), 0) != 0) {
            if (errno == EEXIST)
                continue;
            return LastErrno(EIO);
        }
        (void)::unlinkat(AFolder, AFrom.constData(), 0);
        return 0;
    }
    AName.clear();
    return EEXIST;
}

void Tell(const QString& AText) noexcept
{
    try {
        QxFileUtils::Notice(AText);
    } catch (...) {
        // The notice is lost, the file is not.
    }
}

// Makes the journal AJournal change nothing any more where this user may not remove it (a
// colleague's in a sticky folder): a marker of our form for the file ATargetName names it as
// void, synced before the file is written again. 0 or an errno value.
int VoidJournal(int AFolder, const QByteArray& AFolderName, const QByteArray& ATargetName,
                const TJournal& AJournal)
{
    QByteArray temporary;
    const int fd = CreateOwnFile(AFolder, ATargetName, kTemporarySuffix, temporary);
    if (fd < 0)
        return -fd;
    const QByteArray content = VoidContent(AJournal.Digest);
    int error = WriteExactly(fd, content.constData(), content.size(), 0);
    if (error == 0 && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        error = LastErrno(EIO);
    QByteArray name;
    if (error == 0)
        error = RenameToNewName(AFolder, temporary, ATargetName, kVoidSuffix, name);
    ::close(fd);
    if (error != 0) {
        (void)::unlinkat(AFolder, temporary.constData(), 0);
        return error;
    }
    SyncFolder(AFolderName);
    return 0;
}

// Before a file is written in place anew, the saves of it that died while they wrote it are
// undone, the latest first: each journal whose file holds what its write can have left is put
// back into the file ATarget (AName in AFolder; open for reading and writing, and held). Every
// journal of the file is removed then, or, where this user may not remove it, named void, so
// that none can act on what this save writes. None keeps the save from going on but a journal
// that could not be put back or named void: 0, EBUSY while a load holds a journal beyond
// ADeadline, or the errno value of the failure.
int UndoDeadSaves(int AFolder, const QByteArray& AFolderName, const QByteArray& AName,
                  const QString& AFileName, int ATarget, const TJournals& AJournals,
                  const QDeadlineTimer& ADeadline, QByteArray& AKeptJournal, bool& AHeld) noexcept
{
    for (const auto& journal : AJournals) {
        // A load holds it for the moment it reads it.
        while (!QxTryLockFile(journal->Handle)) {
            if (ADeadline.hasExpired()) {
                AHeld = true;
                return EBUSY;
            }
            WaitAMoment();
        }
        TJournalState state = jsOther;
        int error = CompareWithJournal(ATarget, *journal, state);
        if (error == 0 && state == jsMixed) {
            error = PutBack(*journal, ATarget);
            if (error != 0)
                AKeptJournal = JoinPath(AFolderName, journal->Name);
            else
                Tell(Format(SSaveUndone(), AFileName));
        }
        if (error == 0) {
            if (RemoveJournal(AFolder, *journal)) {
                if (state == jsOld)
                    Tell(Format(SSaveUndone(), AFileName));
            } else {
                error = VoidJournal(AFolder, AFolderName, AName, *journal);
            }
        }
        ::flock(journal->Handle, LOCK_UN);
        if (error != 0)
            return error;
    }
    return 0;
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
    FExisted = replacing;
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
// Either way under the lock on the old file by which saves of it take turns.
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
        FExisted = true;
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
        if (error == EBUSY)
            FHeld = true;
        if (error == 0)
            error = Step(StepTargetLocked);
        if (error != 0)
            return error;
        // The journals that saves of this file in place left.
        TJournalScan journals;
        TFileIdentity identity;
        if (IdentityOf(target, identity))
            ScanJournals(FFolderHandle, identity, AccessOf(target, old), true, journals);
        Tidy(FFolderHandle, journals);
        if (inPlace) {
            // A journal of a dead save that this user cannot read, or one in a folder that this
            // user may not list, can be neither put back nor named void: it would act on what
            // this save writes.
            if (journals.Unreadable) {
                FJournalHidden = true;
                return EACCES;
            }
            error = UndoDeadSaves(FFolderHandle, FFolder, FName, FTarget, target, journals.Mine, deadline,
                                  FKeptJournal, FHeld);
            if (error != 0)
                return error;
            return WriteInPlace(target, deadline);
        }
        if (FMode >= 0 && ::fchmod(handle(), mode_t(FMode)) != 0)
            return LastErrno(EIO);
        // The old file is held until it is replaced.
        error = Rename();
        // Its journals belong to no file now.
        if (error == 0)
            RemoveStaleJournals(FFolderHandle, journals.Mine);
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
    if (ReadAttribute(EntryPath(FFolderHandle, ".").constData(), -1, kDefaultAccessList, list) == 0 &&
        !list.isEmpty()) {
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

    // The old file in the folder the save writes in, not in one put in its path's place.
    const QByteArray oldPath = EntryPath(FFolderHandle, FName);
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
// reading and writing, and held), which keeps its owner, group, rights and links. The
// temporary file becomes its journal first: the old content is put after the new one,
// followed by the record of both and of the file, the file's readers may read it, and it is
// synced before it takes a journal's name and the file is touched. A failed write puts the
// old content back from there. The journal is removed once the write is synced; until then
// it is held, so that no load or save takes it for one a dead save left.
int TQxReplacingFile::WriteInPlace(int ATarget, const QDeadlineTimer& ADeadline) noexcept
{
    const int journal = handle();
    TJournalRecord record;
    struct stat own;
    struct stat file;
    if (::fstat(journal, &own) != 0 || ::fstat(ATarget, &file) != 0 || !IdentityOf(ATarget, record.File))
        return LastErrno(EIO);
    record.NewSize = quint64(own.st_size);
    record.OldSize = quint64(file.st_size);
    record.Made = NowNanoseconds();
    const off_t oldAt = off_t(record.NewSize);
    int error = CopyRange(ATarget, 0, journal, oldAt, off_t(record.OldSize));
    if (error == 0) {
        const QByteArray bytes = RecordBytes(record);
        error = WriteExactly(journal, bytes.constData(), bytes.size(), oldAt + off_t(record.OldSize));
    }
    if (error == 0) {
        GiveReaders(journal, AccessOf(ATarget, file));
        if (::fsync(journal) != 0)
            error = LastErrno(EIO);
    }
    if (error == 0)
        error = Step(StepJournalCopied);
    QByteArray journalName;
    if (error == 0)
        error = RenameToNewName(FFolderHandle, FTemporary, FName, kJournalSuffix, journalName);
    if (error != 0)
        return error;
    // The temporary file is the journal now: a failure from here on leaves it to what follows.
    FTemporary.clear();
    SyncFolder(FFolder);
    error = Step(StepJournalReady);
    // A reader that opened the file before the journal was there reads it to the end first;
    // one that opens it from now on reads the journal.
    if (error == 0) {
        error = LockForWriting(ATarget, ADeadline);
        FHeld = error == EBUSY;
    }
    const bool writing = error == 0;
    if (writing)
        error = CopyWhole(journal, 0, off_t(record.NewSize), ATarget, StepPartWritten);
    if (error == 0)
        error = Step(StepWritten);
    if (error != 0 && writing) {
        // The old content back; where that fails too, the journal keeps it.
        int restored = Step(StepRollBack);
        if (restored == 0)
            restored = CopyWhole(journal, oldAt, off_t(record.OldSize), ATarget);
        if (restored != 0) {
            FKeptJournal = JoinPath(FFolder, journalName);
            return error;
        }
    }
    const int removed = RemoveOwnJournal(journalName);
    return error != 0 ? error : removed;
}

// Removes the journal of this save, which is the open file of this object, once the file is
// whole. Where its name cannot be removed, it is emptied, which makes it no journal any more
// (an empty file is left, which no save or load takes for one).
// Only where neither can be done, the error is kept with its name: it would put the old
// content back at the next load.
int TQxReplacingFile::RemoveOwnJournal(const QByteArray& AName) noexcept
{
    struct stat opened;
    struct stat named;
    int error = 0;
    if (::fstat(handle(), &opened) == 0 &&
        ::fstatat(FFolderHandle, AName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(opened, named)) {
        error = Step(StepJournalRemoved);
        if (error == 0 && ::unlinkat(FFolderHandle, AName.constData(), 0) == 0)
            return 0;
        if (error == 0)
            error = LastErrno(EIO);
    }
    if (::ftruncate(handle(), 0) == 0 && ::fsync(handle()) == 0)
        return 0;
    if (error == 0)
        error = LastErrno(EIO);
    FUnremovedJournal = JoinPath(FFolder, AName);
    return error;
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
    // A file that is there is saved, not made.
    throw EFCreateError(Format(FExisted ? SNotSaved() : SFCreateError(), FTarget, ErrorText(AErrorCode)));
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
        text = SHeld();
    else if (AErrorCode == EACCES && FJournalHidden)
        text = Format(SJournalHidden(), QFile::decodeName(FFolder));
    else if (AErrorCode == EACCES && FFolderDenied)
        text = Format(SFolderNotWritable(), QFile::decodeName(FFolder));
    else if (!FUnremovedJournal.isEmpty())
        text =
            Format(SJournalNotRemoved(), QFile::decodeName(FUnremovedJournal), SysErrorMessage(AErrorCode));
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
    const qsizetype fixed = qsizetype(sizeof kFixedJournalSuffix - 1);
    return !NamePartOf(name, kTemporarySuffix).isEmpty() || !NamePartOf(name, kCopySuffix).isEmpty() ||
           IsJournalName(name) || IsVoidName(name) ||
           (name.size() > 1 + fixed && name.startsWith('.') && name.endsWith(kFixedJournalSuffix));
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

// ---------------------------------------------------------------------------------------
// Loads

namespace {

// Whether a save may be writing the file ATarget in place under the journal AJournal: the file
// holds what that write can have left, or could not be compared with the journal.
bool MayBeWriting(int ATarget, const TJournal& AJournal)
{
    TJournalState state = jsOther;
    return CompareWithJournal(ATarget, AJournal, state) != 0 || state != jsOther;
}

// Looks for the journals of the open file AFile of the folder AFolder, for a load (which does
// not put them back). False where the file cannot be asked for what it is.
bool ScanJournalsOf(int AFolder, int AFile, TJournalScan& AScan)
{
    struct stat file;
    TFileIdentity identity;
    if (::fstat(AFile, &file) != 0 || !IdentityOf(AFile, identity))
        return false;
    ScanJournals(AFolder, identity, AccessOf(AFile, file), false, AScan);
    return true;
}

// A look for journals of the file AFile (its identity; AAccess: who may do what with it) finds
// the journal AJournal as one of the file's now: still there and not named void.
bool StillActs(int AFolder, const TFileIdentity& AFile, const TAccess& AAccess, bool AThisProcessMayWrite,
               const TJournal& AJournal)
{
    TJournalScan scan;
    ScanJournals(AFolder, AFile, AAccess, AThisProcessMayWrite, scan);
    return std::any_of(scan.Mine.begin(), scan.Mine.end(),
                       [&AJournal](const auto& AOne) { return AOne->Digest == AJournal.Digest; });
}

// Undoes, for a load of the file AName of the folder AFolder (AFolderName: its path;
// AFileName: the name as the user gave it, for the notices), the saves of it in place that
// died, as far as this user may, and says so. Where the file itself does not hold a whole
// version now, AOldContent receives (when given) a handle from which one is read: the old
// content of a save that is still writing the file, or of a dead one that this user may not
// undo; otherwise -1.
void RecoverForLoad(const QString& AFileName, int AFolder, const QByteArray& AFolderName,
                    const QByteArray& AName, int* AOldContent) noexcept
{
    if (AOldContent)
        *AOldContent = -1;
    try {
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int writeError = 0;
        int target = ::openat(AFolder, AName.constData(), O_RDWR | flags);
        if (target < 0) {
            writeError = LastErrno(EIO);
            target = ::openat(AFolder, AName.constData(), O_RDONLY | flags);
            if (target < 0)
                return;
        }
        const auto closeTarget = qScopeGuard([target] { ::close(target); });
        struct stat file;
        TFileIdentity identity;
        if (::fstat(target, &file) != 0 || !S_ISREG(file.st_mode) || !IdentityOf(target, identity))
            return;
        const TAccess access = AccessOf(target, file);
        const bool mayWrite = writeError == 0;
        TJournalScan scan;
        ScanJournals(AFolder, identity, access, mayWrite, scan);
        Tidy(AFolder, scan);
        if (scan.Mine.empty())
            return;
        (void)Step(TQxReplacingFile::StepJournalsFound);
        // True where the whole old content is read from the journal now.
        const auto readOld = [AOldContent](const TJournal& AJournal) {
            if (AOldContent)
                *AOldContent = OldContentCopy(AJournal);
            return AOldContent && *AOldContent >= 0;
        };
        const auto journalName = [&AFolderName](const TJournal& AJournal) {
            return QFile::decodeName(JoinPath(AFolderName, AJournal.Name));
        };
        // A save that still writes the file holds its journal: until it ends, the whole old
        // content is read from there, without waiting. Whoever may read a journal can hold it
        // too: one whose file holds nothing that its write can have left is no running save's.
        for (const auto& journal : scan.Mine) {
            if (IsHeld(journal->Handle) && MayBeWriting(target, *journal)) {
                readOld(*journal);
                return;
            }
        }
        if (writeError == 0) {
            writeError = LockTarget(target, QDeadlineTimer(gLockWaitMs.load()));
            // Replaced meanwhile: the name holds a whole file.
            if (writeError == 0 && !StillNamed(AFolder, AName, target))
                return;
        }
        if (writeError == 0) {
            // Under the lock, as the journals are now.
            TJournalScan locked;
            ScanJournals(AFolder, identity, access, true, locked);
            for (const auto& journal : locked.Mine) {
                if (!QxTryLockFile(journal->Handle)) {
                    if (!MayBeWriting(target, *journal))
                        continue;
                    readOld(*journal);
                    return;
                }
                TJournalState state = jsOther;
                if (CompareWithJournal(target, *journal, state) != 0)
                    continue;
                if (state == jsMixed) {
                    const int error = PutBack(*journal, target);
                    if (error != 0) {
                        if (readOld(*journal) || !AOldContent)
                            Tell(Format(SOldContentNotPutBack(), AFileName, journalName(*journal),
                                        SysErrorMessage(error)));
                        return;
                    }
                    Tell(Format(SSaveUndone(), AFileName));
                    (void)RemoveJournal(AFolder, *journal);
                } else if (RemoveJournal(AFolder, *journal) && state == jsOld) {
                    Tell(Format(SSaveUndone(), AFileName));
                }
                ::flock(journal->Handle, LOCK_UN);
            }
            return;
        }
        // This user may not write the file, or another program holds it: the file is left as
        // it is, and a whole version read.
        for (const auto& journal : scan.Mine) {
            // A journal whose name has gone since it was found, and that nobody holds, is of a
            // save that has ended (or was undone): the file holds what it left.
            if (!StillNamed(AFolder, journal->Name, journal->Handle))
                continue;
            TJournalState state = jsOther;
            if (CompareWithJournal(target, *journal, state) != 0 || state == jsOther)
                continue;
            // Named void since it was found: a save put it back first, and writes the file now
            // or has written it. What that save lets be read is read, and nothing was cut short.
            if (state == jsMixed && !StillActs(AFolder, identity, access, mayWrite, *journal))
                return;
            if (state == jsMixed && readOld(*journal))
                Tell(Format(SOldContentRead(), AFileName, journalName(*journal),
                            writeError == EBUSY ? SHeld() : SysErrorMessage(writeError)));
            return;
        }
    } catch (...) {
        // The file is read as it is.
    }
}

// A save writes the open file AFile of the folder AFolder in place now, or may: a journal of
// it is held while the file holds what its write can have left, or one that counts could not
// be opened, or the folder may not be listed.
bool WrittenInPlace(int AFolder, int AFile)
{
    TJournalScan scan;
    if (!ScanJournalsOf(AFolder, AFile, scan))
        return false;
    return scan.Unreadable || std::any_of(scan.Mine.begin(), scan.Mine.end(), [AFile](const auto& AJournal) {
               return IsHeld(AJournal->Handle) && MayBeWriting(AFile, *AJournal);
           });
}

// Opens the file AName of the folder AFolder, as its links were resolved, with AFlags: never
// through a link that took the name's place since (the result is then -1 with errno ELOOP).
// Where the name could not be resolved (AFolder -1), the name AFileName as the kernel opens
// it, which tells why.
int OpenResolved(int AFolder, const QByteArray& AName, const QString& AFileName, int AFlags)
{
    if (AFolder < 0)
        return ::open(Native(AFileName).constData(), AFlags, 0666);
    const int fd = ::openat(AFolder, AName.constData(), AFlags | O_NOFOLLOW, 0666);
    if (fd < 0) {
        // Refused as a link (ELOOP), or, where the opening would make the file, by the rights
        // the link's folder gives.
        const int error = errno;
        struct stat named;
        errno =
            ::fstatat(AFolder, AName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode)
                ? ELOOP
                : error;
    }
    return fd;
}

// Opens AFile as the file AName of AFolder (AFileName, OpenResolved) for reading, in the mode
// AMode (which does not write), as QFile does, but without waiting for a writer: a pipe or a
// device that took the place of the file looked at would block the opening. AFile is opened
// through the handle, so it keeps no name of its own (the one it had is gone once it has been
// opened so). A file that a lease holds (a file server's) is waited for until ADeadline while
// its holder gives it up. 0 or an errno value (EWOULDBLOCK where the lease stayed); ANotAFile
// tells an entry that is no regular file.
int OpenForReading(QFile& AFile, int AFolder, const QByteArray& AName, const QString& AFileName,
                   QIODevice::OpenMode AMode, const QDeadlineTimer& ADeadline, bool& ANotAFile)
{
    ANotAFile = false;
    for (;;) {
        const int fd = OpenResolved(AFolder, AName, AFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != EWOULDBLOCK || ADeadline.hasExpired())
                return LastErrno(EIO);
            WaitAMoment();
            continue;
        }
        struct stat opened;
        int error = ::fstat(fd, &opened) != 0 ? LastErrno(EIO) : S_ISDIR(opened.st_mode) ? EISDIR : 0;
        ANotAFile = error == 0 && !S_ISREG(opened.st_mode);
        const int flags = ::fcntl(fd, F_GETFL);
        if (error == 0 && !ANotAFile && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
            error = LastErrno(EIO);
        if (error == 0 && !ANotAFile && !AFile.open(fd, AMode, QFileDevice::AutoCloseHandle))
            error = EIO;
        if (error != 0 || ANotAFile)
            ::close(fd);
        return error;
    }
}

// A save that wrote the open file AFile of the folder AFolder in place died and left in it
// what its write can have left: a journal of it that counts says so. One that is held is being
// put back (by a load, or by a save before it writes), which writes the file without the
// record lock of a write in place: the file is no whole version either.
bool LeftByADeadSave(int AFolder, int AFile)
{
    TJournalScan scan;
    if (!ScanJournalsOf(AFolder, AFile, scan))
        return false;
    return std::any_of(scan.Mine.begin(), scan.Mine.end(), [AFile](const auto& AJournal) {
        TJournalState state = jsOther;
        return CompareWithJournal(AFile, *AJournal, state) == 0 && state == jsMixed;
    });
}

} // namespace

void QxOpenFile(QFile& AFile, QIODevice::OpenMode AMode)
{
    const QString fileName = AFile.fileName();
    // A name whose bytes its text does not carry would open another file than the one
    // picked.
    if (!NameCarriedExactly(fileName))
        throw EFOpenError(Format(SFOpenError(), fileName, SNameNotExact()));
    // Append and NewOnly open for writing, as they do in QFile.
    const bool reading = (AMode & (QIODevice::WriteOnly | QIODevice::Append | QIODevice::NewOnly)) == 0;
    const QDeadlineTimer deadline(gLockWaitMs.load());
    int replaced = 0;
    int died = 0;
    for (int round = 0;; ++round) {
        // Links are followed as a save follows them.
        QByteArray folder;
        QByteArray name;
        QByteArray refused;
        const int resolved = ResolveTarget(Native(fileName), folder, name, &refused);
        if (resolved == EACCES && !refused.isEmpty())
            throw EFOpenError(
                Format(SFOpenError(), fileName, Format(SLinkNotFollowed(), QFile::decodeName(refused))));
        // Any other failure to resolve the name is told by the open below.
        const int folderHandle =
            resolved == 0 ? ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
        const auto closeFolder = qScopeGuard([folderHandle] {
            if (folderHandle >= 0)
                ::close(folderHandle);
        });
        struct stat named;
        const bool exists =
            folderHandle >= 0 && ::fstatat(folderHandle, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0;
        // A pipe or a device would block the opening or never end the reading.
        if (exists && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
            throw EFOpenError(Format(SFOpenError(), fileName, SNotAFile()));
        if (exists && S_ISREG(named.st_mode)) {
            int oldContent = -1;
            RecoverForLoad(fileName, folderHandle, folder, name, reading ? &oldContent : nullptr);
            if (oldContent >= 0) {
                if (AFile.open(oldContent, AMode, QFileDevice::AutoCloseHandle))
                    return;
                ::close(oldContent);
            }
        }
        (void)Step(TQxReplacingFile::StepLoadLooked);
        if (reading) {
            bool notAFile = false;
            const int error = OpenForReading(AFile, folderHandle, name, fileName, AMode, deadline, notAFile);
            if (notAFile)
                throw EFOpenError(Format(SFOpenError(), fileName, SNotAFile()));
            // A link put in the name's place since it was resolved: the next round resolves it.
            if (error == ELOOP && folderHandle >= 0 && ++replaced <= 3)
                continue;
            if (error != 0)
                throw EFOpenError(Format(SFOpenError(), fileName,
                                         error == EISDIR                       ? SQxFileCannotOpen()
                                         : error == EWOULDBLOCK                ? SHeld()
                                         : error == ELOOP && folderHandle >= 0 ? SChangedWhileOpened()
                                                                               : SysErrorMessage(error)));
        } else if (folderHandle >= 0) {
            // For writing, with the flags QFile opens it with (a pipe opened for reading and
            // writing does not wait for another end), through a handle: a link put in the name's
            // place since it was resolved is not followed, nor is the file it names made.
            if ((AMode & (QIODevice::Append | QIODevice::NewOnly)) != 0)
                AMode |= QIODevice::WriteOnly;
            if ((AMode & (QIODevice::ReadOnly | QIODevice::WriteOnly | QIODevice::Append |
                          QIODevice::NewOnly)) == QIODevice::WriteOnly)
                AMode |= QIODevice::Truncate;
            int flags = (AMode.testFlag(QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) | O_NOCTTY | O_CLOEXEC;
            if (!AMode.testFlag(QIODevice::ExistingOnly))
                flags |= O_CREAT;
            if (AMode.testFlag(QIODevice::Truncate))
                flags |= O_TRUNC;
            if (AMode.testFlag(QIODevice::Append))
                flags |= O_APPEND;
            if (AMode.testFlag(QIODevice::NewOnly))
                flags |= O_EXCL;
            // A name that is a link is taken, wherever the link leads, as it is for the kernel:
            // only a name that is free is made.
            struct stat given;
            int fd = -1;
            if (AMode.testFlag(QIODevice::NewOnly) &&
                ::fstatat(AT_FDCWD, Native(fileName).constData(), &given, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                fd = OpenResolved(folderHandle, name, fileName, flags);
            const int error = fd < 0 ? LastErrno(EIO) : 0;
            if (error == ELOOP && ++replaced <= 3)
                continue;
            if (error != 0)
                throw EFOpenError(Format(SFOpenError(), fileName,
                                         error == ELOOP ? SChangedWhileOpened() : SysErrorMessage(error)));
            if (!AFile.open(fd, AMode, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                throw EFOpenError(Format(SFOpenError(), fileName, QxFileErrorText(AFile, 0)));
            }
        } else {
            // A name that could not be resolved, as QFile opens it, which tells why.
            errno = 0;
            if (!AFile.open(AMode)) {
                const int error = errno;
                throw EFOpenError(Format(SFOpenError(), fileName, QxFileErrorText(AFile, error)));
            }
        }
        // The name led to the file found above, not to one put in its place meanwhile.
        struct stat opened;
        if (exists && (::fstat(AFile.handle(), &opened) != 0 || !SameFile(opened, named))) {
            AFile.close();
            if (++replaced <= 3)
                continue;
            throw EFOpenError(Format(SFOpenError(), fileName, SChangedWhileOpened()));
        }
        // A write in place holds a record lock on the file from when its journal is in place
        // until the file is whole again, and waits for the readers that hold one: what they
        // read is never part old, part new. Where a save holds the file so, the next round
        // reads the old content from its journal; a file that another program holds is read
        // as it is.
        if (!reading || !exists)
            return;
        if (LockRecords(AFile.handle(), F_RDLCK)) {
            // A save in place that began after the look for journals above and died before
            // the lock was had left the file as far as it got, and another load or save may be
            // putting it back: the next round puts the old content back or reads it from the
            // journal.
            if (!LeftByADeadSave(folderHandle, AFile.handle()) || ++died > 3)
                return;
            AFile.close();
            continue;
        }
        if (!WrittenInPlace(folderHandle, AFile.handle()))
            return;
        AFile.close();
        if (deadline.hasExpired())
            throw EFOpenError(Format(SFOpenError(), fileName, SHeld()));
        if (round > 0)
            WaitAMoment();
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

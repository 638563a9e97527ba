// Saves through TQxReplacingFile in folders as users have them: files of their own that
// look like ours, links, shared group folders, access lists and extended attributes, hard
// links, long names, folders that may not be written. Each case compares the whole folder
// before and after the save: only the file saved changes (with the rights it had), the
// stale temporary files named go, and nothing else changes, appears or disappears.
#include "FailingDiskSupport.h"
#include "KilledSaveSupport.h"
#include "TestSupport.h"
#include "UQxExceptions.h"
#include "UQxFileUtils.h"
#include "UQxJSON.h"
#include "UQxReplacingFile.h"
#include "UQxStringUtils.h"
#include "UQxXML.h"
#include "UserDatabaseSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Users that the cases give files and run saves and loads under, each with a group of its
// own: the member saves; the colleague is another member of the same team; the guest is in
// no team. The children that run as them see them in a user database of the test's own
// (Users()).
constexpr uid_t kMember = 61501;
constexpr uid_t kColleague = 61502;
constexpr uid_t kGuest = 61503;
constexpr gid_t kTeam = 61510;
constexpr gid_t kMemberGroup = 61511;
constexpr gid_t kColleagueGroup = 61512;
constexpr gid_t kGuestGroup = 61513;
// Alice owns the file; Bob may write it (by her team or by her access list); Carol may at
// most read it. Their team's members change from case to case.
constexpr uid_t kAlice = 61521;
constexpr uid_t kBob = 61522;
constexpr uid_t kCarol = 61523;
constexpr gid_t kWorks = 61530;
constexpr gid_t kAliceGroup = 61531;
constexpr gid_t kBobGroup = 61532;
constexpr gid_t kCarolGroup = 61533;

TUserDatabase& Users()
{
    static TUserDatabase* users = [] {
        auto* database = new TUserDatabase;
        database->AddUser("ostrana-mitglied", kMember, kMemberGroup);
        database->AddUser("ostrana-kollege", kColleague, kColleagueGroup);
        database->AddUser("ostrana-gast", kGuest, kGuestGroup);
        database->AddGroup("ostrana-team", kTeam, {"ostrana-mitglied", "ostrana-kollege"});
        database->AddUser("ostrana-alice", kAlice, kAliceGroup);
        database->AddUser("ostrana-bob", kBob, kBobGroup);
        database->AddUser("ostrana-carol", kCarol, kCarolGroup);
        database->AddGroup("ostrana-werk", kWorks, {});
        return database;
    }();
    return *users;
}

// Why a case that runs parts as other users cannot run here; empty when it can.
std::string WithoutUsers()
{
    if (::geteuid() != 0)
        return "needs other users: runs as root only";
    if (!Users().Available())
        return "needs a user database of its own: no right to make a mount namespace";
    return std::string();
}

QByteArray Native(const QString& APath)
{
    return QFile::encodeName(APath);
}

// A POSIX access list in the form of its extended attribute.
struct TAclEntry
{
    quint16 Tag;
    quint16 Perm;
    quint32 Id = 0xFFFFFFFF;
};
enum : quint16
{
    aUserObj = 0x01,
    aUser = 0x02,
    aGroupObj = 0x04,
    aGroup = 0x08,
    aMask = 0x10,
    aOther = 0x20
};
constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultAccessList[] = "system.posix_acl_default";

QByteArray AccessList(const std::vector<TAclEntry>& AEntries)
{
    QByteArray list(4, '\0');
    qToLittleEndian<quint32>(2, list.data());
    for (const TAclEntry& entry : AEntries) {
        char bytes[8];
        qToLittleEndian<quint16>(entry.Tag, bytes);
        qToLittleEndian<quint16>(entry.Perm, bytes + 2);
        qToLittleEndian<quint32>(entry.Id, bytes + 4);
        list.append(bytes, 8);
    }
    return list;
}

// The 0644 file of the issue: the colleague is granted writing, but the mask lets him read.
QByteArray ColleagueMayWriteList()
{
    return AccessList({{aUserObj, 6}, {aUser, 6, kColleague}, {aGroupObj, 4}, {aMask, 4}, {aOther, 4}});
}

// A shared folder's default list: the colleague may read and write every new file.
QByteArray SharedDefaultList()
{
    return AccessList({{aUserObj, 7}, {aUser, 6, kColleague}, {aGroupObj, 5}, {aMask, 7}, {aOther, 5}});
}

// Everything a save could change about one entry of a folder, as text for the comparison.
struct TEntry
{
    QByteArray Kind;
    QByteArray Content; // a file's bytes, a link's text
    uid_t Uid = 0;
    gid_t Gid = 0;
    mode_t Mode = 0;
    ino_t Inode = 0;
    nlink_t Links = 0;
    QMap<QByteArray, QByteArray> Attributes;

    // Kind, owner, group, mode, attributes and content.
    std::string Text() const
    {
        QByteArray text = Kind + " owner " + QByteArray::number(Uid) + ':' + QByteArray::number(Gid) +
                          " mode " + QByteArray::number(Mode & 07777, 8);
        for (auto it = Attributes.begin(); it != Attributes.end(); ++it)
            text += ' ' + it.key() + '=' + it.value().toHex();
        text += " content ";
        text += Content.size() <= 40
                    ? Content
                    : QByteArray::number(Content.size()) + " bytes " +
                          QCryptographicHash::hash(Content, QCryptographicHash::Sha256).toHex();
        return text.toStdString();
    }
};

QMap<QByteArray, QByteArray> Attributes(const QByteArray& APath)
{
    QMap<QByteArray, QByteArray> result;
    QByteArray names(65536, '\0');
    const ssize_t size = ::llistxattr(APath.constData(), names.data(), size_t(names.size()));
    if (size <= 0)
        return result;
    names.truncate(size);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t got =
            ::lgetxattr(APath.constData(), name.constData(), value.data(), size_t(value.size()));
        value.truncate(got < 0 ? 0 : got);
        result.insert(name, got < 0 ? QByteArray("(unreadable)") : value);
    }
    return result;
}

std::optional<TEntry> Entry(const QByteArray& APath)
{
    struct stat st;
    if (::lstat(APath.constData(), &st) != 0)
        return std::nullopt;
    TEntry entry;
    entry.Uid = st.st_uid;
    entry.Gid = st.st_gid;
    entry.Mode = st.st_mode;
    entry.Inode = st.st_ino;
    entry.Links = st.st_nlink;
    entry.Attributes = Attributes(APath);
    if (S_ISREG(st.st_mode)) {
        entry.Kind = "file";
        QFile file(QFile::decodeName(APath));
        entry.Content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    } else if (S_ISLNK(st.st_mode)) {
        entry.Kind = "link";
        QByteArray text(4096, '\0');
        const ssize_t length = ::readlink(APath.constData(), text.data(), size_t(text.size()));
        entry.Content = text.left(length < 0 ? 0 : length);
    } else {
        entry.Kind = S_ISDIR(st.st_mode) ? "folder" : "other";
    }
    return entry;
}

// Every entry below ARoot by its path relative to it (links not followed), but the filler
// of a small disk.
void Snapshot(const QByteArray& ARoot, const QByteArray& ARelative, QMap<QByteArray, TEntry>& AEntries)
{
    DIR* dir = ::opendir((ARoot + ARelative).constData());
    if (!dir)
        return;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == ".." || (ARelative.isEmpty() && name == Native(TSmallDisk::FillName())))
            continue;
        const QByteArray relative = ARelative + name;
        const std::optional<TEntry> entry = Entry(ARoot + relative);
        if (!entry)
            continue;
        AEntries.insert(relative, *entry);
        if (entry->Kind == "folder")
            Snapshot(ARoot, relative + '/', AEntries);
    }
    ::closedir(dir);
}

QMap<QByteArray, TEntry> Snapshot(const QString& ARoot)
{
    QMap<QByteArray, TEntry> entries;
    Snapshot(Native(ARoot), QByteArray(), entries);
    return entries;
}

// The temporary files of this class in AFolder: ".<name>.ostrana-<12 of 0-9 a-z>.tmp".
QByteArrayList TemporaryFiles(const QByteArray& AFolder)
{
    QByteArrayList found;
    DIR* dir = ::opendir(AFolder.constData());
    if (!dir)
        return found;
    while (const dirent* item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        const qsizetype random = name.size() - 4 - 12;
        if (random < 10 || !name.startsWith('.') || !name.endsWith(".tmp") ||
            name.mid(random - 9, 9) != ".ostrana-")
            continue;
        bool shaped = true;
        for (const char c : name.mid(random, 12))
            shaped = shaped && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
        if (shaped)
            found.append(name);
    }
    ::closedir(dir);
    return found;
}

// What is wrong with the temporary file in AFolder while the save writes it: there must
// be one besides those there before (AExisting), this user's, that nobody else may read,
// with a name of whole UTF-8 characters.
QString TemporaryFileProblems(const QByteArray& AFolder, const QByteArrayList& AExisting)
{
    QByteArrayList files = TemporaryFiles(AFolder);
    files.removeIf([&](const QByteArray& AName) { return AExisting.contains(AName); });
    if (files.size() != 1)
        return QStringLiteral("%1 temporary files while the file is written").arg(files.size());
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)strict.decode(files.first());
    if (strict.hasError())
        return QStringLiteral("temporary name cut inside a character");
    struct stat st;
    if (::lstat((AFolder + '/' + files.first()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("temporary file not found");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("temporary file of user %1").arg(st.st_uid);
    // With an access list the group bits are its mask: 0 means no one but the owner.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("temporary file with mode %1 while written")
            .arg(st.st_mode & 07777, 4, 8, QChar('0'));
    return QString();
}

// A folder of one case, open for all to enter, with the helpers that fill it.
class TScene
{
public:
    explicit TScene(bool AOnSmallDisk)
    {
        if (AOnSmallDisk) {
            FDisk = std::make_unique<TSmallDisk>();
            FRoot = FDisk->Path();
        } else {
            FRoot = FFolder.path() + '/';
        }
        ::chmod(Native(FRoot).constData(), 0755);
    }
    ~TScene()
    {
        for (const int fd : FHeld)
            ::close(fd);
        for (const QString& name : FProtected)
            ChangeFlags(name, 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
        // By the bytes of the names: QTemporaryDir leaves those that are no UTF-8.
        if (!FDisk && FFolder.isValid())
            ::nftw(
                Native(FFolder.path()).constData(),
                [](const char* APath, const struct stat*, int, FTW*) { return ::remove(APath); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }

    bool Ready() const { return FDisk ? FDisk->Mounted() : FFolder.isValid(); }
    TSmallDisk& Disk() { return *FDisk; }
    QString Path(const QString& AName = QString()) const { return FRoot + AName; }
    QByteArray NativePath(const QString& AName) const { return Native(Path(AName)); }

    void File(const QString& AName, const QByteArray& AContent, mode_t AMode = 0644, uid_t AUid = uid_t(-1),
              gid_t AGid = gid_t(-1))
    {
        const int fd = ::open(NativePath(AName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << AName.toStdString();
        ASSERT_EQ(::write(fd, AContent.constData(), size_t(AContent.size())), ssize_t(AContent.size()));
        ASSERT_EQ(::fchown(fd, AUid, AGid), 0);
        ASSERT_EQ(::fchmod(fd, AMode), 0);
        ::close(fd);
    }
    void Folder(const QString& AName, mode_t AMode = 0755, uid_t AUid = uid_t(-1), gid_t AGid = gid_t(-1))
    {
        ASSERT_EQ(::mkdir(NativePath(AName).constData(), 0700), 0) << AName.toStdString();
        ASSERT_EQ(::chown(NativePath(AName).constData(), AUid, AGid), 0);
        ASSERT_EQ(::chmod(NativePath(AName).constData(), AMode), 0);
    }
    void Link(const QString& AName, const QString& AText, uid_t AUid = uid_t(-1))
    {
        ASSERT_EQ(::symlink(Native(AText).constData(), NativePath(AName).constData()), 0)
            << AName.toStdString();
        ASSERT_EQ(::lchown(NativePath(AName).constData(), AUid, gid_t(-1)), 0);
    }
    // A file or a folder whose name is given as bytes, UTF-8 or not.
    void RawFile(const QByteArray& AName, const QByteArray& AContent)
    {
        const int fd =
            ::open((Native(FRoot) + AName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << AName.toStdString();
        ASSERT_EQ(::write(fd, AContent.constData(), size_t(AContent.size())), ssize_t(AContent.size()));
        ::close(fd);
    }
    void RawFolder(const QByteArray& AName)
    {
        ASSERT_EQ(::mkdir((Native(FRoot) + AName).constData(), 0755), 0) << AName.toStdString();
    }
    // Gives a file or a folder the attribute immutable or append-only (chattr +i, +a).
    void Protect(const QString& AName, int AFlag)
    {
        ASSERT_TRUE(ChangeFlags(AName, AFlag, 0)) << AName.toStdString() << ": " << std::strerror(errno);
        FProtected.append(AName);
    }
    void HardLink(const QString& AExisting, const QString& AName)
    {
        ASSERT_EQ(::link(NativePath(AExisting).constData(), NativePath(AName).constData()), 0);
    }
    void SetAttribute(const QString& AName, const char* AAttribute, const QByteArray& AValue)
    {
        ASSERT_EQ(::lsetxattr(NativePath(AName).constData(), AAttribute, AValue.constData(),
                              size_t(AValue.size()), 0),
                  0)
            << AName.toStdString() << ' ' << AAttribute << ": " << std::strerror(errno);
    }
    // Holds the file open and locked, as a save in progress does, while the scene lives.
    void Hold(const QString& AName)
    {
        const int fd = ::open(NativePath(AName).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        FHeld.push_back(fd);
    }

    // The file system takes user attributes and access lists.
    bool HasAccessLists() const
    {
        const QByteArray probe = NativePath(QStringLiteral("probe"));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray list = ColleagueMayWriteList();
        const bool result = ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0 &&
                            ::fsetxattr(fd, kAccessList, list.constData(), size_t(list.size()), 0) == 0;
        ::close(fd);
        ::unlink(probe.constData());
        return result;
    }

    // The file system takes the attributes immutable and append-only.
    bool HasProtection()
    {
        const QString probe = QStringLiteral("probe");
        File(probe, QByteArray());
        const bool result = ChangeFlags(probe, FS_APPEND_FL, 0) && ChangeFlags(probe, 0, FS_APPEND_FL);
        ::unlink(NativePath(probe).constData());
        return result;
    }

private:
    bool ChangeFlags(const QString& AName, int ASet, int AClear)
    {
        const int fd = ::open(NativePath(AName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        int flags = 0;
        const bool changed = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             (flags = (flags | ASet) & ~AClear, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        return changed;
    }

    QTemporaryDir FFolder;
    std::unique_ptr<TSmallDisk> FDisk;
    QString FRoot;
    std::vector<int> FHeld;
    QStringList FProtected;
};

// A user that a part of a case runs as: its id, its group and its further groups.
struct TUser
{
    uid_t Uid;
    gid_t Gid;
    std::vector<gid_t> Groups;
};
const TUser kMemberUser{kMember, kMemberGroup, {kMemberGroup, kTeam}};

// A child process that runs an action as another user and hands back what it returned.
struct TChild
{
    pid_t Pid = -1;
    int Channel = -1;
};

TChild StartAs(const TUser& AUser, const std::function<QByteArray()>& AAction)
{
    TChild started;
    int channel[2];
    const bool users = ::geteuid() == 0 && Users().Available() && Users().Write();
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return started;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result;
        if (users && !Users().Enter()) {
            result = "the user database could not be entered";
        } else if (::setgroups(AUser.Groups.size(), AUser.Groups.data()) != 0 || ::setgid(AUser.Gid) != 0 ||
                   ::setuid(AUser.Uid) != 0 || ::geteuid() != AUser.Uid) {
            result = "the user could not be changed";
        } else {
            try {
                result = AAction();
            } catch (...) {
                result = "unexpected exception";
            }
        }
        for (qsizetype done = 0; done < result.size();) {
            const ssize_t put = ::write(channel[1], result.constData() + done, size_t(result.size() - done));
            if (put <= 0)
                break;
            done += put;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    if (child < 0) {
        ::close(channel[0]);
        return started;
    }
    started.Pid = child;
    started.Channel = channel[0];
    return started;
}

// Waits for the child's end; what its action returned.
QByteArray Finish(TChild& AChild)
{
    if (AChild.Pid < 0)
        return "no child process";
    QByteArray result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(AChild.Channel, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.append(buffer, got);
    }
    ::close(AChild.Channel);
    int status = 0;
    while (::waitpid(AChild.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    AChild = TChild();
    return result;
}

// Runs AAction in a child process as AUser and hands back what it returned.
QByteArray RunAs(const TUser& AUser, const std::function<QByteArray()>& AAction)
{
    TChild child = StartAs(AUser, AAction);
    return Finish(child);
}

// Runs AAction in a child process as kMember (groups: his own and the team).
QByteArray RunAsMember(const std::function<QByteArray()>& AAction)
{
    return RunAs(kMemberUser, AAction);
}

enum TNeed : unsigned
{
    nRoot = 0x1,        // a second user, or files of other users
    nAccessLists = 0x2, // access lists and user attributes
    nSmallDisk = 0x4,   // a small file system of its own
    nProtection = 0x8,  // the attributes immutable and append-only (with nSmallDisk)
};

struct TCase
{
    const char* Name = "";
    unsigned Needs = 0;
    std::function<void(TScene&)> Prepare;
    QString Target;
    // The file that gets the content (Target when empty).
    QString Final;
    // Saved by kMember in a child process; else by this process.
    bool AsMember = false;
    // Stale temporary files that the save removes.
    QStringList Removed;
    // Further names of the final file (hard links) that show the new content.
    QStringList SameFile;
    // The old file is written in place (same inode), or replaced; no matter when unset.
    std::optional<bool> InPlace;
    QByteArray Content = "neuer Inhalt\n";
    mode_t Umask = 022;
    // Runs after the content was written, before the commit.
    std::function<void(TScene&)> BeforeCommit;
    // The expected message of the failure; the save must succeed where it is unset.
    std::function<QString(TScene&)> Error;
    // Further checks after the save.
    std::function<void(TScene&)> Check;
};

void PrintTo(const TCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Name;
}

QString NotCreated(const QString& AFile, const QString& ACause)
{
    return "Datei \"" + AFile + "\" kann nicht erstellt werden. " + ACause;
}

// The failure of a save of a file that exists.
QString NotSaved(const QString& AFile, const QString& ACause)
{
    return "Datei \"" + AFile + "\" kann nicht gespeichert werden. " + ACause;
}

// The longest start of ATarget in whole characters that a temporary name holds.
QByteArray StaleName(const QString& ATarget, const char* ARandom)
{
    QString part = ATarget;
    while (1 + part.toUtf8().size() + 9 + 12 + 4 > 255)
        part.chop(1);
    return '.' + part.toUtf8() + ".ostrana-" + ARandom + ".tmp";
}

// The kernel's own result: a file made by open() with 0666 under the current umask.
TEntry KernelNewFile(TScene& AScene, const QString& AName)
{
    const int fd =
        ::open(AScene.NativePath(AName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0);
    ::close(fd);
    TEntry entry = *Entry(AScene.NativePath(AName));
    ::unlink(AScene.NativePath(AName).constData());
    return entry;
}

std::vector<TCase> Cases()
{
    const QString longName = QString(251, QLatin1Char('n')) + ".dcx";
    const QString umlautName = QString(121, QChar(0xE4)) + ".dcx";
    std::vector<TCase> cases;
    const auto add = [&cases](const char* AName, const QString& ATarget) -> TCase& {
        TCase& c = cases.emplace_back();
        c.Name = AName;
        c.Target = ATarget;
        return c;
    };

    // 1: names of the user's own that only look like those of temporary files.
    {
        TCase& c = add("LookAlikeNamesSurvive", "anlage.dcx");
        c.Prepare = [](TScene& AScene) {
            AScene.File("anlage.dcx", "alt");
            for (const char* name :
                 {"anlage.dcx.alt.tmp", "anlage.dcx.backup.tmp", "anlage.dcx.1.tmp", "anlage.dcx.v2.tmp",
                  "anlage.dcx.kopie.tmp", "anlage.dcx.2024.tmp", "anlage.dcx.k3j2m1.tmp", ".anlage.dcx.tmp",
                  ".anlage.dcx.ostrana-k3j2m1.tmp", ".anlage.dcx.ostrana-K3J2M1K3J2M1.tmp",
                  ".anlage.dcx.ostrana-k3j2m1k3j2m1.tmp.bak", ".anlage.dcx.ostrana-k3j2m1k3j2m1x.tmp",
                  "anlage.dcx.ostrana-k3j2m1k3j2m1.tmp", ".anlage.dcx.ostrana-k3j2m1k3j2m1.old",
                  ".anlage.ostrana-k3j2m1k3j2m1.tmp", ".plan.dcx.ostrana-k3j2m1k3j2m1.tmp"})
                AScene.File(name, "eigene Datei");
            for (const char* name : {"anlage.dcx.ostrana-journal", ".anlage.dcx.ostrana-journal.bak",
                                     ".anlage.dcx.ostrana-Journal", ".anlage.ostrana-journal"})
                AScene.File(name, "eigene Datei");
            AScene.Folder(".anlage.dcx.ostrana-d0d0d0d0d0d0.tmp");
            AScene.Link(".anlage.dcx.ostrana-l0l0l0l0l0l0.tmp", "anlage.dcx.alt.tmp");
            // A save in progress.
            AScene.File(".anlage.dcx.ostrana-h0h0h0h0h0h0.tmp", "halb", 0600);
            AScene.Hold(".anlage.dcx.ostrana-h0h0h0h0h0h0.tmp");
            // Another user's.
            if (::geteuid() == 0)
                AScene.File(".anlage.dcx.ostrana-u0u0u0u0u0u0.tmp", "halb", 0600, kColleague);
            // Killed saves.
            AScene.File(".anlage.dcx.ostrana-k3j2m1k3j2m1.tmp", "halb", 0600);
            AScene.File(".anlage.dcx.ostrana-000000000000.tmp", "halb", 0644);
        };
        c.Removed = {".anlage.dcx.ostrana-k3j2m1k3j2m1.tmp", ".anlage.dcx.ostrana-000000000000.tmp"};
    }

    // 2: links followed as the kernel follows them; every link stays.
    {
        TCase& c = add("ChainOfLinks", "link1");
        c.Prepare = [](TScene& AScene) {
            AScene.File("real.txt", "alt");
            AScene.Link("link2", "real.txt");
            AScene.Link("link1", "link2");
        };
        c.Final = "real.txt";
    }
    {
        TCase& c = add("LinkWithDotDotInALinkedFolder", "docs/x.txt");
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("deep");
            AScene.Folder("deep/inner");
            AScene.File("deep/real.txt", "alt");
            AScene.File("real.txt", "fremd");
            AScene.Link("deep/inner/x.txt", "../real.txt");
            AScene.Link("docs", "deep/inner");
        };
        c.Final = "deep/real.txt";
    }
    {
        TCase& c = add("DanglingLinksMakeTheirEnd", "neu.txt");
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("sub");
            AScene.Link("neu.txt", "zwischen");
            AScene.Link("zwischen", AScene.Path("sub/angelegt.txt"));
        };
        c.Final = "sub/angelegt.txt";
        c.Check = [](TScene& AScene) {
            TEntry expected = KernelNewFile(AScene, "sub/referenz");
            expected.Content = "neuer Inhalt\n";
            EXPECT_EQ(Entry(AScene.NativePath("sub/angelegt.txt"))->Text(), expected.Text());
        };
    }
    {
        TCase& c = add("LoopOfLinks", "a");
        c.Prepare = [](TScene& AScene) {
            AScene.Link("a", "b");
            AScene.Link("b", "a");
        };
        c.Error = [](TScene& AScene) {
            return NotCreated(AScene.Path("a"), "Zu viele Ebenen symbolischer Verknüpfungen.");
        };
    }

    // A device, a pipe or a socket, named or at the end of a link, is no file that a save
    // may put a file of its own in the place of.
    const QString notAFile = "Der Pfad ist keine gewöhnliche Datei.";
    {
        TCase& c = add("PipeAsTarget", "rohr");
        c.Prepare = [](TScene& AScene) {
            ASSERT_EQ(::mkfifo(AScene.NativePath("rohr").constData(), 0644), 0);
        };
        c.Error = [=](TScene& AScene) { return NotSaved(AScene.Path("rohr"), notAFile); };
    }
    {
        TCase& c = add("LinkToADeviceFile", "ausgabe.log");
        c.Needs = nRoot;
        c.Prepare = [](TScene& AScene) {
            // The device of /dev/null, which takes anything written to it.
            ASSERT_EQ(::mknod(AScene.NativePath("null").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
            AScene.Link("ausgabe.log", "null");
        };
        c.Error = [=](TScene& AScene) { return NotSaved(AScene.Path("ausgabe.log"), notAFile); };
    }

    // 3: the new content is the owner's alone until it takes the old file's place.
    add("PrivateFile0600", "geheim.cfg").Prepare = [](TScene& AScene) {
        AScene.File("geheim.cfg", "alt", 0600);
    };
    add("ReadableFile0644", "anlage.cfg").Prepare = [](TScene& AScene) {
        AScene.File("anlage.cfg", "alt", 0644);
    };
    {
        TCase& c = add("NewFileUnderAnOpenUmask", "neu.cfg");
        c.Umask = 002;
        c.Check = [](TScene& AScene) {
            TEntry expected = KernelNewFile(AScene, "referenz");
            expected.Content = "neuer Inhalt\n";
            EXPECT_EQ(Entry(AScene.NativePath("neu.cfg"))->Text(), expected.Text());
        };
    }
    {
        TCase& c = add("NewFileInAFolderWithADefaultAccessList", "geteilt/neu.cfg");
        c.Needs = nAccessLists;
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("geteilt", 0775);
            AScene.SetAttribute("geteilt", kDefaultAccessList, SharedDefaultList());
        };
        c.Check = [](TScene& AScene) {
            TEntry expected = KernelNewFile(AScene, "geteilt/referenz");
            expected.Content = "neuer Inhalt\n";
            EXPECT_EQ(Entry(AScene.NativePath("geteilt/neu.cfg"))->Text(), expected.Text());
        };
    }

    // 4: owner, group, access list and attributes stay; where a new file cannot have them,
    // the old one is written in place.
    {
        TCase& c = add("FileWithoutAccessListInAFolderWithADefaultOne", "geteilt/anlage.cfg");
        c.Needs = nAccessLists;
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("geteilt", 0775);
            AScene.SetAttribute("geteilt", kDefaultAccessList, SharedDefaultList());
            AScene.File("geteilt/anlage.cfg", "alt", 0640);
            ASSERT_EQ(::removexattr(AScene.NativePath("geteilt/anlage.cfg").constData(), kAccessList), 0);
        };
        c.InPlace = false;
    }
    {
        TCase& c = add("AccessListAndAttributeOf0644File", "anlage.dcx");
        c.Needs = nAccessLists;
        c.Prepare = [](TScene& AScene) {
            AScene.File("anlage.dcx", "alt", 0644);
            AScene.SetAttribute("anlage.dcx", kAccessList, ColleagueMayWriteList());
            AScene.SetAttribute("anlage.dcx", "user.kommentar", "Tank 3");
        };
        c.InPlace = false;
    }
    const auto teamFile = [&add](const char* AName, mode_t AMode, uid_t AOwner, gid_t AGroup, bool AAsMember,
                                 bool AInPlace) {
        TCase& c = add(AName, "team/anlage.cfg");
        c.Needs = nRoot;
        c.Prepare = [=](TScene& AScene) {
            AScene.Folder("team", 0770, 0, kTeam);
            AScene.File("team/anlage.cfg", "alt", AMode, AOwner, AGroup);
        };
        c.AsMember = AAsMember;
        c.InPlace = AInPlace;
    };
    teamFile("OwnFileOfTheTeam0640", 0640, kMember, kTeam, true, false);
    teamFile("ColleaguesFileOfTheTeam0660", 0660, kColleague, kTeam, true, true);
    teamFile("OwnFileOfAGroupTheUserIsNotIn", 0640, kMember, kColleagueGroup, true, true);
    teamFile("AdministratorSavesAnotherUsersFile", 0640, kColleague, kTeam, false, false);
    {
        TCase& c = add("FileWithASecondHardLink", "anlage.cfg");
        c.Prepare = [](TScene& AScene) {
            AScene.File("anlage.cfg", "alt", 0644);
            AScene.HardLink("anlage.cfg", "verweis.cfg");
        };
        c.SameFile = {"verweis.cfg"};
        c.InPlace = true;
    }
    // A write in place that fails puts the old content back; one that finds no room for
    // the copy of the old content leaves the file alone.
    const auto fullDisk = [&add](const char* AName, bool ARoomForTheCopy) {
        TCase& c = add(AName, "anlage.cfg");
        c.Needs = nRoot | nSmallDisk;
        c.Prepare = [](TScene& AScene) {
            AScene.File("anlage.cfg", QByteArray(4096, 'a'), 0644);
            AScene.HardLink("anlage.cfg", "verweis.cfg");
        };
        c.Content = QByteArray(3 * 4096, 'n');
        c.BeforeCommit = [ARoomForTheCopy](TScene& AScene) {
            ASSERT_TRUE(AScene.Disk().Fill());
            if (!ARoomForTheCopy)
                return;
            // One page free: room for the old content, none for the new.
            const QByteArray fill = AScene.NativePath(TSmallDisk::FillName());
            struct stat st;
            ASSERT_EQ(::stat(fill.constData(), &st), 0);
            ASSERT_EQ(::truncate(fill.constData(), st.st_size - 4096), 0);
        };
        c.Error = [](TScene& AScene) { return NotSaved(AScene.Path("anlage.cfg"), SysErrorMessage(ENOSPC)); };
    };
    fullDisk("FailedWriteInPlaceRestoresTheOldContent", true);
    fullDisk("NoRoomForTheCopyOfTheOldContent", false);

    // 5: every name the file system holds can be saved.
    {
        TCase& c = add("NameOf255Bytes", longName);
        const QString stale = QFile::decodeName(StaleName(longName, "000000000000"));
        c.Prepare = [longName, stale](TScene& AScene) {
            AScene.File(longName, "alt");
            AScene.File(stale, "halb");
        };
        c.Removed = {stale};
    }
    {
        TCase& c = add("NameOf121UmlautsAndDcx", umlautName);
        const QString stale = QFile::decodeName(StaleName(umlautName, "000000000000"));
        c.Prepare = [stale](TScene& AScene) { AScene.File(stale, "halb"); };
        c.Removed = {stale};
    }

    // 8: the folder is the obstacle, and the message says so.
    {
        TCase& c = add("WritableFileInAFolderThatMayNotBeWritten", "gesperrt/anlage.cfg");
        c.Needs = nRoot;
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("gesperrt", 0755, 0, 0);
            AScene.File("gesperrt/anlage.cfg", "alt", 0666, kMember, kMemberGroup);
        };
        c.AsMember = true;
        c.Error = [](TScene& AScene) {
            return NotSaved(AScene.Path("gesperrt/anlage.cfg"),
                            "In das Verzeichnis \"" + QFileInfo(AScene.Path("gesperrt")).canonicalFilePath() +
                                "\" darf nicht geschrieben werden.");
        };
    }

    // 9: a link in a sticky folder that everyone may write (/tmp) is followed as the kernel
    // follows it with fs.protected_symlinks=1, whatever the machine's setting: as the file's
    // name, or at a later step of the name's chain, only the saver's own and the folder
    // owner's. Another user's link could lead the save to a file of the saver's own
    // elsewhere. A link to a folder on the way is followed whoever owns it, as by the kernel:
    // another user could as well make that folder and plant the name's link in it.
    enum TPlanted
    {
        plName,        // tmp/bericht.dcx -> home/anlage.dcx
        plFolder,      // tmp/ablage -> home
        plLaterInChain // tmp/bericht.dcx (the saver's own) -> weiter.dcx -> home/anlage.dcx
    };
    const auto sharedFolderLink = [&add](const char* AName, const QString& ATarget, mode_t AFolderMode,
                                         uid_t AFolderOwner, uid_t ALinkOwner, TPlanted APlanted,
                                         const char* ARefusedLink) {
        TCase& c = add(AName, ATarget);
        c.Needs = nRoot;
        c.Prepare = [=](TScene& AScene) {
            AScene.Folder("tmp", AFolderMode, AFolderOwner, 0);
            AScene.Folder("home", 0755, kMember, kMemberGroup);
            AScene.File("home/anlage.dcx", "alt", 0644, kMember, kMemberGroup);
            switch (APlanted) {
            case plName:
                AScene.Link("tmp/bericht.dcx", AScene.Path("home/anlage.dcx"), ALinkOwner);
                break;
            case plFolder:
                AScene.Link("tmp/ablage", AScene.Path("home"), ALinkOwner);
                break;
            case plLaterInChain:
                AScene.Link("tmp/bericht.dcx", "weiter.dcx", kMember);
                AScene.Link("tmp/weiter.dcx", AScene.Path("home/anlage.dcx"), ALinkOwner);
                break;
            }
        };
        c.AsMember = true;
        if (ARefusedLink) {
            c.Error = [=](TScene& AScene) {
                return NotCreated(
                    AScene.Path(ATarget),
                    "Die Verknüpfung \"" + QFileInfo(AScene.Path("tmp")).canonicalFilePath() + '/' +
                        ARefusedLink +
                        "\" in einem gemeinsam genutzten Verzeichnis gehört einem anderen Benutzer "
                        "und wird nicht verfolgt.");
            };
        } else {
            c.Final = "home/anlage.dcx";
        }
    };
    sharedFolderLink("AnotherUsersLinkInASharedFolder", "tmp/bericht.dcx", 01777, 0, kColleague, plName,
                     "bericht.dcx");
    sharedFolderLink("AnotherUsersLinkLaterInTheChainInASharedFolder", "tmp/bericht.dcx", 01777, 0,
                     kColleague, plLaterInChain, "weiter.dcx");
    sharedFolderLink("AnotherUsersLinkToAFolderInASharedFolder", "tmp/ablage/anlage.dcx", 01777, 0,
                     kColleague, plFolder, nullptr);
    sharedFolderLink("OwnLinkInASharedFolder", "tmp/bericht.dcx", 01777, 0, kMember, plName, nullptr);
    sharedFolderLink("OwnLinkToAFolderInASharedFolder", "tmp/ablage/anlage.dcx", 01777, 0, kMember, plFolder,
                     nullptr);
    sharedFolderLink("OwnLinksInTheChainInASharedFolder", "tmp/bericht.dcx", 01777, 0, kMember,
                     plLaterInChain, nullptr);
    sharedFolderLink("FolderOwnersLinkInASharedFolder", "tmp/bericht.dcx", 01777, kColleague, kColleague,
                     plName, nullptr);
    sharedFolderLink("AnotherUsersLinkInAFolderThatIsNotSticky", "tmp/bericht.dcx", 0777, 0, kColleague,
                     plName, nullptr);

    // 10: causes the user understands. The user's own file that he made read-only.
    {
        TCase& c = add("OwnWriteProtectedFile", "eigen/anlage.dcx");
        c.Needs = nRoot;
        c.Prepare = [](TScene& AScene) {
            AScene.Folder("eigen", 0755, kMember, kMemberGroup);
            AScene.File("eigen/anlage.dcx", "alt", 0444, kMember, kMemberGroup);
        };
        c.AsMember = true;
        c.Error = [](TScene& AScene) {
            return NotSaved(AScene.Path("eigen/anlage.dcx"), "Die Datei ist schreibgeschützt.");
        };
    }
    // A file or a folder that is immutable or append-only (chattr +i, +a) is found before
    // anything is written: in such a folder a temporary file could neither take the
    // file's place nor be removed again.
    const auto protectedFile = [&add](const char* AName, int AFlag) {
        TCase& c = add(AName, "anlage.cfg");
        c.Needs = nRoot | nSmallDisk | nProtection;
        c.Prepare = [AFlag](TScene& AScene) {
            AScene.File("anlage.cfg", "alt");
            AScene.Protect("anlage.cfg", AFlag);
        };
        c.Error = [](TScene& AScene) {
            return NotSaved(AScene.Path("anlage.cfg"), "Die Datei ist gegen Änderungen geschützt.");
        };
    };
    protectedFile("ImmutableFile", FS_IMMUTABLE_FL);
    protectedFile("AppendOnlyFile", FS_APPEND_FL);
    const auto protectedFolder = [&add](const char* AName, int AFlag, bool AExisting) {
        TCase& c = add(AName, "archiv/anlage.cfg");
        c.Needs = nRoot | nSmallDisk | nProtection;
        c.Prepare = [=](TScene& AScene) {
            AScene.Folder("archiv");
            if (AExisting)
                AScene.File("archiv/anlage.cfg", "alt");
            AScene.Protect("archiv", AFlag);
        };
        c.Error = [AExisting](TScene& AScene) {
            return (AExisting ? NotSaved : NotCreated)(
                AScene.Path("archiv/anlage.cfg"),
                "Das Verzeichnis \"" + QFileInfo(AScene.Path("archiv")).canonicalFilePath() +
                    "\" ist gegen Änderungen geschützt: darin kann keine Datei gespeichert werden.");
        };
    };
    protectedFolder("FileInAnAppendOnlyFolder", FS_APPEND_FL, true);
    protectedFolder("NewFileInAnAppendOnlyFolder", FS_APPEND_FL, false);
    protectedFolder("FileInAnImmutableFolder", FS_IMMUTABLE_FL, true);

    // 11: a name whose bytes are no UTF-8 reads with U+FFFD in their place; saved under that
    // text, it would make or replace another file than the one picked.
    const QString notExact =
        "Der Name enthält Zeichen, die nicht als UTF-8 kodiert sind, und kann nicht genau "
        "wiedergegeben werden. Bitte benennen Sie die Datei oder das Verzeichnis um.";
    const QByteArray replacement = "\xef\xbf\xbd"; // U+FFFD in UTF-8
    const auto name = [&add, notExact](const char* ACase, const char* ATarget, const QByteArrayList& AFiles,
                                       bool ASaved) {
        // As the name reads in a path: read alone, a byte order mark at its start is lost.
        const QString target = QFile::decodeName('/' + QByteArray(ATarget)).mid(1);
        TCase& c = add(ACase, target);
        c.Prepare = [AFiles](TScene& AScene) {
            for (const QByteArray& file : AFiles) {
                const qsizetype slash = file.lastIndexOf('/');
                struct stat st;
                if (slash > 0 && ::lstat((AScene.NativePath("") + file.left(slash)).constData(), &st) != 0)
                    AScene.RawFolder(file.left(slash));
                AScene.RawFile(file, "alt " + file);
            }
        };
        if (!ASaved)
            c.Error = [target, notExact](TScene& AScene) {
                return NotCreated(AScene.Path(target), notExact);
            };
    };
    name("NameThatIsNoUtf8", "conf\xff.dcx", {"conf\xff.dcx"}, false);
    name("NameThatIsNoUtf8BesideOneThatReadsTheSame", "conf\xfe.dcx",
         {"conf\xfe.dcx", "conf" + replacement + ".dcx"}, false);
    name("FolderNameThatIsNoUtf8", "D\xfcsseldorf/anlage.dcx",
         {"D\xfcsseldorf/anlage.dcx", "D" + replacement + "sseldorf/anlage.dcx"}, false);
    const QByteArray markedName = QByteArray("\xef\xbb\xbf") + "conf\xfe.dcx"; // U+FEFF first
    name("NameStartingWithAByteOrderMarkThatIsNoUtf8", markedName.constData(), {markedName}, false);
    // A name that really holds U+FFFD is carried exactly.
    name("NameHoldingTheReplacementCharacter", "conf\xef\xbf\xbd.dcx", {"conf" + replacement + ".dcx"}, true);
    return cases;
}

class TReplacingFileCase : public ::testing::TestWithParam<TCase>
{
};

TEST_P(TReplacingFileCase, ChangesTheSavedFileAndNothingElse)
{
    const TCase& c = GetParam();
    if ((c.Needs & nRoot) && ::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: runs as root only";
    TScene scene(c.Needs & nSmallDisk);
    if (c.Needs & nSmallDisk && !scene.Ready())
        GTEST_SKIP() << "no right to mount a file system";
    ASSERT_TRUE(scene.Ready());
    if ((c.Needs & nAccessLists) && !scene.HasAccessLists())
        GTEST_SKIP() << "the file system has no extended attributes or access lists";
    if ((c.Needs & nProtection) && !scene.HasProtection())
        GTEST_SKIP() << "the file system has no attributes immutable and append-only";

    const mode_t oldUmask = ::umask(c.Umask);
    struct TRestore
    {
        mode_t Mask;
        ~TRestore() { ::umask(Mask); }
    } restore{oldUmask};

    if (c.Prepare)
        c.Prepare(scene);
    if (HasFatalFailure())
        return;
    const QMap<QByteArray, TEntry> before = Snapshot(scene.Path());
    const QString final = c.Final.isEmpty() ? c.Target : c.Final;
    const QByteArray finalFolder = Native(QFileInfo(scene.Path(final)).absolutePath());

    const QByteArrayList existing = TemporaryFiles(finalFolder);
    const auto save = [&]() -> QByteArray {
        QString problems;
        QString error;
        try {
            TQxReplacingFile::Write(scene.Path(c.Target), [&](QIODevice& AFile) {
                AFile.write(c.Content);
                problems = TemporaryFileProblems(finalFolder, existing);
                if (c.BeforeCommit)
                    c.BeforeCommit(scene);
            });
        } catch (const Exception& e) {
            error = e.Message();
        }
        return problems.toUtf8() + '\0' + error.toUtf8();
    };
    const QByteArray result = c.AsMember ? RunAsMember(save) : save();
    const qsizetype split = result.indexOf('\0');
    ASSERT_GE(split, 0) << result.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.left(split)), QString()) << "while the file was written";
    const QString error = QString::fromUtf8(result.mid(split + 1));
    EXPECT_EQ(error, c.Error ? c.Error(scene) : QString());

    QMap<QByteArray, TEntry> after = Snapshot(scene.Path());
    const bool saved = !c.Error;
    QStringList changed = c.SameFile;
    changed << final;
    for (const QString& name : changed) {
        if (!saved)
            break;
        SCOPED_TRACE(name.toStdString());
        const QByteArray key = Native(name);
        ASSERT_TRUE(after.contains(key));
        const TEntry now = after.take(key);
        EXPECT_EQ(now.Content, c.Content);
        if (!before.contains(key))
            continue;
        TEntry expected = before.value(key);
        expected.Content = c.Content;
        EXPECT_EQ(now.Text(), expected.Text());
        if (c.InPlace) {
            EXPECT_EQ(now.Inode == expected.Inode, *c.InPlace) << "written in place";
        }
        if (c.InPlace == true) {
            EXPECT_EQ(now.Links, expected.Links);
        }
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QString name = QFile::decodeName(it.key());
        if (saved && changed.contains(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        if (c.Removed.contains(name)) {
            EXPECT_FALSE(after.contains(it.key())) << "a stale temporary file stays";
            continue;
        }
        ASSERT_TRUE(after.contains(it.key())) << "removed";
        EXPECT_EQ(after.take(it.key()).Text(), it.value().Text());
    }
    EXPECT_EQ(QFile::decodeName(after.keys().join(' ')).toStdString(), "") << "entries that the save left";
    if (c.Check && saved)
        c.Check(scene);
}

// The writers that report a failed save with their own message (a copy, a file of the
// desktop registration) name the folder where no file may be made as the save does.
TEST(TQxReplacingFile, EveryWriterNamesTheFolderThatMayNotBeWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: runs as root only";
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath() + "/gesperrt";
    const QString target = folder + "/anlage.cfg";
    const QString source = temp.path() + "/quelle.cfg";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(Native(temp.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(Native(folder).constData(), 0755), 0);
    for (const QString& name : {target, source}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alt");
        file.close();
        ASSERT_EQ(::chmod(Native(name).constData(), 0666), 0);
    }
    const QString cause = "In das Verzeichnis \"" + folder + "\" darf nicht geschrieben werden.";
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"Write", [&] { TQxReplacingFile::Write(target, QByteArray("neu")); }},
        {"Copy", [&] { QxFileUtils::Copy(source, target, true); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const QByteArray message = RunAsMember([&]() -> QByteArray {
            try {
                write();
            } catch (const Exception& e) {
                return e.Message().toUtf8();
            }
            return "saved";
        });
        EXPECT_TRUE(QString::fromUtf8(message).contains(cause)) << message.toStdString();
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "alt");
    }
}

// A target that another program turned into a link or a pipe while the save wrote its
// content is left as it is now: the save fails, and the link keeps its text and its file.
TEST(TQxReplacingFile, ATargetThatBecameNoFileMeanwhileIsLeftAlone)
{
    const std::vector<std::pair<const char*, std::function<int(const QByteArray&)>>> kinds = {
        {"link", [](const QByteArray& AName) { return ::symlink("fremd.txt", AName.constData()); }},
        {"pipe", [](const QByteArray& AName) { return ::mkfifo(AName.constData(), 0644); }},
    };
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString target = temp.path() + "/anlage.cfg";
        const QByteArray name = Native(target);
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("alt");
            QFile other(temp.path() + "/fremd.txt");
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("fremd");
        }
        QString error;
        try {
            TQxReplacingFile::Write(target, [&](QIODevice& AFile) {
                AFile.write("neu");
                ASSERT_EQ(::unlink(name.constData()), 0);
                ASSERT_EQ(make(name), 0);
            });
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, NotSaved(target, "Der Pfad ist keine gewöhnliche Datei."));
        const std::optional<TEntry> now = Entry(name);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->Kind.toStdString(), kind == std::string("link") ? "link" : "other");
        EXPECT_EQ(now->Mode & 07777, kind == std::string("link") ? 0777u : 0644u);
        EXPECT_EQ(Entry(Native(temp.path() + "/fremd.txt"))->Content.toStdString(), "fremd");
        EXPECT_EQ(TemporaryFiles(Native(temp.path())), QByteArrayList());
    }
}

// The temporary files of killed saves are looked for where a save would write: through a
// link in a shared folder only where a save follows it.
TEST(TQxReplacingFile, StaleTemporariesAreLookedForWhereTheSaveWouldWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: runs as root only";
    for (const uid_t linkOwner : {kColleague, kMember}) {
        SCOPED_TRACE(linkOwner);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        scene.Folder("tmp", 01777, 0, 0);
        scene.Folder("home", 0755, kMember, kMemberGroup);
        scene.File("home/anlage.dcx", "alt", 0644, kMember, kMemberGroup);
        scene.File("home/.anlage.dcx.ostrana-000000000000.tmp", "halb", 0600, kMember, kMemberGroup);
        scene.Link("tmp/bericht.dcx", scene.Path("home/anlage.dcx"), linkOwner);
        const QString target = scene.Path("tmp/bericht.dcx");
        EXPECT_EQ(RunAsMember([&] {
                      TQxReplacingFile::RemoveStaleTemporaries(target);
                      return QByteArray("done");
                  }),
                  "done");
        EXPECT_EQ(TemporaryFiles(scene.NativePath("home")).size(), linkOwner == kMember ? 0 : 1);
    }
}

// The process APid holds the file AInode open.
bool HoldsOpen(pid_t APid, ino_t AInode)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(APid);
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::System)) {
        struct stat st;
        if (::stat(Native(folder + '/' + entry).constData(), &st) == 0 && st.st_ino == AInode)
            return true;
    }
    return false;
}

// Two saves that write the same file in place at once (two members of a team saving a
// colleague's file, a file with a second hard link) take turns: each leaves its whole
// content, never a mix of both. A save that finds the file held waits until it is free.
TEST(TQxReplacingFile, SavesInPlaceOfTheSameFileTakeTurns)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.path() + "/anlage.cfg";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alt");
    }
    ASSERT_EQ(::link(Native(target).constData(), Native(temp.path() + "/verweis.cfg").constData()), 0);
    // The save waits as long as it takes: the test ends the wait.
    const int previousWait = TQxReplacingFile::SetLockWait(24 * 3600 * 1000);
    const auto restoreWait = qScopeGuard([previousWait] { TQxReplacingFile::SetLockWait(previousWait); });
    // Another save in progress writes the file in place and holds it meanwhile.
    const int other = ::open(Native(target).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const auto closeOther = qScopeGuard([other] { ::close(other); });
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    struct stat st;
    ASSERT_EQ(::fstat(other, &st), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other save's lock stays with the parent's handle.
        ::close(other);
        int result = 0;
        try {
            TQxReplacingFile::Write(target, QByteArray("neuer Inhalt"));
        } catch (...) {
            result = 1;
        }
        ::_exit(result);
    }
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(WaitFor([&] {
        ended = ended || ::waitpid(child, &status, WNOHANG) == child;
        return ended || HoldsOpen(child, st.st_ino);
    })) << "the save neither opened the file nor ended";
    // A save that does not wait for the other one writes at once: it is given a moment to.
    if (!ended) {
        ::usleep(500 * 1000);
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    EXPECT_FALSE(ended) << "the save did not wait for the other one";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "alt") << "written while another save held the file";
    file.close();

    // The other save has ended: this one writes now.
    ::flock(other, LOCK_UN);
    if (!ended)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "neuer Inhalt");
}

// ---------------------------------------------------------------------------------------
// Saves that write the file in place under a journal, saves that take turns, files that
// another program holds.

// A content of ASize bytes of AFill, in lines.
QByteArray Filled(char AFill, qsizetype ASize)
{
    QByteArray content(ASize, AFill);
    for (qsizetype at = 63; at < ASize; at += 64)
        content[at] = '\n';
    return content;
}

// A content told by its runs of equal bytes (line ends not counted): "a*300000" or
// "n*65536 a*234464", so that a mix of two contents shows as such.
std::string Runs(const QByteArray& AContent)
{
    std::string text;
    char last = 0;
    qsizetype count = 0;
    const auto flush = [&] {
        if (count > 0)
            text += (text.empty() ? "" : " ") + std::string(1, last) + '*' + std::to_string(count);
    };
    for (const char c : AContent) {
        if (c == '\n')
            continue;
        if (c != last) {
            flush();
            last = c;
            count = 0;
        }
        ++count;
    }
    flush();
    return text;
}

QByteArray ReadRaw(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteRaw(const QString& AFileName, const QByteArray& AContent)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(AContent), AContent.size());
}

// Loads the file through the file utilities as every reader of data files does: its content
// and the notices given meanwhile.
std::pair<QByteArray, QStringList> LoadWithNotices(const QString& AFileName)
{
    TQxFileNoticeCollector notices;
    QFile file(AFileName);
    try {
        QxOpenFile(file, QIODevice::ReadOnly);
    } catch (const Exception& e) {
        return {"(not opened: " + e.Message().toUtf8() + ')', notices.Notices()};
    }
    return {file.readAll(), notices.Notices()};
}

// The entries of AFolder without the temporary files of killed saves.
QSet<QString> EntriesButTemporaries(const QString& AFolder)
{
    QSet<QString> entries = FolderEntries(AFolder);
    for (const QByteArray& name : TemporaryFiles(Native(AFolder)))
        entries.remove(QFile::decodeName(name));
    return entries;
}

// The names of the journals of saves in place in AFolder: ".<name>.ostrana-<12 of 0-9 a-z>.journal".
QStringList JournalsIn(const QString& AFolder)
{
    static const QRegularExpression form(QStringLiteral("^\\..+\\.ostrana-[0-9a-z]{12}\\.journal$"));
    QStringList names;
    for (const QString& name : FolderEntries(AFolder))
        if (form.match(name).hasMatch())
            names.append(name);
    names.sort();
    return names;
}

// The entries with the random parts of the names of temporary files and journals shown as
// "*": ".anlage.dcx.ostrana-*.journal".
QSet<QString> Shapes(const QSet<QString>& AEntries)
{
    static const QRegularExpression random(QStringLiteral("\\.ostrana-[0-9a-z]{12}\\.(tmp|journal)$"));
    QSet<QString> shapes;
    for (QString name : AEntries)
        shapes.insert(name.replace(random, QStringLiteral(".ostrana-*.\\1")));
    return shapes;
}

QString Undone(const QString& AFileName)
{
    return "Das letzte Speichern der Datei \"" + AFileName +
           "\" wurde unterbrochen; ihr vorheriger Inhalt wurde wiederhergestellt.";
}

// The old and the new content of the cases: several parts of the copy's size each, so that
// a part written leaves a mix of both.
const QByteArray& OldContent()
{
    static const QByteArray content = Filled('a', 300000);
    return content;
}
const QByteArray& NewContent()
{
    static const QByteArray content = Filled('n', 280000);
    return content;
}

enum TNext
{
    xLoad, // the next load of the file
    xSave, // the next save of it
};

struct TKillCase
{
    const char* Name;
    // Where the save that writes the file in place is killed.
    const char* Step;
    TNext Next;
    // The killed save had put its journal in place, and what comes next undoes it.
    bool Undone = true;
    // Saves killed one after the other.
    int Kills = 1;
};

void PrintTo(const TKillCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Name;
}

class TKilledSaveCase : public ::testing::TestWithParam<TKillCase>
{
};

// A save of a file with a second link writes it in place. Killed at any step of that, it
// leaves at most one journal; the next load gets the whole old content, the next save
// writes its whole content, and both put the old content back into the file first and say
// so. Afterwards no journal is left.
TEST_P(TKilledSaveCase, LeavesTheWholeOldOrNewContentAndNoJournal)
{
    const TKillCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    for (int kill = 0; kill < c.Kills; ++kill)
        ASSERT_TRUE(SaveKilledAt(target, NewContent(), c.Step)) << "the save was not killed at " << c.Step;
    QSet<QString> expected{"anlage.dcx", "verweis.dcx"};
    if (c.Undone)
        expected << ".anlage.dcx.ostrana-*.journal";
    EXPECT_EQ(Shapes(EntriesButTemporaries(folder)), expected) << "what the killed save left beside the file";

    QStringList notices;
    QByteArray content = "neuer Inhalt\n";
    if (c.Next == xLoad) {
        QByteArray loaded;
        std::tie(loaded, notices) = LoadWithNotices(target);
        EXPECT_EQ(Runs(loaded), Runs(OldContent())) << "loaded";
        content = OldContent();
    } else {
        TQxFileNoticeCollector collector;
        try {
            TQxReplacingFile::Write(target, content);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
        notices = collector.Notices();
    }
    EXPECT_EQ(Runs(ReadRaw(target)), Runs(content));
    EXPECT_EQ(Runs(ReadRaw(folder + "/verweis.dcx")), Runs(content));
    EXPECT_EQ(notices, c.Undone ? QStringList{Undone(target)} : QStringList());
    // The temporary files of the killed saves go with the next save.
    EXPECT_EQ(c.Next == xLoad ? EntriesButTemporaries(folder) : FolderEntries(folder),
              (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
}

std::vector<TKillCase> KillCases()
{
    using R = TQxReplacingFile;
    return {
        {"JournalNotYetInPlaceThenLoad", R::StepJournalCopied, xLoad, false},
        {"JournalNotYetInPlaceThenSave", R::StepJournalCopied, xSave, false},
        {"JournalInPlaceThenLoad", R::StepJournalReady, xLoad},
        {"JournalInPlaceThenSave", R::StepJournalReady, xSave},
        {"PartWrittenThenLoad", R::StepPartWritten, xLoad},
        {"PartWrittenThenSave", R::StepPartWritten, xSave},
        {"AllWrittenThenLoad", R::StepWritten, xLoad},
        {"AllWrittenThenSave", R::StepWritten, xSave},
        {"TwoSavesKilledThenLoad", R::StepPartWritten, xLoad, true, 2},
    };
}

INSTANTIATE_TEST_SUITE_P(TQxReplacingFile, TKilledSaveCase, ::testing::ValuesIn(KillCases()),
                         [](const ::testing::TestParamInfo<TKillCase>& AInfo) {
                             return std::string(AInfo.param.Name);
                         });

// A write in place that fails puts the old content back from the journal. Where that fails
// too, the error says that the file may be damaged and names the journal, which keeps the
// old content until the next load puts it back.
TEST(TQxReplacingFile, AFailedWriteInPlaceIsUndoneOrNamesTheJournal)
{
    for (const bool rollBackFails : {false, true}) {
        SCOPED_TRACE(rollBackFails ? "the old content cannot be put back" : "the write fails");
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";
        WriteRaw(target, OldContent());
        ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
        const auto previous = TQxReplacingFile::SetStepHook([rollBackFails](const char* AStep) {
            if (std::strcmp(AStep, TQxReplacingFile::StepPartWritten) == 0)
                return EIO;
            return rollBackFails && std::strcmp(AStep, TQxReplacingFile::StepRollBack) == 0 ? EIO : 0;
        });
        QString error;
        try {
            TQxReplacingFile::Write(target, NewContent());
        } catch (const Exception& e) {
            error = e.Message();
        }
        TQxReplacingFile::SetStepHook(previous);
        if (!rollBackFails) {
            EXPECT_EQ(error, NotSaved(target, SysErrorMessage(EIO)));
            EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
            EXPECT_EQ(FolderEntries(folder), (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
            continue;
        }
        const QStringList journals = JournalsIn(folder);
        ASSERT_EQ(journals.size(), 1) << "the journal that keeps the old content";
        EXPECT_EQ(error,
                  NotSaved(target, SysErrorMessage(EIO) +
                                       " Die Datei ist möglicherweise beschädigt; ihr vorheriger Inhalt "
                                       "steht in \"" +
                                       folder + '/' + journals.first() + "\"."));
        EXPECT_NE(Runs(ReadRaw(target)), Runs(OldContent()));
        const auto [loaded, notices] = LoadWithNotices(target);
        EXPECT_EQ(Runs(loaded), Runs(OldContent()));
        EXPECT_EQ(notices, QStringList{Undone(target)});
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
        EXPECT_EQ(FolderEntries(folder), (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
    }
}

// A save in place whose journal cannot be removed once the file is whole empties it: the save
// succeeds, and no later load or save takes the empty file for a journal and puts the old
// content back over the new one.
TEST(TQxReplacingFile, AJournalThatCannotBeRemovedAfterTheWriteUndoesNothingLater)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    const auto previous = TQxReplacingFile::SetStepHook([](const char* AStep) {
        return std::strcmp(AStep, TQxReplacingFile::StepJournalRemoved) == 0 ? EPERM : 0;
    });
    EXPECT_NO_THROW(TQxReplacingFile::Write(target, NewContent()));
    TQxReplacingFile::SetStepHook(previous);
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1);
    EXPECT_EQ(ReadRaw(folder + '/' + journals.first()), QByteArray())
        << "the journal still holds its content";
    const auto [loaded, notices] = LoadWithNotices(target);
    EXPECT_EQ(Runs(loaded), Runs(NewContent()));
    EXPECT_EQ(notices, QStringList());
    TQxFileNoticeCollector saveNotices;
    EXPECT_NO_THROW(TQxReplacingFile::Write(target, QByteArray("danach")));
    EXPECT_EQ(saveNotices.Notices(), QStringList());
    EXPECT_EQ(ReadRaw(target), "danach");
}

// A load that cannot put the old content of a dead save back into the file (the disk is
// full) reads it from the journal, which stays, and does not claim that the file stayed as
// it was: part of the old content may be in it now. The next load with room puts it all
// back.
TEST(TQxReplacingFile, ALoadThatCannotPutTheOldContentBackOnAFullDiskSaysSo)
{
    TSmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a file system";
    const QString folder = QFileInfo(disk.Path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    const QByteArray old = Filled('a', 20000);
    WriteRaw(target, old);
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    ASSERT_TRUE(SaveKilledAt(target, Filled('n', 4000), TQxReplacingFile::StepWritten));
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1);
    const QString journal = folder + '/' + journals.first();
    ASSERT_TRUE(disk.Fill());

    auto [loaded, notices] = LoadWithNotices(target);
    EXPECT_EQ(Runs(loaded), Runs(old));
    EXPECT_EQ(notices, QStringList{"Das letzte Speichern der Datei \"" + target +
                                   "\" wurde unterbrochen; ihr vorheriger Inhalt wurde aus \"" + journal +
                                   "\" gelesen, konnte aber nicht in die Datei zurückgeschrieben werden: " +
                                   SysErrorMessage(ENOSPC)});
    EXPECT_EQ(JournalsIn(folder), journals);

    ASSERT_EQ(::unlink(Native(disk.Path() + TSmallDisk::FillName()).constData()), 0);
    std::tie(loaded, notices) = LoadWithNotices(target);
    EXPECT_EQ(Runs(loaded), Runs(old));
    EXPECT_EQ(notices, QStringList{Undone(target)});
    EXPECT_EQ(Runs(ReadRaw(target)), Runs(old));
    EXPECT_EQ(EntriesButTemporaries(folder), (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
}

// A content as a test shows it: a short one as it is, a long one as runs.
QByteArray Shown(const QByteArray& AContent)
{
    return AContent.size() <= 200 ? AContent : QByteArray::fromStdString(Runs(AContent));
}

// Loads the file as AUser: its content (Shown), and the notices given, a line each.
std::string LoadAs(const TUser& AUser, const QString& ATarget)
{
    return RunAs(AUser,
                 [&]() -> QByteArray {
                     const auto [content, notices] = LoadWithNotices(ATarget);
                     return Shown(content) + '\n' + notices.join('\n').toUtf8();
                 })
        .toStdString();
}

// What LoadAs returns for AContent and ANotices.
std::string Loaded(const QByteArray& AContent, const QStringList& ANotices = QStringList())
{
    return (Shown(AContent) + '\n' + ANotices.join('\n').toUtf8()).toStdString();
}

// Saves AContent as ATarget as AUser: "saved" or the message of the failure, then the notices.
std::string SaveAs(const TUser& AUser, const QString& ATarget, const QByteArray& AContent)
{
    return RunAs(AUser,
                 [&]() -> QByteArray {
                     TQxFileNoticeCollector notices;
                     QByteArray result = "saved";
                     try {
                         TQxReplacingFile::Write(ATarget, AContent);
                     } catch (const Exception& e) {
                         result = e.Message().toUtf8();
                     }
                     return result + '\n' + notices.Notices().join('\n').toUtf8();
                 })
        .toStdString();
}

// A colleague's file "anlage.dcx" of the team, 0664, with the old content, in a folder "team"
// of the mode AFolderMode: its full name, its folder without links.
QString ColleaguesTeamFile(TScene& AScene, mode_t AFolderMode)
{
    EXPECT_TRUE(AScene.Ready());
    AScene.Folder("team", AFolderMode, 0, kTeam);
    AScene.File("team/anlage.dcx", OldContent(), 0664, kColleague, kTeam);
    return QFileInfo(AScene.Path("team")).canonicalFilePath() + "/anlage.dcx";
}

// A member of the team whose save of a colleague's file in place died left its journal
// with the file's group. A user who may only read the file reads its old content from there
// and leaves both as they are; the file's owner gets the old content back into the file,
// which keeps its owner, group, mode and inode.
TEST(TQxReplacingFile, AColleaguesDeadSaveIsReadAroundByAReaderAndUndoneByTheOwner)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    TScene scene(false);
    const QString target = ColleaguesTeamFile(scene, 0775);
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(target).absolutePath();
    const TEntry before = *Entry(Native(target));

    EXPECT_EQ(RunAsMember([&]() -> QByteArray {
                  return SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten) ? "killed"
                                                                                               : "ended";
              }),
              "killed");
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1) << "no journal";
    const QString journal = folder + '/' + journals.first();
    const std::optional<TEntry> left = Entry(Native(journal));
    EXPECT_EQ(left->Uid, kMember);
    EXPECT_EQ(left->Gid, kTeam);
    EXPECT_EQ(left->Mode & 0022, 0u) << "someone else may write the journal";

    const TUser guest{kGuest, kGuestGroup, {kGuestGroup}};
    EXPECT_EQ(LoadAs(guest, target),
              Loaded(OldContent(),
                     {"Das letzte Speichern der Datei \"" + target +
                      "\" wurde unterbrochen; ihr vorheriger Inhalt wurde aus \"" + journal +
                      "\" gelesen, die Datei selbst bleibt unverändert: " + SysErrorMessage(EACCES)}));
    EXPECT_NE(Runs(ReadRaw(target)), Runs(OldContent())) << "the reader wrote the file";
    EXPECT_TRUE(Entry(Native(journal))) << "the reader removed the journal";

    EXPECT_EQ(LoadAs({kColleague, kColleagueGroup, {kColleagueGroup, kTeam}}, target),
              Loaded(OldContent(), {Undone(target)}));
    EXPECT_FALSE(Entry(Native(journal))) << "the journal stays";
    const TEntry after = *Entry(Native(target));
    EXPECT_EQ(after.Text(), before.Text());
    EXPECT_EQ(after.Inode, before.Inode);
}

// The child process APid has ended (it stays to be waited for).
bool Ended(pid_t APid)
{
    siginfo_t info = {};
    return ::waitid(P_PID, id_t(APid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == APid;
}

// A pause at one step of a save in another process, which the test ends.
class TPause
{
public:
    TPause() { FOk = ::pipe(FReady) == 0 && ::pipe(FGo) == 0; }
    ~TPause()
    {
        Release();
        for (const int fd : {FReady[0], FReady[1], FGo[0]})
            if (fd >= 0)
                ::close(fd);
    }
    bool Ok() const { return FOk; }
    // In the child: the hook that pauses at AStep.
    TQxReplacingFile::TStepHook Hook(const char* AStep)
    {
        const std::string step = AStep;
        return [this, step](const char* AName) {
            if (step == AName) {
                char byte = 'p';
                (void)!::write(FReady[1], &byte, 1);
                (void)!::read(FGo[0], &byte, 1);
            }
            return 0;
        };
    }
    // In the test: true once the child has reached the step (false when it ended first).
    bool Reached()
    {
        ::close(FReady[1]);
        FReady[1] = -1;
        char byte = 0;
        ssize_t got = 0;
        do
            got = ::read(FReady[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        return got == 1;
    }
    // Lets the child go on (once).
    void Release()
    {
        if (FGo[1] < 0)
            return;
        const char byte = 'g';
        (void)!::write(FGo[1], &byte, 1);
        ::close(FGo[1]);
        FGo[1] = -1;
    }

private:
    int FReady[2] = {-1, -1};
    int FGo[2] = {-1, -1};
    bool FOk = false;
};

// Starts a save of AContent as ATarget by AUser that pauses at AStep (APause): its result is
// "saved" or the message of its failure.
TChild StartSave(const TUser& AUser, const QString& ATarget, const QByteArray& AContent, TPause& APause,
                 const char* AStep)
{
    return StartAs(AUser, [&]() -> QByteArray {
        TQxReplacingFile::SetStepHook(APause.Hook(AStep));
        try {
            TQxReplacingFile::Write(ATarget, AContent);
        } catch (const Exception& e) {
            return e.Message().toUtf8();
        }
        return "saved";
    });
}

// A load while another process writes the file in place reads the whole old content from
// the save's journal, without waiting for the save and without a notice: nothing went wrong.
TEST(TQxReplacingFile, ALoadWhileASaveWritesInPlaceReadsTheOldContent)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    TPause pause;
    ASSERT_TRUE(pause.Ok());
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        TQxReplacingFile::SetStepHook(pause.Hook(TQxReplacingFile::StepPartWritten));
        int result = 0;
        try {
            TQxReplacingFile::Write(target, NewContent());
        } catch (...) {
            result = 1;
        }
        ::_exit(result);
    }
    const auto endSaver = qScopeGuard([&] {
        pause.Release();
        while (::waitpid(saver, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    ASSERT_TRUE(pause.Reached());
    ASSERT_NE(Runs(ReadRaw(target)), Runs(OldContent())) << "the save has not begun to write";
    // A load that waited for the save would handle the application's events meanwhile.
    bool waited = false;
    QTimer::singleShot(0, [&waited] { waited = true; });
    const auto [loaded, notices] = LoadWithNotices(target);
    const bool loadWaited = waited;
    QCoreApplication::processEvents();
    EXPECT_EQ(Runs(loaded), Runs(OldContent()));
    EXPECT_EQ(notices, QStringList());
    EXPECT_FALSE(loadWaited) << "the load waited for the save";
}

// A save in place that dies after a load has looked for the journals of the file and before
// the load opens it leaves the file with part or all of its new content and its journal. The
// load reads neither a mix nor the new content that the next load undoes, but the whole old
// content, which it puts back. Every later load reads the same.
TEST(TQxReplacingFile, ALoadDuringWhichASaveInPlaceDiesReadsTheWholeOldContent)
{
    using R = TQxReplacingFile;
    for (const char* step : {R::StepPartWritten, R::StepWritten}) {
        SCOPED_TRACE(step);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";
        WriteRaw(target, OldContent());
        ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
        bool killed = false;
        const R::TStepHook previous = R::SetStepHook([&](const char* AStep) {
            if (!killed && std::strcmp(AStep, R::StepLoadLooked) == 0) {
                killed = true;
                EXPECT_TRUE(SaveKilledAt(target, NewContent(), step)) << "the save was not killed";
            }
            return 0;
        });
        const auto [loaded, notices] = LoadWithNotices(target);
        R::SetStepHook(previous);
        EXPECT_TRUE(killed) << "the load did not reach its step";
        EXPECT_EQ(Runs(loaded), Runs(OldContent())) << "loaded";
        EXPECT_EQ(notices, QStringList{Undone(target)});
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent())) << "the file";
        EXPECT_EQ(JournalsIn(folder), QStringList());
        EXPECT_EQ(Runs(LoadWithNotices(target).first), Runs(OldContent())) << "the next load";
    }
}

// The same, where another load, or a save before it writes, has begun to put the old content
// back from the journal when the first load opens the file: it holds the journal but writes the
// file without the lock of a save in place. The first load reads the whole old content all the
// same, not the file that is still being put back.
TEST(TQxReplacingFile, ALoadDuringWhichADeadSaveIsPutBackReadsTheWholeOldContent)
{
    using R = TQxReplacingFile;
    for (const bool otherSaves : {false, true}) {
        SCOPED_TRACE(otherSaves ? "a save puts it back" : "another load puts it back");
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";
        WriteRaw(target, OldContent());
        ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
        const QByteArray saved = "neuer Inhalt\n";
        TPause pause;
        ASSERT_TRUE(pause.Ok());
        pid_t other = -1;
        const R::TStepHook previous = R::SetStepHook([&](const char* AStep) {
            if (other >= 0 || std::strcmp(AStep, R::StepLoadLooked) != 0)
                return 0;
            EXPECT_TRUE(SaveKilledAt(target, NewContent(), R::StepPartWritten)) << "the save was not killed";
            other = ::fork();
            if (other == 0) {
                // This hook goes with the next one: nothing it holds is used after that.
                const QString name = target;
                const QByteArray content = saved;
                const bool saves = otherSaves;
                R::SetStepHook(pause.Hook(R::StepRollBack));
                if (!saves)
                    ::_exit(Runs(LoadWithNotices(name).first) == Runs(OldContent()) ? 0 : 1);
                try {
                    R::Write(name, content);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            EXPECT_TRUE(pause.Reached()) << "the other process did not begin to put the old content back";
            return 0;
        });
        const auto [loaded, notices] = LoadWithNotices(target);
        R::SetStepHook(previous);
        pause.Release();
        int status = -1;
        while (other > 0 && ::waitpid(other, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(Runs(loaded), Runs(OldContent())) << "loaded";
        EXPECT_EQ(notices, QStringList());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process";
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(otherSaves ? saved : OldContent())) << "the file";
        EXPECT_EQ(JournalsIn(folder), QStringList());
    }
}

// The same with a colleague's file that a member of the team saves in place, loaded meanwhile
// by its owner, who puts the old content back, or by a user who may only read it, who reads
// the old content from the journal.
TEST(TQxReplacingFile, ALoadOfAColleaguesFileDuringWhichHisSaveDiesReadsTheWholeOldContent)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    using R = TQxReplacingFile;
    for (const char* step : {R::StepPartWritten, R::StepWritten}) {
        SCOPED_TRACE(step);
        const TUser owner{kColleague, kColleagueGroup, {kColleagueGroup, kTeam}};
        const TUser guest{kGuest, kGuestGroup, {kGuestGroup}};
        for (const TUser* loader : {&guest, &owner}) {
            SCOPED_TRACE(loader == &owner ? "the owner loads" : "a reader loads");
            TScene scene(false);
            const QString target = ColleaguesTeamFile(scene, 0775);
            if (HasFatalFailure())
                return;
            const QString folder = QFileInfo(target).absolutePath();
            TPause pause;
            ASSERT_TRUE(pause.Ok());
            TChild load = StartAs(*loader, [&]() -> QByteArray {
                // Paused the first time only.
                R::SetStepHook(
                    [once = true, hook = pause.Hook(R::StepLoadLooked)](const char* AStep) mutable {
                        return std::exchange(once, false) ? hook(AStep) : 0;
                    });
                const auto [content, notices] = LoadWithNotices(target);
                return Shown(content) + '\n' + notices.join('\n').toUtf8();
            });
            if (!pause.Reached()) {
                ADD_FAILURE() << "the load did not reach its step: " << Finish(load).toStdString();
                continue;
            }
            EXPECT_EQ(RunAsMember([&]() -> QByteArray {
                          return SaveKilledAt(target, NewContent(), step) ? "killed" : "ended";
                      }),
                      "killed");
            const QStringList journals = JournalsIn(folder);
            ASSERT_EQ(journals.size(), 1) << "no journal";
            const QString journal = folder + '/' + journals.first();
            pause.Release();
            const QByteArray loaded = Finish(load);
            if (loader == &owner) {
                EXPECT_EQ(loaded.toStdString(), Loaded(OldContent(), {Undone(target)}));
                EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent())) << "the file";
                EXPECT_EQ(JournalsIn(folder), QStringList());
            } else {
                EXPECT_EQ(
                    loaded.toStdString(),
                    Loaded(OldContent(),
                           {"Das letzte Speichern der Datei \"" + target +
                            "\" wurde unterbrochen; ihr vorheriger Inhalt wurde aus \"" + journal +
                            "\" gelesen, die Datei selbst bleibt unverändert: " + SysErrorMessage(EACCES)}));
            }
            EXPECT_EQ(LoadAs(owner, target),
                      Loaded(OldContent(), loader == &owner ? QStringList() : QStringList{Undone(target)}))
                << "the next load of the owner";
        }
    }
}

// A user who may read a colleague's file but not list its folder cannot find the journal of a
// save that writes the file in place. His load does not read the file while that save holds
// it, as it reads a file that only another program holds: it waits for the save, and gives up
// when the save takes longer than a load waits. Once the save is done, it reads the whole new
// content.
TEST(TQxReplacingFile, ALoadInAFolderItMayNotListWaitsForASaveInPlace)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    TScene scene(false);
    const QString target = ColleaguesTeamFile(scene, 0771);
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(target).absolutePath();
    const TUser guest{kGuest, kGuestGroup, {kGuestGroup}};
    const auto loadAsGuest = [&] {
        return RunAs(guest,
                     [&]() -> QByteArray {
                         TQxReplacingFile::SetLockWait(100);
                         const auto [content, notices] = LoadWithNotices(target);
                         return Shown(content) + '\n' + notices.join('\n').toUtf8();
                     })
            .toStdString();
    };
    TPause pause;
    ASSERT_TRUE(pause.Ok());
    TChild save = StartSave(kMemberUser, target, NewContent(), pause, TQxReplacingFile::StepPartWritten);
    if (!pause.Reached()) {
        ADD_FAILURE() << "the save did not reach its step: " << Finish(save).toStdString();
        return;
    }
    EXPECT_EQ(loadAsGuest(), "(not opened: Datei \"" + target.toStdString() +
                                 "\" kann nicht geöffnet werden. Die Datei wird gerade von einem anderen "
                                 "Programm verwendet.)\n")
        << "while the save writes the file";
    pause.Release();
    EXPECT_EQ(Finish(save), "saved");
    EXPECT_EQ(loadAsGuest(), Loaded(NewContent())) << "once the save is done";
}

// A load that opened the file before a save that writes it in place had put its journal
// there reads no mix of both contents: the save does not write the file while the load
// has it open. Here the load keeps it open for longer than the save waits, and the save
// fails and leaves the file as it was.
TEST(TQxReplacingFile, ASaveInPlaceDoesNotWriteAFileThatALoadReads)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    TPause locked;
    TPause writing;
    ASSERT_TRUE(locked.Ok() && writing.Ok());
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        TQxReplacingFile::SetLockWait(100);
        const auto atLocked = locked.Hook(TQxReplacingFile::StepTargetLocked);
        const auto atWriting = writing.Hook(TQxReplacingFile::StepPartWritten);
        TQxReplacingFile::SetStepHook([&](const char* AStep) { return atLocked(AStep) + atWriting(AStep); });
        int result = 0;
        try {
            TQxReplacingFile::Write(target, NewContent());
        } catch (...) {
            result = 1;
        }
        ::_exit(result);
    }
    const auto endSaver = qScopeGuard([&] {
        locked.Release();
        writing.Release();
        while (::waitpid(saver, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    ASSERT_TRUE(locked.Reached()) << "the save did not lock the file";
    TQxFileNoticeCollector notices;
    QFile file(target);
    ASSERT_NO_THROW(QxOpenFile(file, QIODevice::ReadOnly));
    // The save goes on while the file is open; it ends, or comes to write.
    locked.Release();
    const bool wrote = writing.Reached();
    const QByteArray loaded = file.readAll();
    writing.Release();
    file.close();
    EXPECT_FALSE(wrote) << "the save wrote the file while a load read it";
    EXPECT_EQ(Runs(loaded), Runs(OldContent()));
    EXPECT_EQ(notices.Notices(), QStringList());
    EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
    EXPECT_EQ(EntriesButTemporaries(folder), (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
}

// A file that another open file holds locked without a save writing it (the program's own
// working file, another program's lock) is read at once as it is: the load waits for no
// one, so the window's events are not handled meanwhile.
TEST(TQxReplacingFile, ALoadOfAFileHeldWithoutASaveReadsAtOnce)
{
    struct THold
    {
        const char* Name;
        std::function<bool(int)> Lock;
    };
    const THold holds[] = {
        {"flock", [](int AHandle) { return ::flock(AHandle, LOCK_EX | LOCK_NB) == 0; }},
        {"record lock of an open file",
         [](int AHandle) {
             struct flock lock = {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             return ::fcntl(AHandle, F_OFD_SETLK, &lock) == 0;
         }},
    };
    for (const THold& hold : holds) {
        SCOPED_TRACE(hold.Name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString target = temp.path() + "/arbeit.json";
        WriteRaw(target, "{\"Inhalt\": 1}");
        const int other = ::open(Native(target).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        ASSERT_TRUE(hold.Lock(other));
        bool waited = false;
        QTimer::singleShot(0, [&waited] { waited = true; });
        const auto [loaded, notices] = LoadWithNotices(target);
        const bool loadWaited = waited;
        QCoreApplication::processEvents();
        EXPECT_EQ(loaded, "{\"Inhalt\": 1}");
        EXPECT_FALSE(loadWaited) << "the load waited";
    }
}

// Two saves of a colleague's file in a team folder at once: a member's, which writes it in
// place, and its owner's, which replaces it. Whichever comes first, the other waits for its
// turn and then writes its whole content over the file as it is now: each reports success
// only for content the file held, and the file ends with the content of the one that
// finished last.
TEST(TQxReplacingFile, SavesInPlaceAndReplacingSavesTakeTurns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a second user: runs as root only";
    const TUser owner{kColleague, kColleagueGroup, {kColleagueGroup, kTeam}};
    struct TTurn
    {
        const char* Name;
        TUser First;
        const char* FirstPausesAt;
        TUser Second;
    };
    const TTurn turns[] = {
        {"the owner's replacement waits for the member's save in place", kMemberUser,
         TQxReplacingFile::StepJournalReady, owner},
        {"the member's save in place waits for the owner's replacement", owner,
         TQxReplacingFile::StepTargetLocked, kMemberUser},
    };
    // Each waits as long as it takes: the test ends the wait.
    const int previousWait = TQxReplacingFile::SetLockWait(24 * 3600 * 1000);
    const auto restoreWait = qScopeGuard([previousWait] { TQxReplacingFile::SetLockWait(previousWait); });
    for (const TTurn& turn : turns) {
        SCOPED_TRACE(turn.Name);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        scene.Folder("team", 0770, 0, kTeam);
        scene.File("team/anlage.cfg", "alt", 0660, kColleague, kTeam);
        if (HasFatalFailure())
            return;
        const QString target = scene.Path("team/anlage.cfg");
        const TEntry before = *Entry(Native(target));
        TPause pause;
        ASSERT_TRUE(pause.Ok());
        const auto save = [&](const QByteArray& AContent) -> QByteArray {
            try {
                TQxReplacingFile::Write(target, AContent);
            } catch (const Exception& e) {
                return e.Message().toUtf8();
            }
            return "saved";
        };
        TChild first = StartAs(turn.First, [&] {
            TQxReplacingFile::SetStepHook(pause.Hook(turn.FirstPausesAt));
            return save("Inhalt der ersten Speicherung");
        });
        const bool reached = pause.Reached();
        TChild second = StartAs(turn.Second, [&] { return save("Inhalt der zweiten Speicherung"); });
        bool ended = false;
        if (reached) {
            ASSERT_TRUE(WaitFor([&] {
                ended = ended || Ended(second.Pid);
                return ended || HoldsOpen(second.Pid, before.Inode);
            })) << "the second save neither opened the file nor ended";
        }
        pause.Release();
        EXPECT_TRUE(reached) << "the first save did not come to " << turn.FirstPausesAt;
        EXPECT_FALSE(ended) << "the second save did not wait for the first one";
        EXPECT_EQ(Finish(first), "saved");
        EXPECT_EQ(Finish(second), "saved");
        TEntry expected = before;
        expected.Content = "Inhalt der zweiten Speicherung";
        EXPECT_EQ(Entry(Native(target))->Text(), expected.Text());
        EXPECT_EQ(FolderEntries(scene.Path("team")), QSet<QString>{"anlage.cfg"});
    }
}

// Another program that holds a file: a child process that opens it with AFlags and takes
// ALock on the handle, then keeps it until the object ends.
class THolder
{
public:
    THolder(const QString& AFile, int AFlags, const std::function<bool(int)>& ALock)
    {
        int ready[2];
        int end[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(end, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(ready[0]);
            ::close(end[1]);
            const int fd = ::open(Native(AFile).constData(), AFlags | O_CLOEXEC);
            char byte = fd >= 0 && ALock(fd) ? 'r' : 'f';
            (void)!::write(ready[1], &byte, 1);
            while (::read(end[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        FEnd = end[1];
        char held = 0;
        ssize_t got = 0;
        do
            got = FPid > 0 ? ::read(ready[0], &held, 1) : 0;
        while (got < 0 && errno == EINTR);
        ::close(ready[0]);
        FHolds = got == 1 && held == 'r';
    }
    ~THolder()
    {
        if (FEnd >= 0)
            ::close(FEnd);
        while (FPid > 0 && ::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    // The child holds the file as asked.
    bool Holds() const { return FHolds; }

private:
    pid_t FPid = -1;
    int FEnd = -1;
    bool FHolds = false;
};

// A file that another program holds locked, by flock or by a record lock of fcntl, is
// waited for only a while: then the save fails with a cause that says so, and the file
// stays as it was. The window's events are handled while the save waits (a timer runs), but
// not by a save that one of them started while the first one waits.
TEST(TQxReplacingFile, AFileThatAnotherProgramHoldsIsGivenUpOnWhileTheWindowGoesOn)
{
    struct THold
    {
        const char* Name;
        // Written in place (a second link), or replaced.
        bool InPlace;
        std::function<bool(int)> Lock;
    };
    const auto recordLock = [](int ACommand, short AType) {
        return [ACommand, AType](int AHandle) {
            struct flock lock = {};
            lock.l_type = AType;
            lock.l_whence = SEEK_SET;
            lock.l_start = 10;
            lock.l_len = 1;
            return ::fcntl(AHandle, ACommand, &lock) == 0;
        };
    };
    const THold holds[] = {
        {"flock, replaced", false, [](int AHandle) { return ::flock(AHandle, LOCK_EX | LOCK_NB) == 0; }},
        {"flock, in place", true, [](int AHandle) { return ::flock(AHandle, LOCK_SH | LOCK_NB) == 0; }},
        {"record lock, in place", true, recordLock(F_SETLK, F_WRLCK)},
        {"record lock of an open file, replaced", false, recordLock(F_OFD_SETLK, F_RDLCK)},
    };
    const int previousWait = TQxReplacingFile::SetLockWait(100);
    const auto restoreWait = qScopeGuard([previousWait] { TQxReplacingFile::SetLockWait(previousWait); });
    for (const THold& hold : holds) {
        SCOPED_TRACE(hold.Name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";
        WriteRaw(target, "alter Inhalt des gesperrten Dokuments");
        if (hold.InPlace) {
            ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
        }
        // The other program: it holds the file until the test ends it.
        const THolder other(target, O_RDWR, hold.Lock);
        ASSERT_TRUE(other.Holds()) << "the other program could not lock the file";
        const QSet<QString> entries = FolderEntries(folder);

        const auto save = [&] {
            try {
                TQxReplacingFile::Write(target, QByteArray("neuer Inhalt"));
            } catch (const Exception& e) {
                return e.Message();
            }
            return QStringLiteral("saved");
        };
        bool timerRan = false;
        bool innerTimerRan = false;
        bool innerTimerRanDuringInnerSave = true;
        QString innerError;
        QTimer::singleShot(0, [&] {
            timerRan = true;
            QTimer::singleShot(0, [&] { innerTimerRan = true; });
            innerError = save();
            innerTimerRanDuringInnerSave = innerTimerRan;
        });
        const QString error = save();
        const QString expected =
            NotSaved(target, "Die Datei wird gerade von einem anderen Programm verwendet.");
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(timerRan) << "no event was handled while the save waited";
        EXPECT_EQ(innerError, timerRan ? expected : QString());
        EXPECT_FALSE(innerTimerRanDuringInnerSave) << "a wait inside a wait handled events";
        EXPECT_EQ(ReadRaw(target), "alter Inhalt des gesperrten Dokuments");
        EXPECT_EQ(FolderEntries(folder), entries);
        QCoreApplication::processEvents();
    }
}

// Every reader of the program's data files that goes through the file utilities gets the
// whole old content of a file whose save in place died, and the file gets it back.
TEST(TQxReplacingFile, ReadersOfDataFilesGetTheOldContentOfAFileWhoseSaveDied)
{
    // Several parts of the copy's size, so that a part written leaves a mix.
    const QByteArray filler = Filled(' ', 200000);
    struct TReader
    {
        const char* Name;
        const char* File;
        QByteArray Old;
        QByteArray New;
        std::function<QString(const QString&)> Read;
    };
    const auto xml = [&](const char* AVersion) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device-config version=\"" +
               QByteArray(AVersion) + "\">" + filler + "</device-config>\n";
    };
    const auto json = [&](const char* AVersion) {
        return "{\"version\": \"" + QByteArray(AVersion) + "\"" + filler + "}\n";
    };
    const TReader readers[] = {
        {"XML document", "anlage.dcx", xml("1.0"), xml("2.0"),
         [](const QString& AFile) {
             TQxSimpleXML document;
             document.LoadFromFile(AFile);
             return document.Root().Properties().Value(u"version");
         }},
        {"JSON document", "gui_style.json", json("1.1"), json("2.2"),
         [](const QString& AFile) {
             TQxJSONFile document;
             document.LoadFromFile(AFile);
             return document.Root()->Values().StringValue("version", QString());
         }},
        {"text file", "notiz.txt", "alt" + filler, "neu" + filler + filler,
         [](const QString& AFile) {
             TQxStringAccessor text(AFile, saRead);
             const QString all = text.ReadAll();
             return all.left(3) + ' ' + QString::number(all.size());
         }},
    };
    for (const TReader& reader : readers) {
        SCOPED_TRACE(reader.Name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + '/' + reader.File;
        WriteRaw(target, reader.Old);
        const QString expected = reader.Read(target);
        ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis").constData()), 0);
        ASSERT_TRUE(SaveKilledAt(target, reader.New, TQxReplacingFile::StepPartWritten));
        TQxFileNoticeCollector notices;
        QString read;
        try {
            read = reader.Read(target);
        } catch (const Exception& e) {
            read = e.Message();
        }
        EXPECT_EQ(read, expected);
        EXPECT_EQ(notices.Notices(), QStringList{Undone(target)});
        EXPECT_EQ(ReadRaw(target), reader.Old);
        EXPECT_EQ(EntriesButTemporaries(folder), (QSet<QString>{reader.File, "verweis"}));
    }
}

// ---------------------------------------------------------------------------------------
// Journals that other users leave, and what becomes of a journal once its file has moved on.

// Alice's 0644 file that her access list lets Bob write: its mask shows as the group's bits.
QByteArray BobMayWriteList()
{
    return AccessList({{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 4}, {aMask, 6}, {aOther, 4}});
}

// Saves AContent as ATarget as AUser in a process killed at AStep: "killed", or "ended" where
// it ended otherwise.
std::string KilledSaveAs(const TUser& AUser, const QString& ATarget, const QByteArray& AContent,
                         const char* AStep)
{
    return RunAs(AUser,
                 [&]() -> QByteArray { return SaveKilledAt(ATarget, AContent, AStep) ? "killed" : "ended"; })
        .toStdString();
}

// Alice, Bob or Carol, with the team among their groups where AInWorks.
TUser Person(uid_t AUid, gid_t AGid, bool AInWorks)
{
    TUser user{AUid, AGid, {AGid}};
    if (AInWorks)
        user.Groups.push_back(kWorks);
    return user;
}

// Gives the entry AName (not followed where it is a link) an access time long before its last
// change, so that any read of it shows as a newer one.
void BackdateAccess(const QByteArray& AName)
{
    struct timespec times[2];
    times[0].tv_sec = 978307200; // 2001-01-01
    times[0].tv_nsec = 0;
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_OMIT;
    ASSERT_EQ(::utimensat(AT_FDCWD, AName.constData(), times, AT_SYMLINK_NOFOLLOW), 0) << AName.toStdString();
}

// The status of the entry AName as text (not followed where it is a link): what it is, its
// inode, size, owner and times; "missing" where there is none.
std::string StatusOf(const QByteArray& AName)
{
    struct stat st;
    if (::lstat(AName.constData(), &st) != 0)
        return "missing";
    return std::to_string(st.st_mode) + " inode " + std::to_string(st.st_ino) + " size " +
           std::to_string(st.st_size) + " owner " + std::to_string(st.st_uid) + " read " +
           std::to_string(st.st_atim.tv_sec) + " changed " + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

// Whoever may not write a file can put nothing into it, nor keep its owner from saving it:
// not with a journal made for it in the program's own form (planted by a member of the file's
// team whom the access list's mask keeps from writing, by a user outside the team in a
// setgid folder, or left and changed by a former member), nor by anything else at the name
// of a journal or at the name that earlier versions gave journals. The owner's load reads
// the file as it is and says nothing, her save in place goes on, and what was planted is
// neither read nor removed.
TEST(TQxReplacingFile, NoJournalOfAUserWhoMayNotWriteTheFileReachesItOrBlocksItsSave)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    struct TWho
    {
        const char* Name;
        mode_t FolderMode;
        // The file lets Bob write it by its access list, whose mask shows as the group's bits.
        bool ByMask;
        bool FormerMember;
    };
    const TWho whos[] = {
        {"a team member whom the mask keeps from writing", 02775, true, false},
        {"a user outside the team in a setgid folder", 02777, false, false},
        {"a user outside the team in a sticky setgid folder", 03777, false, false},
        {"a former member of the team", 02775, false, true},
    };
    enum TKind
    {
        kJournal,   // a journal of the file in the program's form, with other old content
        kFixedName, // the same at the name earlier versions used
        kSparse,    // a sparse file of 256 MiB
        kLink,      // a link to another file of Alice's
        kPipe,
        kHardLink, // a second name of another file of Alice's
    };
    const std::pair<const char*, TKind> kinds[] = {
        {"a journal of the file", kJournal},
        {"a journal at the name of earlier versions", kFixedName},
        {"a sparse file", kSparse},
        {"a link", kLink},
        {"a pipe", kPipe},
        {"a second name of another file", kHardLink},
    };
    const QByteArray content = Filled('a', 200000);
    const QByteArray planted = Filled('c', content.size());
    const TUser alice = Person(kAlice, kAliceGroup, true);
    for (const TWho& who : whos) {
        for (const auto& [kindName, kind] : kinds) {
            SCOPED_TRACE(std::string(who.Name) + ", " + kindName);
            const TUser planter =
                who.FormerMember ? Person(kBob, kBobGroup, true) : Person(kCarol, kCarolGroup, who.ByMask);
            Users().SetMembers(kWorks, who.ByMask         ? QByteArrayList{"ostrana-alice", "ostrana-carol"}
                                       : who.FormerMember ? QByteArrayList{"ostrana-alice", "ostrana-bob"}
                                                          : QByteArrayList{"ostrana-alice"});
            TScene scene(false);
            ASSERT_TRUE(scene.Ready());
            if (who.ByMask && !scene.HasAccessLists())
                GTEST_SKIP() << "the file system has no access lists";
            scene.Folder("werk", who.FolderMode, 0, kWorks);
            scene.File("werk/anlage.dcx", content, who.ByMask ? 0644 : 0664, kAlice, kWorks);
            if (who.ByMask)
                scene.SetAttribute("werk/anlage.dcx", kAccessList, BobMayWriteList());
            // A second name: Alice's save writes the file in place.
            scene.HardLink("werk/anlage.dcx", "werk/verweis.dcx");
            scene.File("werk/geheim.txt", "Alices Geheimnis", 0600, kAlice, kAliceGroup);
            if (HasFatalFailure())
                return;
            const QString folder = QFileInfo(scene.Path("werk")).canonicalFilePath();
            const QString target = folder + "/anlage.dcx";

            QByteArray journal;
            if (kind == kJournal || kind == kFixedName) {
                // A journal the program made for this file: Bob's of a save he made while he
                // was in the team, which he changed since; or, for Carol, a copy of Alice's.
                const TUser maker = who.FormerMember ? planter : alice;
                EXPECT_EQ(KilledSaveAs(maker, target, content, TQxReplacingFile::StepJournalReady), "killed");
                const QStringList made = JournalsIn(folder);
                ASSERT_EQ(made.size(), 1);
                journal = ReadRaw(folder + '/' + made.first());
                ASSERT_EQ(journal.size(), 2 * content.size() + 128);
                journal.replace(content.size(), planted.size(), planted);
                ASSERT_EQ(::unlink(Native(folder + '/' + made.first()).constData()), 0);
            }
            if (who.FormerMember)
                Users().SetMembers(kWorks, {"ostrana-alice"});
            const QString name = kind == kFixedName ? "werk/.anlage.dcx.ostrana-journal"
                                                    : "werk/.anlage.dcx.ostrana-p1an7ed0b0x0.journal";
            switch (kind) {
            case kJournal:
            case kFixedName:
                scene.File(name, journal, 0644, planter.Uid, kWorks);
                break;
            case kSparse:
                scene.File(name, QByteArray(), 0644, planter.Uid, kWorks);
                ASSERT_EQ(::truncate(scene.NativePath(name).constData(), off_t(256) << 20), 0);
                break;
            case kLink:
                scene.Link(name, "geheim.txt", planter.Uid);
                break;
            case kPipe:
                ASSERT_EQ(::mkfifo(scene.NativePath(name).constData(), 0644), 0);
                ASSERT_EQ(::lchown(scene.NativePath(name).constData(), planter.Uid, kWorks), 0);
                break;
            case kHardLink:
                scene.HardLink("werk/geheim.txt", name);
                break;
            }
            if (HasFatalFailure())
                return;
            BackdateAccess(scene.NativePath(name));
            BackdateAccess(scene.NativePath("werk/geheim.txt"));
            const auto plantedState = [&] {
                return StatusOf(scene.NativePath(name)) + '\n' +
                       StatusOf(scene.NativePath("werk/geheim.txt"));
            };
            const std::string before = plantedState();
            const ino_t inode = Entry(Native(target))->Inode;

            EXPECT_EQ(LoadAs(alice, target), Loaded(content));
            EXPECT_EQ(Runs(ReadRaw(target)), Runs(content));
            EXPECT_EQ(SaveAs(alice, target, "Inhalt von Alice"), "saved\n");
            EXPECT_EQ(LoadAs(alice, target), Loaded("Inhalt von Alice"));
            EXPECT_EQ(Entry(Native(target))->Inode, inode) << "not written in place";
            EXPECT_EQ(plantedState(), before) << "what was planted was read, changed or removed";
            EXPECT_EQ(FolderEntries(folder),
                      (QSet<QString>{"anlage.dcx", "verweis.dcx", "geheim.txt", QFileInfo(name).fileName()}));
        }
    }
}

// A save in place that died is undone through every name of its file in its folder, by a
// load or by a save through another name, once; the other name then finds nothing to undo.
TEST(TQxReplacingFile, ADeadSaveIsUndoneThroughEveryNameOfItsFileInItsFolder)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "a save through the second name" : "a load through the second name");
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/conf.dcx";
        const QString second = folder + "/conf-link.dcx";
        WriteRaw(target, OldContent());
        ASSERT_EQ(::link(Native(target).constData(), Native(second).constData()), 0);
        ASSERT_TRUE(SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten));
        QByteArray expected = OldContent();
        if (save) {
            TQxFileNoticeCollector notices;
            expected = "gespeichert über den zweiten Namen";
            EXPECT_NO_THROW(TQxReplacingFile::Write(second, expected));
            EXPECT_EQ(notices.Notices(), QStringList{Undone(second)});
        } else {
            const auto [loaded, notices] = LoadWithNotices(second);
            EXPECT_EQ(Runs(loaded), Runs(expected));
            EXPECT_EQ(notices, QStringList{Undone(second)});
        }
        const auto [loaded, notices] = LoadWithNotices(target);
        EXPECT_EQ(Runs(loaded), Runs(expected)) << "through the first name";
        EXPECT_EQ(notices, QStringList());
        EXPECT_EQ(JournalsIn(folder), QStringList());
    }
}

// Once the file a save died on holds anything but what that write can have left, its
// journal changes nothing: a new file under the name, another program's content written
// into the file, a newer version moved into its place. The load reads what is there, says
// nothing, and the journal goes once no file of the folder is its file. A file that the
// journal still belongs to under another name gets its old content back from it.
TEST(TQxReplacingFile, AJournalChangesNothingOnceTheFileHoldsSomethingElse)
{
    struct TChange
    {
        const char* Name;
        // The second name of the file lies in another folder.
        bool SecondNameElsewhere;
        std::function<void(const QString& ATarget)> Change;
        QByteArray Now;
        // The journal stays for the file under its second name, which gets the old content.
        bool StaysForTheSecondName;
    };
    const TChange changes[] = {
        {"the user removed the damaged file and saved a new one under its name", true,
         [](const QString& ATarget) {
             ASSERT_EQ(::unlink(Native(ATarget).constData()), 0);
             TQxReplacingFile::Write(ATarget, QByteArray("neue Konfiguration"));
         },
         "neue Konfiguration", false},
        {"another program wrote the file", false,
         [](const QString& ATarget) { WriteRaw(ATarget, "von einem anderen Programm"); },
         "von einem anderen Programm", false},
        {"another program appended to the file", false,
         [](const QString& ATarget) {
             QFile file(ATarget);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("angehängt");
         },
         QByteArray(), false},
        {"another program moved a newer version into its place", false,
         [](const QString& ATarget) {
             WriteRaw(ATarget + ".neu", "neuere Fassung");
             ASSERT_EQ(::rename(Native(ATarget + ".neu").constData(), Native(ATarget).constData()), 0);
         },
         "neuere Fassung", true},
    };
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.Name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString root = QFileInfo(temp.path()).canonicalFilePath();
        ASSERT_TRUE(QDir(root).mkpath("ablage") && QDir(root).mkpath("andere"));
        const QString folder = root + "/ablage";
        const QString target = folder + "/anlage.dcx";
        const QString second =
            change.SecondNameElsewhere ? root + "/andere/verweis.dcx" : folder + "/verweis.dcx";
        WriteRaw(target, OldContent());
        ASSERT_EQ(::link(Native(target).constData(), Native(second).constData()), 0);
        ASSERT_TRUE(SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten));
        ASSERT_EQ(JournalsIn(folder).size(), 1);
        const QByteArray mixed = ReadRaw(target);
        change.Change(target);
        if (HasFatalFailure())
            return;
        const QByteArray now = change.Now.isEmpty() ? mixed + "angehängt" : change.Now;

        const auto [loaded, notices] = LoadWithNotices(target);
        EXPECT_EQ(Runs(loaded), Runs(now));
        EXPECT_EQ(notices, QStringList());
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(now));
        EXPECT_EQ(JournalsIn(folder).size(), change.StaysForTheSecondName ? 1 : 0);
        if (change.StaysForTheSecondName) {
            const auto [old, undone] = LoadWithNotices(second);
            EXPECT_EQ(Runs(old), Runs(OldContent()));
            EXPECT_EQ(undone, QStringList{Undone(second)});
            EXPECT_EQ(JournalsIn(folder), QStringList());
            EXPECT_EQ(Runs(ReadRaw(target)), Runs(now));
        }
    }
}

// The journal of a dead save stays while its file is in the folder, however the folder's
// listing numbers the file and whatever number its device has now: a load of another file of
// the folder leaves it, and the next load of the file gets its old content back. On an
// overlay, a file that came from the lower layer is listed under another inode number than
// the one the file itself has; a file system mounted anew (after a crash, a disk that came
// back as another one) may have another device number than when the save died.
TEST(TQxReplacingFile, AJournalStaysWhileItsFileIsInTheFolder)
{
    // Kills a save of the file in place, mounts the folder anew where AMountAnew is given,
    // loads another file of the folder, then the file.
    const auto scenario = [](const QString& AFolder,
                             const std::function<QByteArray()>& AMountAnew = nullptr) -> QByteArray {
        const QString target = AFolder + "/anlage.dcx";
        if (::link(Native(target).constData(), Native(AFolder + "/verweis.dcx").constData()) != 0)
            return "cannot link";
        if (!SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten))
            return "the save was not killed";
        if (AMountAnew) {
            if (const QByteArray failed = AMountAnew(); !failed.isEmpty())
                return failed;
        }
        const QByteArray other = LoadWithNotices(AFolder + "/andere.dcx").first;
        const auto [content, notices] = LoadWithNotices(target);
        return other + '\n' + Shown(content) + '\n' + notices.join('\n').toUtf8();
    };
    const auto fill = [](const QString& AFolder) {
        QFile file(AFolder + "/anlage.dcx");
        QFile other(AFolder + "/andere.dcx");
        return QDir().mkpath(AFolder) && file.open(QIODevice::WriteOnly) &&
               file.write(OldContent()) == OldContent().size() && other.open(QIODevice::WriteOnly) &&
               other.write("andere") == 6;
    };
    enum TFolder
    {
        fPlain,       // a folder of one file system
        fOverlay,     // an overlay whose layers lie on two file systems, the file from the lower one
        fMountedAnew, // an overlay on one file system, mounted anew under another device number
    };
    const std::pair<const char*, TFolder> folders[] = {
        {"a folder of one file system", fPlain},
        {"an overlay, the file from its lower layer", fOverlay},
        {"a file system mounted anew under another device number", fMountedAnew},
    };
    for (const auto& [name, kind] : folders) {
        SCOPED_TRACE(name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString root = QFileInfo(temp.path()).canonicalFilePath();
        const QString folder = root + (kind == fPlain ? "/ablage" : "/overlay");
        QByteArray result;
        if (kind == fPlain) {
            ASSERT_TRUE(fill(folder));
            result = scenario(folder);
        } else {
            if (::geteuid() != 0)
                GTEST_SKIP() << "an overlay needs the right to mount: runs as root only";
            // In a mount namespace of its own, which ends with the child.
            result = RunAs({0, 0, {0}}, [&, kind = kind]() -> QByteArray {
                const QByteArray lower = Native(root + "/unten");
                const QByteArray upper = Native(root + (kind == fOverlay ? "/oben" : "/unten"));
                const QByteArray options = "lowerdir=" + lower + "/alt,upperdir=" + upper +
                                           "/neu,workdir=" + upper + "/arbeit,xino=off";
                const auto mountOverlay = [&] {
                    return ::mount("overlay", Native(folder).constData(), "overlay", 0,
                                   options.constData()) == 0;
                };
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    !QDir().mkpath(QFile::decodeName(lower)) || !QDir().mkpath(QFile::decodeName(upper)) ||
                    !QDir().mkpath(folder) ||
                    ::mount("tmpfs", lower.constData(), "tmpfs", 0, "size=8m") != 0 ||
                    (upper != lower && ::mount("tmpfs", upper.constData(), "tmpfs", 0, "size=8m") != 0) ||
                    !fill(QFile::decodeName(lower + "/alt")) ||
                    !QDir().mkpath(QFile::decodeName(upper + "/neu")) ||
                    !QDir().mkpath(QFile::decodeName(upper + "/arbeit")) || !mountOverlay())
                    return "no overlay";
                if (kind == fOverlay)
                    return scenario(folder);
                return scenario(folder, [&]() -> QByteArray {
                    struct stat before;
                    struct stat after;
                    // Another file system holds the device number meanwhile.
                    if (::stat(Native(folder + "/anlage.dcx").constData(), &before) != 0 ||
                        ::umount(Native(folder).constData()) != 0 || !QDir().mkpath(root + "/platz") ||
                        ::mount("tmpfs", Native(root + "/platz").constData(), "tmpfs", 0, "size=1m") != 0 ||
                        !mountOverlay() || ::stat(Native(folder + "/anlage.dcx").constData(), &after) != 0)
                        return "no overlay";
                    return before.st_dev == after.st_dev ? "the same device number" : "";
                });
            });
            if (result == "no overlay" || result == "the same device number")
                GTEST_SKIP() << result.toStdString();
        }
        EXPECT_EQ(result.toStdString(), "andere\n" + Loaded(OldContent(), {Undone(folder + "/anlage.dcx")}));
    }
}

// A colleague's journal that the user may not remove (a sticky folder) stays harmless: the
// user's load puts the old content back once and says that it did, the next load changes
// nothing, the user's save goes on, and no later load undoes it, also where the user saved
// the very content of the colleague's dead save; the colleague's next load leaves it and
// takes the journal away, and nothing is left beside the file. The colleague writes the file
// by its access list, or as a member of its team.
TEST(TQxReplacingFile, AColleaguesJournalThatStaysInASharedFolderUndoesNoLaterSave)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    struct TShare
    {
        const char* Name;
        mode_t FolderMode;
        bool ByAccessList;
        // A second name of the file: Alice's save writes it in place.
        bool SecondName;
        // Alice saves what Bob's save was writing, which the file would hold had his save
        // ended.
        bool BobsContent = false;
    };
    const TShare shares[] = {
        {"sticky folder, a writer by the access list", 01777, true, false},
        {"sticky folder, a writer by the access list, a file with a second name", 01777, true, true},
        {"sticky folder, a writer by the access list, a file with a second name, Bob's content", 01777, true,
         true, true},
        {"sticky team folder", 03775, false, false},
        {"sticky team folder, a file with a second name", 03775, false, true},
        {"sticky team folder, a file with a second name, Bob's content", 03775, false, true, true},
    };
    for (const TShare& share : shares) {
        SCOPED_TRACE(share.Name);
        Users().SetMembers(kWorks, share.ByAccessList ? QByteArrayList{"ostrana-alice"}
                                                      : QByteArrayList{"ostrana-alice", "ostrana-bob"});
        const TUser alice = Person(kAlice, kAliceGroup, true);
        const TUser bob = Person(kBob, kBobGroup, !share.ByAccessList);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        if (share.ByAccessList && !scene.HasAccessLists())
            GTEST_SKIP() << "the file system has no access lists";
        scene.Folder("werk", share.FolderMode, 0, kWorks);
        scene.File("werk/anlage.dcx", OldContent(), share.ByAccessList ? 0644 : 0664, kAlice, kWorks);
        if (share.ByAccessList)
            scene.SetAttribute("werk/anlage.dcx", kAccessList, BobMayWriteList());
        if (share.SecondName)
            scene.HardLink("werk/anlage.dcx", "werk/verweis.dcx");
        if (HasFatalFailure())
            return;
        const QString folder = QFileInfo(scene.Path("werk")).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";

        EXPECT_EQ(KilledSaveAs(bob, target, NewContent(), TQxReplacingFile::StepPartWritten), "killed");
        const QStringList journals = JournalsIn(folder);
        ASSERT_EQ(journals.size(), 1);
        EXPECT_EQ(Entry(Native(folder + '/' + journals.first()))->Uid, kBob);

        EXPECT_EQ(LoadAs(alice, target), Loaded(OldContent(), {Undone(target)}));
        EXPECT_EQ(JournalsIn(folder), journals) << "Alice removed Bob's journal from a sticky folder";
        const std::string restored = StatusOf(Native(target));
        EXPECT_EQ(LoadAs(alice, target), Loaded(OldContent()));
        EXPECT_EQ(StatusOf(Native(target)), restored) << "the next load wrote the file again";

        const QByteArray alices = share.BobsContent ? NewContent() : QByteArray("Inhalt von Alice");
        EXPECT_EQ(SaveAs(alice, target, alices), "saved\n");
        EXPECT_EQ(LoadAs(alice, target), Loaded(alices));
        EXPECT_EQ(LoadAs(bob, target), Loaded(alices));
        EXPECT_EQ(JournalsIn(folder), QStringList()) << "Bob's stale journal stays";
        EXPECT_EQ(LoadAs(alice, target), Loaded(alices));
        const QSet<QString> left =
            share.SecondName ? QSet<QString>{"anlage.dcx", "verweis.dcx"} : QSet<QString>{"anlage.dcx"};
        EXPECT_EQ(FolderEntries(folder), left);
    }
}

// A marker that names a journal void counts only for the journal's own file: Carol, who may not
// write Alice's file, cannot void Bob's journal of his dead save of it through a marker beside a
// file that she and Bob may both write (hers). Bob's load or save of her file leaves his journal
// (a sticky folder, where he alone may remove it), and Alice's next load gets the old content
// back, whatever file the marker's name gives.
TEST(TQxReplacingFile, NoMarkerOfAUserWhoMayNotWriteTheFileVoidsItsJournal)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const TUser alice = Person(kAlice, kAliceGroup, true);
    const TUser bob = Person(kBob, kBobGroup, true);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    const char* const markerNames[] = {".notiz.dcx.ostrana-c4r01v01d000.void",
                                       ".anlage.dcx.ostrana-c4r01v01d000.void"};
    for (const char* markerName : markerNames) {
        for (const bool bobSaves : {false, true}) {
            SCOPED_TRACE(std::string(markerName) +
                         (bobSaves ? ", Bob saves Carol's file" : ", Bob loads it"));
            Users().SetMembers(kWorks, {"ostrana-alice", "ostrana-bob"});
            TScene scene(false);
            ASSERT_TRUE(scene.Ready());
            scene.Folder("werk", 01777, 0, kWorks);
            scene.File("werk/anlage.dcx", OldContent(), 0664, kAlice, kWorks);
            // Carol's file, which everyone may write.
            scene.File("werk/notiz.dcx", "Carols Notiz", 0666, kCarol, kCarolGroup);
            if (HasFatalFailure())
                return;
            const QString folder = QFileInfo(scene.Path("werk")).canonicalFilePath();
            const QString target = folder + "/anlage.dcx";
            const QString notes = folder + "/notiz.dcx";

            EXPECT_EQ(KilledSaveAs(bob, target, NewContent(), TQxReplacingFile::StepPartWritten), "killed");
            const QStringList journals = JournalsIn(folder);
            ASSERT_EQ(journals.size(), 1);
            // The digest that ends the journal's record, which whoever may read the file reads.
            const QByteArray digest = ReadRaw(folder + '/' + journals.first()).right(32);
            const QByteArray marker = "Ostrana void\n" + digest.toHex() + '\n';
            EXPECT_EQ(RunAs(carol,
                            [&]() -> QByteArray {
                                const int fd = ::open(Native(folder + '/' + markerName).constData(),
                                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                                const bool made = fd >= 0 &&
                                                  ::write(fd, marker.constData(), size_t(marker.size())) ==
                                                      ssize_t(marker.size()) &&
                                                  ::fchmod(fd, 0644) == 0;
                                if (fd >= 0)
                                    ::close(fd);
                                return made ? "planted" : "not planted";
                            }),
                      "planted");

            if (bobSaves)
                EXPECT_EQ(SaveAs(bob, notes, "Bobs Notiz"), "saved\n");
            else
                EXPECT_EQ(LoadAs(bob, notes), Loaded("Carols Notiz"));
            EXPECT_EQ(JournalsIn(folder), journals) << "Carol's marker took Bob's journal away";
            EXPECT_EQ(LoadAs(alice, target), Loaded(OldContent(), {Undone(target)}));
            EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Whose journal counts, compared with what the kernel lets its maker do.

// Users of the comparison, each with a group of its own; the groups "a" and "b" and the group
// "c" that nobody is in. Ulf is in "a" as his own group only (by the user database's passwd),
// Tove in none but her own.
constexpr gid_t kGroupA = 61560;
constexpr gid_t kGroupB = 61561;
constexpr gid_t kGroupC = 61562;
struct TComparedUser
{
    const char* Name;
    TUser User;
};
const TComparedUser kComparedUsers[] = {
    {"Ola", {61541, 61551, {61551, kGroupA}}}, {"Per", {61542, 61552, {61552, kGroupA}}},
    {"Rut", {61543, 61553, {61553, kGroupB}}}, {"Sven", {61544, 61554, {61554, kGroupA, kGroupB}}},
    {"Tove", {61545, 61555, {61555}}},         {"Ulf", {61546, kGroupA, {kGroupA}}},
};
constexpr uid_t kOla = 61541, kPer = 61542, kRut = 61543, kSven = 61544, kTove = 61545, kUlf = 61546;

void AddComparedUsers()
{
    static const bool added = [] {
        for (const TComparedUser& user : kComparedUsers)
            Users().AddUser("ostrana-" + QByteArray(user.Name).toLower(), user.User.Uid, user.User.Gid);
        // Ulf's own group is "a", which AddUser named after him: it gets its name and members.
        Users().AddGroup("ostrana-gruppe-a", kGroupA, {"ostrana-ola", "ostrana-per", "ostrana-sven"});
        Users().AddGroup("ostrana-gruppe-b", kGroupB, {"ostrana-rut", "ostrana-sven"});
        Users().AddGroup("ostrana-gruppe-c", kGroupC, {});
        return true;
    }();
    (void)added;
}

// A file and the journal that each of the users leaves for it: who may do what with each.
struct TAccessRow
{
    QByteArray Name;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    QByteArray List; // the access list, none where empty
    int Flags;       // FS_IMMUTABLE_FL, FS_APPEND_FL
    mode_t JournalMode = 0644;
    QByteArray JournalList = QByteArray();
    gid_t JournalGroup = kGroupA;
};

std::vector<TAccessRow> AccessRows()
{
    constexpr quint32 a = kGroupA, b = kGroupB;
    return {
        {"0644, the owner alone", kOla, kGroupA, 0644, {}, 0},
        {"0664, the group", kOla, kGroupA, 0664, {}, 0},
        {"0666, everyone", kOla, kGroupA, 0666, {}, 0},
        {"0000", kOla, kGroupA, 0, {}, 0},
        {"0464: the group, not the owner in it", kOla, kGroupA, 0464, {}, 0},
        {"0646: others, not the group", kOla, kGroupA, 0646, {}, 0},
        {"02664 setgid", kPer, kGroupA, 02664, {}, 0},
        {"04666 setuid", kPer, kGroupB, 04666, {}, 0},
        {"06660 of group b", kRut, kGroupB, 06660, {}, 0},
        {"0624 of a group nobody is in", kPer, kGroupC, 0624, {}, 0},
        {"named user who may write", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aUser, 6, kRut}, {aGroupObj, 4}, {aMask, 6}, {aOther, 4}}), 0},
        {"named user kept by the mask", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aUser, 6, kRut}, {aGroupObj, 6}, {aMask, 4}, {aOther, 4}}), 0},
        {"named user who may not, others may", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aUser, 4, kTove}, {aGroupObj, 4}, {aMask, 6}, {aOther, 6}}), 0},
        {"named group who may write", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aGroupObj, 4}, {aGroup, 6, b}, {aMask, 6}, {aOther, 4}}), 0},
        {"named group kept by the mask", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aGroupObj, 4}, {aGroup, 6, b}, {aMask, 4}, {aOther, 4}}), 0},
        {"one group of two may", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aGroupObj, 4}, {aGroup, 6, b}, {aMask, 7}, {aOther, 4}}), 0},
        {"a group that may not, others may", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 4, b}, {aMask, 6}, {aOther, 6}}), 0},
        {"a user entry denies, the group allows", kOla, kGroupA, 0,
         AccessList(
             {{aUserObj, 6}, {aUser, 4, kRut}, {aGroupObj, 4}, {aGroup, 6, b}, {aMask, 6}, {aOther, 4}}),
         0},
        {"the owner named as a user who may", kOla, kGroupA, 0,
         AccessList({{aUserObj, 4}, {aUser, 6, kOla}, {aGroupObj, 6}, {aMask, 6}, {aOther, 4}}), 0},
        {"the owner in a named group that may", kOla, kGroupC, 0,
         AccessList({{aUserObj, 4}, {aGroupObj, 4}, {aGroup, 6, a}, {aMask, 6}, {aOther, 4}}), 0},
        // Not looked at by the kernel, as the mode's group bits are none: Per, named but in the
        // file's group, may not write; Rut may as one of the others, though his group may not.
        {"a mask of nothing, others may", kOla, kGroupA, 0,
         AccessList(
             {{aUserObj, 6}, {aUser, 6, kPer}, {aGroupObj, 6}, {aGroup, 6, b}, {aMask, 0}, {aOther, 6}}),
         0},
        // Not looked at by the kernel, as the mode's group bits are none: Rut may write as one
        // of the others though his group may not, and so may Tove.
        {"a mask of nothing, with a group of others", kOla, kGroupC, 0,
         AccessList(
             {{aUserObj, 6}, {aUser, 6, kTove}, {aGroupObj, 6}, {aGroup, 4, b}, {aMask, 0}, {aOther, 6}}),
         0},
        {"mode 0 but for a named user", kOla, kGroupA, 0,
         AccessList({{aUserObj, 0}, {aUser, 7, kPer}, {aGroupObj, 0}, {aMask, 7}, {aOther, 0}}), 0},
        {"setgid with a list", kOla, kGroupA, 02000,
         AccessList({{aUserObj, 6}, {aUser, 6, kTove}, {aGroupObj, 6}, {aMask, 6}, {aOther, 0}}), 0},
        {"0666 immutable", kOla, kGroupA, 0666, {}, FS_IMMUTABLE_FL},
        {"0666 append-only", kOla, kGroupA, 0666, {}, FS_APPEND_FL},
        {"named user who may write, immutable", kOla, kGroupA, 0,
         AccessList({{aUserObj, 6}, {aUser, 6, kRut}, {aGroupObj, 4}, {aMask, 6}, {aOther, 4}}),
         FS_IMMUTABLE_FL},
        // The journal of a file everyone may write, given rights of its own.
        {"journal 0600", kOla, kGroupA, 0666, {}, 0, 0600},
        {"journal 0660 of group a", kOla, kGroupA, 0666, {}, 0, 0660},
        {"journal 0646", kOla, kGroupA, 0666, {}, 0, 0646},
        {"journal with a named user kept by the mask",
         kOla,
         kGroupA,
         0666,
         {},
         0,
         0,
         AccessList({{aUserObj, 6}, {aUser, 6, kPer}, {aGroupObj, 4}, {aMask, 4}, {aOther, 4}})},
        // Per's own names him, its maker: nobody else may write it, though its mode says the group
        // may.
        {"journal with a named user who may write",
         kOla,
         kGroupA,
         0666,
         {},
         0,
         0,
         AccessList({{aUserObj, 6}, {aUser, 6, kPer}, {aGroupObj, 4}, {aMask, 6}, {aOther, 4}})},
        {"journal with a named group kept by the mask",
         kOla,
         kGroupA,
         0666,
         {},
         0,
         0,
         AccessList({{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 6, b}, {aMask, 4}, {aOther, 0}})},
        {"journal with a named group who may write",
         kOla,
         kGroupA,
         0666,
         {},
         0,
         0,
         AccessList({{aUserObj, 6}, {aGroupObj, 4}, {aGroup, 6, b}, {aMask, 6}, {aOther, 0}})},
        {"journal 0620 of a group nobody is in", kOla, kGroupA, 0666, {}, 0, 0620, {}, kGroupC},
    };
}

// ACount rows drawn at random by the fixed seed ASeed: files of any owner, group and mode, half
// of them with an access list of any entries, and journals of any mode that lets their maker
// read and write, a third of them with an access list, of any group.
std::vector<TAccessRow> RandomAccessRows(int ACount, quint32 ASeed)
{
    std::mt19937 random(ASeed);
    const auto pick = [&random](size_t ACount) { return quint32(random() % ACount); };
    const gid_t groups[] = {kGroupA, kGroupB, kGroupC, kComparedUsers[0].User.Gid,
                            kComparedUsers[2].User.Gid};
    const auto anyUser = [&] { return kComparedUsers[pick(std::size(kComparedUsers))].User.Uid; };
    const auto anyGroup = [&] { return groups[pick(std::size(groups))]; };
    const auto anyList = [&](quint16 AOwnerPerm) {
        std::vector<std::array<quint32, 3>> entries{{aUserObj, AOwnerPerm, 0xFFFFFFFF},
                                                    {aGroupObj, pick(8), 0xFFFFFFFF},
                                                    {aMask, pick(8), 0xFFFFFFFF},
                                                    {aOther, pick(8), 0xFFFFFFFF}};
        std::set<quint32> users;
        std::set<quint32> named;
        for (quint32 n = pick(3); n > 0; --n)
            if (const uid_t user = anyUser(); users.insert(user).second)
                entries.push_back({aUser, pick(8), user});
        for (quint32 n = pick(3); n > 0; --n)
            if (const gid_t group = anyGroup(); named.insert(group).second)
                entries.push_back({aGroup, pick(8), group});
        // In the order the kernel asks for: by tag, then by id.
        std::sort(entries.begin(), entries.end());
        QByteArray list(4, '\0');
        qToLittleEndian<quint32>(2, list.data());
        for (const auto& [tag, perm, id] : entries) {
            char bytes[8];
            qToLittleEndian<quint16>(quint16(tag), bytes);
            qToLittleEndian<quint16>(quint16(perm), bytes + 2);
            qToLittleEndian<quint32>(id, bytes + 4);
            list.append(bytes, 8);
        }
        return list;
    };
    std::vector<TAccessRow> rows;
    for (int row = 0; row < ACount; ++row) {
        TAccessRow drawn{
            "drawn row " + QByteArray::number(row), anyUser(), anyGroup(), mode_t(pick(010000)), {}, 0};
        if (pick(2) == 0)
            drawn.List = anyList(quint16(pick(8)));
        drawn.JournalMode = mode_t(0600 | pick(0100));
        if (pick(3) == 0)
            drawn.JournalList = anyList(6);
        drawn.JournalGroup = anyGroup();
        rows.push_back(drawn);
    }
    return rows;
}

// Gives the entry AName the owner, group, mode and access list (none where AList is empty). An
// empty text, or what failed.
QByteArray GiveAccess(const QByteArray& AName, uid_t AOwner, gid_t AGroup, mode_t AMode,
                      const QByteArray& AList)
{
    if (::chown(AName.constData(), AOwner, AGroup) != 0 || ::chmod(AName.constData(), AMode) != 0)
        return "cannot give " + AName + " its owner and mode\n";
    if (!AList.isEmpty() &&
        ::setxattr(AName.constData(), kAccessList, AList.constData(), size_t(AList.size()), 0) != 0)
        return errno == ENOTSUP ? "skip: the file system has no access lists"
                                : "cannot give " + AName + " its access list\n";
    return QByteArray();
}

// Gives the file AName the attributes AFlags as well (chattr). An empty text, or what failed.
QByteArray SetFlags(const QByteArray& AName, int AFlags)
{
    const int fd = ::open(AName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= AFlags, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (set)
        return QByteArray();
    return error == ENOTTY || error == ENOTSUP ? "skip: the file system takes no attribute immutable"
                                               : "cannot protect " + AName + '\n';
}

// In a child process that has entered the user database and is root still: lets AUser write
// each of ANames? A '1' or '0' for each, as the kernel says, in a grandchild that runs as the
// user with exactly the groups the user database gives him and without any capability.
QByteArray KernelLetsWrite(const TUser& AUser, const QByteArrayList& ANames)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result;
        if (::setgroups(AUser.Groups.size(), AUser.Groups.data()) != 0 ||
            ::setresgid(AUser.Gid, AUser.Gid, AUser.Gid) != 0 ||
            ::setresuid(AUser.Uid, AUser.Uid, AUser.Uid) != 0) {
            result = "the user could not be changed";
        } else {
            // The groups the database gives, as this child has them.
            const struct passwd* entry = ::getpwuid(AUser.Uid);
            std::vector<gid_t> database(64);
            int count = int(database.size());
            if (!entry || ::getgrouplist(entry->pw_name, entry->pw_gid, database.data(), &count) < 0) {
                result = "unknown to the user database";
            } else {
                database.resize(size_t(count));
                std::vector<gid_t> own = AUser.Groups;
                std::sort(database.begin(), database.end());
                std::sort(own.begin(), own.end());
                QFile status(QStringLiteral("/proc/self/status"));
                const bool capabilities = !status.open(QIODevice::ReadOnly) ||
                                          !status.readAll().contains("\nCapEff:\t0000000000000000\n");
                if (database != own || entry->pw_gid != AUser.Gid)
                    result = "the user database gives other groups";
                else if (capabilities)
                    result = "capabilities kept";
                const bool refused = !result.isEmpty();
                for (const QByteArray& name : ANames) {
                    if (refused)
                        break;
                    const int fd =
                        ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                    result += fd >= 0 ? '1' : '0';
                }
            }
        }
        (void)!::write(channel[1], result.constData(), size_t(result.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            result.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

// A journal counts exactly where the kernel lets its maker write the file now and lets nobody
// else write the journal: for files of varied owners, groups, modes (with setuid and setgid),
// access lists and the attributes immutable and append-only, and for journals of varied modes
// and access lists, each left by each of the users, who are in varied groups. The journal is
// a dead save's of the file, given to its maker; a load (by the administrator, who may write
// the file where anyone may) reads the old content where it counts, and the file as it is
// where it does not. The kernel's verdict is asked of a process of the maker's and of each
// other user's. A journal whose mode lets its group or others write never counts, even where
// none of them is another user. Besides the rows of the table, rows drawn at random (by a fixed
// seed) of every mode and of access lists with any entries.
TEST(TQxReplacingFile, AJournalCountsWhereTheKernelLetsItsMakerAloneWriteAsItLetsHimWriteTheFile)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    AddComparedUsers();
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    std::vector<TAccessRow> rows = AccessRows();
    for (TAccessRow& drawn : RandomAccessRows(60, 20261215))
        rows.push_back(drawn);
    const QByteArray old = Filled('a', 100000);
    const QByteArray written = Filled('n', 100000);
    // Run as the administrator in the user database, on a file system of its own that takes
    // access lists and the attributes, mounted where only this child sees it.
    const QByteArray report = RunAs(TUser{0, 0, {0}}, [&]() -> QByteArray {
        const QByteArray root = Native(mountPoint.path());
        if (::mount("tmpfs", root.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "size=32m,mode=0755") != 0)
            return "skip: no file system of its own";
        QByteArray failures;
        struct TPrepared
        {
            QByteArray Target;
            QByteArray Left; // what the dead save left in the file
            QString JournalName;
            QByteArray Journal;
        };
        std::vector<TPrepared> prepared;
        QByteArrayList names;
        for (size_t row = 0; row < rows.size(); ++row) {
            TPrepared file;
            // A folder for each, so that each load looks through a few entries only.
            const QByteArray folder = root + "/f" + QByteArray::number(qulonglong(row));
            file.Target = folder + "/anlage.dcx";
            if (::mkdir(folder.constData(), 0755) != 0)
                return "cannot make " + folder;
            const int fd = ::open(file.Target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, old.constData(), size_t(old.size())) != ssize_t(old.size()))
                return "cannot make " + file.Target;
            ::close(fd);
            // A second name: the save writes the file in place.
            if (::link(file.Target.constData(), (file.Target + ".zweit").constData()) != 0 ||
                !SaveKilledAt(QFile::decodeName(file.Target), written, TQxReplacingFile::StepPartWritten))
                return "no dead save of " + file.Target;
            const QStringList journals = JournalsBeside(QFile::decodeName(file.Target));
            if (journals.size() != 1)
                return "no journal of " + file.Target;
            file.JournalName = journals.first();
            file.Journal = ReadRaw(file.JournalName);
            file.Left = ReadRaw(QFile::decodeName(file.Target));
            if (file.Left == old || file.Left == written ||
                ::unlink(Native(file.JournalName).constData()) != 0)
                return "the dead save of " + file.Target + " left " +
                       QByteArray::fromStdString(Runs(file.Left));
            const TAccessRow& access = rows[row];
            failures += GiveAccess(file.Target, access.Owner, access.Group, access.Mode, access.List);
            if (access.Flags && failures.isEmpty())
                failures += SetFlags(file.Target, access.Flags);
            if (failures.startsWith("skip: "))
                return failures;
            names.append(file.Target);
            // Stand-ins of the journals each user leaves, for the kernel's verdict.
            for (const TComparedUser& maker : kComparedUsers) {
                const QByteArray standIn = file.Target + ".journal-" + maker.Name;
                const int made = ::open(standIn.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (made < 0)
                    return "cannot make " + standIn;
                ::close(made);
                failures += GiveAccess(standIn, maker.User.Uid, access.JournalGroup, access.JournalMode,
                                       access.JournalList);
                names.append(standIn);
            }
            prepared.push_back(file);
        }
        if (!failures.isEmpty())
            return failures;
        std::vector<QByteArray> kernel;
        for (const TComparedUser& user : kComparedUsers) {
            kernel.push_back(KernelLetsWrite(user.User, names));
            if (kernel.back().size() != names.size())
                return QByteArray(user.Name) + ": " + kernel.back();
        }
        const qsizetype perRow = 1 + qsizetype(std::size(kComparedUsers));
        QByteArray disagreements;
        for (size_t row = 0; row < rows.size(); ++row) {
            const TPrepared& file = prepared[row];
            const TAccessRow& access = rows[row];
            for (size_t m = 0; m < std::size(kComparedUsers); ++m) {
                const TComparedUser& maker = kComparedUsers[m];
                bool kernelCounts = kernel[m][qsizetype(row) * perRow] == '1';
                for (size_t other = 0; other < std::size(kComparedUsers); ++other)
                    if (other != m && kernel[other][qsizetype(row) * perRow + 1 + qsizetype(m)] == '1')
                        kernelCounts = false;
                // The dead save's journal, as the maker's.
                const QByteArray journal = Native(file.JournalName);
                const int fd = ::open(journal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ::write(fd, file.Journal.constData(), size_t(file.Journal.size())) !=
                                  ssize_t(file.Journal.size()))
                    return "cannot put back " + journal;
                ::close(fd);
                const QByteArray given = GiveAccess(journal, maker.User.Uid, access.JournalGroup,
                                                    access.JournalMode, access.JournalList);
                if (!given.isEmpty())
                    return given;
                // A journal whose mode lets its group or others write is taken for one that others
                // may write, whoever they are.
                struct stat status;
                if (::stat(journal.constData(), &status) != 0 || (status.st_mode & 022) != 0)
                    kernelCounts = false;
                const QByteArray loaded = LoadWithNotices(QFile::decodeName(file.Target)).first;
                if (loaded != old && loaded != file.Left)
                    return access.Name + ", " + maker.Name + ": loaded " +
                           QByteArray::fromStdString(Runs(loaded));
                const bool counts = loaded == old;
                if (counts != kernelCounts)
                    disagreements +=
                        access.Name + ", journal of " + maker.Name +
                        (counts ? ": counts" : ": does not count") + " (file " +
                        QByteArray::number(access.Mode, 8) + ' ' + QByteArray::number(access.Owner) + ':' +
                        QByteArray::number(access.Group) + ' ' + access.List.toHex() + ", journal " +
                        QByteArray::number(access.JournalMode, 8) + ' ' +
                        QByteArray::number(access.JournalGroup) + ' ' + access.JournalList.toHex() + ")\n";
                // As the dead save left it, for the next maker.
                ::unlink(journal.constData());
                if (ReadRaw(QFile::decodeName(file.Target)) != file.Left) {
                    const int target = ::open(file.Target.constData(), O_WRONLY | O_CLOEXEC);
                    if (target < 0 || ::pwrite(target, file.Left.constData(), size_t(file.Left.size()), 0) !=
                                          ssize_t(file.Left.size()))
                        return "cannot write " + file.Target + " again";
                    ::close(target);
                }
            }
        }
        return disagreements;
    });
    if (report.startsWith("skip: "))
        GTEST_SKIP() << report.mid(6).toStdString();
    EXPECT_EQ(report.toStdString(), "");
}

// Alice's file "anlage.dcx" in the sticky team folder "werk" of AScene, which the members of
// the team may write, with a second name, so that a save of Alice's writes it in place too: its
// path, empty (with a failure) where the scene could not be made.
QString AlicesTeamFileWithASecondName(TScene& AScene)
{
    EXPECT_TRUE(AScene.Ready());
    if (!AScene.Ready())
        return QString();
    AScene.Folder("werk", 03775, 0, kWorks);
    AScene.File("werk/anlage.dcx", OldContent(), 0664, kAlice, kWorks);
    AScene.HardLink("werk/anlage.dcx", "werk/verweis.dcx");
    if (testing::Test::HasFatalFailure())
        return QString();
    return QFileInfo(AScene.Path("werk")).canonicalFilePath() + "/anlage.dcx";
}

// A load that found the journal of Bob's dead save, after which Alice's save in place put it
// back, named it void (a sticky folder, where only Bob may remove it) and began to write what
// Bob's save was writing, reads the whole old content of her running save and is told
// nothing: the journal that her save voided speaks no more of an interrupted save. Carol may
// only read the file; then Alice's save ends, and every load reads what she saved.
TEST(TQxReplacingFile, ALoadDuringASaveThatVoidedTheJournalItFoundIsToldNothing)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    using R = TQxReplacingFile;
    Users().SetMembers(kWorks, {"ostrana-alice", "ostrana-bob"});
    const TUser alice = Person(kAlice, kAliceGroup, true);
    const TUser bob = Person(kBob, kBobGroup, true);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    TScene scene(false);
    const QString target = AlicesTeamFileWithASecondName(scene);
    if (target.isEmpty())
        return;
    const QString folder = QFileInfo(target).path();
    EXPECT_EQ(KilledSaveAs(bob, target, NewContent(), R::StepPartWritten), "killed");
    ASSERT_EQ(JournalsIn(folder).size(), 1u);

    TPause loading;
    TPause saving;
    ASSERT_TRUE(loading.Ok() && saving.Ok());
    TChild load = StartAs(carol, [&]() -> QByteArray {
        R::SetStepHook([once = true, hook = loading.Hook(R::StepJournalsFound)](const char* AStep) mutable {
            return std::exchange(once, false) ? hook(AStep) : 0;
        });
        const auto [content, notices] = LoadWithNotices(target);
        return Shown(content) + '\n' + notices.join('\n').toUtf8();
    });
    if (!loading.Reached()) {
        ADD_FAILURE() << "the load did not reach its step: " << Finish(load).toStdString();
        return;
    }
    TChild save = StartSave(alice, target, NewContent(), saving, R::StepPartWritten);
    if (!saving.Reached()) {
        loading.Release();
        Finish(load);
        ADD_FAILURE() << "the save did not reach its step: " << Finish(save).toStdString();
        return;
    }
    loading.Release();
    EXPECT_EQ(Finish(load).toStdString(), Loaded(OldContent())) << "while Alice's save writes the file";
    saving.Release();
    EXPECT_EQ(Finish(save), "saved");
    EXPECT_EQ(LoadAs(carol, target), Loaded(NewContent()));
    EXPECT_EQ(LoadAs(bob, target), Loaded(NewContent()));
    EXPECT_EQ(LoadAs(alice, target), Loaded(NewContent()));
}

// A writer of a colleague's file who cannot read the journal of the colleague's dead save of
// it can neither put it back nor name it void: were her save in place to go on, the journal
// would undo it at the next load of one who can read it (here she saves what the dead save
// was writing). So her save fails and leaves the file as it was, and the file's owner gets
// the old content back. Carol cannot read Bob's journal as a member of his group, which the
// journal keeps from reading it, or does not see it in a folder she may not list. A guest's file
// does not make the journal one of another file: neither where its name is the shortened one
// that the journal's name holds of a long name of the file, nor where it took the file's second
// name, through which Bob saved, once Alice had given that name up.
TEST(TQxReplacingFile, ASaveInPlaceThatCannotReadAColleaguesJournalLeavesTheFileToIt)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    struct TBlind
    {
        const char* Name;
        mode_t FolderMode;
        uid_t FolderOwner;
        // Carol's groups besides her own.
        std::vector<gid_t> CarolGroups;
        // The guest makes a file of the name that the journal's name holds: of the part of a name
        // too long for it to hold whole, or of the second name through which Bob saves.
        enum
        {
            gNone,
            gShortenedName,
            gSecondName
        } Guest = gNone;
    };
    const TBlind blinds[] = {
        {"Carol is in Bob's group", 01777, 0, {kBobGroup}},
        // Bob's folder, which the team may list.
        {"Carol may not list the folder", 01773, kBob, {}},
        {"Carol is in Bob's group, and a file of the guest's has the shortened name of the file",
         01777,
         0,
         {kBobGroup},
         TBlind::gShortenedName},
        {"Carol is in Bob's group, and a file of the guest's took the name through which Bob saved",
         01777,
         0,
         {kBobGroup},
         TBlind::gSecondName},
    };
    for (const TBlind& blind : blinds) {
        SCOPED_TRACE(blind.Name);
        Users().SetMembers(kWorks, {"ostrana-alice"});
        const TUser alice = Person(kAlice, kAliceGroup, true);
        const TUser bob = Person(kBob, kBobGroup, false);
        TUser carol{kCarol, kCarolGroup, {kCarolGroup}};
        carol.Groups.insert(carol.Groups.end(), blind.CarolGroups.begin(), blind.CarolGroups.end());
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        scene.Folder("werk", blind.FolderMode, blind.FolderOwner, kWorks);
        const QString name =
            blind.Guest == TBlind::gShortenedName ? "anlage-" + QString(230, 'x') + ".dcx" : "anlage.dcx";
        // Bob and Carol may read and write it as anyone may, the team neither.
        scene.File("werk/" + name, OldContent(), 0606, kAlice, kWorks);
        if (blind.Guest == TBlind::gSecondName)
            scene.HardLink("werk/" + name, "werk/verweis.dcx");
        if (HasFatalFailure())
            return;
        const QString folder = QFileInfo(scene.Path("werk")).canonicalFilePath();
        const QString target = folder + '/' + name;
        // Which of two files was made first is told by the file system, where it keeps that.
        struct statx made;
        if (blind.Guest == TBlind::gSecondName &&
            (::statx(AT_FDCWD, Native(target).constData(), 0, STATX_BTIME, &made) != 0 ||
             (made.stx_mask & STATX_BTIME) == 0)) {
            std::cout << "not run: the file system does not tell when a file was made\n";
            continue;
        }

        EXPECT_EQ(KilledSaveAs(bob, blind.Guest == TBlind::gSecondName ? folder + "/verweis.dcx" : target,
                               NewContent(), TQxReplacingFile::StepPartWritten),
                  "killed");
        const QStringList journals = JournalsIn(folder);
        ASSERT_EQ(journals.size(), 1);
        if (blind.Guest != TBlind::gNone) {
            const QString part = journals.first().mid(1).section(".ostrana-", 0, 0);
            if (blind.Guest == TBlind::gShortenedName)
                ASSERT_TRUE(name.startsWith(part) && part != name) << part.toStdString();
            else
                ASSERT_EQ(::unlink(Native(folder + '/' + part).constData()), 0);
            scene.File("werk/" + part, "Gast", 0644, kGuest, kGuestGroup);
            if (HasFatalFailure())
                return;
        }
        const QByteArray left = ReadRaw(target);

        EXPECT_EQ(SaveAs(carol, target, NewContent()),
                  NotSaved(target, "Im Verzeichnis \"" + folder +
                                       "\" kann die Sicherung eines unterbrochenen Speicherns der Datei "
                                       "nicht gelesen werden; sie würde das neue Speichern später "
                                       "rückgängig machen.")
                          .toStdString() +
                      '\n');
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(left)) << "Carol's save wrote the file";
        EXPECT_EQ(LoadAs(alice, target), Loaded(OldContent(), {Undone(target)}));
        EXPECT_EQ(LoadAs(carol, target), Loaded(OldContent()));
        // Bob is told of his dead save, whose journal Alice could not remove.
        EXPECT_EQ(LoadAs(bob, target), Loaded(OldContent(), {Undone(target)}));
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
    }
}

// A journal that Carol cannot read keeps her save in place from going on only where it may be
// one of the file she saves: Bob's journal of his own file, which Carol may not read, is made
// beside that file, which is still in the folder. Her save of Alice's file goes on and stays.
TEST(TQxReplacingFile, AJournalOfAnotherFileThatASaveCannotReadDoesNotStopIt)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const TUser alice = Person(kAlice, kAliceGroup, true);
    const TUser bob = Person(kBob, kBobGroup, false);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    TScene scene(false);
    ASSERT_TRUE(scene.Ready());
    scene.Folder("werk", 01777, 0, kWorks);
    // Bob and Carol may read and write it as anyone may.
    scene.File("werk/anlage.dcx", OldContent(), 0606, kAlice, kWorks);
    // Bob's own file, with a second name: his save writes it in place.
    scene.File("werk/bob.dcx", OldContent(), 0600, kBob, kBobGroup);
    scene.HardLink("werk/bob.dcx", "werk/bob-verweis.dcx");
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(scene.Path("werk")).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    const QString bobs = folder + "/bob.dcx";
    EXPECT_EQ(KilledSaveAs(bob, bobs, NewContent(), TQxReplacingFile::StepPartWritten), "killed");
    ASSERT_EQ(JournalsIn(folder).size(), 1);

    EXPECT_EQ(SaveAs(carol, target, "Inhalt von Carol"), "saved\n");
    EXPECT_EQ(LoadAs(alice, target), Loaded("Inhalt von Carol"));
    EXPECT_EQ(LoadAs(bob, target), Loaded("Inhalt von Carol"));
    EXPECT_EQ(LoadAs(bob, bobs), Loaded(OldContent(), {Undone(bobs)}));
    EXPECT_EQ(JournalsIn(folder), QStringList());
}

// A save in place that named a colleague's journal void and is killed before its own journal
// has gone leaves nothing that lets the colleague's journal act again: whoever loads the file
// next gets the whole old content (each as the killed saves let them: the reader from a
// journal, the writers back in the file, told once), and once Alice and Bob have looked, the
// file holds it, nothing more is said, and only the file is left (besides the temporary file
// of the killed save, which its maker's next save removes). Alice saves what Bob's save was
// writing.
TEST(TQxReplacingFile, ASaveKilledAfterItVoidedAColleaguesJournalLeavesAWholeFile)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const TUser alice = Person(kAlice, kAliceGroup, true);
    const TUser bob = Person(kBob, kBobGroup, true);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    const char* const steps[] = {TQxReplacingFile::StepTargetLocked, TQxReplacingFile::StepJournalCopied,
                                 TQxReplacingFile::StepJournalReady, TQxReplacingFile::StepPartWritten,
                                 TQxReplacingFile::StepWritten};
    const std::string old = Shown(OldContent()).toStdString() + '\n';
    for (const char* step : steps) {
        SCOPED_TRACE(std::string("Alice's save killed at \"") + step + '"');
        Users().SetMembers(kWorks, {"ostrana-alice", "ostrana-bob"});
        TScene scene(false);
        const QString target = AlicesTeamFileWithASecondName(scene);
        if (target.isEmpty())
            return;
        const QString folder = QFileInfo(target).path();

        EXPECT_EQ(KilledSaveAs(bob, target, NewContent(), TQxReplacingFile::StepPartWritten), "killed");
        EXPECT_EQ(KilledSaveAs(alice, target, NewContent(), step), "killed");
        for (const auto& [who, user] : {std::pair{"Carol", carol}, {"Bob", bob}, {"Alice", alice}}) {
            const std::string loaded = LoadAs(user, target);
            EXPECT_EQ(loaded.substr(0, old.size()), old) << who;
        }
        EXPECT_EQ(LoadAs(alice, target), Loaded(OldContent()));
        EXPECT_EQ(LoadAs(bob, target), Loaded(OldContent()));
        EXPECT_EQ(LoadAs(carol, target), Loaded(OldContent()));
        EXPECT_EQ(Runs(ReadRaw(target)), Runs(OldContent()));
        EXPECT_EQ(EntriesButTemporaries(folder), (QSet<QString>{"anlage.dcx", "verweis.dcx"}));
    }
}

// Whoever may read a file gets a whole version of it: during a save in place that is still
// running, for longer than a save waits, the file's owner, a reader and the writer by the
// access list read the whole old content and are told nothing; after a save that died, the
// reader reads the old content from the journal and is told so, the writer puts it back.
// The journal lets every reader of the file read it, and nobody but its maker write it.
TEST(TQxReplacingFile, WhoeverMayReadTheFileGetsAWholeVersionOfIt)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    TScene scene(false);
    ASSERT_TRUE(scene.Ready());
    if (!scene.HasAccessLists())
        GTEST_SKIP() << "the file system has no access lists";
    const QByteArray first = Filled('a', 600000);
    const QByteArray second = Filled('n', 580000);
    const QByteArray third = Filled('x', 620000);
    Users().SetMembers(kWorks, {"ostrana-alice"});
    scene.Folder("geteilt", 01777, 0, 0);
    scene.File("geteilt/anlage.dcx", first, 0644, kAlice, kAliceGroup);
    scene.SetAttribute("geteilt/anlage.dcx", kAccessList, BobMayWriteList());
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(scene.Path("geteilt")).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    const TUser alice = Person(kAlice, kAliceGroup, false);
    const TUser bob = Person(kBob, kBobGroup, false);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    // A load that waits no longer than a save would for the file.
    const auto shortLoad = [&](const TUser& AUser) {
        return RunAs(AUser,
                     [&]() -> QByteArray {
                         TQxReplacingFile::SetLockWait(100);
                         const auto [content, notices] = LoadWithNotices(target);
                         return Shown(content) + '\n' + notices.join('\n').toUtf8();
                     })
            .toStdString();
    };

    {
        SCOPED_TRACE("during a save that is still running");
        TPause pause;
        ASSERT_TRUE(pause.Ok());
        TChild saver = StartSave(bob, target, second, pause, TQxReplacingFile::StepPartWritten);
        const bool reached = pause.Reached();
        const auto endSaver = qScopeGuard([&] {
            pause.Release();
            EXPECT_EQ(Finish(saver), "saved");
        });
        ASSERT_TRUE(reached) << "the save did not come to write";
        ASSERT_NE(Runs(ReadRaw(target)), Runs(first)) << "the file is not half written";
        for (const TUser& reader : {alice, carol, bob}) {
            SCOPED_TRACE(reader.Uid);
            EXPECT_EQ(shortLoad(reader), Loaded(first));
        }
        const QStringList journals = JournalsIn(folder);
        ASSERT_EQ(journals.size(), 1);
        const QByteArray journal = Native(folder + '/' + journals.first());
        for (const TUser& reader : {alice, carol}) {
            SCOPED_TRACE(reader.Uid);
            EXPECT_EQ(RunAs(reader,
                            [&]() -> QByteArray {
                                QByteArray rights;
                                for (const int mode : {O_RDONLY, O_WRONLY}) {
                                    const int fd = ::open(journal.constData(), mode | O_CLOEXEC | O_NONBLOCK);
                                    rights += fd >= 0 ? (mode == O_RDONLY ? "r" : "w") : "-";
                                    if (fd >= 0)
                                        ::close(fd);
                                }
                                return rights;
                            }),
                      "r-");
        }
    }
    EXPECT_EQ(Runs(ReadRaw(target)), Runs(second));

    SCOPED_TRACE("after a save that died");
    EXPECT_EQ(KilledSaveAs(bob, target, third, TQxReplacingFile::StepPartWritten), "killed");
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1);
    const QByteArray mixed = ReadRaw(target);
    EXPECT_EQ(shortLoad(carol),
              Loaded(second, {"Das letzte Speichern der Datei \"" + target +
                              "\" wurde unterbrochen; ihr vorheriger Inhalt wurde aus \"" + folder + '/' +
                              journals.first() + "\" gelesen, die Datei selbst bleibt unverändert: " +
                              SysErrorMessage(EACCES)}));
    EXPECT_EQ(ReadRaw(target), mixed) << "the reader wrote the file";
    EXPECT_EQ(shortLoad(bob), Loaded(second, {Undone(target)}));
    EXPECT_EQ(shortLoad(carol), Loaded(second));
    EXPECT_EQ(shortLoad(alice), Loaded(second));
    EXPECT_EQ(JournalsIn(folder), QStringList());
}

// Whether AUser may read the file ATarget; a failure where AUser may read its journal AJournal
// otherwise, or may write the journal.
bool ReadsFileAndJournalAlike(const TUser& AUser, const QString& ATarget, const QByteArray& AJournal)
{
    const QByteArray rights = RunAs(AUser, [&]() -> QByteArray {
        const auto may = [](const QByteArray& AName, int AFlags) {
            const int fd = ::open(AName.constData(), AFlags | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        return QByteArray("file ") + (may(Native(ATarget), O_RDONLY) ? "r" : "-") + ", journal " +
               (may(AJournal, O_RDONLY) ? "r" : "-") + (may(AJournal, O_WRONLY) ? "w" : "-");
    });
    const bool reads = rights.startsWith("file r");
    EXPECT_EQ(rights.toStdString(),
              std::string("file ") + (reads ? "r" : "-") + ", journal " + (reads ? "r" : "-") + '-');
    return reads;
}

// The journal of a save in place gives its content to exactly those who may read the file,
// also where the saver is not in the file's group: Bob, whom the access list lets write
// Alice's file, saves it in a shared folder whose group (the team's) new files get. Where a
// group of the file may not read it (a group of Carol's named by the access list, the
// file's own group, the team itself), none of its members reads the journal either, by
// whatever group of the journal; and whoever may read the file reads the journal. Nobody
// but Bob may write it.
TEST(TQxReplacingFile, TheJournalOfASaveInPlaceGivesItsContentToTheFilesReadersAlone)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    struct TDenial
    {
        const char* Name;
        // The file's access list: Bob may write, others may read, and one group may not.
        QByteArray List;
        // Carol's groups besides her own and the team.
        std::vector<gid_t> CarolGroups;
    };
    const TDenial denials[] = {
        {"the access list keeps a group of Carol's from reading",
         AccessList({{aUserObj, 6},
                     {aUser, 6, kBob},
                     {aGroupObj, 6},
                     {aGroup, 0, kCarolGroup},
                     {aMask, 6},
                     {aOther, 4}}),
         {}},
        {"the file's group may not read it",
         AccessList({{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 0}, {aMask, 6}, {aOther, 4}}),
         {kWorks}},
        {"the access list keeps the folder's group from reading",
         AccessList(
             {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 6}, {aGroup, 0, kTeam}, {aMask, 6}, {aOther, 4}}),
         {}},
    };
    const TUser bob{kBob, kBobGroup, {kBobGroup}};
    for (const TDenial& denial : denials) {
        SCOPED_TRACE(denial.Name);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        if (!scene.HasAccessLists())
            GTEST_SKIP() << "the file system has no access lists";
        scene.Folder("geteilt", 03777, 0, kTeam);
        scene.File("geteilt/anlage.dcx", OldContent(), 0664, kAlice, kWorks);
        scene.SetAttribute("geteilt/anlage.dcx", kAccessList, denial.List);
        if (HasFatalFailure())
            return;
        const QString folder = QFileInfo(scene.Path("geteilt")).canonicalFilePath();
        const QString target = folder + "/anlage.dcx";
        EXPECT_EQ(RunAs(bob,
                        [&]() -> QByteArray {
                            return SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten)
                                       ? "killed"
                                       : "ended";
                        }),
                  "killed");
        const QStringList journals = JournalsIn(folder);
        ASSERT_EQ(journals.size(), 1);
        const QByteArray journal = Native(folder + '/' + journals.first());

        TUser carol{kCarol, kCarolGroup, {kCarolGroup, kTeam}};
        carol.Groups.insert(carol.Groups.end(), denial.CarolGroups.begin(), denial.CarolGroups.end());
        const std::pair<const char*, TUser> people[] = {
            {"Alice", Person(kAlice, kAliceGroup, true)},
            {"Carol", carol},
            {"a member of the team", kMemberUser},
            {"a guest", {kGuest, kGuestGroup, {kGuestGroup}}},
        };
        for (const auto& [name, person] : people) {
            SCOPED_TRACE(name);
            ReadsFileAndJournalAlike(person, target, journal);
        }
        EXPECT_EQ(LoadAs(Person(kAlice, kAliceGroup, true), target), Loaded(OldContent(), {Undone(target)}));
    }
}

// The journal of a save in place of the user's own file takes no reader from the default
// access list of its folder: Alice's file without an access list, which Carol may not read,
// lies in a folder whose default list lets Carol read and write every new file; Alice's save
// of it in place (it has a second name) dies. Carol reads neither the file nor the journal;
// the members of Alice's group read both.
TEST(TQxReplacingFile, TheJournalOfTheOwnersSaveInPlaceTakesNoReaderFromTheFoldersDefaultList)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    TScene scene(false);
    ASSERT_TRUE(scene.Ready());
    if (!scene.HasAccessLists())
        GTEST_SKIP() << "the file system has no access lists";
    scene.Folder("geteilt", 0755, kAlice, kWorks);
    scene.File("geteilt/anlage.dcx", OldContent(), 0640, kAlice, kWorks);
    scene.HardLink("geteilt/anlage.dcx", "geteilt/verweis.dcx");
    scene.SetAttribute(
        "geteilt", kDefaultAccessList,
        AccessList({{aUserObj, 7}, {aUser, 6, kCarol}, {aGroupObj, 5}, {aMask, 7}, {aOther, 5}}));
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(scene.Path("geteilt")).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    EXPECT_EQ(KilledSaveAs(Person(kAlice, kAliceGroup, true), target, NewContent(),
                           TQxReplacingFile::StepPartWritten),
              "killed");
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1);
    const QByteArray journal = Native(folder + '/' + journals.first());
    const std::pair<const char*, TUser> people[] = {
        {"Carol", Person(kCarol, kCarolGroup, false)},
        {"a member of Alice's group", Person(kBob, kBobGroup, true)},
    };
    for (const auto& [name, person] : people) {
        SCOPED_TRACE(name);
        const bool reads = ReadsFileAndJournalAlike(person, target, journal);
        EXPECT_EQ(reads, person.Uid == kBob);
    }
    EXPECT_EQ(LoadAs(Person(kAlice, kAliceGroup, true), target), Loaded(OldContent(), {Undone(target)}));
}

// Who may read and write the journal of a save in place, as the kernel decides it, against who
// may read the file: for files of varied owners, groups, modes and access lists (named users
// and groups with and without reading, the mask, an empty one among them, a named user kept
// out while anyone may read, a group kept out, a group of the file that the saver is not in),
// and further files drawn from a fixed seed, in folders with and without a default access
// list and setgid, saved by the owner, by a writer through the file's group, through an entry
// of its access list and as anyone. Each save dies once its journal is in place; then every
// one of a set of users (with varied groups) tries to open the file for reading and the
// journal for reading and for writing. Nobody reads the journal who may not read the file,
// and nobody but its maker writes it. Whoever reads the file reads the journal, except a
// member of the saver's own group who reads the file as one of its others, where a group of
// the file may not read it and the saver is not in the file's group.
TEST(TQxReplacingFile, TheKernelLetsTheFilesReadersAloneReadAJournalAndItsMakerAloneWriteIt)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const TUser alice{kAlice, kAliceGroup, {kAliceGroup, kWorks}};
    const TUser groupWriter{kBob, kBobGroup, {kBobGroup, kWorks}};
    const TUser bob{kBob, kBobGroup, {kBobGroup}};
    struct TFile
    {
        std::string Name;
        const TUser* Saver;
        gid_t Group;
        mode_t Mode;
        // The file's access list; none where empty.
        std::vector<TAclEntry> List;
    };
    std::vector<TFile> files = {
        {"the owner's file all may read", &alice, kWorks, 0644, {}},
        {"the owner's file its group may read", &alice, kWorks, 0640, {}},
        {"the owner's file she alone may read", &alice, kWorks, 0600, {}},
        {"the owner's file that anyone but its group may read", &alice, kWorks, 0604, {}},
        {"the owner's file of a group she is not in", &alice, kTeam, 0640, {}},
        {"the owner's file of a group she is not in that anyone else may read", &alice, kTeam, 0604, {}},
        {"the owner's file that a named user may not read while anyone may",
         &alice,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 0, kCarol}, {aGroupObj, 6}, {aGroup, 4, kTeam}, {aMask, 6}, {aOther, 4}}},
        {"the owner's file that a named group may not read",
         &alice,
         kWorks,
         0664,
         {{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 0, kTeam}, {aMask, 6}, {aOther, 4}}},
        {"the owner's file that a named user may read, its group not",
         &alice,
         kWorks,
         0640,
         {{aUserObj, 6}, {aUser, 4, kGuest}, {aGroupObj, 0}, {aMask, 4}, {aOther, 0}}},
        {"the owner's file whose mask keeps named readers out",
         &alice,
         kWorks,
         0600,
         {{aUserObj, 6}, {aUser, 4, kCarol}, {aGroupObj, 4}, {aGroup, 4, kTeam}, {aMask, 0}, {aOther, 0}}},
        {"the owner's file whose empty mask lets named users and groups read as anyone",
         &alice,
         kWorks,
         0604,
         {{aUserObj, 6},
          {aUser, 0, kGuest},
          {aUser, 4, kCarol},
          {aGroupObj, 4},
          {aGroup, 0, kTeam},
          {aMask, 0},
          {aOther, 4}}},
        {"a file its group may write", &groupWriter, kWorks, 0664, {}},
        {"a file its group alone may read and write", &groupWriter, kWorks, 0660, {}},
        {"a file its group may write that a named user may not read",
         &groupWriter,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 0, kCarol}, {aGroupObj, 6}, {aMask, 6}, {aOther, 4}}},
        {"a file its group may write that a named group may not read",
         &groupWriter,
         kWorks,
         0664,
         {{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 0, kTeam}, {aMask, 6}, {aOther, 4}}},
        {"a file its group may write whose named group may read",
         &groupWriter,
         kWorks,
         0660,
         {{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 4, kTeam}, {aMask, 6}, {aOther, 0}}},
        {"a file its access list lets the saver write",
         &bob,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 4}, {aMask, 6}, {aOther, 4}}},
        {"a file its access list lets the saver write whose group may not read it",
         &bob,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 0}, {aMask, 6}, {aOther, 4}}},
        {"a file its access list lets the saver write that a named group may not read",
         &bob,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 4}, {aGroup, 0, kTeam}, {aMask, 6}, {aOther, 4}}},
        {"a file its access list lets the saver write and a named user read",
         &bob,
         kWorks,
         0660,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aUser, 4, kGuest}, {aGroupObj, 0}, {aMask, 6}, {aOther, 0}}},
        {"a file its access list lets the saver write and keeps the saver's group out",
         &bob,
         kWorks,
         0664,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 4}, {aGroup, 0, kBobGroup}, {aMask, 6}, {aOther, 4}}},
        {"a file its access list lets the saver write and the saver's group read",
         &bob,
         kWorks,
         0660,
         {{aUserObj, 6}, {aUser, 6, kBob}, {aGroupObj, 0}, {aGroup, 4, kBobGroup}, {aMask, 6}, {aOther, 0}}},
        {"a file anyone may write", &bob, kWorks, 0666, {}},
        {"a file anyone but its group may write", &bob, kWorks, 0606, {}},
        {"a file anyone may write that a named user may not read",
         &bob,
         kWorks,
         0666,
         {{aUserObj, 6}, {aUser, 0, kCarol}, {aGroupObj, 6}, {aMask, 6}, {aOther, 6}}},
        {"a file anyone may write whose empty mask lets named users and groups in as anyone",
         &bob,
         kWorks,
         0606,
         {{aUserObj, 6},
          {aUser, 0, kBob},
          {aUser, 0, kGuest},
          {aGroupObj, 6},
          {aGroup, 0, kTeam},
          {aMask, 0},
          {aOther, 6}}},
        {"a file anyone may write that a named group may not read",
         &bob,
         kWorks,
         0666,
         {{aUserObj, 6}, {aGroupObj, 6}, {aGroup, 0, kTeam}, {aMask, 6}, {aOther, 6}}},
    };
    // Further files drawn from a fixed seed (the same ones on every run), in the first and the
    // last folder only: any saver, group, mode, and half of them an access list of any entries.
    const size_t drawnFrom = files.size();
    std::mt19937 random(20261215);
    const auto draw = [&random](std::initializer_list<quint16> AValues) {
        return *(AValues.begin() + random() % AValues.size());
    };
    for (int drawn = 0; drawn < 32; ++drawn) {
        const TUser* saver = std::array{&alice, &groupWriter, &bob}[random() % 3];
        TFile file{"", saver, std::array{kWorks, kTeam, kAliceGroup, kCarolGroup}[random() % 4], 0, {}};
        const quint16 owner = saver == &alice ? 6 : draw({0, 4, 6});
        const quint16 other = draw({0, 4, 6});
        file.Mode = mode_t(owner << 6 | draw({0, 4, 6}) << 3 | other);
        if (random() % 2) {
            file.List.push_back({aUserObj, owner});
            for (const uid_t user : {kBob, kCarol, kGuest, kMember, kColleague})
                if (random() % 3 == 0)
                    file.List.push_back({aUser, draw({0, 4, 6}), user});
            file.List.push_back({aGroupObj, draw({0, 4, 6})});
            for (const gid_t group : {kTeam, kBobGroup, kCarolGroup, kWorks, kAliceGroup, kGuestGroup})
                if (random() % 3 == 0)
                    file.List.push_back({aGroup, draw({0, 4, 6}), group});
            file.List.push_back({aMask, draw({0, 4, 6})});
            file.List.push_back({aOther, other});
        }
        std::ostringstream name;
        name << "drawn file " << drawn << " of group " << file.Group << ", mode " << std::oct << file.Mode
             << std::dec << ", access list";
        for (const TAclEntry& entry : file.List)
            name << ' ' << entry.Tag << ':' << (entry.Tag == aUser || entry.Tag == aGroup ? entry.Id : 0)
                 << ':' << entry.Perm;
        file.Name = name.str();
        files.push_back(file);
    }
    struct TPlace
    {
        const char* Name;
        mode_t Mode;
        gid_t Group;
        // The folder's default access list; none where empty.
        std::vector<TAclEntry> Default;
        // The file was made after the folder got it: without a list of its own, the file has
        // the one its folder gave it, with the mode's group bits as its mask.
        bool Inherited = false;
    };
    const std::vector<TAclEntry> sharing{{aUserObj, 7},  {aUser, 7, kCarol}, {aUser, 7, kGuest},
                                         {aGroupObj, 7}, {aGroup, 7, kTeam}, {aGroup, 7, kBobGroup},
                                         {aMask, 7},     {aOther, 7}};
    const TPlace places[] = {
        {"a shared folder", 01777, kAliceGroup, {}},
        {"a setgid folder of the team", 02777, kTeam, {}},
        {"a folder whose default list lets more users and groups read", 0777, kAliceGroup, sharing},
        {"a setgid folder of the team whose default list lets more read", 02777, kTeam, sharing},
        {"a folder whose default list gave the file its access list", 0777, kAliceGroup, sharing, true},
        {"a setgid folder of the team whose default list gave the file its access list", 02777, kTeam,
         sharing, true},
    };
    // Those who try: the owner, the saver (where Bob saves, with his groups then), and users in
    // the team, in the saver's own group, in the owner's, in the file's group, and in none.
    const auto people = [&](const TFile& AFile) {
        return std::vector<std::pair<const char*, TUser>>{
            {"Alice", alice},
            {"Bob", AFile.Saver->Uid == kBob ? *AFile.Saver : groupWriter},
            {"Carol", {kCarol, kCarolGroup, {kCarolGroup, kTeam}}},
            {"a member of Bob's and Alice's groups",
             {kMember, kMemberGroup, {kMemberGroup, kBobGroup, kAliceGroup}}},
            {"a colleague in the file's group and the team",
             {kColleague, kColleagueGroup, {kColleagueGroup, kWorks, kTeam}}},
            {"a guest", {kGuest, kGuestGroup, {kGuestGroup}}},
        };
    };
    // The file's access list as the kernel consults it (the file's own, or the one its folder
    // gave it), and the rights of its group class: the mask, else those of the mode. Where
    // the group class may do nothing, the kernel consults no list: the mode alone decides.
    const auto groupClass = [](const TFile& AFile, const std::vector<TAclEntry>& AList) {
        quint16 group = (AFile.Mode >> 3) & 7;
        for (const TAclEntry& entry : AList)
            if (entry.Tag == aMask)
                group = entry.Perm;
        return group;
    };
    const auto consulted = [&groupClass](const TFile& AFile, const TPlace& APlace) {
        std::vector<TAclEntry> list = AFile.List;
        if (list.empty() && APlace.Inherited) {
            list = APlace.Default;
            for (TAclEntry& entry : list)
                if (entry.Tag == aUserObj || entry.Tag == aMask || entry.Tag == aOther)
                    entry.Perm = (AFile.Mode >> (entry.Tag == aUserObj ? 6 : entry.Tag == aMask ? 3 : 0)) & 7;
        }
        return groupClass(AFile, list) == 0 ? std::vector<TAclEntry>() : list;
    };
    // Reads the file as one of its others: neither its owner nor named, in no group of it.
    const auto readsAsOther = [](const TFile& AFile, const std::vector<TAclEntry>& AList,
                                 const TUser& AUser) {
        const auto in = [&AUser](gid_t AGroup) {
            return std::find(AUser.Groups.begin(), AUser.Groups.end(), AGroup) != AUser.Groups.end();
        };
        if (AUser.Uid == kAlice || in(AFile.Group))
            return false;
        for (const TAclEntry& entry : AList)
            if ((entry.Tag == aUser && entry.Id == AUser.Uid) || (entry.Tag == aGroup && in(gid_t(entry.Id))))
                return false;
        return true;
    };
    // A group of the file may not read it.
    const auto groupKeptOut = [&groupClass](const TFile& AFile, const std::vector<TAclEntry>& AList) {
        if (AList.empty())
            return (groupClass(AFile, AFile.List) & 4) == 0;
        for (const TAclEntry& entry : AList)
            if ((entry.Tag == aGroupObj || entry.Tag == aGroup) &&
                (entry.Perm & groupClass(AFile, AList) & 4) == 0)
                return true;
        return false;
    };

    TScene scene(false);
    ASSERT_TRUE(scene.Ready());
    if (!scene.HasAccessLists())
        GTEST_SKIP() << "the file system has no access lists";
    struct TSaved
    {
        const TFile* File;
        const TPlace* Place;
        QByteArray Target;
        QByteArray Journal;
    };
    std::vector<TSaved> saved;
    int folders = 0;
    for (const TPlace& place : places) {
        for (const TFile& file : files) {
            const bool drawn = size_t(&file - files.data()) >= drawnFrom;
            if (drawn && &place != &places[0] && &place != &std::end(places)[-1])
                continue;
            const QString folder = QStringLiteral("f%1").arg(folders++);
            SCOPED_TRACE(std::string(file.Name) + " in " + place.Name);
            scene.Folder(folder, place.Mode, kAlice, place.Group);
            if (place.Inherited)
                scene.SetAttribute(folder, kDefaultAccessList, AccessList(place.Default));
            scene.File(folder + "/anlage.dcx", OldContent(), file.Mode, kAlice, file.Group);
            if (!file.List.empty())
                scene.SetAttribute(folder + "/anlage.dcx", kAccessList, AccessList(file.List));
            // A second name: the owner's save too writes in place.
            scene.HardLink(folder + "/anlage.dcx", folder + "/verweis.dcx");
            if (!place.Default.empty() && !place.Inherited)
                scene.SetAttribute(folder, kDefaultAccessList, AccessList(place.Default));
            if (HasFatalFailure())
                return;
            const QString path = QFileInfo(scene.Path(folder)).canonicalFilePath();
            const QByteArray target = Native(path + "/anlage.dcx");
            // A drawn file that its saver may not open for reading and writing is not saved in place.
            if (drawn && RunAs(*file.Saver, [&target]() -> QByteArray {
                             const int fd = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
                             if (fd >= 0)
                                 ::close(fd);
                             return fd >= 0 ? "may" : "may not";
                         }) != "may")
                continue;
            EXPECT_EQ(KilledSaveAs(*file.Saver, path + "/anlage.dcx", NewContent(),
                                   TQxReplacingFile::StepJournalReady),
                      "killed");
            const QStringList journals = JournalsIn(path);
            ASSERT_EQ(journals.size(), 1);
            saved.push_back(
                {&file, &place, Native(path + "/anlage.dcx"), Native(path + '/' + journals.first())});
        }
    }
    // Each user tries the cases in one child (one for each set of groups the user has there):
    // "file r, journal rw" and the like, one line for each case.
    for (size_t person = 0; person < people(files[0]).size(); ++person) {
        std::map<std::vector<gid_t>, std::vector<size_t>> byGroups;
        for (size_t at = 0; at < saved.size(); ++at)
            byGroups[people(*saved[at].File)[person].second.Groups].push_back(at);
        for (const auto& [groups, cases] : byGroups) {
            const auto [name, user] = people(*saved[cases.front()].File)[person];
            const QByteArray rights = RunAs(user, [&, &cases = cases]() -> QByteArray {
                const auto may = [](const QByteArray& AName, int AFlags) {
                    const int fd = ::open(AName.constData(), AFlags | O_CLOEXEC | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                    return fd >= 0;
                };
                QByteArray lines;
                for (const size_t at : cases)
                    lines += QByteArray("file ") + (may(saved[at].Target, O_RDONLY) ? "r" : "-") +
                             ", journal " + (may(saved[at].Journal, O_RDONLY) ? "r" : "-") +
                             (may(saved[at].Journal, O_WRONLY) ? "w" : "-") + '\n';
                return lines;
            });
            const QList<QByteArray> lines = rights.split('\n');
            ASSERT_GT(lines.size(), qsizetype(cases.size())) << rights.toStdString();
            for (size_t line = 0; line < cases.size(); ++line) {
                const TSaved& one = saved[cases[line]];
                const std::string got = lines.at(qsizetype(line)).toStdString();
                const bool reads = got.starts_with("file r");
                const bool maker = user.Uid == one.File->Saver->Uid;
                const auto in = [](const TUser& AUser, gid_t AGroup) {
                    return std::find(AUser.Groups.begin(), AUser.Groups.end(), AGroup) != AUser.Groups.end();
                };
                // Such a reader may read the journal or not.
                const bool eitherWay = reads && !maker && in(user, one.File->Saver->Gid) &&
                                       !in(*one.File->Saver, one.File->Group) &&
                                       readsAsOther(*one.File, consulted(*one.File, *one.Place), user) &&
                                       groupKeptOut(*one.File, consulted(*one.File, *one.Place));
                const bool journalReads = eitherWay ? got.find("journal r") != std::string::npos : reads;
                EXPECT_EQ(got, std::string("file ") + (reads ? "r" : "-") + ", journal " +
                                   (journalReads ? "r" : "-") + (maker ? "w" : "-"))
                    << name << ", " << one.File->Name << " in " << one.Place->Name << ", saved by "
                    << one.File->Saver->Uid;
            }
        }
    }
}
// A load that found the journal of a save in place which then ended reads the file as that
// save left it, and is told nothing: not the old content from the journal, as if the save
// had died. Both a reader of the file and its owner load it.
TEST(TQxReplacingFile, ALoadThatFoundTheJournalOfASaveThatEndedSinceReadsItsContent)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const TUser bob = Person(kBob, kBobGroup, false);
    const std::pair<const char*, TUser> loaders[] = {
        {"a reader", Person(kCarol, kCarolGroup, false)},
        {"the owner", Person(kAlice, kAliceGroup, false)},
    };
    for (const auto& [name, loader] : loaders) {
        SCOPED_TRACE(name);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        if (!scene.HasAccessLists())
            GTEST_SKIP() << "the file system has no access lists";
        scene.Folder("geteilt", 01777, 0, 0);
        scene.File("geteilt/anlage.dcx", OldContent(), 0644, kAlice, kAliceGroup);
        scene.SetAttribute("geteilt/anlage.dcx", kAccessList, BobMayWriteList());
        if (HasFatalFailure())
            return;
        const QString target = QFileInfo(scene.Path("geteilt")).canonicalFilePath() + "/anlage.dcx";

        // Bob's save has written the whole file and still holds its journal.
        TPause saving;
        ASSERT_TRUE(saving.Ok());
        TChild saver = StartSave(bob, target, NewContent(), saving, TQxReplacingFile::StepWritten);
        const bool written = saving.Reached();
        const auto endSaver = qScopeGuard([&] {
            saving.Release();
            if (saver.Pid >= 0)
                Finish(saver);
        });
        ASSERT_TRUE(written) << "the save did not come to write";
        // The load finds the journal, then the save ends.
        TPause loading;
        ASSERT_TRUE(loading.Ok());
        TChild load = StartAs(loader, [&]() -> QByteArray {
            TQxReplacingFile::SetStepHook(loading.Hook(TQxReplacingFile::StepJournalsFound));
            const auto [content, notices] = LoadWithNotices(target);
            return Shown(content) + '\n' + notices.join('\n').toUtf8();
        });
        const bool found = loading.Reached();
        saving.Release();
        EXPECT_EQ(Finish(saver), "saved");
        loading.Release();
        EXPECT_TRUE(found) << "the load found no journal";
        EXPECT_EQ(Finish(load).toStdString(), Loaded(NewContent()));
    }
}

// A load whose file is replaced while it looks for journals opens the file that holds the
// name then, by that name, and reads it whole; the journal stays for the old file, which
// the folder still holds under its second name.
TEST(TQxReplacingFile, ALoadOfAFileReplacedWhileItLooksForJournalsReadsTheNewFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    ASSERT_TRUE(SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten));
    bool replaced = false;
    const auto previous = TQxReplacingFile::SetStepHook([&](const char* AStep) {
        if (!replaced && std::strcmp(AStep, TQxReplacingFile::StepJournalsFound) == 0) {
            replaced = true;
            WriteRaw(folder + "/neu.dcx", "neue Fassung");
            (void)::rename(Native(folder + "/neu.dcx").constData(), Native(target).constData());
        }
        return 0;
    });
    const auto [loaded, notices] = LoadWithNotices(target);
    TQxReplacingFile::SetStepHook(previous);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(loaded, "neue Fassung");
    EXPECT_EQ(notices, QStringList());
    EXPECT_EQ(JournalsIn(folder).size(), 1);
}

// A load follows the links of the file's name as a save does: in a sticky folder that
// everyone may write, only the loader's own and the folder owner's; another user's is
// refused with a cause that names it.
TEST(TQxReplacingFile, ALoadFollowsLinksAsASaveDoes)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    struct TLink
    {
        const char* Name;
        uid_t LinkOwner;
        mode_t FolderMode;
        uid_t FolderOwner;
        bool Followed;
    };
    const TLink links[] = {
        {"another user's link in a sticky folder", kColleague, 01777, 0, false},
        {"the user's own link in a sticky folder", kMember, 01777, 0, true},
        {"the folder owner's link in a sticky folder", kColleague, 01777, kColleague, true},
        {"another user's link in a folder that is not sticky", kColleague, 0777, 0, true},
    };
    for (const TLink& link : links) {
        SCOPED_TRACE(link.Name);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        scene.Folder("tmp", link.FolderMode, link.FolderOwner, 0);
        scene.Folder("home", 0755, kMember, kMemberGroup);
        scene.File("home/anlage.dcx", "Inhalt der Anlage", 0644, kMember, kMemberGroup);
        scene.Link("tmp/bericht.dcx", scene.Path("home/anlage.dcx"), link.LinkOwner);
        if (HasFatalFailure())
            return;
        const QString target = scene.Path("tmp/bericht.dcx");
        const QString refused =
            "(not opened: Datei \"" + target + "\" kann nicht geöffnet werden. Die Verknüpfung \"" +
            QFileInfo(scene.Path("tmp")).canonicalFilePath() +
            "/bericht.dcx\" in einem gemeinsam genutzten Verzeichnis gehört einem anderen Benutzer und wird "
            "nicht verfolgt.)";
        EXPECT_EQ(LoadAs(kMemberUser, target),
                  link.Followed ? Loaded("Inhalt der Anlage") : Loaded(Native(refused)));
    }
}

// An opening follows no link that another user puts in the name's place in a sticky folder
// that everyone may write after the opening has looked at the name, whatever the machine's
// setting of fs.protected_symlinks: neither the load of a name that was not there yet or
// that was his file, nor an opening for reading and writing, which would make the file that
// such a link names. It refuses the link as it refuses one it finds.
TEST(TQxReplacingFile, AnOpeningFollowsNoLinkPutInTheNamesPlaceAfterItLooked)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    using R = TQxReplacingFile;
    struct TOpening
    {
        const char* Name;
        QIODevice::OpenMode Mode;
        // The colleague's file was there when the opening looked.
        bool Existed;
        // The link names the member's file "geheim.dcx", else "neu.dcx", which is not there.
        bool ToExisting;
    };
    const TOpening openings[] = {
        {"a load of a name that was not there", QIODevice::ReadOnly, false, true},
        {"a load of the colleague's file", QIODevice::ReadOnly, true, true},
        {"an opening for reading and writing of a name that was not there", QIODevice::ReadWrite, false,
         true},
        {"an opening for reading and writing of a name that was not there, a link to no file",
         QIODevice::ReadWrite, false, false},
        {"an opening for reading and writing of the colleague's file, a link to no file",
         QIODevice::ReadWrite, true, false},
    };
    for (const TOpening& opening : openings) {
        SCOPED_TRACE(opening.Name);
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        scene.Folder("tmp", 01777, 0, 0);
        scene.Folder("home", 0755, kMember, kMemberGroup);
        scene.File("home/geheim.dcx", "Geheimnis", 0600, kMember, kMemberGroup);
        if (opening.Existed)
            scene.File("tmp/bericht.dcx", "Bericht", 0666, kColleague, kColleagueGroup);
        if (HasFatalFailure())
            return;
        const QString target = scene.Path("tmp/bericht.dcx");
        TPause pause;
        ASSERT_TRUE(pause.Ok());
        TChild open = StartAs(kMemberUser, [&]() -> QByteArray {
            // Paused the first time only.
            R::SetStepHook([once = true, hook = pause.Hook(R::StepLoadLooked)](const char* AStep) mutable {
                return std::exchange(once, false) ? hook(AStep) : 0;
            });
            QFile file(target);
            try {
                QxOpenFile(file, opening.Mode);
            } catch (const Exception& e) {
                return "(not opened: " + e.Message().toUtf8() + ')';
            }
            return file.readAll();
        });
        if (!pause.Reached()) {
            ADD_FAILURE() << "the opening did not reach its step: " << Finish(open).toStdString();
            continue;
        }
        // The colleague's link in place of the name, as he may make it in his sticky folder.
        (void)::unlink(Native(target).constData());
        scene.Link("tmp/bericht.dcx", scene.Path(opening.ToExisting ? "home/geheim.dcx" : "home/neu.dcx"),
                   kColleague);
        pause.Release();
        const QByteArray opened = Finish(open);
        EXPECT_EQ(
            opened.toStdString(),
            ("(not opened: Datei \"" + target + "\" kann nicht geöffnet werden. Die Verknüpfung \"" +
             QFileInfo(scene.Path("tmp")).canonicalFilePath() +
             "/bericht.dcx\" in einem gemeinsam genutzten Verzeichnis gehört einem anderen Benutzer und "
             "wird nicht verfolgt.)")
                .toStdString());
        EXPECT_FALSE(QFileInfo::exists(scene.Path("home/neu.dcx"))) << "the opening made the linked file";
        EXPECT_EQ(ReadRaw(scene.Path("home/geheim.dcx")), "Geheimnis");
    }
}

// An opening for writing opens the file in every mode as QFile opens it: what it makes,
// empties or keeps, where it writes and what it refuses, for a file that is there, a name
// that is free and a link to a name that is free. Append and NewOnly alone open for writing,
// and NewOnly makes nothing through a link.
TEST(TQxReplacingFile, AnOpeningForWritingOpensTheFileAsQFileDoes)
{
    using M = QIODevice;
    const struct
    {
        const char* Name;
        QIODevice::OpenMode Mode;
    } modes[] = {
        {"WriteOnly", M::WriteOnly},
        {"WriteOnly|Truncate", M::WriteOnly | M::Truncate},
        {"ReadWrite", M::ReadWrite},
        {"ReadWrite|Truncate", M::ReadWrite | M::Truncate},
        {"Append", M::Append},
        {"WriteOnly|Append", M::WriteOnly | M::Append},
        {"ReadWrite|Append", M::ReadWrite | M::Append},
        {"NewOnly", M::NewOnly},
        {"WriteOnly|NewOnly", M::WriteOnly | M::NewOnly},
        {"ReadWrite|NewOnly", M::ReadWrite | M::NewOnly},
        {"WriteOnly|ExistingOnly", M::WriteOnly | M::ExistingOnly},
        {"ReadWrite|ExistingOnly", M::ReadWrite | M::ExistingOnly},
        {"Append|ExistingOnly", M::Append | M::ExistingOnly},
        {"Append|NewOnly", M::Append | M::NewOnly},
        {"ExistingOnly", M::ExistingOnly},
        {"Truncate", M::Truncate},
    };
    enum TStart
    {
        sFile,
        sFree,
        sLinkToFree
    };
    // Opens "bericht.dcx" in a folder of its own, made as AStart says, writes to it where it
    // opened, and tells what the folder holds then.
    const auto outcome = [](TStart AStart, QIODevice::OpenMode AMode, bool AThroughQxOpenFile) {
        QTemporaryDir temp;
        if (!temp.isValid())
            return std::string("(no folder)");
        const QString folder = QFileInfo(temp.path()).canonicalFilePath();
        const QString target = folder + "/bericht.dcx";
        if (AStart == sFile)
            WriteRaw(target, "alter Inhalt");
        if (AStart == sLinkToFree && ::symlink("ziel.dcx", Native(target).constData()) != 0)
            return std::string("(no link)");
        std::string text;
        QFile file(target);
        bool opened = false;
        if (AThroughQxOpenFile) {
            try {
                QxOpenFile(file, AMode);
                opened = true;
            } catch (const Exception&) {
            }
        } else {
            opened = file.open(AMode);
        }
        text += opened ? "opened" : "not opened";
        if (opened) {
            text += file.write("neu") == 3 ? ", written" : ", not written";
            file.close();
        }
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QFileInfo info(folder + '/' + entry);
            text += "; " + entry.toStdString() +
                    (info.isSymLink() ? " -> " + info.symLinkTarget().section('/', -1).toStdString()
                                      : ": " + ReadRaw(info.filePath()).toStdString());
        }
        return text;
    };
    for (const auto& mode : modes) {
        for (const TStart start : {sFile, sFree, sLinkToFree}) {
            SCOPED_TRACE(std::string(mode.Name) + (start == sFile   ? ", a file that is there"
                                                   : start == sFree ? ", a name that is free"
                                                                    : ", a link to a name that is free"));
            EXPECT_EQ(outcome(start, mode.Mode, true), outcome(start, mode.Mode, false));
        }
    }
}

// A save gives the file the rights of the folder it writes in and of the file it replaces,
// never those of a folder put in their place while it runs: Carol, who may rename the entries
// of the team's folder, puts a folder of her own, whose default access list and file let her
// read and write, in the place of Alice's folder while Alice saves a file in it. Alice's file,
// new or replaced, gets no access list, and Carol may not read the one that kept her out.
TEST(TQxReplacingFile, ASaveTakesNoRightsFromAFolderPutInItsFoldersPlace)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    const QByteArray carolMayWrite =
        AccessList({{aUserObj, 6}, {aUser, 6, kCarol}, {aGroupObj, 6}, {aMask, 6}, {aOther, 0}});
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "a file that was there" : "a new file");
        TScene scene(false);
        ASSERT_TRUE(scene.Ready());
        if (!scene.HasAccessLists())
            GTEST_SKIP() << "the file system has no access lists";
        scene.Folder("team", 02775, 0, kWorks);
        scene.Folder("team/alice", 0711, kAlice, kAliceGroup);
        if (existed)
            scene.File("team/alice/anlage.dcx", "alt", 0660, kAlice, kAliceGroup);
        scene.Folder("team/carol", 0777, kCarol, kCarolGroup);
        scene.SetAttribute(
            "team/carol", kDefaultAccessList,
            AccessList({{aUserObj, 7}, {aUser, 6, kCarol}, {aGroupObj, 7}, {aMask, 7}, {aOther, 0}}));
        scene.File("team/carol/anlage.dcx", "Köder", 0660, kCarol, kCarolGroup);
        scene.SetAttribute("team/carol/anlage.dcx", kAccessList, carolMayWrite);
        if (HasFatalFailure())
            return;
        const QString target = scene.Path("team/alice/anlage.dcx");
        TPause pause;
        ASSERT_TRUE(pause.Ok());
        TChild save = StartAs(Person(kAlice, kAliceGroup, true), [&]() -> QByteArray {
            try {
                TQxReplacingFile file(target);
                pause.Hook("swapped")("swapped");
                file.Save([](QIODevice& AFile) { AFile.write("neu"); });
            } catch (const Exception& e) {
                return e.Message().toUtf8();
            }
            return "saved";
        });
        if (!pause.Reached()) {
            ADD_FAILURE() << "the save did not begin: " << Finish(save).toStdString();
            continue;
        }
        // As Carol may: both are entries of the team's folder.
        ASSERT_EQ(
            ::rename(scene.NativePath("team/alice").constData(), scene.NativePath("team/alt").constData()),
            0);
        ASSERT_EQ(
            ::rename(scene.NativePath("team/carol").constData(), scene.NativePath("team/alice").constData()),
            0);
        pause.Release();
        EXPECT_EQ(Finish(save), "saved");
        const QByteArray saved = scene.NativePath("team/alt/anlage.dcx");
        EXPECT_EQ(ReadRaw(QFile::decodeName(saved)), "neu");
        EXPECT_EQ(Attributes(saved), (QMap<QByteArray, QByteArray>()))
            << "Carol's rights reached Alice's file";
        // The file that was there kept others from reading it.
        if (existed) {
            EXPECT_EQ(RunAs(Person(kCarol, kCarolGroup, true),
                            [&]() -> QByteArray {
                                const int fd = ::open(saved.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                                if (fd >= 0)
                                    ::close(fd);
                                return fd >= 0 ? "Carol reads it" : "Carol does not read it";
                            }),
                      "Carol does not read it");
        }
        EXPECT_EQ(ReadRaw(scene.Path("team/alice/anlage.dcx")), "Köder");
    }
}

// A journal that a reader of the file holds locked is no save's that still runs: once the file
// holds something else, it changes nothing. Bob's save of Alice's file in a sticky folder
// dies, another program writes the file, and Carol, who may read the file and so its journal,
// holds the journal locked: Alice, Bob and Carol load what the file holds, told nothing, also
// while another program holds the file.
TEST(TQxReplacingFile, AJournalThatAReaderHoldsChangesNothingOnceTheFileHoldsSomethingElse)
{
    if (const std::string why = WithoutUsers(); !why.empty())
        GTEST_SKIP() << why;
    TScene scene(false);
    ASSERT_TRUE(scene.Ready());
    if (!scene.HasAccessLists())
        GTEST_SKIP() << "the file system has no access lists";
    scene.Folder("geteilt", 01777, 0, 0);
    scene.File("geteilt/anlage.dcx", OldContent(), 0644, kAlice, kAliceGroup);
    scene.SetAttribute("geteilt/anlage.dcx", kAccessList, BobMayWriteList());
    if (HasFatalFailure())
        return;
    const QString folder = QFileInfo(scene.Path("geteilt")).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    const TUser alice = Person(kAlice, kAliceGroup, false);
    const TUser bob = Person(kBob, kBobGroup, false);
    const TUser carol = Person(kCarol, kCarolGroup, false);
    EXPECT_EQ(KilledSaveAs(bob, target, NewContent(), TQxReplacingFile::StepPartWritten), "killed");
    const QStringList journals = JournalsIn(folder);
    ASSERT_EQ(journals.size(), 1);
    const QByteArray journal = Native(folder + '/' + journals.first());
    WriteRaw(target, "von einem anderen Programm");
    const THolder holder(target, O_RDONLY, [&](int) {
        if (::setgroups(carol.Groups.size(), carol.Groups.data()) != 0 || ::setgid(carol.Gid) != 0 ||
            ::setuid(carol.Uid) != 0)
            return false;
        const int fd = ::open(journal.constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    ASSERT_TRUE(holder.Holds()) << "Carol could not hold the journal";
    for (const TUser& loader : {alice, bob, carol}) {
        SCOPED_TRACE(loader.Uid);
        EXPECT_EQ(LoadAs(loader, target), Loaded("von einem anderen Programm"));
    }
    EXPECT_EQ(ReadRaw(target), "von einem anderen Programm");
    // Nor is it taken for a running save's while another program holds the file: Carol reads
    // the file as it is.
    const THolder program(target, O_RDWR, [](int AHandle) {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(AHandle, F_OFD_SETLK, &lock) == 0;
    });
    ASSERT_TRUE(program.Holds());
    EXPECT_EQ(LoadAs(carol, target), Loaded("von einem anderen Programm"));
}

// A load opens the file it looked at, or nothing: where a pipe takes the file's place while
// the load undoes a dead save (another user who may write the folder swaps the entries), the
// load never waits for a writer of that pipe, and refuses it as it refuses a pipe it finds.
TEST(TQxReplacingFile, ALoadNeverWaitsForAPipePutInTheFilesPlace)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QFileInfo(temp.path()).canonicalFilePath();
    const QString target = folder + "/anlage.dcx";
    WriteRaw(target, OldContent());
    ASSERT_EQ(::link(Native(target).constData(), Native(folder + "/verweis.dcx").constData()), 0);
    ASSERT_TRUE(SaveKilledAt(target, NewContent(), TQxReplacingFile::StepPartWritten));
    const QByteArray pipe = Native(folder + "/rohr");
    ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);

    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0);
    const pid_t loader = ::fork();
    ASSERT_GE(loader, 0);
    if (loader == 0) {
        ::close(channel[0]);
        // The swap comes while the load has the file open to put its old content back.
        TQxReplacingFile::SetStepHook([&](const char* AStep) {
            if (std::strcmp(AStep, TQxReplacingFile::StepRollBack) == 0)
                (void)::rename(pipe.constData(), Native(target).constData());
            return 0;
        });
        const QByteArray loaded = LoadWithNotices(target).first;
        (void)!::write(channel[1], loaded.constData(), size_t(std::min<qsizetype>(loaded.size(), 4096)));
        ::_exit(0);
    }
    ::close(channel[1]);
    const auto endLoader = qScopeGuard([&] {
        ::close(channel[0]);
        ::kill(loader, SIGKILL);
        while (::waitpid(loader, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    // The loader has ended, or waits in the opening of the pipe (a writer's opening then
    // finds a reader).
    bool waitsForAWriter = false;
    ASSERT_TRUE(WaitFor([&] {
        const int writer = ::open(Native(target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        waitsForAWriter = writer >= 0 && ::fstat(writer, &st) == 0 && S_ISFIFO(st.st_mode);
        if (writer >= 0)
            ::close(writer);
        return waitsForAWriter || Ended(loader);
    })) << "the load neither ended nor opened the pipe";
    EXPECT_FALSE(waitsForAWriter) << "the load waited for a writer of a pipe put in the file's place";
    if (waitsForAWriter)
        return;
    QByteArray result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.append(buffer, got);
    }
    EXPECT_EQ(result.toStdString(), ("(not opened: Datei \"" + target +
                                     "\" kann nicht geöffnet werden. Der Pfad ist keine gewöhnliche Datei.)")
                                        .toStdString());
}

// The handle on which the holder of a lease in a child process gives it up when asked.
int gLeaseHandle = -1;

// A load of a file that another program holds by a lease (as a file server does for its
// clients) waits while the holder gives it up, and reads the file.
TEST(TQxReplacingFile, ALoadWaitsWhileALeaseOfTheFileIsGivenUp)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.path() + "/anlage.dcx";
    WriteRaw(target, "Inhalt der Anlage");
    // The wait ends with the holder's answer; the test does not end it.
    const int previousWait = TQxReplacingFile::SetLockWait(24 * 3600 * 1000);
    const auto restoreWait = qScopeGuard([previousWait] { TQxReplacingFile::SetLockWait(previousWait); });
    const THolder holder(target, O_RDONLY, [](int AHandle) {
        gLeaseHandle = AHandle;
        ::signal(SIGIO, [](int) { ::fcntl(gLeaseHandle, F_SETLEASE, F_UNLCK); });
        return ::fcntl(AHandle, F_SETLEASE, F_WRLCK) == 0;
    });
    if (!holder.Holds())
        GTEST_SKIP() << "the file system gives no leases";
    const auto [loaded, notices] = LoadWithNotices(target);
    EXPECT_EQ(loaded.toStdString(), "Inhalt der Anlage");
    EXPECT_EQ(notices, QStringList());
}

INSTANTIATE_TEST_SUITE_P(TQxReplacingFile, TReplacingFileCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& AInfo) {
                             return std::string(AInfo.param.Name);
                         });

} // namespace

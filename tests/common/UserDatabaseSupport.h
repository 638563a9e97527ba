// Users and groups of a user database of the test's own, for tests that run parts of a case
// as other users. The database is the machine's passwd and group files with the test's users
// and groups added, written into a folder of the test. A child process sees it in place of
// /etc/passwd and /etc/group through a mount namespace of its own (Enter), so the machine's
// database and every other process stay as they are. Making a mount namespace needs the
// administrator's rights.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TUserDatabase
{
public:
    // A user with a group of its own of the same name.
    void AddUser(const QByteArray& AName, uid_t AUid, gid_t AGid)
    {
        FUsers.insert(AUid, {AName, AGid});
        FGroups.insert(AGid, {AName, {}});
        FWritten.clear();
    }
    void AddGroup(const QByteArray& AName, gid_t AGid, const QByteArrayList& AMembers)
    {
        FGroups.insert(AGid, {AName, AMembers});
        FWritten.clear();
    }
    // The group's members from now on; a user taken out of it is a former member.
    void SetMembers(gid_t AGid, const QByteArrayList& AMembers)
    {
        FGroups[AGid].Members = AMembers;
        FWritten.clear();
    }

    // Writes the database as it is now. Call it in the test's process, before the child that
    // enters it is started.
    bool Write()
    {
        if (!FWritten.isEmpty())
            return true;
        if (!FFolder.isValid())
            return false;
        QByteArray passwd = ReadAll("/etc/passwd");
        QByteArray group = ReadAll("/etc/group");
        for (auto it = FUsers.cbegin(); it != FUsers.cend(); ++it)
            passwd += it->Name + ":x:" + QByteArray::number(it.key()) + ':' + QByteArray::number(it->Gid) +
                      "::/nonexistent:/usr/sbin/nologin\n";
        for (auto it = FGroups.cbegin(); it != FGroups.cend(); ++it)
            group += it->Name + ":x:" + QByteArray::number(it.key()) + ':' + it->Members.join(',') + '\n';
        // Each version in files of its own: a child that entered an earlier one keeps it.
        const QString stem = FFolder.path() + "/v" + QString::number(++FVersion);
        if (!WriteAll(stem + ".passwd", passwd) || !WriteAll(stem + ".group", group))
            return false;
        FWritten = QFile::encodeName(stem);
        return true;
    }

    // In a child process, before it changes its user: makes the database as last written the
    // one the child and its children see. False where that is not possible.
    bool Enter() const
    {
        if (FWritten.isEmpty() || ::unshare(CLONE_NEWNS) != 0)
            return false;
        // Nothing the child mounts reaches the namespace it came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        return ::mount((FWritten + ".passwd").constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
               ::mount((FWritten + ".group").constData(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    }

    // The database can be entered here: tried once in a child process.
    bool Available()
    {
        if (FAvailable < 0) {
            FAvailable = 0;
            if (Write()) {
                const pid_t child = ::fork();
                if (child == 0)
                    ::_exit(Enter() ? 0 : 1);
                int status = 0;
                while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                }
                FAvailable = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
        }
        return FAvailable == 1;
    }

private:
    struct TUser
    {
        QByteArray Name;
        gid_t Gid;
    };
    struct TGroup
    {
        QByteArray Name;
        QByteArrayList Members;
    };

    static QByteArray ReadAll(const char* AName)
    {
        QFile file(QString::fromLatin1(AName));
        QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
        return content;
    }
    static bool WriteAll(const QString& AName, const QByteArray& AContent)
    {
        QFile file(AName);
        return file.open(QIODevice::WriteOnly) && file.write(AContent) == AContent.size() &&
               file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    }

    QTemporaryDir FFolder;
    QMap<uid_t, TUser> FUsers;
    QMap<gid_t, TGroup> FGroups;
    QByteArray FWritten;
    int FVersion = 0;
    int FAvailable = -1;
};

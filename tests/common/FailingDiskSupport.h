// Disks on which saves fail: a small file system of its own that can be filled to the
// brim or made read-only, and a limit on the size of the files the process writes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// A 64 KiB tmpfs mounted on a temporary folder while the object lives. Mounting needs the
// right to (root); Mounted() tells whether it worked, and a test skips without it.
class TSmallDisk
{
public:
    TSmallDisk()
    {
        if (!FFolder.isValid())
            return;
        FMounted = ::mount("tmpfs", QFile::encodeName(FFolder.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0700") == 0;
    }
    ~TSmallDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FFolder.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return FMounted; }
    // The folder of the disk, with a trailing "/".
    QString Path() const { return FFolder.path() + QLatin1Char('/'); }

    // Fills the free space with the file "fill" until a write fails for want of space.
    bool Fill()
    {
        const int fd = ::open(QFile::encodeName(Path() + FillName()).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        int error = 0;
        for (qsizetype size = block.size(); size > 0; size /= 2) {
            while (::write(fd, block.constData(), size_t(size)) == ssize_t(size)) {
            }
            error = errno;
        }
        ::close(fd);
        return error == ENOSPC;
    }
    // Makes the disk read-only.
    bool MakeReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(FFolder.path()).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0700") == 0;
    }

    static QString FillName() { return QStringLiteral("fill"); }

private:
    QTemporaryDir FFolder;
    bool FMounted = false;
};

// While it lives, a write that would make a file larger than ALimit bytes fails with
// EFBIG (RLIMIT_FSIZE; the signal it raises is ignored meanwhile). Works without rights.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t ALimit)
    {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = ALimit;
        FActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Active() const { return FActive; }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FActive = false;
};

// Every file of AFolder (not its subfolders) with its bytes, but the filler of a small disk.
inline QMap<QString, QByteArray> FolderContent(const QString& AFolder)
{
    QMap<QString, QByteArray> content;
    const QDir dir(AFolder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == TSmallDisk::FillName())
            continue;
        QFile file(dir.filePath(name));
        content.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
    }
    return content;
}

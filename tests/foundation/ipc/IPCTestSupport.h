// What the message tests know of the user's own folder of endpoints.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <sys/stat.h>

// The folders of endpoints that the user's running program uses: in the user's runtime
// folder, or in /tmp where there is none.
inline QStringList UsersMessageFolders(uint32_t AUser)
{
    const QString user = QString::number(AUser);
    return {"/run/user/" + user + "/ostrana/", "/tmp/ostrana-" + user + "/"};
}

// True when both names lead to the same existing folder.
inline bool SameFolder(const QString& AName, const QString& AOther)
{
    struct stat one;
    struct stat other;
    return ::stat(QFile::encodeName(AName).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(AOther).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

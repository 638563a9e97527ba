// What a save leaves when its process is killed while it writes: the temporary file of
// TQxReplacingFile beside the target, held by nobody, and for a save that wrote the file in
// place its journal. They are made by the class itself, so they have whatever names the
// class gives them.
#pragma once

#include "UQxFileUtils.h"
#include "UQxReplacingFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cstring>
#include <memory>

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

// The entries of a folder, hidden ones included.
inline QSet<QString> FolderEntries(const QString& AFolder)
{
    const QStringList names =
        QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

// The journals that saves in place of the file AFile (made through that name) left beside
// it: ".<name>.ostrana-<12 characters 0-9 a-z>.journal".
inline QStringList JournalsBeside(const QString& AFile)
{
    const QFileInfo file(AFile);
    const QRegularExpression form(QStringLiteral("^\\.") + QRegularExpression::escape(file.fileName()) +
                                  QStringLiteral("\\.ostrana-[0-9a-z]{12}\\.journal$"));
    QStringList journals;
    for (const QString& name : FolderEntries(file.absolutePath()))
        if (form.match(name).hasMatch())
            journals.append(file.absolutePath() + QLatin1Char('/') + name);
    return journals;
}

// Starts a save of ATarget, writes a part of the content and ends as a killed process
// would: the temporary file stays, and no process holds it any more. Returns its full name
// (empty after a failed assertion).
inline QString KilledSaveTemporary(const QString& ATarget)
{
    const QString folder = QFileInfo(ATarget).absolutePath();
    const QSet<QString> before = FolderEntries(folder);
    auto save = std::make_unique<TQxReplacingFile>(ATarget);
    save->write("half of the new content");
    const QSet<QString> made = FolderEntries(folder) - before;
    if (made.size() != 1) {
        ADD_FAILURE() << "a save in progress should have made one temporary file beside "
                      << ATarget.toStdString() << ", made " << made.size();
        return QString();
    }
    const QString temporary = folder + QLatin1Char('/') + *made.begin();
    // The save ends without its commit and removes its file; a second name keeps it, and it
    // gets its own name back once nobody holds it.
    const QString kept = folder + QStringLiteral("/kept by the test");
    if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(kept).constData()) != 0) {
        ADD_FAILURE() << "cannot link " << temporary.toStdString();
        return QString();
    }
    save.reset();
    if (::rename(QFile::encodeName(kept).constData(), QFile::encodeName(temporary).constData()) != 0) {
        ADD_FAILURE() << "cannot rename to " << temporary.toStdString();
        return QString();
    }
    return temporary;
}

// Saves AContent as ATarget in a child process that is killed at the step AStep of the
// commit, as a save is that the user or the system ends there. True when the child was
// killed at that step (not when it ended otherwise).
inline bool SaveKilledAt(const QString& ATarget, const QByteArray& AContent, const char* AStep)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const std::string step = AStep;
        TQxReplacingFile::SetStepHook([step](const char* AName) {
            if (step == AName)
                ::kill(::getpid(), SIGKILL);
            return 0;
        });
        try {
            TQxReplacingFile::Write(ATarget, AContent);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

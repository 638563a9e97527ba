// Reading the sample data set in tests: its files in the source tree and in the build's
// program root, XML element helpers and outside tools.
#pragma once

#include "TestSupport.h"
#include "UQxXML.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <array>

inline QString DataSourceDir()
{
    return QStringLiteral(OSTRANA_SOURCE_DIR "/data");
}
inline QString SourceFile(const QString& ARelative)
{
    return DataSourceDir() + QLatin1Char('/') + ARelative;
}
inline QString BuildFile(const QString& ARelative)
{
    return QStringLiteral(OSTRANA_BUILD_ROOT "/") + ARelative;
}

// The files of the sample data set, relative to data/ ("bin/products.xml", ...).
inline QStringList DataFiles()
{
    QStringList files;
    const QDir base(DataSourceDir());
    for (const QString& top : {QStringLiteral("bin"), QStringLiteral("help"), QStringLiteral("documents")}) {
        QDirIterator it(base.filePath(top), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(base.relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

inline QByteArray ReadBytes(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The element children of an element, in order.
inline QList<TQxXMLElem*> Elements(const TQxXMLElem* AParent)
{
    QList<TQxXMLElem*> result;
    if (AParent) {
        for (TQxXMLElem* item : AParent->Items())
            if (item->IsElement())
                result.append(item);
    }
    return result;
}

inline TQxXMLElem* Child(const TQxXMLElem* AParent, const char* AName)
{
    return AParent ? AParent->Items().ItemNamed(QString::fromLatin1(AName)) : nullptr;
}

inline QString Attr(const TQxXMLElem* AElem, const char* AName)
{
    return AElem->Properties().Value(QString::fromLatin1(AName));
}

inline int IntAttr(const TQxXMLElem* AElem, const char* AName, int ADefault)
{
    const QString text = Attr(AElem, AName);
    return text.isEmpty() ? ADefault : text.toInt();
}

// Version text as four numbers, for comparisons.
inline std::array<int, 4> Version(const QString& AText)
{
    std::array<int, 4> parts{};
    const QStringList texts = AText.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < texts.size(); ++i)
        parts[size_t(i)] = texts[i].toInt();
    return parts;
}

// Runs an outside tool; its exit code, with its error output in AErrors. -1 when it does
// not start.
inline int RunTool(const QString& AProgram, const QStringList& AArguments, QString& AErrors)
{
    QProcess process;
    process.start(AProgram, AArguments);
    if (!process.waitForStarted(30000))
        return -1;
    process.waitForFinished(60000);
    AErrors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

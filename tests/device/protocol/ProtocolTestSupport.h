// Helpers shared by the protocol tests: fixture files and outside reference tools.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

inline void WriteFileBytes(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AFileName.toStdString();
    ASSERT_EQ(file.write(ABytes), ABytes.size());
}

inline QByteArray ReadFileBytes(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Runs an outside tool and returns its standard output; a tool that cannot be started or
// fails is a test failure.
inline QByteArray RunTool(const QString& AProgram, const QStringList& AArgs)
{
    QProcess process;
    process.start(AProgram, AArgs);
    if (!process.waitForStarted(60000)) {
        ADD_FAILURE() << "cannot start " << AProgram.toStdString();
        return QByteArray();
    }
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << AProgram.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << AProgram.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return out;
}

// Reproducible pseudo-random bytes.
inline QByteArray RandomBytes(int ACount, uint32_t ASeed)
{
    std::mt19937 gen(ASeed);
    QByteArray bytes(ACount, Qt::Uninitialized);
    for (int i = 0; i < ACount; ++i)
        bytes[i] = char(gen() & 0xFF);
    return bytes;
}

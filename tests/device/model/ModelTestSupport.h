// A temporary program root for the device model's tests: <root>/bin with data files, a
// test key, a "security.fac" signed with that key, document folders inside the root, and
// a core built for it and installed as the process's core while the root exists. The
// shared view settings made for the root are dropped with it.
#pragma once

#include "TestSupport.h"
#include "UCore.h"
#include "UQxHash.h"
#include "USpecGUIOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// A file of the sample data set in the sources ("bin/products.xml").
inline QString SampleDataFile(const char* ARelative)
{
    return QStringLiteral(OSTRANA_SOURCE_DIR "/data/") + QString::fromUtf8(ARelative);
}

inline QByteArray ReadBytes(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// xmllint's verdict on a file we wrote: empty when it is well-formed XML, else its
// complaint.
inline QString XmlLintErrors(const QString& AFileName)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        return QStringLiteral("xmllint is needed");
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), AFileName});
    if (!lint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    if (lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0)
        return QString();
    const QString errors = QString::fromLocal8Bit(lint.readAllStandardError());
    return errors.isEmpty() ? QStringLiteral("xmllint failed") : errors;
}

class TModelTestRoot
{
public:
    static QString TestKey()
    {
        return QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0F0E1D2C3B4A5968778695A4B3C2D1E0F");
    }

    // The special folders of the user (XDG folders and HOME) point into the root, so a
    // core that is not portable creates its folders there too.
    TModelTestRoot()
    {
        FOldEnv = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("home/.local/share").toUtf8());
        QDir().mkpath(Path("bin/devices"));
        QDir().mkpath(Path("home/Documents"));
    }
    ~TModelTestRoot()
    {
        // Nothing made for this root outlives it.
        TSpecGUIOptionsFile::FreeShared();
        SetCore(nullptr);
        Restore("HOME", FOldEnv[0]);
        Restore("XDG_CONFIG_HOME", FOldEnv[1]);
        Restore("XDG_DATA_HOME", FOldEnv[2]);
    }
    TModelTestRoot(const TModelTestRoot&) = delete;
    TModelTestRoot& operator=(const TModelTestRoot&) = delete;

    // The root with delimiter, and a file or folder below it.
    QString Root() const { return FDir.path() + QLatin1Char('/'); }
    QString Path(const QString& ARelative) const { return Root() + ARelative; }
    QString Path(const char* ARelative) const { return Path(QString::fromUtf8(ARelative)); }

    TCoreSetup Setup(bool APortable = true, bool AInternal = false) const
    {
        TCoreSetup setup;
        setup.Root = Root();
        setup.AuthKey = TestKey();
        setup.Portable = APortable;
        setup.Internal = AInternal;
        return setup;
    }
    // Builds a core for the root and installs it as the process's core.
    TCore& InstallCore(bool APortable = true, bool AInternal = false)
    {
        SetCore(std::make_unique<TCore>(Setup(APortable, AInternal)));
        return Core();
    }

    // Writes a file below the root, creating its folders.
    void WriteFile(const QString& ARelative, const QByteArray& AContent) const
    {
        const QString name = Path(ARelative);
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ADD_FAILURE() << "cannot write " << name.toStdString();
        file.write(AContent);
    }
    QByteArray ReadFile(const QString& ARelative) const { return ReadBytes(Path(ARelative)); }
    // Copies a file of the sample data set to the same place below the root.
    void CopySample(const char* ARelative) const
    {
        WriteFile(QString::fromUtf8(ARelative), ReadBytes(SampleDataFile(ARelative)));
    }

    // Writes bin/security.fac listing the given files (relative to bin/) with their
    // HMAC-SHA-256 under AKey (the test key when empty).
    void Sign(const QStringList& AFiles, const QString& AKey = QString()) const
    {
        QByteArray text = "{\"version\":\"1.0\",\"files\":[";
        for (qsizetype i = 0; i < AFiles.size(); ++i) {
            std::unique_ptr<TQxCryptographicHash> hash =
                CryptographicHashPool().GenerateByName(QStringLiteral("SHA-256"), ssSecure);
            hash->SetHMACKey(TQxBinaryData(AKey.isEmpty() ? TestKey() : AKey));
            const TQxBinaryData mac = hash->HMAC(ReadFile(QStringLiteral("bin/") + AFiles[i]));
            if (i > 0)
                text += ',';
            text += "{\"file\":\"" + AFiles[i].toUtf8() + "\",\"algorithm\":\"SHA-256\",\"signature\":\"" +
                    mac.AsString().toUtf8() + "\"}";
        }
        WriteFile(QStringLiteral("bin/security.fac"), text + "]}");
    }

private:
    static void Restore(const char* AName, const QByteArray& AValue)
    {
        if (AValue.isNull())
            qunsetenv(AName);
        else
            qputenv(AName, AValue);
    }

    QTemporaryDir FDir;
    QList<QByteArray> FOldEnv;
};

/*
 * Builds signed file lists. FacSignReadKey loads a key given as 64 hexadecimal digits.
 * FacSignParseEntries turns NAME=FILE arguments into list names and absolute source paths.
 * FacSignWriteList writes a JSON list with one signature per file, computed as an HMAC of the
 * file's bytes with the key. It then reloads the list through TQxFileAuthenticationContainer and
 * checks every entry against the bytes it signed. Every failure reaches the caller as
 * EFacSignError.
 */
#include "FacSign.h"

#include "UQxExceptions.h"
#include "UQxFileAuthentication.h"
#include "UQxHash.h"
#include "UQxJSON.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

QByteArray ReadAll(const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFacSignError(QStringLiteral("cannot read %1: %2").arg(AFileName, file.errorString()));
    return file.readAll();
}

// The message of an exception of the program with its inner exceptions.
QString Describe(const std::exception& AException)
{
    QString text = QString::fromUtf8(AException.what());
    // Only the program's Exception type carries inner exceptions. The recursion nests them as
    // "outer (inner (innermost))", and an inner exception not derived from std::exception adds
    // nothing.
    if (const auto* own = dynamic_cast<const Exception*>(&AException)) {
        if (std::exception_ptr inner = own->InnerException()) {
            try {
                std::rethrow_exception(inner);
            } catch (const std::exception& e) {
                text += QStringLiteral(" (") + Describe(e) + QLatin1Char(')');
            } catch (...) {
            }
        }
    }
    return text;
}

} // namespace

TQxBinaryData FacSignReadKey(const QString& AKeyFile)
{
    const QString text = QString::fromLatin1(ReadAll(AKeyFile)).trimmed();
    // After trimming, the text must have exactly 64 characters, each accepted by HexDigitValue.
    bool hex = text.size() == 64;
    for (const QChar c : text)
        hex = hex && QxSystem::HexDigitValue(c) >= 0;
    if (!hex)
        throw EFacSignError(QStringLiteral("the key in %1 is not 64 hexadecimal digits").arg(AKeyFile));
    TQxBinaryData key(text);
    key.SetAutoStringSize(true);
    return key;
}

QList<TFacSignEntry> FacSignParseEntries(const QStringList& AArguments, const QString& ARoot)
{
    QList<TFacSignEntry> entries;
    const QDir root(ARoot.isEmpty() ? QDir::currentPath() : ARoot);
    for (const QString& argument : AArguments) {
        // An argument without '=' serves as both name and file. "=f" and "n=" fail the empty
        // check. For example, "a/b.dll=out/b.dll" gives the name "a\b.dll" and the file out/b.dll
        // under the root.
        const qsizetype split = argument.indexOf(QLatin1Char('='));
        QString name = split < 0 ? argument : argument.left(split);
        const QString file = split < 0 ? name : argument.mid(split + 1);
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // The absolute-path test runs on a forward-slash copy, so names such as "/x" or "\x" are
        // rejected either way.
        if (name.isEmpty() || file.isEmpty() ||
            QDir::isAbsolutePath(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))))
            throw EFacSignError(QStringLiteral("bad entry \"%1\": a relative name is wanted").arg(argument));
        // The file is resolved against ARoot, or the current directory when ARoot is empty, and
        // then cleaned.
        entries.append({name, QDir::cleanPath(root.absoluteFilePath(
                                  QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'))))});
    }
    return entries;
}

void FacSignWriteList(const QString& AListFile, const QList<TFacSignEntry>& AEntries,
                      const QString& AAlgorithm, const TQxBinaryData& AKey)
{
    const QString listFile = QFileInfo(AListFile).absoluteFilePath();
    try {
        TQxJSONFile list;
        list.New(jvtObject);
        TQxJSONValues& root = list.Root()->Values();
        root.AddString(QStringLiteral("version"), QStringLiteral("1.0"));
        TQxJSONValues& files = root.AddArray(QStringLiteral("files"))->Values();
        QList<QByteArray> contents;
        for (const TFacSignEntry& entry : AEntries) {
            // The bytes are kept so that the check below compares the list against exactly what
            // was signed, without reading the files again.
            contents.append(ReadAll(entry.FileName));
            // A fresh hash object is built from the algorithm and key for each entry.
            const std::unique_ptr<TQxCryptographicHash> hash =
                TQxFileAuthenticationContainer::SignatureHash(AAlgorithm, AKey);
            TQxJSONValues& item = files.AddObject(QString())->Values();
            item.AddString(QStringLiteral("file"), entry.Name);
            item.AddString(QStringLiteral("algorithm"), AAlgorithm);
            item.AddString(QStringLiteral("signature"), hash->HMAC(contents.last()).AsString());
        }
        // The list's folder is created first, so a list may be written into a new directory.
        QDir().mkpath(QFileInfo(listFile).absolutePath());
        list.SaveToFile(listFile);

        // Read back as the program reads it: every entry must be authentic.
        TQxFileAuthenticationContainer check;
        check.SetKey(AKey);
        check.LoadFromFile(listFile);
        const QDir listDir = QFileInfo(listFile).absoluteDir();
        for (qsizetype i = 0; i < AEntries.size(); ++i) {
            // Each entry name is joined to the list's folder, with backslashes turned back into
            // slashes, to form the path looked up in the container.
            const QString listed = listDir.absoluteFilePath(
                QString(AEntries[i].Name).replace(QLatin1Char('\\'), QLatin1Char('/')));
            if (check.GetAuthenticityState(listed, contents[i]) != asAuthentic)
                throw EFacSignError(QStringLiteral("%1 does not check as authentic").arg(AEntries[i].Name));
        }
    } catch (const EFacSignError&) {
        // EFacSignError passes through unchanged, so its message is not wrapped twice; any other
        // exception is wrapped with the list path and its chain of inner messages.
        throw;
    } catch (const std::exception& e) {
        throw EFacSignError(QStringLiteral("cannot sign %1: %2").arg(listFile, Describe(e)));
    }
}

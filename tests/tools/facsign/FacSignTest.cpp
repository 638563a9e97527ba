// The signing tool: lists it writes check as authentic through the program's container,
// carry the signatures openssl computes, and failures leave an earlier list alone and
// never show the key.
#include "FacSign.h"
#include "TestSupport.h"
#include "UQxFileAuthentication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// 64 hexadecimal digits, the key length FacSignReadKey accepts; KeyFilesAreChecked shows that 63
// or 65 digits are refused.
const QString kKeyHex = QStringLiteral("00112233445566778899AABBCCDDEEFF0123456789ABCDEFFEDCBA9876543210");

void WriteFile(const QString& AFileName, const QByteArray& AContent)
{
    // Missing parent folders are created first, so fixtures such as bin/devices/a.dsx can be
    // written straight into the temporary tree.
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    QFile file(AFileName);
    // On failure ASSERT_TRUE returns only from this helper, and the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AContent);
}

QByteArray ReadFile(const QString& AFileName)
{
    QFile file(AFileName);
    // An unreadable or missing file reads as empty, so the comparisons that use it fail instead of
    // throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The HMAC-SHA-256 of the file as openssl computes it, in upper case.
QString OpensslSignature(const QString& AFileName)
{
    QProcess openssl;
    // With -r the digest is printed before the file name, so the first space-separated field is
    // the signature; it is upper-cased to match the case the tool writes into its lists.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-mac"),
                   QStringLiteral("HMAC"), QStringLiteral("-macopt"), QStringLiteral("hexkey:") + kKeyHex,
                   QStringLiteral("-r"), AFileName});
    // On timeout or a nonzero exit the failure is recorded and an empty string comes back, so the
    // signature comparison fails as well.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl failed: " << openssl.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromLatin1(openssl.readAllStandardOutput())
        .section(QLatin1Char(' '), 0, 0)
        .trimmed()
        .toUpper();
}

class FacSignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The key is padded with spaces and a newline, so reading it must drop the surrounding
        // whitespace.
        WriteFile(Path("key.txt"), "  " + kKeyHex.toLatin1() + "\n");
        WriteFile(Path("bin/branding.json"), R"({"version":"1.0"})");
        WriteFile(Path("bin/devices/a.dsx"), "<device-spec/>");
        // The explicit length keeps the two zero bytes, where a constructor taking a plain C
        // string would stop at the first one.
        WriteFile(Path("out/a.dsx.bz2"), QByteArray("BZh5\x00\x01", 6));
        // This runs after the files exist, and every test signs with this key and loads lists with
        // it.
        FKey = FacSignReadKey(Path("key.txt"));
    }
    QString Path(const QString& AName) const { return FDir.filePath(AName); }

    // The container as the program holds it, with the list loaded.
    std::unique_ptr<TQxFileAuthenticationContainer> Load(const QString& AList)
    {
        auto container = std::make_unique<TQxFileAuthenticationContainer>();
        // The key is set before the list is loaded, but SignedFilesAreAuthentic shows that a key
        // set later still decides each check.
        container->SetKey(FKey);
        container->LoadFromFile(AList);
        return container;
    }

    QTemporaryDir FDir;
    TQxBinaryData FKey;
};

} // namespace

TEST_F(FacSignTest, SignedFilesAreAuthentic)
{
    const QString list = Path("bin/security.fac");
    // Names are given relative to bin, one of them with a forward slash.
    FacSignWriteList(list, FacSignParseEntries({"branding.json", "devices/a.dsx"}, Path("bin")),
                     QStringLiteral("SHA-256"), FKey);

    const QJsonDocument json = QJsonDocument::fromJson(ReadFile(list));
    const QJsonArray entries = json.object().value(QStringLiteral("files")).toArray();
    ASSERT_EQ(entries.size(), 2);
    // The version matches the one in the bin/branding.json written by SetUp.
    EXPECT_EQ(json.object().value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    // Entries keep the order they were given in, and the name is stored with a backslash although
    // it was given with a forward slash.
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("file")).toString(),
              QStringLiteral("devices\\a.dsx"));
    // Each signature is the keyed SHA-256 digest of the file's bytes, as openssl computes it with
    // the same key.
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("signature")).toString(),
              OpensslSignature(Path("bin/branding.json")));
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("signature")).toString(),
              OpensslSignature(Path("bin/devices/a.dsx")));

    auto container = Load(list);
    EXPECT_EQ(container->GetAuthenticityState(Path("bin/branding.json")), asAuthentic);
    EXPECT_EQ(container->GetAuthenticityState(Path("bin/devices/a.dsx")), asAuthentic);
    // Only a space is added, and the loaded container sees the change without the list being
    // loaded again, so each check reads the file at that moment.
    WriteFile(Path("bin/devices/a.dsx"), "<device-spec />");
    EXPECT_EQ(container->GetAuthenticityState(Path("bin/devices/a.dsx")), asCorrupted);

    // Another key makes every file fail.
    TQxBinaryData other(QString(kKeyHex).replace(QLatin1Char('0'), QLatin1Char('1')));
    // This key has the same length, with every 0 digit turned into 1, and the signatures in the
    // list no longer match under it.
    container->SetKey(other);
    EXPECT_EQ(container->GetAuthenticityState(Path("bin/branding.json")), asCorrupted);
}

// "NAME=FILE" signs a file under the name another list (the device's update for the
// program's list) gives it.
TEST_F(FacSignTest, AFileSignedUnderAnotherName)
{
    const QString update = Path("out/update.json");
    // The bytes come from out/a.dsx.bz2, but the list names them devices\a.dsx.bz2.
    FacSignWriteList(update, FacSignParseEntries({"devices\\a.dsx.bz2=a.dsx.bz2"}, Path("out")),
                     QStringLiteral("SHA-256"), FKey);
    auto container = Load(update);
    const QByteArray content = ReadFile(Path("out/a.dsx.bz2"));
    // The content is passed in, so out/devices/a.dsx.bz2 need not exist on disk; the name matches
    // the listed one taken relative to the list's folder, out.
    EXPECT_EQ(container->GetAuthenticityState(Path("out/devices/a.dsx.bz2"), content), asAuthentic);
    // The file's real name is not in the list, so it reads as missing even with the right content.
    EXPECT_EQ(container->GetAuthenticityState(Path("out/a.dsx.bz2"), content), asMissing);
    EXPECT_EQ(QJsonDocument::fromJson(ReadFile(update))
                  .object()
                  .value(QStringLiteral("files"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("signature"))
                  .toString(),
              OpensslSignature(Path("out/a.dsx.bz2")));
}

TEST_F(FacSignTest, FailuresLeaveTheOldListAlone)
{
    const QString list = Path("bin/security.fac");
    // A list already in place, which none of the failing runs may change or remove.
    WriteFile(list, "old list");
    struct Case
    {
        const char* name;
        QStringList entries;
        const char* algorithm;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", {"branding.json", "devices/none.dsx"}, "SHA-256", "cannot read"},
        {"absolute name", {"/etc/hostname"}, "SHA-256", "relative name"},
        {"empty file part", {"branding.json="}, "SHA-256", "relative name"},
        {"weak algorithm", {"branding.json"}, "MD4", "cannot sign"},
        {"unknown algorithm", {"branding.json"}, "SHA-999", "cannot sign"},
    };
    for (const Case& c : cases) {
        try {
            // Parsing sits inside the try, so an error from FacSignParseEntries counts the same as
            // one from FacSignWriteList.
            FacSignWriteList(list, FacSignParseEntries(c.entries, Path("bin")),
                             QString::fromLatin1(c.algorithm), FKey);
            // Reached only when neither call threw.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EFacSignError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.reason)))
                << c.name << ": " << e.what();
            // The message must name the reason but never carry the key, whatever the case of its
            // digits.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(kKeyHex, Qt::CaseInsensitive)) << c.name;
        }
        // Checked after every case, whether it threw or not: the old list's bytes must be
        // untouched.
        EXPECT_EQ(ReadFile(list), QByteArray("old list")) << c.name;
    }
}

TEST_F(FacSignTest, KeyFilesAreChecked)
{
    const struct
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"63 digits", kKeyHex.left(63).toLatin1()},
        {"65 digits", kKeyHex.toLatin1() + "0"},
        {"not hexadecimal", kKeyHex.left(63).toLatin1() + "G"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        WriteFile(Path("bad.key"), c.content);
        // Each bad content goes into the same file in turn.
        EXPECT_THROW(FacSignReadKey(Path("bad.key")), EFacSignError) << c.name;
    }
    // A key file that does not exist is an error too.
    EXPECT_THROW(FacSignReadKey(Path("none.key")), EFacSignError);
    // The padded key from SetUp reads back as the bare 64 digits in upper case.
    EXPECT_EQ(FKey.AsString(), kKeyHex);
}

// The tool as the build runs it: exit codes, and no key in what it prints.
TEST_F(FacSignTest, TheToolReportsWithoutTheKey)
{
    auto run = [&](const QStringList& AArguments, QByteArray& AOutput) {
        QProcess tool;
        // Merging the channels puts standard error into the same output, so the key check covers
        // both streams.
        tool.setProcessChannelMode(QProcess::MergedChannels);
        // OSTRANA_FACSIGN_TOOL is the tool's path as the build defines it.
        tool.start(QStringLiteral(OSTRANA_FACSIGN_TOOL), AArguments);
        // A run that does not finish within 60 s fails the test, and its exit code is read anyway.
        EXPECT_TRUE(tool.waitForFinished(60000));
        AOutput = tool.readAll();
        return tool.exitCode();
    };
    QByteArray output;
    const QString list = Path("bin/security.fac");
    // Exit code 0 means success, and the command line accepts the backslash form of a name.
    EXPECT_EQ(run({"--key-file", Path("key.txt"), "--output", list, "--root", Path("bin"), "branding.json",
                   "devices\\a.dsx"},
                  output),
              0)
        << output.toStdString();
    EXPECT_EQ(Load(list)->GetAuthenticityState(Path("bin/devices/a.dsx")), asAuthentic);

    EXPECT_EQ(
        run({"--key-file", Path("key.txt"), "--output", list, "--root", Path("bin"), "none.json"}, output),
        1);
    EXPECT_TRUE(output.contains("none.json")) << output.toStdString();
    // Upper-casing the output catches the key whether it was printed in upper or lower case.
    EXPECT_FALSE(output.toUpper().contains(kKeyHex.toLatin1())) << output.toStdString();
    // Exit code 2 means a bad command line: no key file given, or an unknown option.
    EXPECT_EQ(run({"--output", list, "branding.json"}, output), 2);
    EXPECT_EQ(run({"--key-file", Path("key.txt"), "--output", list, "--frobnicate"}, output), 2);
}

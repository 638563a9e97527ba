/*
 * Tests the file authentication container, which loads a JSON list of files, each with a hash
 * algorithm and a signature, and rates a file as authentic, corrupted or missing by comparing the
 * file's HMAC under the container's key with the listed signature. Signatures are made separately
 * by the openssl command line tool with the same key, so the container is checked against an
 * outside HMAC. The fixture writes three small files into a temporary folder and sets the key;
 * each test writes a list into that folder, loads it and queries states. Later tests cover failed
 * loads, saving, and merging an update list into the base list.
 */
#include "UQxFileAuthentication.h"
#include "TestSupport.h"
#include "UQxHash.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// 64 hex digits, a key of 32 bytes, given to openssl as hexkey and to the container through
// TQxBinaryData.
const QString kKeyHex = QStringLiteral("8F1E2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F0");

void WriteFile(const QString& AFileName, const QByteArray& AContent)
{
    // Missing parent folders are created first, so names such as "devices/pump.dsx" can be
    // written.
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    QFile file(AFileName);
    // A fatal assertion here ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AFileName.toStdString();
    file.write(AContent);
}

QByteArray ReadFile(const QString& AFileName)
{
    QFile file(AFileName);
    // An unreadable file gives an empty array, so callers can compare without checking.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The HMAC of the file as openssl computes it, in lower case.
QString OpensslSignature(const QString& AFileName, const char* ADigest = "sha256")
{
    QProcess openssl;
    // With -r the output starts with the digest followed by a blank and the file name, so section
    // 0 up to the first blank keeps the digest alone.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("dgst"), QStringLiteral("-") + QString::fromLatin1(ADigest),
                   QStringLiteral("-mac"), QStringLiteral("HMAC"), QStringLiteral("-macopt"),
                   QStringLiteral("hexkey:") + kKeyHex, QStringLiteral("-r"), AFileName});
    // A timeout or a nonzero exit gives an empty signature and a test failure, so the following
    // state checks fail instead of passing by chance.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        ADD_FAILURE() << "openssl failed: " << openssl.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromLatin1(openssl.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).trimmed();
}

// One list item for ListText; its three texts are written unchecked, so tests can plant faulty
// names, algorithms and signatures.
struct TEntry
{
    QString File;
    QString Algorithm;
    QString Signature;
};

// Builds the list JSON by hand so that faulty versions, signatures and items can be written.
// AExtraItems goes raw to the front of the files array, and a comma follows it only when it is not
// empty: with "1,\"text\",[],null" and one entry the array reads [1,"text",[],null,{...}].
QByteArray ListText(const QList<TEntry>& AEntries, const QString& AVersion = QStringLiteral("1.0"),
                    const QByteArray& AExtraItems = QByteArray())
{
    QByteArray text = "{\"version\":\"" + AVersion.toUtf8() + "\",\"files\":[" + AExtraItems;
    for (int i = 0; i < AEntries.size(); ++i) {
        const TEntry& e = AEntries[i];
        if (i > 0 || !AExtraItems.isEmpty())
            text += ',';
        QString file = e.File;
        // Backslashes are doubled so a name like devices\pump.dsx stays a valid JSON string and
        // reaches the parser with a single backslash.
        file.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text += "{\"file\":\"" + file.toUtf8() + "\",\"algorithm\":\"" + e.Algorithm.toUtf8() +
                "\",\"signature\":\"" + e.Signature.toUtf8() + "\"}";
    }
    return text + "]}";
}

// Each test gets a fresh temporary folder holding branding.json, devices/pump.dsx and
// products.xml, and a container that already has the key; the list file security.fac lies in the
// same folder.
class FileAuthentication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        WriteFile(Path("branding.json"), "{\"product\":\"Ostrana\"}");
        WriteFile(Path("devices/pump.dsx"), "<device/>");
        WriteFile(Path("products.xml"), "<products/>");
        FContainer.SetKey(TQxBinaryData(kKeyHex));
    }
    QString Path(const char* AName) const { return FDir.filePath(QString::fromLatin1(AName)); }
    QString ListFile() const { return Path("security.fac"); }
    QString Signature(const char* AName) { return OpensslSignature(Path(AName)); }

    QTemporaryDir FDir;
    TQxFileAuthenticationContainer FContainer;
};

} // namespace

TEST_F(FileAuthentication, StatesOfListedFiles)
{
    const QString branding = Signature("branding.json");
    const QString pump = Signature("devices/pump.dsx");
    // The extra items before the entries are no objects, and the load below still succeeds with
    // them.
    WriteFile(ListFile(),
              ListText({{"Branding.JSON", "SHA-256",
                         branding}, // letters compare without regard to case
                                    // leading zero bytes and blanks do not matter, nor the case of the digits
                        {"devices\\pump.dsx", "sha-256", "00 00 " + pump.toLower()},
                        {"products.xml", "SHA-256", QString(64, QLatin1Char('0'))},
                        {"products.xml", "SHA-256", Signature("products.xml")}},
                       QStringLiteral("1.0"), "1,\"text\",[],null"));
    FContainer.LoadFromFile(ListFile());
    // Root is the folder of the loaded list, against which the relative names in it are matched.
    EXPECT_EQ(QDir(FContainer.Root()), QDir(FDir.path()));

    struct TCase
    {
        QString File;
        TQxAuthenticityState State;
    };
    // "devices/../branding.json" reaches the same entry as "branding.json", and an empty name
    // counts as missing.
    const TCase cases[] = {
        {Path("branding.json"), asAuthentic},
        {Path("devices/../branding.json"), asAuthentic},
        {Path("devices/pump.dsx"), asAuthentic},
        {Path("products.xml"), asCorrupted}, // the first of two entries decides
        {Path("devices/other.dsx"), asMissing},
        {QString(), asMissing},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FContainer.GetAuthenticityState(c.File), c.State) << c.File.toStdString();

    // Changing one byte of a file makes it corrupted.
    WriteFile(Path("branding.json"), "{\"product\":\"Ostranb\"}");
    // The state is worked out from the file's current bytes at each query, so a change after
    // loading is seen.
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asCorrupted);
    // CheckAuthenticity raises EQxFileAuthenticationError with one message for a corrupted file
    // and another for an unlisted one, and returns quietly for an authentic file.
    EXPECT_QX_THROW_MSG(FContainer.CheckAuthenticity(Path("branding.json")), EQxFileAuthenticationError,
                        "Die Authentizität der Datei konnte nicht bestätigt werden.");
    EXPECT_QX_THROW_MSG(FContainer.CheckAuthenticity(Path("devices/other.dsx")), EQxFileAuthenticationError,
                        "Es konnten keine Authentizitätsinformationen für die Datei gefunden werden.");
    FContainer.CheckAuthenticity(Path("devices/pump.dsx"));

    // Bytes the caller has read already are checked instead of the file.
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json"), "{\"product\":\"Ostrana\"}"),
              asAuthentic);
    // When bytes are passed, those are hashed instead of the file: "<device />" differs from the
    // file by one blank and is rated corrupted.
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("devices/pump.dsx"), "<device />"), asCorrupted);
}

// Entries are only checked when queried: the list with an unsupported algorithm and a non-hex
// signature loads, the SHA-512 entry is authentic, MD4 raises EQxHashPoolError and "XYZ" raises
// EConvertError.
TEST_F(FileAuthentication, OtherAlgorithmsAndFaultyEntries)
{
    WriteFile(ListFile(),
              ListText({{"branding.json", "SHA-512", OpensslSignature(Path("branding.json"), "sha512")},
                        {"products.xml", "MD4", Signature("products.xml")},
                        {"devices/pump.dsx", "SHA-256", "XYZ"}}));
    FContainer.LoadFromFile(ListFile());
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic);
    EXPECT_QX_THROW_MSG(FContainer.GetAuthenticityState(Path("products.xml")), EQxHashPoolError,
                        "Der Algorithmus mit dem Namen \"MD4\" wird nicht unterstützt.");
    EXPECT_THROW(FContainer.GetAuthenticityState(Path("devices/pump.dsx")), EConvertError);
    // A listed file that cannot be read raises the file error.
    QFile::remove(Path("branding.json"));
    // asMissing means unlisted; a listed file that is gone raises EFOpenError instead.
    EXPECT_THROW(FContainer.GetAuthenticityState(Path("branding.json")), EFOpenError);
}

TEST_F(FileAuthentication, KeyMatters)
{
    WriteFile(ListFile(), ListText({{"branding.json", "SHA-256", Signature("branding.json")}}));
    FContainer.LoadFromFile(ListFile());
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic);
    // Zeroing the first key byte turns the same file from authentic to corrupted.
    FContainer.SetKey(TQxBinaryData(QStringLiteral("00") + kKeyHex.mid(2)));
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asCorrupted);
    TQxFileAuthenticationContainer empty;
    // A container that has loaded no list rates every file missing.
    EXPECT_EQ(empty.GetAuthenticityState(Path("branding.json")), asMissing);
}

TEST_F(FileAuthentication, FailedLoads)
{
    struct TCase
    {
        QByteArray Text;
        QString Inner; // message of the cause, when it matters
    };
    // Each faulty list, from a wrong or absent version to a files value that is no array and
    // cut-off JSON, has to fail the load; an absent version is reported as an empty one, leaving
    // two blanks in the message.
    const TCase cases[] = {
        {ListText({}, QStringLiteral("1.1")), QStringLiteral("Die Version 1.1 wird nicht unterstützt.")},
        {"{\"files\":[]}", QStringLiteral("Die Version  wird nicht unterstützt.")},
        {"{\"version\":\"1.0\"}", QString()},
        {"{\"version\":\"1.0\",\"files\":{}}", QString()},
        {"{\"version\":\"1.0\",\"files\":\"x\"}", QString()},
        {"{\"version\":\"1.0\",\"files\":[", QString()},
        {"[]", QString()},
    };
    for (const TCase& c : cases) {
        // A good list first, so that a failed load is seen to empty the container.
        WriteFile(ListFile(), ListText({{"branding.json", "SHA-256", Signature("branding.json")}}));
        FContainer.LoadFromFile(ListFile());
        ASSERT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic);
        WriteFile(ListFile(), c.Text);
        try {
            FContainer.LoadFromFile(ListFile());
            ADD_FAILURE() << "loaded " << c.Text.constData();
        } catch (const EQxFileAuthenticationError& e) {
            // The outer message names the absolute path of the list, and the cause is kept as the
            // inner exception.
            EXPECT_EQ(e.Message(), Format(SQxFileNotOpened(), QFileInfo(ListFile()).absoluteFilePath()));
            EXPECT_TRUE(e.InnerException()) << c.Text.constData();
            if (!c.Inner.isEmpty()) {
                EXPECT_EQ(QxExceptionMessage(e.InnerException()), c.Inner);
            }
        }
        // A failed load leaves the container empty, so the file authentic a moment before is now
        // missing.
        EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asMissing) << c.Text.constData();
    }
    EXPECT_THROW(FContainer.LoadFromFile(Path("missing.fac")), EQxFileAuthenticationError);

    QByteArray text = ListText({}, QStringLiteral("2.0"));
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    // Loaded from a stream, the failure carries a fixed message without a file name.
    EXPECT_QX_THROW_MSG(FContainer.LoadFromStream(&stream), EQxFileAuthenticationError,
                        "Die Datei konnte nicht geöffnet werden.");
}

TEST_F(FileAuthentication, StreamsAndSaving)
{
    QByteArray text = ListText({{Path("branding.json"), "SHA-256", Signature("branding.json")}});
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    FContainer.LoadFromStream(&stream);
    // An entry with an absolute file name is matched as well.
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic); // absolute name

    const QString copy = Path("copy/security.fac");
    QDir().mkpath(Path("copy"));
    FContainer.SaveToFile(copy);
    // Saving leaves only the list itself in the folder, no extra file beside it.
    EXPECT_EQ(QDir(Path("copy")).entryList(QDir::Files), QStringList{QStringLiteral("security.fac")});
    TQxFileAuthenticationContainer reloaded;
    reloaded.SetKey(TQxBinaryData(kKeyHex));
    reloaded.LoadFromFile(copy);
    EXPECT_EQ(reloaded.GetAuthenticityState(Path("branding.json")), asAuthentic);

    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    reloaded.SaveToStream(&out);
    // The saved text starts with version 1.0, followed by the files array whose items begin with
    // the "file" key.
    EXPECT_TRUE(saved.startsWith("{\"version\":\"1.0\",\"files\":[{\"file\":")) << saved.constData();
}

TEST_F(FileAuthentication, MergeReplacesInPlaceAndAppends)
{
    const QString update = ListFile() + QStringLiteral(".update");
    WriteFile(ListFile(), ListText({{"branding.json", "SHA-256", QString(64, QLatin1Char('1'))},
                                    {"products.xml", "SHA-256", Signature("products.xml")}}));
    WriteFile(Path("devices/new.dsx"), "<device name=\"new\"/>");
    WriteFile(update, ListText({{"devices/new.dsx", "SHA-256", Signature("devices/new.dsx")},
                                {"Branding.json", "SHA-256", Signature("branding.json")}}));
    // The base is loaded, the update merged in, the result saved to the base file, and the update
    // file deleted.
    FContainer.TryLoadAndMerge(ListFile(), update);
    EXPECT_FALSE(QFile::exists(update));
    for (const char* name : {"branding.json", "products.xml", "devices/new.dsx"})
        EXPECT_EQ(FContainer.GetAuthenticityState(Path(name)), asAuthentic) << name;

    // The base file holds the merged list: the changed entry at its old place, the new
    // one at the end.
    const QByteArray merged = ReadFile(ListFile());
    const qsizetype branding = merged.indexOf("Branding.json");
    const qsizetype products = merged.indexOf("products.xml");
    const qsizetype added = merged.indexOf("devices/new.dsx");
    // Entries match regardless of case: "Branding.json" replaces the base's "branding.json" at its
    // place, keeping the update's spelling, and the new entry is appended, so three entries
    // remain.
    EXPECT_TRUE(branding > 0 && branding < products && products < added) << merged.constData();
    EXPECT_EQ(merged.count("\"file\""), 3);
}

TEST_F(FileAuthentication, FailedMergeKeepsTheUpdate)
{
    const QString update = ListFile() + QStringLiteral(".update");
    const QByteArray base = ListText({{"branding.json", "SHA-256", Signature("branding.json")}});
    WriteFile(ListFile(), base);
    WriteFile(update, ListText({{"products.xml", "SHA-256", Signature("products.xml")}},
                               QStringLiteral("1.0"), "42"));
    // The non-object item 42 in the update makes the merge fail with a message naming both files,
    // while the update file stays and the base file keeps its exact bytes.
    EXPECT_QX_THROW_MSG(FContainer.MergeFiles(ListFile(), update), EQxFileAuthenticationError,
                        Format(SQxMergeFailed(), ListFile(), update));
    EXPECT_TRUE(QFile::exists(update));
    EXPECT_EQ(ReadFile(ListFile()), base);

    WriteFile(update, ListText({}, QStringLiteral("0.9")));
    // An update of unsupported version 0.9 fails the same way and is kept too.
    EXPECT_THROW(FContainer.MergeFiles(ListFile(), update), EQxFileAuthenticationError);
    EXPECT_TRUE(QFile::exists(update));
}

TEST_F(FileAuthentication, TryLoadAndMergeWithMissingFiles)
{
    const QString update = ListFile() + QStringLiteral(".update");
    const QByteArray updateText = ListText({{"branding.json", "SHA-256", Signature("branding.json")}});
    WriteFile(update, updateText);
    // Without a base file nothing happens: the container stays empty, the update is untouched and
    // no base file is created.
    FContainer.TryLoadAndMerge(ListFile(), update); // no base: the update is ignored
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asMissing);
    EXPECT_EQ(ReadFile(update), updateText);
    EXPECT_FALSE(QFile::exists(ListFile()));

    QFile::rename(update, ListFile());
    // Without an update file only the base is loaded.
    FContainer.TryLoadAndMerge(ListFile(), update); // no update: the base alone
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic);
    // Clear empties the container like a failed load does.
    FContainer.Clear();
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asMissing);
}

// Only regular files count: a folder named like the pending update is no update, and a
// folder in place of the list is no list.
TEST_F(FileAuthentication, FoldersAreNoFiles)
{
    const QString update = ListFile() + QStringLiteral(".update");
    WriteFile(ListFile(), ListText({{"branding.json", "SHA-256", Signature("branding.json")}}));
    ASSERT_TRUE(QDir().mkdir(update));
    // A folder at the update path is left alone and the base list is loaded as usual.
    FContainer.TryLoadAndMerge(ListFile(), update);
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asAuthentic);
    EXPECT_TRUE(QFileInfo(update).isDir());

    ASSERT_TRUE(QDir().rmdir(update));
    ASSERT_TRUE(QFile::remove(ListFile()));
    ASSERT_TRUE(QDir().mkdir(ListFile()));
    WriteFile(update, ListText({{"branding.json", "SHA-256", Signature("branding.json")}}));
    // A folder at the list path loads nothing and keeps the update file.
    FContainer.TryLoadAndMerge(ListFile(), update);
    EXPECT_EQ(FContainer.GetAuthenticityState(Path("branding.json")), asMissing);
    EXPECT_TRUE(QFileInfo(update).isFile());
}

// StateToStr gives a German text for each of the four states.
TEST(TQxFileAuthenticationContainer, StateTexts)
{
    const std::pair<TQxAuthenticityState, const char*> cases[] = {{asUnknown, "Unbekannt"},
                                                                  {asMissing, "Nicht gefunden"},
                                                                  {asCorrupted, "Ungültig"},
                                                                  {asAuthentic, "Authentisch"}};
    for (const auto& c : cases)
        EXPECT_EQ(TQxFileAuthenticationContainer::StateToStr(c.first), QString::fromUtf8(c.second));
}

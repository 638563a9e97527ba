// The firmware pool on a temporary program root: the index, its cache, the search for the
// newest package and the lists of the firmware selection.
#include "UFirmwareUtils.h"
#include "../model/ModelTestSupport.h"
#include "TestPrompter.h"
#include "UFileCompressor.h"
#include "UOptions.h"
#include "UQxFirmwareFile.h"
#include "UQxJSON.h"
#include "UUSBConnection.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A package for a product with one image (or AImages images) of two blocks.
QByteArray Package(int AProduct, const char* AVersion, const char* AMinHardware = "1.0",
                   const char* AMaxHardware = "2.0", int AImages = 1)
{
    // Builds the JSON text of a package whose "files" array holds AImages copies of one image: its
    // meta object under "ot" gives the product number and the hardware range [AMinHardware,
    // AMaxHardware], its "common" object the version, and its "data" two hexadecimal blocks. For
    // example, Package(3001, "1.2") is one image for product 3001, hardware 1.0 to 2.0, version
    // 1.2.
    QByteArray image = "{\"meta\":{\"ot\":{\"product\":" + QByteArray::number(AProduct) +
                       ",\"hardware\":[\"" + AMinHardware + "\",\"" + AMaxHardware +
                       "\"]},\"common\":{\"version\":\"" + AVersion +
                       "\"}},\"data\":[\"00A1B2C3\",\"01D4E5F6\"]}";
    // The first copy is already in place, so the loop adds AImages - 1 more, each after a comma;
    // an AImages of 1 or less leaves one image.
    QByteArray images = image;
    for (int i = 1; i < AImages; ++i)
        images += "," + image;
    return "{\"version\":\"1.0\",\"product\":\"ot\",\"files\":[" + images + "]}";
}

// A session marked as initialized, so the pool treats it as a connected device; the product number
// is cut to the 16 bits of ProductID.
TSessionInfo Session(int AProduct, const char* AHardware, const char* AFirmware)
{
    TSessionInfo session;
    session.FInitialized = true;
    session.ProductID = uint16_t(AProduct);
    session.Hardware = TQxVersion(AHardware);
    session.Firmware = TQxVersion(AFirmware);
    return session;
}

// Sets the modification time of a file or folder (milliseconds since 1970 UTC).
void SetModified(const QString& APath, int64_t AMilliseconds)
{
    // utimensat takes the access time in times[0] and the modification time in times[1]; both get
    // the same value. For example, 1700000000700 ms gives tv_sec 1700000000 and tv_nsec 700000000.
    struct timespec times[2];
    for (struct timespec& t : times) {
        t.tv_sec = time_t(AMilliseconds / 1000);
        t.tv_nsec = long(AMilliseconds % 1000) * 1000000L;
    }
    // AT_FDCWD resolves a relative path against the working directory. The ASSERT only returns
    // from this void helper, so the calling test goes on after a failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(APath).constData(), times, 0), 0);
}

// Reads the modification time back in milliseconds, so a test can restore it with SetModified
// after it writes a file.
int64_t Modified(const QString& APath)
{
    return QFileInfo(APath).lastModified().toMSecsSinceEpoch();
}

// Lists the versions in the order of the list, so expectations can check how the pool sorts.
QStringList Versions(const TFirmwareInfoList& AList)
{
    QStringList result;
    for (const auto& info : AList)
        result << info->Version().AsString();
    return result;
}

class TFirmwarePoolTest : public ::testing::Test
{
protected:
    // Each test gets a core on a fresh temporary root. TearDown frees the program's own pool, so a
    // pool that one test creates through FirmwarePool() never carries into the next.
    void SetUp() override { FRoot.InstallCore(); }
    void TearDown() override { FreeFirmwarePool(); }

    QString Folder() const { return Core().DocPaths().common_documents.firmware.root; }
    void WritePackage(const QString& AName, const QByteArray& AContent) const
    {
        FRoot.WriteFile(QStringLiteral("documents/firmware/") + AName, AContent);
    }
    QString CacheFile() const { return TFirmwarePool::CacheFileName(); }

    TModelTestRoot FRoot;
    // Records every prompt the pool shows and answers it from ButtonAnswers; the first Find below
    // succeeds with no answers set.
    TTestPrompter FPrompter;
};

} // namespace

TEST_F(TFirmwarePoolTest, NewestCompatiblePackage)
{
    // Two files of equal version, a 1.10 that must rank above 1.2 as a version and not as text, a
    // package for another product, and the newest package, made for hardware 3.0 to 3.9.
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.2"));
    WritePackage(QStringLiteral("b.fpj"), Package(3001, "1.10"));
    WritePackage(QStringLiteral("c.fpj"), Package(3001, "1.2"));
    WritePackage(QStringLiteral("d.fpj"), Package(3002, "3.0"));
    // Newest of all, but for hardware the device does not have.
    WritePackage(QStringLiteral("e.fpj"), Package(3001, "4.0", "3.0", "3.9"));
    TFirmwarePool pool(Folder());
    // A device on hardware 1.5 excludes e.fpj, whose range is 3.0 to 3.9; its firmware 1.5 is
    // older than 1.10, so Find has something newer to offer.
    const TSessionInfo device = Session(3001, "1.5", "1.5");

    // The two 1.2 packages stay in index order.
    QStringList indexOrder;
    // Records the order in which the index holds the two 1.2 files; the compatible list must keep
    // that order, so its sort keeps equal versions in place.
    for (const auto& info : pool.IndexList().at(3001))
        if (info->Version() == TQxVersion("1.2"))
            indexOrder << info->FileName();
    const TFirmwareInfoList compatible = pool.GetCompatibleFiles(device);
    // Newest first, product 3002 and the 4.0 for other hardware left out.
    EXPECT_EQ(Versions(compatible), QStringList({"1.10", "1.2", "1.2"}));
    ASSERT_EQ(compatible.size(), 3u);
    EXPECT_EQ(QStringList({compatible[1]->FileName(), compatible[2]->FileName()}), indexOrder);
    EXPECT_EQ(compatible[0]->FileName(), QStringLiteral("b.fpj"));
    EXPECT_EQ(compatible[0]->FullFileName(), Folder() + QStringLiteral("b.fpj"));
    // GetAllFiles ignores product and hardware and orders all five files by version.
    EXPECT_EQ(Versions(pool.GetAllFiles()), QStringList({"4.0", "3.0", "1.10", "1.2", "1.2"}));

    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    // Find loads the newest compatible package into firmware and asks before the transfer with Ok
    // and Abort.
    EXPECT_TRUE(pool.Find(firmware, device));
    EXPECT_EQ(firmware.FileName(), Folder() + QStringLiteral("b.fpj"));
    EXPECT_EQ(firmware.BlockCount(), 2);
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Text,
              QStringLiteral("Eine Firmwaredatei der Version 1.10 wurde gefunden und wird nun übertragen."));
    EXPECT_EQ(FPrompter.Prompts[0].Buttons, QMessageBox::Ok | QMessageBox::Abort);

    // Declined: a silent abort.
    FPrompter.ButtonAnswers = {QMessageBox::Abort};
    // An Abort answer makes Find throw EAbort instead of returning false.
    EXPECT_THROW(pool.Find(firmware, device), EAbort);

    // A device that already runs the newest version.
    FPrompter.Prompts.clear();
    // The device already runs 1.10, the newest compatible version, so Find returns false after a
    // notice that offers only Ok.
    EXPECT_FALSE(pool.Find(firmware, Session(3001, "1.5", "1.10")));
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Text, QStringLiteral("Es wurde keine neuere Firmwaredatei gefunden."));
    EXPECT_EQ(FPrompter.Prompts[0].Buttons, QMessageBox::Ok);

    // No package for the device's hardware or product; and no session at all.
    for (const TSessionInfo& other : {Session(3001, "2.5", "1.0"), Session(4000, "1.0", "1.0")})
        EXPECT_QX_THROW_MSG(pool.Find(firmware, other), TFirmwarePoolError,
                            "Es wurde keine passende Firmwaredatei gefunden.");
    // A product with no packages gets an empty list rather than an error.
    EXPECT_TRUE(pool.GetCompatibleFiles(Session(4000, "1.0", "1.0")).empty());
    // The same device with FInitialized false gets no compatible files, although its product and
    // hardware match.
    TSessionInfo none = device;
    none.FInitialized = false;
    EXPECT_TRUE(pool.GetCompatibleFiles(none).empty());
}

TEST_F(TFirmwarePoolTest, UnreadablePackagesAreCounted)
{
    // The broken JSON, the two-image package and the bz2 file that is not compressed count as the
    // 3 not indexed. readme.txt is not counted, and good.fpj indexes.
    WritePackage(QStringLiteral("broken.fpj"), "{\"version\":");
    WritePackage(QStringLiteral("two.fpj"), Package(3001, "1.0", "1.0", "2.0", 2));
    WritePackage(QStringLiteral("other.fpj.bz2"), "no bzip2");
    WritePackage(QStringLiteral("readme.txt"), "not a package");
    WritePackage(QStringLiteral("good.fpj"), Package(3002, "1.0"));
    TFirmwarePool pool(Folder());
    EXPECT_EQ(pool.NotIndexedFiles(), 3);
    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    // The count of files not indexed is appended to the error.
    EXPECT_QX_THROW_MSG(pool.Find(firmware, Session(3001, "1.0", "1.0")), TFirmwarePoolError,
                        "Es wurde keine passende Firmwaredatei gefunden.\r\n"
                        "Außerdem konnte(n) 3 Datei(en) nicht indiziert werden.");
    // The count is also appended to the notice: 3002 at 1.0 equals the device's firmware, so
    // nothing is newer.
    EXPECT_FALSE(pool.Find(firmware, Session(3002, "1.0", "1.0")));
    EXPECT_EQ(FPrompter.Prompts.back().Text,
              QStringLiteral("Es wurde keine neuere Firmwaredatei gefunden.\r\n"
                             "Außerdem konnte(n) 3 Datei(en) nicht indiziert werden."));
}

TEST_F(TFirmwarePoolTest, EntriesFromPackages)
{
    // Message is the outer error, Inner the message of its inner exception; an empty Inner is not
    // checked.
    struct TCase
    {
        const char* Name;
        QByteArray Content;
        const char* Message;
        const char* Inner;
    };
    const TCase cases[] = {
        {"two images", Package(3001, "1.0", "1.0", "2.0", 2),
         "Die Firmwaredatei enthält eine ungeeignete Anzahl von Einträgen.", ""},
        {"no meta", "{\"version\":\"1.0\",\"product\":\"ot\",\"files\":[{\"data\":[\"00\"]}]}",
         "Es wurden keine gültigen Firmwareinformationen gefunden.", ""},
        {"bad version", Package(3001, "x.1"), "Es wurden keine gültigen Firmwareinformationen gefunden.",
         "\"x.1\" ist keine gültige Version."},
        {"one hardware version", QByteArray(Package(3001, "1.0")).replace(",\"2.0\"", ""),
         "Es wurden keine gültigen Firmwareinformationen gefunden.", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case overwrites the same p.fpj.
        WritePackage(QStringLiteral("p.fpj"), c.Content);
        try {
            // With a null pool the constructor reads the package itself; every case must throw
            // from it.
            TFirmwareInfo info(nullptr, Folder() + QStringLiteral("p.fpj"));
            ADD_FAILURE() << "no error";
        } catch (const EQxException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
            // Checks for a non-empty Inner.
            if (*c.Inner) {
                EXPECT_EQ(QxExceptionMessage(e.InnerException()), QString::fromUtf8(c.Inner));
            }
        }
    }

    // A compressed package, read through the file compressor; its entry as the cache
    // stores it.
    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    WritePackage(QStringLiteral("plain.fpj"), Package(3001, "2.1.0.0", "1.0.0.1", "1.9.15.15"));
    LoadFirmwareFile(firmware, Folder() + QStringLiteral("plain.fpj"));
    // The compressed package holds the same bytes as plain.fpj, so its info must equal the info
    // taken from the firmware loaded from plain.fpj.
    FileCompressor().SaveToFile(Folder() + QStringLiteral("packed.fpj.bz2"), [](QIODevice* AStream) {
        AStream->write(Package(3001, "2.1.0.0", "1.0.0.1", "1.9.15.15"));
    });
    TFirmwarePool pool(Folder());
    const TFirmwareInfo packed(&pool, Folder() + QStringLiteral("packed.fpj.bz2"));
    // FileName is the name inside the folder; FullFileName, as checked further up, adds the
    // folder.
    EXPECT_EQ(packed.FileName(), QStringLiteral("packed.fpj.bz2"));
    EXPECT_TRUE(packed.Equals(TFirmwareInfo(nullptr, firmware)));
    std::unique_ptr<QBuffer> text;
    {
        // The writer fills the text buffer. The block closes and destroys the writer before
        // text->data() is read, so the output is complete.
        std::unique_ptr<TQxJSONWriter> writer = TQxJSONWriter::CreateToString(jvtObject, text);
        packed.Store(*writer);
        writer->Close();
    }
    EXPECT_EQ(text->data(),
              QByteArray("{\"file\":\"packed.fpj.bz2\",\"version\":\"2.1\",\"hardware\":[\"1.0.0.1\","
                         "\"1.9.15.15\"]}"));
}

TEST_F(TFirmwarePoolTest, CompatibilityOfAChosenPackage)
{
    // A package for hardware 1.0 to 1.9.
    WritePackage(QStringLiteral("dx.fpj"), Package(3001, "2.0", "1.0", "1.9"));
    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    LoadFirmwareFile(firmware, Folder() + QStringLiteral("dx.fpj"));
    // Hardware at the upper bound passes; device firmware 9.0 plays no part in this check.
    EXPECT_NO_THROW(TFirmwareInfo::CheckDeviceCompatibility(firmware, Session(3001, "1.9", "9.0")));
    const QString message =
        QStringLiteral("Die Firmwaredatei \"%1\" ist nicht kompatibel.").arg(firmware.FileName());
    // Hardware just above the range, another product and a default session each fail with the
    // message that names the file.
    for (const TSessionInfo& device :
         {Session(3001, "2.0", "1.0"), Session(3002, "1.0", "1.0"), TSessionInfo()})
        EXPECT_QX_THROW_MSG(TFirmwareInfo::CheckDeviceCompatibility(firmware, device), ECompatibilityError,
                            message);
}

TEST_F(TFirmwarePoolTest, TheIndexFollowsTheFolder)
{
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.2"));
    TFirmwarePool pool(Folder());
    const TSessionInfo device = Session(3001, "1.0", "1.0");
    EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.2"}));

    // A package copied into the folder.
    WritePackage(QStringLiteral("b.fpj"), Package(3001, "1.3"));
    EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.3", "1.2"}));

    // A package replaced in place, the folder's change time kept: its size or its time
    // tells.
    const int64_t folderTime = Modified(Folder());
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.20"));
    SetModified(Folder(), folderTime);
    EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.20", "1.3"}));

    // Same size and same time: the index cannot tell, but the check of the package found
    // before the transfer does; the search is repeated on a new index.
    const int64_t fileTime = Modified(Folder() + QStringLiteral("a.fpj"));
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.21"));
    SetModified(Folder() + QStringLiteral("a.fpj"), fileTime);
    SetModified(Folder(), folderTime);
    EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.20", "1.3"}));
    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    // Find checks the package it chose, sees 1.21 instead of the indexed 1.20, rebuilds the index
    // and searches again, so the prompt names 1.21.
    EXPECT_TRUE(pool.Find(firmware, device));
    EXPECT_EQ(FPrompter.Prompts.back().Text,
              QStringLiteral("Eine Firmwaredatei der Version 1.21 wurde gefunden und wird nun übertragen."));
    EXPECT_EQ(TFirmwareInfo(nullptr, firmware).Version(), TQxVersion("1.21"));
    // The rebuilt index stays in the pool.
    EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.21", "1.3"}));

    // A folder that is gone.
    QDir(Folder()).removeRecursively();
    // A query on a removed folder throws and leaves the index empty; constructing a pool on it
    // throws the same error.
    EXPECT_QX_THROW_MSG(pool.GetAllFiles(), TFirmwarePoolError,
                        "Bei der Indizierung von Firmwaredateien traten unerwartete Fehler auf.");
    EXPECT_TRUE(pool.IndexList().empty());
    EXPECT_QX_THROW_MSG(TFirmwarePool{Folder()}, TFirmwarePoolError,
                        "Bei der Indizierung von Firmwaredateien traten unerwartete Fehler auf.");
}

TEST_F(TFirmwarePoolTest, IndexCache)
{
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.2"));
    WritePackage(QStringLiteral("b.fpj.bz2"), "damaged");
    // The folder's change time carries a fraction of a second; the cache keeps whole
    // seconds.
    SetModified(Folder(), 1700000000700);
    const TSessionInfo device = Session(3001, "1.0", "1.0");
    {
        TFirmwarePool pool(Folder());
        EXPECT_FALSE(pool.IsCached());
        pool.Close();
    }
    TQxJSONFile cache;
    cache.LoadFromFile(CacheFile());
    TQxJSONValues& root = cache.Root()->Values();
    EXPECT_EQ(root.StringValue(QStringLiteral("version"), QString()), QStringLiteral("1.1"));
    // The cache's "time" is the folder's local wall-clock time read as if it were UTC, truncated
    // to whole seconds, so the 700 ms are dropped.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(1700000000700).toLocalTime();
    EXPECT_EQ(root.IntegerValue(QStringLiteral("time"), 0),
              QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch());
    // "products" is keyed by the product number as a string, and each product holds an array of
    // entries with their file and hardware range.
    EXPECT_EQ(cache.Root()->FindByQuery(QStringLiteral("products[\"3001\"][0].file"))->AsString(),
              QStringLiteral("a.fpj"));
    EXPECT_EQ(cache.Root()->FindByQuery(QStringLiteral("products[\"3001\"][0].hardware[1]"))->AsString(),
              QStringLiteral("2.0"));

    // Taken at the next start, with the unread package; the first query scans nothing.
    {
        TFirmwarePool pool(Folder());
        EXPECT_TRUE(pool.IsCached());
        // The count of unread files comes from the cache, since the first query scans nothing.
        EXPECT_EQ(pool.NotIndexedFiles(), 1);
        EXPECT_EQ(Versions(pool.GetCompatibleFiles(device)), QStringList({"1.2"}));
        EXPECT_TRUE(pool.IsCached());
        // Nothing is written for an index taken from the cache.
        QFile::remove(CacheFile());
        pool.Close();
        EXPECT_FALSE(QFile::exists(CacheFile()));
    }

    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
    };
    // Each case must make the next pool rebuild (IsCached false). Close then writes a new cache
    // that the following pool accepts. The cases run in order, each relying on the cache the round
    // before wrote.
    const TCase cases[] = {
        // A cache of the format without file stamps is rebuilt.
        {"old version",
         [&] {
             // root is still the 1.1 document loaded above; only its version changes before it is
             // saved.
             root.AddOrSetString(QStringLiteral("version"), QStringLiteral("1.0.1"));
             cache.SaveToFile(CacheFile());
         }},
        {"damaged", [&] { FRoot.WriteFile(QStringLiteral("documents/firmware_index.cache"), "{\"versio"); }},
        {"folder changed",
         [&] {
             // Saves the intact cache again over the damaged one from the previous case, then
             // moves the folder's time by 300 ms, to 1700000001000, which changes the whole
             // seconds in the cache's time.
             cache.SaveToFile(CacheFile());
             SetModified(Folder(), 1700000001000);
         }},
        // (The cache written in the last round fits the folder.)
        {"package replaced while the program was not running",
         [&] {
             // "1.30" is longer than "1.2", so the entry's size no longer fits even though the
             // folder's time is restored.
             const int64_t folderTime = Modified(Folder());
             WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.30"));
             SetModified(Folder(), folderTime);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        TFirmwarePool pool(Folder());
        // Forces the index to be built before the check.
        pool.GetAllFiles();
        EXPECT_FALSE(pool.IsCached());
        pool.Close();
        TFirmwarePool next(Folder());
        EXPECT_TRUE(next.IsCached());
    }

    // Without the option no cache is read or written.
    QFile::remove(CacheFile());
    // With the option off, a pool neither reads nor writes the cache, so none exists after Close.
    Core().Options().WriteBool(QStringLiteral("general.caches.firmware-index"), false);
    {
        TFirmwarePool pool(Folder());
        pool.Close();
    }
    EXPECT_FALSE(QFile::exists(CacheFile()));
}

TEST_F(TFirmwarePoolTest, ProgramPoolWritesItsCacheAtShutDown)
{
    WritePackage(QStringLiteral("a.fpj"), Package(3001, "1.2"));
    // FirmwarePool() creates the program's pool on the firmware folder; the cache is written only
    // when FreeFirmwarePool releases it, and the next program pool reads it.
    EXPECT_EQ(FirmwarePool().Root(), Folder());
    EXPECT_FALSE(QFile::exists(CacheFile()));
    FreeFirmwarePool();
    EXPECT_TRUE(QFile::exists(CacheFile()));
    EXPECT_TRUE(FirmwarePool().IsCached());
}

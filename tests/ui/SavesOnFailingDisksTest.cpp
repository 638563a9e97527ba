// Every writer of the program on a disk where the save fails (full, read-only, or a file
// size limit that a write runs into): each raises its error with the German cause, and
// the files that were there stay byte for byte, with nothing left beside them.
#include "FailingDiskSupport.h"
#include "LiveToolsTestSupport.h"
#include "UDeviceConfig.h"
#include "UFileCompressor.h"
#include "UHexFileConverter.h"
#include "UProductsSpec.h"
#include "UQxCipher.h"
#include "UQxFileAuthentication.h"
#include "UQxJSON.h"
#include "UQxStreams.h"
#include "UQxStringUtils.h"
#include "UQxXML.h"
#include "UToolsDeviceGUI.h"
#include "XorTestCipher.h"

#include <QTreeWidget>

#include <functional>
#include <optional>

namespace {

// A failed ASSERT here returns only from this helper; the calling test goes on.
void WriteFile(const QString& AFileName, const QByteArray& AContent)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << AFileName.toStdString();
    ASSERT_EQ(file.write(AContent), AContent.size());
}

// CheckWriters turns these into the errno cause each writer must report: ENOSPC, EROFS and EFBIG
// in this order.
enum TFailure
{
    fFullDisk,
    fReadOnlyDisk,
    fSizeLimit
};

class SavesOnFailingDisksTest : public LiveToolsDevsimTest
{
protected:
    // Prepare and Save take the folder with its trailing slash, so every file name is appended to
    // it directly.
    struct TWriter
    {
        const char* Name;
        // Writes the files that are there before the save.
        std::function<void(const QString& AFolder)> Prepare;
        // The save that must fail.
        std::function<void(const QString& AFolder)> Save;
        // The message of the error it raises, for the folder and the cause's errno value.
        std::function<QString(const QString& AFolder, int ACause)> Message;
        // Only a move between two file systems copies.
        bool NeedsOtherFileSystem = false;
    };

    void TearDown() override
    {
        // The export page was built over FSpec.get(), so it is freed before the specification.
        FPage.reset();
        FSpec.reset();
        LiveToolsDevsimTest::TearDown();
    }

    // Builds a fresh list on each call. The writers that capture this use FOther, FSpec and FPage,
    // which belong to the fixture.
    std::vector<TWriter> Writers()
    {
        // Ignores both the folder and the cause. The cause is still checked, through the exception
        // chain in CheckWriters.
        const auto saveFailed = [](const QString&, int) {
            return QStringLiteral("Die Datei konnte nicht gespeichert werden.");
        };
        // Every writer saves over a file that is there.
        const auto notSaved = [](const char* AName) {
            // Example: folder "/mnt/d/" and name "log.xml" give Datei "/mnt/d/log.xml" kann nicht
            // gespeichert werden., followed by the system text for the cause.
            return [AName](const QString& AFolder, int ACause) {
                return "Datei \"" + AFolder + AName + "\" kann nicht gespeichert werden. " +
                       SysErrorMessage(ACause);
            };
        };
        // A JSON document that cannot even be made raises that error as it is.
        const auto dataNotSaved = [notSaved](const char* AName) {
            return [AName, notSaved](const QString& AFolder, int ACause) {
                // Only a read-only disk gives the file message. A full disk or the size limit
                // gives the general data message.
                return ACause == EROFS ? notSaved(AName)(AFolder, ACause)
                                       : QStringLiteral("Die Daten konnten nicht gespeichert werden.");
            };
        };
        const auto systemError = [](const QString&, int ACause) {
            // The code is the errno value itself, and its system text follows on a new line.
            return "Systemfehler. Code: " + QString::number(ACause) + ".\n" + SysErrorMessage(ACause);
        };
        const auto mergeFailed = [](const char* ABase, const char* AUpdate) {
            // Names the base file and the update file; the cause plays no part in the message.
            return [ABase, AUpdate](const QString& AFolder, int) {
                return "Beim Zusammenführen der Dateien \"" + AFolder + ABase + "\" und \"" + AFolder +
                       AUpdate + "\" ist ein Fehler aufgetreten.";
            };
        };
        // A configuration saved over an older one.
        const auto configuration = [saveFailed](const char* AName, const char* AFile) {
            // Prepare and Save differ only in the hardware version (1.0 against 1.2), so the save
            // has different content to write over the old file. The two configuration writers
            // differ only in the .bz2 name.
            const auto save = [AFile](const QString& AFolder, const TQxVersion& AHardware) {
                TDeviceConfig config;
                config.NewFile(3001, AHardware, TQxVersion(1, 0, 0, 0));
                config.SaveToFile(AFolder + AFile);
            };
            return TWriter{AName, [save](const QString& AFolder) { save(AFolder, TQxVersion(1, 0, 0, 0)); },
                           [save](const QString& AFolder) { save(AFolder, TQxVersion(1, 2, 0, 0)); },
                           saveFailed};
        };
        const QByteArray emptyList = R"({"version":"1.0","files":[]})";
        const QByteArray catalogue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<products-spec version=\"1.1\"><product id=\"3\" label=\"Alt\"/>"
                                     "</products-spec>";
        return {
            {"options",
             [](const QString& AFolder) {
                 TOptionFile options(AFolder + "options.xml");
                 options.WriteString("gui.global.fontsize", "12", false);
                 options.SaveToFile(QString());
             },
             [](const QString& AFolder) {
                 TOptionFile options(AFolder + "options.xml");
                 options.WriteString("gui.global.fontsize", "14", false);
                 options.SaveToFile(QString());
             },
             saveFailed},
            configuration("configuration", "tank.dcx"),
            configuration("compressed configuration", "tank.dcx.bz2"),
            {"authenticity list",
             [emptyList](const QString& AFolder) { WriteFile(AFolder + "security.fac", emptyList); },
             [](const QString& AFolder) {
                 // Loads the existing list and saves it back over the same file.
                 TQxFileAuthenticationContainer list;
                 list.LoadFromFile(AFolder + "security.fac");
                 list.SaveToFile(AFolder + "security.fac");
             },
             notSaved("security.fac")},
            {"authenticity list merged with its update",
             [emptyList](const QString& AFolder) {
                 WriteFile(AFolder + "security.fac", emptyList);
                 WriteFile(AFolder + "security.fac.update",
                           R"({"version":"1.0","files":[{"file":"branding.json","algorithm":"SHA-256",)"
                           R"("signature":"00"}]})");
             },
             [](const QString& AFolder) {
                 TQxFileAuthenticationContainer list;
                 list.MergeFiles(AFolder + "security.fac", AFolder + "security.fac.update");
             },
             mergeFailed("security.fac", "security.fac.update")},
            {"product catalogue merged with an update",
             [catalogue](const QString& AFolder) {
                 WriteFile(AFolder + "products.xml", catalogue);
                 WriteFile(AFolder + "products_update.xml",
                           QByteArray(catalogue).replace("id=\"3\" label=\"Alt\"", "id=\"5\" label=\"Neu\""));
             },
             [](const QString& AFolder) {
                 TProductsSpec products;
                 products.MergeFiles(AFolder + "products.xml", AFolder + "products_update.xml");
             },
             mergeFailed("products.xml", "products_update.xml")},
            {"view settings",
             [](const QString& AFolder) {
                 WriteFile(AFolder + "gui_style.json", R"({"version":"1.1","specs":{"A":{"live.speed":1}}})");
             },
             [](const QString& AFolder) {
                 TSpecGUIOptionsFile file(AFolder + "gui_style.json");
                 file.GetSpec("A").AddOrSetInteger("live.speed", 2);
                 file.Save();
             },
             dataNotSaved("gui_style.json")},
            {"JSON document", [](const QString& AFolder) { WriteFile(AFolder + "recent.json", "[]"); },
             [](const QString& AFolder) {
                 TQxJSONFile file;
                 file.LoadFromString(R"([{"file":"/a.dcx","last-access":1}])");
                 file.SaveToFile(AFolder + "recent.json");
             },
             dataNotSaved("recent.json")},
            {"XML document", [](const QString& AFolder) { WriteFile(AFolder + "log.xml", "<log/>"); },
             [](const QString& AFolder) {
                 TQxSimpleXML xml;
                 xml.Root().SetName("log");
                 xml.Root().Items().Add("entry", "Übertragung beendet.");
                 xml.SaveToFile(AFolder + "log.xml");
             },
             notSaved("log.xml")},
            {"text", [](const QString& AFolder) { WriteFile(AFolder + "text.txt", "alt"); },
             [](const QString& AFolder) {
                 // The new text is longer than the old 3-byte one, so the size-limit run hits the
                 // limit while the file grows.
                 QxStringUtils::SaveString("ein neuer, längerer Text als der alte", AFolder + "text.txt",
                                           TEncoding::UTF8());
             },
             notSaved("text.txt")},
            {"buffer stream", [](const QString& AFolder) { WriteFile(AFolder + "data.bin", "alt"); },
             [](const QString& AFolder) {
                 // A 100-byte buffer against the old 3 bytes; the saved file would grow.
                 QByteArray bytes(100, 'x');
                 TQxBufferAdapterStream(bytes).SaveToFile(AFolder + "data.bin");
             },
             notSaved("data.bin")},
            {"cipher", [](const QString& AFolder) { WriteFile(AFolder + "secret.bin", "alt"); },
             [](const QString& AFolder) {
                 TXorCipher cipher;
                 cipher.SetKey(QStringLiteral("000102030405060708090A0B0C0D0E0F"));
                 cipher.EncipherTextFile(AFolder + "secret.bin", "ein geheimer Text, länger als der alte",
                                         TEncoding::UTF8(), false);
             },
             notSaved("secret.bin")},
            {"Intel HEX", [](const QString& AFolder) { WriteFile(AFolder + "image.hex", ":00000001FF\r\n"); },
             [](const QString& AFolder) {
                 THexFileConverter converter;
                 THexFileRegion* region = converter.Regions().Add();
                 region->write(QByteArray(64, '\x5A'));
                 region->SetStartAddress(0x1000);
                 converter.SaveToFile(AFolder + "image.hex");
             },
             notSaved("image.hex")},
            {"linked HEX regions", [](const QString& AFolder) { WriteFile(AFolder + "image.bin", "alt"); },
             [](const QString& AFolder) {
                 THexFileRegions regions;
                 regions.Add()->write(QByteArray(64, '\x5A'));
                 regions.LinkToFile(AFolder + "image.bin", 0xFF, fmNever, 0, 0, 0);
             },
             notSaved("image.bin")},
            {"event memory export",
             [this](const QString& AFolder) {
                 // The export needs a page with at least one event row, so the page is built here
                 // in Prepare and kept in the fixture until TearDown.
                 FSpec = LoadDemoSpec();
                 FPage = std::make_unique<TToolsDeviceGUIFrame>(FSpec.get());
                 auto* row = new QTreeWidgetItem(FPage->EventsList());
                 row->setText(1, "25:01:01");
                 row->setText(2, "Fluidtank: Voll. Konzentration: 42 %.");
                 WriteFile(AFolder + "events.csv", "\"Typ\";\"Betriebszeit\";\"Ereignis\"\r\n");
             },
             [this](const QString& AFolder) { FPage->ExportEvents(AFolder + "events.csv"); }, saveFailed},
            {"copy",
             [this](const QString& AFolder) {
                 // The source lives in FOther, outside the folder under test, so only the target
                 // side meets the failing disk.
                 WriteFile(FOther.filePath("spec.dsx"), QByteArray(300, 'n'));
                 WriteFile(AFolder + "spec.dsx", "alt");
             },
             [this](const QString& AFolder) {
                 QxFileUtils::Copy(FOther.filePath("spec.dsx"), AFolder + "spec.dsx", true);
             },
             systemError},
            {"move to another file system",
             [this](const QString& AFolder) {
                 WriteFile(FOther.filePath("spec.dsx"), QByteArray(300, 'n'));
                 WriteFile(AFolder + "spec.dsx", "alt");
             },
             [this](const QString& AFolder) {
                 QxFileUtils::Move(FOther.filePath("spec.dsx"), AFolder + "spec.dsx", true);
             },
             systemError, true},
        };
    }

    void CheckWriters(TFailure AFailure)
    {
        // Each failure kind has exactly one expected errno cause.
        const int cause = AFailure == fFullDisk ? ENOSPC : AFailure == fReadOnlyDisk ? EROFS : EFBIG;
        for (const TWriter& writer : Writers()) {
            SCOPED_TRACE(writer.Name);
            // In a size-limit run the target is an ordinary temporary folder, as FOther is, so the
            // move need not copy and may never run into the limit.
            if (AFailure == fSizeLimit && writer.NeedsOtherFileSystem)
                continue;
            std::optional<TSmallDisk> disk;
            // The plain folder is always made, but for a full or read-only disk the path is
            // switched to the mounted disk.
            QTemporaryDir plain;
            QString folder = plain.path() + '/';
            if (AFailure != fSizeLimit) {
                disk.emplace();
                ASSERT_TRUE(disk->Mounted());
                folder = disk->Path();
            }
            writer.Prepare(folder);
            // Both snapshots are taken after Prepare and before the disk is filled or made
            // read-only; they are the state the save must leave untouched.
            const QMap<QString, QByteArray> before = FolderContent(folder);
            const QMap<QString, QByteArray> otherBefore = FolderContent(FOther.path());
            // An empty snapshot would make the final comparison pass trivially.
            ASSERT_FALSE(before.isEmpty());
            if (AFailure == fFullDisk) {
                ASSERT_TRUE(disk->Fill());
            }
            if (AFailure == fReadOnlyDisk) {
                ASSERT_TRUE(disk->MakeReadOnly());
            }

            QString message;
            QString chain;
            {
                // The limit sits in an inner block so that it ends before FolderContent reads the
                // files back.
                std::optional<TFileSizeLimit> limit;
                if (AFailure == fSizeLimit) {
                    limit.emplace(16);
                    ASSERT_TRUE(limit->Active());
                }
                // If the save does not throw, message and chain stay empty and both checks below
                // fail.
                try {
                    writer.Save(folder);
                } catch (...) {
                    message = QxExceptionMessage(std::current_exception());
                    chain = QxExceptionChainText(std::current_exception());
                }
            }
            EXPECT_EQ(message, writer.Message(folder, cause));
            // Even a generic top-level message must carry the system text of the cause somewhere
            // in its chain.
            EXPECT_TRUE(chain.contains(SysErrorMessage(cause))) << chain.toStdString();
            // Equal contents mean the old files kept their bytes and no temporary or partial file
            // was left beside them.
            EXPECT_EQ(FolderContent(folder), before);
            // The source of a copy or move stays too.
            EXPECT_EQ(FolderContent(FOther.path()), otherBefore);
        }
    }

    // Skips the test where this process may not mount a file system.
    static bool CanMount() { return TSmallDisk().Mounted(); }

    // One folder serves as the copy and move source for every writer of a test. Each writer
    // rewrites spec.dsx in it during Prepare.
    QTemporaryDir FOther;
    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TToolsDeviceGUIFrame> FPage;
};

TEST_F(SavesOnFailingDisksTest, AFullDiskKeepsTheOldFiles)
{
    if (!CanMount())
        GTEST_SKIP() << "no right to mount a file system";
    CheckWriters(fFullDisk);
}

TEST_F(SavesOnFailingDisksTest, AReadOnlyDiskIsToldInGerman)
{
    if (!CanMount())
        GTEST_SKIP() << "no right to mount a file system";
    CheckWriters(fReadOnlyDisk);
}

TEST_F(SavesOnFailingDisksTest, AWriteBeyondTheSizeLimitKeepsTheOldFiles)
{
    // The size limit needs no mounted disk, so this test runs without the mount check.
    CheckWriters(fSizeLimit);
}

} // namespace

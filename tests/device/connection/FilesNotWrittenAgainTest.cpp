// Files that the program writes at the end of a run only when their content changed: a
// run that leaves such a file as it is still removes what a killed save of it left beside
// it, which would stay for as long as the content does not change otherwise.
#include "../model/ModelTestSupport.h"
#include "KilledSaveSupport.h"
#include "UFirmwareUtils.h"
#include "UOptions.h"
#include "USpecGUIOptions.h"

#include <functional>

namespace {

const QString kSpec = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");

QString FirmwareFolder()
{
    return Core().DocPaths().common_documents.firmware.root;
}

// A run that builds the firmware index and writes its cache at the end.
void IndexFirmware()
{
    QDir().mkpath(FirmwareFolder());
    TFirmwarePool pool(FirmwareFolder());
    pool.Close();
}

void SetFirmwareCache(bool AValue)
{
    Core().Options().WriteBool(QStringLiteral("general.caches.firmware-index"), AValue);
}

} // namespace

TEST(FilesNotWrittenAgain, KilledSavesOfThemLeaveNothingBeside)
{
    struct TCase
    {
        const char* Name;
        // The file, written by an earlier run.
        std::function<QString()> Prepare;
        // A run that does not write it again.
        std::function<void()> Run;
    };
    const TCase cases[] = {
        {"firmware index taken from its cache",
         [] {
             IndexFirmware();
             return TFirmwarePool::CacheFileName();
         },
         [] {
             TFirmwarePool pool(FirmwareFolder());
             EXPECT_TRUE(pool.IsCached());
             pool.Close();
         }},
        {"firmware index without its cache",
         [] {
             IndexFirmware();
             SetFirmwareCache(false);
             return TFirmwarePool::CacheFileName();
         },
         [] {
             TFirmwarePool pool(FirmwareFolder());
             pool.Close();
         }},
        {"firmware pool not used",
         [] {
             IndexFirmware();
             return TFirmwarePool::CacheFileName();
         },
         [] { FreeFirmwarePool(); }},
        {"options not changed",
         [] {
             Core().Options().WriteString(QStringLiteral("gui.global.fontsize"), QStringLiteral("12"), false);
             Core().Options().Close();
             return Core().Options().FileName();
         },
         [] {
             EXPECT_EQ(Core().Options().ReadString(QStringLiteral("gui.global.fontsize"), QString()), "12");
             Core().Options().Close();
         }},
        {"view settings of specifications, none used",
         [] {
             TSpecGUIOptions(kSpec).WriteInteger(QStringLiteral("live.speed"), 3);
             TSpecGUIOptionsFile::Finalize();
             return Core().SpecGUIOptionsFileName();
         },
         [] { TSpecGUIOptionsFile::Finalize(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModelTestRoot root;
        root.InstallCore();
        const QString file = c.Prepare();
        ASSERT_TRUE(QFile::exists(file));
        const QByteArray content = ReadBytes(file);
        const QString folder = QFileInfo(file).absolutePath();
        const QSet<QString> entries = FolderEntries(folder);
        const QString temporary = KilledSaveTemporary(file);
        ASSERT_FALSE(temporary.isEmpty());

        c.Run();
        EXPECT_FALSE(QFile::exists(temporary));
        EXPECT_EQ(FolderEntries(folder), entries);
        EXPECT_EQ(ReadBytes(file), content) << "not written again";
    }
}

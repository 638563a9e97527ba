/*
 * Tests a recent-files list that is kept in a JSON file, and a ribbon variant that mirrors the
 * list into a menu bar. TRecentBar stands in for the menu bar and records what the list pushes to
 * it. The TRecentList fixture supplies a temporary directory and helpers that write and read
 * recent.json there. Each test loads a list or records files with FileAccessed, then checks
 * Files(), the saved bytes or the bar's captions.
 */
#include "UQxRecentList.h"
#include "TestSupport.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// Records the recent items it is given.
class TRecentBar : public QObject, public IQxRecentItemsBar
{
public:
    void ClearRecentItems() override
    {
        // Counting rebuilds lets a test check that one change rebuilds the menu exactly once.
        ++Clears;
        Items.clear();
    }
    void AddRecentItem(QAction* AAction) override { Items << AAction; }

    // Captions come back in the order the list added them, which is the menu order.
    QStringList Captions() const
    {
        QStringList result;
        for (const QAction* action : Items)
            result << action->text();
        return result;
    }

    QList<QAction*> Items;
    int Clears = 0;
};

class TRecentList : public ::testing::Test
{
protected:
    // Every helper builds its paths inside FDir, so a test cannot go on without it.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    // Creates an empty file, making parent folders first, because loading keeps only entries whose
    // files exist.
    QString MakeFile(const QString& AName)
    {
        const QString name = FDir.filePath(AName);
        QDir().mkpath(QFileInfo(name).path());
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return name;
    }
    QString ListFile() const { return FDir.filePath(QStringLiteral("recent.json")); }
    void WriteList(const QByteArray& AText)
    {
        QFile file(ListFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AText);
    }
    QByteArray ReadList() const
    {
        QFile file(ListFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds a JSON array with a fixed access time; names are inserted unescaped, so they must
    // hold no quotes or backslashes.
    QByteArray ListOf(const QStringList& AFiles)
    {
        QStringList entries;
        for (const QString& file : AFiles)
            entries << QStringLiteral("{\"file\":\"%1\",\"last-access\":1700000000}").arg(file);
        return ('[' + entries.join(',') + ']').toUtf8();
    }

    QTemporaryDir FDir;
};

TEST_F(TRecentList, UnusableListFilesGiveAnEmptyListSilently)
{
    // Empty, blank, truncated, an object instead of an array, non-object items, a mixed array and
    // raw bytes.
    const QByteArray contents[] = {
        QByteArray(),  "   ", "[{\"file\":", "{\"file\":\"x\"}", "[1, 2]", "[{\"file\":\"x\"}, \"y\"]",
        "\xff\xfe\x00"};
    for (const QByteArray& content : contents) {
        WriteList(content);
        TQxRecentList list;
        list.LoadFromFile(ListFile());
        EXPECT_TRUE(list.Files().isEmpty()) << content.toStdString();
        // Saving after a failed load writes to the same name, so the bad file is replaced by an
        // empty array.
        list.Save();
        EXPECT_EQ(ReadList(), QByteArray("[]")) << content.toStdString();
    }
    QFile::remove(ListFile());
    // A missing file also gives an empty list, yet FullFileName still reports the path it was
    // given.
    TQxRecentList list;
    list.LoadFromFile(ListFile());
    EXPECT_TRUE(list.Files().isEmpty());
    EXPECT_EQ(list.FullFileName(), ListFile());
}

TEST_F(TRecentList, LoadingDropsEntriesOfMissingFiles)
{
    const QString first = MakeFile(QStringLiteral("a.dcx"));
    const QString third = MakeFile(QStringLiteral("c.dcx"));
    // This makes "folder" a directory, so its entry is dropped although the path exists; b.dcx is
    // never created.
    MakeFile(QStringLiteral("folder/x"));
    WriteList(ListOf(
        {first, FDir.filePath(QStringLiteral("b.dcx")), FDir.filePath(QStringLiteral("folder")), third}));
    TQxRecentList list;
    list.LoadFromFile(ListFile());
    EXPECT_EQ(list.Files(), (QStringList{first, third}));
}

TEST_F(TRecentList, AccessMovesOrAddsEntriesAtTheFront)
{
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << MakeFile(QStringLiteral("f%1.dcx").arg(i));
    // A list file with more entries than allowed keeps them until a new file comes.
    WriteList(ListOf(files.mid(0, 11)));
    TQxRecentList list;
    list.LoadFromFile(ListFile());
    EXPECT_EQ(list.Files().size(), 11);
    // The entry was already present, so it only moves to the front and the count stays 11.
    list.FileAccessed(files[5]);
    EXPECT_EQ(list.Files().size(), 11);
    EXPECT_EQ(list.Files().first(), files[5]);

    // Order becomes 11,5,0,1,2,3,4,6,7,8,9,10, which is twelve entries, so the limit of ten cuts
    // files[9] and files[10] from the end.
    list.FileAccessed(files[11]);
    QStringList expected{files[11], files[5], files[0], files[1], files[2],
                         files[3],  files[4], files[6], files[7], files[8]};
    EXPECT_EQ(list.Files(), expected);

    // Names that differ only in letter case are two files here.
    const QString upper = files[11].toUpper();
    // The upper-case name is a new entry, so files[8] falls off to keep ten.
    list.FileAccessed(upper);
    EXPECT_EQ(list.Files().first(), upper);
    EXPECT_EQ(list.Files()[1], files[11]);
    EXPECT_EQ(list.Files().size(), 10);

    // The access time: local date and time counted as seconds since 1970.
    const auto* entry = static_cast<const TQxJSONContainer*>(list.Items().Root()->Values()[0]);
    const int64_t stored = entry->Values().IntegerValue(QStringLiteral("last-access"), 0);
    const QDateTime local = QDateTime::currentDateTime();
    // Local wall time read as if it were UTC, so at UTC+2 the stored value is 7200 above the true
    // epoch seconds; 5 seconds of slack covers the test's run time.
    const int64_t expectedSeconds = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    EXPECT_NEAR(double(stored), double(expectedSeconds), 5);
}

TEST_F(TRecentList, NoEntriesAllowedRecordsNothing)
{
    TQxRecentList list;
    // With a limit of zero, even the first access is not kept.
    list.SetMaxEntries(0);
    list.FileAccessed(MakeFile(QStringLiteral("a.dcx")));
    EXPECT_TRUE(list.Files().isEmpty());
}

TEST_F(TRecentList, SavesOnlyWhenAsked)
{
    // The non-ASCII letter and the ampersand check that the name survives encoding on save and
    // load.
    const QString a = MakeFile(QStringLiteral("ä & b.dcx"));
    {
        TQxRecentList list;
        list.SetFileName(ListFile());
        list.FileAccessed(a);
    }
    // Destroying a list does not save it.
    EXPECT_FALSE(QFile::exists(ListFile()));

    TQxRecentList list;
    list.SetFileName(ListFile());
    EXPECT_EQ(list.FullFileName(), ListFile());
    list.FileAccessed(a);
    list.Save();
    // The written list read by a reader no one here wrote.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Skipped when python3 is absent; it checks that the file is UTF-8 and that last-access is an
    // integer, not a float.
    if (!python.isEmpty()) {
        QProcess check;
        check.start(python,
                    {QStringLiteral("-c"),
                     QStringLiteral("import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                                    "print(d[0]['file']); print(type(d[0]['last-access']).__name__)"),
                     ListFile()});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(check.readAllStandardOutput()), a + QStringLiteral("\nint\n"));
    }
    TQxRecentList again;
    again.LoadFromFile(ListFile());
    EXPECT_EQ(again.Files(), QStringList{a});
}

TEST_F(TRecentList, MenuShowsEntriesRelativeToTheStorePathAndReopensFullNames)
{
    const QString inside = MakeFile(QStringLiteral("config/sub/a&b.dcx"));
    const QString outside = MakeFile(QStringLiteral("other/c.dcx"));
    TRecentBar bar;
    TQxRibbonRecentList list;
    list.SetMenuBar(&bar);
    list.FileAccessed(outside);
    list.FileAccessed(inside);
    // Ampersands are doubled because QAction text treats & as a mnemonic marker; the most recent
    // file comes first.
    EXPECT_EQ(bar.Captions(), (QStringList{QString(inside).replace('&', "&&"), outside}));

    int changes = bar.Clears;
    list.SetStorePath(FDir.filePath(QStringLiteral("config")));
    EXPECT_EQ(bar.Clears, changes + 1);
    // Captions become relative to the store path, with "../" for files outside it.
    EXPECT_EQ(bar.Captions(),
              (QStringList{QStringLiteral("sub/a&&b.dcx"), QStringLiteral("../other/c.dcx")}));

    QStringList reopened;
    // The handler receives the full absolute name, not the caption, and the list as sender.
    list.OnReopenFile = [&](QObject* ASender, const QString& AFileName) {
        EXPECT_EQ(ASender, &list);
        reopened << AFileName;
    };
    bar.Items[0]->trigger();
    bar.Items[1]->trigger();
    EXPECT_EQ(reopened, (QStringList{FDir.filePath(QStringLiteral("config/sub/a&b.dcx")), outside}));

    // Loading rebuilds the items as well.
    list.LoadFromFile(QString());
    EXPECT_TRUE(bar.Items.isEmpty());
}

TEST_F(TRecentList, DestroyedMenuBarIsLetGoOf)
{
    auto bar = std::make_unique<TRecentBar>();
    TQxRibbonRecentList list;
    list.SetMenuBar(bar.get());
    list.FileAccessed(MakeFile(QStringLiteral("a.dcx")));
    EXPECT_EQ(bar->Items.size(), 1);
    bar.reset();
    // The list must notice the bar's destruction and drop its pointer, so later accesses do not
    // reach the deleted object.
    EXPECT_EQ(list.MenuBar(), nullptr);
    list.FileAccessed(MakeFile(QStringLiteral("b.dcx")));
    EXPECT_EQ(list.Actions().size(), 1);
}

} // namespace

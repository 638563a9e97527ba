/*
 * Checks the per-specification view options that TSpecGUIOptions keeps in the shared file
 * gui_style.json under the application data folder. Each options object reads and writes typed
 * values by name in the entry for its specification key. Confirmed notices live in the same file.
 * The shared TSpecGUIOptionsFile writes to disk only in Finalize, which also frees it, while
 * FreeShared drops it unsaved. Files of another version, unreadable files and files of another
 * shape are kept beside as .bak copies, and a fresh file is started.
 */
#include "USpecGUIOptions.h"
#include "DeviceSpecTestSupport.h"
#include "ModelTestSupport.h"

#include <QDir>

namespace {

// Two distinct specification keys, so that the tests can show that each entry is kept apart from
// the other.
const QString kSpecA = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString kSpecB = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");

class SpecGUIOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { FRoot.InstallCore(); }
    QByteArray Saved() const { return FRoot.ReadFile("documents/gui_style.json"); }
    void WriteSaved(const QByteArray& AText) const { FRoot.WriteFile("documents/gui_style.json", AText); }

    TModelTestRoot FRoot;
};

// Merely constructing options for a specification creates its empty entry in the saved file.
TEST_F(SpecGUIOptionsTest, NewFileHoldsTheVersionAndAnObjectPerLoadedSpecification)
{
    {
        TSpecGUIOptions options(kSpecA);
    }
    EXPECT_EQ(TSpecGUIOptionsFile::Shared().FileName(), Core().DocPaths().appdata.root + "gui_style.json");
    EXPECT_TRUE(Saved().isEmpty()); // nothing is written before the shut-down step
    TSpecGUIOptionsFile::Finalize();
    // Finalize frees the shared file object after saving it.
    EXPECT_FALSE(TSpecGUIOptionsFile::SharedExists());
    EXPECT_EQ(Saved(), "{\"version\":\"1.1\",\"specs\":{\"" + kSpecA.toLatin1() + "\":{}}}");
}

// Values are written through two objects, saved by Finalize, then read through new objects that
// reopen the file.
TEST_F(SpecGUIOptionsTest, ValuesRoundTripPerSpecification)
{
    {
        TSpecGUIOptions a(kSpecA);
        TSpecGUIOptions b(kSpecB);
        a.WriteInteger("live.speed", 3);
        a.WriteColor("live.graph.Pressure.color", 0x00FF8000);
        a.WriteFloat("zoom", 1.25L);
        a.WriteBool("grid", true);
        b.WriteInteger("live.speed", 1);
        // The later write under another case replaces the earlier value, 3, instead of adding a
        // second member.
        a.WriteInteger("LIVE.SPEED", 4); // names ignore case
        EXPECT_EQ(a.ReadInteger("live.speed", 0), 4);
    }
    TSpecGUIOptionsFile::Finalize();

    TSpecGUIOptions a(kSpecA);
    EXPECT_EQ(a.ReadInteger("Live.Speed", 0), 4);
    EXPECT_EQ(a.ReadColor("live.graph.pressure.color", clRed), TColor(0x00FF8000));
    EXPECT_EQ(a.ReadFloat("zoom", 0), 1.25L);
    EXPECT_TRUE(a.ReadBool("grid", false));
    // Names never written return the default given.
    EXPECT_EQ(a.ReadInteger("live.graph_style", 2), 2);
    EXPECT_EQ(a.ReadColor("live.graph.flow.color", clRed), clRed);
    EXPECT_EQ(TSpecGUIOptions(kSpecB).ReadInteger("live.speed", 0), 1);
}

TEST_F(SpecGUIOptionsTest, NoticesAreConfirmedOnceWhateverTheirCase)
{
    // The notice calls are static and go straight to the shared file.
    EXPECT_FALSE(TSpecGUIOptions::IsNoticeConfirmed("notice-1"));
    TSpecGUIOptions::ConfirmNotice("notice-1");
    TSpecGUIOptions::ConfirmNotice("NOTICE-1");
    TSpecGUIOptions::ConfirmNotice("notice-2");
    EXPECT_TRUE(TSpecGUIOptions::IsNoticeConfirmed("Notice-1"));
    TSpecGUIOptionsFile::Finalize();
    // Three confirmations store two notices: the second differs only in case and keeps the first
    // spelling.
    EXPECT_EQ(Saved(), "{\"version\":\"1.1\",\"confirmed_notices\":[\"notice-1\",\"notice-2\"]}");
    // After Finalize the shared file is opened again from disk and still knows the notice.
    EXPECT_TRUE(TSpecGUIOptions::IsNoticeConfirmed("notice-2"));
}

TEST_F(SpecGUIOptionsTest, VersionsCompareByParts)
{
    WriteSaved("{\"version\":\"1.1.0\",\"specs\":{\"" + kSpecA.toLatin1() +
               "\":{\"live.speed\":2,\"live.graph_style\":\"bars\"}}}");
    TSpecGUIOptions options(kSpecA);
    EXPECT_EQ(options.ReadInteger("live.speed", 0), 2);
    // The member holds the text "bars", which cannot be read as an integer.
    EXPECT_EQ(options.ReadInteger("live.graph_style", 0), 0); // not a number: the default
    TSpecGUIOptionsFile::Finalize();
    // Version 1.1.0 counts as 1.1, so no backup copy is made beside the file.
    EXPECT_EQ(QDir(FRoot.Path("documents")).entryList({"gui_style*"}, QDir::Files),
              QStringList({"gui_style.json"}));
}

// A member that cannot be read as the type asked (a file edited by hand) reads as the
// default, so that no page fails to open over a view setting; texts the value model can
// convert keep their value, and the next write replaces the member.
TEST_F(SpecGUIOptionsTest, MembersOfAnotherTypeReadAsTheDefault)
{
    WriteSaved("{\"version\":\"1.1\",\"specs\":{\"" + kSpecA.toLatin1() +
               "\":{\"i_text\":\"bars\",\"i_huge\":1e300,"
               "\"i_numtext\":\"7\",\"f_text\":\"x\",\"b_text\":\"vielleicht\","
               "\"b_text_true\":\"true\",\"c_text\":\"rot\"}}}");
    TSpecGUIOptions options(kSpecA);
    EXPECT_EQ(options.ReadInteger("i_text", 3), 3);
    // 1e300 lies far outside the integer range and reads as the default.
    EXPECT_EQ(options.ReadInteger("i_huge", 3), 3);
    EXPECT_EQ(options.ReadInteger("i_numtext", 3), 7);
    EXPECT_EQ(options.ReadFloat("f_text", 0.5L), 0.5L);
    // The text "vielleicht" is no boolean, so the default true comes back, while the text "true"
    // converts.
    EXPECT_TRUE(options.ReadBool("b_text", true));
    EXPECT_TRUE(options.ReadBool("b_text_true", false));
    EXPECT_EQ(options.ReadColor("c_text", clRed), clRed);

    options.WriteInteger("i_text", 1);
    EXPECT_EQ(options.ReadInteger("i_text", 3), 1);
}

TEST_F(SpecGUIOptionsTest, AFileThatCannotBeUsedIsKeptBesideAndStartedAfresh)
{
    // The cases are an old version, text that is not JSON, a missing version and a root that is an
    // array.
    const QList<QByteArray> files = {
        "{\"version\":\"1.0\",\"specs\":{\"" + kSpecA.toLatin1() + "\":{\"live.speed\":2}}}",
        "not json",
        "{\"specs\":{}}",
        "[\"version\"]",
    };
    for (int i = 0; i < files.size(); ++i) {
        WriteSaved(files[i]);
        EXPECT_EQ(TSpecGUIOptions(kSpecA).ReadInteger("live.speed", 0), 0) << i;
        TSpecGUIOptionsFile::Finalize();
        EXPECT_EQ(Saved(), "{\"version\":\"1.1\",\"specs\":{\"" + kSpecA.toLatin1() + "\":{}}}") << i;
        // Earlier backups are still present, so each one gets the next free name: case 0 writes
        // gui_style.json.bak and case 1 writes gui_style.json.bak2.
        const QString kept = "documents/gui_style.json.bak" + (i > 0 ? QString::number(i + 1) : QString());
        EXPECT_EQ(FRoot.ReadFile(kept), files[i]) << i;
    }
}

// A pending notice gives Finalize something to save.
TEST_F(SpecGUIOptionsTest, ASaveThatFailsIsReportedAtShutDownAndTheFileObjectIsGone)
{
    TSpecGUIOptions::ConfirmNotice("n");
    // The folder of the file has gone; a file stands in its place.
    ASSERT_TRUE(QDir().rename(FRoot.Path("documents"), FRoot.Path("moved")));
    FRoot.WriteFile("documents", "in the way");
    // Finalize reports the failed save, yet the shared object is gone all the same.
    EXPECT_THROW(TSpecGUIOptionsFile::Finalize(), EFCreateError);
    EXPECT_FALSE(TSpecGUIOptionsFile::SharedExists());
    // The file standing in the folder's place is not touched.
    EXPECT_EQ(FRoot.ReadFile("documents"), "in the way");
}

TEST_F(SpecGUIOptionsTest, FreeingWithoutTheShutDownStepWritesNothing)
{
    TSpecGUIOptions::ConfirmNotice("n");
    // FreeShared drops the pending notice without writing.
    TSpecGUIOptionsFile::FreeShared();
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("documents/gui_style.json")));
}

// A file of the right version whose members have another shape than the program walks:
// every specification must still load, the file is kept beside and a new one started.
using SpecGUIOptionsShapeTest = DeviceSpecTest;

TEST_F(SpecGUIOptionsShapeTest, AFileOfAnotherShapeIsKeptBesideAndTheSpecificationLoads)
{
    // Entries of the wrong type: specs as a number, text, array or array of objects, the loaded
    // specification's entry as a number, another entry as an array, and confirmed_notices as an
    // object or text.
    const QByteArray cases[] = {
        R"({"version":"1.1","specs":5})",
        R"({"version":"1.1","specs":"none"})",
        R"({"version":"1.1","specs":[]})",
        R"({"version":"1.1","specs":[{"live.speed":1}]})",
        R"({"version":"1.1","specs":{"FEDCBA9876543210FEDCBA9876543210":7}})",
        R"({"version":"1.1","specs":{"FEDCBA9876543210FEDCBA9876543210":{},"X":[1]}})",
        R"({"version":"1.1","confirmed_notices":{"n":1}})",
        R"({"version":"1.1","confirmed_notices":"n"})",
    };
    // The file name comes from Core, so the test writes the same file that loading a specification
    // reads.
    const QString name = Core().SpecGUIOptionsFileName();
    AddSpec(QStringLiteral("test.dsx"), SpecText(""));
    QByteArray hash;
    {
        // The probe load is only there to learn the specification's file hash, the key of its
        // entry.
        TDeviceSpec probe;
        probe.LoadFromFile(QStringLiteral("test.dsx"));
        hash = probe.FileHash().toLatin1();
    }
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.toStdString());
        // Each case starts without a shared object and without an old .bak, so this case's file is
        // read and kept under .bak.
        TSpecGUIOptionsFile::FreeShared();
        QFile::remove(name + ".bak");
        // The entry of the loaded specification itself may be the wrong one.
        const QByteArray written = QByteArray(content).replace("FEDCBA9876543210FEDCBA9876543210", hash);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written);
        file.close();

        auto spec = std::make_unique<TDeviceSpec>();
        ASSERT_NO_THROW(spec->LoadFromFile(QStringLiteral("test.dsx")));
        ASSERT_NE(spec->GUIOptions(), nullptr);
        spec->GUIOptions()->WriteInteger("live.speed", 3);
        EXPECT_EQ(spec->GUIOptions()->ReadInteger("live.speed", 0), 3);
        // A malformed notice list must not count as confirming anything.
        EXPECT_FALSE(TSpecGUIOptions::IsNoticeConfirmed("n"));
        // The specification is released before Finalize, so its options are in the shared file
        // before the save.
        spec.reset();
        TSpecGUIOptionsFile::Finalize();

        QFile saved(name);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The new file holds only the written value and an empty notice list.
        EXPECT_EQ(saved.readAll(), R"({"version":"1.1","specs":{")" + hash +
                                       R"(":{"live.speed":3}},)"
                                       R"("confirmed_notices":[]})");
        QFile kept(name + ".bak");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), written);
    }
}

} // namespace

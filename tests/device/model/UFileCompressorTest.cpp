/*
 * Checks TFileCompressor, which hands a stream to a caller's read or write routine and picks plain
 * or bzip2 handling from the file name. The reference test compares its output byte for byte with
 * the bzip2 tool, and other tests decompress the tool's output. The remaining tests cover refused
 * formats, damaged or oversized data, and the rule that a failed save keeps the old file. Failures
 * are checked as the chain of exception messages, outermost first, so each test fixes both the
 * wrapping error and its cause.
 */
#include "UFileCompressor.h"
#include "FailingDiskSupport.h"
#include "ModelTestSupport.h"
#include "UQxXML.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

namespace {

// The messages of an exception and its inner exceptions, outermost first.
QStringList Chain(const std::exception_ptr& AException)
{
    QStringList messages;
    // The loop ends when QxInnerException yields a null pointer, so a single exception gives a
    // one-entry list.
    for (std::exception_ptr e = AException; e; e = QxInnerException(e))
        messages << QxExceptionMessage(e);
    return messages;
}

// Runs AFunc and returns its exception chain. If nothing is thrown it records a test failure and
// returns an empty list, so the caller's comparison fails as well.
template <class F> QStringList ChainOf(F&& AFunc)
{
    try {
        AFunc();
    } catch (...) {
        return Chain(std::current_exception());
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// Text that compresses like a real data file and fills more than one 500 000-byte block.
QByteArray SampleText(int ASize)
{
    // The fixed seed makes the text the same on every run, which the byte-for-byte comparison with
    // the bzip2 tool needs.
    QRandomGenerator random(4711);
    QByteArray text;
    while (text.size() < ASize)
        text += "<setting id=\"" + QByteArray::number(random.bounded(100000)) + "\" factor=\"" +
                QByteArray::number(random.generateDouble()) + "\"/>\n";
    return text;
}

// Runs an external tool. An empty AStdIn or AStdOut leaves that stream unredirected.
bool RunTool(const QString& AProgram, const QStringList& AArguments, const QString& AStdIn = QString(),
             const QString& AStdOut = QString())
{
    QProcess process;
    if (!AStdIn.isEmpty())
        process.setStandardInputFile(AStdIn);
    if (!AStdOut.isEmpty())
        process.setStandardOutputFile(AStdOut);
    process.start(AProgram, AArguments);
    // Waits at most 120 s. A timeout counts as failure, not as a hang of the test.
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << AProgram.toStdString() << " did not finish";
        return false;
    }
    // Success needs both a normal exit and exit code 0. This is also how the cmp result is read:
    // code 0 means the files are identical.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class FileCompressorTest : public ::testing::Test
{
protected:
    QString Path(const char* AName) const { return FRoot.Path(AName); }
    TStreamActionFunc Writer(const QByteArray& AData)
    {
        // AData is captured by value, so the routine stays valid after the caller's array goes
        // away.
        return [AData](QIODevice* AStream) { AStream->write(AData); };
    }
    TStreamActionFunc Reader()
    {
        // The routine captures this and stores what it reads in FRead, so it must not outlive the
        // fixture.
        return [this](QIODevice* AStream) { FRead = AStream->readAll(); };
    }

    TModelTestRoot FRoot;
    TFileCompressor FCompressor;
    QByteArray FRead;
};

TEST_F(FileCompressorTest, CompressedOutputIsWhatBzip2WritesAtBlockSize5)
{
    // 1 200 000 bytes is more than two 500 000-byte blocks, so the comparison covers the join
    // between blocks.
    const QByteArray text = SampleText(1200 * 1000);
    FCompressor.SaveToFile(Path("config.DCX.BZ2"), Writer(text));
    FRoot.WriteFile("plain.dcx", text);
    ASSERT_TRUE(RunTool("bzip2", {"-5", "-c"}, Path("plain.dcx"), Path("reference.bz2")));
    EXPECT_TRUE(RunTool("cmp", {Path("config.DCX.BZ2"), Path("reference.bz2")}));
    // "BZh" plus the digit is the bzip2 header, and 5 is the block size used.
    EXPECT_TRUE(FRoot.ReadFile("config.DCX.BZ2").startsWith("BZh5"));

    FCompressor.LoadFromFile(Path("config.DCX.BZ2"), Reader());
    EXPECT_EQ(FRead, text);
}

TEST_F(FileCompressorTest, ReadsWhatTheBzip2ToolWritesIncludingJoinedStreams)
{
    const QByteArray first = SampleText(30000);
    const QByteArray second = "second part";
    FRoot.WriteFile("a", first);
    FRoot.WriteFile("b", second);
    ASSERT_TRUE(RunTool("bzip2", {"-9", "-c"}, Path("a"), Path("a.bz2")));
    ASSERT_TRUE(RunTool("bzip2", {"-1", "-c"}, Path("b"), Path("b.bz2")));
    // bzip2 allows concatenated streams. The two parts are written at different block sizes (9 and
    // 1), so the reader must restart at each stream header.
    FRoot.WriteFile("joined.dsx.bzip2", FRoot.ReadFile("a.bz2") + FRoot.ReadFile("b.bz2"));
    FCompressor.LoadFromFile(Path("joined.dsx.bzip2"), Reader());
    EXPECT_EQ(FRead, first + second);

    // The same from bytes already read.
    FRead.clear();
    FCompressor.LoadFromData("x.dsx.bz2", FRoot.ReadFile("a.bz2"), Reader());
    EXPECT_EQ(FRead, first);
}

TEST_F(FileCompressorTest, TheExtensionDecidesTheKind)
{
    const QByteArray text = "<options/>";
    struct TCase
    {
        const char* Name;
        bool Compressed;
    };
    // Only a last extension of bz2 or bzip2, in any case, selects compression. bz2x and a .bz2
    // folder name do not.
    const TCase cases[] = {
        {"config.dcx", false},
        {"config", false},
        {"config.DCX.BZ2", true},
        {"spec.dsx.Bzip2", true},
        {"config.bz2x", false},
        {"folder.bz2/config", false},
        {"folder.bz2/config.dcx", false},
    };
    // The folder must exist, because saving into a missing folder throws EFCreateError.
    QDir().mkpath(Path("folder.bz2"));
    for (const TCase& c : cases) {
        FCompressor.SaveToFile(Path(c.Name), Writer(text));
        EXPECT_EQ(FRoot.ReadFile(c.Name).startsWith("BZh5"), c.Compressed) << c.Name;
        FRead.clear();
        FCompressor.LoadFromFile(Path(c.Name), Reader());
        EXPECT_EQ(FRead, text) << c.Name;
    }
}

TEST_F(FileCompressorTest, ArchivesAndDisabledCompressionAreRefused)
{
    const QStringList loadFormat = {"Fehler beim dekomprimieren.",
                                    "Das angegebene Format wird nicht unterstützt."};
    const QStringList saveFormat = {"Fehler beim Komprimieren.",
                                    "Das angegebene Format wird nicht unterstützt."};
    // Each archive name is refused on load and on save with the same inner message. The check
    // after the failed save proves the existing file was not overwritten.
    for (const char* name : {"x.zip", "x.GZ", "x.z", "x.tgz", "x.rar", "x.tar"}) {
        FRoot.WriteFile(name, "old content");
        EXPECT_EQ(ChainOf([&] { FCompressor.LoadFromFile(Path(name), Reader()); }), loadFormat) << name;
        EXPECT_EQ(ChainOf([&] { FCompressor.SaveToFile(Path(name), Writer("new")); }), saveFormat) << name;
        EXPECT_EQ(FRoot.ReadFile(name), "old content") << name;
    }
    // A missing archive fails to open first.
    EXPECT_THROW(FCompressor.LoadFromFile(Path("missing.zip"), Reader()), EFOpenError);

    FCompressor.SaveToFile(Path("x.dcx.bz2"), Writer("content"));
    // While disabled, only compressed names are refused; the plain save at the next step still
    // works. Re-enabling then loads the file written before.
    FCompressor.SetEnabled(false);
    EXPECT_EQ(ChainOf([&] { FCompressor.LoadFromFile(Path("x.dcx.bz2"), Reader()); }),
              QStringList({"Fehler beim dekomprimieren.", "Komprimierte Formate werden nicht unterstützt."}));
    EXPECT_EQ(ChainOf([&] { FCompressor.SaveToFile(Path("x.dcx.bz2"), Writer("new")); }),
              QStringList({"Fehler beim Komprimieren.", "Komprimierte Formate werden nicht unterstützt."}));
    FCompressor.SaveToFile(Path("x.dcx"), Writer("plain"));
    EXPECT_EQ(FRoot.ReadFile("x.dcx"), "plain");
    FCompressor.SetEnabled(true);
    FCompressor.LoadFromFile(Path("x.dcx.bz2"), Reader());
    EXPECT_EQ(FRead, "content");
}

TEST_F(FileCompressorTest, DamagedOrOversizedDataIsRefused)
{
    const QByteArray text = SampleText(200000);
    FCompressor.SaveToFile(Path("good.dcx.bz2"), Writer(text));
    const QByteArray good = FRoot.ReadFile("good.dcx.bz2");
    QByteArray flipped = good;
    // XOR with 0x55 changes four bits of one byte in the middle of the stream.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x55);
    const QStringList damaged = {"Fehler beim dekomprimieren.", "Die komprimierten Daten sind beschädigt."};
    // The inputs are a stream cut short by 10 bytes, a corrupted byte, a header followed by text,
    // an empty file, and a valid stream followed by garbage. Unlike joined streams, trailing
    // garbage is refused.
    const QList<QByteArray> inputs = {good.left(good.size() - 10), flipped, "BZh5 not bzip2 data",
                                      QByteArray(), good + "trailing garbage"};
    for (const QByteArray& input : inputs) {
        FRoot.WriteFile("bad.dcx.bz2", input);
        EXPECT_EQ(ChainOf([&] { FCompressor.LoadFromFile(Path("bad.dcx.bz2"), Reader()); }), damaged)
            << input.size();
    }

    // 64 * 1024 * 1024 = 67 108 864 bytes by default.
    EXPECT_EQ(FCompressor.MaxDecompressedSize(), 64 * 1024 * 1024);
    // One byte below the text size fails and exactly the text size succeeds, so the limit is
    // inclusive.
    FCompressor.SetMaxDecompressedSize(text.size() - 1);
    EXPECT_EQ(
        ChainOf([&] { FCompressor.LoadFromFile(Path("good.dcx.bz2"), Reader()); }),
        QStringList({"Fehler beim dekomprimieren.",
                     QString("Die dekomprimierten Daten überschreiten die zulässige Größe von %1 Bytes.")
                         .arg(text.size() - 1)}));
    FCompressor.SetMaxDecompressedSize(text.size());
    FCompressor.LoadFromFile(Path("good.dcx.bz2"), Reader());
    EXPECT_EQ(FRead, text);
}

TEST_F(FileCompressorTest, FailingRoutinesLeaveTheOldFile)
{
    // A plain XML file that does not parse.
    FRoot.WriteFile("broken.xml", "<root><unclosed></root>");
    TQxSimpleXML xml;
    try {
        // Even an uncompressed file wraps the routine's parse error in EFileCompressorError,
        // keeping the EQxXMLError as inner exception.
        FCompressor.LoadFromFile(Path("broken.xml"), xml);
        ADD_FAILURE() << "no exception";
    } catch (const EFileCompressorError& e) {
        EXPECT_EQ(e.Message(), "Fehler beim dekomprimieren.");
        EXPECT_EQ(QxExceptionClassName(e.InnerException()), "EQxXMLError");
    }

    // A routine that fails while writing leaves the old file and no temporary file; its
    // error is no failure of the compression.
    for (const char* name : {"keep.dcx", "keep.dcx.bz2"}) {
        FCompressor.SaveToFile(Path(name), Writer("old"));
        const QByteArray old = FRoot.ReadFile(name);
        const QStringList chain = ChainOf([&] {
            FCompressor.SaveToFile(Path(name), [](QIODevice* AStream) {
                AStream->write("partial");
                throw EConvertError("routine failed");
            });
        });
        EXPECT_EQ(chain, QStringList({"routine failed"})) << name;
        EXPECT_EQ(FRoot.ReadFile(name), old) << name;
    }
    // Only the two keep files exist, so neither save left a temporary file behind.
    EXPECT_EQ(QDir(FRoot.Root()).entryList({"keep*"}, QDir::Files).size(), 2);

    // A file that cannot be created raises the file error itself.
    EXPECT_THROW(FCompressor.SaveToFile(Path("no/such/folder/x.dcx"), Writer("x")), EFCreateError);

    // XML documents round-trip through a compressed file.
    xml.LoadFromString("<config><value id='1'>ä</value></config>");
    FCompressor.SaveToFile(Path("doc.dcx.bz2"), xml);
    TQxSimpleXML loaded;
    FCompressor.LoadFromFile(Path("doc.dcx.bz2"), loaded);
    // The non-ASCII character checks that the text encoding survives compression.
    EXPECT_EQ(loaded.Root().Items().Item(0)->Value(), "ä");
}

// A save that fails for another reason than the compression (here a write the file size
// limit refuses) reports that reason alone, plain or compressed, and keeps the old file.
TEST_F(FileCompressorTest, AFailedWriteIsNoFailureOfTheCompression)
{
    // Random bytes hardly compress, so even the compressed save grows past the 64 KiB limit.
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    QRandomGenerator random(4711);
    for (char& c : noise)
        c = char(random.bounded(256));
    for (const char* name : {"full.dcx", "full.dcx.bz2"}) {
        SCOPED_TRACE(name);
        FCompressor.SaveToFile(Path(name), Writer("old"));
        const QByteArray old = FRoot.ReadFile(name);
        QStringList chain;
        {
            // The inner braces end the limit's lifetime before the old file is read back and
            // before the next save.
            TFileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.Active());
            chain = ChainOf([&] { FCompressor.SaveToFile(Path(name), Writer(noise)); });
        }
        EXPECT_EQ(chain, QStringList({"Datei \"" + Path(name) +
                                      "\" kann nicht gespeichert werden. Die Datei ist zu groß."}));
        EXPECT_EQ(FRoot.ReadFile(name), old);
    }
}

TEST(FileCompressor, OriginalExtension)
{
    struct TCase
    {
        const char* Name;
        const char* Ext;
    };
    const TCase cases[] = {
        {"a.dsx.bz2", "dsx"},
        {"spec.dsx.BZ2", "dsx"},
        {"a.dcx", "dcx"},
        {"a.b.dcx", "b"},
        {"a", ""},
        {"dir.x/file", ""},
        {"dir.x\\a.dcx", "dcx"},
        {"dir.x/a.dsx.bz2", "dsx"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TFileCompressor::ExtractOriginalExt(c.Name), QString::fromLatin1(c.Ext)) << c.Name;
    // FileCompressor() returns the same object on every call, and it starts enabled.
    EXPECT_EQ(&FileCompressor(), &FileCompressor());
    EXPECT_TRUE(FileCompressor().Enabled());
}

} // namespace

/*
 * Loads firmware packages from files, streams and bz2-compressed data, and checks how the blocks
 * of all images are numbered in one sequence, which package variants load, and which are refused.
 * For each refused package the test checks its inner message and that the object is left empty.
 * The fixture writes each package into a temporary folder and sets the family "ot" before every
 * test; loading compares it with the package's "product".
 */
#include "UQxFirmwareFile.h"

#include "TestSupport.h"
#include "UFileCompressor.h"
#include "UQxJSON.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// A package of the family "ot" from the JSON text of its "files" array.
QByteArray Package(const QByteArray& AFiles, const QByteArray& AVersion = "1.0",
                   const QByteArray& AProduct = "ot")
{
    // Wraps a "files" array in the package header; the version and product defaults give a package
    // that loads.
    return "{\"version\":\"" + AVersion + "\",\"product\":\"" + AProduct + "\",\"files\":" + AFiles + "}";
}

// Three blocks in the first image and two in the second make five; only the first image carries
// metadata.
const QByteArray kTwoImages = Package(R"([{"meta":{"ot":{"product":3001}},"data":["0A0B","0C","0D0E0F"]},
                                          {"data":["1112","13"]}])");

class TQxFirmwareFileTest : public ::testing::Test
{
protected:
    // The QFile closes when it is destroyed at return, so the content is on disk before the caller
    // loads it.
    QString Write(const QString& AName, const QByteArray& AContent)
    {
        const QString name = FDir.filePath(AName);
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
        return name;
    }

    // Loads the bytes and returns the inner message of the refusal (empty when loaded).
    QString Refusal(const QByteArray& AContent)
    {
        // Returns an empty string when the load succeeds, so a caller that expects a refusal sees
        // the wrong success as an empty message.
        try {
            FFile.LoadFromFile(Write(QStringLiteral("refused.fpj"), AContent));
        } catch (const EQxFirmwareFileError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Die Datei konnte nicht geöffnet werden."));
            EXPECT_EQ(FFile.BlockCount(), 0);
            EXPECT_EQ(FFile.FirmwareCount(), 0);
            EXPECT_TRUE(FFile.FileName().isEmpty());
            return QxExceptionMessage(e.InnerException());
        }
        return QString();
    }

    QTemporaryDir FDir;
    TQxFirmwareFile FFile;

    void SetUp() override { FFile.SetProduct(QStringLiteral("ot")); }
};

} // namespace

TEST_F(TQxFirmwareFileTest, BlocksRunAcrossTheImages)
{
    const QString name = Write(QStringLiteral("two.fpj"), kTwoImages);
    FFile.LoadFromFile(name);
    EXPECT_EQ(FFile.FileName(), name);
    EXPECT_EQ(FFile.FirmwareCount(), 2);
    ASSERT_EQ(FFile.BlockCount(), 5);
    const QList<QByteArray> expected = {QByteArray::fromHex("0A0B"), QByteArray::fromHex("0C"),
                                        QByteArray::fromHex("0D0E0F"), QByteArray::fromHex("1112"),
                                        QByteArray::fromHex("13")};
    // Block numbers run on across images: index 3 is the first block of the second image.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(FFile.Block(i), expected[i]) << i;
    // Valid indexes are 0 to 4; both sides outside that range are refused.
    EXPECT_QX_THROW_MSG(FFile.Block(5), EQxFirmwareFileError, "Index 5 ist außerhalb des gültigen Bereichs.");
    EXPECT_QX_THROW_MSG(FFile.Block(-1), EQxFirmwareFileError,
                        "Index -1 ist außerhalb des gültigen Bereichs.");

    EXPECT_EQ(FFile.MetaInfo(0).GetByName(QStringLiteral("ot"))->ToString(),
              QStringLiteral("{\"product\":3001}"));
    // The second image has no metadata: an empty object is added.
    EXPECT_EQ(FFile.MetaInfo(1).Count(), 0);
}

TEST_F(TQxFirmwareFileTest, AcceptedVariants)
{
    // Family in capitals, the version in four parts, an image without data passed over,
    // a first image without metadata.
    const QByteArray package =
        Package(R"([{"data":["01"]},{"meta":{}},{"data":["02","03"]}])", "1.0.0.0", "OT");
    // "OT" matches the family "ot", so the family comparison ignores case. The image {"meta":{}}
    // counts as an image (3 in all) but adds no blocks.
    FFile.LoadFromFile(Write(QStringLiteral("variants.fpj"), package));
    EXPECT_EQ(FFile.FirmwareCount(), 3);
    EXPECT_EQ(FFile.BlockCount(), 3);
    // Block 1 is the first block of the third image, since the second adds none.
    EXPECT_EQ(FFile.Block(1), QByteArray::fromHex("02"));
    EXPECT_EQ(FFile.MetaInfo(0).Count(), 0);
}

TEST_F(TQxFirmwareFileTest, RefusedPackages)
{
    const struct
    {
        QByteArray Content;
        QString Inner;
    } cases[] = {
        {"", "Die Datei ist leer."},
        {"  \r\n", "Die Datei ist leer."},
        {Package("[]", "1.0.1"), "Die Version 1.0.1 wird nicht unterstützt."},
        {Package("[]", "2.0"), "Die Version 2.0 wird nicht unterstützt."},
        {Package("[]", "1.0", "xy"), "Die Datei ist für ein anderes Produkt (xy) gedacht."},
        {R"({"product":"ot","files":[]})", "Das Element mit dem Namen \"version\" wurde nicht gefunden."},
        {R"({"version":"1.0","product":"ot"})", "Das Element mit dem Namen \"files\" wurde nicht gefunden."},
        {R"({"version":"1.0","files":[]})", "Die Datei ist für ein anderes Produkt () gedacht."},
        {R"({"version":"1.0","product":"ot","files":5})", "Ungültige Typumwandlung"},
        // Every block is checked when the package loads, before a device is touched.
        {Package(R"([{"data":["0A0B","0G"]}])"), "\"0G\" ist kein gültiger Hexadezimalwert."},
        {Package(R"([{"data":["0A0B"]},{"data":["ABC"]}])"), "\"ABC\" ist kein gültiger Hexadezimalwert."},
        {Package(R"([{"data":[""]}])"), "\"\" ist kein gültiger Hexadezimalwert."},
        {Package(R"([{"data":[{"x":1}]}])"), "\"\" ist kein gültiger Hexadezimalwert."},
    };
    // Each refusal is checked, with its inner message, through the same emptying checks in
    // Refusal.
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.Content), c.Inner) << c.Content.toStdString();

    // No JSON at all, and no file: the cause is the JSON library's or the file's error.
    EXPECT_FALSE(Refusal("{\"version\":").isEmpty());
    EXPECT_THROW(FFile.LoadFromFile(FDir.filePath(QStringLiteral("missing.fpj"))), EQxFirmwareFileError);
}

TEST_F(TQxFirmwareFileTest, ARefusedPackageLeavesNothingOfTheOneBefore)
{
    FFile.LoadFromFile(Write(QStringLiteral("good.fpj"), kTwoImages));
    ASSERT_EQ(FFile.BlockCount(), 5);
    // The refused load must also drop the five blocks of the good package, so Block(0) throws.
    EXPECT_FALSE(Refusal(Package(R"([{"data":["XX"]}])")).isEmpty());
    EXPECT_THROW(FFile.Block(0), EQxFirmwareFileError);
}

TEST_F(TQxFirmwareFileTest, StreamsAndCompressedPackages)
{
    QByteArray bytes = kTwoImages;
    QBuffer stream(&bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // Loading from a stream sets no file name.
    FFile.LoadFromStream(&stream);
    EXPECT_EQ(FFile.BlockCount(), 5);
    EXPECT_TRUE(FFile.FileName().isEmpty());

    // The sample package, compressed by the program's compressor and read back through it.
    QFile sample(QStringLiteral(OSTRANA_SOURCE_DIR "/data/documents/firmware/dx3001_2.1.0.fpj"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray content = sample.readAll();
    const QString compressed = FDir.filePath(QStringLiteral("dx3001.fpj.bz2"));
    FileCompressor().SaveToFile(compressed, [&](QIODevice* AStream) { AStream->write(content); });
    // The compressor hands a decompressing stream to the callback, which loads the package from
    // it.
    FileCompressor().LoadFromFile(compressed, [this](QIODevice* AStream) { FFile.LoadFromStream(AStream); });
    EXPECT_EQ(FFile.FirmwareCount(), 1);
    EXPECT_EQ(FFile.BlockCount(), 24);
    TQxJSONValues& meta = FFile.MetaInfo(0);
    EXPECT_EQ(static_cast<TQxJSONContainer*>(meta.GetByName(QStringLiteral("ot")))
                  ->Values()
                  .IntegerValue(QStringLiteral("product"), 0),
              3001);
    // Every block as Qt's own JSON reader and hexadecimal conversion see it.
    const QJsonArray blocks = QJsonDocument::fromJson(content)["files"][0]["data"].toArray();
    ASSERT_EQ(blocks.size(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(FFile.Block(i), QByteArray::fromHex(blocks[i].toString().toLatin1())) << i;
}

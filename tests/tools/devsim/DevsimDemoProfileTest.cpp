// The demo profile against the sample device specification it stands for: identity,
// settings, objects of the tools, the live record and the embedded specification.
#include "DevsimProfile.h"
#include "TestSupport.h"
#include "UQxXML.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <array>
#include <map>
#include <set>

namespace {

// Both paths point into the source tree, so these tests check the shipped demo files rather than
// the test data.
const QString kSpecFile = QStringLiteral(OSTRANA_SOURCE_DIR "/data/bin/devices/demo3001.dsx");
const QString kProfileFile = QStringLiteral(OSTRANA_SOURCE_DIR "/tools/devsim/profiles/demo.json");

// Only element children are taken. A null parent gives an empty list, so a missing section leads
// to no iterations.
QList<const TQxXMLElem*> Elements(const TQxXMLElem* AParent)
{
    QList<const TQxXMLElem*> result;
    if (AParent) {
        for (const TQxXMLElem* item : AParent->Items())
            if (item->IsElement())
                result.append(item);
    }
    return result;
}

// A null parent gives a null child, which lets calls such as Child(Child(...)) be chained.
const TQxXMLElem* Child(const TQxXMLElem* AParent, const char* AName)
{
    return AParent ? AParent->Items().ItemNamed(QString::fromLatin1(AName)) : nullptr;
}

// A missing or empty attribute gives ADefault; text that is not a number gives 0 through toInt.
int IntAttr(const TQxXMLElem* AElem, const char* AName, int ADefault)
{
    const QString text = AElem->Properties().Value(QString::fromLatin1(AName));
    return text.isEmpty() ? ADefault : text.toInt();
}

// Case-insensitive true, yes or on, or any nonzero number, counts as true; a missing attribute
// gives false.
bool BoolAttr(const TQxXMLElem* AElem, const char* AName)
{
    const QString text = AElem->Properties().Value(QString::fromLatin1(AName)).toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("on") ||
           text.toInt() != 0;
}

// Version text as four numbers for comparisons.
std::array<int, 4> Version(const QString& AText)
{
    // Missing parts stay 0 and parts after the fourth are ignored: "2.0" gives {2, 0, 0, 0}, so
    // versions of different lengths still compare part by part.
    std::array<int, 4> parts{};
    const QStringList texts = AText.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < texts.size(); ++i)
        parts[size_t(i)] = texts[i].toInt();
    return parts;
}

// The nibble form of the device's answer back as four numbers.
std::array<int, 4> NibbleVersion(const QByteArray& AValue)
{
    // Needs at least two bytes, low byte first: bytes 30 20 form 0x2030, giving {2, 0, 3, 0}.
    const int word = uint8_t(AValue[0]) | uint8_t(AValue[1]) << 8;
    return {word >> 12 & 15, word >> 8 & 15, word >> 4 & 15, word & 15};
}

class DevsimDemoProfile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSpec.LoadFromFile(kSpecFile);
        QString error;
        // A profile that fails to load stops the test and prints the loader's message.
        ASSERT_TRUE(FProfile.LoadFromFile(kProfileFile, error)) << error.toStdString();
    }
    const TQxXMLElem& Root() const { return FSpec.Root(); }

    TQxSimpleXML FSpec;
    TDevsimProfile FProfile;
};

} // namespace

TEST_F(DevsimDemoProfile, IdentityFitsTheSpecification)
{
    EXPECT_EQ(FProfile.ReadOnly[doProduct].toHex(), QByteArray("b90b")); // 3001
    EXPECT_EQ(Root().Properties().Value(QStringLiteral("product-id")), QStringLiteral("3001"));
    const auto hardware = NibbleVersion(FProfile.ReadOnly[doHardware]);
    const auto firmware = NibbleVersion(FProfile.ReadOnly[doFirmware]);
    EXPECT_EQ(hardware, (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_EQ(firmware, (std::array<int, 4>{2, 0, 3, 0}));
    const auto prop = [&](const char* AName) {
        return Version(Root().Properties().Value(QString::fromLatin1(AName)));
    };
    // std::array compares element by element, so each line is a range check on a whole version.
    EXPECT_TRUE(prop("min-hardware") <= hardware && hardware <= prop("max-hardware"));
    EXPECT_TRUE(prop("min-software") <= firmware && firmware <= prop("max-software"));
    EXPECT_EQ(FProfile.ReadOnly[doEnvironment].toHex(), QByteArray("01"));

    // 31010: format and revision of the embedded specification, one byte per part.
    const QByteArray embedded = FProfile.ReadOnly[doEmbeddedSpec];
    ASSERT_EQ(embedded.size(), 8);
    // The four bytes from AOffset are read in reverse, the first part last: bytes 00 00 03 01 give
    // {1, 3, 0, 0}.
    auto byteVersion = [&](int AOffset) {
        return std::array<int, 4>{uint8_t(embedded[AOffset + 3]), uint8_t(embedded[AOffset + 2]),
                                  uint8_t(embedded[AOffset + 1]), uint8_t(embedded[AOffset])};
    };
    EXPECT_EQ(byteVersion(0), prop("version"));
    EXPECT_EQ(byteVersion(4), prop("revision"));
}

// Every setting of the specification is a setting of the device with the same size (for
// product 3001 the fill-level list at 80 stands for the IDs 80 to 95); the device's other
// writable objects are the targets of resets and write actions of the tools.
TEST_F(DevsimDemoProfile, SettingsMatchTheSpecification)
{
    std::map<int, int> expected; // ID -> size
    for (const TQxXMLElem* setting : Elements(Child(&Root(), "settings"))) {
        const int id = IntAttr(setting, "id", 0);
        const int size = IntAttr(setting, "size", 1);
        // Only a setting at ID 80 stands for a range; every other setting covers its own ID.
        const int last = id == 80 ? 95 : id;
        for (int i = id; i <= last; ++i) {
            // Checked before the assignment, so an ID given twice by the specification is
            // reported.
            EXPECT_FALSE(expected.count(i)) << "ID " << i << " twice";
            expected[i] = size;
        }
    }
    // 34 IDs in all, counting the 16 from the range at 80.
    ASSERT_EQ(expected.size(), 34u);
    // The writable set starts with the settings. Resettable informations add their reset-size and
    // write actions add their size; an ID that is already a setting takes the later size.
    std::map<int, int> writable = expected;
    const TQxXMLElem* tools = Child(&Root(), "tools");
    for (const TQxXMLElem* info : Elements(Child(tools, "informations")))
        if (BoolAttr(info, "resettable"))
            writable[IntAttr(info, "id", 0)] = IntAttr(info, "reset-size", 1);
    for (const TQxXMLElem* action : Elements(Child(tools, "actions")))
        if (action->Properties()
                .Value(QStringLiteral("command"))
                .compare(QLatin1String("write"), Qt::CaseInsensitive) == 0)
            writable[IntAttr(action, "id", 0)] = IntAttr(action, "size", 0);

    // The check runs both ways: each writable ID must be a device setting of that size, and each
    // device setting must be writable.
    for (const auto& [id, size] : writable) {
        ASSERT_TRUE(FProfile.Settings.count(uint16_t(id))) << "setting " << id << " missing";
        EXPECT_EQ(FProfile.Settings[uint16_t(id)].size(), size) << "setting " << id;
    }
    for (const auto& [id, value] : FProfile.Settings)
        EXPECT_TRUE(writable.count(id)) << "setting " << id << " is not in the specification";
}

// The device answers every information the tools page reads and every action's object.
TEST_F(DevsimDemoProfile, ToolsObjectsAreAnswered)
{
    // IDs the device answers without an entry in the profile's settings or read-only objects.
    const std::set<int> builtIn = {0, doNozzleCalculator, doEventCount, doQuickAction};
    auto answered = [&](int AID) {
        return builtIn.count(AID) || FProfile.Settings.count(uint16_t(AID)) ||
               FProfile.ReadOnly.count(uint16_t(AID));
    };
    const TQxXMLElem* tools = Child(&Root(), "tools");
    for (const TQxXMLElem* info : Elements(Child(tools, "informations")))
        EXPECT_TRUE(answered(IntAttr(info, "id", 0))) << "information " << IntAttr(info, "id", 0);
    for (const TQxXMLElem* action : Elements(Child(tools, "actions")))
        EXPECT_TRUE(answered(IntAttr(action, "id", 0))) << "action " << IntAttr(action, "id", 0);
    // The tools named in the messages need content, so an empty event memory or a zero nozzle
    // calculator fails.
    EXPECT_FALSE(FProfile.Events.empty()) << "the event memory of \"x-event-log\"";
    EXPECT_GT(FProfile.NozzleCalculator, 0u) << "the nozzle calculator of \"flowrate-calculator\"";
}

// The live record has the length of the data structure; every byte field is simulated at
// its offset with its size, and every byte holding bit fields changes.
TEST_F(DevsimDemoProfile, LiveRecordMatchesTheDataStructure)
{
    // A later field at the same offset replaces an earlier one.
    std::map<int, int> fields; // byte offset -> size of the profile's field
    for (const TDevsimLiveField& field : FProfile.LiveFields)
        fields[field.Offset] = field.Size;
    // Position in bits: a bit entry moves it by its size, a byte field by size * 8. Bit entries of
    // sizes 1, 1 and 6 followed by a 2-byte field put that field at byte 1 and end at bit 24, so
    // LiveSize must be 3.
    int bit = 0;
    for (const TQxXMLElem* data : Elements(Child(Child(&Root(), "live"), "data-structure"))) {
        const bool isBit = data->Name().compare(QLatin1String("bit"), Qt::CaseInsensitive) == 0;
        const int size = IntAttr(data, "size", 1);
        const QString name = data->Properties().Value(QStringLiteral("name"));
        if (isBit) {
            // A bit entry only needs its byte simulated, at offset bit / 8.
            EXPECT_TRUE(fields.count(bit / 8)) << name.toStdString() << ": its byte is not simulated";
        } else {
            EXPECT_EQ(bit % 8, 0) << name.toStdString();
            EXPECT_TRUE(fields.count(bit / 8) && fields[bit / 8] == size) << name.toStdString();
        }
        bit += isBit ? size : size * 8;
    }
    // The structure must end on a whole byte.
    EXPECT_EQ(bit % 8, 0);
    EXPECT_EQ(FProfile.LiveSize, bit / 8);
}

// Stream 0 is the specification compressed with bzip2; its meta text names it, carries
// the authenticity update for it and the product's name.
TEST_F(DevsimDemoProfile, OffersTheSpecificationForDownload)
{
    ASSERT_TRUE(FProfile.Streams.count(0));
    const QByteArray compressed = FProfile.Streams[0];
    // bzip2 streams begin with "BZh".
    EXPECT_TRUE(compressed.startsWith("BZh"));
    QProcess bzip2;
    // The bzip2 program on the PATH decompresses standard input to standard output; without it
    // waitForStarted fails and the test stops.
    bzip2.start(QStringLiteral("bzip2"), {QStringLiteral("-dc")});
    ASSERT_TRUE(bzip2.waitForStarted()) << "bzip2 is needed";
    bzip2.write(compressed);
    bzip2.closeWriteChannel();
    ASSERT_TRUE(bzip2.waitForFinished(30000));
    QFile spec(kSpecFile);
    ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
    EXPECT_EQ(bzip2.readAllStandardOutput(), spec.readAll());

    // Stream 0x8000 holds the meta text of stream 0, as in DownloadsInBlocks.
    ASSERT_TRUE(FProfile.Streams.count(0x8000));
    const QJsonObject meta = QJsonDocument::fromJson(FProfile.Streams[0x8000]).object();
    EXPECT_EQ(meta.value(QStringLiteral("filename")).toString(), QStringLiteral("demo3001.dsx.bz2"));
    const QJsonObject security = meta.value(QStringLiteral("security")).toObject();
    EXPECT_EQ(security.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    const QJsonArray files = security.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 1);
    const QJsonObject entry = files[0].toObject();
    EXPECT_EQ(entry.value(QStringLiteral("file")).toString(), QStringLiteral("devices\\demo3001.dsx.bz2"));
    EXPECT_EQ(entry.value(QStringLiteral("algorithm")).toString(), QStringLiteral("SHA-256"));
    // 64 characters is the length of a SHA-256 digest in hex.
    EXPECT_EQ(entry.value(QStringLiteral("signature")).toString().size(), 64);
    const QJsonObject label =
        meta.value(QStringLiteral("product")).toObject().value(QStringLiteral("label")).toObject();
    EXPECT_EQ(label.value(QStringLiteral("de")).toString(), QStringLiteral("Dosiersteuerung DX 3001"));
}

/*
 * Tests the hex file converter and its region list. Loading turns record lines into address-sorted
 * byte regions plus ';' comments, and saving writes the regions back as data records behind
 * extended linear address records. The helpers build record lines with correct checksums so each
 * case can state its input compactly. RegionsOf and Describe turn a region list into comparable
 * pairs and readable failure text. Further tests link regions into one flat stream or file with a
 * fill byte, and cross-check files in both directions with objcopy, srec_cat and the Python
 * intelhex package.
 */
#include "UHexFileConverter.h"

#include "ProtocolTestSupport.h"
#include "TestSupport.h"
#include "UQxExceptions.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

using TRegionList = std::vector<std::pair<uint32_t, QByteArray>>;

// One record line with a correct checksum, built from the raw record bytes.
QByteArray RawRecord(const QByteArray& ABytes)
{
    // The checksum is the two's complement of the byte sum modulo 256, so all bytes of the record
    // including it add up to zero. For 04 00 10 00 01 02 03 04 the sum is 0x1E and the appended
    // byte is 0xE2, matching the first read case.
    uint8_t sum = 0;
    for (char b : ABytes)
        sum = uint8_t(sum + uint8_t(b));
    QByteArray bytes = ABytes;
    bytes.append(char(uint8_t(0x100 - sum)));
    return ":" + bytes.toHex().toUpper();
}

// The fields go in record order: length byte, 16-bit address big-endian, record type, then the
// data. The length keeps only the low eight bits of the data size.
QByteArray Record(uint8_t AType, uint16_t AAddress, const QByteArray& AData)
{
    QByteArray bytes;
    bytes.append(char(AData.size()));
    bytes.append(char(AAddress >> 8));
    bytes.append(char(AAddress & 0xFF));
    bytes.append(char(AType));
    bytes.append(AData);
    return RawRecord(bytes);
}

QByteArray Data(uint16_t AAddress, const char* AHex)
{
    return Record(0x00, AAddress, QByteArray::fromHex(AHex));
}

QByteArray Upper(uint16_t AUpper)
{
    // Builds a type 04 record whose two data bytes carry the upper address half big-endian. For
    // example, 0x20 becomes the text 0020 and thus the bytes 00 20, which gives base 0x200000 for
    // the data records that follow.
    return Record(0x04, 0, QByteArray::fromHex(QByteArray::number(AUpper, 16).rightJustified(4, '0')));
}

// Length 0, address 0 and type 01; its checksum 0xFF is 0x100 minus the one nonzero byte.
const QByteArray EndOfFile = ":00000001FF";

// Every line, the last one included, is followed by the break, so cases can vary the line ending.
// The case without a final break builds its text by hand instead.
QByteArray Lines(std::initializer_list<QByteArray> ALines, const char* ABreak = "\r\n")
{
    QByteArray text;
    for (const QByteArray& line : ALines)
        text += line + ABreak;
    return text;
}

// Takes each region's start address and full contents in list order, so one comparison checks
// order, addresses and bytes together.
TRegionList RegionsOf(const THexFileRegions& ARegions)
{
    TRegionList result;
    for (int i = 0; i < ARegions.Count(); ++i)
        result.emplace_back(ARegions.Regions(i)->StartAddress(), ARegions.Regions(i)->data());
    return result;
}

void AddRegion(THexFileRegions& ARegions, uint32_t AAddress, const QByteArray& ABytes)
{
    // Fills a new region by writing through it as a device, then rewinds to position 0 so it looks
    // like a region produced by loading.
    THexFileRegion* region = ARegions.Add();
    region->SetStartAddress(AAddress);
    region->write(ABytes);
    region->seek(0);
}

// Renders each region as hexadecimal address:bytes, used only in failure messages.
std::string Describe(const TRegionList& ARegions)
{
    std::string text;
    for (const auto& [address, bytes] : ARegions)
        text += QString::number(address, 16).toStdString() + ":" + bytes.toHex().toStdString() + " ";
    return text;
}

class HexFileTest : public ::testing::Test
{
protected:
    QString Path(const QString& AName) const { return FDir.filePath(AName); }

    // A fresh temporary directory per fixture, removed with it, so the files of one test never
    // reach another.
    QTemporaryDir FDir;
};

// ---------------------------------------------------------------------------------------
// Reading

struct TReadCase
{
    const char* Name;
    QByteArray Text;
    TRegionList Regions;
    // Comments are expected without their leading ';'.
    QStringList Comments;
};

TEST_F(HexFileTest, ReadsRecordsIntoRegions)
{
    // Same bytes as the first case's record, but with checksum 0xE3 instead of 0xE2.
    const QByteArray bad = ":0400100001020304E3"; // checksum off by one
    // The cases trace these rules. Data records are sorted by address, and a record that starts
    // exactly at a region's end extends that region. A later record overwrites earlier bytes, so
    // '1122' at 0x04 replaces bytes 4 and 5 of the 8-byte run. An address gap opens a new region.
    // Extended linear records set bits 16 to 31, and a record running past 0xFFFF continues
    // linearly (0x1FFFC plus 8 bytes meets 0x20004). A checksum, length or end-record error before
    // the end record discards everything, comments included.
    const std::vector<TReadCase> cases = {
        {"four bytes at 0x10",
         Lines({":0400100001020304E2", ":00000001FF"}),
         {{0x10, QByteArray::fromHex("01020304")}},
         {}},
        {"lower-case digits",
         Lines({":0400100001020304e2", ":00000001ff"}),
         {{0x10, QByteArray::fromHex("01020304")}},
         {}},
        {"records sorted, joined at the end and overwritten; a gap starts a region",
         Lines({Data(0x0020, "CC"), Data(0x0008, "AABB"), Data(0x0000, "0001020304050607"),
                Data(0x0004, "1122"), Data(0x0040, "01"), Data(0x0040, "02"), EndOfFile}),
         {{0x00, QByteArray::fromHex("0001020311220607AABB")},
          {0x20, QByteArray::fromHex("CC")},
          {0x40, QByteArray::fromHex("02")}},
         {}},
        {"extended linear address sets the upper 16 bits",
         Lines(
             {Upper(0x0020), Data(0x0000, "0100020003000400"), Upper(0x0000), Data(0x0100, "55"), EndOfFile}),
         {{0x100, QByteArray::fromHex("55")}, {0x200000, QByteArray::fromHex("0100020003000400")}},
         {}},
        {"addresses from 2 GiB on stay unsigned",
         Lines({Upper(0x8000), Data(0x0010, "AA"), Upper(0xFFFF), Data(0xFFFE, "BBCC"), EndOfFile}),
         {{0x80000010u, QByteArray::fromHex("AA")}, {0xFFFFFFFEu, QByteArray::fromHex("BBCC")}},
         {}},
        {"a record crossing 64 KiB continues linearly",
         Lines(
             {Upper(0x0001), Data(0xFFFC, "0102030405060708"), Upper(0x0002), Data(0x0004, "09"), EndOfFile}),
         {{0x1FFFC, QByteArray::fromHex("010203040506070809")}},
         {}},
        {"comments, short lines and foreign lines",
         Lines({";PIC18F4620", ";", "", "x", "#:0400100001020304E2", Data(0x10, "01"), ";Zweite Zeile",
                EndOfFile, ";nach dem Ende", Data(0x20, "02")}),
         {{0x10, QByteArray::fromHex("01")}},
         {"PIC18F4620", "Zweite Zeile", "nach dem Ende"}},
        {"other record types and extended addresses of the wrong length are ignored",
         Lines({":020000021000EC", Record(0x04, 0, QByteArray::fromHex("00200000")), Data(0x10, "01"),
                ":0400000500200000D7", Record(0x03, 0, QByteArray::fromHex("10000000")), EndOfFile}),
         {{0x10, QByteArray::fromHex("01")}},
         {}},
        {"a wrong checksum before the end record leaves nothing",
         Lines({";Kommentar", Data(0x00, "01"), bad, EndOfFile}),
         {},
         {}},
        {"a wrong checksum after the end record stops reading",
         Lines({Data(0x00, "01"), EndOfFile, ";erster", bad, ";zweiter"}),
         {{0x00, QByteArray::fromHex("01")}},
         {"erster"}},
        {"a length byte that does not fit the record",
         Lines({RawRecord(QByteArray::fromHex("0500100001020304")), EndOfFile}),
         {},
         {}},
        {"a record of fewer than five bytes", Lines({":0000", EndOfFile}), {}, {}},
        {"no end record", Lines({";Kommentar", Data(0x00, "01")}), {}, {}},
        {"end record without data", Lines({";nur", EndOfFile}), {}, {"nur"}},
        {"LF line breaks",
         Lines({Data(0x10, "0102"), EndOfFile, ";c"}, "\n"),
         {{0x10, QByteArray::fromHex("0102")}},
         {"c"}},
        {"CR line breaks",
         Lines({Data(0x10, "0102"), EndOfFile, ";c"}, "\r"),
         {{0x10, QByteArray::fromHex("0102")}},
         {"c"}},
        {"no break after the last line",
         Data(0x10, "01") + "\n" + EndOfFile,
         {{0x10, QByteArray::fromHex("01")}},
         {}},
    };
    // Each case starts from a converter that already holds a comment and a region at 0x999.
    // Expecting only the case's results shows that loading replaces both, even when the file
    // proves invalid.
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileBytes(Path("in.hex"), c.Text);
        THexFileConverter converter;
        converter.Comments() = QStringList{"alt"};
        AddRegion(converter.Regions(), 0x999, "alt");
        converter.LoadFromFile(Path("in.hex"));
        EXPECT_EQ(RegionsOf(converter.Regions()), c.Regions) << Describe(RegionsOf(converter.Regions()));
        EXPECT_EQ(converter.Comments(), c.Comments);
        // Loaded regions are left rewound to position 0, as AddRegion leaves its own regions.
        for (int i = 0; i < converter.Regions().Count(); ++i)
            EXPECT_EQ(converter.Regions().Regions(i)->pos(), 0);
    }
}

TEST_F(HexFileTest, MissingFileChangesNothing)
{
    THexFileConverter converter;
    converter.Comments() = QStringList{"bleibt"};
    AddRegion(converter.Regions(), 0x10, "ab");
    // Unlike an invalid file, a file that cannot be opened leaves the earlier comments and regions
    // untouched.
    converter.LoadFromFile(Path("gibt-es-nicht.hex"));
    EXPECT_EQ(converter.Comments(), QStringList{"bleibt"});
    EXPECT_EQ(RegionsOf(converter.Regions()), (TRegionList{{0x10, "ab"}}));
}

TEST_F(HexFileTest, NonHexadecimalCharactersRaiseConversionError)
{
    // A non-hexadecimal digit inside a record raises EConvertError naming the offending pair,
    // instead of being skipped like a malformed line.
    WriteFileBytes(Path("in.hex"), Lines({":04001000010203G4E2", EndOfFile}));
    THexFileConverter converter;
    EXPECT_QX_THROW_MSG(converter.LoadFromFile(Path("in.hex")), EConvertError,
                        "\"G4\" ist kein gültiger Hexadezimalwert.");
}

// ---------------------------------------------------------------------------------------
// Writing

struct TWriteCase
{
    const char* Name;
    TRegionList Regions;
    QStringList Comments;
    // The expected output lines; the test appends CRLF to each of them.
    QList<QByteArray> Lines;
};

TEST_F(HexFileTest, WritesRecordsSplitAtSixteenByteBoundaries)
{
    QByteArray forty;
    for (int i = 0; i < 40; ++i)
        forty.append(char(i));
    // Records never cross a 16-byte address boundary: 40 bytes from 0x1008 give 8 bytes up to
    // 0x1010, then 16 and 16. An upper-address record opens the output even when the upper half is
    // zero. Another one follows when data crosses into the next 64 KiB, as 0x1FFF8 plus 16 bytes
    // does at 0x20000. Regions are written in ascending address order whatever order they were
    // added in, and comments follow the end record as one ';' line each.
    const std::vector<TWriteCase> cases = {
        {"40 bytes at 0x1008",
         {{0x1008, forty}},
         {},
         {":020000040000FA", Record(0, 0x1008, forty.mid(0, 8)), Record(0, 0x1010, forty.mid(8, 16)),
          Record(0, 0x1020, forty.mid(24, 16)), EndOfFile}},
        {"a region across a 64 KiB boundary gets a new upper address",
         {{0x1FFF8, forty.left(16)}},
         {},
         {Upper(0x0001), Record(0, 0xFFF8, forty.left(8)), Upper(0x0002), Record(0, 0x0000, forty.mid(8, 8)),
          EndOfFile}},
        {"regions sorted; comments follow the end record",
         {{0x300000, QByteArray::fromHex("0F")}, {0x10, QByteArray::fromHex("AA")}},
         {"PIC18F4620", "zweite"},
         {Upper(0x0000), Data(0x10, "AA"), Upper(0x0030), Data(0x0000, "0F"), EndOfFile, ";PIC18F4620",
          ";zweite"}},
        {"an upper address of 0x8000 and above",
         {{0x80001000u, QByteArray::fromHex("01")}},
         {},
         {Upper(0x8000), Data(0x1000, "01"), EndOfFile}},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THexFileConverter converter;
        for (const auto& [address, bytes] : c.Regions)
            AddRegion(converter.Regions(), address, bytes);
        converter.Comments() = c.Comments;
        converter.SaveToFile(Path("out.hex"));
        QByteArray expected;
        for (const QByteArray& line : c.Lines)
            expected += line + "\r\n";
        EXPECT_EQ(ReadFileBytes(Path("out.hex")), expected);
    }
}

TEST_F(HexFileTest, WritesNothingWithoutRegions)
{
    THexFileConverter converter;
    converter.Comments() = QStringList{"nur ein Kommentar"};
    // Without regions no file is created at all, so comments alone never reach the disk.
    converter.SaveToFile(Path("out.hex"));
    EXPECT_FALSE(QFile::exists(Path("out.hex")));
}

TEST_F(HexFileTest, CommentsTravelAsAnsiText)
{
    THexFileConverter converter;
    AddRegion(converter.Regions(), 0, "x");
    // The euro sign and the dash lie outside Latin-1. The expected bytes 0xF6, 0xDF, 0x80 and 0x96
    // are their one-byte Windows-1252 codes, not UTF-8.
    converter.Comments() = QStringList{QString::fromUtf8("Größe 5 € – ok")};
    converter.SaveToFile(Path("out.hex"));
    EXPECT_TRUE(ReadFileBytes(Path("out.hex"))
                    .endsWith(";Gr\xF6\xDF"
                              "e 5 \x80 \x96 ok\r\n"));

    THexFileConverter reader;
    reader.LoadFromFile(Path("out.hex"));
    EXPECT_EQ(reader.Comments(), converter.Comments());

    // A file starting with the UTF-8 byte order mark is read as UTF-8, so the two-byte sequences
    // come back as the same two letters. The reused reader's comments are replaced, not appended.
    WriteFileBytes(Path("utf8.hex"), "\xEF\xBB\xBF" + Lines({EndOfFile, ";Gr\xC3\xB6\xC3\x9F"
                                                                        "e"}));
    reader.LoadFromFile(Path("utf8.hex"));
    EXPECT_EQ(reader.Comments(), QStringList{QString::fromUtf8("Größe")});
}

TEST_F(HexFileTest, WrittenFileReadsBackToTheSameRegions)
{
    THexFileConverter converter;
    // The addresses cover a region crossing 64 KiB (0xFFF3 plus 77 bytes ends at 0x10040), upper
    // halves 0x20 and 0x30, and a region whose last byte sits at 0xFFFFFFFF. Every upper-address
    // case must therefore survive the round trip.
    const TRegionList regions = {{0x0000, RandomBytes(1000, 1)},
                                 {0x0FFF3, RandomBytes(77, 2)},
                                 {0x200000, RandomBytes(8, 3)},
                                 {0x300000, RandomBytes(14, 4)},
                                 {0xFFFFFF00u, RandomBytes(256, 5)}};
    for (const auto& [address, bytes] : regions)
        AddRegion(converter.Regions(), address, bytes);
    converter.Comments() = QStringList{"PIC18F", "Version 1"};
    converter.SaveToFile(Path("out.hex"));

    THexFileConverter reader;
    reader.LoadFromFile(Path("out.hex"));
    EXPECT_EQ(RegionsOf(reader.Regions()), regions);
    EXPECT_EQ(reader.Comments(), converter.Comments());
}

// ---------------------------------------------------------------------------------------
// Regions

TEST(HexFileRegionsTest, LocateFindsTheRegionHoldingAnAddress)
{
    // Locate treats each region as the half-open range from its start to start plus size. So 0x13
    // is the last byte of 'abcd' at 0x10, 0x16 lies just past 'ef', and 0x80000001 is past the
    // one-byte region at 0x80000000.
    THexFileRegions regions;
    AddRegion(regions, 0x10, "abcd");
    AddRegion(regions, 0x14, "ef");
    AddRegion(regions, 0x80000000u, "g");
    struct TCase
    {
        uint32_t Address;
        int Index;
    };
    for (const TCase& c : {TCase{0x0F, -1}, TCase{0x10, 0}, TCase{0x13, 0}, TCase{0x14, 1}, TCase{0x15, 1},
                           TCase{0x16, -1}, TCase{0x80000000u, 2}, TCase{0x80000001u, -1}}) {
        SCOPED_TRACE(c.Address);
        const THexFileRegion* found = regions.Locate(c.Address);
        EXPECT_EQ(found ? regions.IndexOf(found) : -1, c.Index);
    }
}

TEST(HexFileRegionsTest, ListKeepsOwnershipAndOrder)
{
    // Add appends and Insert(1) places a new region between the two. Remove returns the former
    // index, or -1 when the region is no longer listed. Index errors raise EListError, as
    // Insert(3) does on a list of two.
    THexFileRegions regions;
    THexFileRegion* a = regions.Add();
    THexFileRegion* c = regions.Add();
    THexFileRegion* b = regions.Insert(1);
    EXPECT_EQ(regions.IndexOf(a), 0);
    EXPECT_EQ(regions.IndexOf(b), 1);
    EXPECT_EQ(regions.IndexOf(c), 2);
    EXPECT_EQ(regions.Remove(b), 1);
    EXPECT_EQ(regions.Remove(b), -1);
    EXPECT_EQ(regions.Count(), 2);
    // Assign copies a's contents first, so only the address differs. SetRegions takes over the
    // unique_ptr, and index 0 then holds this very object.
    auto replacement = std::make_unique<THexFileRegion>();
    replacement->Assign(*a);
    replacement->SetStartAddress(7);
    THexFileRegion* raw = replacement.get();
    regions.SetRegions(0, std::move(replacement));
    EXPECT_EQ(regions.Regions(0), raw);
    EXPECT_THROW(regions.Regions(2), EListError);
    EXPECT_THROW(regions.Insert(3), EListError);
    // After deleting index 0, c is the only region left.
    regions.Delete(0);
    EXPECT_EQ(regions.Regions(0), c);
}

struct TLinkCase
{
    const char* Name;
    TRegionList Regions;
    THexFileRegionsLinkFillUpMode Mode;
    // Size and Start give the window of addresses to link, where Size 0 means no window. Offset is
    // added to each region's address to get its place relative to the stream position.
    qint64 Size;
    qint64 Start;
    qint64 Offset;
    QByteArray Prefix; // stream content before the call; the stream is positioned at its end
    QByteArray Expected;
    // The expected return of LinkToStream, false when no region fell inside the window.
    bool Result;
};

TEST(HexFileRegionsTest, LinkToStreamPlacesRegionsAndFillsGaps)
{
    const TRegionList twoRegions = {{0x14, QByteArray::fromHex("03")}, {0x10, QByteArray::fromHex("0102")}};
    const TRegionList window = {{0x10, "aaaa"}, {0x20, "bbbb"}, {0x2E, "cccc"}};
    // The cases trace these rules. A region lands at the stream position plus its address plus the
    // offset, and gaps get the fill byte 0xFF. Offset -0x10 puts 0x10 first, and -0x100 is clamped
    // instead of dropping bytes. With the window 0x20 to 0x30 only 'bbbb' fits, because 'cccc' at
    // 0x2E runs to 0x31. fmOnlyRegionsExists pads to Size only when something was linked, fmAlways
    // pads in any case, and neither pads when Size is 0.
    const std::vector<TLinkCase> cases = {
        {"gaps from the stream start are filled", twoRegions, fmNever, 0, 0, 0, "",
         QByteArray(16, char(0xFF)) + QByteArray::fromHex("0102FFFF03"), true},
        {"a negative offset moves the first region to the start", twoRegions, fmNever, 0, 0, -0x10, "",
         QByteArray::fromHex("0102FFFF03"), true},
        {"an offset that would go below the start is clamped", twoRegions, fmNever, 0, 0, -0x100, "",
         QByteArray::fromHex("0102FFFF03"), true},
        {"offsets count from the stream position", twoRegions, fmNever, 0, 0, -0x10, "XYZ",
         "XYZ" + QByteArray::fromHex("0102FFFF03"), true},
        {"only regions completely inside the window", window, fmNever, 0x10, 0x20, -0x20, "", "bbbb", true},
        {"filled up to the window size", window, fmOnlyRegionsExists, 0x10, 0x20, -0x20, "",
         "bbbb" + QByteArray(12, char(0xFF)), true},
        {"no fill-up when nothing was linked", window, fmOnlyRegionsExists, 0x4, 0x40, 0, "", "", false},
        {"always filled up", window, fmAlways, 0x4, 0x40, 0, "P", "P" + QByteArray(4, char(0xFF)), false},
        {"no fill-up without a window", twoRegions, fmAlways, 0, 0, -0x10, "",
         QByteArray::fromHex("0102FFFF03"), true},
        {"an overlapping region keeps the tail of the longer one",
         {{0x00, QByteArray(8, 0x11)}, {0x02, QByteArray(2, 0x22)}, {0x0A, QByteArray(1, 0x33)}},
         fmNever,
         0,
         0,
         0,
         "",
         QByteArray::fromHex("1111222211111111FFFF33"),
         true},
        {"addresses from 2 GiB on keep their distance",
         {{0x80000002u, QByteArray::fromHex("BB")}, {0x80000000u, QByteArray::fromHex("AA")}},
         fmNever,
         0,
         0,
         -qint64(0x80000000u),
         "",
         QByteArray::fromHex("AAFFBB"),
         true},
    };
    for (const TLinkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THexFileRegions regions;
        for (const auto& [address, bytes] : c.Regions)
            AddRegion(regions, address, bytes);
        // QBuffer writes straight into target, so the prefix shows whether bytes before the start
        // position stay intact.
        QByteArray target = c.Prefix;
        QBuffer stream(&target);
        stream.open(QIODevice::ReadWrite);
        stream.seek(c.Prefix.size());
        EXPECT_EQ(regions.LinkToStream(stream, 0xFF, c.Mode, c.Size, c.Start, c.Offset), c.Result);
        stream.close();
        EXPECT_EQ(target.toHex(), c.Expected.toHex());
    }
}

TEST_F(HexFileTest, LinkToStreamEndsAtTheFurthestPoint)
{
    THexFileRegions regions;
    AddRegion(regions, 0x00, QByteArray(8, 0x11));
    AddRegion(regions, 0x02, QByteArray(2, 0x22));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    // The stream ends at 8, the end of the longer region, although the region written last ends at
    // 4.
    regions.LinkToStream(stream, 0, fmNever, 0, 0, 0);
    EXPECT_EQ(stream.pos(), 8);
}

TEST_F(HexFileTest, LinkToFileWritesTheLinkedBytes)
{
    THexFileRegions regions;
    AddRegion(regions, 0x1004, "cd");
    AddRegion(regions, 0x1000, "ab");
    // 'ab' at 0x1000 and 'cd' at 0x1004, in the window 0x1000 to 0x1008, are shifted by -0x1000
    // and padded with 0. That gives 'ab', two zeros, 'cd', two zeros.
    EXPECT_TRUE(regions.LinkToFile(Path("image.bin"), 0x00, fmAlways, 8, 0x1000, -0x1000));
    EXPECT_EQ(ReadFileBytes(Path("image.bin")), QByteArray("ab\0\0cd\0\0", 8));
    // A path whose directory does not exist is reported as EFCreateError.
    EXPECT_THROW(regions.LinkToFile(Path("kein/ordner/image.bin"), 0, fmNever, 0, 0, 0), EFCreateError);
}

// ---------------------------------------------------------------------------------------
// Outside references: objcopy, srec_cat and python3-intelhex

TEST_F(HexFileTest, ReadsFilesWrittenByObjcopy)
{
    struct TCase
    {
        uint32_t Address;
        int Size;
    };
    // objcopy writes segment address records between 64 KiB and 1 MiB, which the format
    // read here does not use, so the cases stay outside that range.
    for (const TCase& c : {TCase{0x0000, 300}, TCase{0x01F3, 61}, TCase{0x200000, 8}, TCase{0x300000, 14},
                           TCase{0x1234FFF0u, 100}, TCase{0x9ABCDEF0u, 33}}) {
        SCOPED_TRACE(c.Address);
        // 0x1234FFF0 plus 100 bytes crosses a 64 KiB boundary, and 0x9ABCDEF0 lies above 2 GiB, so
        // both depend on extended linear records.
        const QByteArray bytes = RandomBytes(c.Size, c.Address);
        WriteFileBytes(Path("in.bin"), bytes);
        // --change-addresses sets the load address of the raw binary, so the file must read back
        // as a single region at that address.
        RunTool("objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses",
                            "0x" + QString::number(c.Address, 16), Path("in.bin"), Path("in.hex")});
        THexFileConverter converter;
        converter.LoadFromFile(Path("in.hex"));
        EXPECT_EQ(RegionsOf(converter.Regions()), (TRegionList{{c.Address, bytes}}));
    }
}

TEST_F(HexFileTest, ReadsFilesWrittenBySrecCat)
{
    // 0x10 plus 200 bytes ends at 0xD8, far below 0xFFE0, so the joined file must yield five
    // separate regions in this order.
    const TRegionList regions = {{0x0010, RandomBytes(200, 11)},
                                 {0xFFE0, RandomBytes(100, 12)}, // 32-byte records across 64 KiB
                                 {0x200000, RandomBytes(8, 13)},
                                 {0x300000, RandomBytes(14, 14)},
                                 {0xF0000000u, RandomBytes(50, 15)}};
    QStringList args;
    for (size_t i = 0; i < regions.size(); ++i) {
        const QString name = Path(QString("part%1.bin").arg(i));
        WriteFileBytes(name, regions[i].second);
        // Each part is read as raw binary and moved to its region's address before srec_cat merges
        // them into one output.
        args << name << "-binary"
             << "-offset"
             << "0x" + QString::number(regions[i].first, 16);
    }
    args << "-o" << Path("in.hex") << "-intel";
    RunTool("srec_cat", args);
    THexFileConverter converter;
    converter.LoadFromFile(Path("in.hex"));
    EXPECT_EQ(RegionsOf(converter.Regions()), regions) << Describe(RegionsOf(converter.Regions()));
}

class HexFileWrittenTest : public HexFileTest
{
protected:
    void SetUp() override
    {
        // The regions are ascending and not adjacent (0x4 plus 123 ends at 0x7F), so tools listing
        // segments by address report exactly these six. 0xFFF7 plus 40 bytes crosses 0x10000.
        FRegions = {{0x0004, RandomBytes(123, 21)},  {0x0400, RandomBytes(64, 22)},
                    {0xFFF7, RandomBytes(40, 23)},   {0x200000, RandomBytes(8, 24)},
                    {0x300000, RandomBytes(14, 25)}, {0xFFFFFE00u, RandomBytes(16, 26)}};
        THexFileConverter converter;
        for (const auto& [address, bytes] : FRegions)
            AddRegion(converter.Regions(), address, bytes);
        converter.Comments() = QStringList{"PIC18F4620", "Kommentare nach dem Ende"};
        // Comments are saved too, so every tool below must also cope with ';' lines after the end
        // record.
        converter.SaveToFile(Path("ours.hex"));
    }

    TRegionList FRegions;
};

TEST_F(HexFileWrittenTest, PythonIntelHexReadsTheSameBytes)
{
    // segments() yields half-open start and end pairs, while the end given to tobinstr is
    // inclusive, hence end - 1. Each printed line has the same format as the expected text built
    // below.
    const QString script = "import sys\n"
                           "from intelhex import IntelHex\n"
                           "ih = IntelHex(sys.argv[1])\n"
                           "for start, end in ih.segments():\n"
                           "    print('%x %s' % (start, ih.tobinstr(start=start, end=end - 1).hex()))\n";
    const QByteArray out = RunTool("/usr/bin/python3", {"-c", script, Path("ours.hex")});
    QByteArray expected;
    for (const auto& [address, bytes] : FRegions)
        expected += QByteArray::number(address, 16) + " " + bytes.toHex() + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(HexFileWrittenTest, SrecCatReadsTheSameBytes)
{
    for (const auto& [address, bytes] : FRegions) {
        SCOPED_TRACE(address);
        // The bounds are decimal. The crop keeps start up to end, and the negative offset moves
        // that range to 0, so the binary holds just this region.
        const QString start = QString::number(address);
        const QString end = QString::number(qint64(address) + bytes.size());
        RunTool("srec_cat", {Path("ours.hex"), "-intel", "-crop", start, end, "-offset", "-" + start, "-o",
                             Path("region.bin"), "-binary"});
        EXPECT_EQ(ReadFileBytes(Path("region.bin")).toHex(), bytes.toHex());
    }
}

TEST_F(HexFileWrittenTest, ObjcopyReadsTheSameImage)
{
    // The low regions as one image with gaps of 0xFF, compared with our own linking.
    THexFileRegions low;
    for (const auto& [address, bytes] : FRegions) {
        if (address < 0x200000)
            AddRegion(low, address, bytes);
    }
    QBuffer image;
    image.open(QIODevice::ReadWrite);
    // Subtracting the first address (0x0004) makes the image begin at the lowest region, as
    // objcopy's binary output does, with 0xFF in the gaps.
    low.LinkToStream(image, 0xFF, fmNever, 0, 0, -qint64(FRegions.front().first));

    THexFileConverter lowFile;
    for (const auto& [address, bytes] : FRegions) {
        if (address < 0x200000)
            AddRegion(lowFile.Regions(), address, bytes);
    }
    lowFile.SaveToFile(Path("low.hex"));
    RunTool("objcopy",
            {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", Path("low.hex"), Path("low.bin")});
    EXPECT_EQ(ReadFileBytes(Path("low.bin")).toHex(), image.data().toHex());

    // objcopy reads every run of records as a section; consecutive sections make up one
    // region.
    const QByteArray sections = RunTool("objdump", {"-h", Path("ours.hex")});
    // Matches rows of objdump's section table (index, .secN name, size, then address) and captures
    // name, size and address.
    const QRegularExpression line(R"(^\s*\d+\s+(\.sec\d+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s)",
                                  QRegularExpression::MultilineOption);
    TRegionList read;
    auto it = line.globalMatch(QString::fromLatin1(sections));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const uint32_t address = m.captured(3).toUInt(nullptr, 16);
        RunTool("objcopy",
                {"-I", "ihex", "-O", "binary", "-j", m.captured(1), Path("ours.hex"), Path("section.bin")});
        const QByteArray bytes = ReadFileBytes(Path("section.bin"));
        EXPECT_EQ(bytes.size(), m.captured(2).toInt(nullptr, 16));
        // The sum is done in 64 bits, so a section ending at the top of the 32-bit space cannot
        // wrap to 0 and wrongly match an address.
        if (!read.empty() && qint64(read.back().first) + read.back().second.size() == address)
            read.back().second += bytes;
        else
            read.emplace_back(address, bytes);
    }
    EXPECT_EQ(read, FRegions) << Describe(read);
}

} // namespace

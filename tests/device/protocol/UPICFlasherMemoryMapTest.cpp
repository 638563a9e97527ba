// The memory map of the flasher unit: loading Intel HEX files into the PIC memory areas.
#include "UPICFlasher.h"

#include "ProtocolTestSupport.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

using TRegionList = std::vector<std::pair<uint32_t, QByteArray>>;
using TSectorList = std::vector<std::pair<uint32_t, uint32_t>>;

// Flattens the sector list into (start, size) pairs so one EXPECT_EQ can compare it as a whole. An
// image without sectors gives an empty list.
TSectorList SectorsOf(const TPICProgramMemory& AMemory)
{
    TSectorList result;
    for (int i = 0; i < AMemory.Sectors().Count(); ++i)
        result.emplace_back(AMemory.Sectors().Sectors(i).Start, AMemory.Sectors().Sectors(i).Size);
    return result;
}

class PICMemoryMapTest : public ::testing::Test
{
protected:
    // Every file goes into the fixture's temporary directory, which is removed together with the
    // fixture.
    QString Path(const QString& AName) const { return FDir.filePath(AName); }

    // Writes the regions and comments as an Intel HEX file with the converter.
    QString HexFile(const TRegionList& ARegions, const QStringList& AComments = {})
    {
        THexFileConverter converter;
        for (const auto& [address, bytes] : ARegions) {
            THexFileRegion* region = converter.Regions().Add();
            region->SetStartAddress(address);
            region->write(bytes);
        }
        converter.Comments() = AComments;
        // The counter gives each call its own name (map1.hex, map2.hex, ...), so files written
        // earlier in the same test are never overwritten.
        const QString name = Path(QString("map%1.hex").arg(++FFileCount));
        converter.SaveToFile(name);
        return name;
    }

    QTemporaryDir FDir;
    int FFileCount = 0;
};

TEST_F(PICMemoryMapTest, SingleRecordBecomesImageWithGapAndSector)
{
    WriteFileBytes(Path("in.hex"), ":0400100001020304E2\r\n:00000001FF\r\n");
    TPICMemoryMap map;
    map.LoadFromFile(Path("in.hex"));
    EXPECT_EQ(map.ProgramMemory().data(), QByteArray(16, char(0xFF)) + QByteArray::fromHex("01020304"));
    EXPECT_EQ(SectorsOf(map.ProgramMemory()), (TSectorList{{0x10, 4}}));
    EXPECT_EQ(map.IDLocations().size(), 0);
    EXPECT_EQ(map.ConfigurationBits().size(), 0);
}

TEST_F(PICMemoryMapTest, RegionsGoToTheirMemoryAreas)
{
    const QByteArray config = RandomBytes(14, 7);
    // The regions at 0x200000 and 0x300000 feed the ID locations and the configuration bits, not
    // program memory. Bytes 4 and 5 of the first region (34 12) give the little-endian offset
    // 0x1234 checked below.
    const QString file = HexFile({{0x0000, QByteArray::fromHex("EF00F00034120000")},
                                  {0x0100, QByteArray::fromHex("AABBCCDD")},
                                  {0x200000, QByteArray::fromHex("0100020003000400")},
                                  {0x300000, config}},
                                 {"Erzeugt von Hand", "pic18F4620", "PIC18F2620"});
    TPICMemoryMap map;
    map.LoadFromFile(file);
    // The gap from 8 to 0x100 is 0xF8 bytes, filled with 0xFF in the image but not counted as a
    // sector.
    QByteArray image = QByteArray::fromHex("EF00F00034120000") + QByteArray(0xF8, char(0xFF)) +
                       QByteArray::fromHex("AABBCCDD");
    EXPECT_EQ(map.ProgramMemory().data().toHex(), image.toHex());
    EXPECT_EQ(SectorsOf(map.ProgramMemory()), (TSectorList{{0x0000, 8}, {0x0100, 4}}));
    EXPECT_EQ(map.ProgramMemory().Offset(), 0x1234);
    EXPECT_EQ(map.IDLocations().AsVersion(), "1.2.3.4");
    EXPECT_EQ(map.ConfigurationBits().data(), config);
    // The lines keep their file order. PICType takes the first one that starts with "pic" in any
    // case, so "pic18F4620" wins over the later "PIC18F2620".
    EXPECT_EQ(map.FileComments(), (QStringList{"Erzeugt von Hand", "pic18F4620", "PIC18F2620"}));
    EXPECT_EQ(map.FileComments().PICType(), "pic18F4620");
    // After loading, each area is positioned at 0, ready to be read from the start.
    EXPECT_EQ(map.ProgramMemory().pos(), 0);
    EXPECT_EQ(map.IDLocations().pos(), 0);
    EXPECT_EQ(map.ConfigurationBits().pos(), 0);
}

// One row of the boundary table: the regions written, the sectors and image size expected in
// program memory, and the bytes expected in the ID locations.
struct TBoundaryCase
{
    const char* Name;
    TRegionList Regions;
    TSectorList Sectors;
    qint64 ImageSize;
    QByteArray IDLocations;
};

TEST_F(PICMemoryMapTest, ProgramMemoryEndsAtTheIDLocations)
{
    const QByteArray sixteen = RandomBytes(16, 1);
    const QByteArray thirtyTwo = RandomBytes(32, 2);
    // 0x1FFFF0 plus 16 bytes ends exactly at 0x1FFFFF, so the image is 0x200000 long. 32 bytes at
    // 0x1FFFF0 run up to 0x20000F: the whole region leaves program memory, leaving only 0x20 bytes
    // from the first region, and its upper 16 bytes become the ID locations. A region at 0x250000
    // yields neither a sector nor image bytes.
    const std::vector<TBoundaryCase> cases = {
        {"a region whose last byte is 0x1FFFFF stays", {{0x1FFFF0, sixteen}}, {{0x1FFFF0, 16}}, 0x200000, {}},
        {"a region running into the ID locations leaves program memory; its ID part counts",
         {{0x10, sixteen}, {0x1FFFF0, thirtyTwo}},
         {{0x10, 16}},
         0x20,
         thirtyTwo.mid(16)},
        {"regions above program memory are not sectors",
         {{0x00, sixteen}, {0x250000, sixteen}},
         {{0x00, 16}},
         0x10,
         {}},
    };
    for (const TBoundaryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPICMemoryMap map;
        map.LoadFromFile(HexFile(c.Regions));
        EXPECT_EQ(SectorsOf(map.ProgramMemory()), c.Sectors);
        EXPECT_EQ(map.ProgramMemory().size(), c.ImageSize);
        EXPECT_EQ(map.IDLocations().data(), c.IDLocations);
    }
}

TEST_F(PICMemoryMapTest, MissingFileLeavesTheMapEmpty)
{
    TPICMemoryMap map;
    // A successful load comes first, so the test shows that a failed load clears the earlier
    // contents instead of keeping them.
    map.LoadFromFile(HexFile({{0x10, "abc"}, {0x200000, "12"}}, {"PIC"}));
    map.LoadFromFile(Path("fehlt.hex"));
    EXPECT_EQ(map.ProgramMemory().size(), 0);
    EXPECT_EQ(map.ProgramMemory().Sectors().Count(), 0);
    EXPECT_EQ(map.IDLocations().size(), 0);
    EXPECT_TRUE(map.FileComments().isEmpty());
}

TEST_F(PICMemoryMapTest, SavedMapReadsBackAndMatchesIntelHex)
{
    const QString file = HexFile({{0x0000, RandomBytes(100, 3)},
                                  {0x0400, RandomBytes(300, 4)},
                                  {0x200000, QByteArray::fromHex("0100000007000900")},
                                  {0x300000, RandomBytes(14, 5)}},
                                 {"PIC18F4620"});
    TPICMemoryMap map;
    map.LoadFromFile(file);
    map.SaveToFile(Path("saved.hex"));

    TPICMemoryMap reread;
    reread.LoadFromFile(Path("saved.hex"));
    EXPECT_EQ(reread.ProgramMemory().data(), map.ProgramMemory().data());
    EXPECT_EQ(SectorsOf(reread.ProgramMemory()), SectorsOf(map.ProgramMemory()));
    EXPECT_EQ(reread.IDLocations().data(), map.IDLocations().data());
    EXPECT_EQ(reread.ConfigurationBits().data(), map.ConfigurationBits().data());
    EXPECT_EQ(reread.FileComments(), map.FileComments());

    // The script reads the saved file with the Python intelhex package, as an independent reader.
    // It prints each contiguous segment as a hexadecimal start and a decimal length.
    const QString script = "import sys\n"
                           "from intelhex import IntelHex\n"
                           "ih = IntelHex(sys.argv[1])\n"
                           "for start, end in ih.segments():\n"
                           "    print('%x %d' % (start, end - start))\n";
    // Exactly four segments are expected. The 0xFF gap between 100 bytes at 0 and the data at
    // 0x400 must not be written out as data.
    EXPECT_EQ(RunTool("/usr/bin/python3", {"-c", script, Path("saved.hex")}),
              QByteArray("0 100\n400 300\n200000 8\n300000 14\n"));
}

// The offset is the little-endian word at bytes 4 and 5. Only 0xFFFF (erased) reads as 0, as
// "FF12" giving 0x12FF shows. An image shorter than 6 bytes also gives 0.
TEST(PICProgramMemoryTest, OffsetIsTheWordAtByteFour)
{
    struct TCase
    {
        const char* Image;
        uint16_t Offset;
    };
    for (const TCase& c : {TCase{"0000000034120000", 0x1234}, TCase{"00000000FFFF", 0},
                           TCase{"00000000FF12", 0x12FF}, TCase{"0000000034", 0}, TCase{"", 0}}) {
        SCOPED_TRACE(c.Image);
        TPICProgramMemory memory;
        memory.SetBytes(QByteArray::fromHex(c.Image));
        // The test seeks to 1 first to show that Offset leaves the read position alone. For the
        // empty image the position stays 0, hence the qMin.
        memory.seek(1);
        EXPECT_EQ(memory.Offset(), c.Offset);
        EXPECT_EQ(memory.pos(), qMin<qint64>(1, memory.size()));
    }
}

// The sectors are 0x100..0x13F plus an empty one at 0x1000. 0xC0+0x40 ends at 0xFF and only
// touches the first sector; one byte more reaches 0x100. A zero-size query inside a sector counts
// as an overlap. A range ending at 0xFFF misses the empty sector at 0x1000; one reaching 0x1000
// hits it.
TEST(PICProgramMemoryTest, SectorOverlap)
{
    TPICProgramMemorySectors sectors;
    sectors.Add({0x100, 0x40});
    sectors.Add({0x1000, 0});
    struct TCase
    {
        uint32_t Start, Size;
        bool Overlaps;
    };
    for (const TCase& c : {TCase{0xC0, 0x40, false}, TCase{0xC0, 0x41, true}, TCase{0x13F, 1, true},
                           TCase{0x140, 0x10, false}, TCase{0x100, 0, true}, TCase{0x110, 0, true},
                           TCase{0xFC0, 0x40, false}, TCase{0xFC0, 0x41, true}, TCase{0x1000, 0x40, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Start << "," << c.Size);
        EXPECT_EQ(sectors.IsInSectors(c.Start, c.Size), c.Overlaps);
    }
    // Indices outside the list give an empty sector (start and size 0) instead of failing.
    EXPECT_EQ(sectors.Sectors(2).Start, 0u);
    EXPECT_EQ(sectors.Sectors(-1).Size, 0u);
    // An index past the end is ignored, so the count stays 2; a valid index replaces that sector
    // in place.
    sectors.SetSectors(5, {1, 2});
    sectors.SetSectors(1, {0x2000, 8});
    EXPECT_EQ(sectors.Count(), 2);
    EXPECT_EQ(sectors.Sectors(1).Start, 0x2000u);
}

// The first four little-endian words are joined with dots, and words are unsigned (FFFF is 65535).
// Words past the fourth (EEEE) are ignored. "050006" holds one whole word plus a stray byte and
// gives just "5".
TEST(PICIDLocationsTest, VersionFromTheFirstFourWords)
{
    struct TCase
    {
        const char* Bytes;
        const char* Version;
    };
    for (const TCase& c :
         {TCase{"0100020003000400", "1.2.3.4"}, TCase{"0A00FFFF00000100EEEE", "10.65535.0.1"},
          TCase{"050006", "5"}, TCase{"", ""}}) {
        SCOPED_TRACE(c.Bytes);
        TPICIDLocations locations;
        locations.SetBytes(QByteArray::fromHex(c.Bytes));
        EXPECT_EQ(locations.AsVersion(), c.Version);
    }
}

// The match is a case-insensitive prefix with no trimming. "Pic18F" matches, while "PI" and "
// PIC18" (leading space) do not. An empty list gives an empty type.
TEST(PICHexFileCommentsTest, PICTypeIsTheFirstLineStartingWithPIC)
{
    struct TCase
    {
        QStringList Lines;
        QString Type;
    };
    for (const TCase& c :
         {TCase{{"Kommentar", "Pic18F", "PIC16"}, "Pic18F"}, TCase{{"PI", " PIC18"}, ""}, TCase{{}, ""}}) {
        TPICHexFileComments comments;
        comments = c.Lines;
        EXPECT_EQ(comments.PICType(), c.Type);
    }
}

// Each offset is written little-endian into bytes 4 and 5. Offset 0 leaves them at 0xFF, which
// Offset reads as 0.
TEST(PICMemoryMapsTest, SortAndFindByOffset)
{
    TPICMemoryMaps maps;
    const uint16_t offsets[] = {0x0300, 0x0000, 0x0100, 0x0100};
    for (uint16_t offset : offsets) {
        QByteArray image(8, char(0xFF));
        if (offset != 0) {
            image[4] = char(offset & 0xFF);
            image[5] = char(offset >> 8);
        }
        maps.Add()->ProgramMemory().SetBytes(image);
    }
    // Index 2 is the first of the two 0x0100 maps. Find returns the first match in list order, and
    // nullptr when no map has the offset.
    TPICMemoryMap* firstOf0100 = maps.MemoryMaps(2);
    EXPECT_EQ(maps.Find(0x0100), firstOf0100);
    EXPECT_EQ(maps.Find(0x0200), nullptr);
    // Sort keeps equal offsets in their old order: the first 0x0100 map ends at index 1, ahead of
    // its twin.
    maps.Sort();
    std::vector<uint16_t> sorted;
    for (int i = 0; i < maps.Count(); ++i)
        sorted.push_back(maps.MemoryMaps(i)->ProgramMemory().Offset());
    EXPECT_EQ(sorted, (std::vector<uint16_t>{0x0000, 0x0100, 0x0100, 0x0300}));
    EXPECT_EQ(maps.MemoryMaps(1), firstOf0100);
    // Remove returns 1 here, and the count drops from four to three.
    EXPECT_EQ(maps.Remove(firstOf0100), 1);
    EXPECT_EQ(maps.Count(), 3);
}

} // namespace

/*
 * Reads and writes Intel HEX text and turns its contents into address regions. LoadFromFile
 * decodes each ':' line into bytes through THexConverter and checks its length and checksum. It
 * gives data records full 32-bit addresses from extended linear address records and, once an end
 * record was seen, merges them in address order into THexFileRegion buffers; ';' lines become
 * comments. SaveToFile writes the regions back as data records that stop at 16-byte boundaries,
 * then the end record and the comments. LinkToStream lays the regions out as one binary image with
 * fill bytes in the gaps.
 */
#include "UHexFileConverter.h"

#include "UQxEncoding.h"
#include "UQxExceptions.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// The text of a file as the platform's string list read it: a byte-order mark selects
// its encoding, anything else is ANSI text.
QString DecodeText(const QByteArray& ABytes)
{
    TEncoding* encoding = nullptr;
    const int preamble = TQxEncodingHelper::GetBufferEncoding(ABytes, encoding, true);
    return encoding->Decode(QByteArrayView(ABytes).sliced(preamble));
}

// Lines separated by CR, LF or CR LF; a line break at the end does not start a line.
QStringList SplitLines(const QString& AText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AText[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(AText.mid(start, i - start));
            // Example: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", an empty line and
            // "b".
            if (c == u'\r' && i + 1 < n && AText[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(AText.mid(start));
    return lines;
}

void WriteOrRaise(QIODevice& AStream, const char* AData, qint64 ACount)
{
    if (AStream.write(AData, ACount) != ACount)
        throw EWriteError(SWriteError());
}

void WriteFill(QIODevice& AStream, uint8_t AFill, qint64 ACount)
{
    if (ACount <= 0)
        return;
    // Writes in chunks of at most 65536 bytes; 150000 fill bytes go out as 65536, 65536 and 18928.
    const QByteArray chunk(qsizetype(std::min<qint64>(ACount, 65536)), char(AFill));
    while (ACount > 0) {
        const qint64 n = std::min<qint64>(ACount, chunk.size());
        WriteOrRaise(AStream, chunk.constData(), n);
        ACount -= n;
    }
}

void SeekOrRaise(QIODevice& AStream, qint64 APos)
{
    if (!AStream.seek(APos))
        throw EReadError(SReadError());
}

void OpenBuffer(QBuffer& ABuffer)
{
    ABuffer.open(QIODevice::ReadWrite);
}

void TruncateBuffer(QBuffer& ABuffer)
{
    ABuffer.buffer().clear();
    ABuffer.seek(0);
}

struct THexRecordLine
{
    uint32_t Address;
    QByteArray Data;
};

// One record as hexadecimal text: length, address, type, data and checksum.
QByteArray RecordLine(uint8_t AType, uint16_t AAddress, const char* AData, int ACount)
{
    QByteArray bytes;
    bytes.reserve(ACount + 5);
    // The length byte holds ACount; the callers here pass at most 16.
    bytes.append(char(ACount));
    bytes.append(char(AAddress >> 8));
    bytes.append(char(AAddress & 0xFF));
    bytes.append(char(AType));
    bytes.append(AData, ACount);
    // The checksum is the two's complement of the byte sum, so all record bytes sum to 0 modulo
    // 256, the test LoadFromFile applies. The end record 00 00 00 01 sums to 1, gets FF, and
    // becomes ":00000001FF".
    uint8_t sum = 0;
    for (char b : bytes)
        sum = uint8_t(sum + uint8_t(b));
    bytes.append(char(uint8_t(-sum)));

    QByteArray line;
    line.reserve(1 + 2 * bytes.size());
    line.append(':');
    for (char b : bytes) {
        line.append(HexDigits[uint8_t(b) >> 4]);
        line.append(HexDigits[uint8_t(b) & 0x0F]);
    }
    return line;
}

QByteArray ExtendedAddressLine(uint16_t AUpper)
{
    const char data[2] = {char(AUpper >> 8), char(AUpper & 0xFF)};
    return RecordLine(0x04, 0, data, 2);
}

} // namespace

// ---------------------------------------------------------------------------------------
// THexConverter

THexConverter::THexConverter()
{
    // Opened for reading and writing at once, so write, seek and data work right after
    // construction.
    OpenBuffer(*this);
}

QString THexConverter::HexString() const
{
    // Covers the whole buffer whatever the current position; each byte becomes two uppercase
    // digits.
    const QByteArray& bytes = data();
    QString text;
    text.reserve(bytes.size() * 2);
    for (char b : bytes) {
        text.append(QChar::fromLatin1(HexDigits[uint8_t(b) >> 4]));
        text.append(QChar::fromLatin1(HexDigits[uint8_t(b) & 0x0F]));
    }
    return text;
}

void THexConverter::SetHexString(const QString& AValue)
{
    Clear();
    QByteArray bytes;
    bytes.reserve(AValue.size() / 2);
    // Pairs are read from the start, and an odd last character is ignored. The first pair that is
    // not hexadecimal throws, with the buffer already cleared.
    for (qsizetype i = 0; i + 1 < AValue.size(); i += 2) {
        const int hi = QxSystem::HexDigitValue(AValue[i]);
        const int lo = QxSystem::HexDigitValue(AValue[i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError(Format(SQxInvalidHexValue(), AValue.mid(i, 2)));
        bytes.append(char(hi * 16 + lo));
    }
    write(bytes);
    seek(0);
}

void THexConverter::Clear()
{
    TruncateBuffer(*this);
}

// ---------------------------------------------------------------------------------------
// THexFileRegion

THexFileRegion::THexFileRegion()
{
    OpenBuffer(*this);
}

void THexFileRegion::Clear()
{
    TruncateBuffer(*this);
    FStartAddress = 0;
}

void THexFileRegion::Assign(const THexFileRegion& ASource)
{
    if (&ASource == this)
        return;
    // Copies the bytes and the start address and rewinds to 0; assigning a region to itself
    // changes nothing.
    buffer() = ASource.data();
    seek(0);
    FStartAddress = ASource.FStartAddress;
}

// ---------------------------------------------------------------------------------------
// THexFileRegions

THexFileRegions::THexFileRegions() = default;
THexFileRegions::~THexFileRegions() = default;

void THexFileRegions::CheckIndex(int AIndex, bool AAllowEnd) const
{
    // Insert may name the end position, the other accessors may not. With 3 regions Insert accepts
    // 0 to 3 and Regions 0 to 2; anything else raises EListError.
    const int limit = AAllowEnd ? Count() : Count() - 1;
    if (AIndex < 0 || AIndex > limit)
        throw EListError(Format(SListIndexError(), AIndex));
}

THexFileRegion* THexFileRegions::Regions(int AIndex) const
{
    CheckIndex(AIndex, false);
    // The list keeps ownership; the pointer stays valid until the region is replaced, deleted or
    // cleared.
    return FItems[size_t(AIndex)].get();
}

void THexFileRegions::SetRegions(int AIndex, std::unique_ptr<THexFileRegion> ARegion)
{
    CheckIndex(AIndex, false);
    FItems[size_t(AIndex)] = std::move(ARegion);
}

THexFileRegion* THexFileRegions::Add()
{
    FItems.push_back(std::make_unique<THexFileRegion>());
    return FItems.back().get();
}

THexFileRegion* THexFileRegions::Insert(int AIndex)
{
    CheckIndex(AIndex, true);
    auto it = FItems.insert(FItems.begin() + AIndex, std::make_unique<THexFileRegion>());
    return it->get();
}

int THexFileRegions::Remove(THexFileRegion* ARegion)
{
    const int index = IndexOf(ARegion);
    if (index >= 0)
        Delete(index);
    return index;
}

void THexFileRegions::Delete(int AIndex)
{
    CheckIndex(AIndex, false);
    FItems.erase(FItems.begin() + AIndex);
}

int THexFileRegions::IndexOf(const THexFileRegion* ARegion) const
{
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].get() == ARegion)
            return int(i);
    }
    return -1;
}

void THexFileRegions::Clear()
{
    FItems.clear();
}

void THexFileRegions::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->StartAddress() < b->StartAddress(); });
}

THexFileRegion* THexFileRegions::Locate(uint32_t AAddress) const
{
    // Returns the first region in list order whose range holds the address, with the end excluded;
    // nullptr when none does.
    for (const auto& region : FItems) {
        if (region->StartAddress() <= AAddress && qint64(AAddress) < region->EndAddress())
            return region.get();
    }
    return nullptr;
}

bool THexFileRegions::LinkToStream(QIODevice& AStream, uint8_t AFill, THexFileRegionsLinkFillUpMode AMode,
                                   qint64 ASize, qint64 AStart, qint64 AOffset)
{
    Sort();
    const qint64 origin = AStream.pos();
    qint64 furthest = origin;
    bool linked = false;
    for (const auto& region : FItems) {
        const qint64 start = region->StartAddress();
        // With ASize of at least 1, only regions lying wholly inside [AStart, AStart + ASize) are
        // linked; otherwise every region is.
        if (ASize >= 1 && (start < AStart || region->EndAddress() > AStart + ASize))
            continue;
        // The first linked region fixes the shift from addresses to stream positions. AOffset is
        // raised so that region never lands before origin, then origin is added. Example: origin 0
        // and AOffset -0x100, with regions at 0x100 (16 bytes) and 0x120 (8 bytes). The first goes
        // to 0, 16 fill bytes follow, the second goes to 0x20, and furthest becomes 0x28. An
        // AOffset of -0x200 would be raised to -0x100.
        if (!linked) {
            if (start + AOffset < 0)
                AOffset = -start;
            AOffset += origin;
            linked = true;
        }
        const qint64 target = start + AOffset;
        // Gaps are filled. A region that overlaps bytes already written is written over them from
        // its own position.
        if (target > furthest) {
            SeekOrRaise(AStream, furthest);
            WriteFill(AStream, AFill, target - furthest);
        } else {
            SeekOrRaise(AStream, target);
        }
        const QByteArray& bytes = region->data();
        WriteOrRaise(AStream, bytes.constData(), bytes.size());
        furthest = std::max(furthest, target + bytes.size());
    }
    // Fills up to ASize bytes from origin: always with fmAlways, and with fmOnlyRegionsExists only
    // when a region was linked. In the example above, ASize 0x40 adds 0x18 fill bytes.
    if (ASize >= 1 && (AMode == fmAlways || (AMode == fmOnlyRegionsExists && linked))) {
        SeekOrRaise(AStream, furthest);
        if (furthest - origin < ASize) {
            WriteFill(AStream, AFill, ASize - (furthest - origin));
            furthest = origin + ASize;
        }
    }
    SeekOrRaise(AStream, furthest);
    return linked;
}

bool THexFileRegions::LinkToFile(const QString& AFileName, uint8_t AFill, THexFileRegionsLinkFillUpMode AMode,
                                 qint64 ASize, qint64 AStart, qint64 AOffset)
{
    bool result = false;
    TQxReplacingFile::Write(AFileName, [&](QIODevice& AFile) {
        result = LinkToStream(AFile, AFill, AMode, ASize, AStart, AOffset);
    });
    return result;
}

// ---------------------------------------------------------------------------------------
// THexFileConverter

THexFileConverter::THexFileConverter() = default;

void THexFileConverter::Clear()
{
    FRegions.Clear();
    FComments.clear();
}

void THexFileConverter::LoadFromFile(const QString& AFileName)
{
    // A missing path or a directory is not an error: the regions and comments stay as they were.
    if (!QFileInfo(AFileName).isFile())
        return;
    QFile file(AFileName);
    QxOpenFile(file, QIODevice::ReadOnly);
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(SReadError());
    file.close();

    FComments.clear();
    uint32_t upper = 0;
    bool endSeen = false;
    std::vector<THexRecordLine> records;

    for (const QString& line : SplitLines(DecodeText(raw))) {
        if (line.size() <= 1)
            continue;
        if (line[0] == u';') {
            FComments.append(line.mid(1));
            continue;
        }
        if (line[0] != u':')
            continue;
        // A non-hexadecimal digit makes SetHexString throw, which ends the load with the regions
        // untouched but FComments partly rebuilt.
        FConverter.SetHexString(line.mid(1));
        const QByteArray& rec = FConverter.data();
        uint8_t sum = 0;
        for (char b : rec)
            sum = uint8_t(sum + uint8_t(b));
        // A record is valid when it has at least the five bytes of length, address, type and
        // checksum, its length byte equals its number of data bytes, and its bytes sum to 0. The
        // first invalid record stops the reading; without an end record before it, the load ends
        // empty.
        if (rec.size() < 5 || sum != 0 || uint8_t(rec[0]) != rec.size() - 5)
            break;
        // Records after the end record are still checked but otherwise ignored.
        if (endSeen)
            continue;
        const uint8_t length = uint8_t(rec[0]);
        const uint16_t address = uint16_t(uint8_t(rec[1]) << 8 | uint8_t(rec[2]));
        switch (uint8_t(rec[3])) {
        case 0x00:
            if (length > 0)
                records.push_back({upper << 16 | address, rec.mid(4, length)});
            break;
        case 0x01:
            endSeen = true;
            break;
        case 0x04:
            // Sets the upper 16 bits for the data records that follow; record types other than 0,
            // 1 and 4 are ignored.
            if (length == 2)
                upper = uint32_t(uint8_t(rec[4]) << 8 | uint8_t(rec[5]));
            break;
        default:
            break;
        }
    }
    FConverter.Clear();

    FRegions.Clear();
    // Without an end record nothing is kept, comments included.
    if (!endSeen) {
        Clear();
        return;
    }

    // The sort is stable: records with the same address keep their file order, so a later record
    // overwrites an earlier one.
    std::stable_sort(records.begin(), records.end(),
                     [](const THexRecordLine& a, const THexRecordLine& b) { return a.Address < b.Address; });
    THexFileRegion* current = nullptr;
    for (const THexRecordLine& record : records) {
        // A record that starts beyond the current region's EndAddress opens a new region. One that
        // starts at or before it is written into the current region at its offset, so adjacent and
        // overlapping records merge.
        if (current == nullptr || qint64(record.Address) > current->EndAddress()) {
            current = FRegions.Add();
            current->SetStartAddress(record.Address);
        }
        current->seek(qint64(record.Address) - current->StartAddress());
        current->write(record.Data);
    }
    FRegions.Sort();
    for (int i = 0; i < FRegions.Count(); ++i)
        FRegions.Regions(i)->seek(0);
}

void THexFileConverter::SaveToFile(const QString& AFileName)
{
    // Without regions no file is written, and an existing file stays as it is.
    if (FRegions.Count() == 0)
        return;
    FRegions.Sort();

    QByteArray text;
    const auto addLine = [&text](const QByteArray& ALine) {
        text.append(ALine);
        text.append("\r\n");
    };
    // An extended address record always opens the output, even when every address lies below
    // 0x10000.
    uint16_t lastUpper = uint16_t(FRegions.Regions(0)->StartAddress() >> 16);
    addLine(ExtendedAddressLine(lastUpper));
    for (int r = 0; r < FRegions.Count(); ++r) {
        const THexFileRegion* region = FRegions.Regions(r);
        const QByteArray& bytes = region->data();
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            const uint32_t address = region->StartAddress() + uint32_t(pos);
            const uint16_t upper = uint16_t(address >> 16);
            if (upper != lastUpper) {
                addLine(ExtendedAddressLine(upper));
                lastUpper = upper;
            }
            // Each record ends at the next 16-byte boundary, so none crosses a 64 KiB boundary.
            // Example: a region at 0xFFF8 with 20 bytes gives 8 bytes at 0xFFF8, then an extended
            // address record for 1, then 12 bytes at 0x0000.
            const int toBoundary = 16 - int(address % 16);
            const int count = int(std::min<qsizetype>(toBoundary, bytes.size() - pos));
            addLine(RecordLine(0x00, uint16_t(address & 0xFFFF), bytes.constData() + pos, count));
            pos += count;
        }
    }
    // The comments follow the end record; LoadFromFile still collects them as ';' lines.
    addLine(RecordLine(0x01, 0, nullptr, 0));
    // Comments are written as ANSI text.
    for (const QString& comment : FComments)
        addLine(";" + TEncoding::ANSI()->Encode(comment));

    TQxReplacingFile::Write(AFileName, text);
}

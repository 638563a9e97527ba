// Intel HEX files: reading and writing them as a list of address regions plus comment
// lines, and linking regions into one contiguous stream.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// A memory stream of bytes that reads and writes itself as hexadecimal text.
class THexConverter : public QBuffer
{
public:
    THexConverter();

    // Two upper-case hexadecimal digits per byte; the position does not change.
    QString HexString() const;
    // Clears the stream, decodes the text pair by pair and rewinds. A pair that is no
    // hexadecimal number raises EConvertError; a single character left at the end is
    // ignored.
    void SetHexString(const QString& AValue);

    void Clear();
};

// One contiguous run of bytes at an address.
class THexFileRegion : public QBuffer
{
public:
    THexFileRegion();

    uint32_t StartAddress() const { return FStartAddress; }
    void SetStartAddress(uint32_t AValue) { FStartAddress = AValue; }
    // First address behind the region (may lie beyond 32 bits).
    qint64 EndAddress() const { return qint64(FStartAddress) + size(); }

    // Bytes and start address cleared.
    void Clear();
    // Copies bytes and address of ASource; the position is 0 afterwards.
    void Assign(const THexFileRegion& ASource);

private:
    uint32_t FStartAddress = 0;
};

enum THexFileRegionsLinkFillUpMode
{
    fmNever,
    fmOnlyRegionsExists,
    fmAlways
};

// Owning list of regions.
class THexFileRegions
{
public:
    THexFileRegions();
    ~THexFileRegions();
    THexFileRegions(const THexFileRegions&) = delete;
    THexFileRegions& operator=(const THexFileRegions&) = delete;

    int Count() const { return int(FItems.size()); }
    THexFileRegion* Regions(int AIndex) const;
    // Replaces the region at AIndex; the list owns ARegion and frees the one it held.
    void SetRegions(int AIndex, std::unique_ptr<THexFileRegion> ARegion);

    // A new empty region, appended / inserted at AIndex.
    THexFileRegion* Add();
    THexFileRegion* Insert(int AIndex);
    // Frees the region and returns the index it had, -1 when it is not in the list.
    int Remove(THexFileRegion* ARegion);
    void Delete(int AIndex);
    int IndexOf(const THexFileRegion* ARegion) const;
    void Clear();
    // By start address, ascending; regions with equal addresses keep their order.
    void Sort();
    // The first region with StartAddress <= AAddress < StartAddress + size; nullptr when
    // there is none.
    THexFileRegion* Locate(uint32_t AAddress) const;

    // Writes the regions into AStream from its current position, gaps filled with AFill.
    // Only regions that lie completely within [AStart, AStart + ASize) are linked, every
    // region when ASize < 1. A region goes to its address + AOffset, counted from the
    // position the stream had at the call. With fmAlways, or with fmOnlyRegionsExists
    // when something was linked, the output is filled up with AFill to ASize bytes.
    // Returns whether any region was linked; the stream ends at the furthest point
    // written.
    bool LinkToStream(QIODevice& AStream, uint8_t AFill, THexFileRegionsLinkFillUpMode AMode, qint64 ASize,
                      qint64 AStart, qint64 AOffset);
    // LinkToStream into a newly created file.
    bool LinkToFile(const QString& AFileName, uint8_t AFill, THexFileRegionsLinkFillUpMode AMode,
                    qint64 ASize, qint64 AStart, qint64 AOffset);

private:
    void CheckIndex(int AIndex, bool AAllowEnd) const;

    std::vector<std::unique_ptr<THexFileRegion>> FItems;
};

// Reads and writes Intel HEX files (record types 00, 01 and 04, comment lines).
class THexFileConverter
{
public:
    THexFileConverter();

    // Reads the file; nothing happens when it does not exist. A file without an
    // end-of-file record before its first invalid record leaves the converter empty.
    void LoadFromFile(const QString& AFileName);
    // Writes the regions and the comments; nothing is written when there are no regions.
    void SaveToFile(const QString& AFileName);
    void Clear();

    THexFileRegions& Regions() { return FRegions; }
    const THexFileRegions& Regions() const { return FRegions; }
    QStringList& Comments() { return FComments; }
    const QStringList& Comments() const { return FComments; }

private:
    THexFileRegions FRegions;
    QStringList FComments;
    THexConverter FConverter;
};

// Data files stored plain or compressed as a whole with bzip2 (".dcx.bz2", ".dsx.bz2",
// ...): the compressor hands a reading or writing routine either the file itself or an
// uncompressed copy in memory, chosen by the file's extension.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;
class TQxSimpleXML;

QX_DECLARE_EXCEPTION(EFileCompressorError, EQxException)

// Reads a document from the stream or writes one to it.
using TStreamActionFunc = std::function<void(QIODevice* AStream)>;

class TFileCompressor
{
public:
    // Largest uncompressed size accepted when loading: compressed files come from
    // outside, and a small file can expand to any size.
    static constexpr int64_t DefaultMaxDecompressedSize = int64_t(64) * 1024 * 1024;

    // True at creation; when false, compressed files are refused.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    int64_t MaxDecompressedSize() const { return FMaxDecompressedSize; }
    void SetMaxDecompressedSize(int64_t AValue) { FMaxDecompressedSize = AValue; }

    // Reads the file (a relative name is resolved against the program folder) through
    // ALoadFunc. A file that cannot be opened raises its file error unchanged; any other
    // failure, ALoadFunc's included, raises "Fehler beim dekomprimieren." around the
    // cause.
    void LoadFromFile(const QString& AFileName, const TStreamActionFunc& ALoadFunc);
    void LoadFromFile(const QString& AFileName, TQxSimpleXML& AXML);
    // The same for the bytes of a file already read (to check its authenticity first);
    // AFileName only decides the kind.
    void LoadFromData(const QString& AFileName, const QByteArray& AContent,
                      const TStreamActionFunc& ALoadFunc);
    void LoadFromData(const QString& AFileName, const QByteArray& AContent, TQxSimpleXML& AXML);
    // All bytes of a file; one that cannot be opened or read raises its file error.
    static QByteArray ReadFileBytes(const QString& AFileName);

    // Writes the file through ASaveFunc, by way of a temporary file that replaces the
    // old one only once complete. A name of an archive format, a compressed name while
    // compression is disabled, and a failure of the compression raise "Fehler beim
    // Komprimieren." around the cause; any other failure (of ASaveFunc, of a write, of the
    // replacement) is raised unchanged. The old file stays as it was.
    void SaveToFile(const QString& AFileName, const TStreamActionFunc& ASaveFunc);
    void SaveToFile(const QString& AFileName, TQxSimpleXML& AXML);

    // The extension (without period) of the name after its last extension was cut off;
    // when that is empty, the extension of the whole name: a.dsx.bz2 gives dsx, a.dcx
    // gives dcx, a.b.dcx gives b, a name without extension the empty text.
    static QString ExtractOriginalExt(const QString& AFileName);

private:
    enum TFileKind
    {
        fkPlain,
        fkCompressed,
        fkUnsupported
    };
    static TFileKind Classify(const QString& AFileName);
    void Load(const QString& AFileName, QIODevice* ASource, const TStreamActionFunc& ALoadFunc);
    QByteArray Decompress(QIODevice* ASource) const;
    static void Compress(const QByteArray& AData, QIODevice* ADest);

    bool FEnabled = true;
    int64_t FMaxDecompressedSize = DefaultMaxDecompressedSize;
};

// The program-wide compressor, created on the first call.
TFileCompressor& FileCompressor();

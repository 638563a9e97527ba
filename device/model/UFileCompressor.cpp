/*
 * Reads and writes data files either as they are or as bzip2 data, chosen by the name's extension
 * in Classify. LoadFromFile and LoadFromData both end in Load. For a compressed name, Load
 * decompresses the whole source into memory and hands ALoadFunc a read-only buffer over it; a
 * plain name gets the source itself. SaveToFile classifies the name first, then writes through a
 * TQxReplacingFile, compressing a memory copy built in full for compressed names. The two stream
 * holders tie each bzip2 stream's end call to scope exit, so a thrown error still releases it.
 */
#include "UFileCompressor.h"

#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxXML.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <bzlib.h>

namespace {

QString SFormatNotSupported()
{
    return QCoreApplication::translate("UFileCompressor", "Das angegebene Format wird nicht unterstützt.");
}

QString SCompressionNotSupported()
{
    return QCoreApplication::translate("UFileCompressor", "Komprimierte Formate werden nicht unterstützt.");
}

QString SDecompressFailed()
{
    return QCoreApplication::translate("UFileCompressor", "Fehler beim dekomprimieren.");
}

QString SCompressFailed()
{
    return QCoreApplication::translate("UFileCompressor", "Fehler beim Komprimieren.");
}

QString SDataDamaged()
{
    return QCoreApplication::translate("UFileCompressor", "Die komprimierten Daten sind beschädigt.");
}

QString SDataTooLarge()
{
    return QCoreApplication::translate(
        "UFileCompressor", "Die dekomprimierten Daten überschreiten die zulässige Größe von %d Bytes.");
}

// Raises EFileCompressorError with the source name "TFileCompressor"; being [[noreturn]], it lets
// the switch in Load go without a break after the unsupported case.
[[noreturn]] void RaiseCompressorError(const QString& AMsg)
{
    throw EFileCompressorError(AMsg, QStringLiteral("TFileCompressor"));
}

constexpr int kBlockSize100k = 5; // blocks of 500 000 bytes, as "bzip2 -5" writes them
constexpr int kChunkSize = 64 * 1024;

// Frees a bzip2 stream however its use ends.
struct TDecompressStream
{
    bz_stream Stream{};
    // True only between a successful BZ2_bzDecompressInit and the matching end call, so End may
    // run any number of times, from Init as well as from the destructor.
    bool Open = false;

    // Used before the first stream and again after each finished one. If the init fails, Open is
    // already false, so the destructor does not end a stream that was never set up.
    void Init()
    {
        // Input left over from a stream that ended belongs to the next one.
        char* nextIn = Stream.next_in;
        const unsigned availIn = Stream.avail_in;
        End();
        Stream = bz_stream{};
        if (BZ2_bzDecompressInit(&Stream, 0, 0) != BZ_OK)
            throw EOutOfMemory(SOutOfMemory());
        Open = true;
        Stream.next_in = nextIn;
        Stream.avail_in = availIn;
    }
    void End()
    {
        if (Open)
            BZ2_bzDecompressEnd(&Stream);
        Open = false;
    }
    ~TDecompressStream() { End(); }
};

struct TCompressStream
{
    bz_stream Stream{};
    // A failed init throws from the constructor, so the destructor, and with it BZ2_bzCompressEnd,
    // never runs for a stream that was not set up.
    TCompressStream()
    {
        if (BZ2_bzCompressInit(&Stream, kBlockSize100k, 0, 0) != BZ_OK)
            throw EOutOfMemory(SOutOfMemory());
    }
    ~TCompressStream() { BZ2_bzCompressEnd(&Stream); }
};

} // namespace

// Looks only at the text after the last period, with case ignored. "a.DSX.BZ2" is compressed and
// "a.tar.gz" unsupported (gz). "data.v2/file" is plain, because a slash or backslash after the
// period shows that it belongs to a folder name.
TFileCompressor::TFileKind TFileCompressor::Classify(const QString& AFileName)
{
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fkPlain;
    const QString ext = AFileName.mid(dot + 1);
    if (ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\')))
        return fkPlain;
    static const char* const kCompressed[] = {"bz2", "bzip2"};
    static const char* const kUnsupported[] = {"z", "gz", "tgz", "zip", "rar", "tar"};
    for (const char* name : kCompressed)
        if (ext.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return fkCompressed;
    for (const char* name : kUnsupported)
        if (ext.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return fkUnsupported;
    return fkPlain;
}

// extOf applies the same period-and-slash test as Classify and reports through ADot where the
// extension starts, -1 for none. For "dir.x/a.bz2" the last extension is bz2; the remaining
// "dir.x/a" has none because of the slash, so bz2 is returned.
QString TFileCompressor::ExtractOriginalExt(const QString& AFileName)
{
    const auto extOf = [](const QString& AName, qsizetype& ADot) {
        ADot = AName.lastIndexOf(QLatin1Char('.'));
        if (ADot < 0)
            return QString();
        const QString ext = AName.mid(ADot + 1);
        if (ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\'))) {
            ADot = -1;
            return QString();
        }
        return ext;
    };
    qsizetype dot = -1;
    const QString last = extOf(AFileName, dot);
    if (dot < 0)
        return QString();
    qsizetype innerDot = -1;
    const QString inner = extOf(AFileName.left(dot), innerDot);
    return inner.isEmpty() ? last : inner;
}

QByteArray TFileCompressor::ReadFileBytes(const QString& AFileName)
{
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    QFile file(fileName);
    QxOpenFile(file, QIODevice::ReadOnly);
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EReadError(SReadError());
    return content;
}

// Runs one bzip2 stream after another over the source until its bytes end exactly at a stream's
// end, and returns everything decompressed. Any bytes after a finished stream start a new one, so
// anything there that is not bzip2 data raises the damaged-data error.
QByteArray TFileCompressor::Decompress(QIODevice* ASource) const
{
    TDecompressStream bz;
    bz.Init();
    QByteArray input(kChunkSize, Qt::Uninitialized);
    char output[kChunkSize];
    QByteArray result;
    bool eof = false;
    const auto refill = [&] {
        const qint64 count = ASource->read(input.data(), input.size());
        if (count < 0)
            throw EReadError(SReadError());
        if (count == 0) {
            eof = true;
            return;
        }
        bz.Stream.next_in = input.data();
        bz.Stream.avail_in = unsigned(count);
    };
    for (;;) {
        if (bz.Stream.avail_in == 0 && !eof)
            refill();
        bz.Stream.next_out = output;
        bz.Stream.avail_out = kChunkSize;
        const int rc = BZ2_bzDecompress(&bz.Stream);
        const int produced = kChunkSize - int(bz.Stream.avail_out);
        if (rc != BZ_OK && rc != BZ_STREAM_END)
            RaiseCompressorError(SDataDamaged());
        // The check comes before the append, so the result never exceeds the limit. With the
        // default of 67 108 864 bytes, 67 100 000 bytes held plus a 65 536-byte step gives 67 165
        // 536 and raises.
        if (int64_t(result.size()) + produced > FMaxDecompressedSize)
            RaiseCompressorError(Format(SDataTooLarge(), static_cast<long long>(FMaxDecompressedSize)));
        result.append(output, produced);
        if (rc == BZ_STREAM_END) {
            // Streams may follow one another, as the bzip2 tool writes them.
            if (bz.Stream.avail_in == 0 && !eof)
                refill();
            if (bz.Stream.avail_in == 0)
                return result;
            bz.Init();
            continue;
        }
        // With no output, no input left and the source exhausted, the decoder cannot reach its
        // stream end; without this check the loop would never finish.
        if (produced == 0 && bz.Stream.avail_in == 0 && eof)
            RaiseCompressorError(SDataDamaged()); // the data end inside a stream
    }
}

// Compresses the whole array as one stream, with BZ_FINISH from the first call. bzip2 answers
// BZ_FINISH_OK while output remains and BZ_STREAM_END once the last bytes are out, so each pass
// drains one 64 KiB chunk into ADest. A short write counts as a write error.
void TFileCompressor::Compress(const QByteArray& AData, QIODevice* ADest)
{
    TCompressStream bz;
    bz.Stream.next_in = const_cast<char*>(AData.constData());
    bz.Stream.avail_in = unsigned(AData.size());
    char output[kChunkSize];
    for (;;) {
        bz.Stream.next_out = output;
        bz.Stream.avail_out = kChunkSize;
        const int rc = BZ2_bzCompress(&bz.Stream, BZ_FINISH);
        if (rc != BZ_FINISH_OK && rc != BZ_STREAM_END)
            throw EWriteError(SWriteError());
        const qint64 produced = kChunkSize - qint64(bz.Stream.avail_out);
        if (produced > 0 && ADest->write(output, produced) != produced)
            throw EWriteError(SWriteError());
        if (rc == BZ_STREAM_END)
            return;
    }
}

// Chooses by name, not content: a plain name passes ASource to ALoadFunc untouched, while a
// compressed one is decompressed in full first, within FMaxDecompressedSize. Every exception from
// inside, ALoadFunc's and the compressor's own included, leaves as EFileCompressorError with the
// decompress-failed text.
void TFileCompressor::Load(const QString& AFileName, QIODevice* ASource, const TStreamActionFunc& ALoadFunc)
{
    try {
        switch (Classify(AFileName)) {
        case fkUnsupported:
            RaiseCompressorError(SFormatNotSupported());
        case fkPlain:
            ALoadFunc(ASource);
            break;
        case fkCompressed: {
            if (!FEnabled)
                RaiseCompressorError(SCompressionNotSupported());
            QByteArray data = Decompress(ASource);
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            ALoadFunc(&buffer);
            break;
        }
        }
    } catch (...) {
        RaiseCompressorError(SDecompressFailed());
    }
}

// The name is classified in its absolute form, where the slash test rules out periods in folder
// names. Opening happens outside Load, so an open failure escapes its wrapping.
void TFileCompressor::LoadFromFile(const QString& AFileName, const TStreamActionFunc& ALoadFunc)
{
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    QFile file(fileName);
    QxOpenFile(file, QIODevice::ReadOnly);
    Load(fileName, &file, ALoadFunc);
}

void TFileCompressor::LoadFromFile(const QString& AFileName, TQxSimpleXML& AXML)
{
    LoadFromFile(AFileName, [&AXML](QIODevice* AStream) { AXML.LoadFromStream(AStream); });
}

void TFileCompressor::LoadFromData(const QString& AFileName, const QByteArray& AContent,
                                   const TStreamActionFunc& ALoadFunc)
{
    QByteArray content = AContent;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    Load(AFileName, &buffer, ALoadFunc);
}

void TFileCompressor::LoadFromData(const QString& AFileName, const QByteArray& AContent, TQxSimpleXML& AXML)
{
    LoadFromData(AFileName, AContent, [&AXML](QIODevice* AStream) { AXML.LoadFromStream(AStream); });
}

void TFileCompressor::SaveToFile(const QString& AFileName, const TStreamActionFunc& ASaveFunc)
{
    const QString fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    // The name is classified before anything is written, and the content goes to a
    // temporary file: a refused name or a failed write leaves an existing file intact.
    const TFileKind kind = Classify(fileName);
    try {
        if (kind == fkUnsupported)
            RaiseCompressorError(SFormatNotSupported());
        if (kind == fkCompressed && !FEnabled)
            RaiseCompressorError(SCompressionNotSupported());
    } catch (...) {
        RaiseCompressorError(SCompressFailed());
    }
    // Only a failure of the compression itself says so; the routine's own errors and those
    // of the file (a write, the replacement of the old file) pass unchanged.
    TQxReplacingFile file(fileName);
    file.Save([&](QIODevice& AFile) {
        if (kind == fkPlain) {
            ASaveFunc(&AFile);
            return;
        }
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        ASaveFunc(&buffer);
        buffer.close();
        try {
            Compress(data, &AFile);
        } catch (...) {
            RaiseCompressorError(SCompressFailed());
        }
    });
}

void TFileCompressor::SaveToFile(const QString& AFileName, TQxSimpleXML& AXML)
{
    SaveToFile(AFileName, [&AXML](QIODevice* AStream) { AXML.SaveToStream(AStream); });
}

// A function-local static, created on the first call and, as C++ guarantees, only once even when
// first calls overlap; settings made through it hold for every later caller.
TFileCompressor& FileCompressor()
{
    static TFileCompressor instance;
    return instance;
}

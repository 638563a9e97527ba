/*
 * Provides UTF-32 encodings, byte-order-mark detection, a buffered text reader and writer over a
 * QIODevice, and assorted string functions. The two UTF-32 instances are created lazily in atomic
 * slots and registered as standard encodings, so owners never delete them; FreeEncodings drops
 * them. TQxStringAccessor has one text buffer that serves either reading or writing, as
 * FBufferUsage says. SetBufferUsage flushes or repositions the stream before each switch, and
 * GetBookmark turns the buffer state back into a byte position. Reads decode the stream piece by
 * piece through DecodeChunk, carrying incomplete sequences in FPending and each unit's byte offset
 * in FOffsets.
 */
#include "UQxStringUtils.h"

#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

[[noreturn]] void RaiseAccessorError(const QString& AMsg)
{
    throw EQxStringAccessorError(AMsg, QStringLiteral("TQxStringAccessor"));
}

// Appends one UTF-32 value as UTF-16: below 0x10000 one unit, else a surrogate pair;
// values beyond U+10FFFF are no characters and give U+FFFD.
void AppendUTF32(QString& AChars, uint32_t AValue, QList<qint64>* AOffsets, qint64 AOffset)
{
    // Each appended unit gets the same offset, so both halves of a pair point at the first byte of
    // the value.
    auto put = [&](char16_t AUnit) {
        AChars.append(QChar(AUnit));
        if (AOffsets)
            AOffsets->append(AOffset);
    };
    if (AValue < 0x10000) {
        put(char16_t(AValue));
    } else if (AValue > 0x10FFFF) {
        put(kReplacement);
    } else {
        // E.g. U+1F600: 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D, its lower
        // ten bits 0x200 give 0xDE00.
        put(char16_t(0xD800 | (((AValue - 0x10000) >> 10) & 0x3FF)));
        put(char16_t(0xDC00 | (AValue & 0x3FF)));
    }
}

// Code points of a UTF-16 text: surrogate pairs joined, lone surrogates as their value.
template <class F> void ForEachUTF32(QStringView AText, F&& AFunc)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        // A high surrogate at the end or before a non-low unit passes alone, as does any lone low
        // surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            AFunc(uint32_t(QChar::surrogateToUcs4(c, AText[i + 1].unicode())));
            ++i;
        } else {
            AFunc(uint32_t(c));
        }
    }
}

char16_t UpperASCII(char16_t AChar)
{
    // Only a–z change, so case folding in this file never alters length or indices.
    return (AChar >= u'a' && AChar <= u'z') ? char16_t(AChar - 32) : AChar;
}

char16_t LowerASCII(char16_t AChar)
{
    return (AChar >= u'A' && AChar <= u'Z') ? char16_t(AChar + 32) : AChar;
}

QString UpperCaseASCII(const QString& AText)
{
    QString result = AText;
    for (QChar& c : result)
        c = QChar(UpperASCII(c.unicode()));
    return result;
}

QString LowerCaseASCII(const QString& AText)
{
    QString result = AText;
    for (QChar& c : result)
        c = QChar(LowerASCII(c.unicode()));
    return result;
}

std::atomic<TEncoding*> gUTF32{nullptr};
std::atomic<TEncoding*> gBigEndianUTF32{nullptr};

// Lock-free creation. The instance is registered as standard before it is published, so no caller
// can see it unregistered.
template <class T> TEncoding* SharedInstance(std::atomic<TEncoding*>& ASlot)
{
    TEncoding* current = ASlot.load(std::memory_order_acquire);
    if (current)
        return current;
    auto* created = new T;
    TEncoding::RegisterStandardEncoding(created);
    TEncoding* expected = nullptr;
    // On failure compare_exchange_strong loads the winner's pointer into expected, which is
    // returned below.
    if (ASlot.compare_exchange_strong(expected, created, std::memory_order_acq_rel))
        return created;
    // Another thread was first: keep its instance.
    TEncoding::UnregisterStandardEncoding(created);
    delete created;
    return expected;
}

void FreeShared(std::atomic<TEncoding*>& ASlot)
{
    // Taking the pointer out first means a second call finds null; the next SharedInstance call
    // creates a fresh instance.
    TEncoding* instance = ASlot.exchange(nullptr, std::memory_order_acq_rel);
    if (instance) {
        TEncoding::UnregisterStandardEncoding(instance);
        delete instance;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// UTF-32

qsizetype TQxUTF32Encoding::GetByteCount(QStringView AChars) const
{
    qsizetype count = 0;
    ForEachUTF32(AChars, [&](uint32_t) { count += 4; });
    return count;
}

qsizetype TQxUTF32Encoding::GetBytes(QStringView AChars, char* ABytes, qsizetype AByteCapacity) const
{
    qsizetype count = 0;
    ForEachUTF32(AChars, [&](uint32_t AValue) {
        // Only units that fit whole are written, but count keeps growing. E.g. 3 code points with
        // capacity 10 write 8 bytes and return 12.
        if (count + 4 <= AByteCapacity)
            WriteUnit(AValue, ABytes + count);
        count += 4;
    });
    return count;
}

qsizetype TQxUTF32Encoding::GetCharCount(QByteArrayView ABytes) const
{
    const auto* data = reinterpret_cast<const uint8_t*>(ABytes.data());
    qsizetype count = 0;
    for (qsizetype u = 0; u < ABytes.size() / 4; ++u) {
        const uint32_t value = ReadUnit(data + 4 * u);
        // Supplementary values need a surrogate pair; all others, including values beyond U+10FFFF
        // that become U+FFFD, take one unit.
        count += (value >= 0x10000 && value <= 0x10FFFF) ? 2 : 1;
    }
    return count;
}

qsizetype TQxUTF32Encoding::GetChars(QByteArrayView ABytes, QChar* AChars, qsizetype ACharCapacity) const
{
    QString text;
    DecodeChunk(ABytes, true, text);
    const qsizetype count = std::min<qsizetype>(text.size(), std::max<qsizetype>(ACharCapacity, 0));
    std::copy_n(text.constData(), count, AChars);
    return count;
}

qsizetype TQxUTF32Encoding::DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars,
                                        QList<qint64>* AOffsets, qint64 ABase) const
{
    const auto* data = reinterpret_cast<const uint8_t*>(ABytes.data());
    const qsizetype units = ABytes.size() / 4;
    AChars.reserve(AChars.size() + units);
    for (qsizetype u = 0; u < units; ++u)
        AppendUTF32(AChars, ReadUnit(data + 4 * u), AOffsets, ABase + 4 * u);
    // E.g. 10 bytes give 2 characters and return 10 with AFinal, 8 without.
    return AFinal ? ABytes.size() : units * 4;
}

uint32_t TQxUTF32Encoding::ReadUnit(const uint8_t* AData) const
{
    return uint32_t(AData[0]) | (uint32_t(AData[1]) << 8) | (uint32_t(AData[2]) << 16) |
           (uint32_t(AData[3]) << 24);
}

void TQxUTF32Encoding::WriteUnit(uint32_t AValue, char* AOut) const
{
    AOut[0] = char(AValue & 0xFF);
    AOut[1] = char((AValue >> 8) & 0xFF);
    AOut[2] = char((AValue >> 16) & 0xFF);
    AOut[3] = char((AValue >> 24) & 0xFF);
}

uint32_t TQxBigEndianUTF32Encoding::ReadUnit(const uint8_t* AData) const
{
    return (uint32_t(AData[0]) << 24) | (uint32_t(AData[1]) << 16) | (uint32_t(AData[2]) << 8) |
           uint32_t(AData[3]);
}

void TQxBigEndianUTF32Encoding::WriteUnit(uint32_t AValue, char* AOut) const
{
    AOut[0] = char((AValue >> 24) & 0xFF);
    AOut[1] = char((AValue >> 16) & 0xFF);
    AOut[2] = char((AValue >> 8) & 0xFF);
    AOut[3] = char(AValue & 0xFF);
}

// ---------------------------------------------------------------------------------------
// TQxEncodingHelper

TEncoding* TQxEncodingHelper::UTF32()
{
    return SharedInstance<TQxUTF32Encoding>(gUTF32);
}

TEncoding* TQxEncodingHelper::BigEndianUTF32()
{
    return SharedInstance<TQxBigEndianUTF32Encoding>(gBigEndianUTF32);
}

void TQxEncodingHelper::FreeEncodings()
{
    FreeShared(gUTF32);
    FreeShared(gBigEndianUTF32);
}

// An empty preamble always matches, with size 0.
bool TQxEncodingHelper::ContainsPreamble(QByteArrayView ABuffer, QByteArrayView APreamble)
{
    return ABuffer.size() >= APreamble.size() && ABuffer.startsWith(APreamble);
}

int TQxEncodingHelper::GetBufferEncoding(QByteArrayView ABuffer, TEncoding*& AEncoding, bool AUseDefault)
{
    // A given encoding is kept whatever the buffer holds; the result only says whether its own
    // mark is there to skip.
    if (AEncoding) {
        const QByteArray preamble = AEncoding->GetPreamble();
        return ContainsPreamble(ABuffer, preamble) ? int(preamble.size()) : 0;
    }
    // The first candidate whose mark starts the buffer wins, so the order decides whenever one
    // mark begins another.
    TEncoding* const candidates[] = {TEncoding::UTF8(), UTF32(), BigEndianUTF32(), TEncoding::Unicode(),
                                     TEncoding::BigEndianUnicode()};
    for (TEncoding* candidate : candidates) {
        const QByteArray preamble = candidate->GetPreamble();
        if (ContainsPreamble(ABuffer, preamble)) {
            AEncoding = candidate;
            return int(preamble.size());
        }
    }
    // With no mark and AUseDefault false, AEncoding stays null.
    if (AUseDefault)
        AEncoding = TEncoding::ANSI();
    return 0;
}

void TQxEncodingHelper::GetUnicodeEncodings(QList<std::pair<QString, TEncoding*>>& AList)
{
    // The null entry stands for detection: GetBufferEncoding given null picks the encoding from
    // the mark.
    AList.append({SQxEncodingAutomatic(), nullptr});
    AList.append({QStringLiteral("UTF-8"), TEncoding::UTF8()});
    AList.append({QStringLiteral("UTF-16 (Little-Endian)"), TEncoding::Unicode()});
    AList.append({QStringLiteral("UTF-16 (Big-Endian)"), TEncoding::BigEndianUnicode()});
    AList.append({QStringLiteral("UTF-32 (Little-Endian)"), UTF32()});
    AList.append({QStringLiteral("UTF-32 (Big-Endian)"), BigEndianUTF32()});
}

// ---------------------------------------------------------------------------------------
// TQxStringAccessor

TQxStringAccessor::TQxStringAccessor(QIODevice* AStream, bool AOwnsStream, TEncoding* AEncoding,
                                     bool AOwnsEncoding, bool AUsePreamble)
{
    // A throwing constructor runs no destructor, so what Init already stored in the fields is
    // released here.
    try {
        Init(AStream, AOwnsStream, AEncoding, AOwnsEncoding, AUsePreamble);
    } catch (...) {
        ReleaseStream();
        if (FOwnsEncoding && !TEncoding::IsStandardEncoding(FEncoding))
            delete FEncoding;
        throw;
    }
}

TQxStringAccessor::TQxStringAccessor(const QString& AFileName, TQxStringAccess AAccess, TEncoding* AEncoding,
                                     bool AOwnsEncoding, bool AUsePreamble)
{
    // The catch below uses the arguments, because opening can fail before Init stores anything.
    const QString name = QxDirectoryUtils::RelativeToAbsFile(AFileName);
    try {
        switch (AAccess) {
        case saRead: {
            auto file = std::make_unique<QFile>(name);
            QxOpenFile(*file, QIODevice::ReadOnly);
            Init(file.release(), true, AEncoding, AOwnsEncoding, false);
            break;
        }
        case saWrite: {
            auto file = std::make_unique<QFile>(name);
            // saWrite only appends to an existing file; a missing one raises the same error
            // opening would, with the ENOENT text.
            if (!file->exists())
                throw EFOpenError(Format(SFOpenError(), name, SysErrorMessage(ENOENT)));
            QxOpenFile(*file, QIODevice::ReadWrite);
            Init(file.release(), true, AEncoding, AOwnsEncoding, AUsePreamble);
            SeekToEnd();
            break;
        }
        case saCreate:
            Init(new TQxReplacingFile(name), true, AEncoding, AOwnsEncoding, AUsePreamble);
            break;
        }
    } catch (...) {
        ReleaseStream();
        if (AEncoding && AOwnsEncoding && !TEncoding::IsStandardEncoding(AEncoding))
            delete AEncoding;
        throw;
    }
}

void TQxStringAccessor::Init(QIODevice* AStream, bool AOwnsStream, TEncoding* AEncoding, bool AOwnsEncoding,
                             bool AUsePreamble)
{
    FStream = AStream;
    FOwnsStream = AOwnsStream;
    FEncoding = AEncoding;
    // Only a given encoding can be owned; a detected one is a standard instance.
    FOwnsEncoding = AEncoding && AOwnsEncoding;
    CheckedStream();
    SeekStream(0);
    // A non-empty stream takes its encoding from its first bytes unless one was given, and
    // AUsePreamble is ignored. E.g. a leading EF BB BF sets FPreambleSize to 3, and reading starts
    // at byte 3.
    if (FStream->size() > 0) {
        const QByteArray head =
            ReadBytes(std::min<qint64>(TQxEncodingHelper::MaxPreambleSize, FStream->size()));
        FPreambleSize = TQxEncodingHelper::GetBufferEncoding(head, FEncoding, true);
        SeekStream(FPreambleSize);
    } else {
        if (!FEncoding)
            FEncoding = TEncoding::ANSI();
        if (AUsePreamble) {
            const QByteArray preamble = FEncoding->GetPreamble();
            WriteBytes(preamble);
            FPreambleSize = int(preamble.size());
        }
    }
    // In UTF-16 units: reads refill and writes flush in portions of this size.
    FBufferSize = 1024;
}

TQxStringAccessor::~TQxStringAccessor()
{
    // Ended by an exception, a created file is dropped and the old one stays; otherwise
    // the text is written out and a created file completed as Close() does.
    const bool unwinding = std::uncaught_exceptions() > FUncaughtExceptions;
    // unwinding counts only exceptions raised since FUncaughtExceptions was recorded; created is
    // set only for an owned TQxReplacingFile.
    auto* created = FOwnsStream ? dynamic_cast<TQxReplacingFile*>(FStream) : nullptr;
    try {
        // While unwinding, a created file gets no more text; any other stream still gets the
        // buffer.
        if (FStream && !(unwinding && created))
            FlushWrite(false);
        if (created && !unwinding)
            created->Commit();
    } catch (...) {
        // Only Close() reports failures.
    }
    // Released after the flush, which needs the stream; an owned standard encoding is still never
    // deleted.
    ReleaseStream();
    if (FOwnsEncoding && !TEncoding::IsStandardEncoding(FEncoding))
        delete FEncoding;
}

void TQxStringAccessor::ReleaseStream() noexcept
{
    if (FOwnsStream)
        delete FStream;
    FStream = nullptr;
    FOwnsStream = false;
}

void TQxStringAccessor::Close()
{
    if (!FStream)
        return;
    // Flush errors escape before anything is released; commit and close errors are held until the
    // end.
    FlushWrite(false);
    QString error;
    bool created = false;
    if (FOwnsStream) {
        if (auto* replacing = dynamic_cast<TQxReplacingFile*>(FStream)) {
            try {
                replacing->Commit();
            } catch (const EFCreateError& e) {
                created = true;
                error = e.Message();
            }
        } else if (auto* file = qobject_cast<QFileDevice*>(FStream)) {
            if (!file->flush())
                error = SWriteError();
            file->close();
        }
    }
    // Released before raising, so the accessor is closed even when Close throws, and a second
    // Close returns at once.
    ReleaseStream();
    FBuffer.clear();
    FOffsets.clear();
    FPending.clear();
    FBufferUsage = buNone;
    if (!error.isEmpty()) {
        if (created)
            throw EFCreateError(error);
        throw EWriteError(error);
    }
}

QIODevice* TQxStringAccessor::CheckedStream() const
{
    if (!FStream || !FStream->isOpen())
        throw EInvalidOperation(SNotSupported());
    return FStream;
}

QByteArray TQxStringAccessor::ReadBytes(qint64 ACount)
{
    QIODevice* stream = CheckedStream();
    // A negative count reads nothing; a short read shrinks the result, to empty at the end.
    QByteArray bytes(qsizetype(std::max<qint64>(ACount, 0)), Qt::Uninitialized);
    const qint64 got = stream->read(bytes.data(), bytes.size());
    if (got < 0)
        throw EReadError(SReadError());
    bytes.truncate(qsizetype(got));
    return bytes;
}

void TQxStringAccessor::WriteBytes(const QByteArray& ABytes)
{
    if (ABytes.isEmpty())
        return;
    if (CheckedStream()->write(ABytes) != ABytes.size()) {
        // A replacing file with a recorded error code raises its own error first; EWriteError
        // follows if that returns.
        if (const auto* file = dynamic_cast<TQxReplacingFile*>(FStream); file && file->WriteErrorCode() != 0)
            file->Raise(file->WriteErrorCode());
        throw EWriteError(SWriteError());
    }
}

void TQxStringAccessor::SeekStream(qint64 APosition)
{
    if (!CheckedStream()->seek(APosition))
        throw EReadError(SReadError());
}

void TQxStringAccessor::SetBufferUsage(TBufferUsage AUsage)
{
    if (AUsage == FBufferUsage)
        return;
    // The stream has been read ahead, so a switch from reading to writing first seeks back to the
    // bookmark.
    if (FBufferUsage == buWrite) {
        FlushWrite(false);
    } else if (FBufferUsage == buRead && AUsage == buWrite) {
        // Writing goes on where reading stopped, not behind the text read ahead.
        SeekStream(GetBookmark());
    }
    FBuffer.clear();
    FOffsets.clear();
    FPending.clear();
    FBufferIndex = 0;
    FBufferUsage = AUsage;
}

void TQxStringAccessor::FlushWrite(bool AKeepHighSurrogate)
{
    if (FBufferUsage != buWrite || FBuffer.isEmpty())
        return;
    qsizetype count = FBuffer.size();
    // A character split between two flushes is encoded whole with the next one.
    if (AKeepHighSurrogate && FBuffer.back().isHighSurrogate())
        --count;
    // count is 0 when the buffer holds only a high surrogate, which then waits for its low half.
    if (count == 0)
        return;
    WriteBytes(FEncoding->Encode(QStringView(FBuffer).left(count)));
    FBuffer.remove(0, count);
}

void TQxStringAccessor::FlushWriteBuffer()
{
    FlushWrite(false);
}

void TQxStringAccessor::Clear(bool AUsePreamble)
{
    SetBufferUsage(buNone);
    QIODevice* stream = CheckedStream();
    // Only files and QBuffer devices can be truncated.
    if (auto* file = qobject_cast<QFileDevice*>(stream)) {
        if (!file->resize(0))
            throw EWriteError(SWriteError());
    } else if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->buffer().clear();
    } else {
        throw ENotSupportedException(SNotSupported());
    }
    SeekStream(0);
    if (AUsePreamble) {
        const QByteArray preamble = FEncoding->GetPreamble();
        WriteBytes(preamble);
        FPreambleSize = int(preamble.size());
    } else {
        FPreambleSize = 0;
    }
}

bool TQxStringAccessor::Bof(bool AIgnoreBuffer)
{
    return CheckedStream()->pos() <= FPreambleSize && (AIgnoreBuffer || FBuffer.isEmpty());
}

bool TQxStringAccessor::Eof(bool AIgnoreBuffer)
{
    QIODevice* stream = CheckedStream();
    // Written text in the buffer does not count; only unread read-ahead holds off Eof.
    const bool unread = FBufferUsage == buRead && FBufferIndex < FBuffer.size();
    return stream->pos() >= stream->size() && (AIgnoreBuffer || !unread);
}

void TQxStringAccessor::SeekToBeginning()
{
    SetBufferUsage(buNone);
    SeekStream(FPreambleSize);
}

void TQxStringAccessor::SeekToEnd()
{
    SetBufferUsage(buNone);
    SeekStream(CheckedStream()->size());
}

TQxStringBookmark TQxStringAccessor::GetBookmark()
{
    const qint64 position = CheckedStream()->pos();
    switch (FBufferUsage) {
    case buRead:
        // With read-ahead left, the bookmark is the byte offset of the next unread unit; otherwise
        // it is the position minus the undecoded pending bytes.
        if (FBufferIndex < FBuffer.size())
            return FOffsets.at(FBufferIndex);
        return position - FPending.size();
    case buWrite:
        // Buffered text has not reached the stream yet, so its encoded size is added.
        return position + FEncoding->GetByteCount(FBuffer);
    case buNone:
        break;
    }
    return position;
}

void TQxStringAccessor::GoToBookmark(TQxStringBookmark ABookmark)
{
    SetBufferUsage(buNone);
    SeekStream(ABookmark);
}

void TQxStringAccessor::ReadChars(int ACount, QString& AChars, QList<qint64>& AOffsets)
{
    // The bytes of an incomplete character at the end of the stream are decoded as the
    // last bytes of a whole text are (Decode), so a read gives what loading the text as a
    // string gives: UTF-16 and UTF-32 drop 1 to 3 trailing bytes without an error.
    QIODevice* stream = CheckedStream();
    // Bytes per character for sizing reads: 2 in UTF-16, 4 in UTF-32. The max guards against a
    // result of 0.
    const qsizetype width = std::max<qsizetype>(FEncoding->GetByteCount(u"A"), 1);
    const qsizetype start = AChars.size();
    for (;;) {
        const qsizetype got = AChars.size() - start;
        if (ACount > 0 && got >= ACount)
            break;
        const qint64 available = stream->size() - stream->pos();
        if (available <= 0) {
            if (!FPending.isEmpty()) {
                FEncoding->DecodeChunk(FPending, true, AChars, &AOffsets, stream->pos() - FPending.size());
                FPending.clear();
            }
            break;
        }
        // E.g. UTF-16 with 1024 units wanted reads up to 2048 bytes; a negative ACount reads all
        // the rest at once.
        const qint64 wanted =
            ACount < 0 ? available
                       : std::min<qint64>(available, std::max<qint64>(1, qint64(ACount - got) * width));
        // Pending bytes sit just before the current position, so the chunk starts at pos minus
        // their count.
        const qint64 base = stream->pos() - FPending.size();
        const QByteArray bytes = ReadBytes(wanted);
        if (bytes.isEmpty())
            break;
        const QByteArray data = FPending + bytes;
        // Final only when the chunk reaches the end, so a sequence cut by the read size waits in
        // FPending.
        const bool atEnd = stream->pos() >= stream->size();
        const qsizetype consumed = FEncoding->DecodeChunk(data, atEnd, AChars, &AOffsets, base);
        FPending = data.mid(consumed);
    }
}

QString TQxStringAccessor::Read(int AChars)
{
    if (AChars == 0)
        return QString();
    SetBufferUsage(buRead);
    QString result;
    if (AChars > 0) {
        qsizetype take = std::min<qsizetype>(AChars, FBuffer.size() - FBufferIndex);
        result = FBuffer.mid(FBufferIndex, take);
        FBufferIndex += take;
        const qsizetype missing = AChars - take;
        if (missing > 0) {
            FBuffer.clear();
            FOffsets.clear();
            FBufferIndex = 0;
            // Small requests refill a whole portion. Larger ones read directly and keep only
            // surplus units, with their offsets, as read-ahead.
            if (FBufferSize > missing) {
                ReadChars(FBufferSize, FBuffer, FOffsets);
                take = std::min<qsizetype>(missing, FBuffer.size());
                result += FBuffer.left(take);
                FBufferIndex = take;
            } else {
                QString direct;
                QList<qint64> offsets;
                ReadChars(int(missing), direct, offsets);
                result += direct.left(missing);
                if (direct.size() > missing) {
                    FBuffer = direct.mid(missing);
                    FOffsets = offsets.mid(missing);
                }
            }
        }
    } else {
        result = FBuffer.mid(FBufferIndex);
        FBuffer.clear();
        FOffsets.clear();
        FBufferIndex = 0;
        QList<qint64> offsets;
        ReadChars(-1, result, offsets);
    }
    return result;
}

QString TQxStringAccessor::ReadBuffer(int AChars)
{
    const QString result = Read(AChars);
    // A short result means the stream ended early.
    if (AChars > 0 && result.size() < AChars)
        RaiseAccessorError(Format(SQxNotEnoughChars(), int(result.size()), AChars));
    return result;
}

bool TQxStringAccessor::TryReadChar(QChar& AChar)
{
    const QString text = Read(1);
    if (text.isEmpty())
        return false;
    AChar = text.at(0);
    return true;
}

QString TQxStringAccessor::ReadLine()
{
    struct TRestore
    {
        int& Size;
        int Saved;
        ~TRestore() { Size = Saved; }
    } restore{FBufferSize, FBufferSize};
    // With a portion of at least 2, Read(1) always goes through the buffer, and the step back
    // after "\r" relies on that.
    if (FBufferSize < 2)
        FBufferSize = 2;
    QString line;
    for (;;) {
        const QString text = Read(1);
        if (text.isEmpty())
            break;
        const QChar c = text.at(0);
        if (c == QLatin1Char('\n'))
            break;
        // "\r\n", "\n" and a lone "\r" end a line. E.g. "a\rb" gives "a", and "b" starts the next
        // line.
        if (c == QLatin1Char('\r')) {
            const QString next = Read(1);
            if (!next.isEmpty() && next.at(0) != QLatin1Char('\n'))
                --FBufferIndex; // read it again as the start of the next line
            break;
        }
        line.append(c);
    }
    return line;
}

QString TQxStringAccessor::ReadUntilEnd()
{
    return Read(-1);
}

QString TQxStringAccessor::ReadAll()
{
    SeekToBeginning();
    return ReadUntilEnd();
}

void TQxStringAccessor::Write(const QString& AString)
{
    SetBufferUsage(buWrite);
    FBuffer.append(AString);
    // Flushes once the buffer reaches FBufferSize units. A smaller rest waits for a later write, a
    // switch of usage, Close or the destructor.
    if (FBuffer.size() >= FBufferSize)
        FlushWrite(true);
}

void TQxStringAccessor::WriteLn(const QString& AString)
{
    Write(AString + QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------------------
// QxStringUtils

int QxStringUtils::SurrogatePairCount(const QString& S)
{
    int count = 0;
    // Counts well-formed pairs only: D800 D800 DC00 has one pair, starting at the second unit.
    for (qsizetype i = 0; i + 1 < S.size(); ++i) {
        if (S.at(i).isHighSurrogate() && S.at(i + 1).isLowSurrogate()) {
            ++count;
            ++i;
        }
    }
    return count;
}

int QxStringUtils::UTF16Length(const QString& S)
{
    // Code points, each lone surrogate counted as one: one emoji plus "a" has size 3 and gives 2.
    return int(S.size()) - SurrogatePairCount(S);
}

QString QxStringUtils::PCharToString(const QChar* ASource, int ACharCount)
{
    if (!ASource || ACharCount <= 0)
        return QString();
    return QString(ASource, ACharCount);
}

int QxStringUtils::StringToWideCharArray(const QString& S, QChar* ADest)
{
    // ADest needs room for S.size() + 1 units; the returned count leaves the terminating zero out.
    std::copy_n(S.constData(), S.size(), ADest);
    ADest[S.size()] = QChar(0);
    return int(S.size());
}

UCS4String QxStringUtils::StringToUTF32(const QString& S)
{
    UCS4String result;
    result.reserve(S.size() + 1);
    ForEachUTF32(S, [&](uint32_t AValue) { result.append(AValue); });
    result.append(0);
    return result;
}

QString QxStringUtils::UTF32ToString(const UCS4String& AValue)
{
    QString result;
    result.reserve(AValue.size());
    for (uint32_t value : AValue)
        AppendUTF32(result, value, nullptr, 0);
    return result;
}

QString QxStringUtils::LoadString(QIODevice* ASource, TEncoding* AEncoding)
{
    const QByteArray data = ASource->readAll();
    TEncoding* encoding = AEncoding;
    // A given encoding is kept, and its mark is skipped only if present. Otherwise a mark picks
    // the encoding, with ANSI when there is none.
    const int preamble = TQxEncodingHelper::GetBufferEncoding(data, encoding, true);
    return encoding->Decode(QByteArrayView(data).sliced(preamble));
}

QString QxStringUtils::LoadString(const QString& AFileName, TEncoding* AEncoding)
{
    QFile file(AFileName);
    QxOpenFile(file, QIODevice::ReadOnly);
    return LoadString(&file, AEncoding);
}

void QxStringUtils::SaveString(const QString& AString, QIODevice* ADestination, TEncoding* AEncoding)
{
    TEncoding* encoding = AEncoding ? AEncoding : TEncoding::ANSI();
    // The preamble is always written first; ANSI has none.
    const QByteArray bytes = encoding->GetPreamble() + encoding->Encode(AString);
    if (ADestination->write(bytes) != bytes.size())
        throw EWriteError(SWriteError());
}

void QxStringUtils::SaveString(const QString& AString, const QString& AFileName, TEncoding* AEncoding)
{
    TQxReplacingFile::Write(AFileName, [&](QIODevice& AFile) { SaveString(AString, &AFile, AEncoding); });
}

QString QxStringUtils::Extract(QString& AValue, int AIndex, int ACount)
{
    // Positions are 1-based. A start before 1 shortens the count: index -1 with count 4 becomes
    // index 1 with count 2.
    if (AIndex < 1) {
        ACount += AIndex - 1;
        AIndex = 1;
    }
    if (ACount <= 0 || AIndex > AValue.size())
        return QString();
    const QString result = AValue.mid(AIndex - 1, ACount);
    AValue.remove(AIndex - 1, result.size());
    return result;
}

QString QxStringUtils::Extract(QString& AValue, int ACount)
{
    return Extract(AValue, 1, ACount);
}

QString QxStringUtils::Extract(QString& AValue, const QString& ASeparator)
{
    // An empty or missing separator moves the whole value out and leaves AValue empty. Otherwise
    // the separator is dropped: "a,b,c" with "," gives "a" and leaves "b,c".
    const qsizetype pos = ASeparator.isEmpty() ? -1 : AValue.indexOf(ASeparator);
    if (pos < 0) {
        QString result;
        std::swap(result, AValue);
        return result;
    }
    const QString result = AValue.left(pos);
    AValue.remove(0, pos + ASeparator.size());
    return result;
}

bool QxStringUtils::MatchWildCardMask(const QString& AText, const QString& AMask, bool ACaseSensitive)
{
    const QString text = ACaseSensitive ? AText : LowerCaseASCII(AText);
    const QString mask = ACaseSensitive ? AMask : LowerCaseASCII(AMask);
    // Backtracking to the last asterisk tries every run it can stand for, in linear
    // steps per asterisk instead of one recursion per candidate position.
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    const qsizetype n = text.size(), m = mask.size();
    while (i < n) {
        // A run of asterisks acts as one; star holds the mask position after them, and mark holds
        // the text position they start at.
        if (j < m && mask.at(j) == QLatin1Char('*')) {
            while (j < m && mask.at(j) == QLatin1Char('*'))
                ++j;
            star = j;
            mark = i;
        } else if (j < m && (mask.at(j) == QLatin1Char('?') || mask.at(j) == text.at(i))) {
            ++i;
            ++j;
        } else if (star >= 0) {
            // On a mismatch the last asterisk absorbs one more character. E.g. "a*c" on "abbc":
            // 'c' fails at both 'b's, mark moves on, and it matches at index 3.
            j = star;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m && mask.at(j) == QLatin1Char('*'))
        ++j;
    return j == m;
}

QString QxStringUtils::WildCardReplace(const QString& AText, const QString& AOldPattern,
                                       const QString& ANewPattern, TReplaceFlags AFlags)
{
    const qsizetype star = AOldPattern.indexOf(QLatin1Char('*'));
    if (star < 0) {
        if (AOldPattern.isEmpty())
            return AText;
        const Qt::CaseSensitivity cs =
            AFlags.testFlag(rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        QString result = AText;
        if (AFlags.testFlag(rfReplaceAll))
            return result.replace(AOldPattern, ANewPattern, cs);
        const qsizetype pos = result.indexOf(AOldPattern, 0, cs);
        if (pos >= 0)
            result.replace(pos, AOldPattern.size(), ANewPattern);
        return result;
    }
    const bool ignoreCase = AFlags.testFlag(rfIgnoreCase);
    // ASCII upper-casing keeps indices, so positions found in the copies cut the original text.
    const QString search = ignoreCase ? UpperCaseASCII(AText) : AText;
    const QString head = ignoreCase ? UpperCaseASCII(AOldPattern.left(star)) : AOldPattern.left(star);
    const QString tail = ignoreCase ? UpperCaseASCII(AOldPattern.mid(star + 1)) : AOldPattern.mid(star + 1);
    QString result;
    qsizetype pos = 0;
    for (;;) {
        // Only the first asterisk is special; an empty tail stops at once and leaves the text
        // unchanged.
        const qsizetype h = search.indexOf(head, pos);
        if (h < 0 || tail.isEmpty())
            break;
        const qsizetype t = search.indexOf(tail, h + head.size());
        if (t < 0)
            break;
        result += AText.mid(pos, h - pos);
        result += ANewPattern;
        // A match runs from the head to the first tail after it. E.g. "a*c" to "X" on "abcabc"
        // with rfReplaceAll matches 0–2 and 3–5, giving "XX".
        pos = t + tail.size();
        if (!AFlags.testFlag(rfReplaceAll))
            break;
    }
    result += AText.mid(pos);
    return result;
}

int QxStringUtils::PosOfFirstNumber(const QString& AText)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // isNumber also accepts numerals of other scripts; positions are 1-based, and 0 means
        // none.
        if (AText.at(i).isNumber())
            return int(i + 1);
    }
    return 0;
}

int QxStringUtils::PosOfFirstNonNumber(const QString& AText)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (!AText.at(i).isNumber())
            return int(i + 1);
    }
    return 0;
}

int QxStringUtils::CompareText(QStringView AText1, QStringView AText2)
{
    const qsizetype count = std::min(AText1.size(), AText2.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int c1 = UpperASCII(AText1[i].unicode());
        const int c2 = UpperASCII(AText2[i].unicode());
        // The difference of ASCII-folded units; only the sign matters, and a prefix sorts first.
        if (c1 != c2)
            return c1 - c2;
    }
    return int(AText1.size() - AText2.size());
}

namespace {

// The run of numeric characters from the 0-based position as a 32-bit integer; a run
// that is no valid integer (too long, digits of other scripts) counts as 0.
int32_t NumberRun(const QString& AText, qsizetype APos)
{
    qsizetype end = APos;
    while (end < AText.size() && AText.at(end).isNumber())
        ++end;
    int64_t value = 0;
    for (qsizetype i = APos; i < end; ++i) {
        const char16_t c = AText.at(i).unicode();
        // A non-ASCII numeral makes the whole run 0, as does a value beyond INT32_MAX.
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        if (value > INT32_MAX)
            return 0;
    }
    return int32_t(value);
}

} // namespace

int QxStringUtils::NaturalCompareText(const QString& AText1, const QString& AText2)
{
    const int p1 = PosOfFirstNumber(AText1);
    const int p2 = PosOfFirstNumber(AText2);
    // Numbers are compared only when the first digit sits at the same position in both. "file9"
    // and "file10" give 9 - 10 = -1; "a10" and "ab2" fall back to CompareText.
    if (p1 > 0 && p1 == p2) {
        const int prefix = CompareText(QStringView(AText1).left(p1 - 1), QStringView(AText2).left(p2 - 1));
        if (prefix != 0)
            return prefix;
        // Both runs are non-negative, so the difference cannot overflow.
        return NumberRun(AText1, p1 - 1) - NumberRun(AText2, p2 - 1);
    }
    return CompareText(AText1, AText2);
}

QString QxStringUtils::Excerpt(const QString& AText, qsizetype AMaxLength)
{
    if (AText.size() <= AMaxLength)
        return AText;
    qsizetype length = std::max<qsizetype>(AMaxLength, 0);
    // Never splits a pair, and the ellipsis U+2026 is added after. E.g. max 5 on 9 units keeps 5
    // units, or 4 if the 5th is a high surrogate; a negative max gives the ellipsis alone.
    if (length > 0 && AText.at(length - 1).isHighSurrogate())
        --length;
    return AText.left(length) + QChar(0x2026);
}

int QxStringUtils::IndexTextStart(const QString& AText, const QStringList& AList)
{
    for (int i = 0; i < AList.size(); ++i) {
        // The first entry that begins the text wins, so an earlier short entry hides a later
        // longer one.
        if (AText.startsWith(AList.at(i), Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

int QxStringUtils::LevenshteinDistance(const QString& AValue1, const QString& AValue2,
                                       TQxLevenshteinOptions AOptions)
{
    const qsizetype n1 = AValue1.size(), n2 = AValue2.size();
    const qsizetype longer = std::max(n1, n2);
    auto result = [&](qsizetype ADistance) {
        // A whole percentage of the longer length: "kitten" and "sitting" are 3 apart, and 300 / 7
        // gives 42.
        if (AOptions.testFlag(loPercentResult))
            return longer == 0 ? 0 : int(ADistance * 100 / longer);
        return int(ADistance);
    };
    if (n1 == 0 || n2 == 0)
        return result(longer);
    const bool caseSensitive = AOptions.testFlag(loCaseSensitive);
    auto same = [&](qsizetype i, qsizetype j) {
        const char16_t a = AValue1.at(i).unicode(), b = AValue2.at(j).unicode();
        return caseSensitive ? a == b : UpperASCII(a) == UpperASCII(b);
    };
    // Three rows: the one two steps back is needed for transpositions.
    std::vector<qsizetype> before(n2 + 1), previous(n2 + 1), current(n2 + 1);
    for (qsizetype j = 0; j <= n2; ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= n1; ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= n2; ++j) {
            const qsizetype cost = same(i - 1, j - 1) ? 0 : 1;
            qsizetype value = std::min({previous[j - 1] + cost, previous[j] + 1, current[j - 1] + 1});
            // Makes "ab" and "ba" one edit apart instead of two.
            if (AOptions.testFlag(loUseDamerau) && i >= 2 && j >= 2 && same(i - 1, j - 2) &&
                same(i - 2, j - 1))
                value = std::min(value, before[j - 2] + 1);
            current[j] = value;
        }
        // Rotates rows without copying; the old before becomes the next current and is
        // overwritten.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return result(previous[n2]);
}

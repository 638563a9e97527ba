/*
 * Implements a QIODevice that reads and writes directly in caller-owned memory, and a reader that
 * hands out a stream in fixed-size chunks. The memory stream is opened unbuffered, so its position
 * maps straight to an offset in the memory, and readData and writeData clip each transfer at the
 * end of the buffer. Both classes use ReadFully, because a single QIODevice::read may deliver
 * fewer bytes than requested.
 */
#include "UQxStreams.h"

#include "UQxExceptions.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxSystem.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Reads exactly ACount bytes into AData; false when the stream ends before.
bool ReadFully(QIODevice* AStream, char* AData, qint64 ACount)
{
    qint64 done = 0;
    while (done < ACount) {
        // A short read is followed by another read for the rest, so a device that delivers in
        // pieces still fills AData. A result of 0 or -1 means end of data or error, and ends the
        // read with false.
        const qint64 n = AStream->read(AData + done, ACount - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxBufferAdapterStream

TQxBufferAdapterStream::TQxBufferAdapterStream(void* ABuffer, qint64 ASize)
{
    SetBuffer(ABuffer, ASize);
}

TQxBufferAdapterStream::TQxBufferAdapterStream(const void* ABuffer, qint64 ASize)
{
    SetBuffer(ABuffer, ASize);
}

TQxBufferAdapterStream::TQxBufferAdapterStream(QByteArray& AArray)
{
    SetBuffer(AArray);
}

void TQxBufferAdapterStream::Attach(char* ABuffer, qint64 ASize, bool AWritable)
{
    FMemory = ABuffer;
    // A null buffer or a non-positive size gives an empty stream. Every later read and write then
    // computes a count of 0 or below and transfers nothing.
    FSize = ABuffer && ASize > 0 ? ASize : 0;
    // Unbuffered sends every read straight to readData, so QIODevice keeps no read-ahead copy, and
    // changes the owner makes to the memory are seen by the next read.
    const OpenMode mode = (AWritable ? ReadWrite : ReadOnly) | Unbuffered;
    // When SetBuffer later swaps the memory with the same mode, the device stays open and keeps
    // its position, even if that position now lies past the new end.
    if (!isOpen()) {
        open(mode);
    } else if (openMode() != mode) {
        // Switching between writable and read-only memory keeps the position.
        const qint64 position = pos();
        // close() resets the position to 0, which is why it is saved before the reopen and
        // restored after it.
        close();
        open(mode);
        seek(position);
    }
}

void TQxBufferAdapterStream::SetBuffer(void* ABuffer, qint64 ASize)
{
    Attach(static_cast<char*>(ABuffer), ASize, true);
}

void TQxBufferAdapterStream::SetBuffer(const void* ABuffer, qint64 ASize)
{
    // Never written through: the device is read-only.
    Attach(const_cast<char*>(static_cast<const char*>(ABuffer)), ASize, false);
}

void TQxBufferAdapterStream::SetBuffer(QByteArray& AArray)
{
    // data() on a non-const QByteArray detaches any shared copy first, so writes through the
    // stream change only AArray.
    Attach(AArray.data(), AArray.size(), true);
}

void TQxBufferAdapterStream::SetSize(qint64 AValue)
{
    Q_UNUSED(AValue);
    // The buffer is owned by the caller and cannot be resized from here, so every call raises.
    throw EQxException(SQxFunctionNotAllowed(), QStringLiteral("TQxBufferAdapterStream"));
}

qint64 TQxBufferAdapterStream::Write(const void* ABuffer, qint64 ACount)
{
    // Rejecting these cases up front lets the method return 0 instead of relying on
    // QIODevice::write's -1 and warning for a read-only device.
    if (ACount <= 0 || pos() < 0 || !isWritable())
        return 0;
    const qint64 n = write(static_cast<const char*>(ABuffer), ACount);
    return n < 0 ? 0 : n;
}

bool TQxBufferAdapterStream::seek(qint64 APos)
{
    // Positions beyond the end are allowed; reads there give nothing, writes write nothing.
    return QIODevice::seek(APos);
}

qint64 TQxBufferAdapterStream::readData(char* AData, qint64 AMaxSize)
{
    // For example, with FSize 10 and position 8, a request for 5 bytes copies 2. At position 12
    // the count is negative, so the method returns 0 and QIODevice sees no data.
    const qint64 n = std::min(AMaxSize, FSize - pos());
    if (n <= 0)
        return 0;
    std::memcpy(AData, FMemory + pos(), size_t(n));
    return n;
}

qint64 TQxBufferAdapterStream::writeData(const char* AData, qint64 ASize)
{
    // Writes are cut at the end of the memory in the same way, so QIODevice::write reports fewer
    // bytes than were offered.
    const qint64 n = std::min(ASize, FSize - pos());
    if (n <= 0)
        return 0;
    std::memcpy(FMemory + pos(), AData, size_t(n));
    return n;
}

void TQxBufferAdapterStream::LoadFromStream(QIODevice* AStream)
{
    // A source that cannot be positioned at its start raises EReadError before anything is copied.
    if (!AStream || !AStream->seek(0))
        throw EReadError(SReadError());
    // Extra source bytes are ignored. A shorter source leaves the rest of the memory as it was.
    // The copy goes straight into FMemory, so this stream's own position does not move.
    const qint64 n = std::min(AStream->size(), FSize);
    if (n > 0 && !ReadFully(AStream, FMemory, n))
        throw EReadError(SReadError());
}

void TQxBufferAdapterStream::LoadFromFile(const QString& AFileName)
{
    QFile file(AFileName);
    // QFile closes the file when it goes out of scope, including when LoadFromStream raises.
    QxOpenFile(file, QIODevice::ReadOnly);
    LoadFromStream(&file);
}

void TQxBufferAdapterStream::SaveToStream(QIODevice* AStream) const
{
    // An empty memory returns before AStream is checked, so a null stream raises nothing in that
    // case.
    if (FSize == 0)
        return;
    if (!AStream || AStream->write(FMemory, FSize) != FSize)
        throw EWriteError(SWriteError());
}

void TQxBufferAdapterStream::SaveToFile(const QString& AFileName) const
{
    TQxReplacingFile::Write(AFileName, [this](QIODevice& AFile) { SaveToStream(&AFile); });
}

QString TQxBufferAdapterStream::AsString() const
{
    // fromRawData wraps the memory without copying it, and the wrapper lives only for this call.
    return QxSystem::BytesToHex(QByteArray::fromRawData(FMemory, FSize));
}

void TQxBufferAdapterStream::SetAsString(const QString& AValue)
{
    // HexToStream writes through this device, so writeData cuts the bytes off at the end of the
    // memory. The bytes that fit are already stored when the short write raises EWriteError.
    seek(0);
    QxSystem::HexToStream(AValue, this);
}

// ---------------------------------------------------------------------------------------
// TQxBufferStreamReader

TQxBufferStreamReader::TQxBufferStreamReader(QIODevice* AStream, qint64 ACount)
    : FStream(AStream), FCount(ACount)
{
    // A negative count means the whole stream from the start, so the size is taken after seeking
    // to 0.
    if (FStream && ACount < 0) {
        FStream->seek(0);
        FCount = FStream->size();
    }
}

void TQxBufferStreamReader::ReadBytes(QByteArray& AData)
{
    if (Eof()) {
        AData.clear();
        return;
    }
    // For example, with BufferSize 4096 and 10000 bytes left, the calls return 4096, 4096 and 1808
    // bytes, and Eof becomes true after the third.
    const qint64 n = std::min<qint64>(FBufferSize, FCount);
    AData.resize(n);
    if (!ReadFully(FStream, AData.data(), n))
        throw EReadError(SReadError());
    // The remaining count drops only after a complete chunk has been read, so a raising call
    // leaves FCount as it was.
    FCount -= n;
}

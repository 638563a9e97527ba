/*
 * Implements the ring as storage of FSize bytes with a read index and a write index, each wrapping
 * to 0; their difference, taken modulo FSize, is the number of unread bytes.
 */
#include "URingBuffer.h"

#include <algorithm>
#include <cstring>

TRingBuffer::TRingBuffer(int ASize) : FSize(std::max(ASize, kMinSize))
{
    FBuffer = QByteArray(FSize, '\0');
}

void TRingBuffer::SetSize(int AValue)
{
    if (AValue < kMinSize || AValue == FSize)
        return;
    FSize = AValue;
    // Resizing drops all unread bytes, since both indexes restart at 0.
    FBuffer = QByteArray(FSize, '\0');
    FReadIndex = 0;
    FWriteIndex = 0;
}

int TRingBuffer::AvailBytes() const
{
    int n = FWriteIndex - FReadIndex;
    if (n < 0)
        n += FSize;
    return n;
}

int TRingBuffer::FreeBytes() const
{
    int n = FReadIndex - FWriteIndex;
    // Equal indexes mean an empty ring, so the whole size counts, less the byte kept free; e.g.
    // size 8, read 6, write 2: 6 - 2 = 4, less 1 leaves 3 free.
    if (n < 1)
        n += FSize;
    return n - 1;
}

int TRingBuffer::FillLevel() const
{
    // FSize - 1 is the capacity, so a full ring reports 100.
    return int(qint64(AvailBytes()) * 100 / (FSize - 1));
}

int TRingBuffer::Read(void* ADest, int ACount)
{
    const int n = std::min(ACount, AvailBytes());
    if (n < 1)
        return 0;
    auto* dest = static_cast<char*>(ADest);
    int remaining = n;
    if (FReadIndex + n > FSize) {
        const int tail = FSize - FReadIndex;
        std::memcpy(dest, FBuffer.constData() + FReadIndex, size_t(tail));
        dest += tail;
        remaining -= tail;
        FReadIndex = 0;
    }
    std::memcpy(dest, FBuffer.constData() + FReadIndex, size_t(remaining));
    FReadIndex = (FReadIndex + remaining) % FSize;
    return n;
}

int TRingBuffer::Write(const void* ASource, int ACount)
{
    const int n = std::min(ACount, FreeBytes());
    if (n < 1)
        return 0;
    const auto* src = static_cast<const char*>(ASource);
    char* storage = FBuffer.data();
    int remaining = n;
    // A copy that runs past the end is split; e.g. size 8, write index 6, four bytes go to 6 and
    // 7, then to 0 and 1, leaving the index at 2.
    if (FWriteIndex + n > FSize) {
        const int tail = FSize - FWriteIndex;
        std::memcpy(storage + FWriteIndex, src, size_t(tail));
        src += tail;
        remaining -= tail;
        FWriteIndex = 0;
    }
    std::memcpy(storage + FWriteIndex, src, size_t(remaining));
    FWriteIndex = (FWriteIndex + remaining) % FSize;
    return n;
}

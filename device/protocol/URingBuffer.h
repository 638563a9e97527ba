// A fixed-size byte ring: received bytes wait here until they are read. One storage byte
// always stays free, so a ring of Size bytes holds at most Size - 1; bytes that do not fit
// are not taken, and unread bytes are never overwritten.
#pragma once

#include <QByteArray>

class TRingBuffer
{
public:
    explicit TRingBuffer(int ASize);

    int Size() const { return FSize; }
    // A size of 8 or more that differs from the current one replaces the storage and
    // empties the ring; other values are ignored.
    void SetSize(int AValue);

    bool Empty() const { return FReadIndex == FWriteIndex; }
    int AvailBytes() const;
    int FreeBytes() const;
    // Unread bytes in percent of the capacity, truncated.
    int FillLevel() const;
    // Drops all unread bytes.
    void Flush() { FReadIndex = FWriteIndex; }

    // Copies up to ACount unread bytes to ADest; returns their number.
    int Read(void* ADest, int ACount);
    // Stores up to ACount bytes from ASource; returns how many were taken.
    int Write(const void* ASource, int ACount);

private:
    static constexpr int kMinSize = 8;

    QByteArray FBuffer;
    int FReadIndex = 0;
    int FWriteIndex = 0;
    int FSize = kMinSize;
};

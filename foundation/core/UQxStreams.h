// Stream tools of the checksum and hash engines: a stream over memory it does not own and
// a reader that takes a stream in chunks.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A random-access stream over a buffer given by the caller. It never allocates, grows or
// frees memory; writes stop at the end of the buffer. A buffer given as const memory is
// read-only.
class TQxBufferAdapterStream : public QIODevice
{
public:
    TQxBufferAdapterStream(void* ABuffer, qint64 ASize);
    TQxBufferAdapterStream(const void* ABuffer, qint64 ASize);
    // Over the bytes of AArray; the array must stay alive and keep its size.
    explicit TQxBufferAdapterStream(QByteArray& AArray);

    void SetBuffer(void* ABuffer, qint64 ASize);
    void SetBuffer(const void* ABuffer, qint64 ASize);
    void SetBuffer(QByteArray& AArray);

    qint64 Position() const { return pos(); }
    void SetPosition(qint64 AValue) { seek(AValue); }
    qint64 Size() const { return FSize; }
    // The size is fixed: always raises EQxException "Diese Funktion ist nicht zulässig.".
    [[noreturn]] void SetSize(qint64 AValue);
    // Copies min(ACount, Size - Position) bytes to Position and advances it; returns the
    // count, 0 when Position or ACount is negative.
    qint64 Write(const void* ABuffer, qint64 ACount);

    // Reads min(stream size, Size) bytes from position 0 of AStream into the memory;
    // Position does not change.
    void LoadFromStream(QIODevice* AStream);
    // The same from a file (EFOpenError when it cannot be opened).
    void LoadFromFile(const QString& AFileName);

    // Writes the whole memory to AStream at its position (EWriteError when not all is
    // written) or to a file, replacing it only once everything is written (EFCreateError
    // when it cannot be written).
    void SaveToStream(QIODevice* AStream) const;
    void SaveToFile(const QString& AFileName) const;

    // Hexadecimal text of the whole memory; writing sets Position to 0 and writes the
    // bytes of the text there (EWriteError when they do not fit).
    QString AsString() const;
    void SetAsString(const QString& AValue);

    // QIODevice
    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    bool seek(qint64 APos) override;

protected:
    qint64 readData(char* AData, qint64 AMaxSize) override;
    qint64 writeData(const char* AData, qint64 ASize) override;

private:
    void Attach(char* ABuffer, qint64 ASize, bool AWritable);

    char* FMemory = nullptr;
    qint64 FSize = 0;
};

// Reads a stream in chunks of BufferSize bytes (4096 by default).
class TQxBufferStreamReader
{
public:
    // ACount < 0: AStream is positioned at 0 and read to its end; otherwise ACount bytes
    // from its current position.
    TQxBufferStreamReader(QIODevice* AStream, qint64 ACount);

    bool Eof() const { return !FStream || FCount <= 0; }
    // The next chunk of min(BufferSize, bytes left) bytes; empty at Eof. A stream that
    // ends early raises EReadError.
    void ReadBytes(QByteArray& AData);

    int BufferSize() const { return FBufferSize; }
    // At least 1.
    void SetBufferSize(int AValue) { FBufferSize = AValue < 1 ? 1 : AValue; }

private:
    QIODevice* FStream;
    qint64 FCount;
    int FBufferSize = 4096;
};

/*
 * Tests two stream types built on Qt devices. The first is a fixed-size adapter over memory the
 * caller owns. Its tests check that writes are clipped at the end of that memory, that SetSize
 * raises, and that const memory refuses writes. They also cover loading from and saving to devices
 * and files, and hex text. The second is a chunked reader over a QIODevice. Its tests check the
 * chunk sizes produced for various start positions, byte counts and buffer sizes, and the read
 * error raised when the count exceeds the bytes left.
 */
#include "UQxStreams.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

TEST(TQxBufferAdapterStream, ReadsAndWritesWithinTheBuffer)
{
    char memory[4] = {1, 2, 3, 4};
    TQxBufferAdapterStream stream(memory, 4);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(stream.read(3), QByteArray("\x01\x02\x03"));
    stream.SetPosition(2);
    const char ten[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    // The position is 2 in 4 bytes of memory, so only 4 - 2 = 2 of the 10 bytes fit and Write
    // reports 2.
    EXPECT_EQ(stream.Write(ten, 10), 2); // never grows
    EXPECT_EQ(QByteArray(memory, 4), QByteArray("\x01\x02"
                                                "ab"));
    EXPECT_EQ(stream.Position(), 4);
    // At the end of the memory nothing fits, so both Write and read return nothing.
    EXPECT_EQ(stream.Write(ten, 1), 0);
    EXPECT_EQ(stream.read(1), QByteArray());
    stream.SetPosition(0);
    // Negative and zero counts write nothing.
    EXPECT_EQ(stream.Write(ten, -1), 0);
    EXPECT_EQ(stream.Write(ten, 0), 0);
    EXPECT_EQ(stream.write("XY", 2), 2); // the device interface behaves alike
    EXPECT_EQ(QByteArray(memory, 4), QByteArray("XYab"));
    // A position past the end is accepted, but the following write stores nothing and the memory
    // stays as it was.
    stream.SetPosition(10);
    EXPECT_EQ(stream.Write(ten, 1), 0);
    EXPECT_EQ(QByteArray(memory, 4), QByteArray("XYab"));

    // A try/catch is used instead of EXPECT_THROW so that both the message and the origin of the
    // exception can be checked.
    try {
        stream.SetSize(8);
        ADD_FAILURE() << "SetSize must raise";
    } catch (const EQxException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Diese Funktion ist nicht zulässig."));
        EXPECT_EQ(e.Origin(), QStringLiteral("TQxBufferAdapterStream"));
    }

    // Const memory is read-only; another buffer can be attached.
    const char fixed[3] = {7, 8, 9};
    // Memory attached through the const void* overload is read-only: a 3-byte write returns 0
    // while reading still works.
    stream.SetBuffer(static_cast<const void*>(fixed), 3);
    stream.SetPosition(0);
    EXPECT_EQ(stream.Write(ten, 3), 0);
    EXPECT_EQ(stream.readAll(), QByteArray("\x07\x08\x09"));
    QByteArray array("hello");
    // The QByteArray overload writes straight into the array's own bytes, so the array shows the
    // change.
    stream.SetBuffer(array);
    stream.SetPosition(1);
    EXPECT_EQ(stream.Write("EL", 2), 2);
    EXPECT_EQ(array, QByteArray("hELlo"));
}

TEST(TQxBufferAdapterStream, LoadAndHexText)
{
    char memory[4] = {0, 0, 0, 0};
    TQxBufferAdapterStream stream(memory, 4);
    stream.SetPosition(3);
    QByteArray source("ABCDEFGHIJ");
    QBuffer buffer(&source);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(5);
    stream.LoadFromStream(&buffer); // from position 0 of the source, as much as fits
    EXPECT_EQ(QByteArray(memory, 4), QByteArray("ABCD"));
    // Loading leaves the stream position where it was (3).
    EXPECT_EQ(stream.Position(), 3);
    QByteArray shortSource("xy");
    QBuffer shortBuffer(&shortSource);
    ASSERT_TRUE(shortBuffer.open(QIODevice::ReadOnly));
    // A source shorter than the memory replaces only its own length of bytes; "CD" stays in place.
    stream.LoadFromStream(&shortBuffer);
    EXPECT_EQ(QByteArray(memory, 4), QByteArray("xyCD"));

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("data.bin"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x10\x20\x30\x40\x50");
    file.close();
    // The file holds 5 bytes but only 4 fit, and AsString gives the hex text of all 4 bytes of
    // memory.
    stream.LoadFromFile(fileName);
    EXPECT_EQ(stream.AsString(), QStringLiteral("10203040"));
    EXPECT_THROW(stream.LoadFromFile(dir.filePath(QStringLiteral("missing.bin"))), EFOpenError);

    const QString copyName = dir.filePath(QStringLiteral("copy.bin"));
    stream.SaveToFile(copyName);
    QFile copy(copyName);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("\x10\x20\x30\x40"));
    // A target in a folder that does not exist raises EFCreateError.
    EXPECT_THROW(stream.SaveToFile(dir.filePath(QStringLiteral("no/such/folder.bin"))), EFCreateError);
    QByteArray target("ab");
    QBuffer targetBuffer(&target);
    ASSERT_TRUE(targetBuffer.open(QIODevice::ReadWrite));
    targetBuffer.seek(1);
    // SaveToStream writes at the target device's current position (1), overwriting "b" and growing
    // the array.
    stream.SaveToStream(&targetBuffer);
    EXPECT_EQ(target, QByteArray("a\x10\x20\x30\x40"));

    stream.SetPosition(3);
    // The two bytes are written from offset 0, not from the prior position 3. The bytes after them
    // are kept, and the position ends after the written bytes at 2.
    stream.SetAsString(QStringLiteral("AA BB"));
    EXPECT_EQ(stream.AsString(), QStringLiteral("AABB3040"));
    EXPECT_EQ(stream.Position(), 2);
    // Five bytes do not fit into four bytes of memory, so EWriteError is raised.
    EXPECT_QX_THROW_MSG(stream.SetAsString(QStringLiteral("0102030405")), EWriteError,
                        QStringLiteral("Stream-Schreibfehler"));
}

TEST(TQxBufferStreamReader, ReadsInChunks)
{
    QByteArray data;
    // Bytes cycle through 0..255, so any run of bytes read can be checked against data.mid at its
    // start index.
    for (int i = 0; i < 10000; ++i)
        data.append(char(i));
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));

    struct Case
    {
        qint64 position;
        qint64 count;
        int bufferSize;
        QList<qsizetype> chunks;
        qint64 first; // index of the first byte read
    };
    // Count -1 reads the whole device from offset 0: 10000 = 4096 + 4096 + 1808. Count 100 from
    // offset 500 is a single chunk. 10000 bytes with a buffer of 3000 split as 3000×3 + 1000.
    // Count 0 is at Eof at once and yields no chunk.
    const Case cases[] = {
        {500, -1, 4096, {4096, 4096, 1808}, 0}, // rewinds first
        {500, 100, 4096, {100}, 500},
        {0, 10000, 3000, {3000, 3000, 3000, 1000}, 0},
        {0, 0, 4096, {}, 0},
    };
    for (const Case& c : cases) {
        buffer.seek(c.position);
        TQxBufferStreamReader reader(&buffer, c.count);
        reader.SetBufferSize(c.bufferSize);
        QList<qsizetype> chunks;
        QByteArray all;
        QByteArray chunk;
        while (!reader.Eof()) {
            reader.ReadBytes(chunk);
            chunks << chunk.size();
            all += chunk;
        }
        EXPECT_EQ(chunks, c.chunks) << c.count;
        EXPECT_EQ(all, data.mid(c.first, all.size()));
        // Once Eof is reached, a further ReadBytes yields an empty chunk instead of raising.
        reader.ReadBytes(chunk);
        EXPECT_TRUE(chunk.isEmpty());
    }

    buffer.seek(9000);
    // From offset 9000 only 1000 bytes remain, but 1001 are requested, so the first ReadBytes
    // raises.
    TQxBufferStreamReader reader(&buffer, 1001);
    QByteArray chunk;
    EXPECT_QX_THROW_MSG(reader.ReadBytes(chunk), EReadError, QStringLiteral("Stream-Lesefehler"));
    // A reader without a device is at Eof immediately.
    EXPECT_TRUE(TQxBufferStreamReader(nullptr, 10).Eof());
}

/*
 * Exercises the byte ring buffer only through its public calls, with two helpers for reading and
 * writing, and checks Size, AvailBytes, FreeBytes and FillLevel after each step. One slot is
 * always kept free, so a ring of size 8 holds at most 7 bytes and FreeBytes equals Size minus one
 * minus AvailBytes. A full ring refuses more bytes instead of overwriting. In the checked resizes,
 * the content survives exactly where the size stays as it was.
 */
#include "URingBuffer.h"

#include "TestSupport.h"

#include <QByteArray>

namespace {

QByteArray ReadAll(TRingBuffer& ARing, int ACount)
{
    // Reserves ACount bytes, then trims them to the count Read reports, so asking for 100 from a
    // ring holding 7 yields just those 7.
    QByteArray bytes(ACount, '\0');
    bytes.resize(ARing.Read(bytes.data(), ACount));
    return bytes;
}

int WriteText(TRingBuffer& ARing, const QByteArray& AText)
{
    return ARing.Write(AText.constData(), int(AText.size()));
}

} // namespace

TEST(TRingBuffer, SmallestSizeAndCapacity)
{
    // A request of 4 gives size 8, and the ten-byte write below is cut to the 7 bytes that fit.
    TRingBuffer ring(4);
    EXPECT_EQ(ring.Size(), 8);
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.FreeBytes(), 7);
    EXPECT_EQ(WriteText(ring, "0123456789"), 7);
    EXPECT_EQ(ring.AvailBytes(), 7);
    EXPECT_EQ(ring.FreeBytes(), 0);
    // FillLevel is measured against the 7 usable bytes, not the size 8, so a full ring reads 100.
    EXPECT_EQ(ring.FillLevel(), 100);
    EXPECT_EQ(WriteText(ring, "x"), 0); // full: nothing is overwritten
    EXPECT_EQ(ReadAll(ring, 100), QByteArray("0123456"));
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ReadAll(ring, 1), QByteArray());
}

TEST(TRingBuffer, ReadAndWriteWrapAround)
{
    TRingBuffer ring(8);
    // Read index 6 with 5 bytes held: the bytes sit at 6, 7, 0, 1, 2.
    EXPECT_EQ(WriteText(ring, "abcdef"), 6);
    EXPECT_EQ(ReadAll(ring, 6), QByteArray("abcdef"));
    EXPECT_EQ(WriteText(ring, "VWXYZ"), 5);
    EXPECT_EQ(ring.AvailBytes(), 5);
    EXPECT_EQ(ring.FreeBytes(), 2);
    EXPECT_EQ(ReadAll(ring, 5), QByteArray("VWXYZ"));
    EXPECT_TRUE(ring.Empty());
    // The read index is now 3: writing 7 bytes fills 3..7 and 0..1.
    EXPECT_EQ(WriteText(ring, "1234567"), 7);
    EXPECT_EQ(ReadAll(ring, 2), QByteArray("12"));
    EXPECT_EQ(ReadAll(ring, 10), QByteArray("34567"));

    // Zero and negative counts are no-ops that return 0.
    EXPECT_EQ(ring.Write("x", 0), 0);
    EXPECT_EQ(ring.Write("x", -3), 0);
    char c = 0;
    EXPECT_EQ(ring.Read(&c, 0), 0);
}

TEST(TRingBuffer, WrapsRepeatedlyWithoutLosingOrder)
{
    // Chunks of odd sizes through a small ring, compared with the plain sequence.
    TRingBuffer ring(11);
    QByteArray source;
    for (int i = 0; i < 1000; ++i)
        source += char(i * 7 + 3);
    QByteArray sink;
    int written = 0;
    int step = 0;
    while (sink.size() < source.size()) {
        // Write sizes cycle through 1 to 9 and read sizes through 1 to 5, so the ring fills and
        // wraps many times. Write returns only what fit and written advances by that amount, so
        // refused bytes are offered again in the next round.
        const int want = 1 + (step++ % 9);
        written += ring.Write(source.constData() + written, std::min(want, int(source.size()) - written));
        // The ring built for 11 must never report more than 10 bytes held.
        EXPECT_LE(ring.AvailBytes(), 10);
        sink += ReadAll(ring, 1 + (step % 5));
    }
    EXPECT_EQ(sink, source);
}

TEST(TRingBuffer, FillLevelFlushAndSize)
{
    TRingBuffer ring(2048);
    const QByteArray chunk(1023, 'a');
    EXPECT_EQ(WriteText(ring, chunk), 1023);
    // 1023 bytes in a ring of size 2048 give 49, so the percentage is rounded down, not to the
    // nearest value.
    EXPECT_EQ(ring.FillLevel(), 49);
    ring.Flush();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.FillLevel(), 0);

    const struct
    {
        int NewSize;
        int Size;
        bool KeepsContent;
    } cases[] = {{2048, 2048, true}, {7, 2048, true}, {-1, 2048, true}, {8, 8, false}, {4096, 4096, false}};
    for (const auto& c : cases) {
        TRingBuffer r(2048);
        WriteText(r, "abc");
        r.SetSize(c.NewSize);
        EXPECT_EQ(r.Size(), c.Size) << c.NewSize;
        EXPECT_EQ(r.AvailBytes(), c.KeepsContent ? 3 : 0) << c.NewSize;
        EXPECT_EQ(r.FreeBytes(), c.Size - 1 - r.AvailBytes()) << c.NewSize;
    }
}

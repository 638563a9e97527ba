/*
 * Checks the simulated device's framing against fixed byte sequences: the CRC routine, binary
 * encoding and decoding of a frame, the frame's hexadecimal line form between STX and ETX, and the
 * reader that rebuilds frames from a line one byte at a time. An encoded frame here starts with a
 * 9-byte header: a leading 01, then Number and Cmd, then ID, Session and data length as 16 bits
 * each, low byte first. The data follows, and the frame ends with a CRC over all the bytes before
 * it, low byte first.
 */
#include "DevsimFrame.h"
#include "TestSupport.h"

#include <QList>

namespace {

// Line bytes written with "<" for STX and ">" for ETX.
QByteArray Line(const char* AText)
{
    QByteArray line(AText);
    // Both replace calls change the bytes in place, so the test texts stay readable while the
    // reader gets the real control bytes.
    line.replace('<', '\x02').replace('>', '\x03');
    return line;
}

} // namespace

// The simulated device computes its CRC and frames on its own; these tests hold it to the
// published check value and the protocol's golden reset frame.
TEST(DevsimFrame, CrcMatchesTheCatalogueCheckValue)
{
    EXPECT_EQ(DevsimCrc16("123456789"), 0x6F91);
    // An empty input yields 0xFFFF, the value a run starts from.
    EXPECT_EQ(DevsimCrc16(QByteArray()), 0xFFFF);
    // Continuing a running value gives the same result as one pass.
    EXPECT_EQ(DevsimCrc16("56789", DevsimCrc16("1234")), 0x6F91);
}

TEST(DevsimFrame, EncodesTheResetRequestAndItsLineForm)
{
    TDevsimFrame frame;
    frame.Number = 0x0A;
    frame.Cmd = 0x14;
    const QByteArray bytes = frame.Encode();
    // With no data the frame is the 11-byte minimum, and its last two bytes hold the CRC 0xFF89,
    // low byte first.
    EXPECT_EQ(bytes.toHex(' '), QByteArray("01 0a 14 00 00 00 00 00 00 89 ff"));
    // The line form is the same bytes as hexadecimal digits between STX and ETX, in upper case
    // unless the second argument asks for lower case.
    EXPECT_EQ(DevsimToLine(bytes), Line("<010A1400000000000089FF>"));
    EXPECT_EQ(DevsimToLine(bytes, true), Line("<010a1400000000000089ff>"));
}

TEST(DevsimFrame, DecodesFieldsLittleEndian)
{
    TDevsimFrame frame;
    frame.Number = 0xFE;
    frame.Cmd = 0x11;
    frame.ID = 0xFF01;
    frame.Session = 0x1234;
    frame.Data = QByteArray::fromHex("A1B2C3");
    const QByteArray bytes = frame.Encode();
    // ID 0xFF01 appears as 01 ff and Session 0x1234 as 34 12, and the length field 03 00 counts
    // the three data bytes.
    EXPECT_EQ(bytes.left(9).toHex(), QByteArray("01fe1101ff34120300"));
    const std::optional<TDevsimFrame> decoded = TDevsimFrame::Decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Number, 0xFE);
    EXPECT_EQ(decoded->Cmd, 0x11);
    EXPECT_EQ(decoded->ID, 0xFF01);
    EXPECT_EQ(decoded->Session, 0x1234);
    EXPECT_EQ(decoded->Data, frame.Data);
}

TEST(DevsimFrame, RejectsBrokenFrames)
{
    TDevsimFrame frame;
    frame.Cmd = 0x10;
    frame.Data = QByteArray::fromHex("0102");
    const QByteArray good = frame.Encode();
    QByteArray badCrc = good;
    // Flipping the lowest bit of the CRC's high byte leaves header and data intact, so only the
    // CRC check can reject the frame.
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 1);
    // A length field one off, with the CRC made to fit the changed header.
    auto withLength = [&](int ALength) {
        QByteArray bytes = good.left(good.size() - 2);
        // Byte 7 is the low byte of the length field while the data still holds 2 bytes, so 3 or 1
        // makes the header disagree with the frame size even though the CRC recomputed below still
        // matches.
        bytes[7] = char(ALength);
        const uint16_t crc = DevsimCrc16(bytes);
        return bytes + char(crc & 0xFF) + char(crc >> 8);
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"good", good, true},
        {"bare header of 11 bytes", TDevsimFrame().Encode(), true},
        {"10 bytes", TDevsimFrame().Encode().left(10), false},
        {"empty", QByteArray(), false},
        {"broken CRC", badCrc, false},
        {"length one more", withLength(3), false},
        {"length one less", withLength(1), false},
        {"extra byte", good + '\0', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDevsimFrame::Decode(c.bytes).has_value(), c.valid) << c.name;
}

TEST(DevsimLineReader, CollectsFramesFromTheLine)
{
    struct Case
    {
        const char* name;
        const char* line;         // "<" stands for STX, ">" for ETX
        QList<QByteArray> frames; // hex of each completed frame
    };
    const Case cases[] = {
        {"upper case", "<01AB>", {"01ab"}},
        {"lower case", "<01ab>", {"01ab"}},
        {"noise before the start byte", "xyz><10>", {"10"}},
        {"a second start byte restarts", "<1122<33>", {"33"}},
        {"a pair that is not hexadecimal drops the frame", "<G1>", {}},
        {"dropped until the next start byte", "<1G22><44>", {"44"}},
        {"empty frame", "<>", {""}},
        {"two frames", "<01><02>", {"01", "02"}},
        {"end byte in the middle of a pair", "<0>", {}},
    };
    for (const Case& c : cases) {
        TDevsimLineReader reader;
        QList<QByteArray> frames;
        // Bytes go in one at a time, and Feed returns true and fills frame only when an ETX ends a
        // frame the reader kept.
        for (char b : Line(c.line)) {
            QByteArray frame;
            if (reader.Feed(uint8_t(b), frame))
                frames.append(frame.toHex());
        }
        EXPECT_EQ(frames, c.frames) << c.name;
    }
}

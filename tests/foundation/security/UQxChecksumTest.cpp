#include "UQxChecksum.h"
#include "TestSupport.h"
#include "UQxSystem.h"

#include <QBuffer>

namespace {
const QByteArray kCheck("123456789");
}

// Check values of the public CRC catalogue for the reflected models the engine covers.
TEST(TQxCRC, MatchesTheCatalogueCheckValues)
{
    struct Model
    {
        const char* name;
        uint32_t polynom; // reflected
        int width;
        uint32_t init;
        bool inverted;
        uint32_t check;
    };
    const Model models[] = {
        {"CRC-16/MCRF4XX", 0x8408, 16, 0xFFFF, false, 0x6F91},
        {"CRC-16/IBM-SDLC (X-25)", 0x8408, 16, 0xFFFF, true, 0x906E},
        {"CRC-16/ARC", 0xA001, 16, 0x0000, false, 0xBB3D},
        {"CRC-16/KERMIT", 0x8408, 16, 0x0000, false, 0x2189},
        {"CRC-16/MODBUS", 0xA001, 16, 0xFFFF, false, 0x4B37},
        {"CRC-32/ISO-HDLC", 0xEDB88320, 32, 0xFFFFFFFF, true, 0xCBF43926},
        {"CRC-32/ISCSI", 0x82F63B78, 32, 0xFFFFFFFF, true, 0xE3069283},
        {"CRC-32/JAMCRC", 0xEDB88320, 32, 0xFFFFFFFF, false, 0x340BC6D9},
        {"CRC-8/MAXIM-DOW", 0x8C, 8, 0x00, false, 0xA1},
        {"CRC-8/ROHC", 0xE0, 8, 0xFF, false, 0xD0},
        {"CRC-5/USB", 0x14, 5, 0x1F, true, 0x19},
        {"CRC-4/G-704", 0x0C, 4, 0x0, false, 0x7},
        {"CRC-24/BLE", 0xDA6000, 24, 0xAAAAAA, false, 0xC25A56}, // init reflected: 0x555555 -> 0xAAAAAA
    };
    for (const Model& m : models) {
        TQxCRC crc(TQxCRCPolynom(m.polynom, TQxChecksumWidth(m.width), m.inverted));
        crc.SetStartValue(m.init);
        EXPECT_EQ(crc.Calculate(kCheck), m.check) << m.name;
    }
}

TEST(TQxCRC, StartAndEndStepsAndContinuation)
{
    TQxCRC crc(TQxCRCPolynom::Create(0x8408, 16, false));
    EXPECT_EQ(crc.Calculate(QByteArray()), 0xFFFFu);          // start through end step
    EXPECT_EQ(crc.Calculate(QByteArray(), 0x1234u), 0x1234u); // running value unchanged
    // The end step changes nothing, so a finished value can be continued.
    const uint32_t head = crc.Calculate(kCheck.left(4));
    EXPECT_EQ(crc.Calculate(kCheck.mid(4), head), 0x6F91u);
    // The start value is masked at each start and affects only later calculations.
    crc.SetStartValue(0xABCD0000u);
    EXPECT_EQ(crc.Calculate(QByteArray()), 0x0000u);
    EXPECT_EQ(crc.StartValue(), 0xABCD0000u);
}

TEST(TQxChecksum, WidthMask)
{
    EXPECT_EQ(TQxChecksum::GetWidthMask(32), 0xFFFFFFFFu);
    EXPECT_EQ(TQxChecksum::GetWidthMask(16), 0xFFFFu);
    EXPECT_EQ(TQxChecksum::GetWidthMask(1), 1u);
    EXPECT_EQ(TQxCRCPolynom(0, 5, false).WidthMask(), 0x1Fu);
}

// The overloads over binary data, streams and plain buffers give the byte array's result.
TEST(TQxChecksum, BinaryDataStreamAndBufferOverloads)
{
    TQxCRC crc(TQxCRCPolynom::Create(0x8408, 16, false));
    TQxCRC x25(TQxCRCPolynom::Create(0x8408, 16, true));
    EXPECT_EQ(crc.Calculate(TQxBinaryData(kCheck)), 0x6F91u);
    EXPECT_EQ(crc.Calculate(TQxBinaryData(kCheck.mid(4)), crc.Calculate(kCheck.left(4))), 0x6F91u);
    EXPECT_EQ(crc.Calculate(static_cast<const void*>(kCheck.constData()), kCheck.size()), 0x6F91u);
    EXPECT_EQ(
        crc.Calculate(static_cast<const void*>(kCheck.constData() + 4), 5, crc.Calculate(kCheck.left(4))),
        0x6F91u);

    QByteArray data(kCheck);
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(5);
    EXPECT_EQ(crc.Calculate(&buffer, -1), 0x6F91u); // rewinds first
    buffer.seek(4);
    EXPECT_EQ(crc.Calculate(&buffer, 5, crc.Calculate(kCheck.left(4))), 0x6F91u);
    // Nothing to read: the start value, through the end step when no start was given.
    EXPECT_EQ(crc.Calculate(&buffer, 0), 0xFFFFu);
    EXPECT_EQ(x25.Calculate(&buffer, 0), 0x0000u);
    EXPECT_EQ(crc.Calculate(&buffer, 0, 0x1234u), 0x1234u);
    EXPECT_EQ(x25.Calculate(static_cast<const void*>(nullptr), 0), 0x0000u);
    buffer.seek(5);
    EXPECT_QX_THROW_MSG(crc.Calculate(&buffer, 5), EReadError, QStringLiteral("Stream-Lesefehler"));

    // Across several chunks of 4096 bytes.
    QByteArray big;
    for (int i = 0; i < 10000; ++i)
        big.append(char(i * 31 + 7));
    TQxCRC crc32(TQxCRCPolynom::Create(0xEDB88320, 32, true));
    const uint32_t expected = crc32.Calculate(big);
    QBuffer bigBuffer(&big);
    ASSERT_TRUE(bigBuffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(crc32.Calculate(&bigBuffer, -1), expected);
    EXPECT_EQ(crc32.Calculate(static_cast<const void*>(big.constData()), big.size()), expected);
    EXPECT_EQ(crc32.Calculate(TQxBinaryData(big)), expected);
}

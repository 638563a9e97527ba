/*
 * Computes checksums in three virtual steps: BeginCalc sets the start value, Process folds bytes
 * into a running value, and EndCalc finishes it. The Calculate overloads without AStart run all
 * three steps. The AStart overloads run only Process, so a caller can feed data in pieces and
 * finish the value itself. TQxCRC fills these steps with a reflected CRC that uses a 256-entry
 * table built once in its constructor.
 */
#include "UQxChecksum.h"

#include "UQxStreams.h"
#include "UQxSystem.h"

uint32_t TQxCRCPolynom::WidthMask() const
{
    return TQxChecksum::GetWidthMask(BitWidth);
}

uint32_t TQxChecksum::GetWidthMask(int ABitWidth)
{
    // Widths of 32 or more return all ones instead of shifting, because shifting a 32-bit value by
    // 32 is undefined. For example, width 16 gives (1 << 16) - 1 = 0xFFFF.
    if (ABitWidth >= 32)
        return 0xFFFFFFFFu;
    if (ABitWidth <= 0)
        return 0;
    return (uint32_t(1) << ABitWidth) - 1;
}

uint32_t TQxChecksum::Calculate(const QByteArray& AData)
{
    uint32_t value = 0;
    BeginCalc(value);
    value = Calculate(AData, value);
    EndCalc(value);
    return value;
}

uint32_t TQxChecksum::Calculate(const TQxBinaryData& AData, uint32_t AStart)
{
    return Process(AData.AsBytes(), AStart);
}

uint32_t TQxChecksum::Calculate(const TQxBinaryData& AData)
{
    uint32_t value = 0;
    BeginCalc(value);
    value = Calculate(AData, value);
    EndCalc(value);
    return value;
}

uint32_t TQxChecksum::Calculate(QIODevice* AData, qint64 ACount, uint32_t AStart)
{
    TQxBufferStreamReader reader(AData, ACount);
    QByteArray chunk;
    uint32_t value = AStart;
    while (!reader.Eof()) {
        reader.ReadBytes(chunk);
        value = Process(chunk, value);
    }
    return value;
}

uint32_t TQxChecksum::Calculate(QIODevice* AData, qint64 ACount)
{
    uint32_t value = 0;
    BeginCalc(value);
    value = Calculate(AData, ACount, value);
    EndCalc(value);
    return value;
}

uint32_t TQxChecksum::Calculate(const void* AData, qint64 ACount, uint32_t AStart)
{
    // A negative count is clamped to an empty buffer. The stream's own size is passed on as an
    // explicit count, so the whole-stream mode for ACount < 0 is never used here.
    TQxBufferAdapterStream stream(AData, ACount < 0 ? 0 : ACount);
    return Calculate(&stream, stream.Size(), AStart);
}

uint32_t TQxChecksum::Calculate(const void* AData, qint64 ACount)
{
    uint32_t value = 0;
    BeginCalc(value);
    value = Calculate(AData, ACount, value);
    EndCalc(value);
    return value;
}

TQxCRC::TQxCRC(const TQxCRCPolynom& APolynom) : FPolynom(APolynom)
{
    for (int b = 0; b < 256; ++b)
        FTable[b] = CalculateByte(uint8_t(b));
}

uint32_t TQxCRC::CalculateByte(uint8_t AData) const
{
    // Each of the eight steps shifts right and XORs in the reflected polynomial when the bit
    // shifted out was 1.
    uint32_t v = AData;
    for (int i = 0; i < 8; ++i)
        v = (v & 1) ? (v >> 1) ^ FPolynom.Polynom : v >> 1;
    return v;
}

uint32_t TQxCRC::ProcessBuffer(const void* AData, qsizetype ACount, uint32_t AStart) const
{
    const auto* p = static_cast<const uint8_t*>(AData);
    uint32_t crc = AStart;
    for (qsizetype i = 0; i < ACount; ++i)
        crc = FTable[(p[i] ^ crc) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t TQxCRC::Process(const QByteArray& AData, uint32_t AStart)
{
    return ProcessBuffer(AData.constData(), AData.size(), AStart);
}

void TQxCRC::BeginCalc(uint32_t& AStart)
{
    // The default start 0xFFFFFFFF becomes 0xFFFF for a 16-bit polynomial.
    AStart = FPolynom.WidthMask() & FStart;
}

void TQxCRC::EndCalc(uint32_t& AValue)
{
    // The inversion is masked so that bits above the width stay zero. For example, width 16 turns
    // 0x1234 into 0xEDCB.
    if (FPolynom.Inverted)
        AValue = FPolynom.WidthMask() & ~AValue;
}

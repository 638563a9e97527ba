// Checksums: the abstract checksum class and the table-driven reflected CRC engine.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

class QIODevice;
class TQxBinaryData;

using TQxChecksumWidth = uint8_t; // 1..32 bits

// Parameters of a reflected CRC.
struct TQxCRCPolynom
{
    uint32_t Polynom = 0;      // generator polynomial, reflected (least significant bit first)
    TQxChecksumWidth BitWidth = 32;
    bool Inverted = false;     // the end step inverts the result within the width

    TQxCRCPolynom() = default;
    TQxCRCPolynom(uint32_t APolynom, TQxChecksumWidth ABitWidth, bool AInverted)
        : Polynom(APolynom), BitWidth(ABitWidth), Inverted(AInverted)
    {
    }
    static TQxCRCPolynom Create(uint32_t APolynom, TQxChecksumWidth ABitWidth, bool AInverted)
    {
        return TQxCRCPolynom(APolynom, ABitWidth, AInverted);
    }
    uint32_t WidthMask() const;
};

class TQxChecksum
{
public:
    virtual ~TQxChecksum() = default;

    // Runs the checksum over AData starting from AStart and returns the running value.
    virtual uint32_t Process(const QByteArray& AData, uint32_t AStart) = 0;
    virtual void BeginCalc(uint32_t& AStart) { AStart = 0; }
    virtual void EndCalc(uint32_t& AValue) { (void)AValue; }

    // Continues a running value: neither BeginCalc nor EndCalc.
    uint32_t Calculate(const QByteArray& AData, uint32_t AStart) { return Process(AData, AStart); }
    // Complete calculation: start from BeginCalc, end through EndCalc.
    uint32_t Calculate(const QByteArray& AData);

    // The same over binary data, streams and plain buffers; streams and buffers go
    // through Process in chunks of 4096 bytes. A stream with ACount < 0 is read from
    // position 0 to its end; otherwise ACount bytes from its position (a shorter stream
    // raises EReadError).
    uint32_t Calculate(const TQxBinaryData& AData, uint32_t AStart);
    uint32_t Calculate(const TQxBinaryData& AData);
    uint32_t Calculate(QIODevice* AData, qint64 ACount, uint32_t AStart);
    uint32_t Calculate(QIODevice* AData, qint64 ACount);
    uint32_t Calculate(const void* AData, qint64 ACount, uint32_t AStart);
    uint32_t Calculate(const void* AData, qint64 ACount);

    static uint32_t GetWidthMask(int ABitWidth);
};

class TQxCRC : public TQxChecksum
{
public:
    explicit TQxCRC(const TQxCRCPolynom& APolynom);

    uint32_t Process(const QByteArray& AData, uint32_t AStart) override;
    void BeginCalc(uint32_t& AStart) override;
    void EndCalc(uint32_t& AValue) override;

    // One table entry for a byte value.
    uint32_t CalculateByte(uint8_t AData) const;
    // One byte step of the running value.
    void ProcessByte(uint8_t AData, uint32_t& ACRC) const { ACRC = FTable[(AData ^ ACRC) & 0xFF] ^ (ACRC >> 8); }
    // Runs the byte steps over a buffer.
    uint32_t ProcessBuffer(const void* AData, qsizetype ACount, uint32_t AStart) const;

    const TQxCRCPolynom& Polynom() const { return FPolynom; }
    uint32_t StartValue() const { return FStart; }
    void SetStartValue(uint32_t AValue) { FStart = AValue; }

private:
    TQxCRCPolynom FPolynom;
    uint32_t FStart = 0xFFFFFFFF;
    std::array<uint32_t, 256> FTable{};
};

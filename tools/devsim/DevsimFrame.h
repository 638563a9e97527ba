// The simulated device's own view of the line: frames of the device protocol, their
// CRC-16 and the line form STX, hexadecimal pairs, ETX. Written apart from the program's
// protocol code on purpose, so that each checks the other.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// CRC-16 with the reflected polynomial 0x8408, start value 0xFFFF and no final inversion,
// computed bit by bit.
uint16_t DevsimCrc16(const QByteArray& ABytes, uint16_t ACrc = 0xFFFF);

// One frame: a 9-byte header, the data, the CRC over both (all little-endian).
struct TDevsimFrame
{
    static constexpr int HeaderSize = 9;

    uint8_t Version = 1;
    uint8_t Number = 0;
    uint8_t Cmd = 0;
    uint16_t ID = 0;
    uint16_t Session = 0;
    QByteArray Data;

    // Header, data and CRC.
    QByteArray Encode() const;
    // Parses the bytes of one frame; nothing when the length field, the size or the CRC
    // do not fit.
    static std::optional<TDevsimFrame> Decode(const QByteArray& ABytes);
};

// The line form of frame bytes: STX, each byte as two hexadecimal digits, ETX.
QByteArray DevsimToLine(const QByteArray& AFrameBytes, bool ALowerCase = false);

// Collects frame bytes from the line: a start byte begins a frame, hexadecimal pairs of
// either case follow, the end byte completes it. A pair that is not hexadecimal drops the
// frame; bytes outside a frame are ignored.
class TDevsimLineReader
{
public:
    // Feeds one line byte; returns true when it completed a frame, whose bytes are then
    // in AFrame.
    bool Feed(uint8_t AByte, QByteArray& AFrame);
    void Clear();

private:
    enum class TState
    {
        Idle,
        High,
        Low
    };
    TState FState = TState::Idle;
    int FHigh = 0;
    QByteArray FBytes;
};

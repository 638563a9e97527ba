/*
 * Implements the simulator's frame codec. DevsimCrc16 computes the checksum. TDevsimFrame::Encode
 * lays out the header fields, the data and the CRC little-endian, and Decode reverses this only
 * after checking the length field and the CRC. DevsimToLine wraps frame bytes as hexadecimal pairs
 * between STX and ETX, and TDevsimLineReader rebuilds frame bytes from such a line one byte at a
 * time. A sender calls Encode and then DevsimToLine; a receiver feeds line bytes to the reader and
 * passes each completed frame to Decode.
 */
#include "DevsimFrame.h"

namespace {

// Both markers are control codes outside the hexadecimal digits, so they can never occur inside
// the pairs of a frame.
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

int HexDigit(uint8_t AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    return -1;
}

// Low byte first. For example, 0x1234 appends 34 and then 12.
void AppendWord(QByteArray& ABytes, uint16_t AValue)
{
    ABytes.append(char(AValue & 0xFF));
    ABytes.append(char(AValue >> 8));
}

uint16_t WordAt(const QByteArray& ABytes, int AOffset)
{
    return uint16_t(uint8_t(ABytes[AOffset]) | uint8_t(ABytes[AOffset + 1]) << 8);
}

} // namespace

uint16_t DevsimCrc16(const QByteArray& ABytes, uint16_t ACrc)
{
    for (char c : ABytes) {
        // Each byte is XORed into the low bits, then shifted right eight times; whenever the bit
        // shifted out is 1, the register is XORed with the reflected polynomial.
        ACrc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            ACrc = (ACrc & 1) ? uint16_t((ACrc >> 1) ^ 0x8408) : uint16_t(ACrc >> 1);
    }
    return ACrc;
}

QByteArray TDevsimFrame::Encode() const
{
    QByteArray bytes;
    bytes.append(char(Version));
    bytes.append(char(Number));
    bytes.append(char(Cmd));
    AppendWord(bytes, ID);
    AppendWord(bytes, Session);
    AppendWord(bytes, uint16_t(Data.size()));
    bytes.append(Data);
    AppendWord(bytes, DevsimCrc16(bytes));
    return bytes;
}

std::optional<TDevsimFrame> TDevsimFrame::Decode(const QByteArray& ABytes)
{
    // The smallest frame is 11 bytes: a 9-byte header, no data and a 2-byte CRC. The length field
    // at offset 7 must match exactly, so a 14-byte input needs a length of 3.
    if (ABytes.size() < HeaderSize + 2)
        return std::nullopt;
    const int dataLength = WordAt(ABytes, 7);
    if (dataLength != ABytes.size() - HeaderSize - 2)
        return std::nullopt;
    const QByteArray covered = ABytes.left(HeaderSize + dataLength);
    // The CRC covers the header and data and sits right after them.
    if (DevsimCrc16(covered) != WordAt(ABytes, HeaderSize + dataLength))
        return std::nullopt;
    TDevsimFrame frame;
    frame.Version = uint8_t(ABytes[0]);
    frame.Number = uint8_t(ABytes[1]);
    frame.Cmd = uint8_t(ABytes[2]);
    frame.ID = WordAt(ABytes, 3);
    frame.Session = WordAt(ABytes, 5);
    frame.Data = ABytes.mid(HeaderSize, dataLength);
    return frame;
}

QByteArray DevsimToLine(const QByteArray& AFrameBytes, bool ALowerCase)
{
    const char* digits = ALowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    QByteArray line;
    line.reserve(AFrameBytes.size() * 2 + 2);
    line.append(char(kStx));
    for (char c : AFrameBytes) {
        line.append(digits[uint8_t(c) >> 4]);
        line.append(digits[uint8_t(c) & 0x0F]);
    }
    line.append(char(kEtx));
    return line;
}

bool TDevsimLineReader::Feed(uint8_t AByte, QByteArray& AFrame)
{
    // STX restarts collection from any state, discarding a half-built frame.
    if (AByte == kStx) {
        FBytes.clear();
        FState = TState::High;
        return false;
    }
    switch (FState) {
    case TState::Idle:
        return false;
    case TState::High:
        // ETX completes a frame only after a whole number of pairs. An ETX in Low state fails
        // HexDigit and drops the frame. STX immediately followed by ETX yields an empty frame,
        // which Decode rejects.
        if (AByte == kEtx) {
            AFrame = FBytes;
            Clear();
            return true;
        }
        FHigh = HexDigit(AByte);
        FState = FHigh < 0 ? TState::Idle : TState::Low;
        return false;
    case TState::Low: {
        const int low = HexDigit(AByte);
        if (low < 0) {
            FState = TState::Idle;
            return false;
        }
        FBytes.append(char(FHigh << 4 | low));
        FState = TState::High;
        return false;
    }
    }
    return false;
}

void TDevsimLineReader::Clear()
{
    FState = TState::Idle;
    FBytes.clear();
}

#include "USerialPortIBC.h"

namespace {

// Step by which the receive buffer grows.
constexpr int kBufferStep = 32;
// The longest frame there can be (the data length is a 16-bit field); a longer run of
// digits can never form a frame and is dropped instead of being buffered without end.
constexpr int kMaxFrameSize = TIBCPacket::BaseSize() + 0xFFFF;

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(uint8_t AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    return -1;
}

} // namespace

void TSerialPortIBC::SendData(const QByteArray& AData)
{
    if (!OnSend)
        return;
    const int n = int(AData.size());
    QByteArray line(2 * n + 2, '\0');
    char* out = line.data();
    out[0] = char(STX);
    for (int i = 0; i < n; ++i) {
        const auto b = uint8_t(AData[i]);
        out[2 * i + 1] = kHexDigits[b >> 4];
        out[2 * i + 2] = kHexDigits[b & 0x0F];
    }
    out[2 * n + 1] = char(ETX);
    OnSend(this, line.constData(), int(line.size()));
}

void TSerialPortIBC::StopWorking()
{
    TBaseIBCConnection::StopWorking();
    FReceiveState = rsIdle;
}

void TSerialPortIBC::ByteReceived(uint8_t AByte)
{
    if (!IsWorking())
        return;
    if (AByte == STX) {
        FBufferIdx = 0;
        FReceiveState = rsFirstByte;
        return;
    }
    switch (FReceiveState) {
    case rsFirstByte:
        if (AByte == ETX) {
            // The state stays rsFirstByte; an accepted answer ends the waiting, which
            // returns the receiver to rsIdle.
            ReceiveFrame(QByteArray(FBuffer.constData(), FBufferIdx));
        } else {
            FRawBuf = AByte;
            FReceiveState = rsSecondByte;
        }
        break;
    case rsSecondByte: {
        const int high = HexValue(FRawBuf);
        const int low = HexValue(AByte);
        if (high < 0 || low < 0 || FBufferIdx >= kMaxFrameSize) {
            FReceiveState = rsIdle;
            break;
        }
        if (FBufferIdx >= FBuffer.size())
            FBuffer.resize(FBuffer.size() + kBufferStep);
        FBuffer[FBufferIdx++] = char((high << 4) | low);
        FReceiveState = rsFirstByte;
        break;
    }
    case rsIdle:
    case rsReceived:
        break;
    }
}

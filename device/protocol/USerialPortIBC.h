// The IBC connection of the serial line: every frame byte travels as two hexadecimal
// digits between a start byte (STX) and an end byte (ETX).
#pragma once

#include "UIBCBase.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

// Receives the line bytes to transmit; AData is valid only during the call.
using TIBCSendEvent = std::function<void(TBaseIBCConnection* ASender, const void* AData, int ASize)>;

class TSerialPortIBC : public TBaseIBCConnection
{
public:
    enum TIBCReceiveState
    {
        rsIdle,
        rsFirstByte,
        rsSecondByte,
        rsReceived
    };

    static constexpr uint8_t STX = 0x02;
    static constexpr uint8_t ETX = 0x03;

    using TBaseIBCConnection::TBaseIBCConnection;

    // Feeds one received line byte to the receiver. Bytes are taken only while a request
    // is outstanding.
    void ByteReceived(uint8_t AByte);

    // Ends the waiting and returns the receiver to rsIdle.
    void StopWorking() override;

    TIBCReceiveState ReceiveState() const { return FReceiveState; }

    TIBCSendEvent OnSend;

protected:
    void SendData(const QByteArray& AData) override;

private:
    TIBCReceiveState FReceiveState = rsIdle;
    uint8_t FRawBuf = 0;
    QByteArray FBuffer;
    int FBufferIdx = 0;
};

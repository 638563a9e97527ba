// A small device at the far end of a TSerialPortIBC, for the tests. It reads the line
// bytes the connection sends with its own parser and CRC (sharing no code with the units
// under test) and answers later through the event loop, never inside the send call.
#pragma once

#include "USerialPortIBC.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>

#include <cstdint>
#include <functional>

// CRC-16 of the frames, bit by bit (reflected polynomial 0x8408, start 0xFFFF).
uint16_t DoubleCRC16(const QByteArray& ABytes);

// Makes the next frame built carry the sequence number ANumber.
inline void SetNextPacketNumber(uint8_t ANumber)
{
    const uint8_t previous = uint8_t(ANumber - 1);
    for (int i = 0; i < 256 && NextIBCPacketNumber() != previous; ++i) {
    }
}

// One frame as the device sees it.
struct TDoubleFrame
{
    uint8_t Version = 0;
    uint8_t Number = 0;
    uint8_t Cmd = 0;
    uint16_t ID = 0;
    uint16_t Session = 0;
    QByteArray Data;
    QByteArray Line; // the line bytes received, STX to ETX

    // Frame bytes (header, data, CRC) with a correct CRC.
    QByteArray Bytes() const;
    // Line form of frame bytes: STX, hexadecimal digits (upper or lower case), ETX.
    static QByteArray LineOf(const QByteArray& AFrame, bool ALowerCase = false);
};

// What the device does with one request.
struct TDoubleReply
{
    bool Silent = false;     // no answer at all
    uint8_t Result = 0x01;   // result code of the answer
    QByteArray Data;         // answer data
    bool CorruptCRC = false; // the answer's CRC is wrong
    bool StaleFirst = false; // an answer with the previous sequence number goes first
    bool LowerCase = false;  // hexadecimal digits in lower case
    QByteArray Prefix;       // line bytes sent before the answer
};

class TIBCDeviceDouble : public QObject
{
public:
    explicit TIBCDeviceDouble(TSerialPortIBC* AConnection);

    // Every transmission received, in order.
    QList<TDoubleFrame> Requests;
    // Values answered to read commands and stored by write commands, by object ID.
    QMap<uint16_t, QByteArray> Values;
    // When set, frames that do not carry the device's session are answered 0xF1;
    // write-unaffected of a session number to 0xFF01 sets it.
    bool UseSessions = false;
    uint16_t DeviceSession = 0;
    // Called for each request after the default reply has been filled in; may change it.
    std::function<void(const TDoubleFrame& ARequest, int ATransmission, TDoubleReply& AReply)> OnRequest;

    // Transmissions received of the request with this sequence number.
    int TransmissionsOf(uint8_t ANumber) const;

private:
    void LineReceived(const QByteArray& ALine);
    void Deliver(const QByteArray& ALine);

    TSerialPortIBC* FConnection;
};

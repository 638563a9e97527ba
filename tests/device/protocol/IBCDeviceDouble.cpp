/*
 * Acts as a test device at the far end of a TSerialPortIBC. It receives each line the connection
 * sends through OnSend, checks it and decodes it into a TDoubleFrame, then records it in Requests.
 * It builds a default reply from the command and the stored Values, lets OnRequest change that
 * reply, and encodes the answer. Delivery goes back later through the event loop, one byte at a
 * time, into the connection's ByteReceived.
 */
#include "IBCDeviceDouble.h"

#include "UQxExceptions.h"

#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

// CRC-16 over the given bytes, low bit first with reflected polynomial 0x8408, starting at 0xFFFF
// and with no final inversion.
uint16_t DoubleCRC16(const QByteArray& ABytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : ABytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

// The layout is nine header bytes (version, number, command, ID and session as low byte then high
// byte, then data length as low byte then high byte), the data, and the CRC low byte first.
QByteArray TDoubleFrame::Bytes() const
{
    QByteArray bytes;
    bytes += char(Version);
    bytes += char(Number);
    bytes += char(Cmd);
    bytes += char(ID & 0xFF);
    bytes += char(ID >> 8);
    bytes += char(Session & 0xFF);
    bytes += char(Session >> 8);
    bytes += char(Data.size() & 0xFF);
    bytes += char((Data.size() >> 8) & 0xFF);
    bytes += Data;
    const uint16_t crc = DoubleCRC16(bytes);
    bytes += char(crc & 0xFF);
    bytes += char(crc >> 8);
    return bytes;
}

// Each byte becomes two hexadecimal digits between STX and ETX, so a frame of n bytes becomes a
// line of 2n+2 bytes.
QByteArray TDoubleFrame::LineOf(const QByteArray& AFrame, bool ALowerCase)
{
    QByteArray hex = AFrame.toHex();
    if (!ALowerCase)
        hex = hex.toUpper();
    return char(0x02) + hex + char(0x03);
}

// Every send of the connection lands in LineReceived synchronously; the answer itself is deferred
// by Deliver.
TIBCDeviceDouble::TIBCDeviceDouble(TSerialPortIBC* AConnection) : FConnection(AConnection)
{
    FConnection->OnSend = [this](TBaseIBCConnection*, const void* AData, int ASize) {
        LineReceived(QByteArray(static_cast<const char*>(AData), ASize));
    };
}

// Counts requests already recorded, including the one just appended, so the first transmission of
// a number counts as 1.
int TIBCDeviceDouble::TransmissionsOf(uint8_t ANumber) const
{
    int count = 0;
    for (const TDoubleFrame& request : Requests)
        count += request.Number == ANumber ? 1 : 0;
    return count;
}

// The smallest frame is 9 header bytes and 2 CRC bytes, 22 digits, so a line is at least 24 bytes
// and always of even length.
void TIBCDeviceDouble::LineReceived(const QByteArray& ALine)
{
    // A device takes only well-formed frames; anything else is a fault of the sender.
    if (ALine.size() < 24 || ALine.front() != 0x02 || ALine.back() != 0x03 || ALine.size() % 2 != 0) {
        ADD_FAILURE() << "device double: malformed line";
        return;
    }
    const QByteArray hex = ALine.mid(1, ALine.size() - 2);
    // Lower-case digits from the sender count as a fault, even though the answers may use them.
    if (hex.toUpper() != hex) {
        ADD_FAILURE() << "device double: digits not upper case";
        return;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    const QByteArray body = bytes.left(bytes.size() - 2);
    // The last two bytes are the CRC, low byte first, taken over everything before them.
    const uint16_t crc = uint16_t(uint8_t(bytes[bytes.size() - 2]) | (uint8_t(bytes.back()) << 8));
    if (crc != DoubleCRC16(body)) {
        ADD_FAILURE() << "device double: bad CRC";
        return;
    }

    TDoubleFrame request;
    request.Version = uint8_t(bytes[0]);
    request.Number = uint8_t(bytes[1]);
    request.Cmd = uint8_t(bytes[2]);
    request.ID = uint16_t(uint8_t(bytes[3]) | (uint8_t(bytes[4]) << 8));
    request.Session = uint16_t(uint8_t(bytes[5]) | (uint8_t(bytes[6]) << 8));
    const int dataLen = uint8_t(bytes[7]) | (uint8_t(bytes[8]) << 8);
    // The declared length must match the bytes between header and CRC exactly.
    if (dataLen != body.size() - 9) {
        ADD_FAILURE() << "device double: data length mismatch";
        return;
    }
    request.Data = body.mid(9);
    request.Line = ALine;
    Requests.append(request);
    // Counted after appending, so OnRequest sees 1 for the first send and 2 for a repeat.
    const int transmission = TransmissionsOf(request.Number);

    TDoubleReply reply;
    // These three commands get no answer unless OnRequest clears Silent.
    const bool noAnswer = request.Cmd == 0x00 || request.Cmd == 0x14 || request.Cmd == 0x17;
    reply.Silent = noAnswer;
    const bool sessionStart = request.Cmd == 0x13 && request.ID == 0xFF01;
    // With sessions on, only a start of session may carry another session number; any other such
    // request gets result 0xF1 and its command is not carried out.
    if (UseSessions && !sessionStart && request.Session != DeviceSession) {
        reply.Result = 0xF1;
    } else if (request.Cmd == 0x10 || request.Cmd == 0x12) {
        reply.Data = Values.value(request.ID);
    } else if (request.Cmd == 0x11 || request.Cmd == 0x13) {
        Values[request.ID] = request.Data;
        // Only two bytes of data set the session, low byte first.
        if (sessionStart && request.Data.size() == 2)
            DeviceSession = uint16_t(uint8_t(request.Data[0]) | (uint8_t(request.Data[1]) << 8));
    } else if (request.Cmd == 0x01) {
        reply.Data = request.Data;
    }
    if (OnRequest)
        OnRequest(request, transmission, reply);
    if (reply.Silent)
        return;

    TDoubleFrame answer = request;
    answer.Cmd = reply.Result;
    answer.Data = reply.Data;
    QByteArray line = reply.Prefix;
    if (reply.StaleFirst) {
        TDoubleFrame stale = answer;
        // The uint8_t cast wraps, so number 0 gives a stale answer numbered 255.
        stale.Number = uint8_t(answer.Number - 1);
        line += TDoubleFrame::LineOf(stale.Bytes(), reply.LowerCase);
    }
    QByteArray frame = answer.Bytes();
    // Flips bits in the CRC's high byte, so the answer's checksum no longer matches.
    if (reply.CorruptCRC)
        frame[frame.size() - 1] = char(frame.back() ^ 0x5A);
    line += TDoubleFrame::LineOf(frame, reply.LowerCase);
    Deliver(line);
}

void TIBCDeviceDouble::Deliver(const QByteArray& ALine)
{
    QPointer<TSerialPortIBC> connection(FConnection);
    // A zero timer runs the delivery after the send call returns; the timer is bound to the
    // double, and the QPointer sees a connection destroyed meanwhile.
    QTimer::singleShot(0, this, [connection, ALine] {
        QxGuard([&] {
            for (char c : ALine) {
                // The connection may be destroyed while reacting to a byte, so it is checked
                // before each byte is fed.
                if (!connection)
                    return;
                connection->ByteReceived(uint8_t(c));
            }
        });
    });
}

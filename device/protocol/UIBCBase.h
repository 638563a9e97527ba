// IBC, the command/response protocol between the program and a device: the frame with its
// sequence number and CRC-16, the command and result codes, and the connection that sends
// a request, resends it and matches the answer.
#pragma once

#include "UEvents.h"
#include "UQxChecksum.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

// ---------------------------------------------------------------------------------------
// Command and result codes

constexpr uint8_t IBC_PROTOCOL_VERSION = 1;

constexpr uint8_t IBC_CMD_NOP = 0x00;
constexpr uint8_t IBC_CMD_ECHO = 0x01;
constexpr uint8_t IBC_CMD_READ = 0x10;
constexpr uint8_t IBC_CMD_WRITE = 0x11;
constexpr uint8_t IBC_CMD_READ_UNAFFECTED = 0x12;
constexpr uint8_t IBC_CMD_WRITE_UNAFFECTED = 0x13;
constexpr uint8_t IBC_CMD_RESET = 0x14;
constexpr uint8_t IBC_CMD_CUSTOM = 0x15; // also named "execute"
constexpr uint8_t IBC_CMD_APPLY_WRITES = 0x16;
constexpr uint8_t IBC_CMD_NOTIFY = 0x17;

// Result codes: below IBC_RESULT_TASK_ERROR an answer is a success; from there up to
// IBC_RESULT_FATAL the task failed and the run goes on; from IBC_RESULT_FATAL up the run
// ends, IBC_RESULT_INVALID_SESSION meaning that the device does not know the session.
constexpr uint8_t IBC_RESULT_NONE = 0x00; // a task that got no answer
constexpr uint8_t IBC_RESULT_TASK_ERROR = 0xE0;
constexpr uint8_t IBC_RESULT_INVALID_VERSION = 0xE1;
constexpr uint8_t IBC_RESULT_INVALID_PACKET = 0xE2;
constexpr uint8_t IBC_RESULT_UNKNOWN_COMMAND = 0xE3;
constexpr uint8_t IBC_RESULT_UNKNOWN_ID = 0xE4;
constexpr uint8_t IBC_RESULT_PROCESSING_FAILED = 0xE5;
constexpr uint8_t IBC_RESULT_FATAL = 0xF0;
constexpr uint8_t IBC_RESULT_INVALID_SESSION = 0xF1;

// Command code of a command name ("read", "write", ..., compared without regard to case);
// raises EConvertError for a name that is no IBC command.
uint8_t IBCCommandFromName(const QString& AName);
// 0 for a read command, 1 for a write command, 2 for any other.
int IBCCommandKind(uint8_t ACmd);
// True for the commands a device does not answer (nop, reset, notify).
bool IBCIsNoAnswerCommand(uint8_t ACmd);
// Display text of a result code, with " (0x..)" appended when AWithCode is set.
QString IBCResultToStr(uint8_t AResult, bool AWithCode);

// ---------------------------------------------------------------------------------------
// Frame

// The process-wide sequence counter: seeded once with a random value from 0 to 254
// (on first use, or again by InitIBCPacketNumber); each frame takes the next value.
void InitIBCPacketNumber();
uint8_t NextIBCPacketNumber();

// The CRC engine of the frames: CRC-16, reflected polynomial 0x8408, start 0xFFFF, no
// final inversion.
TQxCRC& IBCCRC();

struct TIBCHeader
{
    uint8_t Version = 0;
    uint8_t Number = 0;   // sequence number; an answer carries the number of its request
    uint8_t Cmd = 0;      // command code in a request, result code in an answer
    uint16_t ID = 0;      // device object addressed
    uint16_t Session = 0; // 0 = no session
    uint16_t DataLen = 0;

    static constexpr int Size() { return 9; }
    // The nine header bytes in wire order, little-endian.
    QByteArray ToBytes() const;
    // Reads the header from the first nine bytes of AData (which must hold them).
    void FromBytes(const char* AData);
};

struct TIBCPacket
{
    TIBCHeader Header;
    QByteArray Data;
    uint16_t CRC = 0;

    static constexpr int BaseSize() { return TIBCHeader::Size() + 2; }
    int Size() const { return BaseSize() + int(Data.size()); }

    // A new request frame with the next sequence number and no data.
    void Init(uint8_t ACmd, uint16_t AID, uint16_t ASession);
    // Sets DataLen and the CRC from the data.
    void Update();
    // Compares the stored CRC with the CRC over the header as stored and the data.
    bool IsCRCValid() const;
    // Update, then the frame bytes: header, data, CRC.
    QByteArray Write();
    // Parses one received frame; false for a short frame, a length mismatch or a bad
    // CRC (the record may then hold part of the frame).
    bool Read(const QByteArray& ABytes);
    void Assign(const TIBCPacket& ASource) { *this = ASource; }

private:
    uint16_t CalculateCRC() const;
};

// ---------------------------------------------------------------------------------------
// Connection

class TBaseIBCConnection;

using TIBCPacketReceived =
    std::function<void(TBaseIBCConnection* ASender, const TIBCPacket& APacket, bool ADone)>;

// The sending and receiving end of IBC for one device link. One request is outstanding at
// a time; it is sent again every RetryInterval until it is answered, and after three
// transmissions the time-out is reported. The transport is supplied by a subclass
// through SendData; received frames come in through ReceiveFrame.
class TBaseIBCConnection : public QObject
{
public:
    explicit TBaseIBCConnection(QObject* AOwner = nullptr);
    ~TBaseIBCConnection() override;

    // Builds a request with the connection's session and sends it; a request still
    // outstanding is replaced.
    void Send(uint8_t ACmd, uint16_t AID, const QByteArray& AData);
    void Read(uint16_t AID);
    void Write(uint16_t AID, const QByteArray& AData);

    // Ends the waiting for an answer; fires OnStopWorking when the connection was waiting.
    virtual void StopWorking();

    // A random session number from 1 to 65535; the connection's session is not changed.
    uint16_t GenerateSession();
    void CloseSession() { FSession = 0; }

    // Handles the bytes of one received frame; true when they form a valid frame.
    bool ReceiveFrame(const QByteArray& ABytes);

    uint16_t Session() const { return FSession; }
    void SetSession(uint16_t AValue) { FSession = AValue; }
    bool IsWorking() const { return FWorking; }

    // Time between two transmissions of a request, 1000 ms by default; 0 switches the
    // resending and the time-out off.
    int RetryInterval() const;
    void SetRetryInterval(int AMilliseconds);

    TNotifyEvent OnStopWorking;
    TNotifyEvent OnTimeOut;
    TIBCPacketReceived OnPacketReceived;

protected:
    virtual void DoTimeOut();
    // Hands the bytes of one frame to the transport; the base class sends nothing.
    virtual void SendData(const QByteArray& AData);

    void SendPacket(const TIBCPacket& APacket);
    void DoPacketReceived(const TIBCPacket& APacket);

private:
    void RetryTimer();
    void RestartTimer(bool AResetTrials);

    bool FWorking = false;
    TIBCPacket FLastPacket;
    QTimer* FTimer = nullptr;
    int FTrials = 0;
    uint16_t FSession = 0;
};

// IBC, the command/response protocol between the program and a device: the frame with its
// sequence number and CRC-16, the command and result codes, and the connection that sends
// a request, resends it and matches the answer.
#pragma once

#include "UEvents.h"
#include "UQxChecksum.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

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
    static uint16_t GenerateSession();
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

// ---------------------------------------------------------------------------------------
// Tasks and scheduler

// One command of a device job: command code, object ID and value; after the run the
// result code and the answer's data.
class TIBCTask
{
public:
    TIBCTask(uint8_t ACmd, uint16_t AID) : FCmd(ACmd), FID(AID) {}
    TIBCTask(const TIBCTask& ASource) = default;
    TIBCTask& operator=(const TIBCTask& ASource) = default;

    void Assign(const TIBCTask& ASource) { *this = ASource; }

    uint8_t Cmd() const { return FCmd; }
    uint16_t ID() const { return FID; }
    // The value sent with the command; replaced by the answer's data.
    const QByteArray& Value() const { return FValue; }
    void SetValue(const QByteArray& AValue) { FValue = AValue; }
    void SetValue(const void* ASource, int ASize);
    // Fills ASize bytes at ADest with the value, zero-padded; true when the value is not
    // empty.
    bool GetValue(void* ADest, int ASize) const;
    // Result code of the answer; 0 until an answer arrives.
    uint8_t Response() const { return FResponse; }
    void SetResponse(uint8_t AValue) { FResponse = AValue; }
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }
    // Caption for logs, such as the name of the setting written.
    const QString& ExtName() const { return FExtName; }
    void SetExtName(const QString& AValue) { FExtName = AValue; }

    // Element AIndex of the value as byte, little-endian word or double word; raises
    // Exception when the value is too short.
    uint8_t GetByte(int AIndex) const;
    uint16_t GetWord(int AIndex) const;
    uint32_t GetDWord(int AIndex) const;

private:
    uint32_t GetElement(int AIndex, int ASize) const;

    uint8_t FCmd;
    uint16_t FID;
    QByteArray FValue;
    uint8_t FResponse = 0;
    int FTag = 0;
    QString FExtName;
};

// First-in-first-out queue that owns its tasks; a popped task belongs to the caller.
class TIBCTaskQueue
{
public:
    TIBCTaskQueue() = default;
    TIBCTaskQueue(const TIBCTaskQueue&) = delete;
    TIBCTaskQueue& operator=(const TIBCTaskQueue&) = delete;
    ~TIBCTaskQueue() = default;

    // Adds the task as the newest and returns it.
    TIBCTask* Push(std::unique_ptr<TIBCTask> ATask);
    // Removes and returns the oldest task; empty when the queue is empty.
    std::unique_ptr<TIBCTask> Pop();
    // The oldest task, nullptr when the queue is empty.
    TIBCTask* Peek() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    int Count() const { return int(FItems.size()); }
    // Frees every task.
    void Clear() { FItems.clear(); }
    // Moves all tasks, oldest first, behind the tasks of ADest (which is cleared first
    // unless AAppend). Without a destination the tasks are freed.
    void MoveTo(TIBCTaskQueue* ADest, bool AAppend);
    // Pushes a copy of each task of ASource, visiting it from its newest task to its
    // oldest; ASource is unchanged.
    void CopyFrom(const TIBCTaskQueue* ASource);

    // The tasks from the oldest to the newest.
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::deque<std::unique_ptr<TIBCTask>> FItems;
};

// Why a run of the scheduler ended.
enum TIBCAbortReason
{
    arNone,
    arSilence,
    arUserAbort,
    arGeneralError,
    arTimeout,
    arInvalidSession
};

class TIBCScheduler;
using TIBCFinishedEvent = std::function<void(TIBCScheduler* ASender, TIBCAbortReason AReason)>;
using TIBCTaskEvent = std::function<void(TIBCScheduler* ASender, TIBCTask* ATask)>;

// Runs the tasks of one device job over its connection, one at a time, and sorts them
// into done and failed tasks. A run: Initialize, add the tasks, Start; OnFinished reports
// the end and may start the next run at once.
class TIBCScheduler : public QObject
{
public:
    explicit TIBCScheduler(QObject* AOwner = nullptr);
    ~TIBCScheduler() override;

    TBaseIBCConnection* Connection() const { return FConnection; }
    // Stores the connection and takes over its time-out and packet events.
    void SetConnection(TBaseIBCConnection* AValue);

    // Tasks not yet sent or not yet answered; the oldest is the one in flight.
    TIBCTaskQueue* PendingTasks() const { return FTaskQueue.get(); }
    // Tasks answered with success, and tasks without answer once sent.
    TIBCTaskQueue* DoneTasks() const { return FDoneTasks.get(); }
    // Tasks answered with an error, and tasks left when a run was aborted.
    TIBCTaskQueue* ErrorTasks() const { return FErrorTasks.get(); }
    // The task whose answer ended the run as fatal (it is one of the ErrorTasks).
    TIBCTask* FatalTask() const { return FFatalTask; }
    int JobIdent() const { return FJobIdent; }
    bool Working() const { return FWorking; }
    // When set (the default), a run cannot start while the connection has no session.
    bool UseSession() const { return FUseSession; }
    void SetUseSession(bool AValue) { FUseSession = AValue; }

    TIBCTask* AddTask(uint8_t ACmd, uint16_t AID, const QByteArray& AValue);
    TIBCTask* AddTaskByte(uint8_t ACmd, uint16_t AID, uint8_t AValue);
    TIBCTask* AddTaskWord(uint8_t ACmd, uint16_t AID, uint16_t AValue);
    TIBCTask* AddTaskDWord(uint8_t ACmd, uint16_t AID, uint32_t AValue);
    TIBCTask* AddTaskBuffer(uint8_t ACmd, uint16_t AID, const void* AValue, int ASize);
    TIBCTask* AddReadTask(uint16_t AID);
    TIBCTask* AddWriteTask(uint16_t AID, const QByteArray& AValue);
    TIBCTask* AddResetTask();
    // Writes a newly drawn session number (returned in ASession) to the device; the
    // connection's own session is not changed.
    TIBCTask* AddStartSessionTask(uint16_t& ASession);

    void Start(int AJobIdent);
    // Ends the run: the pending tasks move behind the failed ones, and OnFinished reports
    // AReason (also when no run is working).
    void Abort(TIBCAbortReason AReason);
    // Prepares a new job: a working run is aborted silently (and so is a run that its end
    // handler starts at once), and all queues are emptied.
    void Initialize();

    TNotifyEvent OnStarted;
    TIBCFinishedEvent OnFinished;
    TIBCTaskEvent OnTaskSuccess;

private:
    bool CanStart() const;
    bool ProcessNext();
    void ConnectionReceived(const TIBCPacket& APacket, bool ADone);
    bool DoTaskSuccess(TIBCTask* ATask);
    void Finish(TIBCAbortReason AReason);

    QPointer<TBaseIBCConnection> FConnection;
    std::unique_ptr<TIBCTaskQueue> FTaskQueue;
    std::unique_ptr<TIBCTaskQueue> FDoneTasks;
    std::unique_ptr<TIBCTaskQueue> FErrorTasks;
    TIBCTask* FFatalTask = nullptr;
    int FJobIdent = 0;
    bool FWorking = false;
    bool FUseSession = true;
    // Counts starts and ends, so that a task loop notices when an event handler has
    // ended its run or started another.
    unsigned FRunSerial = 0;
};

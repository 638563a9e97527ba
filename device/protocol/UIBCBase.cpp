/*
 * Implements the IBC protocol base: command names and result texts, packet framing, a connection
 * that sends one request at a time and resends it on a timer, task value holders, a FIFO task
 * queue, and a scheduler that works through queued tasks. A packet is a nine-byte little-endian
 * header, the data, and a 16-bit CRC sent low byte first. The header and CRC are computed with one
 * process-wide packet counter and one shared CRC object. The scheduler sends the front task
 * through the connection, which matches the answer by packet number and reports it back through
 * its handlers. The scheduler then moves the task to the done or error queue and goes on, or
 * aborts. FRunSerial lets each loop see that a handler has ended or restarted the run meanwhile.
 */
#include "UIBCBase.h"

#include "UIBCObjects.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Each message is translated on every call, so the current application language is used.
QString SIBCNoAnswer()
{
    return QCoreApplication::translate("UIBCBase", "Keine Antwort empfangen");
}
QString SIBCInvalidAnswer()
{
    return QCoreApplication::translate("UIBCBase", "Ungültige Antwort");
}
QString SIBCGeneralError()
{
    return QCoreApplication::translate("UIBCBase", "Allgemeiner Fehler");
}
QString SIBCInvalidVersion()
{
    return QCoreApplication::translate("UIBCBase", "Ungültige Version");
}
QString SIBCInvalidPacket()
{
    return QCoreApplication::translate("UIBCBase", "Ungültiges Paket");
}
QString SIBCUnknownCommand()
{
    return QCoreApplication::translate("UIBCBase", "Unbekannter Befehl");
}
QString SIBCUnknownID()
{
    return QCoreApplication::translate("UIBCBase", "Unbekannte ID");
}
QString SIBCProcessingFailed()
{
    return QCoreApplication::translate("UIBCBase", "Verarbeitung fehlgeschlagen");
}
QString SIBCGeneralFatalError()
{
    return QCoreApplication::translate("UIBCBase", "Allgemeiner schwerer Fehler");
}
QString SIBCInvalidSession()
{
    return QCoreApplication::translate("UIBCBase", "Ungültige Sitzungs-ID");
}
QString SIBCTaskValueError()
{
    return QCoreApplication::translate("UIBCBase", "Der Wert konnte nicht aus dem Task gelesen werden.");
}
QString SIBCInvalidCommand()
{
    return QCoreApplication::translate("UIBCBase", "\"%s\" ist kein gültiges IBC-Kommando.");
}

// Maps a textual command name to its protocol code.
struct TIBCCommandName
{
    const char* Name;
    uint8_t Cmd;
};

// "custom" and "execute" both give IBC_CMD_CUSTOM; the lookup returns the first entry that
// matches.
const TIBCCommandName kCommandNames[] = {
    {"nop", IBC_CMD_NOP},
    {"echo", IBC_CMD_ECHO},
    {"read", IBC_CMD_READ},
    {"write", IBC_CMD_WRITE},
    {"read-unaffected", IBC_CMD_READ_UNAFFECTED},
    {"write-unaffected", IBC_CMD_WRITE_UNAFFECTED},
    {"reset", IBC_CMD_RESET},
    {"custom", IBC_CMD_CUSTOM},
    {"execute", IBC_CMD_CUSTOM},
    {"apply-writes", IBC_CMD_APPLY_WRITES},
    {"notify", IBC_CMD_NOTIFY},
};

// Shared by every packet; created on first use with a random start in 0..254.
std::atomic<int>& PacketNumber()
{
    static std::atomic<int> number(int(QRandomGenerator::global()->bounded(255)));
    return number;
}

// Milliseconds between transmissions.
constexpr int kDefaultRetryInterval = 1000;
// Total sends of one request: the first send plus two resends, then a time-out.
constexpr int kTransmissions = 3;

} // namespace

// ---------------------------------------------------------------------------------------
// Codes

uint8_t IBCCommandFromName(const QString& AName)
{
    // Case-insensitive linear scan, so "READ" and "read" give the same code.
    for (const TIBCCommandName& entry : kCommandNames) {
        if (AName.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return entry.Cmd;
    }
    // Unknown names raise EConvertError quoting the name.
    throw EConvertError(Format(SIBCInvalidCommand(), AName));
}

// Classifies a command: 0 for the read commands, 1 for the write commands, 2 for everything else.
int IBCCommandKind(uint8_t ACmd)
{
    switch (ACmd) {
    case IBC_CMD_READ:
    case IBC_CMD_READ_UNAFFECTED:
        return 0;
    case IBC_CMD_WRITE:
    case IBC_CMD_WRITE_UNAFFECTED:
        return 1;
    default:
        return 2;
    }
}

// Commands for which no answer packet is expected.
bool IBCIsNoAnswerCommand(uint8_t ACmd)
{
    return ACmd == IBC_CMD_NOP || ACmd == IBC_CMD_RESET || ACmd == IBC_CMD_NOTIFY;
}

// Unknown codes fall to the default "invalid answer" text.
QString IBCResultToStr(uint8_t AResult, bool AWithCode)
{
    QString text;
    switch (AResult) {
    case IBC_RESULT_NONE:
        text = SIBCNoAnswer();
        break;
    case IBC_RESULT_TASK_ERROR:
        text = SIBCGeneralError();
        break;
    case IBC_RESULT_INVALID_VERSION:
        text = SIBCInvalidVersion();
        break;
    case IBC_RESULT_INVALID_PACKET:
        text = SIBCInvalidPacket();
        break;
    case IBC_RESULT_UNKNOWN_COMMAND:
        text = SIBCUnknownCommand();
        break;
    case IBC_RESULT_UNKNOWN_ID:
        text = SIBCUnknownID();
        break;
    case IBC_RESULT_PROCESSING_FAILED:
        text = SIBCProcessingFailed();
        break;
    case IBC_RESULT_FATAL:
        text = SIBCGeneralFatalError();
        break;
    case IBC_RESULT_INVALID_SESSION:
        text = SIBCInvalidSession();
        break;
    default:
        text = SIBCInvalidAnswer();
        break;
    }
    // For example, code 0x2a with AWithCode gives the text followed by " (0x2a)".
    if (AWithCode)
        text += Format(QStringLiteral(" (0x%x)"), unsigned(AResult));
    return text;
}

// ---------------------------------------------------------------------------------------
// Frame

void InitIBCPacketNumber()
{
    // Sets the shared counter to a new random value in 0..254.
    PacketNumber().store(int(QRandomGenerator::global()->bounded(255)));
}

// Lock-free increment modulo 256; the compare-exchange retries when another thread changed the
// counter, so concurrent callers get distinct numbers until it wraps. For example 255 gives 0.
uint8_t NextIBCPacketNumber()
{
    std::atomic<int>& number = PacketNumber();
    int current = number.load();
    int next;
    do {
        next = (current + 1) & 0xFF;
    } while (!number.compare_exchange_weak(current, next));
    return uint8_t(next);
}

TQxCRC& IBCCRC()
{
    // One CRC object is built once and reused for all packets.
    static TQxCRC crc(TQxCRCPolynom::Create(0x8408, 16, false));
    return crc;
}

// Little-endian layout: version, number, command, ID, session, data length. For example ID 0x1234
// gives the bytes 0x34, 0x12.
QByteArray TIBCHeader::ToBytes() const
{
    const char bytes[Size()] = {
        char(Version),      char(Number),         char(Cmd),
        char(ID & 0xFF),    char(ID >> 8),        char(Session & 0xFF),
        char(Session >> 8), char(DataLen & 0xFF), char(DataLen >> 8),
    };
    return QByteArray(bytes, Size());
}

// Inverse of ToBytes; AData must hold at least Size() bytes.
void TIBCHeader::FromBytes(const char* AData)
{
    const auto* p = reinterpret_cast<const uint8_t*>(AData);
    Version = p[0];
    Number = p[1];
    Cmd = p[2];
    ID = uint16_t(p[3] | (p[4] << 8));
    Session = uint16_t(p[5] | (p[6] << 8));
    DataLen = uint16_t(p[7] | (p[8] << 8));
}

// Every Init takes a fresh packet number; DataLen stays 0 until Update.
void TIBCPacket::Init(uint8_t ACmd, uint16_t AID, uint16_t ASession)
{
    Header.Version = IBC_PROTOCOL_VERSION;
    Header.Number = NextIBCPacketNumber();
    Header.Cmd = ACmd;
    Header.ID = AID;
    Header.Session = ASession;
    Header.DataLen = 0;
    Data.clear();
}

// Covers the header bytes and then the data, not the CRC itself. DataLen is part of the header, so
// it must be current first.
uint16_t TIBCPacket::CalculateCRC() const
{
    TQxCRC& crc = IBCCRC();
    uint32_t value = 0;
    crc.BeginCalc(value);
    value = crc.Calculate(Header.ToBytes(), value);
    value = crc.Calculate(Data, value);
    crc.EndCalc(value);
    return uint16_t(value);
}

// DataLen is set before the CRC because the CRC covers it.
void TIBCPacket::Update()
{
    Header.DataLen = uint16_t(Data.size());
    CRC = CalculateCRC();
}

bool TIBCPacket::IsCRCValid() const
{
    return CalculateCRC() == CRC;
}

// Calls Update itself, so the emitted length and CRC always match the current data.
QByteArray TIBCPacket::Write()
{
    Update();
    QByteArray bytes = Header.ToBytes();
    bytes.reserve(Size());
    bytes += Data;
    bytes += char(CRC & 0xFF);
    bytes += char(CRC >> 8);
    return bytes;
}

// Rejects frames shorter than BaseSize, or whose remaining length differs from the header's
// DataLen. The header fields are already overwritten when the length check fails.
bool TIBCPacket::Read(const QByteArray& ABytes)
{
    if (ABytes.size() < BaseSize())
        return false;
    const qsizetype dataLen = ABytes.size() - BaseSize();
    Header.FromBytes(ABytes.constData());
    if (Header.DataLen != dataLen)
        return false;
    Data = ABytes.mid(TIBCHeader::Size(), dataLen);
    // The CRC is taken from the last two bytes, low byte first.
    const auto* tail = reinterpret_cast<const uint8_t*>(ABytes.constData() + ABytes.size() - 2);
    CRC = uint16_t(tail[0] | (tail[1] << 8));
    return IsCRCValid();
}

// ---------------------------------------------------------------------------------------
// Connection

TBaseIBCConnection::TBaseIBCConnection(QObject* AOwner) : QObject(AOwner), FTimer(new QTimer(this))
{
    // A repeating timer: each timeout is one more transmission attempt.
    FTimer->setTimerType(Qt::PreciseTimer);
    FTimer->setSingleShot(false);
    FTimer->setInterval(kDefaultRetryInterval);
    connect(FTimer, &QTimer::timeout, this, [this] { QxGuard([this] { RetryTimer(); }); });
}

TBaseIBCConnection::~TBaseIBCConnection()
{
    // Calls the base version explicitly. It stops the timer and fires OnStopWorking only if a
    // request was still pending.
    QxGuard([this] { TBaseIBCConnection::StopWorking(); });
}

int TBaseIBCConnection::RetryInterval() const
{
    return FTimer->interval();
}

// Negative intervals are clamped to 0. With 0 no resends or time-outs happen, and a request waits
// until an answer arrives.
void TBaseIBCConnection::SetRetryInterval(int AMilliseconds)
{
    FTimer->setInterval(AMilliseconds < 0 ? 0 : AMilliseconds);
    // A timer of interval 0 never fires.
    if (FTimer->interval() == 0)
        FTimer->stop();
}

// Each call builds a new packet with a new number and the current session.
void TBaseIBCConnection::Send(uint8_t ACmd, uint16_t AID, const QByteArray& AData)
{
    TIBCPacket packet;
    packet.Init(ACmd, AID, FSession);
    packet.Data = AData;
    SendPacket(packet);
}

void TBaseIBCConnection::Read(uint16_t AID)
{
    Send(IBC_CMD_READ, AID, QByteArray());
}

void TBaseIBCConnection::Write(uint16_t AID, const QByteArray& AData)
{
    Send(IBC_CMD_WRITE, AID, AData);
}

// Does nothing when idle, so OnStopWorking fires once per request.
void TBaseIBCConnection::StopWorking()
{
    if (!FWorking)
        return;
    FWorking = false;
    FTimer->stop();
    if (OnStopWorking)
        OnStopWorking(this);
}

// Range 1..65535; 0 is never produced, since CanStart treats session 0 as having no session.
uint16_t TBaseIBCConnection::GenerateSession()
{
    return uint16_t(QRandomGenerator::global()->bounded(1, 65536));
}

// Frames arriving while idle are refused. A valid frame with another packet number, such as a late
// answer to an earlier request, still returns true but is ignored.
bool TBaseIBCConnection::ReceiveFrame(const QByteArray& ABytes)
{
    if (!FWorking)
        return false;
    TIBCPacket packet;
    const bool valid = packet.Read(ABytes);
    if (valid && packet.Header.Number == FLastPacket.Header.Number) {
        // Waiting ends first: the report may send the next request at once.
        StopWorking();
        DoPacketReceived(packet);
    }
    return valid;
}

void TBaseIBCConnection::DoTimeOut()
{
    if (OnTimeOut)
        OnTimeOut(this);
}

// Does nothing here; the bytes are not transmitted by this class.
void TBaseIBCConnection::SendData(const QByteArray& AData)
{
    (void)AData;
}

// The packet is kept for resends. A resend reuses its number, so an answer to any transmission
// matches.
void TBaseIBCConnection::SendPacket(const TIBCPacket& APacket)
{
    FLastPacket.Assign(APacket);
    SendData(FLastPacket.Write());
    RestartTimer(true);
    FWorking = true;
}

// The answer's Cmd field holds the result code; codes below IBC_RESULT_TASK_ERROR count as
// success.
void TBaseIBCConnection::DoPacketReceived(const TIBCPacket& APacket)
{
    if (OnPacketReceived)
        OnPacketReceived(this, APacket, APacket.Header.Cmd < IBC_RESULT_TASK_ERROR);
}

// The trace after a send, with FTrials reset to 0: the first tick makes 1 and resends, the second
// makes 2 and resends, the third makes 3 and reports the time-out.
void TBaseIBCConnection::RetryTimer()
{
    ++FTrials;
    if (FTrials >= kTransmissions) {
        StopWorking();
        DoTimeOut();
        return;
    }
    RestartTimer(false);
    SendData(FLastPacket.Write());
}

// Stop then start makes the full interval count again from now.
void TBaseIBCConnection::RestartTimer(bool AResetTrials)
{
    FTimer->stop();
    if (FTimer->interval() > 0)
        FTimer->start();
    if (AResetTrials)
        FTrials = 0;
}

// ---------------------------------------------------------------------------------------
// Task

void TIBCTask::SetValue(const void* ASource, int ASize)
{
    // A size of 0 or less empties the value.
    FValue = ASize > 0 ? QByteArray(static_cast<const char*>(ASource), ASize) : QByteArray();
}

// Zero-fills all ASize bytes, then copies at most the stored length. For example a 2-byte value
// read into 4 bytes leaves the upper two zero. The return value tells whether any value exists.
bool TIBCTask::GetValue(void* ADest, int ASize) const
{
    if (ASize > 0) {
        std::memset(ADest, 0, size_t(ASize));
        std::memcpy(ADest, FValue.constData(), size_t(std::min<qsizetype>(FValue.size(), ASize)));
    }
    return !FValue.isEmpty();
}

// Reads the element little-endian and throws when it lies outside the value. For example bytes 34
// 12 78 56 with GetWord(1) give 0x5678.
uint32_t TIBCTask::GetElement(int AIndex, int ASize) const
{
    if (AIndex < 0 || (qsizetype(AIndex) + 1) * ASize > FValue.size())
        throw Exception(SIBCTaskValueError());
    const auto* p = reinterpret_cast<const uint8_t*>(FValue.constData()) + qsizetype(AIndex) * ASize;
    uint32_t value = 0;
    for (int i = ASize - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint8_t TIBCTask::GetByte(int AIndex) const
{
    return uint8_t(GetElement(AIndex, 1));
}

uint16_t TIBCTask::GetWord(int AIndex) const
{
    return uint16_t(GetElement(AIndex, 2));
}

uint32_t TIBCTask::GetDWord(int AIndex) const
{
    return GetElement(AIndex, 4);
}

// ---------------------------------------------------------------------------------------
// Task queue

TIBCTask* TIBCTaskQueue::Push(std::unique_ptr<TIBCTask> ATask)
{
    // The queue takes ownership. A null task is not queued and nullptr is returned.
    TIBCTask* task = ATask.get();
    if (task)
        FItems.push_back(std::move(ATask));
    return task;
}

// FIFO: removes and hands over the front task, or returns nullptr when empty.
std::unique_ptr<TIBCTask> TIBCTaskQueue::Pop()
{
    if (FItems.empty())
        return nullptr;
    std::unique_ptr<TIBCTask> task = std::move(FItems.front());
    FItems.pop_front();
    return task;
}

// A null ADest discards all tasks, and moving to itself does nothing. Otherwise the tasks keep
// their order, after ADest is cleared unless AAppend is set.
void TIBCTaskQueue::MoveTo(TIBCTaskQueue* ADest, bool AAppend)
{
    if (!ADest) {
        Clear();
        return;
    }
    if (ADest == this)
        return;
    if (!AAppend)
        ADest->Clear();
    while (!FItems.empty())
        ADest->Push(Pop());
}

// Appends copies of ASource's tasks, beginning with its last one; null or self is ignored.
void TIBCTaskQueue::CopyFrom(const TIBCTaskQueue* ASource)
{
    if (!ASource || ASource == this)
        return;
    for (auto it = ASource->FItems.rbegin(); it != ASource->FItems.rend(); ++it)
        Push(std::make_unique<TIBCTask>(**it));
}

// ---------------------------------------------------------------------------------------
// Scheduler

TIBCScheduler::TIBCScheduler(QObject* AOwner)
    : QObject(AOwner), FTaskQueue(std::make_unique<TIBCTaskQueue>()),
      FDoneTasks(std::make_unique<TIBCTaskQueue>()), FErrorTasks(std::make_unique<TIBCTaskQueue>())
{
}

TIBCScheduler::~TIBCScheduler()
{
    // The connection may outlive the scheduler: it must not call into it any more.
    if (FConnection) {
        FConnection->OnTimeOut = nullptr;
        FConnection->OnPacketReceived = nullptr;
    }
}

// The handlers capture this scheduler; the destructor detaches them again.
void TIBCScheduler::SetConnection(TBaseIBCConnection* AValue)
{
    FConnection = AValue;
    if (!AValue)
        return;
    AValue->OnTimeOut = [this](QObject*) { Abort(arTimeout); };
    AValue->OnPacketReceived = [this](TBaseIBCConnection*, const TIBCPacket& APacket, bool ADone) {
        ConnectionReceived(APacket, ADone);
    };
}

// The returned pointer stays valid while the task is in one of the scheduler's queues.
TIBCTask* TIBCScheduler::AddTask(uint8_t ACmd, uint16_t AID, const QByteArray& AValue)
{
    TIBCTask* task = FTaskQueue->Push(std::make_unique<TIBCTask>(ACmd, AID));
    task->SetValue(AValue);
    return task;
}

TIBCTask* TIBCScheduler::AddTaskByte(uint8_t ACmd, uint16_t AID, uint8_t AValue)
{
    return AddTaskBuffer(ACmd, AID, &AValue, 1);
}

TIBCTask* TIBCScheduler::AddTaskWord(uint8_t ACmd, uint16_t AID, uint16_t AValue)
{
    // Stored little-endian, matching GetWord.
    const uint8_t bytes[2] = {uint8_t(AValue), uint8_t(AValue >> 8)};
    return AddTaskBuffer(ACmd, AID, bytes, 2);
}

TIBCTask* TIBCScheduler::AddTaskDWord(uint8_t ACmd, uint16_t AID, uint32_t AValue)
{
    const uint8_t bytes[4] = {uint8_t(AValue), uint8_t(AValue >> 8), uint8_t(AValue >> 16),
                              uint8_t(AValue >> 24)};
    return AddTaskBuffer(ACmd, AID, bytes, 4);
}

TIBCTask* TIBCScheduler::AddTaskBuffer(uint8_t ACmd, uint16_t AID, const void* AValue, int ASize)
{
    TIBCTask* task = AddTask(ACmd, AID, QByteArray());
    task->SetValue(AValue, ASize);
    return task;
}

TIBCTask* TIBCScheduler::AddReadTask(uint16_t AID)
{
    return AddTask(IBC_CMD_READ, AID, QByteArray());
}

TIBCTask* TIBCScheduler::AddWriteTask(uint16_t AID, const QByteArray& AValue)
{
    return AddTask(IBC_CMD_WRITE, AID, AValue);
}

TIBCTask* TIBCScheduler::AddResetTask()
{
    return AddTask(IBC_CMD_RESET, IBC_ID_RESET, QByteArray());
}

// The caller receives the generated session to apply once the write succeeds.
TIBCTask* TIBCScheduler::AddStartSessionTask(uint16_t& ASession)
{
    ASession = TBaseIBCConnection::GenerateSession();
    return AddTaskWord(IBC_CMD_WRITE_UNAFFECTED, IBC_ID_SESSION, ASession);
}

// Blocks starting only when sessions are used and the connection's session is 0.
bool TIBCScheduler::CanStart() const
{
    return !FUseSession || !FConnection || FConnection->Session() != 0;
}

void TIBCScheduler::Start(int AJobIdent)
{
    FJobIdent = AJobIdent;
    if (!CanStart()) {
        Abort(arInvalidSession);
        return;
    }
    FWorking = true;
    // Each start gets a new serial; comparing it later detects a run ended or restarted by a
    // handler.
    const unsigned run = ++FRunSerial;
    if (OnStarted)
        OnStarted(this);
    // A handler of OnStarted may have ended this run already.
    if (FWorking && run == FRunSerial)
        ProcessNext();
}

// The front task stays queued until its answer comes. Tasks that expect no answer are completed at
// once, and the loop goes on with the next. Returns true while waiting for an answer.
bool TIBCScheduler::ProcessNext()
{
    const unsigned run = FRunSerial;
    for (;;) {
        if (!FConnection || FTaskQueue->Count() == 0) {
            Finish(arNone);
            return false;
        }
        TIBCTask* task = FTaskQueue->Peek();
        FConnection->Send(task->Cmd(), task->ID(), task->Value());
        if (!IBCIsNoAnswerCommand(task->Cmd()))
            return true;
        // No answer follows: no resending and no time-out.
        FConnection->StopWorking();
        FDoneTasks->Push(FTaskQueue->Pop());
        if (!DoTaskSuccess(task) || !FWorking || run != FRunSerial)
            return false;
    }
}

// The popped front task is the one whose request was answered.
void TIBCScheduler::ConnectionReceived(const TIBCPacket& APacket, bool ADone)
{
    if (!FWorking || FTaskQueue->Count() == 0)
        return;
    const unsigned run = FRunSerial;
    std::unique_ptr<TIBCTask> answered = FTaskQueue->Pop();
    TIBCTask* task = answered.get();
    task->SetResponse(APacket.Header.Cmd);
    task->SetValue(APacket.Data);
    if (ADone) {
        FDoneTasks->Push(std::move(answered));
        if (DoTaskSuccess(task) && FWorking && run == FRunSerial)
            ProcessNext();
        return;
    }
    FErrorTasks->Push(std::move(answered));
    // Lesser errors leave the task in the error queue and go on. An invalid session aborts the
    // run; other codes are fatal and the task is kept in FFatalTask.
    if (task->Response() < IBC_RESULT_FATAL) {
        ProcessNext();
    } else if (task->Response() == IBC_RESULT_INVALID_SESSION) {
        Abort(arInvalidSession);
    } else {
        FFatalTask = task;
        Abort(arGeneralError);
    }
}

// EAbort from the handler ends the run with arGeneralError and returns false. Any other exception
// ends it silently and is rethrown.
bool TIBCScheduler::DoTaskSuccess(TIBCTask* ATask)
{
    if (!OnTaskSuccess)
        return true;
    try {
        OnTaskSuccess(this, ATask);
    } catch (const EAbort&) {
        Abort(arGeneralError);
        return false;
    } catch (...) {
        Abort(arSilence);
        throw;
    }
    return true;
}

// Remaining tasks are appended to the error queue in order.
void TIBCScheduler::Abort(TIBCAbortReason AReason)
{
    if (FConnection)
        FConnection->StopWorking();
    FTaskQueue->MoveTo(FErrorTasks.get(), true);
    Finish(AReason);
}

void TIBCScheduler::Finish(TIBCAbortReason AReason)
{
    FWorking = false;
    // Bumping the serial tells loops still on the stack that their run is over.
    ++FRunSerial;
    // The handler may start the next run at once: nothing of this run is touched after it.
    if (OnFinished)
        OnFinished(this, AReason);
}

void TIBCScheduler::Initialize()
{
    // The end handler may start the next run at once: that run is ended as well, so that
    // every started run ends exactly once and none is left without its tasks.
    while (FWorking)
        Abort(arSilence);
    // Clears every queue, and with them FFatalTask's task, which lived in the error queue.
    FTaskQueue->Clear();
    FDoneTasks->Clear();
    FErrorTasks->Clear();
    FFatalTask = nullptr;
}

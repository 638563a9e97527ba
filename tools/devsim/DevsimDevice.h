// The simulated device behind the converter: it reads frames from its line, serves
// sessions and objects as its profile describes, and answers with the faults a test
// asked for.
#pragma once

#include "DevsimFrame.h"
#include "DevsimProfile.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The line the device is attached to, as the device sees it.
class IDevsimLine
{
public:
    virtual ~IDevsimLine() = default;
    // Time of the simulation in microseconds.
    virtual int64_t NowUs() const = 0;
    // Puts bytes on the line to the host, starting now.
    virtual void Transmit(const QByteArray& ABytes) = 0;
    // Runs AAction ADelayUs microseconds from now, unless the device loses power first.
    virtual void After(int64_t ADelayUs, std::function<void()> AAction) = 0;
};

enum class TDevsimResetKind
{
    PowerUp,
    Command
};

// Faults applied to the answers the device sends.
struct TDevsimFaults
{
    int Silence = 0;        // answers to drop; -1 drops all
    int64_t DelayUs = 0;    // every answer goes out this much later
    int CorruptCrc = 0;     // answers to send with a broken CRC
    int StaleNumber = 0;    // answers to send with the number of an earlier request
    bool RefuseAll = false; // answer every frame with 0xF1
    // Result codes by object ID: every request to the object is answered with the code.
    std::map<uint16_t, uint8_t> ErrorCodes;
};

struct TDevsimStats
{
    int Frames = 0;    // complete frames read from the line
    int BadFrames = 0; // of these, dropped for their length or CRC
    int Answers = 0;   // answers put on the line
    int Repeats = 0;   // repeated frames answered from the last answer
    int Resets = 0;    // power-ups and reset commands
};

class TDevsimDevice
{
public:
    explicit TDevsimDevice(IDevsimLine& ALine);

    // Takes a profile over (settings included) and powers up.
    void SetProfile(const TDevsimProfile& AProfile);
    const TDevsimProfile& Profile() const { return FProfile; }

    // Power-up: the session and everything not kept in the device's memory are lost.
    void PowerUp();

    // The byte-level path: every byte from the host arrives here. The byte hook sees it
    // first (a boot loader, for instance) and keeps it when it returns true; all other
    // bytes go to the frame path.
    void ReceiveByte(uint8_t AByte);
    void SetByteHook(std::function<bool(uint8_t)> AHook) { FByteHook = std::move(AHook); }
    // Called after every power-up and reset command.
    void AddResetHook(std::function<void(TDevsimResetKind)> AHook)
    {
        FResetHooks.push_back(std::move(AHook));
    }
    // Sends bytes to the host as they are.
    void Transmit(const QByteArray& ABytes) { FLine.Transmit(ABytes); }
    IDevsimLine& Line() { return FLine; }

    // The frame path: handles the bytes of one frame from the line.
    void ReceiveFrame(const QByteArray& ABytes);
    // The answer to one request, or nothing for the commands that get none. Runs the
    // request; no session rule, repetition or fault is applied here.
    std::optional<TDevsimFrame> Execute(const TDevsimFrame& ARequest);

    TDevsimFaults& Faults() { return FFaults; }
    const TDevsimStats& Stats() const { return FStats; }
    void ClearStats() { FStats = TDevsimStats(); }

    uint16_t Session() const { return FSession; }
    void ForgetSession()
    {
        FSession = 0;
        FSessionHeld = false;
    }
    // Strict sessions: while the device holds a session it answers 0xF1 to every frame of
    // session 0 but the session start itself. A session is held from the first frame that
    // carries it, so the frames of a session start that follow the session write (they
    // still carry 0) are served.
    bool StrictSession() const { return FStrictSession; }
    void SetStrictSession(bool AValue) { FStrictSession = AValue; }
    // 0: answer with the request's command code; else this code (0x01..0xDF).
    void SetSuccessCode(uint8_t ACode) { FSuccessCode = ACode; }
    void SetLowerCase(bool AValue) { FLowerCase = AValue; }

    // Settings and read-only objects.
    std::optional<QByteArray> Value(uint16_t AID) const;
    bool SetSetting(uint16_t AID, const QByteArray& AValue);
    // Replaces the value of a read-only object (the firmware version after an update).
    void SetReadOnlyValue(uint16_t AID, const QByteArray& AValue) { FProfile.ReadOnly[AID] = AValue; }
    const std::vector<QByteArray>& FluidTable() const { return FFluidTable; }
    const QByteArray& QuickAction() const { return FQuickAction; }
    int32_t DeviceClock() const { return FDeviceClock; }
    uint32_t NozzleCalculator() const { return FNozzleCalculator; }
    const std::optional<TDevsimFrame>& LastRequest() const { return FLastRequest; }
    // The frames received since the log was last cleared, oldest first (at most
    // MaxLoggedRequests, the newest kept).
    static constexpr size_t MaxLoggedRequests = 1024;
    const std::deque<TDevsimFrame>& Requests() const { return FRequests; }
    void ClearRequests() { FRequests.clear(); }

private:
    void Reset(TDevsimResetKind AKind);
    void Send(const TDevsimFrame& AAnswer);
    TDevsimFrame Answer(const TDevsimFrame& ARequest, uint8_t ACode,
                        const QByteArray& AData = QByteArray()) const;
    TDevsimFrame Succeed(const TDevsimFrame& ARequest, const QByteArray& AData = QByteArray()) const;
    TDevsimFrame ReadObject(const TDevsimFrame& ARequest);
    TDevsimFrame WriteObject(const TDevsimFrame& ARequest);
    TDevsimFrame Custom(const TDevsimFrame& ARequest);
    TDevsimFrame Download(const TDevsimFrame& ARequest);
    QByteArray LiveRecord();

    IDevsimLine& FLine;
    TDevsimProfile FProfile;
    TDevsimLineReader FReader;
    std::function<bool(uint8_t)> FByteHook;
    std::vector<std::function<void(TDevsimResetKind)>> FResetHooks;
    TDevsimFaults FFaults;
    TDevsimStats FStats;
    uint8_t FSuccessCode = 0;
    bool FLowerCase = false;

    uint16_t FSession = 0;
    bool FSessionHeld = false;
    bool FStrictSession = false;
    std::map<uint16_t, QByteArray> FSettings;
    std::vector<QByteArray> FPendingFluid;
    std::vector<QByteArray> FFluidTable;
    QByteArray FQuickAction;
    int32_t FDeviceClock = 0;
    uint32_t FNozzleCalculator = 0;
    int64_t FLiveReads = 0;

    // The last frame and its answer, so that a repeated frame gets the same answer
    // without running again.
    QByteArray FLastBytes;
    std::optional<TDevsimFrame> FLastAnswer;
    std::optional<TDevsimFrame> FLastRequest;
    std::deque<TDevsimFrame> FRequests;
    uint8_t FPreviousNumber = 0;
};

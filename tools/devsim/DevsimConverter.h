// The simulated converter: what the D2XX entry points of the simulated device work on.
// It carries bytes between the host and the device along a time line: at the configured
// rate when pacing is on (10 bit times a byte for 8N1), and, when the latency timer is
// modelled, hands received bytes to the host in packets of up to 62 bytes at the end of
// each latency period, as the converter chip does. A worker thread runs what lies in the
// future and signals the host's event. With the event character enabled, its arrival
// sends the packet at once, as the chip does, so a frame that ends with it reaches the host
// without waiting for the latency timer.
#pragma once

#include "D2XX.h"

#include "DevsimBootloader.h"
#include "DevsimDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

struct TDevsimConverterStats
{
    int OpenAttempts = 0;
    int Opens = 0;
    int StatusCalls = 0;
    int FailedStatusCalls = 0;
    int Writes = 0;
};

class TDevsimConverter : private IDevsimLine
{
public:
    TDevsimConverter();
    ~TDevsimConverter() override;
    TDevsimConverter(const TDevsimConverter&) = delete;
    TDevsimConverter& operator=(const TDevsimConverter&) = delete;

    // The D2XX entry points, each under the converter's lock.
    FT_STATUS ListDevices(PVOID AArg1, PVOID AArg2, DWORD AFlags);
    FT_STATUS CreateDeviceInfoList(LPDWORD ACount);
    FT_STATUS Open(const char* AName, DWORD AFlags, FT_HANDLE* AHandle);
    FT_STATUS Close(FT_HANDLE AHandle);
    FT_STATUS Read(FT_HANDLE AHandle, void* ABuffer, DWORD ACount, LPDWORD AReturned);
    FT_STATUS Write(FT_HANDLE AHandle, const void* ABuffer, DWORD ACount, LPDWORD AWritten);
    FT_STATUS Purge(FT_HANDLE AHandle, ULONG AMask);
    FT_STATUS SetTimeouts(FT_HANDLE AHandle, ULONG ARead, ULONG AWrite);
    FT_STATUS GetQueueStatus(FT_HANDLE AHandle, DWORD* ARx);
    FT_STATUS GetStatus(FT_HANDLE AHandle, DWORD* ARx, DWORD* ATx, DWORD* AEvents);
    FT_STATUS SetEventNotification(FT_HANDLE AHandle, DWORD AMask, PVOID AEvent);
    FT_STATUS SetBaudRate(FT_HANDLE AHandle, ULONG ARate);
    FT_STATUS SetDivisor(FT_HANDLE AHandle, USHORT ADivisor);
    FT_STATUS SetDataCharacteristics(FT_HANDLE AHandle, UCHAR AWordLength, UCHAR AStopBits, UCHAR AParity);
    FT_STATUS SetFlowControl(FT_HANDLE AHandle, USHORT AFlow);
    FT_STATUS SetModemLine(FT_HANDLE AHandle, bool ADtr, bool AValue);
    FT_STATUS SetBreak(FT_HANDLE AHandle, bool AOn);
    FT_STATUS GetModemStatus(FT_HANDLE AHandle, ULONG* AStatus);
    FT_STATUS SetChars(FT_HANDLE AHandle, UCHAR AEventChar, UCHAR AEventEnabled, UCHAR AErrorChar,
                       UCHAR AErrorEnabled);
    FT_STATUS GetLatencyTimer(FT_HANDLE AHandle, PUCHAR ATimer);
    FT_STATUS SetLatencyTimer(FT_HANDLE AHandle, UCHAR ATimer);
    FT_STATUS ResetDevice(FT_HANDLE AHandle);
    FT_STATUS GetDriverVersion(FT_HANDLE AHandle, LPDWORD AVersion);
    FT_STATUS GetLibraryVersion(LPDWORD AVersion);
    FT_STATUS CheckHandle(FT_HANDLE AHandle);

    // The control function of the tests: one command, a reply text, 0 on success.
    int Control(const std::string& ACommand, std::string& AReply);

    // Runs AFunc on the device under the converter's lock (for extensions of the device
    // model and for tests).
    template <class F> auto WithDevice(F&& AFunc)
    {
        std::lock_guard<std::mutex> guard(FLock);
        return AFunc(FDevice);
    }

private:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;

    struct THandle
    {
        bool Dead = false; // the converter was unplugged while this handle was open
    };
    struct TTimedByte
    {
        uint8_t Byte;
        TTime At;
    };

    // IDevsimLine, called with the lock held.
    int64_t NowUs() const override;
    void Transmit(const QByteArray& ABytes) override;
    void After(int64_t ADelayUs, std::function<void()> AAction) override;

    THandle* Live(FT_HANDLE AHandle) const;
    FT_STATUS Usable(FT_HANDLE AHandle) const;
    TTime Now() const;
    TClock::duration ByteTime() const;
    bool LineMatches() const;
    int VisibleCount(TTime ANow) const;
    void DeliverToDevice(TTime AUntil);
    void SignalAt(TTime AAt);
    void SignalHost(DWORD AEvents);
    void RunDue();
    void WorkerLoop();
    void Unplug();
    void Plug();
    void ResetAll();
    // Runs one control command; the lock is held by the caller.
    int RunCommand(const std::string& ACommand, std::string& AReply);
    // The profile's own commands, at power-on of the profile.
    void RunProfileCommands();
    void ClearLine();

    mutable std::mutex FLock;
    std::condition_variable FChanged; // new work for the worker, new bytes for readers
    std::thread FWorker;
    bool FStopping = false;
    // The time the worker is running an action for; empty outside actions.
    std::optional<TTime> FActionTime;

    TDevsimDevice FDevice;
    TDevsimBootloader FBootloader{FDevice};
    TDevsimProfile FProfile;
    std::string FProfileFile;

    std::set<THandle*> FHandles;
    THandle* FOpen = nullptr;
    bool FPlugged = true;
    // The converter is plugged in, but the user may not open it.
    bool FDenyAccess = false;
    bool FPacing = false;
    bool FLatencyModel = false;
    int FFailStatus = 0;
    TDevsimConverterStats FStats;

    // Line settings of the open converter.
    uint32_t FBaudrate = 9600;
    uint8_t FWordLength = FT_BITS_8;
    uint8_t FStopBits = FT_STOP_BITS_1;
    uint8_t FParity = FT_PARITY_NONE;
    uint8_t FLatency = 16;
    bool FEventCharEnabled = false;
    uint8_t FEventChar = 0;
    ULONG FReadTimeoutMs = 0;
    EVENT_HANDLE* FEvent = nullptr;
    DWORD FEventMask = 0;
    ULONG FModemStatus = 0;
    bool FModemChanged = false;
    bool FDtr = false;
    bool FRts = false;
    uint16_t FFlowControl = FT_FLOW_NONE;

    // Host to device: bytes with the time they reach the device.
    std::deque<TTimedByte> FToDevice;
    TTime FToDeviceFree;
    // Device to host: bytes with the time the host sees them.
    std::deque<TTimedByte> FToHost;
    TTime FToHostFree;
    // Start of the latency timer's current period: the opening, or the last packet sent
    // early (full, or ended by the event character).
    TTime FLatencyStart;
    int FPacketCount = 0;
    TTime FPacketTick;
    std::multimap<TTime, std::function<void()>> FActions;
    std::set<TTime> FSignals;
};

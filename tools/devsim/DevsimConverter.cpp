/*
 * Simulates the USB serial converter in front of the simulated device, behind the FT_ driver calls
 * the host makes, and runs the text commands of the control function. Every host call and every
 * control command takes FLock. Write queues bytes with arrival times toward the device, and
 * Transmit, called for the device's output, queues bytes with arrival times toward the host. A
 * worker thread (WorkerLoop and RunDue) delivers due bytes to the device, runs actions scheduled
 * with After and wakes the host's event when host-bound bytes become due. Read, GetQueueStatus and
 * GetStatus only count host-bound bytes whose time has passed, so pacing and the latency model
 * change what the host sees and when.
 */
#include "DevsimConverter.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

constexpr int kPacketPayload = 62; // a 64-byte packet less its two status bytes
// Reported by GetDriverVersion for any usable handle.
constexpr DWORD kDriverVersion = 0x00021218;

// Converts to Latin-1, keeps at most ASize - 1 bytes and always writes the terminating zero, so
// ASize must be at least 1.
void CopyText(const QString& AText, void* ADest, size_t ASize)
{
    const QByteArray bytes = AText.toLatin1();
    auto* dest = static_cast<char*>(ADest);
    const size_t count = std::min(size_t(bytes.size()), ASize - 1);
    std::memcpy(dest, bytes.constData(), count);
    dest[count] = 0;
}

// Base 0 accepts "0x1F" as hexadecimal, a leading 0 as octal and anything else as decimal. The
// whole text must be consumed, so "12abc" fails. The empty check is needed because strtoll would
// leave end on the terminator and report success.
bool ParseNumber(const std::string& AText, long long& AValue)
{
    if (AText.empty())
        return false;
    char* end = nullptr;
    AValue = std::strtoll(AText.c_str(), &end, 0);
    return end && *end == 0;
}

// Leaves AValue untouched when the text is neither form.
bool ParseSwitch(const std::string& AText, bool& AValue)
{
    if (AText == "on" || AText == "1") {
        AValue = true;
        return true;
    }
    if (AText == "off" || AText == "0") {
        AValue = false;
        return true;
    }
    return false;
}

// Upper-case digits without separators, e.g. bytes 0x0A 0xFF give "0AFF".
std::string Hex(const QByteArray& ABytes)
{
    return ABytes.toHex().toUpper().toStdString();
}

} // namespace

// The device is built with a reference to this converter. The profile named by
// OSTRANA_DEVSIM_PROFILE is applied before the worker thread exists, so its commands run without a
// lock. A profile that fails to load is reported on stderr and the default profile stays.
TDevsimConverter::TDevsimConverter() : FDevice(*this)
{
    FToDeviceFree = FToHostFree = FLatencyStart = FPacketTick = TClock::now();
    const QByteArray profile = qgetenv("OSTRANA_DEVSIM_PROFILE");
    if (!profile.isEmpty()) {
        QString error;
        TDevsimProfile loaded;
        if (loaded.LoadFromFile(QString::fromLocal8Bit(profile), error)) {
            FProfile = loaded;
            FProfileFile = profile.toStdString();
            FDevice.SetProfile(FProfile);
            RunProfileCommands();
        } else {
            std::fprintf(stderr, "devsim: profile %s not loaded: %s\n", profile.constData(),
                         error.toLocal8Bit().constData());
        }
    }
    // Started last so the worker never sees partly set-up members.
    FWorker = std::thread([this] { WorkerLoop(); });
}

// FStopping is set under the lock and the host's event is dropped so nothing signals it any more.
// The notification wakes both the worker and any Read still waiting, since Read's condition also
// checks FStopping. Handles are freed only after the worker has finished.
TDevsimConverter::~TDevsimConverter()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FStopping = true;
        FEvent = nullptr;
    }
    FChanged.notify_all();
    FWorker.join();
    for (THandle* handle : FHandles)
        delete handle;
}

// ---------------------------------------------------------------------------------------
// Time line.

TDevsimConverter::TTime TDevsimConverter::Now() const
{
    // While a byte is delivered or an action runs, FActionTime holds its scheduled time. Whatever
    // the device times from it then counts from that moment, not from the possibly later moment
    // the worker woke up.
    return FActionTime ? *FActionTime : TClock::now();
}

int64_t TDevsimConverter::NowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Now().time_since_epoch()).count();
}

// Start bit, data bits, parity bit if any and stop bits: 8N1 at 9600 Bd is 10 bits, 10 * 1e9 /
// 9600 = 1041666 ns per byte. Zero (instant transfer) when pacing is off or no rate is set.
TDevsimConverter::TClock::duration TDevsimConverter::ByteTime() const
{
    if (!FPacing || FBaudrate == 0)
        return TClock::duration::zero();
    const int bits =
        1 + FWordLength + (FParity != FT_PARITY_NONE ? 1 : 0) + (FStopBits == FT_STOP_BITS_2 ? 2 : 1);
    return std::chrono::duration_cast<TClock::duration>(
        std::chrono::nanoseconds(int64_t(bits) * 1000000000 / int64_t(FBaudrate)));
}

// The line must be 8N1 and within 3% of the profile's rate. For a profile at 115200, expected * 3
// = 345600, so the difference may be at most 3456 and 111744 to 118656 Bd pass. While the line
// does not match, bytes in both directions are lost.
bool TDevsimConverter::LineMatches() const
{
    const int64_t expected = FProfile.Baudrate;
    const int64_t difference = std::abs(int64_t(FBaudrate) - expected);
    return difference * 100 <= expected * 3 && FWordLength == FT_BITS_8 && FStopBits == FT_STOP_BITS_1 &&
           FParity == FT_PARITY_NONE;
}

// Bytes from the device are lost unless the converter is plugged, a handle is open and the line
// matches. Each byte arrives one byte time after the later of now and the previous byte's arrival,
// so bytes never overlap on the wire.
void TDevsimConverter::Transmit(const QByteArray& ABytes)
{
    if (!FPlugged || !FOpen || !LineMatches())
        return;
    const TTime now = Now();
    const TClock::duration byteTime = ByteTime();
    for (char c : ABytes) {
        const auto byte = uint8_t(c);
        const TTime arrival = std::max(now, FToHostFree) + byteTime;
        FToHostFree = arrival;
        if (!FLatencyModel) {
            FToHost.push_back({byte, arrival});
            SignalAt(arrival);
            continue;
        }
        // The chip sends what it holds when its latency timer runs out, or at once when a
        // packet is full or the event character (when enabled) arrives; every packet sent
        // starts the timer again.
        const auto period = std::chrono::duration_cast<TClock::duration>(std::chrono::milliseconds(FLatency));
        // Whole latency periods since the timer started, plus one, giving the first tick strictly
        // after the arrival. With a 16 ms timer, an arrival 40 ms after the start gives 40 / 16 =
        // 2, then 3, so the byte is due at 48 ms; an arrival at exactly 32 ms also gives 48 ms.
        const auto periods = (arrival - FLatencyStart) / period + 1;
        const TTime tick = FLatencyStart + periods * period;
        // A new packet starts when none is open or the byte falls on a later tick. Bytes already
        // held keep their own tick.
        if (FPacketCount == 0 || tick != FPacketTick) {
            FPacketCount = 0;
            FPacketTick = tick;
        }
        FToHost.push_back({byte, tick});
        ++FPacketCount;
        // The packet's bytes are the last FPacketCount entries because every byte is appended.
        // Sending them at the arrival of the last one pulls them earlier than their tick and
        // restarts the latency timer from there.
        if (FPacketCount == kPacketPayload || (FEventCharEnabled && byte == FEventChar)) {
            for (auto it = FToHost.end() - FPacketCount; it != FToHost.end(); ++it)
                it->At = arrival;
            FPacketCount = 0;
            FLatencyStart = arrival;
            SignalAt(arrival);
        } else {
            // The host's event fires only when the tick passes.
            SignalAt(tick);
        }
    }
}

// Counted from Now(), so an action scheduled while handling a byte or another action is timed from
// that event. The notification makes the worker recompute when to wake.
void TDevsimConverter::After(int64_t ADelayUs, std::function<void()> AAction)
{
    FActions.emplace(Now() + std::chrono::microseconds(ADelayUs), std::move(AAction));
    FChanged.notify_all();
}

// A time already reached signals the host at once; a later one is left for the worker.
void TDevsimConverter::SignalAt(TTime AAt)
{
    if (AAt <= TClock::now()) {
        SignalHost(FT_EVENT_RXCHAR);
        return;
    }
    FSignals.insert(AAt);
    FChanged.notify_all();
}

// The notification wakes waiting Read calls and the worker even when the host has no event or its
// mask excludes these events. The event itself is the pthread mutex, condition and flag triple of
// the driver's event handle.
void TDevsimConverter::SignalHost(DWORD AEvents)
{
    FChanged.notify_all();
    if (!FEvent || !(FEventMask & AEvents))
        return;
    pthread_mutex_lock(&FEvent->eMutex);
    FEvent->iVar = 1;
    pthread_cond_signal(&FEvent->eCondVar);
    pthread_mutex_unlock(&FEvent->eMutex);
}

// Finds the first byte whose time is after ANow and counts the bytes before it. The binary search
// relies on FToHost being ordered by time.
int TDevsimConverter::VisibleCount(TTime ANow) const
{
    auto it = std::upper_bound(FToHost.begin(), FToHost.end(), ANow,
                               [](TTime ATime, const TTimedByte& AByte) { return ATime < AByte.At; });
    return int(it - FToHost.begin());
}

// Bytes due while unplugged or with a mismatched line are still taken from the queue, so they are
// lost rather than held back.
void TDevsimConverter::DeliverToDevice(TTime AUntil)
{
    while (!FToDevice.empty() && FToDevice.front().At <= AUntil) {
        const TTimedByte byte = FToDevice.front();
        FToDevice.pop_front();
        if (!FPlugged || !LineMatches())
            continue;
        FActionTime = byte.At;
        FDevice.ReceiveByte(byte.Byte);
        FActionTime.reset();
    }
}

// Repeats until nothing is due, taking the earliest of the first queued byte and the first action;
// on equal times the byte goes first. Signals are sent only once no byte or action is due. The
// action is moved out and erased before it runs, so it may schedule further actions or clear
// FActions (as Unplug does).
void TDevsimConverter::RunDue()
{
    for (;;) {
        const TTime now = TClock::now();
        std::optional<TTime> byteAt, actionAt, signalAt;
        if (!FToDevice.empty() && FToDevice.front().At <= now)
            byteAt = FToDevice.front().At;
        if (!FActions.empty() && FActions.begin()->first <= now)
            actionAt = FActions.begin()->first;
        if (!FSignals.empty() && *FSignals.begin() <= now)
            signalAt = *FSignals.begin();
        if (byteAt && (!actionAt || *byteAt <= *actionAt)) {
            DeliverToDevice(*byteAt);
        } else if (actionAt) {
            auto it = FActions.begin();
            std::function<void()> action = std::move(it->second);
            FActions.erase(it);
            FActionTime = *actionAt;
            action();
            FActionTime.reset();
        } else if (signalAt) {
            FSignals.erase(FSignals.begin());
            SignalHost(FT_EVENT_RXCHAR);
        } else {
            return;
        }
    }
}

// Holds FLock except while waiting, and sleeps until the earliest pending byte, action or signal,
// or until a notification. Early wake-ups do no harm because every pass starts with RunDue.
void TDevsimConverter::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        RunDue();
        std::optional<TTime> next;
        auto earlier = [&next](TTime ATime) {
            if (!next || ATime < *next)
                next = ATime;
        };
        if (!FToDevice.empty())
            earlier(FToDevice.front().At);
        if (!FActions.empty())
            earlier(FActions.begin()->first);
        if (!FSignals.empty())
            earlier(*FSignals.begin());
        if (next)
            FChanged.wait_until(lock, *next);
        else
            FChanged.wait(lock);
    }
}

// ---------------------------------------------------------------------------------------
// Handles.

TDevsimConverter::THandle* TDevsimConverter::Live(FT_HANDLE AHandle) const
{
    // The pointer is only compared against FHandles, never dereferenced, so a closed or unknown
    // handle gives nullptr.
    auto* handle = static_cast<THandle*>(AHandle);
    return FHandles.count(handle) ? handle : nullptr;
}

FT_STATUS TDevsimConverter::Usable(FT_HANDLE AHandle) const
{
    THandle* handle = Live(AHandle);
    if (!handle)
        return FT_INVALID_HANDLE;
    // A handle from before an unplug stays dead after a replug and answers FT_IO_ERROR until it is
    // closed.
    return handle->Dead || !FPlugged ? FT_IO_ERROR : FT_OK;
}

FT_STATUS TDevsimConverter::CheckHandle(FT_HANDLE AHandle)
{
    std::lock_guard<std::mutex> guard(FLock);
    return Usable(AHandle);
}

// Drops host-bound bytes and pending signals and closes the open latency packet; bytes toward the
// device are kept.
void TDevsimConverter::ClearLine()
{
    FToHost.clear();
    FSignals.clear();
    FPacketCount = 0;
    FToHostFree = TClock::now();
}

// Lists at most one converter. Serial buffers are filled with up to 16 bytes and descriptions with
// up to 64, including the terminator. FT_LIST_NUMBER_ONLY is checked before the other flags.
FT_STATUS TDevsimConverter::ListDevices(PVOID AArg1, PVOID AArg2, DWORD AFlags)
{
    std::lock_guard<std::mutex> guard(FLock);
    const DWORD count = FPlugged ? 1 : 0;
    const bool serial = (AFlags & FT_OPEN_BY_SERIAL_NUMBER) != 0;
    // A converter the user may not open cannot tell its description or serial.
    auto fill = [&](void* ADest) {
        if (FDenyAccess)
            CopyText(QString(), ADest, 16);
        else if (serial)
            CopyText(FProfile.Serial, ADest, 16);
        else
            CopyText(FProfile.Description, ADest, 64);
    };
    if (AFlags & FT_LIST_NUMBER_ONLY) {
        if (!AArg1)
            return FT_INVALID_PARAMETER;
        *static_cast<DWORD*>(AArg1) = count;
        return FT_OK;
    }
    if (AFlags & FT_LIST_BY_INDEX) {
        if (!AArg2)
            return FT_INVALID_PARAMETER;
        // For FT_LIST_BY_INDEX the index travels in the pointer value of AArg1.
        if (DWORD(reinterpret_cast<uintptr_t>(AArg1)) >= count)
            return FT_DEVICE_NOT_FOUND;
        fill(AArg2);
        return FT_OK;
    }
    if (AFlags & FT_LIST_ALL) {
        if (!AArg1 || !AArg2)
            return FT_INVALID_PARAMETER;
        // For FT_LIST_ALL, AArg1 is an array of buffer pointers; the entry after the last listed
        // one is set to null and AArg2 receives the count.
        auto** dest = static_cast<void**>(AArg1);
        if (count)
            fill(dest[0]);
        dest[count] = nullptr;
        *static_cast<DWORD*>(AArg2) = count;
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS TDevsimConverter::CreateDeviceInfoList(LPDWORD ACount)
{
    if (!ACount)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    *ACount = FPlugged ? 1 : 0;
    return FT_OK;
}

FT_STATUS TDevsimConverter::Open(const char* AName, DWORD AFlags, FT_HANDLE* AHandle)
{
    if (!AHandle)
        return FT_INVALID_PARAMETER;
    *AHandle = nullptr;
    std::lock_guard<std::mutex> guard(FLock);
    // Counted before any check except the null pointer, so refused attempts show in the stats too.
    ++FStats.OpenAttempts;
    if (!FPlugged)
        return FT_DEVICE_NOT_FOUND;
    if (FDenyAccess)
        return FT_DEVICE_NOT_OPENED;
    // Without a name any listed converter opens. With one, FT_OPEN_BY_DESCRIPTION compares the
    // description, FT_OPEN_BY_SERIAL_NUMBER the serial, and any other flag fails.
    if (AName) {
        const QString name = QString::fromLatin1(AName);
        if (AFlags == FT_OPEN_BY_DESCRIPTION ? name != FProfile.Description
                                             : AFlags != FT_OPEN_BY_SERIAL_NUMBER || name != FProfile.Serial)
            return FT_DEVICE_NOT_FOUND;
    }
    // Only a live handle blocks a second open; one left dead by an unplug does not.
    if (FOpen && !FOpen->Dead)
        return FT_DEVICE_NOT_OPENED;
    auto* handle = new THandle;
    FHandles.insert(handle);
    FOpen = handle;
    ++FStats.Opens;
    // A freshly opened converter has the chip's defaults.
    FBaudrate = 9600;
    FWordLength = FT_BITS_8;
    FStopBits = FT_STOP_BITS_1;
    FParity = FT_PARITY_NONE;
    FLatency = 16;
    FEventCharEnabled = false;
    FReadTimeoutMs = 0;
    FEvent = nullptr;
    FEventMask = 0;
    FModemChanged = false;
    FLatencyStart = TClock::now();
    ClearLine();
    *AHandle = handle;
    return FT_OK;
}

FT_STATUS TDevsimConverter::Close(FT_HANDLE AHandle)
{
    std::lock_guard<std::mutex> guard(FLock);
    THandle* handle = Live(AHandle);
    if (!handle)
        return FT_INVALID_HANDLE;
    FHandles.erase(handle);
    // Closing a dead handle only frees it; the line and the event are only reset when the open
    // handle is closed. The notification lets a Read waiting on this handle return
    // FT_INVALID_HANDLE.
    if (FOpen == handle) {
        FOpen = nullptr;
        FEvent = nullptr;
        FEventMask = 0;
        ClearLine();
    }
    delete handle;
    FChanged.notify_all();
    return FT_OK;
}

FT_STATUS TDevsimConverter::Read(FT_HANDLE AHandle, void* ABuffer, DWORD ACount, LPDWORD AReturned)
{
    // With ACount 0 the wait ends at once and nothing is read.
    if (!AReturned || (!ABuffer && ACount))
        return FT_INVALID_PARAMETER;
    *AReturned = 0;
    std::unique_lock<std::mutex> lock(FLock);
    FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // Re-checked on every notification; bytes whose time passes become visible through the
    // worker's signals, which notify.
    auto ready = [&] {
        return Usable(AHandle) != FT_OK || VisibleCount(TClock::now()) >= int(ACount) || FStopping;
    };
    // A read time-out of 0 waits until the bytes are there, as the vendor's driver does.
    if (FReadTimeoutMs == 0)
        FChanged.wait(lock, ready);
    else
        FChanged.wait_for(lock, std::chrono::milliseconds(FReadTimeoutMs), ready);
    status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // After a time-out this may be fewer bytes than asked for, even none, and the result is still
    // FT_OK.
    const int count = std::min(int(ACount), VisibleCount(TClock::now()));
    auto* dest = static_cast<uint8_t*>(ABuffer);
    for (int i = 0; i < count; ++i) {
        dest[i] = FToHost.front().Byte;
        FToHost.pop_front();
    }
    *AReturned = DWORD(count);
    return FT_OK;
}

FT_STATUS TDevsimConverter::Write(FT_HANDLE AHandle, const void* ABuffer, DWORD ACount, LPDWORD AWritten)
{
    if (!AWritten || (!ABuffer && ACount))
        return FT_INVALID_PARAMETER;
    *AWritten = 0;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    ++FStats.Writes;
    const TTime now = TClock::now();
    const TClock::duration byteTime = ByteTime();
    const auto* bytes = static_cast<const uint8_t*>(ABuffer);
    for (DWORD i = 0; i < ACount; ++i) {
        // Each byte is due one byte time after the later of now and the previous queued byte. At
        // 9600 Bd 8N1, three bytes written at once are due about 1.04, 2.08 and 3.13 ms later.
        const TTime at = std::max(now, FToDeviceFree) + byteTime;
        FToDeviceFree = at;
        FToDevice.push_back({bytes[i], at});
    }
    // Without pacing every queued byte is due, and the device handles them in the caller's thread,
    // so its answer is queued before Write returns.
    if (byteTime == TClock::duration::zero())
        DeliverToDevice(now);
    else
        FChanged.notify_all();
    *AWritten = ACount;
    return FT_OK;
}

FT_STATUS TDevsimConverter::Purge(FT_HANDLE AHandle, ULONG AMask)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    if (AMask & FT_PURGE_RX)
        ClearLine();
    // Drops bytes toward the device that have not been delivered yet.
    if (AMask & FT_PURGE_TX) {
        FToDevice.clear();
        FToDeviceFree = TClock::now();
    }
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetTimeouts(FT_HANDLE AHandle, ULONG ARead, ULONG)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status == FT_OK)
        FReadTimeoutMs = ARead;
    return status;
}

FT_STATUS TDevsimConverter::GetQueueStatus(FT_HANDLE AHandle, DWORD* ARx)
{
    if (!ARx)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    // Counts only bytes whose arrival time has passed.
    if (status == FT_OK)
        *ARx = DWORD(VisibleCount(TClock::now()));
    return status;
}

FT_STATUS TDevsimConverter::GetStatus(FT_HANDLE AHandle, DWORD* ARx, DWORD* ATx, DWORD* AEvents)
{
    if (!ARx || !ATx || !AEvents)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    ++FStats.StatusCalls;
    // Each failing call uses up one of the counted failures.
    if (FFailStatus > 0) {
        --FFailStatus;
        ++FStats.FailedStatusCalls;
        return FT_IO_ERROR;
    }
    const TTime now = TClock::now();
    *ARx = DWORD(VisibleCount(now));
    *ATx = DWORD(std::count_if(FToDevice.begin(), FToDevice.end(),
                               [now](const TTimedByte& AByte) { return AByte.At > now; }));
    *AEvents = (*ARx ? FT_EVENT_RXCHAR : 0) | (FModemChanged ? FT_EVENT_MODEM_STATUS : 0);
    // A modem change is reported by one call only.
    FModemChanged = false;
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetEventNotification(FT_HANDLE AHandle, DWORD AMask, PVOID AEvent)
{
    if (AMask && !AEvent)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    FEventMask = AMask;
    // A zero mask removes the event, so SignalHost stops signalling.
    FEvent = AMask ? static_cast<EVENT_HANDLE*>(AEvent) : nullptr;
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetBaudRate(FT_HANDLE AHandle, ULONG ARate)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // Rates from 184 to 3000000 Bd are accepted.
    if (ARate < 184 || ARate > 3000000)
        return FT_INVALID_BAUD_RATE;
    FBaudrate = uint32_t(ARate);
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetDivisor(FT_HANDLE AHandle, USHORT ADivisor)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // 14 bits of integer part; the top two bits select the fraction 0, 1/2, 1/4 or 1/8.
    static const double kFractions[4] = {0.0, 0.5, 0.25, 0.125};
    // The top two bits index the fraction, e.g. 0x4001 is 1 + 0.5 = 1.5, giving 3000000 / 1.5 =
    // 2000000 Bd; 26 gives 3000000 / 26 + 0.5, stored as 115385, within 3% of 115200.
    const double divisor = (ADivisor & 0x3FFF) + kFractions[ADivisor >> 14];
    // Divisors 0 and exactly 1 are the chip's special cases for 3 MBd and 2 MBd.
    FBaudrate = divisor == 0 ? 3000000 : divisor == 1 ? 2000000 : uint32_t(3000000 / divisor + 0.5);
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetDataCharacteristics(FT_HANDLE AHandle, UCHAR AWordLength, UCHAR AStopBits,
                                                   UCHAR AParity)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    if ((AWordLength != FT_BITS_7 && AWordLength != FT_BITS_8) ||
        (AStopBits != FT_STOP_BITS_1 && AStopBits != FT_STOP_BITS_2) || AParity > FT_PARITY_SPACE)
        return FT_INVALID_PARAMETER;
    FWordLength = AWordLength;
    FStopBits = AStopBits;
    FParity = AParity;
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetFlowControl(FT_HANDLE AHandle, USHORT AFlow)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    if (AFlow != FT_FLOW_NONE && AFlow != FT_FLOW_RTS_CTS && AFlow != FT_FLOW_DTR_DSR &&
        AFlow != FT_FLOW_XON_XOFF)
        return FT_INVALID_PARAMETER;
    // Stored only for the "line" query; it does not affect timing.
    FFlowControl = AFlow;
    return FT_OK;
}

FT_STATUS TDevsimConverter::SetModemLine(FT_HANDLE AHandle, bool ADtr, bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status == FT_OK)
        (ADtr ? FDtr : FRts) = AValue;
    return status;
}

// Only checks the handle; no break reaches the device.
FT_STATUS TDevsimConverter::SetBreak(FT_HANDLE AHandle, bool)
{
    std::lock_guard<std::mutex> guard(FLock);
    return Usable(AHandle);
}

FT_STATUS TDevsimConverter::GetModemStatus(FT_HANDLE AHandle, ULONG* AStatus)
{
    if (!AStatus)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status == FT_OK)
        *AStatus = FModemStatus;
    return status;
}

FT_STATUS TDevsimConverter::SetChars(FT_HANDLE AHandle, UCHAR AEventChar, UCHAR AEventEnabled, UCHAR, UCHAR)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // The event character matters only with the latency model, where it sends the packet at once;
    // the error character is ignored.
    FEventChar = AEventChar;
    FEventCharEnabled = AEventEnabled != 0;
    return FT_OK;
}

FT_STATUS TDevsimConverter::GetLatencyTimer(FT_HANDLE AHandle, PUCHAR ATimer)
{
    if (!ATimer)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status == FT_OK)
        *ATimer = FLatency;
    return status;
}

FT_STATUS TDevsimConverter::SetLatencyTimer(FT_HANDLE AHandle, UCHAR ATimer)
{
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status != FT_OK)
        return status;
    // Zero is refused because Transmit divides by the period.
    if (ATimer < 1)
        return FT_INVALID_PARAMETER;
    FLatency = ATimer;
    return FT_OK;
}

// Only checks the handle; the simulated device does not restart.
FT_STATUS TDevsimConverter::ResetDevice(FT_HANDLE AHandle)
{
    std::lock_guard<std::mutex> guard(FLock);
    return Usable(AHandle);
}

FT_STATUS TDevsimConverter::GetDriverVersion(FT_HANDLE AHandle, LPDWORD AVersion)
{
    if (!AVersion)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    const FT_STATUS status = Usable(AHandle);
    if (status == FT_OK)
        *AVersion = kDriverVersion;
    return status;
}

FT_STATUS TDevsimConverter::GetLibraryVersion(LPDWORD AVersion)
{
    if (!AVersion)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(FLock);
    *AVersion = FProfile.LibraryVersion;
    return FT_OK;
}

// ---------------------------------------------------------------------------------------
// Control.

void TDevsimConverter::Unplug()
{
    // Handles are only marked dead and stay open; FOpen keeps pointing at the dead one until it is
    // closed. The signal wakes waiting Read calls and the host's event so the host sees
    // FT_IO_ERROR. Pending bytes toward the device and timed actions are dropped.
    FPlugged = false;
    for (THandle* handle : FHandles)
        handle->Dead = true;
    FToDevice.clear();
    FActions.clear();
    ClearLine();
    SignalHost(FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS);
}

void TDevsimConverter::Plug()
{
    // Powering up happens only on the change from unplugged to plugged; dead handles stay dead.
    if (FPlugged)
        return;
    FPlugged = true;
    FDevice.PowerUp();
}

// Clears converter faults, stats and queues and the device's faults and settings, then reapplies
// the profile. The profile's commands run last so they override these defaults. Open handles and
// line settings are left alone.
void TDevsimConverter::ResetAll()
{
    FPlugged = true;
    FDenyAccess = false;
    FPacing = false;
    FLatencyModel = false;
    FFailStatus = 0;
    FStats = TDevsimConverterStats();
    FModemStatus = 0;
    FModemChanged = false;
    FToDevice.clear();
    FActions.clear();
    ClearLine();
    FDevice.Faults() = TDevsimFaults();
    FDevice.SetSuccessCode(0);
    FDevice.SetLowerCase(false);
    FBootloader.Reset();
    FDevice.SetProfile(FProfile);
    FDevice.ClearStats();
    FDevice.ClearRequests();
    RunProfileCommands();
}

// RunCommand expects FLock to be held; ResetAll and the constructor reach it through
// RunProfileCommands too.
int TDevsimConverter::Control(const std::string& ACommand, std::string& AReply)
{
    std::lock_guard<std::mutex> guard(FLock);
    return RunCommand(ACommand, AReply);
}

void TDevsimConverter::RunProfileCommands()
{
    for (const std::string& command : FProfile.Commands) {
        std::string reply;
        // A failing command is only reported; the rest still run.
        if (RunCommand(command, reply) != 0)
            std::fprintf(stderr, "devsim: profile command \"%s\" failed: %s\n", command.c_str(),
                         reply.c_str());
    }
}

// Splits on whitespace: the first word is the command, the second its argument. A command whose
// argument fails its parse in the else-if chain falls through to "unknown command", e.g. "pacing
// maybe".
int TDevsimConverter::RunCommand(const std::string& ACommand, std::string& AReply)
{
    std::istringstream input(ACommand);
    std::vector<std::string> words;
    for (std::string word; input >> word;)
        words.push_back(word);
    AReply.clear();
    if (words.empty()) {
        AReply = "empty command";
        return 1;
    }
    const std::string& command = words[0];
    const std::string argument = words.size() > 1 ? words[1] : std::string();
    long long number = 0;
    bool flag = false;
    auto bad = [&] {
        AReply = "bad arguments: " + ACommand;
        return 1;
    };
    // A count, "on" (every answer) or "off".
    auto count = [&](int& ATarget) {
        if (argument.empty())
            ATarget = 1;
        else if (ParseSwitch(argument, flag))
            ATarget = flag ? -1 : 0;
        else if (ParseNumber(argument, number) && number >= 0)
            ATarget = int(number);
        else
            return false;
        return true;
    };

    TDevsimFaults& faults = FDevice.Faults();
    if (command == "reset") {
        ResetAll();
    } else if (command == "profile") {
        TDevsimProfile profile;
        QString error;
        // A profile that fails to load leaves the current profile and state unchanged.
        if (!profile.LoadFromFile(QString::fromStdString(argument), error)) {
            AReply = error.toStdString();
            return 1;
        }
        FProfile = profile;
        FProfileFile = argument;
        ResetAll();
    } else if (command == "pacing" && ParseSwitch(argument, flag)) {
        FPacing = flag;
    } else if (command == "latency-model" && ParseSwitch(argument, flag)) {
        FLatencyModel = flag;
    } else if (command == "unplug") {
        Unplug();
    } else if (command == "plug") {
        Plug();
    } else if (command == "deny-access" && ParseSwitch(argument, flag)) {
        FDenyAccess = flag;
    } else if (command == "power-cycle") {
        // Pending actions are dropped first so none from before the restart runs after it.
        FActions.clear();
        FDevice.PowerUp();
    } else if (command == "silence") {
        if (!count(faults.Silence))
            return bad();
    } else if (command == "corrupt-crc") {
        if (!count(faults.CorruptCrc))
            return bad();
    } else if (command == "stale-number") {
        if (!count(faults.StaleNumber))
            return bad();
    } else if (command == "delay" && ParseNumber(argument, number) && number >= 0) {
        // Milliseconds to microseconds, e.g. 5 gives 5000.
        faults.DelayUs = number * 1000;
    } else if (command == "forget-session") {
        FDevice.ForgetSession();
    } else if (command == "refuse-all" && ParseSwitch(argument, flag)) {
        faults.RefuseAll = flag;
    } else if (command == "strict-session" && ParseSwitch(argument, flag)) {
        FDevice.SetStrictSession(flag);
    } else if (command == "error" && words.size() == 3 && ParseNumber(argument, number) && number >= 0 &&
               number <= 0xFFFF) {
        const auto id = uint16_t(number);
        long long code = 0;
        if (words[2] == "off")
            faults.ErrorCodes.erase(id);
        else if (ParseNumber(words[2], code) && code >= 0xE0 && code <= 0xFF)
            faults.ErrorCodes[id] = uint8_t(code);
        else
            return bad();
    } else if (command == "fail-status") {
        if (!count(FFailStatus))
            return bad();
    } else if (command == "modem" && ParseNumber(argument, number)) {
        // Any number is taken as the status; the change is flagged for GetStatus and the host's
        // modem event fires.
        FModemStatus = ULONG(number);
        FModemChanged = true;
        SignalHost(FT_EVENT_MODEM_STATUS);
    } else if (command == "success-code" && ParseNumber(argument, number) && number >= 0 && number < 0xE0) {
        FDevice.SetSuccessCode(uint8_t(number));
    } else if (command == "lower-case" && ParseSwitch(argument, flag)) {
        FDevice.SetLowerCase(flag);
    } else if (command == "set" && words.size() == 3 && ParseNumber(argument, number)) {
        // The ID is cast to 16 bits; QByteArray::fromHex skips characters that are not hexadecimal
        // digits.
        if (!FDevice.SetSetting(uint16_t(number), QByteArray::fromHex(QByteArray::fromStdString(words[2]))))
            return bad();
    } else if (command == "object" && words.size() == 3 && ParseNumber(argument, number)) {
        FDevice.SetReadOnlyValue(uint16_t(number), QByteArray::fromHex(QByteArray::fromStdString(words[2])));
    } else if (command == "get" && ParseNumber(argument, number)) {
        const std::optional<QByteArray> value = FDevice.Value(uint16_t(number));
        if (!value)
            return bad();
        AReply = Hex(*value);
    } else if (command == "session") {
        AReply = std::to_string(FDevice.Session());
    } else if (command == "stats") {
        const TDevsimStats& device = FDevice.Stats();
        std::ostringstream out;
        out << "frames=" << device.Frames << " bad-frames=" << device.BadFrames
            << " answers=" << device.Answers << " repeats=" << device.Repeats << " resets=" << device.Resets
            << " open-attempts=" << FStats.OpenAttempts << " opens=" << FStats.Opens
            << " status-calls=" << FStats.StatusCalls << " failed-status-calls=" << FStats.FailedStatusCalls
            << " writes=" << FStats.Writes;
        AReply = out.str();
    } else if (command == "fluid-table") {
        std::string text;
        for (const QByteArray& entry : FDevice.FluidTable())
            text += (text.empty() ? "" : " ") + Hex(entry);
        AReply = text;
    } else if (command == "quick-action") {
        AReply = Hex(FDevice.QuickAction());
    } else if (command == "clock") {
        AReply = std::to_string(FDevice.DeviceClock());
    } else if (command == "nozzle") {
        AReply = std::to_string(FDevice.NozzleCalculator());
    } else if (command == "last-request") {
        const std::optional<TDevsimFrame>& request = FDevice.LastRequest();
        // With no request received yet the reply is empty and the command still succeeds.
        if (request)
            AReply = Hex(request->Encode());
    } else if (command == "requests") {
        // One entry per frame received: command (hexadecimal), object ID (decimal) and
        // data (hexadecimal), separated by colons.
        std::string text;
        for (const TDevsimFrame& request : FDevice.Requests()) {
            char head[16];
            // The longest head, "FF:65535:", fits in 16 bytes; a full entry reads like
            // "A2:17:0102".
            std::snprintf(head, sizeof(head), "%02X:%u:", unsigned(request.Cmd), unsigned(request.ID));
            text += (text.empty() ? "" : " ") + std::string(head) + Hex(request.Data);
        }
        AReply = text;
    } else if (command == "clear-requests") {
        FDevice.ClearRequests();
    } else if (command == "line") {
        std::ostringstream out;
        // event-char is -1 while the event character is disabled.
        out << "baudrate=" << FBaudrate << " bits=" << int(FWordLength) << " stop=" << int(FStopBits)
            << " parity=" << int(FParity) << " latency=" << int(FLatency) << " flow=" << FFlowControl
            << " event-char=" << (FEventCharEnabled ? int(FEventChar) : -1)
            << " read-timeout=" << FReadTimeoutMs << " event-mask=" << FEventMask << " dtr=" << FDtr
            << " rts=" << FRts << " open=" << (FOpen ? 1 : 0);
        AReply = out.str();
    } else if (command == "bootloader") {
        // Passes the words after "bootloader" and returns the boot loader's own result and reply.
        return FBootloader.Control(std::vector<std::string>(words.begin() + 1, words.end()), AReply);
    } else {
        AReply = "unknown command: " + ACommand;
        return 1;
    }
    return 0;
}

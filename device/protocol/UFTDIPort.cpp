/*
 * Drives an FTDI converter through the D2XX entry points bound by LoadFTD2XX. Open opens the
 * converter by description, applies the line settings, registers a condition-variable event with
 * the driver and queues Connected, which runs OnConnect before it starts the event thread. Close
 * ends and joins that thread, closes the handle and queues OnDisconnect. The event thread only
 * waits and queues StatusPoll, which runs in the object's thread, fills the ring buffer and
 * reports modem line changes. With AutoConnect, each Close starts the reconnect timer (when its
 * interval is above 0), and each tick of that timer calls Open.
 */
#include "UFTDIPort.h"

#include "UFTD2XX.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace {

constexpr int kDefaultReconnectInterval = 250;
// Failed status polls in a row that are tolerated; the next one closes the port.
constexpr int kToleratedPollFailures = 3;
constexpr int kDescriptionLength = 64;

bool Ok(FT_STATUS AStatus)
{
    return D2XXSucceeded(AStatus);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Event

TFTDIPort::TEvent::TEvent()
{
    pthread_mutex_init(&Handle.eMutex, nullptr);
    // The condition variable measures its deadline on the monotonic clock, the same clock Wait
    // reads, so changes of the wall clock neither stretch nor cut a wait.
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&Handle.eCondVar, &attributes);
    pthread_condattr_destroy(&attributes);
    Handle.iVar = 0;
}

TFTDIPort::TEvent::~TEvent()
{
    pthread_cond_destroy(&Handle.eCondVar);
    pthread_mutex_destroy(&Handle.eMutex);
}

void TFTDIPort::TEvent::Signal()
{
    // iVar is set under the mutex, so a Wait that has not yet reached its timed wait sees the flag
    // and does not block.
    pthread_mutex_lock(&Handle.eMutex);
    Handle.iVar = 1;
    pthread_cond_signal(&Handle.eCondVar);
    pthread_mutex_unlock(&Handle.eMutex);
}

void TFTDIPort::TEvent::Wait(int AMilliseconds)
{
    // The deadline is now plus AMilliseconds. For 1500 ms at 10 s and 700,000,000 ns this gives 11
    // s and 1,200,000,000 ns, which the carry below turns into 12 s and 200,000,000 ns.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += AMilliseconds / 1000;
    until.tv_nsec += long(AMilliseconds % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_nsec -= 1000000000;
        ++until.tv_sec;
    }
    pthread_mutex_lock(&Handle.eMutex);
    // One wait: a signal, the time-out or a spurious wake-up all lead to a poll, which is
    // harmless. A driver that signals without setting iVar is served the same way.
    if (!Handle.iVar)
        pthread_cond_timedwait(&Handle.eCondVar, &Handle.eMutex, &until);
    // Reset after every wait, signalled or not, so each Signal is consumed by the next Wait.
    Handle.iVar = 0;
    pthread_mutex_unlock(&Handle.eMutex);
}

// ---------------------------------------------------------------------------------------
// Port

TFTDIPort::TFTDIPort(QObject* AOwner) : QObject(AOwner)
{
    FReconnectTimer = new QTimer(this);
    FReconnectTimer->setInterval(kDefaultReconnectInterval);
    QObject::connect(FReconnectTimer, &QTimer::timeout, this,
                     [this] { QxGuard([this] { ReconnectTimer(); }); });
    // Each port is a client of the shared binding; whether the library bound is fixed here for the
    // port's lifetime.
    FDllLoaded = LoadFTD2XX(this);
}

TFTDIPort::~TFTDIPort()
{
    // Cleared first, so the Close below does not start the reconnect timer.
    FAutoConnect = false;
    Close();
    UnloadFTD2XX(this);
}

uint16_t TFTDIPort::BaudDivisor(int ABaudrate)
{
    if (ABaudrate <= 183)
        return 0x7FFF;
    // The clock is divided by the rate, and the fraction is rounded to the nearest of 0, 1/8, 1/4,
    // 1/2 or a whole step. A whole step is carried into the integer part; the other fractions are
    // coded in the top two bits. For 9600: 3000000 / 9600 = 312.5, the fraction 0.5 gives 312 |
    // 0x4000. For 115200: 26.04, the fraction 0.04 is at most 0.0625, giving 26.
    const double divisor = 3000000.0 / ABaudrate;
    const auto whole = uint16_t(std::trunc(divisor));
    const double fraction = divisor - whole;
    if (fraction <= 0.0625)
        return whole;
    if (fraction <= 0.1875)
        return uint16_t(whole | 0xC000); // one eighth
    if (fraction <= 0.375)
        return uint16_t(whole | 0x8000); // one quarter
    if (fraction <= 0.75)
        return uint16_t(whole | 0x4000); // one half
    return uint16_t(whole + 1);
}

QString TFTDIPort::FormatDllVersion(uint32_t AVersion)
{
    // For example, 0x00030115 yields the bytes 03, 01 and 15 for major, minor and build.
    return Format(QStringLiteral("%x.%.2x.%.2x"), unsigned(AVersion >> 16 & 0xFF),
                  unsigned(AVersion >> 8 & 0xFF), unsigned(AVersion & 0xFF));
}

bool TFTDIPort::Open()
{
    KillReconnectTimer();
    // An open port gives true. Without the library the result is false, and since the timer was
    // just stopped and Close is not called, no retry follows.
    if (Active() || !FDllLoaded)
        return Active();
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
    const QByteArray description = FDeviceName.toLatin1();
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened =
        d2xx.FT_OpenEx(const_cast<char*>(description.constData()), FT_OPEN_BY_DESCRIPTION, &handle);
    // Every failed open goes through Close, which restarts the reconnect timer when AutoConnect is
    // on.
    if (!Ok(opened) || !handle) {
        // Only the low 32 bits of a status count (see D2XXSucceeded).
        SetAccessDenied(uint32_t(opened) == FT_DEVICE_NOT_OPENED);
        Close();
        return false;
    }
    SetAccessDenied(false);
    FHandle = handle;
    const UCHAR wordLength = FDataBits == 7 ? FT_BITS_7 : FDataBits == 8 ? FT_BITS_8 : UCHAR(FDataBits);
    const UCHAR stopBits = FStopBits == 2 ? FT_STOP_BITS_2 : FT_STOP_BITS_1;
    static const UCHAR kParity[] = {FT_PARITY_NONE, FT_PARITY_ODD, FT_PARITY_EVEN, FT_PARITY_MARK,
                                    FT_PARITY_SPACE};
    const auto eventChar = UCHAR(FEventChar);
    const auto errorChar = UCHAR(FErrorChar);
    // The settings are applied in order, and the first failure skips the rest. The rate is set
    // through BaudDivisor's divisor. Each special character is passed both as the character and as
    // its enable value, so 0 switches it off.
    bool ok = Ok(d2xx.FT_SetFlowControl(FHandle, FT_FLOW_NONE, 0, 0)) &&
              Ok(d2xx.FT_SetLatencyTimer(FHandle, FLatency)) && Ok(d2xx.FT_SetTimeouts(FHandle, 0, 0)) &&
              Ok(d2xx.FT_SetDivisor(FHandle, BaudDivisor(FBaudrate))) &&
              Ok(d2xx.FT_SetDataCharacteristics(FHandle, wordLength, stopBits, kParity[FParityBit])) &&
              Ok(d2xx.FT_SetChars(FHandle, eventChar, eventChar, errorChar, errorChar));
    if (ok) {
        // Created before the driver learns of it, because the driver keeps its address until
        // FT_Close.
        FEvent = std::make_unique<TEvent>();
        ok = Ok(
            d2xx.FT_SetEventNotification(FHandle, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS, &FEvent->Handle));
    }
    if (!ok) {
        Close();
        return false;
    }
    ULONG modemStatus = 0;
    // The lines at opening are the baseline for later change reports; if they cannot be read,
    // every line counts as clear.
    if (!Ok(d2xx.FT_GetModemStatus(FHandle, &modemStatus)))
        modemStatus = 0;
    FOldModemStatus = modemStatus & 0xFF;
    FErrorCount = 0;
    FEndThread = false;
    // The event thread starts once OnConnect has run.
    FThreadPending = true;
    // If the port is closed and reopened before this queued call runs, the stale call sees a newer
    // generation and starts no thread.
    const unsigned generation = ++FGeneration;
    QMetaObject::invokeMethod(
        this, [this, generation] { QxGuard([&] { Connected(generation); }); }, Qt::QueuedConnection);
    return true;
}

void TFTDIPort::Close()
{
    KillReconnectTimer();
    FEndThread = true;
    // OnDisconnect is queued only when an opening succeeded, with the thread running or still
    // pending; failed opens report nothing.
    if (FThread.joinable() || FThreadPending) {
        if (FThread.joinable()) {
            // The thread ends within one wait once it sees the flag; the signal ends the
            // wait at once.
            FEvent->Signal();
            // Joined before FT_Close and FEvent.reset, so the thread never waits on a freed event.
            FThread.join();
        }
        FThreadPending = false;
        QMetaObject::invokeMethod(
            this, [this] { QxGuard([this] { Disconnected(); }); }, Qt::QueuedConnection);
    }
    if (FHandle) {
        // The driver keeps the event's address until the converter is closed.
        FTD2XX().FT_Close(FHandle);
        FHandle = nullptr;
    }
    FEvent.reset();
    FRxBuffer.Flush();
    // This also runs after a failed open or a poll that gave up, so with AutoConnect the cycle
    // repeats: tick, Open, failure, Close, timer started again.
    if (FAutoConnect)
        StartReconnectTimer();
}

void TFTDIPort::SetAccessDenied(bool AValue)
{
    if (FAccessDenied == AValue)
        return;
    FAccessDenied = AValue;
    if (OnAccessChanged)
        OnAccessChanged(this);
}

void TFTDIPort::SetActive(bool AValue)
{
    if (AValue)
        Open();
    else
        Close();
}

void TFTDIPort::SetAutoConnect(bool AValue)
{
    if (AValue == FAutoConnect)
        return;
    FAutoConnect = AValue;
    if (AValue)
        Open();
    else
        Close();
}

int TFTDIPort::ReconnectInterval() const
{
    return FReconnectTimer->interval();
}

void TFTDIPort::SetReconnectInterval(int AMilliseconds)
{
    FReconnectTimer->setInterval(AMilliseconds > 0 ? AMilliseconds : 0);
    if (AMilliseconds <= 0)
        FReconnectTimer->stop();
}

bool TFTDIPort::Reconnecting() const
{
    return FReconnectTimer->isActive();
}

void TFTDIPort::KillReconnectTimer()
{
    FReconnectTimer->stop();
}

void TFTDIPort::StartReconnectTimer()
{
    // A timer of interval 0 would fire continuously; 0 means no reconnect attempts.
    if (FReconnectTimer->interval() > 0)
        FReconnectTimer->start();
}

void TFTDIPort::ReconnectTimer()
{
    if (FAutoConnect)
        Open();
    else
        Close();
}

void TFTDIPort::Connected(unsigned AGeneration)
{
    // A handler may delete the port; the guard tells whether this object still exists before any
    // member is touched.
    QPointer<TFTDIPort> self(this);
    if (OnConnect)
        OnConnect(this);
    if (!self)
        return;
    if (AGeneration == FGeneration && FThreadPending && FHandle) {
        FThreadPending = false;
        // The thread takes the event and the poll interval as they are now, so a later
        // SetPollInterval takes effect only at the next opening.
        FThread = std::thread(&TFTDIPort::EventThread, this, FEvent.get(), FPollInterval);
    }
}

void TFTDIPort::Disconnected()
{
    if (OnDisconnect)
        OnDisconnect(this);
}

void TFTDIPort::EventThread(TEvent* AEvent, int APollInterval)
{
    // Touches nothing of the port but the end flag, the poll request and the event.
    while (!FEndThread) {
        // The wait ends on a driver signal or after APollInterval, so polls continue without data,
        // and a failing status is noticed even then.
        AEvent->Wait(APollInterval);
        if (FEndThread)
            break;
        RequestPoll();
    }
}

void TFTDIPort::RequestPoll()
{
    // One poll waits in the GUI thread's queue at most; the thread never blocks on it.
    if (FPollRequested.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPollRequested = false;
            QxGuard([this] { StatusPoll(); });
        },
        Qt::QueuedConnection);
}

void TFTDIPort::StatusPoll()
{
    if (!FHandle)
        return;
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
    DWORD rxCount = 0, txCount = 0, eventStatus = 0;
    // Up to three failures in a row are only counted; the fourth queues Close. A success resets
    // the count, so the sequence fail, fail, fail, success, fail counts 1 at its end.
    if (!Ok(d2xx.FT_GetStatus(FHandle, &rxCount, &txCount, &eventStatus))) {
        if (FErrorCount < kToleratedPollFailures)
            ++FErrorCount;
        else
            QMetaObject::invokeMethod(
                this, [this] { QxGuard([this] { Close(); }); }, Qt::QueuedConnection);
        return;
    }
    FErrorCount = 0;
    QPointer<TFTDIPort> self(this);
    if ((eventStatus & FT_EVENT_RXCHAR) && rxCount != 0) {
        QByteArray bytes(int(rxCount), Qt::Uninitialized);
        DWORD read = 0;
        if (Ok(d2xx.FT_Read(FHandle, bytes.data(), rxCount, &read))) {
            bytes.truncate(int(std::min<DWORD>(read, rxCount)));
            FRxBuffer.Write(bytes.constData(), int(bytes.size()));
            if (OnRxChar)
                OnRxChar(this);
            if (!self)
                return;
            if (OnEventChar) {
                for (char c : bytes) {
                    // Each occurrence of the event character fires once. OnEventChar is tested
                    // again because a handler may clear it.
                    if (c == FEventChar && OnEventChar) {
                        OnEventChar(this);
                        if (!self)
                            return;
                    }
                }
            }
        }
    }
    // The handle is checked again because a handler above may have closed the port.
    if ((eventStatus & FT_EVENT_MODEM_STATUS) && FHandle) {
        ULONG status = 0;
        if (Ok(d2xx.FT_GetModemStatus(FHandle, &status))) {
            status &= 0xFF;
            if (status != FOldModemStatus) {
                // XOR marks the lines that changed. Example: if CTS was set before and now CTS and
                // DSR are set, only DSR differs, so only OnDSR fires, with true.
                const ULONG changed = status ^ FOldModemStatus;
                FOldModemStatus = status;
                const struct
                {
                    ULONG Bit;
                    TModemStatusEvent TFTDIPort::*Event;
                } lines[] = {{FT_MODEM_STATUS_CTS, &TFTDIPort::OnCTS},
                             {FT_MODEM_STATUS_DSR, &TFTDIPort::OnDSR},
                             {FT_MODEM_STATUS_RI, &TFTDIPort::OnRing},
                             {FT_MODEM_STATUS_DCD, &TFTDIPort::OnDCD}};
                for (const auto& line : lines) {
                    if ((changed & line.Bit) && this->*line.Event) {
                        (this->*line.Event)(this, (status & line.Bit) != 0);
                        if (!self)
                            return;
                    }
                }
            }
        }
    }
}

int TFTDIPort::Read(void* ADest, int ACount)
{
    return FRxBuffer.Read(ADest, ACount);
}

int TFTDIPort::Write(const void* ASource, int ACount)
{
    if (!FHandle || ACount <= 0)
        return 0;
    DWORD written = 0;
    if (!Ok(FTD2XX().FT_Write(FHandle, const_cast<void*>(ASource), DWORD(ACount), &written)))
        return 0;
    return int(written);
}

bool TFTDIPort::Purge(int AMask)
{
    if (!FHandle)
        return false;
    // With the receive bit, bytes already fetched from the driver into the ring buffer are dropped
    // as well.
    if (AMask & FT_PURGE_RX)
        FRxBuffer.Flush();
    return Ok(FTD2XX().FT_Purge(FHandle, ULONG(AMask)));
}

void TFTDIPort::GetDeviceNames(QStringList& AList) const
{
    AList.clear();
    if (!FTD2XXBound())
        return;
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
    DWORD count = 0;
    // First the number of converters is read, then each description by index. An index that fails
    // is skipped, so the list can be shorter than the count.
    if (!Ok(d2xx.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY)))
        return;
    for (DWORD i = 0; i < count; ++i) {
        char description[kDescriptionLength + 1] = {};
        if (Ok(d2xx.FT_ListDevices(reinterpret_cast<PVOID>(uintptr_t(i)), description,
                                   FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION))) {
            // Forced to 0, so the text ends within the buffer even when the driver fills all 64
            // bytes.
            description[kDescriptionLength] = 0;
            AList.append(QString::fromLatin1(description));
        }
    }
}

int TFTDIPort::TxBytes() const
{
    if (!FHandle)
        return 0;
    DWORD rxCount = 0, txCount = 0, eventStatus = 0;
    if (!Ok(FTD2XX().FT_GetStatus(FHandle, &rxCount, &txCount, &eventStatus)))
        return 0;
    return int(txCount);
}

void TFTDIPort::SetRTS(bool AValue)
{
    if (FHandle)
        AValue ? FTD2XX().FT_SetRts(FHandle) : FTD2XX().FT_ClrRts(FHandle);
}

void TFTDIPort::SetDTR(bool AValue)
{
    if (FHandle)
        AValue ? FTD2XX().FT_SetDtr(FHandle) : FTD2XX().FT_ClrDtr(FHandle);
}

bool TFTDIPort::ModemLine(ULONG ABit) const
{
    if (!FHandle)
        return false;
    ULONG status = 0;
    if (!Ok(FTD2XX().FT_GetModemStatus(FHandle, &status)))
        return false;
    return (status & ABit) != 0;
}

QString TFTDIPort::DllVersion() const
{
    if (!FTD2XXBound())
        return QString();
    DWORD version = 0;
    if (!Ok(FTD2XX().FT_GetLibraryVersion(&version)))
        return QString();
    return FormatDllVersion(version);
}

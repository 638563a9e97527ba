// The FTDI port: opens the USB serial converter by its description through the D2XX
// driver library, configures the line, and reports received bytes and modem line changes
// in the GUI thread. An event thread waits for the driver's receive event and asks the
// GUI thread for a status poll; received bytes wait in a ring buffer until they are read.
// With AutoConnect the port keeps trying to open the converter while none is present and
// reopens it after it was unplugged.
#pragma once

#include "D2XX.h"
#include "UEvents.h"
#include "URingBuffer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QTimer;

enum TParityBit
{
    pb_none,
    pb_odd,
    pb_even,
    pb_mark,
    pb_space
};

// A modem line changed; ALineState is its new state.
using TModemStatusEvent = std::function<void(QObject* ASender, bool ALineState)>;

class TFTDIPort : public QObject
{
public:
    explicit TFTDIPort(QObject* AOwner = nullptr);
    ~TFTDIPort() override;

    // Opens and configures the converter; true when the port is open. Without the
    // driver library nothing happens and nothing is retried.
    bool Open();
    // Closes the port; with AutoConnect the reconnect timer starts.
    void Close();

    // Takes up to ACount received bytes from the ring buffer; returns their number.
    int Read(void* ADest, int ACount);
    // Hands the bytes to the driver; returns the number written, 0 when closed or on
    // failure.
    int Write(const void* ASource, int ACount);
    // Empties the driver's buffers named by AMask (1 receive, 2 transmit), and the ring
    // buffer with the receive buffer; false when closed or on failure.
    bool Purge(int AMask);
    // The descriptions of the converters present.
    void GetDeviceNames(QStringList& AList) const;

    const QString& DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString& AValue) { FDeviceName = AValue; }
    int Baudrate() const { return FBaudrate; }
    void SetBaudrate(int AValue) { FBaudrate = AValue; }
    uint8_t DataBits() const { return FDataBits; }
    void SetDataBits(uint8_t AValue) { FDataBits = AValue; }
    uint8_t StopBits() const { return FStopBits; }
    void SetStopBits(uint8_t AValue) { FStopBits = AValue; }
    TParityBit ParityBit() const { return FParityBit; }
    void SetParityBit(TParityBit AValue) { FParityBit = AValue; }
    // Event character and error replacement character; 0 switches each off.
    char EventChar() const { return FEventChar; }
    void SetEventChar(char AValue) { FEventChar = AValue; }
    char ErrorChar() const { return FErrorChar; }
    void SetErrorChar(char AValue) { FErrorChar = AValue; }
    // The driver's latency timer in milliseconds.
    uint8_t Latency() const { return FLatency; }
    void SetLatency(uint8_t AValue) { FLatency = AValue; }
    int RxBufSize() const { return FRxBuffer.Size(); }
    void SetRxBufSize(int AValue) { FRxBuffer.SetSize(AValue); }

    // The driver's handle; empty while the port is closed.
    FT_HANDLE Handle() const { return FHandle; }
    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool AValue);
    bool AutoConnect() const { return FAutoConnect; }
    void SetAutoConnect(bool AValue);
    // The driver library was loaded and bound when the port was created.
    bool DllLoaded() const { return FDllLoaded; }
    // The last attempt to open found a converter that the driver may not open
    // (FT_DEVICE_NOT_OPENED): on Linux the user lacks the rights to its USB device. Cleared
    // by an attempt that opens the converter or finds none.
    bool AccessDenied() const { return FAccessDenied; }

    // Received bytes not yet read.
    int RxBytes() const { return FRxBuffer.AvailBytes(); }
    // Bytes the driver still has to send; 0 when closed or on failure.
    int TxBytes() const;
    void SetRTS(bool AValue);
    void SetDTR(bool AValue);
    bool CTS() const { return ModemLine(FT_MODEM_STATUS_CTS); }
    bool DSR() const { return ModemLine(FT_MODEM_STATUS_DSR); }
    bool Ring() const { return ModemLine(FT_MODEM_STATUS_RI); }
    bool DCD() const { return ModemLine(FT_MODEM_STATUS_DCD); }
    // The driver library's version, such as "3.01.15"; empty when unavailable.
    QString DllVersion() const;
    // Stored forms may set a version; it has no effect.
    void SetDllVersion(const QString&) {}

    // The longest wait of the event thread between two status polls (100 ms), and the
    // interval of the reconnect attempts (250 ms); tests shorten them. An interval of 0
    // switches the reconnect attempts off.
    int PollInterval() const { return FPollInterval; }
    void SetPollInterval(int AMilliseconds) { FPollInterval = AMilliseconds > 0 ? AMilliseconds : 1; }
    int ReconnectInterval() const;
    void SetReconnectInterval(int AMilliseconds);
    // True while the reconnect timer runs.
    bool Reconnecting() const;

    // The divisor of the converter's 3 MHz clock for a rate.
    static uint16_t BaudDivisor(int ABaudrate);
    // The text of a library version: the major byte, then minor and build as two
    // hexadecimal digits each, as the vendor encodes them.
    static QString FormatDllVersion(uint32_t AVersion);

    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    // AccessDenied changed.
    TNotifyEvent OnAccessChanged;
    TNotifyEvent OnRxChar;
    TNotifyEvent OnEventChar;
    TModemStatusEvent OnCTS;
    TModemStatusEvent OnDSR;
    TModemStatusEvent OnRing;
    TModemStatusEvent OnDCD;

private:
    // The auto-reset event the driver signals; the driver keeps its address while the
    // port is open.
    struct TEvent
    {
        TEvent();
        ~TEvent();
        TEvent(const TEvent&) = delete;
        TEvent& operator=(const TEvent&) = delete;
        void Signal();
        // Waits until the event is set or AMilliseconds have passed, and resets it.
        void Wait(int AMilliseconds);
        EVENT_HANDLE Handle;
    };

    bool ModemLine(ULONG ABit) const;
    void SetAccessDenied(bool AValue);
    void EventThread(TEvent* AEvent, int APollInterval);
    void RequestPoll();
    void StatusPoll();
    void Connected(unsigned AGeneration);
    void Disconnected();
    void ReconnectTimer();
    void KillReconnectTimer();
    void StartReconnectTimer();

    QString FDeviceName;
    int FBaudrate = 9600;
    uint8_t FDataBits = 8;
    uint8_t FStopBits = 1;
    TParityBit FParityBit = pb_none;
    char FEventChar = 0;
    char FErrorChar = 0;
    uint8_t FLatency = 16;
    FT_HANDLE FHandle = nullptr;
    std::unique_ptr<TEvent> FEvent;
    std::thread FThread;
    // The port was opened and its event thread waits to be started after OnConnect.
    bool FThreadPending = false;
    // Counts the openings, so that a late connect message of an earlier opening starts
    // no thread.
    unsigned FGeneration = 0;
    std::atomic<bool> FEndThread{false};
    std::atomic<bool> FPollRequested{false};
    bool FDllLoaded = false;
    bool FAccessDenied = false;
    ULONG FOldModemStatus = 0;
    TRingBuffer FRxBuffer{2048};
    int FErrorCount = 0;
    bool FAutoConnect = false;
    int FPollInterval = 100;
    QTimer* FReconnectTimer = nullptr;
};

// Our D2XX driver library on libftdi1: the D2XX entry points over libftdi1, so that the
// program drives a real FTDI converter on Linux without the vendor's library.
//
// A reader thread per open converter fetches the received bytes into a queue and signals
// the event given to FT_SetEventNotification; the entry points read that queue. Entry
// points the program never calls answer FT_NOT_SUPPORTED.
//
// Opening answers FT_DEVICE_NOT_FOUND when no converter matches, and FT_DEVICE_NOT_OPENED
// when a converter is present that the user may not open (its USB device node belongs to
// someone else): its description cannot be read then, so a converter that might be the one
// asked for counts as refused rather than absent.
#define D2XX_IMPLEMENTATION
#include "D2XX.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Text limits: descriptions are read into and copied out of 64-byte buffers, terminator included.
// Serials are read into kSerialSize + 1 bytes, but FT_ListDevices copies them into kSerialSize
// bytes, so at most 15 characters reach the caller.
constexpr int kDescriptionSize = 64;
constexpr int kSerialSize = 16;
// How long one read of the reader thread may wait on the bus; also the longest time a
// closing converter waits for its reader thread.
constexpr int kReaderTimeoutMs = 50;

// One converter seen during a listing. Description and Serial stay empty when the strings could
// not be read.
struct TFoundDevice
{
    // Holds a reference taken by TDeviceList and dropped in its destructor, so it is usable only
    // while that list lives.
    libusb_device* Device = nullptr;
    std::string Description;
    std::string Serial;
    // Bus number shifted up by four bits, ORed with the port number: bus 2, port 3 gives 0x23.
    // FT_ListDevices reports this value and FT_OpenEx matches it by location.
    DWORD LocId = 0;
    // The user may not open the device, so its description and serial are unknown.
    bool AccessDenied = false;
};

// True when opening the USB device is refused for lack of rights.
bool AccessDenied(libusb_device* ADevice)
{
    libusb_device_handle* handle = nullptr;
    // A trial open. Success or any other error, such as a vanished device, counts as not denied,
    // and a handle that did open is closed at once.
    const int result = libusb_open(ADevice, &handle);
    if (result == 0)
        libusb_close(handle);
    return result == LIBUSB_ERROR_ACCESS;
}

// The converters present right now, found through a libftdi context. Holds a reference
// to each libusb device until it is destroyed; the context must outlive the list.
class TDeviceList
{
public:
    explicit TDeviceList(ftdi_context* AContext)
    {
        // A null context, which ftdi_new may return, leaves the list empty, so callers see zero
        // converters.
        if (!AContext)
            return;
        ftdi_device_list* list = nullptr;
        // Ids 0 and 0 let libftdi search its default converter ids. A failed search is treated as
        // no converters rather than as an error.
        if (ftdi_usb_find_all(AContext, &list, 0, 0) < 0)
            list = nullptr;
        for (ftdi_device_list* p = list; p; p = p->next) {
            char description[kDescriptionSize] = {};
            char serial[kSerialSize + 1] = {};
            TFoundDevice found;
            // ftdi_list_free below drops the list's own references, so this extra reference keeps
            // the device usable by OpenDevice after the list node is gone.
            found.Device = libusb_ref_device(p->dev);
            // Reading the strings needs the device opened. When that fails, the trial open tells a
            // refused device from one that failed for another reason.
            if (ftdi_usb_get_strings(AContext, p->dev, nullptr, 0, description, sizeof(description), serial,
                                     sizeof(serial)) >= 0) {
                found.Description = description;
                found.Serial = serial;
            } else {
                found.AccessDenied = AccessDenied(p->dev);
            }
            found.LocId = DWORD(libusb_get_bus_number(p->dev)) << 4 | libusb_get_port_number(p->dev);
            FDevices.push_back(found);
        }
        if (list)
            ftdi_list_free(&list);
    }
    // Releases the references taken in the constructor, so a TFoundDevice taken from the list must
    // not be used after this.
    ~TDeviceList()
    {
        for (TFoundDevice& d : FDevices)
            libusb_unref_device(d.Device);
    }
    // Copying is forbidden so that each reference is released exactly once.
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    const std::vector<TFoundDevice>& Devices() const { return FDevices; }

private:
    std::vector<TFoundDevice> FDevices;
};

// A libftdi context that is freed at the end of the scope unless released.
class TContext
{
public:
    // ftdi_new may return null. Get then returns null, and FT_Open and FT_OpenEx check for that.
    TContext() : FContext(ftdi_new()) {}
    ~TContext()
    {
        if (FContext)
            ftdi_free(FContext);
    }
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;

    ftdi_context* Get() const { return FContext; }
    // Hands the context over and leaves this object empty, so its destructor frees nothing.
    // OpenDevice calls it only after the USB open has succeeded.
    ftdi_context* Release()
    {
        ftdi_context* context = FContext;
        FContext = nullptr;
        return context;
    }

private:
    ftdi_context* FContext;
};

// One open converter.
struct TConverter
{
    // Owned by the converter from OpenDevice until FT_Close frees it. The reader thread and the
    // control requests both use it.
    ftdi_context* Context = nullptr;
    std::string Description;
    std::string Serial;

    // Everything below is guarded by Lock.
    std::mutex Lock;
    // Notified on new bytes, on failure and on close. FT_Read waits on it with Lock held.
    std::condition_variable DataArrived;
    std::deque<uint8_t> Received;
    bool Failed = false; // the converter stopped answering (unplugged)
    // Set by FT_Close. The reader returns at the start of its next loop, and FT_Read waiters wake.
    bool Stopping = false;
    // Caller-owned event from FT_SetEventNotification, or null when none is registered. FT_Close
    // clears it before stopping the reader.
    EVENT_HANDLE* Event = nullptr;
    DWORD EventMask = 0;
    // Collects every event the reader raised, whatever the mask. FT_GetStatus reports the modem
    // part and then clears it.
    DWORD PendingEvents = 0;
    // The last modem status seen. Each new poll is compared with it, so the reader signals only
    // changes.
    ULONG ModemStatus = 0;
    // FT_Read's wait in milliseconds; 0 means wait without limit.
    ULONG ReadTimeoutMs = 0;
    uint8_t Latency = 16;
    // Kept so that FT_SetBreakOn and FT_SetBreakOff can resend the line settings with only the
    // break changed.
    uint8_t WordLength = FT_BITS_8;
    uint8_t StopBits = FT_STOP_BITS_1;
    uint8_t Parity = FT_PARITY_NONE;

    // Serialises the control requests; reads run beside them in the reader thread.
    std::mutex ControlLock;
    // Runs ReaderLoop from OpenDevice until FT_Close joins it. Where both mutexes are held,
    // ControlLock is taken first and Lock second; the reader releases Lock before it takes
    // ControlLock, which keeps that order.
    std::thread Reader;
};

// A handle counts as valid only while it is in this set. FT_Close removes it before tearing the
// converter down.
std::mutex GHandlesLock;
std::set<TConverter*> GHandles;

TConverter* Converter(FT_HANDLE AHandle)
{
    std::lock_guard<std::mutex> guard(GHandlesLock);
    auto* converter = static_cast<TConverter*>(AHandle);
    // The pointer is looked up, never dereferenced, so closed or foreign handles simply give null.
    return GHandles.count(converter) ? converter : nullptr;
}

// Signals the registered event; called with the converter's lock held.
void SignalEvent(TConverter& AConverter, DWORD AEvents)
{
    // Events accumulate even with no event registered or with a mask that excludes them, so
    // FT_GetStatus still sees them.
    AConverter.PendingEvents |= AEvents;
    if (!AConverter.Event || !(AConverter.EventMask & AEvents))
        return;
    // Follows the EVENT_HANDLE protocol in D2XX.h: lock the mutex, set iVar, signal the condition
    // variable, unlock.
    pthread_mutex_lock(&AConverter.Event->eMutex);
    AConverter.Event->iVar = 1;
    pthread_cond_signal(&AConverter.Event->eCondVar);
    pthread_mutex_unlock(&AConverter.Event->eMutex);
}

void ReaderLoop(TConverter* AConverter)
{
    std::vector<uint8_t> buffer(4096);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(AConverter->Lock);
            // Stopping is checked before each bus read, and each read waits at most
            // kReaderTimeoutMs, so FT_Close waits about one read time-out for the thread.
            if (AConverter->Stopping)
                return;
        }
        // Lock is not held during the bus read, so entry points can use the queue meanwhile. A
        // count of 0 means the time-out passed without data.
        const int count = ftdi_read_data(AConverter->Context, buffer.data(), int(buffer.size()));
        unsigned short modem = 0;
        bool modemRead = false;
        bool wantModem;
        {
            std::lock_guard<std::mutex> guard(AConverter->Lock);
            // The modem lines are polled only while the caller's mask asks for modem events; each
            // poll costs one control request per loop.
            wantModem = (AConverter->EventMask & FT_EVENT_MODEM_STATUS) != 0;
        }
        if (count >= 0 && wantModem) {
            // The poll is a control request, so it waits for ControlLock and cannot interleave
            // with the requests of the entry points.
            std::lock_guard<std::mutex> control(AConverter->ControlLock);
            modemRead = ftdi_poll_modem_status(AConverter->Context, &modem) >= 0;
        }
        std::lock_guard<std::mutex> guard(AConverter->Lock);
        // A failed read is final. Readers wake, both events fire so a waiting caller notices, the
        // thread ends, and later Control calls answer FT_IO_ERROR.
        if (count < 0) {
            AConverter->Failed = true;
            AConverter->DataArrived.notify_all();
            SignalEvent(*AConverter, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS);
            return;
        }
        if (count > 0) {
            AConverter->Received.insert(AConverter->Received.end(), buffer.begin(), buffer.begin() + count);
            AConverter->DataArrived.notify_all();
            SignalEvent(*AConverter, FT_EVENT_RXCHAR);
        }
        // The first poll is compared with the value OpenDevice read, so an unchanged line raises
        // no event.
        if (modemRead && ULONG(modem) != AConverter->ModemStatus) {
            AConverter->ModemStatus = modem;
            SignalEvent(*AConverter, FT_EVENT_MODEM_STATUS);
        }
    }
}

// Opens a device found through AContext; on success the converter takes the context over.
FT_STATUS OpenDevice(TContext& AContext, const TFoundDevice& ADevice, FT_HANDLE* AHandle)
{
    // On failure the context stays with AContext and is freed when the caller returns. A trial
    // open tells a refusal from other failures.
    if (ftdi_usb_open_dev(AContext.Get(), ADevice.Device) < 0)
        return AccessDenied(ADevice.Device) ? FT_DEVICE_NOT_OPENED : FT_IO_ERROR;
    auto* converter = new TConverter;
    converter->Context = AContext.Release();
    // This is set before the reader starts because it bounds each read in ReaderLoop, and so how
    // long FT_Close waits.
    converter->Context->usb_read_timeout = kReaderTimeoutMs;
    converter->Description = ADevice.Description;
    converter->Serial = ADevice.Serial;
    // If reading the latency or the modem status fails, the defaults 16 and 0 stay and the open
    // still succeeds.
    unsigned char latency = 16;
    if (ftdi_get_latency_timer(converter->Context, &latency) >= 0)
        converter->Latency = latency;
    unsigned short modem = 0;
    if (ftdi_poll_modem_status(converter->Context, &modem) >= 0)
        converter->ModemStatus = modem;
    // The converter is fully set up before it enters GHandles, and no entry point can reach it
    // before then.
    converter->Reader = std::thread(ReaderLoop, converter);
    {
        std::lock_guard<std::mutex> guard(GHandlesLock);
        GHandles.insert(converter);
    }
    *AHandle = converter;
    return FT_OK;
}

// Runs one control request of libftdi on an open converter.
template <class F> FT_STATUS Control(FT_HANDLE AHandle, F&& ARequest)
{
    // The shared path of the request entry points. An unknown handle answers FT_INVALID_HANDLE and
    // a failed converter answers FT_IO_ERROR; otherwise ARequest runs under ControlLock, and any
    // negative result becomes FT_IO_ERROR.
    TConverter* converter = Converter(AHandle);
    if (!converter)
        return FT_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> guard(converter->Lock);
        if (converter->Failed)
            return FT_IO_ERROR;
    }
    std::lock_guard<std::mutex> control(converter->ControlLock);
    return ARequest(*converter) < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS ApplyLineProperties(TConverter& AConverter, bool ABreak)
{
    // The stored D2XX values are cast straight to libftdi's enumerations. The header's constants
    // therefore have to equal libftdi's numbers: 7 and 8 bits, stop bits 0 and 2, parity 0 to 4.
    return ftdi_set_line_property2(AConverter.Context, ftdi_bits_type(AConverter.WordLength),
                                   ftdi_stopbits_type(AConverter.StopBits),
                                   ftdi_parity_type(AConverter.Parity), ABreak ? BREAK_ON : BREAK_OFF);
}

void CopyText(const std::string& AText, void* ADest, size_t ASize)
{
    auto* dest = static_cast<char*>(ADest);
    // Copies at most ASize - 1 characters and terminates the copy: a 20-character serial with
    // ASize 16 gives its first 15 characters and a zero.
    const size_t count = std::min(AText.size(), ASize - 1);
    std::memcpy(dest, AText.data(), count);
    dest[count] = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Listing and opening.

FT_STATUS FTAPI FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs)
{
    if (!lpdwNumDevs)
        return FT_INVALID_PARAMETER;
    TContext context;
    // Each call enumerates afresh and keeps nothing, since FT_GetDeviceInfoList is not offered.
    TDeviceList list(context.Get());
    *lpdwNumDevs = DWORD(list.Devices().size());
    return FT_OK;
}

FT_STATUS FTAPI FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE*, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_GetDeviceInfoDetail(DWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPVOID, LPVOID, FT_HANDLE*)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_ListDevices(PVOID pArg1, PVOID pArg2, DWORD Flags)
{
    TContext context;
    TDeviceList list(context.Get());
    const auto& devices = list.Devices();
    // Only the three open-by bits choose the field. Any value other than exactly location or
    // exactly serial number lists descriptions.
    const DWORD what = Flags & (FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION | FT_OPEN_BY_LOCATION);
    auto fill = [&](const TFoundDevice& ADevice, void* ADest) {
        if (what == FT_OPEN_BY_LOCATION)
            *static_cast<DWORD*>(ADest) = ADevice.LocId;
        else if (what == FT_OPEN_BY_SERIAL_NUMBER)
            CopyText(ADevice.Serial, ADest, kSerialSize);
        else
            CopyText(ADevice.Description, ADest, kDescriptionSize);
    };
    // The list flags are tried in this order: number only, then by index, then all. With none of
    // them set, the call answers FT_INVALID_PARAMETER.
    if (Flags & FT_LIST_NUMBER_ONLY) {
        if (!pArg1)
            return FT_INVALID_PARAMETER;
        *static_cast<DWORD*>(pArg1) = DWORD(devices.size());
        return FT_OK;
    }
    if (Flags & FT_LIST_BY_INDEX) {
        // pArg1 carries the index itself, not a pointer to it: (PVOID)1 fills pArg2 with the
        // second converter's field.
        const auto index = DWORD(reinterpret_cast<uintptr_t>(pArg1));
        if (!pArg2)
            return FT_INVALID_PARAMETER;
        if (index >= devices.size())
            return FT_DEVICE_NOT_FOUND;
        fill(devices[index], pArg2);
        return FT_OK;
    }
    if (Flags & FT_LIST_ALL) {
        if (!pArg1 || !pArg2)
            return FT_INVALID_PARAMETER;
        // pArg1 is an array of destination pointers, one per converter. For text lists the slot
        // after the last one receives a null pointer. pArg2 receives the count.
        auto** dest = static_cast<void**>(pArg1);
        for (size_t i = 0; i < devices.size(); ++i)
            fill(devices[i], dest[i]);
        if (what != FT_OPEN_BY_LOCATION)
            dest[devices.size()] = nullptr;
        *static_cast<DWORD*>(pArg2) = DWORD(devices.size());
        return FT_OK;
    }
    return FT_INVALID_PARAMETER;
}

FT_STATUS FTAPI FT_GetDeviceInfo(FT_HANDLE ftHandle, FT_DEVICE*, LPDWORD, PCHAR, PCHAR, LPVOID)
{
    // Only the handle is checked, so an invalid handle is still reported as such.
    return Converter(ftHandle) ? FT_NOT_SUPPORTED : FT_INVALID_HANDLE;
}

FT_STATUS FTAPI FT_Open(int deviceNumber, FT_HANDLE* pHandle)
{
    if (!pHandle || deviceNumber < 0)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    // Without USB access there is no converter either.
    TContext context;
    if (!context.Get())
        return FT_DEVICE_NOT_FOUND;
    TDeviceList list(context.Get());
    // deviceNumber indexes the converters as this call's own enumeration finds them.
    if (size_t(deviceNumber) >= list.Devices().size())
        return FT_DEVICE_NOT_FOUND;
    // A converter whose strings could not be read is still tried; OpenDevice's trial open turns a
    // refusal into FT_DEVICE_NOT_OPENED.
    return OpenDevice(context, list.Devices()[size_t(deviceNumber)], pHandle);
}

FT_STATUS FTAPI FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE* pHandle)
{
    if (!pHandle)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    // For a location, pArg1 holds the location value itself, which may be 0, so a null pArg1 is
    // accepted only then.
    if (Flags != FT_OPEN_BY_LOCATION && !pArg1)
        return FT_INVALID_PARAMETER;
    // Without USB access there is no converter either.
    TContext context;
    if (!context.Get())
        return FT_DEVICE_NOT_FOUND;
    TDeviceList list(context.Get());
    bool refused = false;
    for (const TFoundDevice& device : list.Devices()) {
        // Refused converters have empty strings and cannot match a non-empty description or
        // serial. Remembering them turns a miss into FT_DEVICE_NOT_OPENED, since the wanted
        // converter may be among them.
        refused = refused || device.AccessDenied;
        bool match = false;
        switch (Flags) {
        case FT_OPEN_BY_DESCRIPTION:
            match = device.Description == static_cast<const char*>(pArg1);
            break;
        case FT_OPEN_BY_SERIAL_NUMBER:
            match = device.Serial == static_cast<const char*>(pArg1);
            break;
        case FT_OPEN_BY_LOCATION:
            match = device.LocId == DWORD(reinterpret_cast<uintptr_t>(pArg1));
            break;
        default:
            return FT_INVALID_PARAMETER;
        }
        // The first matching converter is opened; later converters with the same value are never
        // reached.
        if (match)
            return OpenDevice(context, device, pHandle);
    }
    return refused ? FT_DEVICE_NOT_OPENED : FT_DEVICE_NOT_FOUND;
}

FT_STATUS FTAPI FT_Close(FT_HANDLE ftHandle)
{
    // Removing the handle first makes every later call with it answer FT_INVALID_HANDLE before the
    // converter is torn down.
    TConverter* converter = nullptr;
    {
        std::lock_guard<std::mutex> guard(GHandlesLock);
        auto it = GHandles.find(static_cast<TConverter*>(ftHandle));
        if (it == GHandles.end())
            return FT_INVALID_HANDLE;
        converter = *it;
        GHandles.erase(it);
    }
    {
        std::lock_guard<std::mutex> guard(converter->Lock);
        converter->Stopping = true;
        // Clearing Event keeps the reader from signalling the caller's event after FT_Close
        // returns.
        converter->Event = nullptr;
        converter->DataArrived.notify_all();
    }
    // The join comes before the USB close because ReaderLoop reads through Context until it
    // returns.
    converter->Reader.join();
    ftdi_usb_close(converter->Context);
    ftdi_free(converter->Context);
    delete converter;
    return FT_OK;
}

// ---------------------------------------------------------------------------------------
// Data.

FT_STATUS FTAPI FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned)
{
    TConverter* converter = Converter(ftHandle);
    if (!converter)
        return FT_INVALID_HANDLE;
    // A null buffer is accepted only for a zero-byte read. Such a read returns at once with 0
    // bytes.
    if (!lpBytesReturned || (!lpBuffer && dwBytesToRead))
        return FT_INVALID_PARAMETER;
    *lpBytesReturned = 0;
    std::unique_lock<std::mutex> guard(converter->Lock);
    // A read time-out of 0 waits until the bytes are there, as the vendor's driver does.
    auto enough = [&] {
        return converter->Received.size() >= dwBytesToRead || converter->Failed || converter->Stopping;
    };
    // With a time-out, the call returns whatever has arrived by then: asking for 10 bytes with 100
    // ms while 4 arrive returns those 4 after 100 ms with FT_OK.
    if (converter->ReadTimeoutMs == 0)
        converter->DataArrived.wait(guard, enough);
    else
        converter->DataArrived.wait_for(guard, std::chrono::milliseconds(converter->ReadTimeoutMs), enough);
    // Bytes leave the queue in arrival order, and any surplus stays for the next read.
    const DWORD count = std::min<DWORD>(dwBytesToRead, DWORD(converter->Received.size()));
    std::copy_n(converter->Received.begin(), count, static_cast<uint8_t*>(lpBuffer));
    converter->Received.erase(converter->Received.begin(), converter->Received.begin() + count);
    *lpBytesReturned = count;
    // After a failure, queued bytes are still handed out with FT_OK; FT_IO_ERROR comes only when
    // nothing is left.
    return count == 0 && converter->Failed ? FT_IO_ERROR : FT_OK;
}

FT_STATUS FTAPI FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten)
{
    if (!lpBytesWritten || (!lpBuffer && dwBytesToWrite))
        return FT_INVALID_PARAMETER;
    *lpBytesWritten = 0;
    int written = 0;
    // The write blocks for up to the write time-out set by FT_SetTimeouts. On a negative result
    // the byte count stays 0.
    const FT_STATUS status = Control(ftHandle, [&](TConverter& AConverter) {
        written = ftdi_write_data(AConverter.Context, static_cast<const unsigned char*>(lpBuffer),
                                  int(dwBytesToWrite));
        return written;
    });
    if (D2XXSucceeded(status))
        *lpBytesWritten = DWORD(written);
    return status;
}

FT_STATUS FTAPI FT_ResetDevice(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ftdi_usb_reset(AConverter.Context); });
}

FT_STATUS FTAPI FT_Purge(FT_HANDLE ftHandle, ULONG Mask)
{
    return Control(ftHandle, [Mask](TConverter& AConverter) {
        // Purging RX empties both the local queue and the chip's receive buffer. A failed RX flush
        // ends the request before TX is flushed.
        if (Mask & FT_PURGE_RX) {
            {
                std::lock_guard<std::mutex> guard(AConverter.Lock);
                AConverter.Received.clear();
            }
            if (ftdi_tciflush(AConverter.Context) < 0)
                return -1;
        }
        if ((Mask & FT_PURGE_TX) && ftdi_tcoflush(AConverter.Context) < 0)
            return -1;
        return 0;
    });
}

FT_STATUS FTAPI FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout)
{
    return Control(ftHandle, [=](TConverter& AConverter) {
        std::lock_guard<std::mutex> guard(AConverter.Lock);
        AConverter.ReadTimeoutMs = ReadTimeout;
        // A write time-out of 0 becomes 5000 ms for libftdi. A read time-out of 0 is kept and
        // makes FT_Read wait without limit.
        AConverter.Context->usb_write_timeout = WriteTimeout == 0 ? 5000 : int(WriteTimeout);
        return 0;
    });
}

FT_STATUS FTAPI FT_GetQueueStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes)
{
    TConverter* converter = Converter(ftHandle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!dwRxBytes)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(converter->Lock);
    // Unlike FT_Read, this answers FT_IO_ERROR once the converter has failed, even while bytes are
    // still queued.
    if (converter->Failed)
        return FT_IO_ERROR;
    *dwRxBytes = DWORD(converter->Received.size());
    return FT_OK;
}

FT_STATUS FTAPI FT_GetStatus(FT_HANDLE ftHandle, DWORD* dwRxBytes, DWORD* dwTxBytes, DWORD* dwEventDWord)
{
    TConverter* converter = Converter(ftHandle);
    if (!converter)
        return FT_INVALID_HANDLE;
    if (!dwRxBytes || !dwTxBytes || !dwEventDWord)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(converter->Lock);
    if (converter->Failed)
        return FT_IO_ERROR;
    *dwRxBytes = DWORD(converter->Received.size());
    // Writes return once libftdi has handed the bytes to the bus.
    *dwTxBytes = 0;
    // The modem bit comes from the pending events and the RX bit from the current queue. Line
    // status events are not reported.
    DWORD events = converter->PendingEvents & FT_EVENT_MODEM_STATUS;
    if (!converter->Received.empty())
        events |= FT_EVENT_RXCHAR;
    *dwEventDWord = events;
    // Because the pending events are cleared here, each modem change is reported by one
    // FT_GetStatus call.
    converter->PendingEvents = 0;
    return FT_OK;
}

FT_STATUS FTAPI FT_SetBreakOn(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ApplyLineProperties(AConverter, true); });
}

FT_STATUS FTAPI FT_SetBreakOff(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ApplyLineProperties(AConverter, false); });
}

FT_STATUS FTAPI FT_SetEventNotification(FT_HANDLE ftHandle, DWORD Mask, PVOID Param)
{
    TConverter* converter = Converter(ftHandle);
    if (!converter)
        return FT_INVALID_HANDLE;
    // A zero mask unregisters the event and needs no Param.
    if (Mask && !Param)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(converter->Lock);
    // The reader uses the new mask on its next loop, and the mask also decides whether it polls
    // the modem lines. Pending events are left as they are.
    converter->EventMask = Mask;
    converter->Event = Mask ? static_cast<EVENT_HANDLE*>(Param) : nullptr;
    return FT_OK;
}

// ---------------------------------------------------------------------------------------
// Line settings.

FT_STATUS FTAPI FT_SetBaudRate(FT_HANDLE ftHandle, ULONG BaudRate)
{
    // Argument errors are reported only for a valid handle; an invalid handle answers
    // FT_INVALID_HANDLE even with a bad rate.
    if (BaudRate == 0 || BaudRate > 3000000)
        return Converter(ftHandle) ? FT_INVALID_BAUD_RATE : FT_INVALID_HANDLE;
    return Control(ftHandle, [=](TConverter& AConverter) {
        return ftdi_set_baudrate(AConverter.Context, int(BaudRate));
    });
}

FT_STATUS FTAPI FT_SetDivisor(FT_HANDLE ftHandle, USHORT Divisor)
{
    // The divisor is 3 MHz divided by the rate: 14 bits of integer part, the top two bits
    // select the fraction 0, 1/2, 1/4 or 1/8. libftdi computes the same divisor from the
    // rate it gets.
    static const double kFractions[4] = {0.0, 0.5, 0.25, 0.125};
    // Worked examples: 26 gives int(3000000 / 26 + 0.5) = 115385 baud. 0x4001 has integer part 1
    // and top bits 01, so the divisor 1.5 gives 2000000. The integer divisors 0 and 1 are mapped
    // straight to 3000000 and 2000000.
    const double divisor = (Divisor & 0x3FFF) + kFractions[Divisor >> 14];
    const int rate = divisor == 0 ? 3000000 : divisor == 1 ? 2000000 : int(3000000 / divisor + 0.5);
    return Control(ftHandle,
                   [=](TConverter& AConverter) { return ftdi_set_baudrate(AConverter.Context, rate); });
}

FT_STATUS FTAPI FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits, UCHAR Parity)
{
    // Only 7 or 8 data bits, 1 or 2 stop bits and parity 0 to 4 pass.
    if ((WordLength != FT_BITS_7 && WordLength != FT_BITS_8) ||
        (StopBits != FT_STOP_BITS_1 && StopBits != FT_STOP_BITS_2) || Parity > FT_PARITY_SPACE)
        return Converter(ftHandle) ? FT_INVALID_PARAMETER : FT_INVALID_HANDLE;
    return Control(ftHandle, [=](TConverter& AConverter) {
        // The settings are stored before the request is sent, so they stay in place for the next
        // break change even if it fails.
        AConverter.WordLength = WordLength;
        AConverter.StopBits = StopBits;
        AConverter.Parity = Parity;
        return ApplyLineProperties(AConverter, false);
    });
}

FT_STATUS FTAPI FT_SetFlowControl(FT_HANDLE ftHandle, USHORT FlowControl, UCHAR XonChar, UCHAR XoffChar)
{
    return Control(ftHandle, [=](TConverter& AConverter) {
        // An unknown FlowControl value makes the request fail with FT_IO_ERROR. XonChar and
        // XoffChar are used only for XON/XOFF.
        switch (FlowControl) {
        case FT_FLOW_NONE:
            return ftdi_setflowctrl(AConverter.Context, SIO_DISABLE_FLOW_CTRL);
        case FT_FLOW_RTS_CTS:
            return ftdi_setflowctrl(AConverter.Context, SIO_RTS_CTS_HS);
        case FT_FLOW_DTR_DSR:
            return ftdi_setflowctrl(AConverter.Context, SIO_DTR_DSR_HS);
        case FT_FLOW_XON_XOFF:
            return ftdi_setflowctrl_xonxoff(AConverter.Context, XonChar, XoffChar);
        default:
            return -1;
        }
    });
}

FT_STATUS FTAPI FT_SetDtr(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ftdi_setdtr(AConverter.Context, 1); });
}

FT_STATUS FTAPI FT_ClrDtr(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ftdi_setdtr(AConverter.Context, 0); });
}

FT_STATUS FTAPI FT_SetRts(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ftdi_setrts(AConverter.Context, 1); });
}

FT_STATUS FTAPI FT_ClrRts(FT_HANDLE ftHandle)
{
    return Control(ftHandle, [](TConverter& AConverter) { return ftdi_setrts(AConverter.Context, 0); });
}

FT_STATUS FTAPI FT_GetModemStatus(FT_HANDLE ftHandle, ULONG* pModemStatus)
{
    if (!pModemStatus)
        return Converter(ftHandle) ? FT_INVALID_PARAMETER : FT_INVALID_HANDLE;
    return Control(ftHandle, [=](TConverter& AConverter) {
        unsigned short status = 0;
        // Polls the chip now instead of returning the cached value; pModemStatus is written only
        // on success.
        if (ftdi_poll_modem_status(AConverter.Context, &status) < 0)
            return -1;
        *pModemStatus = status;
        // Updating the cache keeps the reader from reporting the value read here as a change.
        std::lock_guard<std::mutex> guard(AConverter.Lock);
        AConverter.ModemStatus = status;
        return 0;
    });
}

FT_STATUS FTAPI FT_SetChars(FT_HANDLE ftHandle, UCHAR EventChar, UCHAR EventCharEnabled, UCHAR ErrorChar,
                            UCHAR ErrorCharEnabled)
{
    return Control(ftHandle, [=](TConverter& AConverter) {
        // The error character is sent only after the event character succeeded.
        if (ftdi_set_event_char(AConverter.Context, EventChar, EventCharEnabled ? 1 : 0) < 0)
            return -1;
        return ftdi_set_error_char(AConverter.Context, ErrorChar, ErrorCharEnabled ? 1 : 0);
    });
}

// ---------------------------------------------------------------------------------------
// EEPROM: not offered.

FT_STATUS FTAPI FT_ReadEE(FT_HANDLE, DWORD, LPWORD)
{
    // The EEPROM entry points answer FT_NOT_SUPPORTED without looking at the handle.
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_WriteEE(FT_HANDLE, DWORD, WORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EraseEE(FT_HANDLE)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_Read(FT_HANDLE, PFT_PROGRAM_DATA)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_Program(FT_HANDLE, PFT_PROGRAM_DATA)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UARead(FT_HANDLE, PUCHAR, DWORD, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UAWrite(FT_HANDLE, PUCHAR, DWORD)
{
    return FT_NOT_SUPPORTED;
}

FT_STATUS FTAPI FT_EE_UASize(FT_HANDLE, LPDWORD)
{
    return FT_NOT_SUPPORTED;
}

// ---------------------------------------------------------------------------------------
// Latency timer and versions.

FT_STATUS FTAPI FT_GetLatencyTimer(FT_HANDLE ftHandle, PUCHAR pucTimer)
{
    if (!pucTimer)
        return Converter(ftHandle) ? FT_INVALID_PARAMETER : FT_INVALID_HANDLE;
    return Control(ftHandle, [=](TConverter& AConverter) {
        unsigned char latency = 0;
        // Reads the chip each time; the cached Latency is not consulted.
        if (ftdi_get_latency_timer(AConverter.Context, &latency) < 0)
            return -1;
        *pucTimer = latency;
        return 0;
    });
}

FT_STATUS FTAPI FT_SetLatencyTimer(FT_HANDLE ftHandle, UCHAR ucTimer)
{
    // 0 is refused. The cache changes only after the chip has accepted the value.
    if (ucTimer < 1)
        return Converter(ftHandle) ? FT_INVALID_PARAMETER : FT_INVALID_HANDLE;
    return Control(ftHandle, [=](TConverter& AConverter) {
        if (ftdi_set_latency_timer(AConverter.Context, ucTimer) < 0)
            return -1;
        AConverter.Latency = ucTimer;
        return 0;
    });
}

namespace {
// A version number in the vendor's encoding: one byte each for major, minor and build,
// the last two written as two decimal digits.
DWORD EncodeVersion(int AMajor, int AMinor, int ABuild)
{
    // Keeps the last two decimal digits of minor and build: version 1.5.0 gives 0x010500, and a
    // minor of 12 gives 0x12 in the middle byte.
    auto bcd = [](int AValue) { return DWORD((AValue / 10 % 10) << 4 | AValue % 10); };
    return DWORD(AMajor & 0xFF) << 16 | bcd(AMinor) << 8 | bcd(ABuild);
}
} // namespace

FT_STATUS FTAPI FT_GetDriverVersion(FT_HANDLE ftHandle, LPDWORD lpdwVersion)
{
    if (!Converter(ftHandle))
        return FT_INVALID_HANDLE;
    if (!lpdwVersion)
        return FT_INVALID_PARAMETER;
    // Reports libftdi's own version, the same value as FT_GetLibraryVersion; only this one needs
    // an open handle.
    const ftdi_version_info info = ftdi_get_library_version();
    *lpdwVersion = EncodeVersion(info.major, info.minor, info.micro);
    return FT_OK;
}

FT_STATUS FTAPI FT_GetLibraryVersion(LPDWORD lpdwVersion)
{
    if (!lpdwVersion)
        return FT_INVALID_PARAMETER;
    const ftdi_version_info info = ftdi_get_library_version();
    *lpdwVersion = EncodeVersion(info.major, info.minor, info.micro);
    return FT_OK;
}

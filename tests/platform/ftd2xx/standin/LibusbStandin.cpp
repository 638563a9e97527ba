/*
 * Replaces libusb-1.0 with a fixed table of at most 8 fake devices that any caller can list and
 * describe but never open. SetDevices parses the device text into TState, either from the
 * environment on first use or from OstranaLibusbStandinSetDevices under the lock.
 * libusb_get_device_list hands out pointers into that table. libusb_open counts each attempt and
 * always fails with LIBUSB_ERROR_ACCESS.
 */
#include "LibusbStandin.h"

#include <libusb.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The stand-in's device; libusb.h leaves the type open.
struct libusb_device
{
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    // Both the port number and the device address report this value.
    uint8_t Port = 0;
};

namespace {

constexpr size_t kMaxDevices = 8;

struct TState
{
    // Guards Devices and Count against a test changing them while a list is being built.
    std::mutex Lock;
    // Devices keep their places, so a list handed out stays valid when the test changes
    // the devices present.
    std::array<libusb_device, kMaxDevices> Devices;
    size_t Count = 0;
    // Atomic because OstranaLibusbStandinOpenAttempts reads it without taking the lock.
    std::atomic<int> OpenAttempts{0};
    // Only its address is used, as the context pointer that libusb_init hands out.
    int Context = 0;
};

void SetDevices(TState& AState, const char* ADevices)
{
    AState.Count = 0;
    const char* p = ADevices ? ADevices : "";
    unsigned vendor = 0;
    unsigned product = 0;
    int consumed = 0;
    // %n stores how many characters were consumed, so p moves past each pair; parsing stops at the
    // first malformed token or the 8th device. Example: "046d:c52b 0403:6015" gives two devices on
    // ports 1 and 2.
    while (AState.Count < kMaxDevices && std::sscanf(p, " %4x:%4x%n", &vendor, &product, &consumed) == 2) {
        libusb_device& device = AState.Devices[AState.Count];
        device.Vendor = uint16_t(vendor);
        device.Product = uint16_t(product);
        device.Port = uint8_t(AState.Count + 1);
        ++AState.Count;
        p += consumed;
    }
}

TState& State()
{
    // Function-local statics are initialised once, on first use, and thread-safely, so the
    // environment variable is read exactly once.
    static TState state;
    static const bool started = [] {
        SetDevices(state, std::getenv("OSTRANA_LIBUSB_STANDIN_DEVICES"));
        return true;
    }();
    (void)started;
    return state;
}

} // namespace

extern "C" {

void OstranaLibusbStandinSetDevices(const char* ADevices)
{
    TState& state = State();
    std::lock_guard<std::mutex> guard(state.Lock);
    SetDevices(state, ADevices);
}

int OstranaLibusbStandinOpenAttempts()
{
    return State().OpenAttempts;
}

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    if (ctx)
        *ctx = reinterpret_cast<libusb_context*>(&State().Context);
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context*) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    TState& state = State();
    std::lock_guard<std::mutex> guard(state.Lock);
    // Count + 1 zeroed slots leave the list null-terminated; the entries point into the fixed
    // array, not at copies.
    auto** devices = static_cast<libusb_device**>(std::calloc(state.Count + 1, sizeof(libusb_device*)));
    if (!devices)
        return LIBUSB_ERROR_NO_MEM;
    for (size_t i = 0; i < state.Count; ++i)
        devices[i] = &state.Devices[i];
    *list = devices;
    return ssize_t(state.Count);
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    // Only the array is freed; the devices belong to the static state.
    std::free(list);
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev)
{
    return dev;
}

// Devices are never freed, so reference counting has nothing to do.
void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    std::memset(desc, 0, sizeof(*desc));
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = dev->Vendor;
    desc->idProduct = dev->Product;
    // Nonzero string indices mark manufacturer, product and serial strings as present.
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*)
{
    return 1;
}

uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev)
{
    return dev->Port;
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev)
{
    return dev->Port;
}

int LIBUSB_CALL libusb_open(libusb_device*, libusb_device_handle** dev_handle)
{
    ++State().OpenAttempts;
    *dev_handle = nullptr;
    return LIBUSB_ERROR_ACCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle*) {}
}

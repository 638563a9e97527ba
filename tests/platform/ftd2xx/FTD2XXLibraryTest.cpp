// Our D2XX library on libftdi1 meets converters that the user may not open. The test
// program depends on a libusb stand-in, so libftdi1 lists the stand-in's devices, and
// every one of them refuses to be opened for lack of rights.
#include "DevsimSupport.h"
#include "LibusbStandin.h"
#include "TestSupport.h"
#include "UFTD2XX.h"
#include "UFTDIPort.h"

#include <QScopeGuard>

// A converter present that may not be opened is refused (FT_DEVICE_NOT_OPENED), not
// missing, even though its description cannot be read; the port tells so until the
// converter is gone. Other USB devices are no converters.
TEST(OwnFTD2XXLibrary, AConverterThatMayNotBeOpenedIsRefusedNotMissing)
{
    TLibraryVariable library(OwnFTD2XXLibraryPath());
    const auto noDevices = qScopeGuard([] { OstranaLibusbStandinSetDevices(""); });
    TFTDIPort port;
    ASSERT_TRUE(port.DllLoaded());
    port.SetDeviceName(QStringLiteral("TTL-232R-AJ"));
    int changes = 0;
    port.OnAccessChanged = [&](QObject*) { ++changes; };
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
    const int attemptsBefore = OstranaLibusbStandinOpenAttempts();

    const struct
    {
        const char* devices;
        DWORD listed;
        FT_STATUS opened;
        bool denied;
    } cases[] = {
        {"", 0, FT_DEVICE_NOT_FOUND, false},
        {"046d:c52b", 0, FT_DEVICE_NOT_FOUND, false},
        {"0403:6001", 1, FT_DEVICE_NOT_OPENED, true},
        {"046d:c52b 0403:6015", 1, FT_DEVICE_NOT_OPENED, true},
        {"", 0, FT_DEVICE_NOT_FOUND, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devices);
        OstranaLibusbStandinSetDevices(c.devices);
        DWORD count = 99;
        EXPECT_EQ(d2xx.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        EXPECT_EQ(count, c.listed);
        if (c.listed > 0) {
            char description[65] = "?";
            EXPECT_EQ(d2xx.FT_ListDevices(reinterpret_cast<PVOID>(uintptr_t(0)), description,
                                          FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
                      FT_OK);
            EXPECT_STREQ(description, "");
        }
        FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
        EXPECT_EQ(d2xx.FT_OpenEx(const_cast<char*>("TTL-232R-AJ"), FT_OPEN_BY_DESCRIPTION, &handle), c.opened);
        EXPECT_EQ(handle, nullptr);
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(port.AccessDenied(), c.denied);
    }
    EXPECT_EQ(changes, 2);
    EXPECT_GT(OstranaLibusbStandinOpenAttempts(), attemptsBefore) << "libftdi1 did not reach the stand-in";
}

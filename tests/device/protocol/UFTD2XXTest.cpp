/*
 * Tests the run-time binding of the D2XX library: which file names are tried, that the binding
 * lasts while at least one client holds it, and that it binds every entry point or none.
 * LoadFTD2XX and UnloadFTD2XX take a client key, here the addresses of two constants. FTD2XX()
 * returns the table of entry points that BoundEntryPoints counts. TLibraryVariable chooses the
 * library for one scope. The last two tests run against the project's own D2XX library with no
 * converter present, first through the table and then through TFTDIPort.
 */
#include "UFTD2XX.h"
#include "DevsimSupport.h"
#include "TestSupport.h"
#include "UFTDIPort.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Expands D2XX_ENTRY_POINTS once for each entry point and counts the non-null pointers in the
// table, so a full binding gives D2XX_ENTRY_POINT_COUNT and no binding gives 0.
int BoundEntryPoints()
{
    int count = 0;
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
#define COUNT_BOUND(AName, AParams) count += d2xx.AName ? 1 : 0;
    D2XX_ENTRY_POINTS(COUNT_BOUND)
#undef COUNT_BOUND
    return count;
}

// Only their addresses matter: they serve as two distinct client keys.
const int kClientA = 1, kClientB = 2;

} // namespace

TEST(UFTD2XX, LibraryNames)
{
    {
        TLibraryVariable variable("/opt/d2xx/libcustom.so");
        EXPECT_EQ(FTD2XXLibraryNames(), QStringList{"/opt/d2xx/libcustom.so"});
    }
    {
        // With the variable empty, the default name is tried first, then the library that sits
        // beside the executable.
        TLibraryVariable variable(QString{});
        EXPECT_EQ(
            FTD2XXLibraryNames(),
            (QStringList{"libftd2xx.so",
                         QDir(QCoreApplication::applicationDirPath()).filePath("libostrana_ftd2xx.so")}));
    }
}

TEST(UFTD2XX, BindsAllEntryPointsWhileItHasClients)
{
    TLibraryVariable variable(DevsimLibraryPath());
    EXPECT_EQ(D2XX_ENTRY_POINT_COUNT, 40);
    ASSERT_TRUE(LoadFTD2XX(&kClientA));
    EXPECT_TRUE(FTD2XXBound());
    EXPECT_EQ(BoundEntryPoints(), 40);
    // A second load by the same client adds no reference, so the single UnloadFTD2XX of client A
    // below leaves only B holding the binding.
    EXPECT_TRUE(LoadFTD2XX(&kClientA)); // a client counts once
    EXPECT_TRUE(LoadFTD2XX(&kClientB));
    UnloadFTD2XX(&kClientA);
    EXPECT_TRUE(FTD2XXBound());
    UnloadFTD2XX(&kClientB);
    EXPECT_FALSE(FTD2XXBound());
    EXPECT_EQ(BoundEntryPoints(), 0);
    EXPECT_TRUE(FTD2XXLibraryFileName().isEmpty());
}

TEST(UFTD2XX, AMissingLibraryOrEntryPointBindsNothing)
{
    struct Case
    {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"missing library", QDir(TestDataDir()).filePath("no-such-d2xx.so")},
        {"library without its last entry point", IncompleteDevsimLibraryPath()},
        {"not a library", QDir(TestDataDir()).filePath("devsim.json")},
    };
    for (const Case& c : cases) {
        TLibraryVariable variable(c.path);
        // Each case must fail as a whole. A library that lacks only its last entry point still
        // leaves no pointer of the table bound.
        EXPECT_FALSE(LoadFTD2XX(&kClientA)) << c.name;
        EXPECT_FALSE(FTD2XXBound()) << c.name;
        EXPECT_EQ(BoundEntryPoints(), 0) << c.name;
        // Unloading a client whose load failed must leave no library file name behind.
        UnloadFTD2XX(&kClientA);
        EXPECT_TRUE(FTD2XXLibraryFileName().isEmpty()) << c.name;
    }
}

// Our D2XX library on libftdi1 meets no converter here: it must list none, fail to open
// cleanly and answer every call with a proper status.
TEST(UFTD2XX, OwnLibraryAnswersCleanlyWithoutAConverter)
{
    TLibraryVariable variable(OwnFTD2XXLibraryPath());
    ASSERT_TRUE(LoadFTD2XX(&kClientA));
    const TFTD2XXEntryPoints& d2xx = FTD2XX();
    // Preset to a value the call must overwrite, so the 0 checked below shows that the count was
    // written.
    DWORD count = 99;
    EXPECT_EQ(d2xx.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 0u);
    char description[65] = {};
    EXPECT_EQ(d2xx.FT_ListDevices(reinterpret_cast<PVOID>(uintptr_t(0)), description,
                                  FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(d2xx.FT_ListDevices(nullptr, nullptr, 0), FT_INVALID_PARAMETER);
    // Preset to non-null so the test can see the failed open reset it to nullptr.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
    EXPECT_EQ(d2xx.FT_OpenEx(const_cast<char*>("TTL-232R-AJ"), FT_OPEN_BY_DESCRIPTION, &handle),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(d2xx.FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);

    // Calls on a handle that was never opened.
    int notAHandle = 0;
    DWORD rx = 0, tx = 0, events = 0, written = 0;
    ULONG modem = 0;
    EXPECT_EQ(d2xx.FT_Close(&notAHandle), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_GetStatus(&notAHandle, &rx, &tx, &events), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_Write(&notAHandle, description, 1, &written), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_Read(nullptr, description, 1, &written), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_GetModemStatus(nullptr, &modem), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_SetDivisor(nullptr, 0xC04E), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_SetLatencyTimer(nullptr, 16), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_SetEventNotification(nullptr, 0, nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ(d2xx.FT_Purge(nullptr, FT_PURGE_RX), FT_INVALID_HANDLE);
    // What the port never calls is not offered.
    EXPECT_EQ(d2xx.FT_EE_Read(nullptr, nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(d2xx.FT_EraseEE(nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(d2xx.FT_GetDeviceInfoList(nullptr, nullptr), FT_NOT_SUPPORTED);
    // The library version is libftdi's, in the vendor's encoding.
    DWORD version = 0;
    EXPECT_EQ(d2xx.FT_GetLibraryVersion(&version), FT_OK);
    // The major version sits above bit 16. TFTDIPort shows the same value as the leading "1." of
    // DllVersion.
    EXPECT_EQ(version >> 16, 1u);
    UnloadFTD2XX(&kClientA);
}

TEST(UFTD2XX, PortOnOwnLibraryFindsNoConverter)
{
    TLibraryVariable variable(OwnFTD2XXLibraryPath());
    TFTDIPort port;
    port.SetDeviceName("TTL-232R-AJ");
    EXPECT_TRUE(port.DllLoaded());
    EXPECT_FALSE(port.Open());
    // Preset so the test can see GetDeviceNames clear the list rather than leave it alone.
    QStringList names{"stale"};
    port.GetDeviceNames(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(port.DllVersion().startsWith("1."));
}

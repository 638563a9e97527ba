// Run-time binding of the D2XX driver library: all 40 entry points or none. The library
// is the one named by the environment variable OSTRANA_FTD2XX when it is set, otherwise
// the vendor's library, otherwise our own D2XX library beside the program. It stays
// loaded while it has clients (the FTDI ports).
#pragma once

#include "D2XX.h"

#include <QString>
#include <QStringList>

// The bound entry points; all empty while the library is not bound.
struct TFTD2XXEntryPoints
{
#define FTD2XX_ENTRY_POINT(AName, AParams) P##AName AName = nullptr;
    D2XX_ENTRY_POINTS(FTD2XX_ENTRY_POINT)
#undef FTD2XX_ENTRY_POINT
};

// The vendor's library name on this platform.
QString FTD2XXVendorLibraryName();
// The names tried, in order.
QStringList FTD2XXLibraryNames();

// Loads the library unless it is loaded already and adds AClient to its clients (once);
// true when all entry points are bound. A library that cannot be loaded gives false and
// takes no client.
bool LoadFTD2XX(const void* AClient);
// Removes AClient; when no client is left, the library is unloaded and every entry point
// cleared.
void UnloadFTD2XX(const void* AClient);

// True while all entry points are bound.
bool FTD2XXBound();
// The file name of the loaded library; empty while none is loaded.
QString FTD2XXLibraryFileName();
const TFTD2XXEntryPoints& FTD2XX();

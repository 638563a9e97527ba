/*
 * Holds one process-wide binding of a D2XX driver library that is loaded at run time. LoadFTD2XX
 * loads and binds the library on its first successful call and records each caller's address as a
 * client. UnloadFTD2XX drops a client and, once none is left, clears the entry points and unloads
 * the library. The table that FTD2XX returns is either fully bound or all empty.
 */
#include "UFTD2XX.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Our own D2XX library on libftdi1, built beside the program.
const char kOwnLibraryName[] = "libostrana_ftd2xx.so";

struct TBinding
{
    std::unique_ptr<QLibrary> Library;
    TFTD2XXEntryPoints EntryPoints;
    bool Bound = false;
    // Addresses serve only as identities: they are compared and never dereferenced.
    std::vector<const void*> Clients;
};

TBinding& Binding()
{
    // Created on first use and kept until the process ends.
    static TBinding binding;
    return binding;
}

// Resolves every entry point in binding order; the first one missing fails the binding
// and leaves all of them empty.
bool BindEntryPoints(QLibrary& ALibrary, TFTD2XXEntryPoints& AEntryPoints)
{
    TFTD2XXEntryPoints bound;
#define FTD2XX_BIND(AName, AParams)                                                                          \
    bound.AName = reinterpret_cast<P##AName>(ALibrary.resolve(#AName));                                      \
    if (!bound.AName) {                                                                                      \
        AEntryPoints = TFTD2XXEntryPoints();                                                                 \
        return false;                                                                                        \
    }
    D2XX_ENTRY_POINTS(FTD2XX_BIND)
#undef FTD2XX_BIND
    AEntryPoints = bound;
    return true;
}

} // namespace

QString FTD2XXVendorLibraryName()
{
#if defined(_WIN32)
    return QStringLiteral("FTD2XX.dll");
#else
    return QStringLiteral("libftd2xx.so");
#endif
}

QStringList FTD2XXLibraryNames()
{
    const QString configured = qEnvironmentVariable("OSTRANA_FTD2XX");
    if (!configured.isEmpty())
        return {configured};
    return {FTD2XXVendorLibraryName(),
            QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kOwnLibraryName))};
}

bool LoadFTD2XX(const void* AClient)
{
    TBinding& binding = Binding();
    // Only the first client loads the library. The first name that loads is kept even when its
    // entry points then fail to bind, and the later names are not tried.
    if (!binding.Library) {
        for (const QString& name : FTD2XXLibraryNames()) {
            auto library = std::make_unique<QLibrary>(name);
            if (library->load()) {
                binding.Library = std::move(library);
                break;
            }
        }
        // When nothing loaded, no client is recorded, so the next call tries every name again.
        if (!binding.Library)
            return false;
        binding.Bound = BindEntryPoints(*binding.Library, binding.EntryPoints);
    }
    // A client added twice is held once, so a single UnloadFTD2XX removes it.
    if (std::find(binding.Clients.begin(), binding.Clients.end(), AClient) == binding.Clients.end())
        binding.Clients.push_back(AClient);
    return binding.Bound;
}

void UnloadFTD2XX(const void* AClient)
{
    TBinding& binding = Binding();
    binding.Clients.erase(std::remove(binding.Clients.begin(), binding.Clients.end(), AClient),
                          binding.Clients.end());
    if (!binding.Clients.empty() || !binding.Library)
        return;
    // Cleared before the unload, so no entry point keeps pointing into the released library.
    binding.EntryPoints = TFTD2XXEntryPoints();
    binding.Bound = false;
    binding.Library->unload();
    binding.Library.reset();
}

bool FTD2XXBound()
{
    return Binding().Bound;
}

QString FTD2XXLibraryFileName()
{
    const TBinding& binding = Binding();
    return binding.Library ? binding.Library->fileName() : QString();
}

const TFTD2XXEntryPoints& FTD2XX()
{
    return Binding().EntryPoints;
}

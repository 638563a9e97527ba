/*
 * Keeps an index of the firmware packages matching the glob under a root folder and picks the
 * package to transfer to the connected device. TFirmwareInfo holds one package's product ID,
 * hardware range, version and a file name relative to the pool root; it is read from the package's
 * meta info or from a stored cache entry. TFirmwarePool groups these entries by product ID and
 * keeps a size and modification stamp for every matching file, including unreadable ones. The
 * index comes from a JSON cache when the folder time still matches, otherwise from a scan. Every
 * query first calls CheckIndex, which rescans when the folder time or any stamp has changed.
 * FirmwarePool creates the program's pool on first use, and FreeFirmwarePool closes it, which
 * writes the cache unless it was loaded unchanged from it.
 */
#include "UFirmwareUtils.h"

#include "UCore.h"
#include "UFileCompressor.h"
#include "UOptions.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFirmwareFile.h"
#include "UQxFormat.h"
#include "UQxJSON.h"
#include "UQxPrompter.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UUSBConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <algorithm>

namespace {

// LoadIndexCache drops any cache whose stored "version" differs, so a change to the stored layout
// needs a new value here.
const QString CacheVersion = QStringLiteral("1.1");
// The trailing star also matches names that continue after ".fpj".
const QString FirmwarePattern = QStringLiteral("*.fpj*");

QString SUnsuitableCount()
{
    return QCoreApplication::translate("UFirmwareUtils",
                                       "Die Firmwaredatei enthält eine ungeeignete Anzahl von Einträgen.");
}

QString SNoValidInfo()
{
    return QCoreApplication::translate("UFirmwareUtils",
                                       "Es wurden keine gültigen Firmwareinformationen gefunden.");
}

QString SNotCompatible()
{
    return QCoreApplication::translate("UFirmwareUtils", "Die Firmwaredatei \"%s\" ist nicht kompatibel.");
}

QString SIndexFailed()
{
    return QCoreApplication::translate(
        "UFirmwareUtils", "Bei der Indizierung von Firmwaredateien traten unerwartete Fehler auf.");
}

QString SNoMatch()
{
    return QCoreApplication::translate("UFirmwareUtils", "Es wurde keine passende Firmwaredatei gefunden.");
}

QString SNotIndexed()
{
    return QCoreApplication::translate("UFirmwareUtils",
                                       "Außerdem konnte(n) %d Datei(en) nicht indiziert werden.");
}

QString SInfoDiffers()
{
    return QCoreApplication::translate(
        "UFirmwareUtils", "Die gefundene Firmwareinformation unterscheidet sich von der erwarteten.");
}

QString SSearchFailed()
{
    return QCoreApplication::translate("UFirmwareUtils",
                                       "Bei der Suche nach Firmwaredateien traten unerwartete Fehler auf.");
}

QString SFound()
{
    return QCoreApplication::translate(
        "UFirmwareUtils", "Eine Firmwaredatei der Version %s wurde gefunden und wird nun übertragen.");
}

QString SNoNewer()
{
    return QCoreApplication::translate("UFirmwareUtils", "Es wurde keine neuere Firmwaredatei gefunden.");
}

// Search failures that the user should read go out through here; it always throws.
[[noreturn]] void RaisePoolError(const QString& AMsg)
{
    throw TFirmwarePoolError(AMsg, QStringLiteral("TFirmwarePool"));
}

// Checks the value's kind before the static_cast. A scalar where an object or array is expected
// raises EInvalidCast, which the callers' catch blocks turn into a load error or a discarded
// cache.
TQxJSONContainer& AsContainer(TQxJSONValue* AValue)
{
    if (!AValue->IsContainer())
        throw EInvalidCast(SInvalidCast());
    return *static_cast<TQxJSONContainer*>(AValue);
}

// Element AIndex of an array member, read as a version.
TQxVersion VersionItem(TQxJSONContainer& AArray, int AIndex)
{
    return AArray.Values().Items(AIndex)->AsVersion();
}

// An unset option counts as enabled; both reading and writing the cache depend on it.
bool ReadCacheEnabled()
{
    return Core().Options().ReadBool(QStringLiteral("general.caches.firmware-index"), true);
}

// Whole seconds of the local wall clock since 1970-01-01, truncated toward zero.
int64_t LocalSeconds(const QDateTime& ATime)
{
    const QDateTime local = ATime.toLocalTime();
    // The local date and time are reinterpreted as UTC, so 12:00 local in any zone gives the same
    // number as 12:00 UTC. A change of the zone offset therefore changes the folder time, and the
    // cache or index is then treated as stale.
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch() / 1000;
}

// Modified is in milliseconds, from ScanStamps, unlike the folder time in seconds; ReadStamp reads
// both numbers back from the same object.
void WriteStamp(TQxJSONWriter& AWriter, const TFirmwarePool::TFileStamp& AStamp)
{
    AWriter.WriteNumber(QStringLiteral("size"), AStamp.Size);
    AWriter.WriteNumber(QStringLiteral("modified"), AStamp.Modified);
}

TFirmwarePool::TFileStamp ReadStamp(TQxJSONContainer& AEntry)
{
    TQxJSONValues& values = AEntry.Values();
    return {values.GetByName(QStringLiteral("size"))->AsInteger(),
            values.GetByName(QStringLiteral("modified"))->AsInteger()};
}

} // namespace

// ---------------------------------------------------------------------------------------
// TFirmwareInfo

TFirmwareInfo::TFirmwareInfo(TFirmwarePool* APool) : FPool(APool) {}

TFirmwareInfo::TFirmwareInfo(TFirmwarePool* APool, TQxFirmwareFile& AFirmware) : FPool(APool)
{
    Load(AFirmware);
}

TFirmwareInfo::TFirmwareInfo(TFirmwarePool* APool, const QString& AFileName) : FPool(APool)
{
    Load(AFileName);
}

TFirmwareInfo::TFirmwareInfo(TFirmwarePool* APool, int AProductID, TQxJSONContainer& AStoredInfo)
    : FPool(APool)
{
    Load(AProductID, AStoredInfo);
}

// With a pool, the name is first resolved against the root and then made relative to it, so
// FFileName holds the root-relative form. Without a pool, or for an empty name, it is kept as
// given.
void TFirmwareInfo::SetFileName(const QString& AValue)
{
    if (!FPool || AValue.isEmpty()) {
        FFileName = AValue;
        return;
    }
    const QString root = FPool->Root();
    FFileName = QxDirectoryUtils::AbsToRelativePath(QxDirectoryUtils::RelativeToAbsFile(AValue, root), root);
}

// Inverse of SetFileName: resolves the stored name against the root, or returns it unchanged when
// there is no pool.
QString TFirmwareInfo::FullFileName() const
{
    if (!FPool)
        return FFileName;
    return QxDirectoryUtils::RelativeToAbsFile(FFileName, FPool->Root());
}

// Needs exactly one firmware entry. Any failure while reading the meta members is wrapped in
// TFirmwareInfoError with its cause. Fields set before the failure keep their values; only the
// file name is cleared.
void TFirmwareInfo::Load(TQxFirmwareFile& AFirmware)
{
    if (AFirmware.FirmwareCount() != 1)
        throw TFirmwareInfoError(SUnsuitableCount(), QStringLiteral("TFirmwareInfo"));
    try {
        TQxJSONValues& meta = AFirmware.MetaInfo(0);
        TQxJSONContainer& ot = AsContainer(meta.GetByName(QStringLiteral("ot")));
        SetProductID(int(ot.Values().GetByName(QStringLiteral("product"))->AsInteger()));
        TQxJSONContainer& hardware = AsContainer(ot.Values().GetByName(QStringLiteral("hardware")));
        SetMinHardware(VersionItem(hardware, 0));
        SetMaxHardware(VersionItem(hardware, 1));
        TQxJSONContainer& common = AsContainer(meta.GetByName(QStringLiteral("common")));
        SetVersion(common.Values().GetByName(QStringLiteral("version"))->AsVersion());
        SetFileName(AFirmware.FileName());
    } catch (...) {
        FFileName.clear();
        throw TFirmwareInfoError(SNoValidInfo(), std::current_exception(), QStringLiteral("TFirmwareInfo"));
    }
}

// Load errors from LoadFirmwareFile are outside any try here and reach the caller unwrapped. Only
// errors in the meta info become TFirmwareInfoError.
void TFirmwareInfo::Load(const QString& AFileName)
{
    TQxFirmwareFile firmware;
    firmware.SetProduct(QStringLiteral("ot"));
    const QString name = FPool ? QxDirectoryUtils::RelativeToAbsFile(AFileName, FPool->Root()) : AFileName;
    LoadFirmwareFile(firmware, name);
    Load(firmware);
}

// The product ID comes from the enclosing key of the cache, not from the entry. Errors are not
// caught here; LoadIndexCache then drops the whole cache.
void TFirmwareInfo::Load(int AProductID, TQxJSONContainer& AStoredInfo)
{
    TQxJSONValues& values = AStoredInfo.Values();
    SetProductID(AProductID);
    SetFileName(values.GetByName(QStringLiteral("file"))->AsString());
    SetVersion(values.GetByName(QStringLiteral("version"))->AsVersion());
    TQxJSONContainer& hardware = AsContainer(values.GetByName(QStringLiteral("hardware")));
    SetMinHardware(VersionItem(hardware, 0));
    SetMaxHardware(VersionItem(hardware, 1));
}

// Writes the layout that Load(int, container) reads back. The product ID is not written, because
// SaveIndexCache uses it as the name of the enclosing array.
void TFirmwareInfo::Store(TQxJSONWriter& AWriter) const
{
    AWriter.WriteString(QStringLiteral("file"), FFileName);
    AWriter.WriteString(QStringLiteral("version"), FVersion.AsString());
    AWriter.WriteArrayBegin(QStringLiteral("hardware"));
    AWriter.WriteString(QString(), FMinHardware.AsString());
    AWriter.WriteString(QString(), FMaxHardware.AsString());
    AWriter.WriteArrayEnd();
}

// The file name is ignored, so Verify accepts a package under any name as long as its version,
// product and hardware range match.
bool TFirmwareInfo::Equals(const TFirmwareInfo& AOther) const
{
    return FVersion == AOther.FVersion && FProductID == AOther.FProductID &&
           FMinHardware == AOther.FMinHardware && FMaxHardware == AOther.FMaxHardware;
}

// Goes through FullFileName and SetFileName, so the name is rebased onto this object's pool, or
// stays in its resolved form when this object has none.
void TFirmwareInfo::Assign(const TFirmwareInfo& ASource)
{
    SetFileName(ASource.FullFileName());
    FVersion = ASource.FVersion;
    FProductID = ASource.FProductID;
    FMinHardware = ASource.FMinHardware;
    FMaxHardware = ASource.FMaxHardware;
}

// An uninitialized session is never compatible, whatever its product or hardware.
bool TFirmwareInfo::IsDeviceCompatible(const TSessionInfo& ASession) const
{
    return ASession.FInitialized && int(ASession.ProductID) == FProductID &&
           ASession.Hardware.IsInRange(FMinHardware, FMaxHardware);
}

bool TFirmwareInfo::IsDeviceCompatible() const
{
    return IsDeviceCompatible(USBConnection().SessionInfo());
}

void TFirmwareInfo::CheckDeviceCompatibility(TQxFirmwareFile& AFirmware, const TSessionInfo& ASession)
{
    // Without a pool, the file name stays as the firmware file reports it. An unreadable meta
    // block throws from this constructor before any check.
    const TFirmwareInfo info(nullptr, AFirmware);
    if (!info.IsDeviceCompatible(ASession))
        Core().CheckCompatibility(Format(SNotCompatible(), info.FileName()));
}

void TFirmwareInfo::CheckDeviceCompatibility(TQxFirmwareFile& AFirmware)
{
    CheckDeviceCompatibility(AFirmware, USBConnection().SessionInfo());
}

void LoadFirmwareFile(TQxFirmwareFile& AFirmware, const QString& AFileName)
{
    // The compressor hands the loader a stream. The file name is set only after LoadFromFile
    // returns, so a failed load leaves the old name.
    FileCompressor().LoadFromFile(AFileName,
                                  [&AFirmware](QIODevice* AStream) { AFirmware.LoadFromStream(AStream); });
    AFirmware.SetFileName(AFileName);
}

// ---------------------------------------------------------------------------------------
// TFirmwarePool

TFirmwarePool::TFirmwarePool(const QString& ARoot)
    : FRoot(QxDirectoryUtils::IncludeTrailingPathDelimiter(ARoot))
{
    // A failed scan throws out of the constructor, so no pool object exists then.
    if (!LoadIndexCache())
        BuildIndex();
}

TFirmwarePool::~TFirmwarePool() = default;

void TFirmwarePool::Close()
{
    // A cache that cannot be written only costs a scan at the next start. One that is not
    // written again would keep what a killed save of it left for as long: that goes.
    try {
        // FIsCached is true only when the index came unchanged from the cache. Any rebuild goes
        // through ClearIndex and resets it, so a rebuilt index is written again.
        if (!FIsCached && ReadCacheEnabled())
            SaveIndexCache();
        else
            TQxReplacingFile::RemoveStaleTemporaries(CacheFileName());
    } catch (...) {
    }
}

QString TFirmwarePool::CacheFileName()
{
    return Core().DocPaths().local_appdata.root + QStringLiteral("firmware_index.cache");
}

int64_t TFirmwarePool::FolderTime(const QString& AFolder)
{
    return LocalSeconds(QxDirectoryUtils::LastChangeTime(AFolder));
}

// Resets FIsCached as well, so whatever index follows counts as not cached.
void TFirmwarePool::ClearIndex()
{
    FIndexList.clear();
    FIndexTime = 0;
    FNotIndexedFiles = 0;
    FIsCached = false;
    FFileStamps.clear();
}

// Maps each matching file name to its size and modification time in milliseconds. AOrder, when
// given, receives the names in the order the finder lists them. An empty folder ends with
// ErrorFileNotFound and yields an empty map; any other finder error raises.
TFirmwarePool::TFileStamps TFirmwarePool::ScanStamps(QStringList* AOrder) const
{
    TFileStamps stamps;
    TQxFileFinder finder(FRoot, FirmwarePattern, foReadOnly | foHidden);
    while (!finder.Eof()) {
        stamps.insert(finder.FileName(), {finder.FileSize(), finder.FileTime().toMSecsSinceEpoch()});
        if (AOrder)
            AOrder->append(finder.FileName());
        finder.Next();
    }
    // A folder without packages is no error.
    if (finder.ExceptionOccurred() && finder.LastResult() != TQxFileFinder::ErrorFileNotFound)
        finder.RaiseException();
    return stamps;
}

// Packages that fail to load are counted in FNotIndexedFiles but keep their stamps. An unchanged
// folder therefore does not retry them, and SaveIndexCache writes them under "unindexed". Any
// other failure leaves an empty index and throws TFirmwarePoolError with the cause.
void TFirmwarePool::BuildIndex()
{
    ClearIndex();
    try {
        // The index keeps the order in which the folder lists its files.
        QStringList order;
        FFileStamps = ScanStamps(&order);
        for (const QString& name : order) {
            std::unique_ptr<TFirmwareInfo> info;
            try {
                info = std::make_unique<TFirmwareInfo>(this, name);
            } catch (...) {
                ++FNotIndexedFiles;
                continue;
            }
            FIndexList[info->ProductID()].push_back(std::move(info));
        }
        // The folder time is taken after the files have been read.
        FIndexTime = FolderTime(FRoot);
    } catch (...) {
        ClearIndex();
        throw TFirmwarePoolError(SIndexFailed(), std::current_exception(), QStringLiteral("TFirmwarePool"));
    }
}

void TFirmwarePool::CheckIndex()
{
    // A folder that can no longer be read counts as changed: the scan then raises.
    bool changed = true;
    try {
        // The stamps are only scanned when the folder time matches, and they catch size or time
        // changes that the folder time does not show.
        changed = FolderTime(FRoot) != FIndexTime || ScanStamps() != FFileStamps;
    } catch (...) {
    }
    if (changed)
        BuildIndex();
}

// Every false return leaves an empty index, which the constructor then fills by a scan. Only the
// folder time is checked here; the stamps of cached files are compared with the disk at the first
// CheckIndex.
bool TFirmwarePool::LoadIndexCache()
{
    if (!ReadCacheEnabled() || !QxFileUtils::Exists(CacheFileName()))
        return false;
    try {
        ClearIndex();
        TQxJSONFile file;
        file.LoadFromFile(CacheFileName());
        TQxJSONValues& root = file.Root()->Values();
        if (!root.GetByName(QStringLiteral("version"))->AsVersion().Equals(TQxVersion(CacheVersion)))
            return false;
        FIndexTime = root.GetByName(QStringLiteral("time"))->AsInteger();
        if (FolderTime(FRoot) != FIndexTime) {
            ClearIndex();
            return false;
        }
        TQxJSONContainer& products = AsContainer(root.GetByName(QStringLiteral("products")));
        for (TQxJSONValue* product : products.Values()) {
            // Product keys are parsed in base 10; a key that is not a number gives 0.
            const int productID = product->Name().toInt(nullptr, 10);
            TFirmwareInfoList& list = FIndexList[productID];
            for (TQxJSONContainer* stored : AsContainer(product)) {
                list.push_back(std::make_unique<TFirmwareInfo>(this, productID, *stored));
                // The stamp is keyed by the root-relative name that SetFileName produced.
                FFileStamps.insert(list.back()->FileName(), ReadStamp(*stored));
            }
        }
        TQxJSONContainer& unindexed = AsContainer(root.GetByName(QStringLiteral("unindexed")));
        for (TQxJSONContainer* stored : unindexed) {
            FFileStamps.insert(stored->Values().GetByName(QStringLiteral("file"))->AsString(),
                               ReadStamp(*stored));
            ++FNotIndexedFiles;
        }
        FIsCached = true;
        return true;
    } catch (...) {
        ClearIndex();
        return false;
    }
}

// Indexed entries carry their stamp inline. The set `indexed` lets the second loop write only the
// stamps of files without an entry, under "unindexed", so each stamp is written once. An exception
// before Close reaches Close's catch in the caller.
void TFirmwarePool::SaveIndexCache()
{
    TQxJSONWriter writer(jvtObject, CacheFileName());
    writer.WriteString(QStringLiteral("version"), CacheVersion);
    writer.WriteNumber(QStringLiteral("time"), FIndexTime);
    writer.WriteObjectBegin(QStringLiteral("products"));
    QHash<QString, bool> indexed;
    for (const auto& [productID, list] : FIndexList) {
        writer.WriteArrayBegin(QString::number(productID));
        for (const std::unique_ptr<TFirmwareInfo>& info : list) {
            writer.WriteObjectBegin(QString());
            info->Store(writer);
            WriteStamp(writer, FFileStamps.value(info->FileName()));
            writer.WriteObjectEnd();
            indexed.insert(info->FileName(), true);
        }
        writer.WriteArrayEnd();
    }
    writer.WriteObjectEnd();
    writer.WriteArrayBegin(QStringLiteral("unindexed"));
    for (auto it = FFileStamps.cbegin(); it != FFileStamps.cend(); ++it) {
        if (indexed.contains(it.key()))
            continue;
        writer.WriteObjectBegin(QString());
        writer.WriteString(QStringLiteral("file"), it.key());
        WriteStamp(writer, it.value());
        writer.WriteObjectEnd();
    }
    writer.WriteArrayEnd();
    writer.Close();
}

QString TFirmwarePool::WithNotIndexed(const QString& AText) const
{
    if (FNotIndexedFiles <= 0)
        return AText;
    // Adds a second line with the count, e.g. 2 unreadable files fill %d with 2.
    return AText + QStringLiteral("\r\n") + Format(SNotIndexed(), FNotIndexedFiles);
}

// The strict comparison keeps the first of equal versions. AInfo points into FIndexList and is
// invalid after BuildIndex, which is why Find searches again after a rebuild. The result tells
// whether that version is above the device's firmware.
bool TFirmwarePool::FindNewest(const TSessionInfo& ASession, TFirmwareInfo*& AInfo)
{
    AInfo = nullptr;
    auto it = FIndexList.find(int(ASession.ProductID));
    if (it != FIndexList.end()) {
        for (const std::unique_ptr<TFirmwareInfo>& info : it->second) {
            if (info->IsDeviceCompatible(ASession) && (!AInfo || info->Version() > AInfo->Version()))
                AInfo = info.get();
        }
    }
    if (!AInfo)
        RaisePoolError(WithNotIndexed(SNoMatch()));
    return AInfo->Version() > ASession.Firmware;
}

// Reloads the package from disk into AFirmware and compares it with the index entry. An unreadable
// package throws from the constructor of loaded.
void TFirmwarePool::Verify(TQxFirmwareFile& AFirmware, const TFirmwareInfo& AInfo)
{
    LoadFirmwareFile(AFirmware, AInfo.FullFileName());
    const TFirmwareInfo loaded(this, AFirmware);
    if (!loaded.Equals(AInfo))
        RaisePoolError(SInfoDiffers());
}

// On success AFirmware holds the verified package. A failed verification leads to one rebuild and
// one more try; a second failure is wrapped in TFirmwarePoolError. If the rebuilt index has
// nothing newer, no verification runs and the "no newer" message is shown. Errors from FindNewest
// inside the catch leave unwrapped.
bool TFirmwarePool::Find(TQxFirmwareFile& AFirmware, const TSessionInfo& ASession)
{
    CheckIndex();
    TFirmwareInfo* info = nullptr;
    bool newer = FindNewest(ASession, info);
    if (newer) {
        try {
            Verify(AFirmware, *info);
        } catch (...) {
            // The package changed since it was indexed: index and search again.
            BuildIndex();
            newer = FindNewest(ASession, info);
            if (newer) {
                try {
                    Verify(AFirmware, *info);
                } catch (...) {
                    throw TFirmwarePoolError(SSearchFailed(), std::current_exception(),
                                             QStringLiteral("TFirmwarePool"));
                }
            }
        }
    }
    if (newer) {
        const QMessageBox::StandardButton answer = QxPrompter().MessageBox(
            nullptr, TQxMsgDlgType::mtInformation, QString(), Format(SFound(), info->Version().AsString()),
            QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
        // Any answer other than Ok, including closing the box, calls Abort().
        if (answer != QMessageBox::Ok)
            Abort();
    } else {
        QxPrompter().MessageBox(nullptr, TQxMsgDlgType::mtInformation, QString(), WithNotIndexed(SNoNewer()),
                                QMessageBox::Ok, QMessageBox::Ok);
    }
    return newer;
}

bool TFirmwarePool::Find(TQxFirmwareFile& AFirmware)
{
    return Find(AFirmware, USBConnection().SessionInfo());
}

// An insertion sort, newest version first, that keeps input order among equal versions: versions
// 2, 3, 2' give [2], then [3, 2], then [3, 2, 2']. The caller owns the copies, which stay valid
// after a rebuild replaces the index.
TFirmwareInfoList TFirmwarePool::CopySorted(const std::vector<const TFirmwareInfo*>& AEntries)
{
    TFirmwareInfoList result;
    for (const TFirmwareInfo* entry : AEntries) {
        auto copy = std::make_unique<TFirmwareInfo>(this);
        copy->Assign(*entry);
        // Before the first entry of a lower version: equal versions keep their order.
        auto at =
            std::find_if(result.begin(), result.end(), [&](const std::unique_ptr<TFirmwareInfo>& AItem) {
                return AItem->Version() < copy->Version();
            });
        result.insert(at, std::move(copy));
    }
    return result;
}

TFirmwareInfoList TFirmwarePool::GetCompatibleFiles(const TSessionInfo& ASession)
{
    CheckIndex();
    std::vector<const TFirmwareInfo*> entries;
    auto it = FIndexList.find(int(ASession.ProductID));
    if (it != FIndexList.end()) {
        for (const std::unique_ptr<TFirmwareInfo>& info : it->second)
            if (info->IsDeviceCompatible(ASession))
                entries.push_back(info.get());
    }
    return CopySorted(entries);
}

TFirmwareInfoList TFirmwarePool::GetCompatibleFiles()
{
    return GetCompatibleFiles(USBConnection().SessionInfo());
}

TFirmwareInfoList TFirmwarePool::GetAllFiles()
{
    CheckIndex();
    std::vector<const TFirmwareInfo*> entries;
    for (const auto& [productID, list] : FIndexList)
        for (const std::unique_ptr<TFirmwareInfo>& info : list)
            entries.push_back(info.get());
    return CopySorted(entries);
}

// ---------------------------------------------------------------------------------------
// The program's pool

namespace {

// Created on first use and kept until FreeFirmwarePool resets it.
std::unique_ptr<TFirmwarePool>& FirmwarePoolInstance()
{
    static std::unique_ptr<TFirmwarePool> instance;
    return instance;
}

} // namespace

// If the constructor throws, the instance stays empty and the next call tries again.
TFirmwarePool& FirmwarePool()
{
    std::unique_ptr<TFirmwarePool>& instance = FirmwarePoolInstance();
    if (!instance)
        instance = std::make_unique<TFirmwarePool>(Core().DocPaths().common_documents.firmware.root);
    return *instance;
}

void FreeFirmwarePool()
{
    std::unique_ptr<TFirmwarePool>& instance = FirmwarePoolInstance();
    if (!instance) {
        // A run without the pool does not write the cache either.
        try {
            // CacheFileName needs Core(), hence the check; errors are ignored as in Close.
            if (CoreAssigned())
                TQxReplacingFile::RemoveStaleTemporaries(TFirmwarePool::CacheFileName());
        } catch (...) {
        }
        return;
    }
    instance->Close();
    instance.reset();
}

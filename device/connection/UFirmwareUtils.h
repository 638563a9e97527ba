// The firmware pool: an index of the firmware packages in the firmware folder of the common
// documents (product number, firmware version, accepted hardware range and file of every
// package, grouped by product number), kept between runs in the cache file
// "firmware_index.cache" of the local application-data folder. It finds the newest package
// for the connected device and lists packages for the firmware selection.
//
// The index is rebuilt whenever the folder's change time (in whole seconds) differs from
// the one it was built for, and also when any package file has changed its size or its
// modification time, or a file has come or gone, so that a package replaced in place is
// never offered with the version it had before.
#pragma once

#include "UQxExceptions.h"
#include "UQxVersionUtils.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TFirmwarePool;
class TQxFirmwareFile;
class TQxJSONContainer;
class TQxJSONWriter;
struct TSessionInfo;

QX_DECLARE_EXCEPTION(TFirmwareInfoError, EQxException)
QX_DECLARE_EXCEPTION(TFirmwarePoolError, EQxException)

// What the index knows of one package.
class TFirmwareInfo
{
public:
    // An empty entry.
    explicit TFirmwareInfo(TFirmwarePool* APool);
    // An entry read from a loaded package.
    TFirmwareInfo(TFirmwarePool* APool, TQxFirmwareFile& AFirmware);
    // An entry read from a package file (resolved against the pool's root).
    TFirmwareInfo(TFirmwarePool* APool, const QString& AFileName);
    // An entry read from the cache.
    TFirmwareInfo(TFirmwarePool* APool, int AProductID, TQxJSONContainer& AStoredInfo);

    // The metadata of the package's one image: product number ("ot" > "product"),
    // hardware range ("ot" > "hardware") and firmware version ("common" > "version").
    // More or fewer than one image raise "Die Firmwaredatei enthält eine ungeeignete Anzahl
    // von Einträgen."; missing or bad metadata "Es wurden keine gültigen
    // Firmwareinformationen gefunden." around the cause.
    void Load(TQxFirmwareFile& AFirmware);
    // Loads the package file through the file compressor, then as above.
    void Load(const QString& AFileName);
    // "file", "version" and "hardware" of a cache entry.
    void Load(int AProductID, TQxJSONContainer& AStoredInfo);
    // Writes "file", "version" and "hardware" into the object the writer has open.
    void Store(TQxJSONWriter& AWriter) const;

    // Same version, product number and hardware range (all four parts each); the file name
    // is not compared.
    bool Equals(const TFirmwareInfo& AOther) const;
    void Assign(const TFirmwareInfo& ASource);

    // A session is established with a device of this product number whose hardware lies
    // in the range (ends included). The device's firmware plays no part.
    bool IsDeviceCompatible(const TSessionInfo& ASession) const;
    // The same for the program's USB connection.
    bool IsDeviceCompatible() const;
    // Hands "Die Firmwaredatei "%s" ist nicht kompatibel." to the core's compatibility
    // policy when the loaded package does not fit the device of ASession.
    static void CheckDeviceCompatibility(TQxFirmwareFile& AFirmware, const TSessionInfo& ASession);
    static void CheckDeviceCompatibility(TQxFirmwareFile& AFirmware);

    TFirmwarePool* Pool() const { return FPool; }
    // Relative to the pool's root when there is a pool (made relative on assignment).
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& AValue);
    // FileName resolved against the pool's root; without a pool FileName itself.
    QString FullFileName() const;
    const TQxVersion& Version() const { return FVersion; }
    void SetVersion(const TQxVersion& AValue) { FVersion = AValue; }
    int ProductID() const { return FProductID; }
    void SetProductID(int AValue) { FProductID = AValue; }
    const TQxVersion& MinHardware() const { return FMinHardware; }
    void SetMinHardware(const TQxVersion& AValue) { FMinHardware = AValue; }
    const TQxVersion& MaxHardware() const { return FMaxHardware; }
    void SetMaxHardware(const TQxVersion& AValue) { FMaxHardware = AValue; }

private:
    TFirmwarePool* FPool;
    QString FFileName;
    TQxVersion FVersion;
    int FProductID = 0;
    TQxVersion FMinHardware;
    TQxVersion FMaxHardware;
};

// An owning list of entries.
using TFirmwareInfoList = std::vector<std::unique_ptr<TFirmwareInfo>>;

// Loads a package file, plain or compressed, through the file compressor and sets the
// package's FileName to AFileName.
void LoadFirmwareFile(TQxFirmwareFile& AFirmware, const QString& AFileName);

class TFirmwarePool
{
public:
    // Size and modification time (milliseconds since 1970 UTC) of a package file.
    struct TFileStamp
    {
        int64_t Size = -1;
        int64_t Modified = 0;
        friend bool operator==(const TFileStamp& A, const TFileStamp& B)
        {
            return A.Size == B.Size && A.Modified == B.Modified;
        }
    };
    // Stamps by file name relative to the root.
    using TFileStamps = QHash<QString, TFileStamp>;

    // The index by product number.
    using TIndexList = std::map<int, TFirmwareInfoList>;

    // Stores the root and takes the index from the cache; when that does not succeed, the
    // folder is scanned (a scan that fails raises).
    explicit TFirmwarePool(const QString& ARoot);
    ~TFirmwarePool();
    TFirmwarePool(const TFirmwarePool&) = delete;
    TFirmwarePool& operator=(const TFirmwarePool&) = delete;

    // Shut-down step: writes the cache when the index was not taken from it and the option
    // "general.caches.firmware-index" is on; otherwise the temporary files that killed
    // saves of the cache left are removed. Failures are swallowed.
    void Close();

    // For an automatic update: the newest package compatible with the device; when it is
    // newer than the device's firmware it is loaded into AFirmware and checked against the
    // index, and the user confirms the transfer (any answer but OK: silent abort). True
    // when AFirmware holds the package to transfer; false (after telling the user) when no
    // newer package exists. No package for the device raises "Es wurde keine passende
    // Firmwaredatei gefunden.".
    bool Find(TQxFirmwareFile& AFirmware, const TSessionInfo& ASession);
    bool Find(TQxFirmwareFile& AFirmware);
    // Copies of the entries compatible with the device, newest version first (equal
    // versions in index order).
    TFirmwareInfoList GetCompatibleFiles(const TSessionInfo& ASession);
    TFirmwareInfoList GetCompatibleFiles();
    // Copies of all entries of all products, newest version first.
    TFirmwareInfoList GetAllFiles();

    const QString& Root() const { return FRoot; }
    // The cache file: the local application-data folder of the core + "firmware_index.cache".
    static QString CacheFileName();

    // State of the index, for the firmware selection and tests.
    const TIndexList& IndexList() const { return FIndexList; }
    // The folder's change time the index belongs to: whole seconds since 1970-01-01 of the
    // local wall clock.
    int64_t IndexTime() const { return FIndexTime; }
    int NotIndexedFiles() const { return FNotIndexedFiles; }
    bool IsCached() const { return FIsCached; }

    // The folder's change time as whole local seconds since 1970-01-01 (truncated).
    static int64_t FolderTime(const QString& AFolder);

private:
    void ClearIndex();
    void BuildIndex();
    // Rebuilds the index when the folder or one of its packages has changed.
    void CheckIndex();
    bool LoadIndexCache();
    void SaveIndexCache();
    // The package files of the root as they are now; AOrder receives their names in the
    // order the folder lists them.
    TFileStamps ScanStamps(QStringList* AOrder = nullptr) const;
    bool FindNewest(const TSessionInfo& ASession, TFirmwareInfo*& AInfo);
    void Verify(TQxFirmwareFile& AFirmware, const TFirmwareInfo& AInfo);
    // "Es wurde keine passende Firmwaredatei gefunden." or "Es wurde keine neuere
    // Firmwaredatei gefunden." with the line about unread packages.
    QString WithNotIndexed(const QString& AText) const;
    TFirmwareInfoList CopySorted(const std::vector<const TFirmwareInfo*>& AEntries);

    QString FRoot;
    TIndexList FIndexList;
    int64_t FIndexTime = 0;
    int FNotIndexedFiles = 0;
    bool FIsCached = false;
    TFileStamps FFileStamps;
};

// The program's pool, made on the first use with the firmware folder of the common
// documents. A scan that fails raises; the next call tries again.
TFirmwarePool& FirmwarePool();
// Shut-down step (before the core is freed): writes the cache as Close() does and frees
// the pool, when one exists; without a pool only the cache's stale temporary files are
// removed.
void FreeFirmwarePool();

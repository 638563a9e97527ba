// Choosing a firmware package from the firmware pool: for an update of the connected
// device only the packages that fit it, the newest one recommended when it is newer than
// the device's firmware; for a recovery every package, grouped by product.
#pragma once

#include "UQxVersionUtils.h"
#include "USelectFileDlg.h"

class TFirmwarePool;

class TSelectFirmwareDlg : public TCustomSelectFileDlg
{
    Q_OBJECT
public:
    static constexpr int RecommendedGroupID = 100000;
    static constexpr int AlternativesGroupID = 100001;
    static constexpr int NotRecommendedGroupID = 100002;
    static constexpr int UnknownGroupID = 100003;

    explicit TSelectFirmwareDlg(QWidget* AParent = nullptr);

    // True when a package was chosen; FileName is then its full name. With
    // ACompatibleOnly the device's session is checked first (no session: a silent abort
    // before the dialog shows) and only the packages that fit the device are offered.
    bool Execute(bool ACompatibleOnly);

    // The pool offered; nullptr (the default) means the program's firmware pool.
    TFirmwarePool* Pool() const { return FPool; }
    void SetPool(TFirmwarePool* AValue) { FPool = AValue; }

protected:
    // The pool's root.
    QString Folder() const override;

private:
    TFirmwarePool& UsedPool() const;
    // The compatible packages for a device running ADeviceFirmware.
    void FillCompatible(TFirmwarePool& APool, const TQxVersion& ADeviceFirmware);
    void FillAll(TFirmwarePool& APool);

    TFirmwarePool* FPool = nullptr;
};

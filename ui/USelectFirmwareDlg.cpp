/*
 * Fills the shared file selection dialog with the firmware packages of a pool and runs it. Execute
 * clears the last result, checks the device session when only compatible packages are wanted, and
 * rebuilds the list with its updates suspended. It then lets the base class show the list modally.
 * FillCompatible groups the packages that fit the connected device by how they compare with its
 * running firmware, while FillAll groups every package by product. Row file names are relative to
 * the pool root, which Folder returns.
 */
#include "USelectFirmwareDlg.h"

#include "UFirmwareUtils.h"
#include "UGroupedListView.h"
#include "UUSBConnection.h"

#include <QCoreApplication>

namespace {

QString SCaption()
{
    return QCoreApplication::translate("USelectFirmwareDlg", "Firmware auswählen");
}

QString SFilter()
{
    return QCoreApplication::translate(
        "USelectFirmwareDlg",
        "Alle unterstützten Formate (*.fpj;*.fpj.bz2)|*.fpj;*.fpj.bz2|Gerätefirmware "
        "(*.fpj)|*.fpj|Komprimierte Gerätefirmware (*.fpj.bz2)|*.fpj.bz2|Alle Dateien|*");
}

QStringList RowTexts(const TFirmwareInfo& AInfo)
{
    // The file name goes in the second column, which matches the file column index 1 that the
    // constructor passes to the base class.
    return {AInfo.Version().AsString(), AInfo.FileName(), AInfo.MinHardware().AsString(),
            AInfo.MaxHardware().AsString()};
}

} // namespace

TSelectFirmwareDlg::TSelectFirmwareDlg(QWidget* AParent)
    : TCustomSelectFileDlg(
          {SCaption(),
           QSize(360, 254),
           {{QCoreApplication::translate("USelectFirmwareDlg", "Version"), 55},
            {QCoreApplication::translate("USelectFirmwareDlg", "Datei"), 130},
            {QCoreApplication::translate("USelectFirmwareDlg", "Min. Hw"), 60},
            {QCoreApplication::translate("USelectFirmwareDlg", "Max. Hw"), 60}},
           {{RecommendedGroupID, QCoreApplication::translate("USelectFirmwareDlg", "Empfohlen")},
            {AlternativesGroupID, QCoreApplication::translate("USelectFirmwareDlg", "Alternativen")},
            {NotRecommendedGroupID, QCoreApplication::translate("USelectFirmwareDlg", "Nicht empfohlen")},
            {UnknownGroupID, QCoreApplication::translate("USelectFirmwareDlg", "Unbekannt")}},
           {NotRecommendedGroupID, UnknownGroupID},
           SFilter(),
           1},
          AParent)
{
    setObjectName(QStringLiteral("SelectFirmwareDlg"));
    List()->setObjectName(QStringLiteral("FirmwareList"));
    // Registering adds the product groups that ProductGroup looks up in FillAll, so it has to
    // happen before any Execute.
    RegisterWithProducts();
}

TFirmwarePool& TSelectFirmwareDlg::UsedPool() const
{
    // A null FPool falls back to the program's pool on every call, so SetPool(nullptr) restores
    // the default.
    return FPool ? *FPool : FirmwarePool();
}

QString TSelectFirmwareDlg::Folder() const
{
    return UsedPool().Root();
}

bool TSelectFirmwareDlg::Execute(bool ACompatibleOnly)
{
    FFileName.clear();
    // Waits for the device; without a session the command ends here silently.
    if (ACompatibleOnly)
        USBConnection().CheckSessionEx(TUSBConnection::coStandAlone);
    TFirmwarePool& pool = UsedPool();
    TGroupedListView* list = List();
    // Updates stay off while rows are added; the catch turns them back on before rethrowing, so a
    // failing fill does not leave the list frozen.
    list->setUpdatesEnabled(false);
    try {
        list->ClearRows();
        if (ACompatibleOnly)
            FillCompatible(pool, USBConnection().SessionInfo().Firmware);
        else
            FillAll(pool);
    } catch (...) {
        list->setUpdatesEnabled(true);
        throw;
    }
    list->setUpdatesEnabled(true);
    return ExecuteList();
}

void TSelectFirmwareDlg::FillCompatible(TFirmwarePool& APool, const TQxVersion& ADeviceFirmware)
{
    TGroupedListView* list = List();
    int recommended = -1;
    for (const auto& info : APool.GetCompatibleFiles(USBConnection().SessionInfo())) {
        int group = AlternativesGroupID;
        // If the device runs 2.1 and the packages come as 2.3, 2.2, 2.1, 2.0, then 2.3 is
        // recommended, 2.1 is not recommended and the other two are alternatives. Only the first
        // newer package can be recommended, because recommended is set once.
        if (info->Version() == ADeviceFirmware) {
            group = NotRecommendedGroupID;
        } else if (recommended < 0 && info->Version() > ADeviceFirmware) {
            // Only an update is recommended, never a package older than the device's
            // firmware.
            group = RecommendedGroupID;
        }
        const int row = list->AddRow(RowTexts(*info), group);
        // When no package is newer, recommended stays -1 and no row is selected, so OK returns
        // false unless the user browses.
        if (group == RecommendedGroupID)
            recommended = row;
    }
    // The list is newest first: the recommended package is its first row.
    list->SetSelectedRow(recommended);
}

void TSelectFirmwareDlg::FillAll(TFirmwarePool& APool)
{
    TGroupedListView* list = List();
    for (const auto& info : APool.GetAllFiles())
        list->AddRow(RowTexts(*info), ProductGroup(info->ProductID(), UnknownGroupID));
    // The first row is preselected; an empty pool selects nothing.
    list->SetSelectedRow(list->RowCount() > 0 ? 0 : -1);
}

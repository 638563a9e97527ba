/*
 * Lists the files of the specification pool in the shared file selection dialog. Each row shows
 * the hardware range, the firmware range, the revision and the file name, grouped by product. Rows
 * of a product that has no group go to the grey Unknown group. Execute clears the last result,
 * rebuilds the list from the pool on every call and hands over to the base class's modal run. The
 * fourth column is named to the base class as the file column, and its names are relative to
 * Folder.
 */
#include "USelectSpecDlg.h"

#include "UDeviceSpec.h"
#include "UGroupedListView.h"
#include "UQxFormat.h"

#include <QCoreApplication>

namespace {

QString SCaption()
{
    return QCoreApplication::translate("USelectSpecDlg", "Spezifikation auswählen");
}

QString SUnknown()
{
    return QCoreApplication::translate("USelectSpecDlg", "Unbekannt");
}

QString SFilter()
{
    return QCoreApplication::translate(
        "USelectSpecDlg",
        "Alle unterstützten Formate (*.dsx;*.dsx.bz2)|*.dsx;*.dsx.bz2|Gerätespezifikation "
        "(*.dsx)|*.dsx|Komprimierte Gerätespezifikation (*.dsx.bz2)|*.dsx.bz2|Alle Dateien|*");
}

// A version range: "1.0 – 2.5" (an en dash between the ends).
QString RangeText(const TQxVersion& AMin, const TQxVersion& AMax, TQxVersionContent ADepth)
{
    // The hardware range is written to sub-version depth and the firmware range to release depth,
    // as FillList passes them.
    return Format(QStringLiteral("%s \u2013 %s"), AMin.ToString(ADepth, true), AMax.ToString(ADepth, true));
}

} // namespace

TSelectSpecDlg::TSelectSpecDlg(QWidget* AParent)
    : TCustomSelectFileDlg({SCaption(),
                            QSize(440, 278),
                            {{QCoreApplication::translate("USelectSpecDlg", "Hardware"), 70},
                             {QCoreApplication::translate("USelectSpecDlg", "Firmware"), 100},
                             {QCoreApplication::translate("USelectSpecDlg", "Revision"), 60},
                             {QCoreApplication::translate("USelectSpecDlg", "Datei"), 155}},
                            {{UnknownGroupID, SUnknown()}},
                            {UnknownGroupID},
                            SFilter(),
                            3},
                           AParent)
{
    setObjectName(QStringLiteral("SelectSpecDlg"));
    List()->setObjectName(QStringLiteral("SpecList"));
    // Product groups have to exist before FillList runs, because ProductGroup is looked up per row
    // there.
    RegisterWithProducts();
}

QString TSelectSpecDlg::Folder() const
{
    // Row file names are made absolute against this path by the base class.
    return TDeviceSpec::Pool().Path();
}

bool TSelectSpecDlg::Execute()
{
    FFileName.clear();
    FillList();
    return ExecuteList();
}

void TSelectSpecDlg::FillList()
{
    TGroupedListView* list = List();
    list->setUpdatesEnabled(false);
    // The list is cleared before the try block; if reading the pool throws, updates are re-enabled
    // and the list stays empty.
    list->ClearRows();
    try {
        for (const TDeviceSpecInfo& info : TDeviceSpec::Pool().GetInfos())
            list->AddRow({RangeText(info.MinHardware, info.MaxHardware, vcSub),
                          RangeText(info.MinSoftware, info.MaxSoftware, vcRelease), info.RevisionAsString(),
                          info.FileName},
                         ProductGroup(info.ProductID, UnknownGroupID));
    } catch (...) {
        list->setUpdatesEnabled(true);
        throw;
    }
    // No row is preselected, so OK without a click on a row returns false unless a file was
    // browsed.
    list->SetSelectedRow(-1);
    list->setUpdatesEnabled(true);
}

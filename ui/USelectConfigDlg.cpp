#include "USelectConfigDlg.h"

#include "UCore.h"
#include "UDeviceConfig.h"
#include "UGroupedListView.h"
#include "UQxFileUtils.h"
#include "UQxReplacingFile.h"

#include <QCoreApplication>

namespace {

QString SCaption()
{
    return QCoreApplication::translate("USelectConfigDlg", "Konfiguration auswählen");
}

QString SFilter()
{
    return QCoreApplication::translate(
        "USelectConfigDlg",
        "Alle unterstützten Formate (*.dcx;*.dcx.bz2)|*.dcx;*.dcx.bz2|Gerätekonfiguration "
        "(*.dcx)|*.dcx|Komprimierte Gerätekonfiguration (*.dcx.bz2)|*.dcx.bz2|Alle Dateien|*");
}

} // namespace

TSelectConfigDlg::TSelectConfigDlg(QWidget* AParent)
    : TCustomSelectFileDlg(
          {SCaption(),
           QSize(360, 254),
           {{QCoreApplication::translate("USelectConfigDlg", "Firmware"), 60},
            {QCoreApplication::translate("USelectConfigDlg", "Hardware"), 60},
            {QCoreApplication::translate("USelectConfigDlg", "Datei"), 185}},
           {{RecommendedGroupID, QCoreApplication::translate("USelectConfigDlg", "Empfohlen")},
            {NotRecommendedGroupID, QCoreApplication::translate("USelectConfigDlg", "Nicht empfohlen")},
            {UnknownGroupID, QCoreApplication::translate("USelectConfigDlg", "Unbekannt")}},
           {UnknownGroupID},
           SFilter(),
           2},
          AParent),
      FRoot(Core().DocPaths().common_documents.configs.root)
{
    setObjectName(QStringLiteral("SelectConfigDlg"));
    List()->setObjectName(QStringLiteral("ConfigList"));
    RegisterWithProducts();
}

bool TSelectConfigDlg::Execute(const TSelectConfigLayer* ALayer)
{
    FFileName.clear();
    FillList(ALayer);
    const bool result = ExecuteList();
    if (result && ALayer && ALayer->LoadConfig)
        ALayer->LoadConfig(FFileName);
    return result;
}

void TSelectConfigDlg::FillList(const TSelectConfigLayer* ALayer)
{
    TGroupedListView* list = List();
    list->setUpdatesEnabled(false);
    list->ClearRows();
    const bool strict = ALayer && Core().StrictCompatibility();
    TDeviceConfig config;
    for (TQxFileFinder finder(FRoot, QStringLiteral("*.dcx*"), foReadOnly | foHidden); !finder.Eof();
         finder.Next()) {
        // The files a save keeps beside a configuration are no configurations of their own.
        if (TQxReplacingFile::IsWorkingFileName(finder.FileName()))
            continue;
        // A file that does not read as a configuration is left out.
        try {
            config.LoadFromFile(finder.FileFullName());
            int group = 0;
            if (ALayer) {
                if (config.SpecProductID() != ALayer->ProductID)
                    continue;
                const bool compatible = ALayer->IsConfigCompatible && ALayer->IsConfigCompatible(config);
                if (strict && !compatible)
                    continue;
                group = compatible ? RecommendedGroupID : NotRecommendedGroupID;
            } else {
                group = ProductGroup(config.SpecProductID(), UnknownGroupID);
            }
            list->AddRow(
                {config.SpecSoftware().AsString(), config.SpecHardware().AsString(), finder.FileName()},
                group);
        } catch (const EAbort&) {
            list->setUpdatesEnabled(true);
            throw;
        } catch (...) {
        }
    }
    list->SetSelectedRow(-1);
    list->setUpdatesEnabled(true);
}

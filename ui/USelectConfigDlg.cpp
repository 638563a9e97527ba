/*
 * Fills the configuration list and runs the choice. ExecuteAndOpen clears the last file name and
 * has FillList read every *.dcx* file under FRoot into one reused TDeviceConfig, collecting the
 * file utilities' notices per FileKey. It then runs the list through ExecuteList and hands the
 * chosen name with its own notices to the open callback. The notices of all other files go to
 * QxFileUtils::Notice afterwards, also when an exception leaves the method.
 */
#include "USelectConfigDlg.h"

#include "UCore.h"
#include "UDeviceConfig.h"
#include "UGroupedListView.h"
#include "UQxFileUtils.h"
#include "UQxReplacingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

// The file a name reaches, so that a row's name and a browsed name of the same file meet.
QString FileKey(const QString& AFileName)
{
    // canonicalFilePath is empty for a file that does not exist; the cleaned absolute path then
    // serves, so "sub/../a.dcx" and "a.dcx" in the same folder give one key.
    const QFileInfo info(AFileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// The file column index 2 tells ExecuteList to read the file name from the third column, the
// "Datei" one; UnknownGroupID is the one group passed to SetGreyGroups.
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
    // The layer's LoadConfig becomes the open callback; without a layer nothing is opened.
    return ExecuteAndOpen(ALayer, ALayer ? ALayer->LoadConfig : TOpenConfigEvent());
}

bool TSelectConfigDlg::Execute(const TOpenConfigEvent& AOpen)
{
    return ExecuteAndOpen(nullptr, AOpen);
}

bool TSelectConfigDlg::ExecuteAndOpen(const TSelectConfigLayer* ALayer, const TOpenConfigEvent& AOpen)
{
    // Cleared so that ExecuteList's non-empty test sees only a name browsed in this run.
    FFileName.clear();
    std::vector<TFileNotices> notices;
    // The notices that no opening took go on after it, so that the log of the layer that
    // it fills shows them too.
    const auto passOn = [&notices] {
        for (const TFileNotices& file : notices)
            for (const QString& notice : file.Notices)
                QxFileUtils::Notice(notice);
    };
    bool result = false;
    try {
        FillList(ALayer, notices);
        result = ExecuteList();
        if (result && AOpen) {
            QStringList chosen;
            // The chosen file's notices are removed so that passOn does not report them a second
            // time. A browsed file outside the list matches no entry and opens with no notices.
            const QString key = FileKey(FFileName);
            const auto it = std::find_if(notices.begin(), notices.end(),
                                         [&key](const TFileNotices& AFile) { return AFile.File == key; });
            if (it != notices.end()) {
                chosen = it->Notices;
                notices.erase(it);
            }
            // Runs before passOn, so the remaining notices follow those of the load; if AOpen
            // throws, the catch still passes them on.
            AOpen(FFileName, chosen);
        }
    } catch (...) {
        passOn();
        throw;
    }
    passOn();
    return result;
}

void TSelectConfigDlg::FillList(const TSelectConfigLayer* ALayer, std::vector<TFileNotices>& ANotices)
{
    TGroupedListView* list = List();
    list->setUpdatesEnabled(false);
    list->ClearRows();
    // Strict compatibility applies only with a layer; without one every readable file is listed.
    const bool strict = ALayer && Core().StrictCompatibility();
    TDeviceConfig config;
    // Reads a file for its row; what the file utilities tell meanwhile is kept for the file,
    // also when the read fails.
    const auto read = [&config, &ANotices](const QString& AFileName) {
        TQxFileNoticeCollector collector;
        const auto keep = [&] {
            if (!collector.Notices().isEmpty())
                ANotices.push_back({FileKey(AFileName), collector.Notices()});
        };
        try {
            // Notices are kept both when the load succeeds and when it throws.
            config.LoadFromFile(AFileName);
        } catch (...) {
            keep();
            throw;
        }
        keep();
    };
    // Read-only and hidden files are included in the search.
    for (TQxFileFinder finder(FRoot, QStringLiteral("*.dcx*"), foReadOnly | foHidden); !finder.Eof();
         finder.Next()) {
        // The files a save keeps beside a configuration are no configurations of their own.
        if (TQxReplacingFile::IsWorkingFileName(finder.FileName()))
            continue;
        // A file that does not read as a configuration is left out.
        try {
            read(finder.FileFullName());
            int group = 0;
            if (ALayer) {
                // A file of another product gets no row, but its notices are already kept because
                // it was read.
                if (config.SpecProductID() != ALayer->ProductID)
                    continue;
                // A layer without IsConfigCompatible counts every file as not compatible, so under
                // strict compatibility nothing is listed.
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
    // No row starts selected, so OK stays disabled until the user picks one.
    list->SetSelectedRow(-1);
    list->setUpdatesEnabled(true);
}

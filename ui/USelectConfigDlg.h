// Choosing a device configuration from the configurations folder of the common
// documents. For a new document every configuration is offered, grouped by product; for
// an open document only the configurations of its product, recommended when they fit
// its specification, and the chosen one is loaded into the document.
#pragma once

#include "USelectFileDlg.h"

#include <functional>
#include <vector>

class TDeviceConfig;

// Opens the chosen configuration file; ANotices: what the file utilities told while the
// dialog read that file for its list (a save of it that was cut short and has been undone),
// for the opening to report with its own.
using TOpenConfigEvent = std::function<void(const QString& AFileName, const QStringList& ANotices)>;

// What the choice needs of an open document (the intermediate layer): the product of its
// specification, whether a configuration fits the specification, and loading the chosen
// file into the document.
struct TSelectConfigLayer
{
    int ProductID = 0;
    std::function<bool(const TDeviceConfig& AConfig)> IsConfigCompatible;
    TOpenConfigEvent LoadConfig;
};

class TSelectConfigDlg : public TCustomSelectFileDlg
{
    Q_OBJECT
public:
    static constexpr int RecommendedGroupID = 100000;
    static constexpr int NotRecommendedGroupID = 100001;
    static constexpr int UnknownGroupID = 100002;

    explicit TSelectConfigDlg(QWidget* AParent = nullptr);

    // True when a configuration was chosen; FileName is then its full name. Without a
    // layer the choice is for a new document. With one, only configurations of its
    // product are offered (under strict compatibility only those that fit), and the
    // chosen file is loaded into it before Execute returns; errors of the load pass on.
    //
    // Reading the files for the list can undo a save of one that was cut short, which the
    // file utilities tell by a notice. The notices of the chosen file go with its load;
    // the others, and all of them when nothing is loaded, go where the file utilities'
    // notices go (QxFileUtils::Notice) once the load is done.
    bool Execute(const TSelectConfigLayer* ALayer = nullptr);
    // For a new document: AOpen opens the chosen file before Execute returns, with the
    // notices of its read; errors of the opening pass on.
    bool Execute(const TOpenConfigEvent& AOpen);
    // The same for an open document (the intermediate layer: its Spec(), its
    // IsConfigCompatible and its LoadConfig).
    template <class TLayer>
    requires requires(TLayer& ALayer, const TDeviceConfig& AConfig)
    {
        ALayer.Spec()->SpecProductID();
        ALayer.IsConfigCompatible(AConfig);
        ALayer.LoadConfig(QString(), QStringList());
    }
    bool Execute(TLayer* ALayer)
    {
        if (!ALayer)
            return Execute();
        const TSelectConfigLayer layer{
            ALayer->Spec()->SpecProductID(),
            [ALayer](const TDeviceConfig& AConfig) { return ALayer->IsConfigCompatible(AConfig); },
            [ALayer](const QString& AFileName, const QStringList& ANotices) {
                ALayer->LoadConfig(AFileName, ANotices);
            }};
        return Execute(&layer);
    }

    // The configurations folder: Core's common documents "configs" folder.
    const QString& Root() const { return FRoot; }

protected:
    QString Folder() const override { return FRoot; }

private:
    // The notices of the read of one file of the list.
    struct TFileNotices
    {
        QString File; // FileKey of the file
        QStringList Notices;
    };

    bool ExecuteAndOpen(const TSelectConfigLayer* ALayer, const TOpenConfigEvent& AOpen);
    void FillList(const TSelectConfigLayer* ALayer, std::vector<TFileNotices>& ANotices);

    QString FRoot;
};

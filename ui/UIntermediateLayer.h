// One open device document: the link between the pages that show a device specification
// (the device GUI), the device model (the specification and the current configuration)
// and the device link (the USB connection with its scheduler and job list). A document is
// opened for the connected device, for a specification file or for a configuration file.
// It reads the device's settings into its configuration, writes them back, loads and
// saves configuration files, polls the device's live record while live mode is on, starts
// and stops quick actions and shows the specification's notices. GUI thread only.
#pragma once

#include "UDeviceGUI.h"
#include "UIBCBase.h"
#include "UQxExceptions.h"
#include "UQxVersionUtils.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TDeviceConfig;
class TDeviceSpec;
class TDeviceSpecNotice;
class TDeviceSpecSetting;
class TLiveDataRecord;
class TQxLog;
class TSchedulerJob;

QX_DECLARE_EXCEPTION(EIntermediateLayerError, EQxException)

enum TStartingActionType
{
    saLoadConfig,
    saSaveConfig,
    saReadDevice,
    saWriteDevice,
    saQuickAction
};

class TIntermediateLayer;
using TStartingActionEvent = std::function<void(TIntermediateLayer* ASender, TStartingActionType AAction)>;
using TLayerNotifyEvent = std::function<void(TIntermediateLayer* ASender)>;

class TIntermediateLayer : public QObject
{
public:
    enum TConfigSubJob
    {
        csjNone,
        csjReadDevice,
        csjWriteDevice
    };

    // The document over a loaded specification, which it then owns.
    explicit TIntermediateLayer(std::unique_ptr<TDeviceSpec> ASpec);
    ~TIntermediateLayer() override;

    // The newest compatible specification of the pool for the device.
    static std::unique_ptr<TIntermediateLayer> CreateByVersions(int AProductID, const TQxVersion& AHardware,
                                                                const TQxVersion& ASoftware);
    // A specification file.
    static std::unique_ptr<TIntermediateLayer> CreateBySpec(const QString& ASpecFile);
    // A configuration file with the newest compatible specification of the pool for it.
    // AReadNotices: what the file utilities told of the file at an earlier read (a list that
    // showed it); they are logged with the load, as warnings, with those of its own read. A
    // load that fails passes them on (QxFileUtils::Notice).
    static std::unique_ptr<TIntermediateLayer> CreateByConfig(const QString& AConfigFile,
                                                              const QStringList& AReadNotices = {});

    TQxLog* Log() const { return FLog.get(); }
    TDeviceSpec* Spec() const { return FSpec.get(); }
    TDeviceConfig* Config() const { return FConfig.get(); }
    TCustomDeviceGUI* GUI() const { return FGUI.get(); }
    TConfigSubJob ConfigSubJob() const { return FConfigSubJob; }
    const TLiveDataRecord& LiveDataRecord() const { return *FLiveDataRecord; }

    // Reads every readable setting from the device into the configuration and the GUI.
    // The values shown stay until the read has ended successfully.
    void ReadDevice();
    // Writes the GUI's values to the device.
    void WriteDevice();
    // Loads a configuration file into the document; values the GUI refuses are logged, and
    // so is what the file utilities told of the file, at an earlier read (AReadNotices) and
    // at this one, as warnings. A load that fails passes those notices on
    // (QxFileUtils::Notice).
    void LoadConfig(const QString& AFileName, const QStringList& AReadNotices = {});
    // Saves the GUI's values into the configuration and that to the file (empty: the
    // configuration's own file).
    void SaveConfig(const QString& AFileName);
    bool IsConfigCompatible(const TDeviceConfig& AConfig) const;

    bool QuickActionAvailable() const;
    // Sends quick action AIndex; an index outside the list (such as -1) stops.
    void StartQuickAction(int AIndex);
    void StopQuickAction() { StartQuickAction(-1); }

    bool HasNotices() const;
    // Shows the notices; unless AAll, those the user confirmed before are left out.
    void ShowNotices(bool AAll);

    // True while the page holds changes that were neither written to the device nor saved
    // to a file: changed controls, values whose write or save has not succeeded, or
    // changed free entries of the configuration's information, which only a file keeps.
    bool HasUnkeptChanges() const { return FUnkeptChanges || FUnkeptMeta || FGUI->IsModified(); }
    // The user changed the free entries of the configuration's information.
    void NoteMetaChanged() { FUnkeptMeta = true; }

    // Closes the specification before the document is freed: runs its script's
    // "finalize" once. Raises the script's error; the document is closed all the same.
    void Close();

    bool LiveMode() const { return FLiveMode; }
    void SetLiveMode(bool AValue);
    // The live timer's interval (ms), taken from the GUI.
    int LiveSpeed() const { return FLiveSpeed; }

    TStartingActionEvent OnActionStarting;
    TLayerNotifyEvent OnConfigFinished;
    TLayerNotifyEvent OnConfigLoaded;
    TLayerNotifyEvent OnConfigSaved;

    void DoConfigLoaded();

    // The setting that describes setting AID: product 3001 describes its settings 80 to
    // 95 all by setting 80.
    TDeviceSpecSetting* SpecSettingOf(int AID) const;

    // How the notices are shown (the notice dialog; tests replace it): returns true when
    // the user asked not to see the notice again.
    static std::function<bool(TDeviceSpecNotice* ANotice, bool AConfirmable)>& NoticeDialog();

    // The device GUI built for a specification (the program's pages; tests replace it).
    static std::function<std::unique_ptr<TCustomDeviceGUI>(TDeviceSpec*)>& GUIFactory();

private:
    TIntermediateLayer(std::unique_ptr<TDeviceSpec> ASpec, std::unique_ptr<TDeviceConfig> AConfig);
    void Create();
    // Create; when it fails, what it registered leaves the USB connection and the
    // specification is closed before the failure passes on.
    void CreateOrClose();
    void Unregister() noexcept;
    void CloseAfterFailure() noexcept;
    [[noreturn]] void Error(const QString& AMsg) const;
    void DoActionStarting(TStartingActionType AAction);
    void DoConfigFinished();
    void DoConfigSaved();
    void CheckDeviceCompatibility();
    void CheckConfigCompatibility(const TDeviceConfig& AConfig);
    // Loads AConfig into the GUI from a file; refused values go into the log, which the
    // main window is told about when it has warnings. A file may hold an 8-byte unsigned
    // value as the negative number of its bit pattern: it is taken as that unsigned value.
    // AFileNotices: what the file utilities told while the file was read, logged as warnings.
    void LoadFileIntoGUI(TDeviceConfig* AConfig, const QStringList& AFileNotices = {});
    // Logs what the file utilities told while a file was saved, as warnings, and tells the
    // main window; nothing when there is nothing.
    void LogSaveNotices(const QStringList& AFileNotices);

    // Starts the log and the configuration job; AEmptiedLists and AIncompleteLists are
    // the lists a write leaves out (emptied, or lacking entries of the device), each named
    // in the log.
    void StartConfigJob(TConfigSubJob ASubJob, const QStringList& AEmptiedLists = {},
                        const QStringList& AIncompleteLists = {});
    void StopConfigJob();
    void ConfigJobSuccess();
    void ConfigJobError(TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly);
    void ConfigJobResume();
    void QuickActionJobResume(QObject* ASender);

    void StartLiveTimer(bool ACheck);
    void LiveTimerTimer();
    void LiveJobSuccess();
    void LiveJobError(TIBCAbortReason AReason, bool& AHandled, bool AInformationOnly);
    void LiveJobResume();
    void GUINotify(TCustomDeviceGUI* AGUI, TDeviceGUIEvent AEvent);
    void NewSession(QObject* ASender);

    std::unique_ptr<TQxLog> FLog;
    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TDeviceConfig> FConfig;
    std::unique_ptr<TCustomDeviceGUI> FGUI;
    std::unique_ptr<TSchedulerJob> FConfigJob;
    TConfigSubJob FConfigSubJob = csjNone;
    std::unique_ptr<TSchedulerJob> FQuickActionJob;
    bool FLiveMode = false;
    std::unique_ptr<TSchedulerJob> FLiveJob;
    QTimer* FLiveTimer = nullptr; // child
    int FLiveTimerTag = 0;        // non-zero: check the device before the next live read
    int FLiveSpeed = 0;
    std::unique_ptr<TLiveDataRecord> FLiveDataRecord;
    bool FRegistered = false;
    bool FUnkeptChanges = false;
    bool FUnkeptMeta = false;
};

// The open documents in opening order; owns them. OnNotify tells of every layer added
// and removed (before a removed one is freed).
class TIntermediateLayerList
{
public:
    enum TNotification
    {
        lnAdded,
        lnRemoved
    };

    TIntermediateLayerList() = default;
    TIntermediateLayerList(const TIntermediateLayerList&) = delete;
    TIntermediateLayerList& operator=(const TIntermediateLayerList&) = delete;
    ~TIntermediateLayerList();

    int Count() const { return int(FItems.size()); }
    TIntermediateLayer* Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    int IndexOf(const TIntermediateLayer* ALayer) const;

    // Appends the layer, tells OnNotify and shows the layer's notices not yet confirmed.
    TIntermediateLayer* Add(std::unique_ptr<TIntermediateLayer> ALayer);
    // Removes, closes and frees the layer; an error of the closing is raised after the
    // layer is freed.
    void Remove(TIntermediateLayer* ALayer);
    // Removes, closes and frees every layer, the last first; errors of the closing go to
    // the application's exception handler.
    void Clear();

    TIntermediateLayer* AddByVersions(int AProductID, const TQxVersion& AHardware,
                                      const TQxVersion& ASoftware);
    TIntermediateLayer* AddBySpec(const QString& AFileName);
    TIntermediateLayer* AddByConfig(const QString& AFileName, const QStringList& AReadNotices = {});
    // A specification for the extension "dsx" (before a ".bz2"), else a configuration.
    TIntermediateLayer* AddBySpecOrConfig(const QString& AFileName);

    std::function<void(TIntermediateLayer* ALayer, TNotification AAction)> OnNotify;

private:
    std::vector<std::unique_ptr<TIntermediateLayer>> FItems;
};

// The main window: a ribbon with the program's commands, a tab control whose pages show
// the active document's pages (configuration, live, tools) and the help browser, a log
// panel under the configuration page and a status bar that shows the USB connection. It
// owns the open documents (layers), decides which one is active, suspends live polling
// while other actions run and reacts to the events of the USB connection. GUI thread only.
#pragma once

#include "UIntermediateLayer.h"
#include "UQxExceptions.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLocalServer;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QTimer;
class TQxDragDropTarget;
class TQxLanguageSelectDialog;
class TQxOnlineUpdater;
class TQxRibbonRecentList;
class TQxStatusBar;
class TRibbon;
class TRibbonPage;
class TConfigMetaDlg;
class TInfoDlg;
class TLogFrame;
class TOptionsDlg;
class TSelectConfigDlg;
class TSelectFirmwareDlg;
class TSelectSpecDlg;

QX_DECLARE_EXCEPTION(EApplicationError, EQxException)

// One running instance per user and installation: the first start listens on a local
// socket in the user's private folder; a later start hands its command line to it and
// ends. Only peers of the same user are heard.
class TAppInstances : public QObject
{
public:
    explicit TAppInstances(QObject* AParent = nullptr);
    ~TAppInstances() override;

    // The socket name of the installation at ARoot (one per user and program root).
    static QString InstanceName(const QString& ARoot);
    // True when this is the first instance (it now listens); false when a running
    // instance took over the command line AArguments.
    bool Start(const QString& AName, const QStringList& AArguments);

    // A later start handed over its command line.
    std::function<void(const QStringList& AArguments)> OnCmdLineReceived;

private:
    void NewConnection();

    QLocalServer* FServer = nullptr;
};

class TMain : public QMainWindow
{
public:
    explicit TMain(QWidget* AParent = nullptr);
    ~TMain() override;

    // Operations the commands use.
    bool HasActiveLayer() const { return FActiveLayer != nullptr; }
    TIntermediateLayer* ActiveLayer() const { return FActiveLayer; }
    TIntermediateLayer& RequireActiveLayer() const;
    TIntermediateLayer& RequireActiveLayerAutoCreate();
    void SelectLayer();
    void SetLive(TIntermediateLayer* ALayer, bool AOn);
    void LockLive();
    // Without AForceNew and with an active layer, loads AFileName into it; otherwise opens
    // a new layer for the file.
    void OpenFile(const QString& AFileName, bool AForceNew);
    void ShowHelpHome();
    void SetStatusText(const QString& AText, int APanel);
    // Frees every layer (they leave the USB connection); the shut-down runs it before the
    // connection goes.
    void ReleaseLayers();

    // Sets the enabled state of every command (what idle time does).
    void UpdateActions();
    // The step that runs once after the window is first shown.
    void DeferredStartup();

    TIntermediateLayerList& Layers() { return *FLayers; }
    TRibbon* Ribbon() const { return FRibbon; }
    QTabWidget* PageControl() const { return FPageControl; }
    QWidget* ConfigTabSheet() const { return FConfigTabSheet; }
    QWidget* LiveTabSheet() const { return FLiveTabSheet; }
    QWidget* ToolsTabSheet() const { return FToolsTabSheet; }
    QWidget* HelpTabSheet() const { return FHelpTabSheet; }
    QTextBrowser* HelpBrowser() const { return FHelpBrowser; }
    QComboBox* LayersComboBox() const { return FLayersComboBox; }
    QWidget* LiveLockedPanel() const { return FLiveLockedPanel; }
    QPushButton* LiveLockedButton() const { return FLiveLockedButton; }
    TQxStatusBar* StatusBar() const { return FStatusBar; }
    TLogFrame* LogFrame() const { return FLogFrame; }
    TQxRibbonRecentList* RecentList() const { return FRecentList; }
    TQxOnlineUpdater* OnlineUpdater() const { return FOnlineUpdater; }
    TQxDragDropTarget* LayerDropTarget() const { return FLayerDropTarget; }
    TQxDragDropTarget* FormDropTarget() const { return FFormDropTarget; }
    // The command of that name ("DevicesConfigReadAction", ...).
    QAction* Action(const char* AName) const;
    // The entries of the drop-down of the quick-action start button.
    QMenu* QuickActionsMenu() const { return FQuickActions; }
    // The dialogs of the commands (made on first use).
    TSelectSpecDlg& SelectSpecDlg();
    TSelectConfigDlg& SelectConfigDlg();
    TSelectFirmwareDlg& SelectFirmwareDlg();
    TConfigMetaDlg& ConfigMetaDlg();
    TOptionsDlg& OptionsDlg();
    TInfoDlg& InfoDlg();
    // Whether the deferred start step has run.
    bool StartupDone() const { return FStartupDone; }

    // The window has closed for good: the program ends with it, whatever other window is
    // still open (start-up sets it to end the event loop).
    std::function<void()> OnClosed;

    // The filter of the save dialog of configurations.
    static QString SaveConfigFilter();

protected:
    bool event(QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void FormCreate();
    void FormShow();
    void CreateActions();
    void CreateRibbon();
    void CreatePages();
    QAction* NewAction(const char* AName, const QString& ACategory, const QString& ACaption,
                       const QString& AHint, void (TMain::*AExecute)());
    [[noreturn]] void RaiseApplicationError(const QString& AMsg) const;

    void LayersChanged(TIntermediateLayer* ALayer, TIntermediateLayerList::TNotification AAction);
    void WireLayer(TIntermediateLayer* ALayer);
    // The active layer's pages, log and hint leave the window; no layer is active then.
    void LeaveActiveLayer();
    void RebuildQuickActions();
    void ClearLayerSelection();
    void RestoreLayerSelection();
    void LayerActionStarting(TIntermediateLayer* ALayer, TStartingActionType AAction);
    void LayerConfigFinished(TIntermediateLayer* ALayer);
    void LayerConfigFileAccessed(TIntermediateLayer* ALayer);
    // What the file utilities tell outside a layer's own loads and saves (a save of a file
    // that was cut short and has been undone): a warning after the entries of the active
    // layer's log, which opens; without an active layer, the error output.
    void FileNotice(const QString& AText);
    void LiveTabSheetShow(bool AShown);
    void LiveLockedButtonClick();
    void ApplicationEventsIdle();
    void CenterLiveLockedPanel();
    // Before a layer closes: when it holds changes that were neither written to the device
    // nor saved, asks whether to save them, close without saving, or stay. False to stay
    // (also when the save was cancelled or failed).
    bool ConfirmCloseLayer(TIntermediateLayer& ALayer);
    // The same question for every layer, before the window closes.
    bool ConfirmCloseLayers();
    // Saves the layer's configuration to its own file, through the save dialog when it has
    // none yet; false when the dialog was cancelled.
    bool SaveLayerConfig(TIntermediateLayer& ALayer);
    bool SaveLayerConfigAs(TIntermediateLayer& ALayer);

    void USBStatusChanged(QObject* ASender);
    void USBHandlerChanged(QObject* ASender);
    void USBFirmwareUpdateStarting(QObject* ASender);
    void USBNewSession(QObject* ASender);

    // Commands.
    void DevicesCommonNewByDeviceActionExecute();
    void DevicesCommonNewByConfigActionExecute();
    void DevicesCommonNewBySpecActionExecute();
    void DevicesCommonCloseActionExecute();
    void DevicesCommonShowAllNoticesActionExecute();
    void DevicesConfigReadActionExecute();
    void DevicesConfigWriteActionExecute();
    void DevicesConfigLoadActionExecute();
    void DevicesConfigSaveActionExecute();
    void DevicesConfigSaveAsActionExecute();
    void DevicesConfigEditMetaActionExecute();
    void DevicesActionStartActionExecute();
    void DevicesActionStopActionExecute();
    void GeneralCommonExitActionExecute();
    void GeneralCommonUSBConnectionActionExecute();
    void GeneralFirmwareAutoUpdateActionExecute();
    void GeneralFirmwareUserUpdateActionExecute();
    void GeneralFirmwareRecoveryModeActionExecute();
    void GeneralFirmwareRecoveryWriteActionExecute();
    void OtherHelpIndexActionExecute();
    void OtherHelpBackActionExecute();
    void OtherHelpForwardActionExecute();
    void OtherAppOptionsActionExecute();
    void OtherAppLanguageActionExecute();
    void OtherAppUpdateLookupActionExecute();
    void OtherAppAboutActionExecute();
    void StartQuickAction(int AIndex);

    std::unique_ptr<TIntermediateLayerList> FLayers;
    TIntermediateLayer* FActiveLayer = nullptr;
    int FLastActiveLayer = -1;
    bool FDestroying = false;
    bool FShown = false;
    bool FStartupDone = false;
    bool FUSBWired = false;
    // The connection text tells that the converter may not be opened.
    bool FAccessDeniedShown = false;

    TRibbon* FRibbon = nullptr;
    TRibbonPage* FGeneralPage = nullptr;
    TRibbonPage* FDevicesPage = nullptr;
    TRibbonPage* FOtherPage = nullptr;
    QTabWidget* FPageControl = nullptr;
    QWidget* FConfigTabSheet = nullptr;
    QWidget* FConfigHost = nullptr;
    QWidget* FConfigSplitter = nullptr;
    QWidget* FLiveTabSheet = nullptr;
    QWidget* FLiveHost = nullptr;
    QWidget* FToolsTabSheet = nullptr;
    QWidget* FHelpTabSheet = nullptr;
    QTextBrowser* FHelpBrowser = nullptr;
    QWidget* FLiveLockedPanel = nullptr;
    QLabel* FLiveLockedLabel = nullptr;
    QPushButton* FLiveLockedButton = nullptr;
    QComboBox* FLayersComboBox = nullptr;
    TQxStatusBar* FStatusBar = nullptr;
    TLogFrame* FLogFrame = nullptr;
    // The dialogs of the commands, made on first use and kept.
    TSelectSpecDlg* FSelectSpecDlg = nullptr;
    TSelectConfigDlg* FSelectConfigDlg = nullptr;
    TSelectFirmwareDlg* FSelectFirmwareDlg = nullptr;
    TConfigMetaDlg* FConfigMetaDlg = nullptr;
    TOptionsDlg* FOptionsDlg = nullptr;
    TInfoDlg* FInfoDlg = nullptr;
    TQxRibbonRecentList* FRecentList = nullptr;
    TQxOnlineUpdater* FOnlineUpdater = nullptr;
    TQxLanguageSelectDialog* FLanguageSelectDialog = nullptr;
    TQxDragDropTarget* FLayerDropTarget = nullptr;
    TQxDragDropTarget* FFormDropTarget = nullptr;
    QMenu* FQuickActions = nullptr;
    QTimer* FIdleTimer = nullptr;
    int FLiveTabIndex = 1;
    int FLastTabIndex = -1;
};

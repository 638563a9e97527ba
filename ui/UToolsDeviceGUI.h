// The tools page of a device: the information values of the specification read from the
// device (some of them resettable), its actions, the nozzle flow-rate calculator and the
// device's event memory with an export to a CSV file. The page sends its device tasks
// through the USB connection's scheduler with a scheduler job of its own and remembers
// which tool started the current run.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QAction;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPainter;
class QRect;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDeviceSpec;
class TDeviceSpecToolsAction;
class TDeviceSpecToolsInformation;
class TQxComboBox;
class TQxImageList;
class TSchedulerJob;

QX_DECLARE_EXCEPTION(EToolsDeviceGUIError, EQxException)

// One entry of the event memory (the answer of object 9002), filled with zeros or cut to
// 18 bytes.
struct TToolsEventRecord
{
    uint32_t OperatingTime = 0; // seconds
    uint8_t Type = 0;
    uint8_t P1 = 0;
    uint8_t P2 = 0;

    static TToolsEventRecord FromBytes(const QByteArray& AData);
    // The event text with its detail.
    QString Text() const;
    // 0 (no image) to 4; the state image is the class minus 1.
    int EventClass() const;
    // The operating time as "h:mm:ss", hours without limit.
    QString OperatingTimeText() const;
};

class TToolsDeviceGUIFrame : public QWidget
{
public:
    enum TSubJob
    {
        sjNone,
        sjReadInformation,
        sjResetInformation,
        sjActionExecution,
        sjResetVDR,
        sjReadVDR,
        sjReadEvents
    };

    // Builds the page for ASpec (not owned; it must outlive the page) and registers its
    // scheduler job with the USB connection.
    explicit TToolsDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent = nullptr);
    // Removes the job from the USB connection's job list and frees it.
    ~TToolsDeviceGUIFrame() override;

    TDeviceSpec* Spec() const { return FSpec; }
    TSubJob SubJob() const { return FSubJob; }
    TSchedulerJob* Job() const { return FJob; }
    uint32_t VDRValue() const { return FVDRValue; }
    uint16_t EventCount() const { return FEventCount; }

    // Components.
    QTabWidget* PageControl() const { return FPageControl; }
    QWidget* InfoTabSheet() const { return FInfoTabSheet; }
    QWidget* ActionsTabSheet() const { return FActionsTabSheet; }
    QWidget* VDRTabSheet() const { return FVDRTabSheet; }
    QWidget* EventsTabSheet() const { return FEventsTabSheet; }
    QAction* RefreshInfoButton() const { return FRefreshInfoButton; }
    QAction* ResetInfoButton() const { return FResetInfoButton; }
    QAction* ExecuteActionButton() const { return FExecuteActionButton; }
    QAction* VDRResetButton() const { return FVDRResetButton; }
    QAction* VDRReadButton() const { return FVDRReadButton; }
    QAction* ReadEventsButton() const { return FReadEventsButton; }
    QAction* SaveEventsButton() const { return FSaveEventsButton; }
    QTreeWidget* InfoList() const { return FInfoList; }
    QTreeWidget* ActionsList() const { return FActionsList; }
    QTreeWidget* EventsList() const { return FEventsList; }
    TQxComboBox* VDRCylinderCB() const { return FVDRCylinderCB; }
    QDoubleSpinBox* VDRConsumptionSE() const { return FVDRConsumptionSE; }
    QLabel* VDRInjectionTimeLabel() const { return FVDRInjectionTimeLabel; }
    QLabel* VDRFlowRateLabel() const { return FVDRFlowRateLabel; }
    TQxImageList* StatusImages() const { return FStatusImages; }
    // Whether a tab is shown (tabs the specification does not offer are hidden).
    bool IsTabVisible(QWidget* ATab) const;

    // The information or action of a list row; nullptr for a group header.
    static TDeviceSpecToolsInformation* ItemInformation(const QTreeWidgetItem* AItem);
    static TDeviceSpecToolsAction* ItemAction(const QTreeWidgetItem* AItem);
    // The state image index of an event row, -1 for none.
    static int EventImageIndex(const QTreeWidgetItem* AItem);

    // Handlers of the components.
    void RefreshInfoButtonClick();
    void ResetInfoButtonClick();
    void ExecuteActionButtonClick();
    void VDRResetButtonClick();
    void VDRReadButtonClick();
    void ReadEventsButtonClick();
    void SaveEventsButtonClick();
    void InfoListSelectItem();
    void ActionsListSelectItem();
    void UpdateFlowRate(bool AReset);
    // Draws the value cell of a bool, status or gauge information that has an input.
    void InfoListAdvancedCustomDrawItem(QPainter* APainter, const QRect& ACell,
                                        const TDeviceSpecToolsInformation* AInformation) const;
    // Writes the event rows to AFileName as CSV (";" between fields, text in double
    // quotes, CRLF line ends, UTF-8 without byte-order mark). A failure raises "Die Datei
    // konnte nicht gespeichert werden." with the cause.
    void ExportEvents(const QString& AFileName) const;

private:
    void CreateComponents();
    void CreateInformations();
    void CreateActions();
    QToolBar* AddToolBar(QWidget* ASheet);

    // Every tool: the device is checked, then the scheduler is prepared.
    void Prepare();
    void Start(TSubJob ASubJob);
    void JobSuccess();
    void JobResume();
    void ReadInformationResults();
    void ReadEventsResults();
    void RefreshInfoValues();
    // The question for the number of events and their reads (posted after the count).
    void ReadEventEntries();

    TDeviceSpec* FSpec;
    TSchedulerJob* FJob = nullptr;
    TSubJob FSubJob = sjNone;
    uint32_t FVDRValue = 0;
    uint16_t FEventCount = 0;

    QTabWidget* FPageControl = nullptr;
    QWidget* FInfoTabSheet = nullptr;
    QWidget* FActionsTabSheet = nullptr;
    QWidget* FVDRTabSheet = nullptr;
    QWidget* FEventsTabSheet = nullptr;
    QAction* FRefreshInfoButton = nullptr;
    QAction* FResetInfoButton = nullptr;
    QAction* FExecuteActionButton = nullptr;
    QAction* FVDRResetButton = nullptr;
    QAction* FVDRReadButton = nullptr;
    QAction* FReadEventsButton = nullptr;
    QAction* FSaveEventsButton = nullptr;
    QTreeWidget* FInfoList = nullptr;
    QTreeWidget* FActionsList = nullptr;
    QTreeWidget* FEventsList = nullptr;
    QGroupBox* FVDRInputGroupBox = nullptr;
    QGroupBox* FVDROutputGroupBox = nullptr;
    TQxComboBox* FVDRCylinderCB = nullptr;
    QDoubleSpinBox* FVDRConsumptionSE = nullptr;
    QLabel* FVDRInjectionTimeLabel = nullptr;
    QLabel* FVDRFlowRateLabel = nullptr;
    TQxImageList* FStatusImages = nullptr;
};

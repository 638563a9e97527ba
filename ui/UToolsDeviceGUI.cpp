/*
 * Builds a device tools page from a device specification. It has tabs for information values,
 * actions, a nozzle flow-rate calculator and an event log, and a tab is shown only when the
 * specification has content or the matching flag for it. Every button follows the same path:
 * Prepare checks the device and initialises the USB scheduler, the handler queues tasks, and Start
 * records the kind of run in FSubJob and starts the one shared scheduler job. When the job
 * succeeds, JobSuccess dispatches on FSubJob to collect the results, and JobResume presses the
 * same button again. List rows keep raw pointers to the specification's objects in a data role.
 */
#include "UToolsDeviceGUI.h"

#include "UCore.h"
#include "UDeviceGUICells.h"
#include "UDeviceGUIImages.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecTools.h"
#include "UIBCBase.h"
#include "UQxComboBox.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxImageList.h"
#include "UQxPrompter.h"
#include "UQxReplacingFile.h"
#include "UQxResStrings.h"
#include "UQxWheelGuard.h"
#include "USchedulerJob.h"
#include "UUSBConnection.h"

#include <QAction>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <set>

namespace {

// The context matches the one in the QT_TRANSLATE_NOOP entries of kEventTypes, so Text can
// translate those entries at run time.
QString Tr(const char* AText)
{
    return QCoreApplication::translate("UToolsDeviceGUI", AText);
}

QString SInfoTab()
{
    return Tr("Informationen");
}
QString SActionsTab()
{
    return Tr("Aktionen");
}
QString SVDRTab()
{
    return Tr("Düsendurchflussrechner");
}
QString SEventsTab()
{
    return Tr("Ereignisspeicher");
}
QString SNoTime()
{
    return Tr("--- ms");
}
QString SNoFlowRate()
{
    return Tr("--- ml/min");
}
QString SInjectionTime()
{
    return Tr("%f ms");
}
QString SFlowRate()
{
    return Tr("%d ml/min");
}
QString SEventsEmpty()
{
    return Tr("Der Ereignisspeicher ist leer.");
}
QString SEventCountPrompt()
{
    return Tr("Anzahl der zu lesenden Ereignisse (1 bis %d):");
}
QString SInvalidEventCount()
{
    return Tr("%d ist keine gültige Anzahl.");
}
QString SSaveCaption()
{
    return Tr("Speichern unter");
}
QString SCsvFilter()
{
    return Tr("CSV-Datei (*.csv)");
}
QString SReplaceFile()
{
    return Tr("Die Datei \"%s\" existiert bereits.\nMöchten Sie sie ersetzen?");
}
QString SSaveFailed()
{
    return Tr("Die Datei konnte nicht gespeichert werden.");
}
QString SUnknownEvent()
{
    // The unknown event type byte is shown as two hex digits.
    return Tr("Unbekannt (0x%.2X).");
}
QString SPressureDetail()
{
    return Tr("Aktueller Druck: %d mbar. Max. Druck: %d mbar.");
}
QString SConcentrationDetail()
{
    return Tr("Konzentration: %d %%.");
}
QString SCurrentPressureDetail()
{
    return Tr("Aktueller Druck: %d mbar.");
}

// Device objects of the page.
constexpr uint16_t kNozzleCalculatorID = 1001;
// Reading the count object gives the number of stored events. Each record is then read from the
// record object with its index as a word parameter.
constexpr uint16_t kEventCountID = 9001;
constexpr uint16_t kEventRecordID = 9002;
// FromBytes cuts or zero-pads every record to this size before it picks fields.
constexpr int kEventRecordSize = 18;

// kDataRole holds a quintptr to the specification object of a row. kImageRole holds the visibility
// flag on group headers and the status image index on event rows.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// This chooses which of P1 and P2 is appended to the event text, and how.
enum TEventDetail
{
    edNone,
    edPressures,
    edConcentration,
    edPressure
};

struct TEventType
{
    const char* Text;
    TEventDetail Detail;
    int Class;
};

// The event type byte indexes this table directly, so the order of the entries is part of the
// device format. Class minus one is the status image index, and unknown types get class 0.
const TEventType kEventTypes[] = {
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Drucksensor: Bereit."), edNone, 2},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Drucksensor: Nicht angeschlossen."), edNone, 4},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Drucksensor: Kurzschluss."), edNone, 4},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "DPF: Sauber."), edPressures, 2},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "DPF: Voralarm."), edPressures, 3},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "DPF: Hauptalarm."), edPressures, 4},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "DPF: Fehler Mindestdruck."), edPressures, 4},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Fluidtank: Voll."), edConcentration, 2},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Fluidtank: Fast leer."), edConcentration, 3},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Fluidtank: Leer."), edConcentration, 4},
    {QT_TRANSLATE_NOOP("UToolsDeviceGUI", "Drucksensor: Defekt."), edPressure, 4},
};

[[noreturn]] void RaiseError(const QString& AMsg)
{
    throw EToolsDeviceGUIError(AMsg, QStringLiteral("TToolsDeviceGUIFrame"));
}

// The first ASize bytes of AValue, little-endian two's complement.
QByteArray LittleEndian(int64_t AValue, int ASize)
{
    // With AValue -2 and ASize 2 this gives the bytes FE FF, because the cast keeps the two's
    // complement bits; bytes beyond ASize are dropped.
    QByteArray result;
    auto bits = uint64_t(AValue);
    for (int i = 0; i < ASize; ++i) {
        result.append(char(bits & 0xFF));
        bits >>= 8;
    }
    return result;
}

// A value of at most 8 bytes, unsigned little-endian; the missing bytes are 0.
uint64_t UnsignedValue(const QByteArray& AValue, int ASize)
{
    uint64_t result = 0;
    // The bytes are taken from the highest index down, so the bytes 34 12 give 0x1234. An AValue
    // shorter than ASize simply contributes fewer bytes.
    for (int i = std::min<int>(ASize, int(AValue.size())) - 1; i >= 0; --i)
        result = result << 8 | uint8_t(AValue[i]);
    return result;
}

// A CSV field in double quotes; a quote inside is doubled.
QString Quoted(const QString& AText)
{
    // For example, a"b becomes "a""b" with the quotes around it.
    QString text = AText;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The consumption in litres, shown with up to two decimals ("0.##' Liter'").
class TConsumptionSpinEdit : public QDoubleSpinBox
{
public:
    explicit TConsumptionSpinEdit(QWidget* AParent) : QDoubleSpinBox(AParent)
    {
        setDecimals(2);
        setRange(0, 1000000);
        setSingleStep(0.1);
        setSuffix(QStringLiteral(" Liter"));
    }

    // Formats with two decimals and then strips the trailing zeros and a bare decimal point, so
    // 1.50 shows as 1.5 and 2.00 as 2. The check for the point keeps the zeros of 100. The spin
    // box adds the suffix itself.
    QString textFromValue(double AValue) const override
    {
        QString text = locale().toString(AValue, 'f', 2);
        const QString point = locale().decimalPoint();
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(point))
                text.chop(point.size());
        }
        return text;
    }
};

template <class TItem> TItem* ItemData(const QTreeWidgetItem* AItem)
{
    // This reverses the quintptr stored under kDataRole. Group headers carry no such data, so they
    // give a null pointer, just as a null item does.
    return AItem ? reinterpret_cast<TItem*>(AItem->data(0, kDataRole).value<quintptr>()) : nullptr;
}

// The group rows of a list: a header row per group of the specification (its ID is its
// position from 1), hidden unless its kind is shown; rows of no group sit at the top level.
QList<QTreeWidgetItem*> CreateGroups(const TDeviceSpecGroupList& AGroups,
                                     const TDeviceSpecGroupTypes& AVisible, const QFont& AFont)
{
    QList<QTreeWidgetItem*> groups;
    // Slot 0 stays empty and means no group, so an index of group position plus one maps a name
    // that is not found to the top level.
    groups.append(nullptr);
    for (const auto& group : AGroups) {
        auto* header = new QTreeWidgetItem(QStringList{group->SpecLabel()});
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = AFont;
        font.setBold(true);
        header->setFont(0, font);
        header->setForeground(0, QColor(0x1E, 0x39, 0x8D));
        // Visibility of the group's kind is stored here until AddGroups decides whether the header
        // is hidden.
        header->setData(0, kImageRole, AVisible.Contains(group->SpecType()));
        groups.append(header);
    }
    return groups;
}

void AddGroups(QTreeWidget* AList, const QList<QTreeWidgetItem*>& AGroups)
{
    for (QTreeWidgetItem* header : AGroups) {
        if (!header)
            continue;
        // Headers are added only after their rows, so childCount already tells whether a group is
        // empty.
        AList->addTopLevelItem(header);
        header->setFirstColumnSpanned(true);
        header->setExpanded(true);
        // A group of a hidden kind is missing: its rows are not shown. Empty groups are
        // not shown either.
        header->setHidden(!header->data(0, kImageRole).toBool() || header->childCount() == 0);
    }
}

void AddRow(QTreeWidget* AList, const QList<QTreeWidgetItem*>& AGroups, int AGroup, QTreeWidgetItem* AItem)
{
    // Any index that is not a real group, whether 0, out of range or the empty slot, puts the row
    // at the top level.
    if (AGroup > 0 && AGroup < AGroups.size() && AGroups[AGroup])
        AGroups[AGroup]->addChild(AItem);
    else
        AList->addTopLevelItem(AItem);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Event record

TToolsEventRecord TToolsEventRecord::FromBytes(const QByteArray& AData)
{
    // Padding makes a short record read as zeros instead of indexing past its end. The operating
    // time is read from bytes 2 to 5 little-endian, then the type from byte 6 and P1 and P2 from
    // bytes 7 and 8.
    QByteArray data = AData.left(kEventRecordSize);
    data.append(QByteArray(kEventRecordSize - data.size(), '\0'));
    TToolsEventRecord record;
    record.OperatingTime = uint32_t(UnsignedValue(data.mid(2, 4), 4));
    record.Type = uint8_t(data[6]);
    record.P1 = uint8_t(data[7]);
    record.P2 = uint8_t(data[8]);
    return record;
}

QString TToolsEventRecord::Text() const
{
    // Types beyond the table get the hex text instead of indexing past kEventTypes.
    if (size_t(Type) >= std::size(kEventTypes))
        return Format(SUnknownEvent(), unsigned(Type));
    const TEventType& type = kEventTypes[Type];
    const QString text = Tr(type.Text);
    switch (type.Detail) {
    case edPressures:
        // Pressures are stored in steps of 5 mbar, so a P1 of 40 reads as 200 mbar.
        return text + QLatin1Char(' ') + Format(SPressureDetail(), P1 * 5, P2 * 5);
    case edConcentration:
        return text + QLatin1Char(' ') + Format(SConcentrationDetail(), int(P1));
    case edPressure:
        return text + QLatin1Char(' ') + Format(SCurrentPressureDetail(), P1 * 5);
    default:
        return text;
    }
}

int TToolsEventRecord::EventClass() const
{
    return size_t(Type) < std::size(kEventTypes) ? kEventTypes[Type].Class : 0;
}

QString TToolsEventRecord::OperatingTimeText() const
{
    // OperatingTime is split as seconds into h:mm:ss, so 3725 gives 1:02:05; hours are not
    // wrapped.
    return Format(QStringLiteral("%d:%.2d:%.2d"), OperatingTime / 3600, OperatingTime / 60 % 60,
                  OperatingTime % 60);
}

// ---------------------------------------------------------------------------------------
// Construction

TToolsDeviceGUIFrame::TToolsDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent)
    : QWidget(AParent), FSpec(ASpec)
{
    // The components must exist first, because the job's callbacks and JobResume press buttons
    // created here.
    CreateComponents();
    // A box of the page takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);
    // The callbacks handle success, abort and resume. An abort only forgets the running kind of
    // run, so a later success or resume does nothing for it.
    FJob = new TSchedulerJob(
        QString(), true, false, false, [this](QObject*) { JobSuccess(); },
        [this](TIBCAbortReason, bool&, bool) { FSubJob = sjNone; }, [this](QObject*) { JobResume(); });
    USBConnection().Jobs().Add(FJob);

    // Both buttons wait for a suitable selection; the selection handlers enable them.
    FResetInfoButton->setEnabled(false);
    FExecuteActionButton->setEnabled(false);
    CreateInformations();
    CreateActions();
    // Visibility by flag is set after CreateInformations and CreateActions, which hide their own
    // tabs when they have no rows. The first tab still visible is then made current.
    FPageControl->setTabVisible(FPageControl->indexOf(FVDRTabSheet),
                                FSpec->Tools()->IsFlagSet(QStringLiteral("flowrate-calculator")));
    FPageControl->setTabVisible(FPageControl->indexOf(FEventsTabSheet),
                                FSpec->Tools()->IsFlagSet(QStringLiteral("x-event-log")));
    for (int i = 0; i < FPageControl->count(); ++i) {
        if (FPageControl->isTabVisible(i)) {
            FPageControl->setCurrentIndex(i);
            break;
        }
    }
}

TToolsDeviceGUIFrame::~TToolsDeviceGUIFrame()
{
    // The job leaves the connection's job list before it is deleted.
    USBConnection().Jobs().Remove(FJob);
    delete FJob;
}

QToolBar* TToolsDeviceGUIFrame::AddToolBar(QWidget* ASheet)
{
    // This becomes the sheet's layout; CreateComponents later adds each list through
    // sheet->layout(), so this call must come first for every sheet.
    auto* layout = new QVBoxLayout(ASheet);
    layout->setContentsMargins(6, 6, 8, 8);
    auto* bar = new QToolBar(ASheet);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    layout->addWidget(bar);
    return bar;
}

void TToolsDeviceGUIFrame::CreateComponents()
{
    FStatusImages = CreateDeviceGUIStatusImages(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 8, 8);
    FPageControl = new QTabWidget(this);
    layout->addWidget(FPageControl);
    QStyle* style = QWidget::style();
    auto listSetup = [](QTreeWidget* AList) {
        AList->setRootIsDecorated(false);
        AList->setItemsExpandable(false);
        AList->setIndentation(0);
        AList->setSelectionBehavior(QAbstractItemView::SelectRows);
        AList->setSelectionMode(QAbstractItemView::SingleSelection);
        AList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    };

    // Informations.
    FInfoTabSheet = new QWidget(FPageControl);
    QToolBar* bar = AddToolBar(FInfoTabSheet);
    FRefreshInfoButton = bar->addAction(style->standardIcon(QStyle::SP_BrowserReload), Tr("Aktualisieren"));
    FResetInfoButton =
        bar->addAction(style->standardIcon(QStyle::SP_DialogResetButton), Tr("Wert zurücksetzen"));
    FInfoList = new QTreeWidget(FInfoTabSheet);
    listSetup(FInfoList);
    FInfoList->setColumnCount(2);
    FInfoList->setHeaderHidden(true);
    FInfoList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    FInfoList->header()->setStretchLastSection(true);
    // The delegate draws only rows whose information has an input; rows without a value keep their
    // plain empty text.
    FInfoList->setItemDelegate(new TDeviceGUIValueDelegate(
        this, kDataRole, [this](QPainter* APainter, const QRect& ACell, quintptr AItem) {
            const auto* information = reinterpret_cast<const TDeviceSpecToolsInformation*>(AItem);
            if (!information->Input().isEmpty())
                InfoListAdvancedCustomDrawItem(APainter, ACell, information);
        }));
    FInfoTabSheet->layout()->addWidget(FInfoList);
    FPageControl->addTab(FInfoTabSheet, SInfoTab());

    // Actions.
    FActionsTabSheet = new QWidget(FPageControl);
    bar = AddToolBar(FActionsTabSheet);
    FExecuteActionButton = bar->addAction(style->standardIcon(QStyle::SP_MediaPlay), Tr("Ausführen"));
    FActionsList = new QTreeWidget(FActionsTabSheet);
    listSetup(FActionsList);
    FActionsList->setColumnCount(2);
    FActionsList->setHeaderLabels({Tr("Name"), Tr("Beschreibung")});
    FActionsList->header()->resizeSection(0, 175);
    FActionsList->header()->setStretchLastSection(true);
    FActionsTabSheet->layout()->addWidget(FActionsList);
    FPageControl->addTab(FActionsTabSheet, SActionsTab());

    // Nozzle flow-rate calculator.
    FVDRTabSheet = new QWidget(FPageControl);
    bar = AddToolBar(FVDRTabSheet);
    FVDRResetButton =
        bar->addAction(style->standardIcon(QStyle::SP_DialogResetButton), Tr("Messwert zurücksetzen"));
    FVDRReadButton = bar->addAction(style->standardIcon(QStyle::SP_ArrowDown), Tr("Messwert auslesen"));
    auto* vdr = new QWidget(FVDRTabSheet);
    auto* vdrLayout = new QHBoxLayout(vdr);
    vdrLayout->setContentsMargins(0, 6, 0, 0);
    FVDRInputGroupBox = new QGroupBox(Tr(" Eingabe "), vdr);
    auto* input = new QGridLayout(FVDRInputGroupBox);
    input->addWidget(new QLabel(Tr("Anzahl der Zylinder"), FVDRInputGroupBox), 0, 0);
    FVDRCylinderCB = new TQxComboBox(FVDRInputGroupBox);
    // The box's own caption label is not needed beside the grid's label.
    FVDRCylinderCB->EditLabel()->hide();
    const QStringList cylinders = {"1", "2", "3", "4", "5", "6", "8", "10", "12", "16"};
    FVDRCylinderCB->addItems(cylinders);
    FVDRCylinderCB->SetValues(cylinders);
    // Four cylinders is the starting choice.
    FVDRCylinderCB->SetItemIndex(cylinders.indexOf(QStringLiteral("4")));
    input->addWidget(FVDRCylinderCB, 0, 1);
    input->addWidget(new QLabel(Tr("Verbrauch"), FVDRInputGroupBox), 1, 0);
    FVDRConsumptionSE = new TConsumptionSpinEdit(FVDRInputGroupBox);
    input->addWidget(FVDRConsumptionSE, 1, 1);
    vdrLayout->addWidget(FVDRInputGroupBox);
    FVDROutputGroupBox = new QGroupBox(Tr(" Ausgabe "), vdr);
    auto* output = new QGridLayout(FVDROutputGroupBox);
    output->addWidget(new QLabel(Tr("Einspritzzeit"), FVDROutputGroupBox), 0, 0);
    FVDRInjectionTimeLabel = new QLabel(SNoTime(), FVDROutputGroupBox);
    output->addWidget(FVDRInjectionTimeLabel, 0, 1);
    output->addWidget(new QLabel(Tr("Düsendurchfluss"), FVDROutputGroupBox), 1, 0);
    FVDRFlowRateLabel = new QLabel(SNoFlowRate(), FVDROutputGroupBox);
    output->addWidget(FVDRFlowRateLabel, 1, 1);
    vdrLayout->addWidget(FVDROutputGroupBox);
    vdrLayout->addStretch(1);
    FVDRTabSheet->layout()->addWidget(vdr);
    // The trailing stretch keeps the input and output boxes at the top of the sheet.
    static_cast<QVBoxLayout*>(FVDRTabSheet->layout())->addStretch(1);
    FPageControl->addTab(FVDRTabSheet, SVDRTab());

    // Event memory.
    FEventsTabSheet = new QWidget(FPageControl);
    bar = AddToolBar(FEventsTabSheet);
    FReadEventsButton = bar->addAction(style->standardIcon(QStyle::SP_ArrowDown), Tr("Auslesen"));
    FSaveEventsButton = bar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton), Tr("Exportieren"));
    FEventsList = new QTreeWidget(FEventsTabSheet);
    listSetup(FEventsList);
    FEventsList->setColumnCount(3);
    FEventsList->setHeaderLabels({QString(), Tr("Betriebszeit"), Tr("Ereignis")});
    FEventsList->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FEventsList->header()->resizeSection(0, 30);
    FEventsList->header()->resizeSection(1, 80);
    FEventsList->header()->setStretchLastSection(true);
    FEventsList->setIconSize(QSize(DeviceGUIStatusImageSize, DeviceGUIStatusImageSize));
    FEventsTabSheet->layout()->addWidget(FEventsList);
    FPageControl->addTab(FEventsTabSheet, SEventsTab());

    // This local connect hides QObject::connect inside the function, so the real calls below must
    // name QObject explicitly. Every handler runs inside QxGuard.
    auto connect = [this](QAction* AAction, void (TToolsDeviceGUIFrame::*AHandler)()) {
        QObject::connect(AAction, &QAction::triggered, this,
                         [this, AHandler] { QxGuard([&] { (this->*AHandler)(); }); });
    };
    connect(FRefreshInfoButton, &TToolsDeviceGUIFrame::RefreshInfoButtonClick);
    connect(FResetInfoButton, &TToolsDeviceGUIFrame::ResetInfoButtonClick);
    connect(FExecuteActionButton, &TToolsDeviceGUIFrame::ExecuteActionButtonClick);
    connect(FVDRResetButton, &TToolsDeviceGUIFrame::VDRResetButtonClick);
    connect(FVDRReadButton, &TToolsDeviceGUIFrame::VDRReadButtonClick);
    connect(FReadEventsButton, &TToolsDeviceGUIFrame::ReadEventsButtonClick);
    connect(FSaveEventsButton, &TToolsDeviceGUIFrame::SaveEventsButtonClick);
    QObject::connect(FInfoList, &QTreeWidget::itemSelectionChanged, this,
                     [this] { QxGuard([this] { InfoListSelectItem(); }); });
    QObject::connect(FActionsList, &QTreeWidget::itemSelectionChanged, this,
                     [this] { QxGuard([this] { ActionsListSelectItem(); }); });
    // Changing either input recomputes the flow rate from the last value read, without going to
    // the device.
    QObject::connect(FVDRCylinderCB, &QComboBox::activated, this,
                     [this] { QxGuard([this] { UpdateFlowRate(false); }); });
    QObject::connect(FVDRConsumptionSE, &QDoubleSpinBox::valueChanged, this,
                     [this] { QxGuard([this] { UpdateFlowRate(false); }); });
}

void TToolsDeviceGUIFrame::CreateInformations()
{
    const TDeviceSpecTools& tools = *FSpec->Tools();
    const QList<QTreeWidgetItem*> groups =
        CreateGroups(tools.InformationGroups(), Core().DefaultGroupTypeVisibility(), FInfoList->font());
    bool resettable = false;
    int rows = 0;
    for (const auto& information : tools.Informations()) {
        // Unknown and graph informations get no row in this list.
        if (information->SpecType() == etUnknown || information->SpecType() == etGraph)
            continue;
        auto* item = new QTreeWidgetItem(QStringList{information->SpecLabel(), QString()});
        item->setData(0, kDataRole, QVariant::fromValue(quintptr(information.get())));
        // Plus one maps the group position to its slot in groups, where slot 0 is no group.
        AddRow(FInfoList, groups, tools.InformationGroups().IndexByName(information->SpecGroup()) + 1, item);
        resettable = resettable || information->SpecResettable();
        ++rows;
    }
    AddGroups(FInfoList, groups);
    // The reset button is shown only when at least one information can be reset.
    FResetInfoButton->setVisible(resettable);
    FPageControl->setTabVisible(FPageControl->indexOf(FInfoTabSheet), rows > 0);
}

void TToolsDeviceGUIFrame::CreateActions()
{
    const TDeviceSpecTools& tools = *FSpec->Tools();
    const QList<QTreeWidgetItem*> groups =
        CreateGroups(tools.ActionGroups(), Core().DefaultGroupTypeVisibility(), FActionsList->font());
    int rows = 0;
    for (const auto& action : tools.Actions()) {
        auto* item = new QTreeWidgetItem(QStringList{action->SpecLabel(), action->SpecDescription()});
        item->setData(0, kDataRole, QVariant::fromValue(quintptr(action.get())));
        AddRow(FActionsList, groups, tools.ActionGroups().IndexByName(action->SpecGroup()) + 1, item);
        ++rows;
    }
    AddGroups(FActionsList, groups);
    FPageControl->setTabVisible(FPageControl->indexOf(FActionsTabSheet), rows > 0);
}

bool TToolsDeviceGUIFrame::IsTabVisible(QWidget* ATab) const
{
    return FPageControl->isTabVisible(FPageControl->indexOf(ATab));
}

TDeviceSpecToolsInformation* TToolsDeviceGUIFrame::ItemInformation(const QTreeWidgetItem* AItem)
{
    return ItemData<TDeviceSpecToolsInformation>(AItem);
}

TDeviceSpecToolsAction* TToolsDeviceGUIFrame::ItemAction(const QTreeWidgetItem* AItem)
{
    return ItemData<TDeviceSpecToolsAction>(AItem);
}

int TToolsDeviceGUIFrame::EventImageIndex(const QTreeWidgetItem* AItem)
{
    return AItem ? AItem->data(0, kImageRole).toInt() : -1;
}

// ---------------------------------------------------------------------------------------
// Runs

void TToolsDeviceGUIFrame::Prepare()
{
    // Every run starts here: the specification must fit the connected device before the scheduler
    // is reset for new tasks.
    USBConnection().CheckDeviceCompatibility(*FSpec);
    USBConnection().Scheduler()->Initialize();
}

void TToolsDeviceGUIFrame::Start(TSubJob ASubJob)
{
    FSubJob = ASubJob;
    // Reads of information and events ignore task errors so that partial results still arrive in
    // JobSuccess. The other runs check errors there.
    FJob->SetIgnoreTaskErrors(ASubJob == sjReadInformation || ASubJob == sjReadEvents);
    USBConnection().Scheduler()->Start(FJob->ID());
}

void TToolsDeviceGUIFrame::JobSuccess()
{
    TUSBConnection& connection = USBConnection();
    switch (FSubJob) {
    case sjReadInformation:
        ReadInformationResults();
        break;
    case sjResetInformation: {
        connection.CheckTaskErrors();
        // All values are read anew once this run has ended.
        QPointer<TToolsDeviceGUIFrame> self(this);
        // The refresh is queued so that it starts a new run only after this one has ended; the
        // QPointer skips it if the frame is gone by then.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    QxGuard([&] { self->FRefreshInfoButton->trigger(); });
            },
            Qt::QueuedConnection);
        break;
    }
    case sjReadVDR: {
        connection.CheckTaskErrors();
        // Only the first done task is taken; its four bytes are the measurement.
        if (std::unique_ptr<TIBCTask> task = connection.Scheduler()->DoneTasks()->Pop())
            FVDRValue = uint32_t(UnsignedValue(task->Value(), 4));
        UpdateFlowRate(false);
        break;
    }
    case sjReadEvents:
        ReadEventsResults();
        break;
    default:
        connection.CheckTaskErrors();
        break;
    }
}

void TToolsDeviceGUIFrame::JobResume()
{
    switch (FSubJob) {
    case sjReadInformation:
        // Resuming presses the same button again, so the run is rebuilt from the current selection
        // and inputs.
        FRefreshInfoButton->trigger();
        break;
    case sjResetInformation:
        FResetInfoButton->trigger();
        break;
    case sjActionExecution:
        FExecuteActionButton->trigger();
        break;
    case sjResetVDR:
        FVDRResetButton->trigger();
        break;
    case sjReadVDR:
        FVDRReadButton->trigger();
        break;
    case sjReadEvents:
        // The count is reset so that the resumed read starts again by asking how many events there
        // are.
        FEventCount = 0;
        FReadEventsButton->trigger();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Information values

void TToolsDeviceGUIFrame::RefreshInfoButtonClick()
{
    Prepare();
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    std::set<int32_t> queued;
    for (const auto& information : FSpec->Tools()->Informations()) {
        const int32_t id = information->SpecID();
        // Each positive ID is read once, even when several informations share it; IDs of 0 or
        // below are never read.
        if (id > 0 && queued.insert(id).second)
            scheduler->AddReadTask(uint16_t(id));
    }
    Start(sjReadInformation);
}

void TToolsDeviceGUIFrame::ReadInformationResults()
{
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    const TDeviceSpecToolsInformationList& informations = FSpec->Tools()->Informations();
    // If any task failed, every value is cleared first. The done tasks then refill only what
    // arrived, so failed values show as empty.
    if (scheduler->ErrorTasks()->Count() > 0) {
        for (const auto& information : informations)
            information->SetInput(QByteArray());
    }
    while (std::unique_ptr<TIBCTask> task = scheduler->DoneTasks()->Pop()) {
        for (const auto& information : informations) {
            // Informations that share an ID all get the same value.
            if (information->SpecID() == task->ID())
                information->SetInput(task->Value());
        }
    }
    RefreshInfoValues();
}

void TToolsDeviceGUIFrame::RefreshInfoValues()
{
    for (QTreeWidgetItemIterator it(FInfoList); *it; ++it) {
        const TDeviceSpecToolsInformation* information = ItemInformation(*it);
        if (!information)
            continue;
        // A value that was not read shows an empty cell.
        if (information->Input().isEmpty()) {
            (*it)->setText(1, QString());
            continue;
        }
        // Only these types get a text; for the others the cell text stays unchanged and the
        // delegate draws the value.
        switch (information->SpecType()) {
        case etNumber:
        case etTime:
        case etList:
            (*it)->setText(1, information->FormatInput());
            break;
        default:
            break;
        }
    }
    // The viewport is repainted so that the delegate redraws the cells whose text did not change.
    FInfoList->viewport()->update();
}

void TToolsDeviceGUIFrame::InfoListAdvancedCustomDrawItem(
    QPainter* APainter, const QRect& ACell, const TDeviceSpecToolsInformation* AInformation) const
{
    DrawDeviceGUIValueCell(APainter, ACell, FStatusImages, FInfoList->palette().color(QPalette::Text),
                           FInfoList->palette().color(QPalette::Base), *AInformation,
                           AInformation->InputAsFloat());
}

void TToolsDeviceGUIFrame::InfoListSelectItem()
{
    const QList<QTreeWidgetItem*> selected = FInfoList->selectedItems();
    const TDeviceSpecToolsInformation* information =
        selected.isEmpty() ? nullptr : ItemInformation(selected.first());
    // Group headers and informations that cannot be reset leave the button disabled.
    FResetInfoButton->setEnabled(information && information->SpecResettable());
}

void TToolsDeviceGUIFrame::ResetInfoButtonClick()
{
    const QList<QTreeWidgetItem*> selected = FInfoList->selectedItems();
    TDeviceSpecToolsInformation* information =
        selected.isEmpty() ? nullptr : ItemInformation(selected.first());
    if (!information || !information->SpecResettable())
        return;
    // The old value is cleared and shown blank at once; the refresh queued after the write fills
    // it in again.
    information->SetInput(QByteArray());
    RefreshInfoValues();
    Prepare();
    USBConnection().Scheduler()->AddTask(
        IBC_CMD_WRITE, uint16_t(information->SpecID()),
        LittleEndian(information->SpecResetValue(), information->SpecResetSize()));
    Start(sjResetInformation);
}

// ---------------------------------------------------------------------------------------
// Actions

void TToolsDeviceGUIFrame::ActionsListSelectItem()
{
    const QList<QTreeWidgetItem*> selected = FActionsList->selectedItems();
    FExecuteActionButton->setEnabled(!selected.isEmpty() && ItemAction(selected.first()));
}

void TToolsDeviceGUIFrame::ExecuteActionButtonClick()
{
    const QList<QTreeWidgetItem*> selected = FActionsList->selectedItems();
    const TDeviceSpecToolsAction* action = selected.isEmpty() ? nullptr : ItemAction(selected.first());
    if (!action)
        return;
    Prepare();
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    const uint8_t command = IBCCommandFromName(action->SpecCommand());
    const auto id = uint16_t(action->SpecID());
    // A size of 0 sends the command with no payload; otherwise the value is written in SpecSize
    // little-endian bytes.
    if (action->SpecSize() != 0)
        scheduler->AddTask(command, id, LittleEndian(action->SpecValue(), action->SpecSize()));
    else
        scheduler->AddTask(command, id, QByteArray());
    // The reset of the device is queued after the command, so it runs once the command is done.
    if (action->SpecResetDevice())
        scheduler->AddResetTask();
    Start(sjActionExecution);
}

// ---------------------------------------------------------------------------------------
// Nozzle flow-rate calculator

void TToolsDeviceGUIFrame::VDRResetButtonClick()
{
    // The displayed value is zeroed before the device's counter is written to 0.
    UpdateFlowRate(true);
    Prepare();
    USBConnection().Scheduler()->AddTaskDWord(IBC_CMD_WRITE, kNozzleCalculatorID, 0);
    Start(sjResetVDR);
}

void TToolsDeviceGUIFrame::VDRReadButtonClick()
{
    Prepare();
    USBConnection().Scheduler()->AddReadTask(kNozzleCalculatorID);
    Start(sjReadVDR);
}

void TToolsDeviceGUIFrame::UpdateFlowRate(bool AReset)
{
    // 0xFFFFFFFF from the device is treated as no measurement.
    if (AReset || FVDRValue == 0xFFFFFFFF)
        FVDRValue = 0;
    const double consumption = FVDRConsumptionSE->value() * 1000;
    const int cylinders = StrToIntDef(FVDRCylinderCB->ValueBySelected(), 0);
    // The value counts hundredths of a millisecond. For example, 150000 gives 1500 ms, which is
    // 0.025 minutes; with 2 litres, which is 2000 ml, and 4 cylinders, the rate is 2000 / 0.025 /
    // 4 = 20000 ml/min.
    double minutes = FVDRValue / 100.0 / 1000.0 / 60.0;
    if (FVDRValue > 0) {
        FVDRInjectionTimeLabel->setText(Format(SInjectionTime(), FVDRValue / 100.0));
    } else {
        FVDRInjectionTimeLabel->setText(SNoTime());
        minutes = 0;
    }
    // Any missing input, such as no consumption, no cylinder count or no measurement, shows the
    // placeholder instead of dividing by zero.
    if (consumption > 0 && cylinders >= 1 && minutes > 0)
        FVDRFlowRateLabel->setText(
            Format(SFlowRate(), (long long)std::trunc(consumption / minutes / cylinders + 0.5)));
    else
        FVDRFlowRateLabel->setText(SNoFlowRate());
}

// ---------------------------------------------------------------------------------------
// Event memory

void TToolsDeviceGUIFrame::ReadEventsButtonClick()
{
    Prepare();
    // The first run only reads the count; the records are read in a second run that
    // ReadEventEntries starts.
    USBConnection().Scheduler()->AddReadTask(kEventCountID);
    Start(sjReadEvents);
}

void TToolsDeviceGUIFrame::ReadEventsResults()
{
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    FEventsList->setUpdatesEnabled(false);
    FEventsList->clear();
    bool empty = false;
    // The count task queues ReadEventEntries so that its prompt and the second run come after this
    // run has ended. All other done tasks are records.
    while (std::unique_ptr<TIBCTask> task = scheduler->DoneTasks()->Pop()) {
        if (task->ID() == kEventCountID) {
            FEventCount = uint16_t(UnsignedValue(task->Value(), 2));
            if (FEventCount > 0) {
                QPointer<TToolsDeviceGUIFrame> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self] {
                        if (self)
                            QxGuard([&] { self->ReadEventEntries(); });
                    },
                    Qt::QueuedConnection);
            } else {
                empty = true;
            }
            continue;
        }
        // Failed record reads come back empty, because errors are ignored for this run, and are
        // skipped.
        if (task->Value().isEmpty())
            continue;
        const TToolsEventRecord record = TToolsEventRecord::FromBytes(task->Value());
        auto* item = new QTreeWidgetItem(QStringList{QString(), record.OperatingTimeText(), record.Text()});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // Class minus one is the status image index; unknown types give -1 and get no icon. The
        // index is kept for the CSV export.
        const int image = record.EventClass() - 1;
        item->setData(0, kImageRole, image);
        if (image >= 0)
            item->setIcon(0, QIcon(FStatusImages->Image(image)));
        FEventsList->addTopLevelItem(item);
    }
    FEventsList->setUpdatesEnabled(true);
    if (empty)
        QxShowInformation(SEventsEmpty(), this);
}

void TToolsDeviceGUIFrame::ReadEventEntries()
{
    // The prompt offers every stored event as its default.
    QString answer = QString::number(FEventCount);
    if (!QxPrompter().InputQuery(this, FPageControl->tabText(FPageControl->indexOf(FEventsTabSheet)),
                                 Format(SEventCountPrompt(), int(FEventCount)), answer))
        return;
    int32_t count = 0;
    if (!TryStrToInt(answer, count))
        throw EConvertError(Format(SInvalidInteger(), answer));
    // Counts outside 1 to FEventCount are rejected before any task is queued.
    if (count < 1 || count > FEventCount)
        throw EArgumentException(Format(SInvalidEventCount(), count));
    Prepare();
    TIBCScheduler* scheduler = USBConnection().Scheduler();
    // Records are requested by index from 0, so a count of 3 reads the entries 0, 1 and 2.
    for (int32_t i = 0; i < count; ++i)
        scheduler->AddTaskWord(IBC_CMD_READ, kEventRecordID, uint16_t(i));
    Start(sjReadEvents);
}

void TToolsDeviceGUIFrame::SaveEventsButtonClick()
{
    QString fileName = QxPrompter().SaveFileName(this, SSaveCaption(), QString(), SCsvFilter(), nullptr);
    if (fileName.isEmpty())
        return;
    // The default extension; the file dialog has asked about replacing the name the user
    // chose, but not about the name with the extension added.
    if (QFileInfo(fileName).suffix().isEmpty()) {
        fileName += QStringLiteral(".csv");
        if (QFileInfo::exists(fileName) &&
            QxPrompter().MessageBox(this, TQxMsgDlgType::mtConfirmation, QString(),
                                    Format(SReplaceFile(), fileName), QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    ExportEvents(fileName);
}

void TToolsDeviceGUIFrame::ExportEvents(const QString& AFileName) const
{
    try {
        QString text;
        const QString separator = QStringLiteral(";");
        const QString lineEnd = QStringLiteral("\r\n");
        const QTreeWidgetItem* header = FEventsList->headerItem();
        text += Quoted(Tr("Typ")) + separator + Quoted(header->text(1)) + separator +
                Quoted(header->text(2)) + lineEnd;
        for (int i = 0; i < FEventsList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = FEventsList->topLevelItem(i);
            // The type column holds the image index plus one, which is the event class: 0 for
            // unknown types.
            text += QString::number(EventImageIndex(item) + 1) + separator + Quoted(item->text(1)) +
                    separator + Quoted(item->text(2)) + lineEnd;
        }
        TQxReplacingFile::Write(AFileName, text.toUtf8());
    } catch (...) {
        // Any failure while building or writing the file is reported with the one generic message.
        RaiseError(SSaveFailed());
    }
}

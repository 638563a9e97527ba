/*
 * Builds the live page of a device specification: an element list on the left, a scope graph in
 * the centre and an options column on the right, all in one splitter. The constructor creates the
 * widgets. It restores the speed and line style chosen for this specification from its GUI
 * options, takes the graph's look from the program options, then adds rows and graph lines for the
 * live elements and sizes the columns. RefreshLiveData copies each incoming record into the
 * frame's own TLiveDataRecord, fills the list texts and moves every graph line; the list's
 * delegate paints value cells from that same copy. Choosing a speed stores it and tells
 * OnSpeedChanged; choosing a line style is only stored and takes effect at the next refresh
 * through Bands.
 */
#include "ULiveDeviceGUI.h"

#include "JvSimScope.h"
#include "UCore.h"
#include "UDeviceGUICells.h"
#include "UDeviceGUIImages.h"
#include "UDeviceSpecLive.h"
#include "ULiveGraphLineFrame.h"
#include "UOptions.h"
#include "UQxComboBox.h"
#include "UQxDirectoryUtils.h"
#include "UQxExceptions.h"
#include "UQxImageList.h"
#include "UQxTimeUtils.h"
#include "UQxWheelGuard.h"
#include "USpecGUIOptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QTreeWidgetItemIterator>

#include <climits>
#include <cmath>

namespace {

QString SOptions()
{
    return QCoreApplication::translate("ULiveDeviceGUI", " Optionen ");
}

QString SSpeedCaption()
{
    return QCoreApplication::translate("ULiveDeviceGUI", "Geschwindigkeit");
}

QString SLineStyleCaption()
{
    return QCoreApplication::translate("ULiveDeviceGUI", "Linienstil");
}

// Pairs a translatable caption with the value the speed box returns for it. RefreshSpeed parses
// that value, so the first entry gives 0.
struct TSpeedEntry
{
    const char* Text;
    const char* Value;
};

const TSpeedEntry kSpeeds[] = {
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Deaktiviert"), "0"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Sehr langsam"), "2500"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Langsam"), "1000"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Mittel"), "500"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Schnell"), "250"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Sehr schnell"), "100"},
    {QT_TRANSLATE_NOOP("ULiveDeviceGUI", "Maximal"), "1"},
};

QString SOverlapping()
{
    return QCoreApplication::translate("ULiveDeviceGUI", "Überlagernd");
}

QString SSeparate()
{
    return QCoreApplication::translate("ULiveDeviceGUI", "Getrennt");
}

// The GUI options store the boxes' item indexes under these keys, not their values.
const QString kSpeedKey = QStringLiteral("live.speed");
const QString kGraphStyleKey = QStringLiteral("live.graph_style");

// A row stores its element's pointer under this role as an integer. Header rows leave it unset, so
// ItemElement gives null for them.
constexpr int kElementRole = Qt::UserRole + 1;

// Colours of the graph: background RGB 199, 216, 243, grid RGB 157, 187, 236.
constexpr TColor kGraphColor = 0xF3D8C7;
constexpr TColor kGraphGridColor = 0xECBB9D;

// A combo box with its caption label above it, in a vertical layout: the box as wide as
// its longest entry, the caption's place as large as the caption.
void AddBoundComboBox(QVBoxLayout* ALayout, TQxComboBox* ABox, const QString& ACaption)
{
    ABox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ABox->EditLabel()->SetCaption(ACaption);
    ALayout->addItem(BoundLabelSpace(ABox));
    ALayout->addWidget(ABox);
}

} // namespace

TLiveDeviceGUIFrame::TLiveDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent)
    : QWidget(AParent), FSpec(ASpec), FData(std::make_unique<TLiveDataRecord>(ASpec->Live()->DataStructure()))
{
    CreateComponents();
    // Scrolling the options column changes none of its choices, those of the graph lines
    // included: a box takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);
    TSpecGUIOptions* view = FSpec->GUIOptions();
    TOptionFile& options = Core().Options();

    // Speed and line style as last chosen for this specification; an index that no longer
    // exists selects nothing.
    const int64_t speed =
        view ? view->ReadInteger(kSpeedKey, FSpeedComboBox->count() - 1) : FSpeedComboBox->count() - 1;
    FSpeedComboBox->SetItemIndex(speed >= 0 && speed < FSpeedComboBox->count() ? int(speed) : -1);
    const int64_t style = view ? view->ReadInteger(kGraphStyleKey, FSpec->Live()->SpecGraphStyle())
                               : FSpec->Live()->SpecGraphStyle();
    FLineStyleComboBox->SetItemIndex(style >= 0 && style < FLineStyleComboBox->count() ? int(style) : -1);

    FGraph->SetShowLineText(options.ReadBool(QStringLiteral("gui.live.graph.line-text"), true));
    // FGraphSpace is the margin GraphPosition keeps at the bottom and the top of the graph's
    // range.
    FGraphSpace = options.ReadInteger(QStringLiteral("gui.live.graph.borderspace"), 1);

    const QString penFile = QxDirectoryUtils::RelativeToAbsFile(
        options.ReadString(QStringLiteral("gui.live.graph.penimage"), QStringLiteral(".\\pen.png")));
    if (!penFile.isEmpty() && QFileInfo(penFile).isFile()) {
        const QImage pen(penFile);
        if (!pen.isNull()) {
            // A loaded pen image sets the pen's vertical offset from its height and the lines'
            // offset, in absolute units, from its width.
            FGraph->SetPenPicture(pen);
            FGraph->SetPenVertOffset(pen.height() - 1);
            FGraph->SetLineOffset(pen.width());
            FGraph->SetLineOffsetUnit(jluAbsolute);
        }
    }

    const int fontSize = options.ReadInteger(QStringLiteral("gui.global.fontsize"), 12);
    // A font size of 0 or less leaves both fonts as they are.
    if (fontSize > 0) {
        QFont font = FGraph->font();
        font.setPointSize(fontSize);
        FGraph->setFont(font);
        font = FElementList->font();
        font.setPointSize(fontSize);
        FElementList->setFont(font);
    }

    // Rows and lines must exist before the widths below are measured.
    CreateElements();
    // The list shows its labels and room for the values: a running time of many hours
    // where the page has one, else some 16 characters.
    FElementList->resizeColumnToContents(0);
    const QFontMetrics listMetrics = FElementList->fontMetrics();
    // At an average character width of 7 px the base room is 112 px. A time element raises it to
    // the text for 359940 seconds plus two characters.
    int valueWidth = listMetrics.averageCharWidth() * 16;
    for (const auto& element : FSpec->Live()->Elements()) {
        if (element->SpecType() == etTime)
            valueWidth = std::max(valueWidth, listMetrics.horizontalAdvance(
                                                  QxTimeUtils::SecondsToRuntimeString(99 * 3600 + 59 * 60)) +
                                                  listMetrics.averageCharWidth() * 2);
    }
    const int listWidth = std::max(250, FElementList->columnWidth(0) + valueWidth);
    // The options column is never narrower than its texts need at the font in use, beside
    // the scroll bar: where the page is narrow, the list and the graph give up their room
    // (the user can still close the column with the splitter).
    const int optionsWidth = FOptionsContent->minimumSizeHint().width() +
                             FOptionsScrollBox->verticalScrollBar()->sizeHint().width() +
                             2 * FOptionsScrollBox->frameWidth();
    FRightPanel->setMinimumWidth(optionsWidth);
    // The graph starts at 400 and the options column at 162 or more. The stretch factors give
    // later growth to the graph.
    FSplitter->setSizes({listWidth, 400, std::max(162, optionsWidth)});
}

TLiveDeviceGUIFrame::~TLiveDeviceGUIFrame()
{
    // The line panels first: they let go of their lines before the graph frees its own.
    FLineFrames.clear();
    // Frees the options column, and with it the line frames inside it, before the base destructor
    // frees the graph among its children.
    delete FOptionsScrollBox;
    FOptionsScrollBox = nullptr;
}

void TLiveDeviceGUIFrame::CreateComponents()
{
    FStatusImages = CreateDeviceGUIStatusImages(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 6, 7, 8);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setHandleWidth(5);
    layout->addWidget(FSplitter);

    FLeftPanel = new QWidget(FSplitter);
    auto* leftLayout = new QVBoxLayout(FLeftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    FElementList = new QTreeWidget(FLeftPanel);
    FElementList->setColumnCount(2);
    FElementList->setHeaderHidden(true);
    FElementList->setRootIsDecorated(false);
    FElementList->setItemsExpandable(false);
    FElementList->setIndentation(0);
    FElementList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FElementList->setSelectionMode(QAbstractItemView::SingleSelection);
    FElementList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FElementList->setUniformRowHeights(false);
    FElementList->header()->setStretchLastSection(true);
    FElementList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The delegate hands back the role's integer, which is cast back to the row's element for
    // painting.
    FElementList->setItemDelegate(new TDeviceGUIValueDelegate(
        this, kElementRole, [this](QPainter* APainter, const QRect& ACell, quintptr AItem) {
            ElementListAdvancedCustomDrawItem(APainter, ACell,
                                              reinterpret_cast<const TDeviceSpecLiveElement*>(AItem));
        }));
    leftLayout->addWidget(FElementList);

    FCenterPanel = new QWidget(FSplitter);
    FCenterPanel->setMinimumWidth(8);
    auto* centerLayout = new QVBoxLayout(FCenterPanel);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    FGraph = new TJvSimScope(FCenterPanel);
    FGraph->SetActive(true);
    FGraph->SetInterval(0);
    FGraph->SetBaseColor(clBlack);
    FGraph->SetBaseLine(0);
    FGraph->SetColor(kGraphColor);
    FGraph->SetGridColor(kGraphGridColor);
    FGraph->SetDisplayUnits(jduPixels);
    centerLayout->addWidget(FGraph);

    FRightPanel = new QWidget(FSplitter);
    auto* rightLayout = new QVBoxLayout(FRightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    FOptionsScrollBox = new QScrollArea(FRightPanel);
    FOptionsScrollBox->setWidgetResizable(true);
    FOptionsScrollBox->setFrameShape(QFrame::NoFrame);
    FOptionsScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rightLayout->addWidget(FOptionsScrollBox);
    // Created without a parent; setWidget below hands it to the scroll area.
    FOptionsContent = new QWidget;
    auto* optionsLayout = new QVBoxLayout(FOptionsContent);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(0);
    FOptionsGroupBox = new QGroupBox(SOptions(), FOptionsContent);
    auto* groupLayout = new QVBoxLayout(FOptionsGroupBox);
    groupLayout->setContentsMargins(8, 8, 8, 8);
    groupLayout->setSpacing(4);
    FSpeedComboBox = new TQxComboBox(FOptionsGroupBox);
    AddBoundComboBox(groupLayout, FSpeedComboBox, SSpeedCaption());
    QStringList values;
    for (const TSpeedEntry& speed : kSpeeds) {
        FSpeedComboBox->addItem(QCoreApplication::translate("ULiveDeviceGUI", speed.Text));
        values.append(QString::fromLatin1(speed.Value));
    }
    FSpeedComboBox->SetValues(values);
    groupLayout->addSpacing(4);
    FLineStyleComboBox = new TQxComboBox(FOptionsGroupBox);
    AddBoundComboBox(groupLayout, FLineStyleComboBox, SLineStyleCaption());
    FLineStyleComboBox->addItem(SOverlapping());
    FLineStyleComboBox->addItem(SSeparate());
    // Overlapping returns "1", so Bands gives one shared band. Separate returns an empty value,
    // which Bands turns into the line count: one band per line.
    FLineStyleComboBox->SetValues({QStringLiteral("1"), QString()});
    optionsLayout->addWidget(FOptionsGroupBox);
    optionsLayout->addStretch(1);
    FOptionsScrollBox->setWidget(FOptionsContent);

    FSplitter->addWidget(FLeftPanel);
    FSplitter->addWidget(FCenterPanel);
    FSplitter->addWidget(FRightPanel);
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    FSplitter->setStretchFactor(2, 0);
    // Placeholder sizes until the constructor has measured the contents.
    FSplitter->setSizes({250, 400, 162});
    FLeftPanel->setMinimumWidth(1);
    // Only the user's own moves fire this; from then on the list keeps the user's width.
    QObject::connect(FSplitter, &QSplitter::splitterMoved, this, [this] { FListWidthByUser = true; });

    // activated reports only the user's choices, so restoring the indexes in the constructor
    // writes nothing back.
    QObject::connect(FSpeedComboBox, &QComboBox::activated, this,
                     [this] { QxGuard([this] { SpeedComboBoxSelect(FSpeedComboBox); }); });
    QObject::connect(FLineStyleComboBox, &QComboBox::activated, this,
                     [this] { QxGuard([this] { LineStyleComboBoxSelect(FLineStyleComboBox); }); });
}

void TLiveDeviceGUIFrame::CreateElements()
{
    const TDeviceSpecLive& live = *FSpec->Live();
    // Group 0 has no header: its rows come first, at the top level. Each element group
    // gets a header row with its rows below.
    QList<QTreeWidgetItem*> groups;
    // Slot 0 stands for group 0, so the index of a named group is IndexByName + 1; an index of -1
    // lands at the top level.
    groups.append(nullptr);
    for (const auto& group : live.ElementGroups()) {
        auto* header = new QTreeWidgetItem(QStringList{group->SpecLabel()});
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = FElementList->font();
        font.setBold(true);
        header->setFont(0, font);
        header->setForeground(0, QColor(0x1E, 0x39, 0x8D));
        groups.append(header);
    }
    QVBoxLayout* optionsLayout = static_cast<QVBoxLayout*>(FOptionsContent->layout());
    for (const auto& element : live.Elements()) {
        switch (element->SpecType()) {
        // Unknown elements get neither a row nor a line.
        case etUnknown:
            break;
        case etGraph: {
            TJvScopeLine* line = FGraph->Lines().Add();
            line->SetData(element.get());
            line->SetPosition(0);
            line->SetPositionUnit(jluAbsolute);
            auto* frame = new TLiveGraphLineFrame(FOptionsContent, element.get(), line);
            frame->setObjectName(QString());
            // Inserted before the stretch that closes the options layout, so the line panels sit
            // under the options box in element order.
            optionsLayout->insertWidget(optionsLayout->count() - 1, frame);
            FLineFrames.append(frame);
            break;
        }
        default: {
            const int group = live.ElementGroups().IndexByName(element->SpecGroup()) + 1;
            auto* item = new QTreeWidgetItem(QStringList{element->SpecLabel(), QString()});
            item->setData(0, kElementRole, QVariant::fromValue(quintptr(element.get())));
            if (groups[group])
                groups[group]->addChild(item);
            else
                FElementList->addTopLevelItem(item);
            break;
        }
        }
    }
    // Groups without rows are not shown.
    for (QTreeWidgetItem* header : groups) {
        if (!header)
            continue;
        if (header->childCount() == 0) {
            delete header;
            continue;
        }
        FElementList->addTopLevelItem(header);
        header->setFirstColumnSpanned(true);
        header->setExpanded(true);
    }
}

TDeviceSpecLiveElement* TLiveDeviceGUIFrame::ItemElement(const QTreeWidgetItem* AItem)
{
    return AItem ? reinterpret_cast<TDeviceSpecLiveElement*>(AItem->data(0, kElementRole).value<quintptr>())
                 : nullptr;
}

int TLiveDeviceGUIFrame::RefreshSpeed() const
{
    // A value that is not a number gives 0.
    return StrToIntDef(FSpeedComboBox->ValueBySelected(), 0);
}

int TLiveDeviceGUIFrame::Bands() const
{
    // "1" gives one band; an empty value gives one band per line.
    return StrToIntDef(FLineStyleComboBox->ValueBySelected(), FGraph->Lines().Count());
}

int TLiveDeviceGUIFrame::GraphPosition(double AValue, int ALineIndex, int ALineCount, double ARange,
                                       int ABands) const
{
    // A zero range, no bands or a value that is NaN or infinite puts the line at 0, with no
    // division by zero.
    if (ARange == 0 || ABands <= 0 || !std::isfinite(AValue))
        return 0;
    const double penWidth = FGraph->PenWidth();
    const double h = double(FGraph->Maximum() - 2 * FGraphSpace) / ABands;
    // The first lines take the upper bands. Lines beyond the bands share the top one, and with one
    // band every line uses band 0.
    const int k = std::min(ABands - 1, ALineCount - 1 - ALineIndex);
    const double position = (h - penWidth) * AValue / ARange + k * h + penWidth / 2;
    // Far-off values are clamped before the conversion; they lie outside the graph anyway.
    return int(std::nearbyint(std::clamp(position, -1e9, 1e9))) + FGraphSpace;
}

void TLiveDeviceGUIFrame::RefreshLiveData(const TLiveDataRecord& AData)
{
    // The frame keeps its own copy because the delegate paints from it later, outside this call.
    FData->Assign(AData);
    const bool available = FData->DataAvailable();
    QTreeWidgetItemIterator it(FElementList);
    for (; *it; ++it) {
        const TDeviceSpecLiveElement* element = ItemElement(*it);
        if (!element)
            continue;
        // An empty record clears every value text and puts every line at 0.
        if (!available) {
            (*it)->setText(1, QString());
            continue;
        }
        switch (element->SpecType()) {
        case etNumber:
        case etTime:
        case etList:
            (*it)->setText(1, FData->ElementToStr(*element));
            break;
        // Other element types keep their text.
        default:
            break;
        }
    }
    // Repaints the cells the delegate draws from the new data.
    FElementList->viewport()->update();
    if (available)
        FitValueColumn();

    const int bands = Bands();
    const TJvScopeLines& lines = FGraph->Lines();
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        TJvScopeLine* line = lines[i];
        const auto* element = static_cast<const TDeviceSpecLiveElement*>(line->Data());
        // A line without an element is put at 0.
        if (!available || !element) {
            line->SetPosition(0);
            continue;
        }
        const int index = element->SpecDataIndex();
        line->SetPosition(GraphPosition(FData->GetValue(index), i, count, line->Range(), bands));
        line->SetText(FData->ValueAsString(index));
    }
    FGraph->UpdateScope();
}

void TLiveDeviceGUIFrame::FitValueColumn()
{
    // Once the user has moved the splitter, the list keeps the user's width.
    if (FListWidthByUser || !FElementList->isVisible())
        return;
    int needed = 0;
    for (QTreeWidgetItemIterator it(FElementList); *it; ++it) {
        if (ItemElement(*it) && !(*it)->text(1).isEmpty())
            needed =
                std::max(needed, FElementList->sizeHintForIndex(FElementList->indexFromItem(*it, 1)).width());
    }
    // Needing 120 px with a section of 100 gives 20 missing: sizes {250, 400, 162} become {270,
    // 380, 162}. The centre shrinks down to its minimum of 8, and the list only grows here.
    const int missing = needed - FElementList->header()->sectionSize(1);
    QList<int> sizes = FSplitter->sizes();
    if (missing <= 0 || sizes.size() < 3)
        return;
    sizes[0] += missing;
    sizes[1] = std::max(FCenterPanel->minimumWidth(), sizes[1] - missing);
    FSplitter->setSizes(sizes);
}

void TLiveDeviceGUIFrame::ElementListAdvancedCustomDrawItem(QPainter* APainter, const QRect& ACell,
                                                            const TDeviceSpecLiveElement* AElement) const
{
    // Without data, or while the record lacks the field, the cell is left unpainted; its text was
    // cleared as well.
    if (!FData->DataAvailable())
        return;
    const int index = AElement->SpecDataIndex();
    if (!FData->ValueAvailable(index))
        return;
    DrawDeviceGUIValueCell(APainter, ACell, FStatusImages, FElementList->palette().color(QPalette::Text),
                           QColor(), *AElement, FData->GetValue(index));
}

void TLiveDeviceGUIFrame::SpeedComboBoxSelect(QObject*)
{
    if (TSpecGUIOptions* view = FSpec->GUIOptions())
        view->WriteInteger(kSpeedKey, FSpeedComboBox->ItemIndex());
    if (OnSpeedChanged)
        OnSpeedChanged(this);
}

void TLiveDeviceGUIFrame::LineStyleComboBoxSelect(QObject*)
{
    // Only stored: the next RefreshLiveData applies the style through Bands.
    if (TSpecGUIOptions* view = FSpec->GUIOptions())
        view->WriteInteger(kGraphStyleKey, FLineStyleComboBox->ItemIndex());
}

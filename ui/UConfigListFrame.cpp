#include "UConfigListFrame.h"

#include "UConfigListEditor.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

enum TIconKind
{
    ikAdd,
    ikDelete,
    ikEdit
};

// The tool bar's pictures, 32 x 32, drawn in the program's colours; the disabled forms
// come from the icon itself.
QIcon MakeIcon(TIconKind AKind)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (AKind) {
    case ikAdd:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2E, 0x9E, 0x3A));
        painter.drawRoundedRect(QRectF(13, 4, 6, 24), 2, 2);
        painter.drawRoundedRect(QRectF(4, 13, 24, 6), 2, 2);
        break;
    case ikDelete:
        painter.setPen(QPen(QColor(0xC8, 0x28, 0x28), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(24, 24));
        painter.drawLine(QPointF(24, 8), QPointF(8, 24));
        break;
    case ikEdit: {
        painter.translate(16, 16);
        painter.rotate(45);
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        painter.setBrush(QColor(0xF0, 0xB4, 0x28));
        painter.drawRect(QRectF(-4, -13, 8, 19));
        QPainterPath tip;
        tip.moveTo(-4, 6);
        tip.lineTo(4, 6);
        tip.lineTo(0, 13);
        tip.closeSubpath();
        painter.setBrush(QColor(0xE8, 0xD0, 0xA8));
        painter.drawPath(tip);
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

// A row of the list: ordered by the natural comparison of the fill-level captions, so
// that "9" comes before "10".
class TEntryItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& AOther) const override
    {
        return QxStringUtils::NaturalCompareText(text(0), AOther.text(0)) < 0;
    }
};

} // namespace

TConfigListFrame::TConfigListFrame(QWidget* AParent) : QFrame(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    FToolBar = new QToolBar(this);
    FToolBar->setIconSize(QSize(32, 32));
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    auto makeButton = [this](TIconKind AKind, const QString& AText) {
        auto* button = new QToolButton(FToolBar);
        button->setIcon(MakeIcon(AKind));
        button->setText(AText);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        FToolBar->addWidget(button);
        return button;
    };
    FAddButton = makeButton(ikAdd, SConfigListAdd());
    FDeleteButton = makeButton(ikDelete, SConfigListDelete());
    FEditButton = makeButton(ikEdit, SConfigListEdit());
    layout->addWidget(FToolBar);

    FEntryList = new QTreeWidget(this);
    FEntryList->setColumnCount(2);
    FEntryList->setHeaderLabels({SConfigListFillLevel(), SConfigListResistance()});
    FEntryList->setColumnWidth(0, 150);
    FEntryList->setColumnWidth(1, 150);
    FEntryList->header()->setStretchLastSection(false);
    FEntryList->setRootIsDecorated(false);
    FEntryList->setItemsExpandable(false);
    FEntryList->setUniformRowHeights(true);
    FEntryList->setSelectionMode(QAbstractItemView::SingleSelection);
    FEntryList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FEntryList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FEntryList->setSortingEnabled(false);
    layout->addWidget(FEntryList, 1);

    connect(FAddButton, &QToolButton::clicked, this, [this] { QxGuard([this] { AddButtonClick(); }); });
    connect(FEditButton, &QToolButton::clicked, this, [this] { QxGuard([this] { EditButtonClick(); }); });
    connect(FDeleteButton, &QToolButton::clicked, this, [this] { QxGuard([this] { DeleteButtonClick(); }); });
    connect(FEntryList, &QTreeWidget::itemDoubleClicked, this, [this] { FEditButton->click(); });
    connect(FEntryList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    UpdateButtons();
}

void TConfigListFrame::SetBgColor(TColor AColor)
{
    const QColor color = ColorToQColor(AColor);
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(FToolBar)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        palette.setColor(QPalette::Button, color);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

TConfigListEditor& TConfigListFrame::Editor()
{
    return FEditor ? *FEditor : ConfigListEditor();
}

bool TConfigListFrame::IIsValueAvailable()
{
    // The frame's own enabled state: the window around it is disabled while the wait
    // dialog shows, as during the session check before a write. A list that lacks entries
    // of the device would replace the device's list by a shorter one.
    return !testAttribute(Qt::WA_ForceDisabled) && FEntryList->topLevelItemCount() > 0 && FValueID > 0 &&
           !FIncomplete;
}

QString TConfigListFrame::IGetValue(int AIndex)
{
    if (AIndex == 0)
        return QString::number(FEntryList->topLevelItemCount());
    if (AIndex >= 1 && AIndex - 1 < FEntryList->topLevelItemCount())
        return ValueText(EntryBits(FEntryList->topLevelItem(AIndex - 1)));
    return QStringLiteral("0");
}

bool TConfigListFrame::ISetValue(int AIndex, const QString& AValue)
{
    if (AValue.isEmpty())
        return false;
    if (AIndex == 0) {
        const TConfigValue count = ValueOf(ValueBits(AValue));
        FSettedCount = int(std::clamp<TConfigValue>(count, 0, MaxEntries));
        FEntryList->clear();
        FIncomplete = FSettedCount > 0;
    } else if (AIndex >= 1 && AIndex - 1 < FSettedCount && FEntryList->topLevelItemCount() < MaxEntries) {
        // A value handed over in the other signedness gives the same bits.
        AddEntry(ValueBits(AValue));
        if (FEntryList->topLevelItemCount() >= FSettedCount)
            FIncomplete = false;
    }
    UpdateButtons();
    return true;
}

void TConfigListFrame::IClearValue(int)
{
    FEntryList->clear();
    FIncomplete = false;
    UpdateButtons();
}

QList<QPair<int, int>> TConfigListFrame::Entries() const
{
    QList<QPair<int, int>> result;
    for (int i = 0; i < FEntryList->topLevelItemCount(); ++i) {
        const uint64_t bits = EntryBits(FEntryList->topLevelItem(i));
        result.append({int(bits & 0xFFFF), int(bits >> 16 & 0xFFFF)});
    }
    return result;
}

QSize TConfigListFrame::minimumSizeHint() const
{
    // The tool bar's buttons show whole.
    return QSize(std::max(FToolBar->sizeHint().width(), 300), sizeHint().height());
}

QSize TConfigListFrame::sizeHint() const
{
    // The tool bar and about eight rows.
    const int rows = FEntryList->header()->sizeHint().height() + 8 * (fontMetrics().height() + 6) + 4;
    return QSize(std::max(FToolBar->sizeHint().width(), 320), FToolBar->sizeHint().height() + 8 + rows);
}

void TConfigListFrame::AddButtonClick()
{
    if (FEntryList->topLevelItemCount() >= MaxEntries)
        return;
    TConfigListEditor& editor = Editor();
    if (!editor.Execute(true))
        return;
    AddEntry(PairBits(editor.FillLevel(), editor.Resistance()));
    Sort();
    UpdateButtons();
    // The user's edits count as changes of the page, as a new choice in a combo box does.
    FModified = true;
}

void TConfigListFrame::EditButtonClick()
{
    QTreeWidgetItem* item = FEntryList->currentItem();
    if (!item || !item->isSelected())
        return;
    TConfigListEditor& editor = Editor();
    const uint64_t bits = EntryBits(item);
    const int fillLevel = int(bits & 0xFFFF);
    const int resistance = int(bits >> 16 & 0xFFFF);
    editor.SetFillLevel(fillLevel);
    editor.SetResistance(resistance);
    if (!editor.Execute(false))
        return;
    // Only a different fill level or resistance changes the list; an entry confirmed as
    // it was is none and keeps its whole value. A changed entry is the pair the user set.
    if (editor.FillLevel() == fillLevel && editor.Resistance() == resistance)
        return;
    SetEntry(item, PairBits(editor.FillLevel(), editor.Resistance()));
    Sort();
    FModified = true;
}

void TConfigListFrame::DeleteButtonClick()
{
    QTreeWidgetItem* item = FEntryList->currentItem();
    if (!item || !item->isSelected())
        return;
    delete item;
    UpdateButtons();
    FModified = true;
}

void TConfigListFrame::UpdateButtons()
{
    const bool selected = !FEntryList->selectedItems().isEmpty();
    FDeleteButton->setEnabled(selected);
    FEditButton->setEnabled(selected);
    // A list holds at most 15 entries: the add command stops there.
    const bool full = FEntryList->topLevelItemCount() >= MaxEntries;
    FAddButton->setEnabled(!full);
    FAddButton->setToolTip(full ? Format(SConfigListFull(), MaxEntries) : QString());
}

int TConfigListFrame::KeptSize() const
{
    // A list narrower than a pair keeps its pairs whole; the write refuses what the
    // device's size cannot hold.
    return std::clamp(FValueSize, 4, 8);
}

uint64_t TConfigListFrame::ValueBits(const QString& AText) const
{
    // Any value of the list's size, signed or unsigned.
    const int bits = KeptSize() * 8;
    const TConfigValue limit = TConfigValue(1) << bits;
    TConfigValue value;
    if (!TryStrToDeviceValue(AText, value) || value < -limit / 2 || value >= limit)
        throw EConvertError(Format(SInvalidInteger(), AText));
    const uint64_t mask = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1;
    return uint64_t(value) & mask;
}

TConfigValue TConfigListFrame::ValueOf(uint64_t ABits) const
{
    const int bits = KeptSize() * 8;
    TConfigValue value = ABits;
    if (FValueSigned && (ABits >> (bits - 1) & 1) != 0)
        value -= TConfigValue(1) << bits;
    return value;
}

QString TConfigListFrame::ValueText(uint64_t ABits) const
{
    return ConfigValueToStr(ValueOf(ABits));
}

uint64_t TConfigListFrame::PairBits(int AFillLevel, int AResistance)
{
    return uint64_t(uint16_t(AFillLevel)) | uint64_t(uint16_t(AResistance)) << 16;
}

void TConfigListFrame::AddEntry(uint64_t ABits)
{
    auto* item = new TEntryItem;
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FEntryList->addTopLevelItem(item);
    SetEntry(item, ABits);
}

void TConfigListFrame::SetEntry(QTreeWidgetItem* AItem, uint64_t ABits)
{
    AItem->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(ABits));
    const bool pair = IsPair(ABits);
    AItem->setText(0, pair ? QString::number(ABits & 0xFFFF) : ValueText(ABits));
    AItem->setText(1, pair ? QString::number(ABits >> 16 & 0xFFFF) : QString());
    ShowEntry(AItem);
}

bool TConfigListFrame::IsPair(uint64_t ABits)
{
    return ABits >> 32 == 0;
}

void TConfigListFrame::ShowEntry(QTreeWidgetItem* AItem)
{
    // An entry that holds more than a pair shows its whole value across the row.
    const bool pair = IsPair(EntryBits(AItem));
    AItem->setTextAlignment(0, (pair ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    AItem->setFirstColumnSpanned(!pair);
}

uint64_t TConfigListFrame::EntryBits(const QTreeWidgetItem* AItem)
{
    return AItem->data(0, Qt::UserRole).toULongLong();
}

void TConfigListFrame::Sort()
{
    // A stable insertion sort: the natural comparison is no strict weak ordering for every
    // pair of texts, and the lists are short.
    QTreeWidgetItem* current = FEntryList->currentItem();
    QList<QTreeWidgetItem*> items;
    while (FEntryList->topLevelItemCount() > 0)
        items.append(FEntryList->takeTopLevelItem(0));
    for (qsizetype i = 1; i < items.size(); ++i) {
        QTreeWidgetItem* item = items[i];
        qsizetype j = i;
        while (j > 0 && *item < *items[j - 1]) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
    FEntryList->addTopLevelItems(items);
    // The view forgets a row's span when the row is taken out.
    for (QTreeWidgetItem* item : items)
        ShowEntry(item);
    if (current) {
        FEntryList->setCurrentItem(current);
        current->setSelected(true);
    }
}

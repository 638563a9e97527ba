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

// The run time's conversion of a text to a whole number; anything else raises the
// conversion error.
int64_t ToInteger(const QString& AText)
{
    int64_t value;
    if (!TryStrToInt64(AText, value))
        throw EConvertError(Format(SInvalidInteger(), AText));
    return value;
}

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
    // dialog shows, as during the session check before a write.
    return !testAttribute(Qt::WA_ForceDisabled) && FEntryList->topLevelItemCount() > 0 && FValueID > 0;
}

QString TConfigListFrame::IGetValue(int AIndex)
{
    if (AIndex == 0)
        return QString::number(FEntryList->topLevelItemCount());
    if (AIndex >= 1 && AIndex - 1 < FEntryList->topLevelItemCount()) {
        const QTreeWidgetItem* item = FEntryList->topLevelItem(AIndex - 1);
        const uint32_t fillLevel = uint32_t(EntryNumber(item, 0)) & 0xFFFF;
        const uint32_t resistance = uint32_t(EntryNumber(item, 1)) & 0xFFFF;
        return QString::number(fillLevel | resistance << 16);
    }
    return QStringLiteral("0");
}

bool TConfigListFrame::ISetValue(int AIndex, const QString& AValue)
{
    if (AValue.isEmpty())
        return false;
    if (AIndex == 0) {
        const int64_t count = ToInteger(AValue);
        if (count < std::numeric_limits<int32_t>::min() || count > std::numeric_limits<int32_t>::max())
            throw EConvertError(Format(SInvalidInteger(), AValue));
        FSettedCount = int(count);
        FEntryList->clear();
    } else if (AIndex >= 1 && AIndex - 1 < FSettedCount && FEntryList->topLevelItemCount() < MaxEntries) {
        // The packed entry is an unsigned 32-bit number; a device that hands it over as a
        // signed one gives the same bits.
        const int64_t value = ToInteger(AValue);
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
            throw EConvertError(Format(SInvalidInteger(), AValue));
        const uint32_t packed = uint32_t(value);
        AddEntry(QString::number(packed & 0xFFFF), QString::number(packed >> 16));
    }
    UpdateButtons();
    return true;
}

void TConfigListFrame::IClearValue(int)
{
    FEntryList->clear();
    UpdateButtons();
}

QList<QPair<int, int>> TConfigListFrame::Entries() const
{
    QList<QPair<int, int>> result;
    for (int i = 0; i < FEntryList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = FEntryList->topLevelItem(i);
        result.append({int(EntryNumber(item, 0)), int(EntryNumber(item, 1))});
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
    AddEntry(QString::number(editor.FillLevel()), QString::number(editor.Resistance()));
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
    const int fillLevel = int(EntryNumber(item, 0));
    const int resistance = int(EntryNumber(item, 1));
    editor.SetFillLevel(fillLevel);
    editor.SetResistance(resistance);
    if (!editor.Execute(false))
        return;
    // Only a different fill level or resistance changes the list; an entry confirmed as
    // it was is none.
    if (editor.FillLevel() == fillLevel && editor.Resistance() == resistance)
        return;
    item->setText(0, QString::number(editor.FillLevel()));
    item->setText(1, QString::number(editor.Resistance()));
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

void TConfigListFrame::AddEntry(const QString& AFillLevel, const QString& AResistance)
{
    auto* item = new TEntryItem(QStringList{AFillLevel, AResistance});
    item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FEntryList->addTopLevelItem(item);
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
    if (current) {
        FEntryList->setCurrentItem(current);
        current->setSelected(true);
    }
}

int TConfigListFrame::EntryNumber(const QTreeWidgetItem* AItem, int AColumn)
{
    const int64_t value = ToInteger(AItem->text(AColumn));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EConvertError(Format(SInvalidInteger(), AItem->text(AColumn)));
    return int(value);
}

/*
 * Implements a grouped report list on top of QTreeWidget. Group headers are top-level items and
 * each row is a child item under the header of its group. FRows holds every row by its index,
 * whether or not the row is currently in the tree. A row whose group does not exist is kept aside
 * outside the tree, and AddGroup attaches it once a group of its ID appears, placed by the
 * sequence number it got when added. UpdateGroups hides headers without rows, and selection
 * reports to OnSelectionChanged are held back between BeginGroupUpdate and the matching
 * EndGroupUpdate, so a batch of group edits reports at most once.
 */
#include "UGroupedListView.h"

#include "UQxGraphicUtils.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Item data: a row carries its group ID and the number that orders it within its group.
constexpr int RowRole = Qt::UserRole;
constexpr int GroupIDRole = Qt::UserRole + 1;
// Strictly increasing over the list's lifetime, so a row re-attached after its group comes back
// returns to its place among the rows added before and after it.
constexpr int SequenceRole = Qt::UserRole + 2;

// Only row items set RowRole to true; group headers never set it, and nullptr is not a row.
bool IsRowItem(const QTreeWidgetItem* AItem)
{
    return AItem && AItem->data(0, RowRole).toBool();
}

// Draws a group header as the desktop's grouped lists do: the header text in bold in the
// link colour, followed by a thin line to the right edge.
class TGroupHeaderDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override
    {
        // Rows (children, or anything marked with RowRole) are painted by the default delegate;
        // only top-level header items get the bold text and the line.
        if (AIndex.parent().isValid() || AIndex.data(RowRole).toBool()) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        APainter->save();
        QFont font = AOption.font;
        font.setBold(true);
        APainter->setFont(font);
        const QColor colour = AOption.palette.color(QPalette::Link);
        APainter->setPen(colour);
        // The text is inset 4 px on each side; drawText reports in used the rectangle the text
        // actually took, and the line starts from that rectangle.
        const QRect area = AOption.rect.adjusted(4, 0, -4, 0);
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        QRect used;
        APainter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text, &used);
        const int y = area.center().y() + 1;
        // The line starts 8 px after the text and is drawn only if it would still have length.
        // With text ending at x 120 in an area ending at 400, it runs from 128 to 400, one pixel
        // below the vertical centre, at alpha 90 of 255.
        if (used.right() + 8 < area.right()) {
            QColor line = colour;
            line.setAlpha(90);
            APainter->setPen(line);
            APainter->drawLine(used.right() + 8, y, area.right(), y);
        }
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        const bool header = !AIndex.parent().isValid() && !AIndex.data(RowRole).toBool();
        // Headers get 6 px of extra height and rows 2 px, which spaces the groups apart.
        size.setHeight(size.height() + (header ? 6 : 2));
        return size;
    }
};

} // namespace

TGroupedListView::TGroupedListView(QWidget* AParent) : QTreeWidget(AParent)
{
    // Starts without columns; AddColumn appends each column with its given width.
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new TGroupHeaderDelegate(this));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    // The selection stays visible when the focus leaves the list.
    QPalette colours = palette();
    // Copying the active highlight colours into the inactive group keeps the selection drawn the
    // same when the focus moves away.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &TGroupedListView::SelectionChanged);
    // A double-click on a group header maps to -1 and is not reported.
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* AItem, int) {
        const int row = RowOfItem(AItem);
        if (row >= 0 && OnRowDoubleClicked)
            OnRowDoubleClicked(row);
    });
}

TGroupedListView::~TGroupedListView()
{
    // Set first so that SelectionChanged reports nothing while the items are torn down.
    FDestroying = true;
    OnSelectionChanged = nullptr;
    // Rows kept aside belong to no tree.
    for (QTreeWidgetItem* row : FRows)
        if (!row->treeWidget())
            delete row;
}

void TGroupedListView::AddColumn(const QString& ACaption, int AWidth)
{
    const int column = columnCount();
    setColumnCount(column + 1);
    headerItem()->setText(column, ACaption);
    // A negative width is stored as 0, so in FitColumnsToContents and ColumnsWidth such a column
    // has no floor of its own.
    FColumnWidths.append(std::max(AWidth, 0));
    if (AWidth >= 0)
        header()->resizeSection(column, AWidth);
}

void TGroupedListView::FitColumnsToContents()
{
    for (int column = 0; column < columnCount(); ++column) {
        // The floor is the larger of the AddColumn width and the header caption's need. Only rows
        // currently in the tree can widen a column; rows kept aside are ignored.
        int width = std::max(FColumnWidths.value(column), header()->sectionSizeHint(column));
        for (QTreeWidgetItem* row : FRows) {
            if (row->treeWidget())
                width = std::max(width, sizeHintForIndex(indexFromItem(row, column)).width());
        }
        header()->resizeSection(column, width);
    }
}

int TGroupedListView::ColumnsWidth() const
{
    // Example: a frame width of 1, a scroll bar hint of 17 and columns of 100 and 200 give 2 + 17
    // + 300 = 319.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < columnCount(); ++column)
        width += std::max(FColumnWidths.value(column), header()->sectionSize(column));
    return width;
}

// ---------------------------------------------------------------------------------------
// Groups

void TGroupedListView::BeginGroupUpdate()
{
    // Only the outermost Begin records the selection; nested calls just count.
    if (FGroupUpdate++ == 0)
        FKeptSelection = SelectedRow();
}

void TGroupedListView::EndGroupUpdate()
{
    // An End without a matching Begin is ignored. With two nested Begins, the first End only drops
    // the count to 1, and the second End does the work.
    if (FGroupUpdate == 0 || --FGroupUpdate > 0)
        return;
    UpdateGroups();
    // A selected row whose group came back stays selected.
    if (FKeptSelection >= 0 && FKeptSelection < RowCount() && FRows[size_t(FKeptSelection)]->treeWidget()) {
        // Blocked so that the reselection is not reported on its own; the check below reports once
        // if the row differs.
        const QSignalBlocker blocker(this);
        SetSelectedRow(FKeptSelection);
    }
    // Reports once if the batch changed the selection, for example to -1 when the kept row's group
    // was deleted and not added again.
    if (SelectedRow() != FKeptSelection)
        SelectionChanged();
}

int TGroupedListView::GroupID(int AIndex) const
{
    // at throws std::out_of_range for an index outside the groups; GroupHeader, GroupVisible,
    // DeleteGroup and MoveGroup behave the same way.
    return FGroups.at(size_t(AIndex)).ID;
}

QString TGroupedListView::GroupHeader(int AIndex) const
{
    return FGroups.at(size_t(AIndex)).Item->text(0);
}

bool TGroupedListView::GroupVisible(int AIndex) const
{
    return !FGroups.at(size_t(AIndex)).Item->isHidden();
}

int TGroupedListView::IndexOfGroup(int AGroupID) const
{
    for (size_t i = 0; i < FGroups.size(); ++i)
        if (FGroups[i].ID == AGroupID)
            return int(i);
    return -1;
}

void TGroupedListView::DeleteGroup(int AIndex)
{
    const TGroup group = FGroups.at(size_t(AIndex));
    const int selected = SelectedRow();
    FGroups.erase(FGroups.begin() + AIndex);
    // The header is deleted after takeChildren, so its rows stay alive but have no tree. FRows
    // still holds them, so no row index changes.
    QTreeWidgetItem* item = takeTopLevelItem(indexOfTopLevelItem(group.Item));
    if (item) {
        // The rows are kept aside until their group comes back.
        const QList<QTreeWidgetItem*> rows = item->takeChildren();
        delete item;
    }
    if (selected >= 0 && FRows[size_t(selected)]->treeWidget())
        SetSelectedRow(selected);
    UpdateGroups();
}

void TGroupedListView::AddGroup(const QString& AHeader, int AGroupID)
{
    auto* item = new QTreeWidgetItem(QStringList{AHeader});
    addTopLevelItem(item);
    FGroups.push_back({AGroupID, item});
    // Set up after insertion, since spanning and expansion act through the tree the item is in.
    SetUpGroupItem(item);
    // Each row kept aside with this ID is attached now, in its place by sequence.
    for (QTreeWidgetItem* row : FRows)
        if (!row->treeWidget() && row->data(0, GroupIDRole).toInt() == AGroupID)
            AttachRow(row);
    UpdateGroups();
}

void TGroupedListView::MoveGroup(int AFrom, int ATo)
{
    if (AFrom == ATo)
        return;
    const TGroup group = FGroups.at(size_t(AFrom));
    const int selected = SelectedRow();
    FGroups.erase(FGroups.begin() + AFrom);
    // Clamped to the size after the erase, so a target past the end moves the group to the end.
    // The tree index is clamped the same way, which keeps both orders equal.
    FGroups.insert(FGroups.begin() + std::clamp(ATo, 0, int(FGroups.size())), group);
    QTreeWidgetItem* item = takeTopLevelItem(indexOfTopLevelItem(group.Item));
    insertTopLevelItem(std::clamp(ATo, 0, topLevelItemCount()), item);
    // Applied again because the item was taken out of the tree and put back.
    SetUpGroupItem(item);
    // Taking the header out of the tree can drop the selection of its rows, so the row that was
    // selected is selected again.
    if (selected >= 0)
        SetSelectedRow(selected);
    UpdateGroups();
}

void TGroupedListView::SetUpGroupItem(QTreeWidgetItem* AItem)
{
    AItem->setFlags(Qt::ItemIsEnabled);
    AItem->setFirstColumnSpanned(true);
    AItem->setExpanded(true);
}

void TGroupedListView::UpdateGroups()
{
    // Deferred while a group update runs; EndGroupUpdate calls it once the outermost update ends.
    if (FGroupUpdate > 0)
        return;
    for (const TGroup& group : FGroups)
        group.Item->setHidden(group.Item->childCount() == 0);
}

// ---------------------------------------------------------------------------------------
// Rows

int TGroupedListView::AddRow(const QStringList& ATexts, int AGroupID)
{
    auto* row = new QTreeWidgetItem(ATexts);
    row->setData(0, RowRole, true);
    row->setData(0, GroupIDRole, AGroupID);
    // The pre-increment makes the first row's sequence 1.
    row->setData(0, SequenceRole, ++FNextSequence);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (FGreyGroups.contains(AGroupID)) {
        const QBrush grey(ColorToQColor(clGrayText));
        for (int column = 0; column < std::max(columnCount(), int(ATexts.size())); ++column)
            row->setForeground(column, grey);
    }
    FRows.push_back(row);
    AttachRow(row);
    UpdateGroups();
    // The index is the row's position in FRows; DeleteRow shifts every later index down by one.
    return int(FRows.size()) - 1;
}

void TGroupedListView::AttachRow(QTreeWidgetItem* ARow)
{
    // A row whose group ID has no group stays outside the tree until AddGroup attaches it.
    const int group = IndexOfGroup(ARow->data(0, GroupIDRole).toInt());
    if (group < 0)
        return;
    QTreeWidgetItem* header = FGroups[size_t(group)].Item;
    const qulonglong sequence = ARow->data(0, SequenceRole).toULongLong();
    // Walks back from the end past children with a larger sequence. With children of sequence 2, 5
    // and 9, a row of sequence 7 stops at position 2, between 5 and 9; a row added last stops at
    // once at the end.
    int position = header->childCount();
    while (position > 0 && header->child(position - 1)->data(0, SequenceRole).toULongLong() > sequence)
        --position;
    header->insertChild(position, ARow);
    // Applied on every attach, so a row kept aside turns grey when its group comes back if that ID
    // is in FGreyGroups at that moment.
    if (FGreyGroups.contains(FGroups[size_t(group)].ID)) {
        const QBrush grey(ColorToQColor(clGrayText));
        for (int column = 0; column < columnCount(); ++column)
            ARow->setForeground(column, grey);
    }
}

void TGroupedListView::DeleteRow(int ARow)
{
    QTreeWidgetItem* row = FRows.at(size_t(ARow));
    // Checked before the deletion, because deleting the item changes what is selected.
    const bool selected = SelectedRow() == ARow;
    {
        // The selection does not pass to a neighbour of the row.
        const QSignalBlocker blocker(this);
        FRows.erase(FRows.begin() + ARow);
        delete row; // leaves its group
        if (selected) {
            clearSelection();
            // Clearing the current item without selecting keeps both the selection and the current
            // item from moving to a neighbour.
            setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
        }
    }
    UpdateGroups();
    // Reports -1 once, after the blocker is gone.
    if (selected)
        SelectionChanged();
}

void TGroupedListView::ClearRows()
{
    const bool hadSelection = SelectedRow() >= 0;
    // Blocked so that no deletion fires its own selection report; one report follows if a row was
    // selected.
    const QSignalBlocker blocker(this);
    std::vector<QTreeWidgetItem*> rows;
    // Swapped out first, so FRows is already empty while the items are deleted.
    rows.swap(FRows);
    for (QTreeWidgetItem* row : rows)
        delete row;
    UpdateGroups();
    if (hadSelection && !FDestroying)
        SelectionChanged();
}

QString TGroupedListView::RowText(int ARow, int AColumn) const
{
    return FRows.at(size_t(ARow))->text(AColumn);
}

void TGroupedListView::SetRowText(int ARow, int AColumn, const QString& AText)
{
    FRows.at(size_t(ARow))->setText(AColumn, AText);
}

int TGroupedListView::RowGroupID(int ARow) const
{
    return FRows.at(size_t(ARow))->data(0, GroupIDRole).toInt();
}

bool TGroupedListView::IsGreyRow(int ARow) const
{
    return FGreyGroups.contains(RowGroupID(ARow));
}

QTreeWidgetItem* TGroupedListView::RowItem(int ARow) const
{
    return FRows.at(size_t(ARow));
}

int TGroupedListView::RowOfItem(const QTreeWidgetItem* AItem) const
{
    if (!IsRowItem(AItem))
        return -1;
    // Linear search, so the cost grows with the number of rows.
    const auto found = std::find(FRows.begin(), FRows.end(), AItem);
    return found == FRows.end() ? -1 : int(found - FRows.begin());
}

int TGroupedListView::SelectedRow() const
{
    // Non-row items are skipped, and the first row found is returned.
    for (QTreeWidgetItem* item : selectedItems()) {
        const int row = RowOfItem(item);
        if (row >= 0)
            return row;
    }
    return -1;
}

void TGroupedListView::SetSelectedRow(int ARow)
{
    // Out-of-range indices and rows kept aside, which have no item in the tree, clear the
    // selection instead.
    if (ARow < 0 || ARow >= RowCount() || !FRows[size_t(ARow)]->treeWidget()) {
        clearSelection();
        return;
    }
    QTreeWidgetItem* row = FRows[size_t(ARow)];
    setCurrentItem(row);
    row->setSelected(true);
    scrollToItem(row);
}

void TGroupedListView::mousePressEvent(QMouseEvent* AEvent)
{
    // A click beside the rows removes the selection.
    if (!itemAt(AEvent->position().toPoint()))
        clearSelection();
    // The base handler still runs, so a click on a row selects it as usual.
    QTreeWidget::mousePressEvent(AEvent);
}

void TGroupedListView::SelectionChanged()
{
    // Nothing is reported during teardown or while a group update runs; EndGroupUpdate reports
    // once at its end.
    if (FDestroying || FGroupUpdate > 0)
        return;
    if (OnSelectionChanged)
        OnSelectionChanged(SelectedRow());
}

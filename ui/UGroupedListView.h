// A read-only report list whose rows are grouped under group headers, as the selection
// and metadata dialogs show their files and entries: each row belongs to a group by ID,
// groups are shown in their order with their rows in the order added, and a group without
// rows is not shown. Rows are selected whole, one at a time, and the selection stays
// visible when the list loses the focus. The product catalogue keeps one group per product
// in a registered list.
#pragma once

#include "UProductsSpec.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <vector>

class TGroupedListView : public QTreeWidget, public IProductsSpecListView
{
    Q_OBJECT
public:
    explicit TGroupedListView(QWidget* AParent = nullptr);
    ~TGroupedListView() override;

    // Appends a column; a width below 0 lets the last column take the rest of the width.
    void AddColumn(const QString& ACaption, int AWidth);
    // Widens every column whose caption or row texts need more than its width at the
    // list's font; a column never becomes narrower than its width given to AddColumn.
    void FitColumnsToContents();
    // The width the list needs to show every column whole (frame and vertical scroll bar
    // included).
    int ColumnsWidth() const;

    // Groups (IProductsSpecListView).
    void BeginGroupUpdate() override;
    void EndGroupUpdate() override;
    int GroupCount() const override { return int(FGroups.size()); }
    int GroupID(int AIndex) const override;
    // Its rows stay and come back when a group of the same ID is added again.
    void DeleteGroup(int AIndex) override;
    void AddGroup(const QString& AHeader, int AGroupID) override;
    void MoveGroup(int AFrom, int ATo) override;
    // The index of the group with that ID; -1 when there is none.
    int IndexOfGroup(int AGroupID) const;
    bool HasGroup(int AGroupID) const { return IndexOfGroup(AGroupID) >= 0; }
    QString GroupHeader(int AIndex) const;
    // The group is shown (it has rows).
    bool GroupVisible(int AIndex) const;

    // The rows of these groups are drawn in the grey text colour of the desktop.
    void SetGreyGroups(const QSet<int>& AGroupIDs) { FGreyGroups = AGroupIDs; }
    bool IsGreyRow(int ARow) const;

    // Rows, by index in the order added.
    int RowCount() const { return int(FRows.size()); }
    // Appends a row to the group; returns its index.
    int AddRow(const QStringList& ATexts, int AGroupID);
    void DeleteRow(int ARow);
    void ClearRows();
    QString RowText(int ARow, int AColumn) const;
    void SetRowText(int ARow, int AColumn, const QString& AText);
    int RowGroupID(int ARow) const;
    QTreeWidgetItem* RowItem(int ARow) const;
    // The index of the row shown by AItem; -1 for a group header or nullptr.
    int RowOfItem(const QTreeWidgetItem* AItem) const;

    // The selected row; -1 when none.
    int SelectedRow() const;
    // Selects the row and shows it; -1 removes the selection.
    void SetSelectedRow(int ARow);

    // Fired whenever the selection changes, with the row selected now (-1: none).
    std::function<void(int ARow)> OnSelectionChanged;
    // Fired when a row is double-clicked.
    std::function<void(int ARow)> OnRowDoubleClicked;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;

private:
    struct TGroup
    {
        int ID;
        QTreeWidgetItem* Item;
    };

    // Puts the row under its group's header (ordered by the order added), or keeps it
    // aside while there is no such group.
    void AttachRow(QTreeWidgetItem* ARow);
    void SetUpGroupItem(QTreeWidgetItem* AItem);
    void UpdateGroups();
    void SelectionChanged();

    std::vector<TGroup> FGroups;
    std::vector<QTreeWidgetItem*> FRows;
    QList<int> FColumnWidths; // as given to AddColumn
    QSet<int> FGreyGroups;
    int FGroupUpdate = 0;
    // The row selected when the group update began.
    int FKeptSelection = -1;
    quint64 FNextSequence = 0;
    bool FDestroying = false;
};

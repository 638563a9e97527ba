// What the three file selection dialogs (specification, configuration, firmware) share:
// a resizable dialog with a grouped list of the candidate files of one folder over the
// buttons "Ok", "Durchsuchen..." and "Abbrechen". The user picks a row or browses for any
// file; the dialog hands back the chosen file's full name.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

class QPushButton;
class TGroupedListView;

// A filter of the form "Description|patterns|Description|patterns..." (patterns
// separated by ";") as the file dialogs of the desktop take it: "Description (patterns)"
// entries separated by ";;", the patterns separated by blanks. A description that ends
// with its patterns in parentheses keeps them once.
QString QtFileDialogFilter(const QString& AFilter);

class TCustomSelectFileDlg : public QDialog
{
    Q_OBJECT
public:
    ~TCustomSelectFileDlg() override;

    // The file chosen by the last Execute (full name); empty after a cancelled one.
    const QString& FileName() const { return FFileName; }

    TGroupedListView* List() const { return FList; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* SearchButton() const { return FSearchButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    // The filter of the open dialog ("Description|patterns|...").
    const QString& Filter() const { return FFilter; }

    // Browses for a file: the open dialog starts in Folder(); a confirmed file becomes
    // FileName and closes the dialog with OK, whatever row is selected.
    void SearchButtonClick();

protected:
    struct TSetup
    {
        QString Caption;
        QSize MinimumSize;
        QList<QPair<QString, int>> Columns; // caption, width
        QList<QPair<int, QString>> Groups;  // the dialog's own groups: ID, header
        QSet<int> GreyGroups;
        QString Filter;
        int FileColumn = 0; // the column holding the file name
    };

    TCustomSelectFileDlg(const TSetup& ASetup, QWidget* AParent);

    // The folder of the candidates: the open dialog starts there, and row file names are
    // relative to it. Ends with "/".
    virtual QString Folder() const = 0;

    // Registers the list with the product catalogue, which adds a group per product; a
    // catalogue that does not load is reported and the list goes without them.
    void RegisterWithProducts();
    // The group of a row for a product: the product's group when the list has one, else
    // AUnknownGroup.
    int ProductGroup(int AProductID, int AUnknownGroup) const;

    // Shows the filled list modally. With OK and no browsed file, the result is whether a
    // row is selected, and FileName the selected row's file made absolute against
    // Folder(). Anything but OK gives false.
    bool ExecuteList();

    void showEvent(QShowEvent* AEvent) override;

    // Widens the columns to their texts and the dialog to its columns.
    void FitToColumns();

    QString FFileName;

private:
    void UpdateOkButton();

    TGroupedListView* FList;
    QPushButton* FOkButton;
    QPushButton* FSearchButton;
    QPushButton* FCancelButton;
    QString FFilter;
    int FFileColumn;
};

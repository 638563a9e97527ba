// The metadata of a device configuration: its product and time stamps, and the free
// entries (a name with a text each) that the user adds, changes and deletes. The
// configuration changes only when the dialog is confirmed.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TDeviceConfig;
class TGroupedListView;

class TConfigMetaDlg : public QDialog
{
    Q_OBJECT
public:
    enum TEditorMode
    {
        emNone,   // nothing is being edited
        emEdit,   // the text of the selected free entry is being edited
        emInsert, // a new entry is being typed
    };

    static constexpr int GeneralGroupID = 0;
    static constexpr int CustomGroupID = 1;

    explicit TConfigMetaDlg(QWidget* AParent = nullptr);
    ~TConfigMetaDlg() override;

    // Shows the metadata of AConfig modally; on OK the free entries of AConfig are
    // replaced by those of the list, otherwise AConfig stays as it was. True on OK.
    bool Execute(TDeviceConfig& AConfig);

    TEditorMode EditorMode() const { return FEditorMode; }
    void SetEditorMode(TEditorMode AMode);

    // Handlers of the buttons and the list.
    void NewButtonClick();
    void ChangeButtonClick();
    void DeleteButtonClick();
    void MetaListViewSelectItem(int ARow);

    TGroupedListView* MetaListView() const { return FMetaListView; }
    QLineEdit* NameEdit() const { return FNameEdit; }
    QPlainTextEdit* ValueMemo() const { return FValueMemo; }
    QPushButton* NewButton() const { return FNewButton; }
    QPushButton* DeleteButton() const { return FDeleteButton; }
    QPushButton* ChangeButton() const { return FChangeButton; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    QStatusBar* StatusBar() const { return FStatusBar; }
    // The status bar's text: the configuration's file name.
    QString StatusText() const;

private:
    // A free entry is selected.
    bool CustomRowSelected() const;

    TGroupedListView* FMetaListView;
    QGroupBox* FMetaGroupBox;
    QLabel* FNameLabel;
    QLineEdit* FNameEdit;
    QLabel* FValueLabel;
    QPlainTextEdit* FValueMemo;
    QPushButton* FNewButton;
    QPushButton* FDeleteButton;
    QPushButton* FChangeButton;
    QPushButton* FOkButton;
    QPushButton* FCancelButton;
    QStatusBar* FStatusBar;
    QLabel* FStatusLabel;
    TEditorMode FEditorMode = emNone;
};

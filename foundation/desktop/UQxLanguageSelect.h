// The language selection dialog: lists the built-in language and every language whose
// translation module lies beside the program, and stores the choice for the next start.
#pragma once

#include <QDialog>
#include <QObject>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TQxLanguageSelectForm : public QDialog
{
    Q_OBJECT

public:
    explicit TQxLanguageSelectForm(QWidget* AParent = nullptr);
    ~TQxLanguageSelectForm() override;

    // Columns: the flag, then "Sprache"; each item carries its name and extension.
    QTreeWidget* LanguagesList() const { return FLanguagesList; }
    QPushButton* OkButton() const { return FOkButton; }
    QPushButton* CancelButton() const { return FCancelButton; }
    // The extension an item stands for.
    static QString ItemExt(const QTreeWidgetItem* AItem);

    // Stores the selected language and tells that it applies after the next start.
    // A choice that cannot be stored is reported and the form closes without success.
    void OkButtonClick();

private:
    void FillList();
    void AddItem(int APosition, const QString& AExt, const QString& AName);

    QTreeWidget* FLanguagesList = nullptr;
    QPushButton* FOkButton = nullptr;
    QPushButton* FCancelButton = nullptr;
};

class TQxLanguageSelectDialog : public QObject
{
    Q_OBJECT

public:
    explicit TQxLanguageSelectDialog(QObject* AOwner = nullptr);
    // Shows the form modally; true when a language was stored.
    bool Execute(QWidget* AParent = nullptr);
};

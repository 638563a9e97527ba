/*
 * Shows a device configuration's metadata in a two-group list and lets the user add, change and
 * delete free entries. Execute fills the general group with product, creation and modification
 * rows and the custom group with the configuration's entries, then runs the dialog modally. Only
 * on acceptance does it clear the configuration's entries and copy every custom row back, in list
 * order. The editor mode set through SetEditorMode decides which edit fields and buttons are
 * enabled. Selection changes in the list drive that mode through the list's callback, and the
 * Change button either rewrites the selected row's text or appends a new row, depending on the
 * mode.
 */
#include "UConfigMetaDlg.h"

#include "UCore.h"
#include "UDeviceConfig.h"
#include "UGroupedListView.h"
#include "UProductsSpec.h"
#include "UQxPrompter.h"
#include "UQxTimeUtils.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The user's date and time format: the short date with the year in four digits and the
// long time without a time-zone name.
QString DateTimeText(TDateTime AValue)
{
    // Starts from the locale's short date format.
    const QLocale locale;
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // When no four-digit year is present, every "yy" is widened, so "dd.MM.yy" becomes
    // "dd.MM.yyyy".
    if (!date.contains(QStringLiteral("yyyy")))
        date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    QString time;
    // Tracks whether the scan is inside a quoted literal, so only an unquoted 't' (the time-zone
    // field) is dropped; "HH:mm:ss t" becomes "HH:mm:ss " and is then trimmed.
    bool quoted = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        time += c;
    }
    const QDateTime value = DateTimeToQDateTime(AValue);
    return locale.toString(value.date(), date) + QLatin1Char(' ') +
           locale.toString(value.time(), time.trimmed());
}

} // namespace

TConfigMetaDlg::TConfigMetaDlg(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("ConfigMetaDlg"));
    setWindowTitle(tr("Informationen über die Konfiguration"));

    FMetaListView = new TGroupedListView(this);
    FMetaListView->setObjectName(QStringLiteral("MetaListView"));
    FMetaListView->AddColumn(QString(), 100);
    FMetaListView->AddColumn(QString(), -1);
    FMetaListView->setHeaderHidden(true);
    FMetaListView->AddGroup(tr("Allgemein"), GeneralGroupID);
    FMetaListView->AddGroup(tr("Benutzerdefiniert"), CustomGroupID);
    // The callback captures this; the destructor clears it so the view cannot call into the dialog
    // after its own destructor has run.
    FMetaListView->OnSelectionChanged = [this](int ARow) { MetaListViewSelectItem(ARow); };
    FMetaListView->setMinimumSize(280, 220);

    FMetaGroupBox = new QGroupBox(tr(" Informationen bearbeiten "), this);
    FNameLabel = new QLabel(tr("Bezeichnung"), FMetaGroupBox);
    FNameEdit = new QLineEdit(FMetaGroupBox);
    FValueLabel = new QLabel(tr("Text"), FMetaGroupBox);
    FValueMemo = new QPlainTextEdit(FMetaGroupBox);
    FValueMemo->setTabChangesFocus(true);
    FNameLabel->setBuddy(FNameEdit);
    FValueLabel->setBuddy(FValueMemo);
    FNewButton = new QPushButton(tr("Neu"), FMetaGroupBox);
    FDeleteButton = new QPushButton(tr("Löschen"), FMetaGroupBox);
    FChangeButton = new QPushButton(tr("Übernehmen"), FMetaGroupBox);
    // With auto-default off, Enter in the name field goes to the default OK button rather than to
    // whichever edit button last had focus.
    for (QPushButton* button : {FNewButton, FDeleteButton, FChangeButton})
        button->setAutoDefault(false);
    auto* editButtons = new QHBoxLayout;
    editButtons->addWidget(FNewButton);
    editButtons->addWidget(FDeleteButton);
    editButtons->addWidget(FChangeButton);
    auto* editor = new QVBoxLayout(FMetaGroupBox);
    editor->addWidget(FNameLabel);
    editor->addWidget(FNameEdit);
    editor->addWidget(FValueLabel);
    editor->addWidget(FValueMemo, 1);
    editor->addLayout(editButtons);

    FOkButton = new QPushButton(tr("Ok"), this);
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(tr("Abbrechen"), this);
    for (QPushButton* button : {FOkButton, FCancelButton})
        button->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setSizeGripEnabled(false);
    FStatusLabel = new QLabel(FStatusBar);
    FStatusLabel->setTextFormat(Qt::PlainText);
    FStatusBar->addWidget(FStatusLabel, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(FMetaListView, 1);
    top->addWidget(FMetaGroupBox, 1);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(8, 8, 8, 0);
    content->addLayout(top, 1);
    content->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content, 1);
    layout->addWidget(FStatusBar);
    resize(600, 340);

    connect(FNewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
    connect(FDeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(FChangeButton, &QPushButton::clicked, this, [this] { ChangeButtonClick(); });
    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog starts with the editor fields empty and disabled and the Delete button off.
    SetEditorMode(emNone);
}

TConfigMetaDlg::~TConfigMetaDlg()
{
    // Cleared before the child widgets, including the view, are destroyed by the base class.
    FMetaListView->OnSelectionChanged = nullptr;
}

bool TConfigMetaDlg::Execute(TDeviceConfig& AConfig)
{
    FStatusLabel->setText(AConfig.FileName());
    FMetaListView->ClearRows();
    TDeviceConfigMetaList& meta = AConfig.Meta();
    FMetaListView->AddRow({tr("Produkt"), Core().Products().Products().NameByID(AConfig.SpecProductID())},
                          GeneralGroupID);
    FMetaListView->AddRow({tr("Erstellt"), DateTimeText(meta.SpecCreated())}, GeneralGroupID);
    FMetaListView->AddRow({tr("Zuletzt geändert"), DateTimeText(meta.SpecModified())}, GeneralGroupID);
    for (const auto& entry : meta)
        FMetaListView->AddRow({entry->SpecName(), entry->SpecValue()}, CustomGroupID);
    // The captions stay readable in any font.
    int width = 100;
    // The first three rows are the general captions; column 0 becomes the widest of them plus 12
    // pixels, and never less than 100.
    for (int row = 0; row < 3; ++row)
        width = std::max(width,
                         FMetaListView->fontMetrics().horizontalAdvance(FMetaListView->RowText(row, 0)) + 12);
    FMetaListView->header()->resizeSection(0, width);
    SetEditorMode(emNone);
    // The result is reset to rejected before each run of the dialog.
    setResult(0);
    if (QxPrompter().ExecDialog(*this) != QDialog::Accepted)
        return false;
    // Reached only on acceptance. The entries are rebuilt from scratch, so deleted rows vanish,
    // general rows are skipped, and the order follows the list.
    meta.Clear();
    for (int row = 0; row < FMetaListView->RowCount(); ++row) {
        if (FMetaListView->RowGroupID(row) != CustomGroupID)
            continue;
        TDeviceConfigMeta* entry = meta.Append();
        entry->SetSpecName(FMetaListView->RowText(row, 0));
        entry->SetSpecValue(FMetaListView->RowText(row, 1));
    }
    return true;
}

bool TConfigMetaDlg::CustomRowSelected() const
{
    const int row = FMetaListView->SelectedRow();
    return row >= 0 && FMetaListView->RowGroupID(row) == CustomGroupID;
}

void TConfigMetaDlg::SetEditorMode(TEditorMode AMode)
{
    FEditorMode = AMode;
    switch (AMode) {
    case emEdit:
        // In edit mode the name is locked, and Change writes only the text column of the selected
        // row.
        FNameEdit->setEnabled(false);
        FValueMemo->setEnabled(true);
        FChangeButton->setEnabled(true);
        break;
    case emInsert:
        FNameEdit->setEnabled(true);
        FValueMemo->setEnabled(true);
        FChangeButton->setEnabled(true);
        FNameEdit->clear();
        FValueMemo->clear();
        // A new entry starts with typing its name.
        FNameEdit->setFocus(Qt::OtherFocusReason);
        break;
    case emNone:
        FNameEdit->clear();
        FValueMemo->clear();
        FNameEdit->setEnabled(false);
        FValueMemo->setEnabled(false);
        FChangeButton->setEnabled(false);
        break;
    }
    // In every mode, Delete is enabled only while a custom row is selected.
    FDeleteButton->setEnabled(CustomRowSelected());
}

void TConfigMetaDlg::MetaListViewSelectItem(int ARow)
{
    // No selection (-1) or a general row empties and disables the editor.
    if (ARow >= 0 && FMetaListView->RowGroupID(ARow) == CustomGroupID) {
        SetEditorMode(emEdit);
        FNameEdit->setText(FMetaListView->RowText(ARow, 0));
        FValueMemo->setPlainText(FMetaListView->RowText(ARow, 1));
    } else {
        SetEditorMode(emNone);
    }
}

void TConfigMetaDlg::NewButtonClick()
{
    SetEditorMode(emInsert);
}

void TConfigMetaDlg::ChangeButtonClick()
{
    if (FEditorMode == emEdit) {
        if (CustomRowSelected())
            FMetaListView->SetRowText(FMetaListView->SelectedRow(), 1, FValueMemo->toPlainText());
    } else if (FEditorMode == emInsert) {
        // Names are not checked against existing rows, so a repeated name gives a second row, and
        // both are saved on OK; the editor then returns to emNone and clears.
        FMetaListView->AddRow({FNameEdit->text(), FValueMemo->toPlainText()}, CustomGroupID);
        SetEditorMode(emNone);
    }
}

void TConfigMetaDlg::DeleteButtonClick()
{
    if (!CustomRowSelected())
        return;
    FMetaListView->DeleteRow(FMetaListView->SelectedRow());
    // Reloads the editor from the row the view selects after the deletion, or clears it when none
    // is selected (-1).
    MetaListViewSelectItem(FMetaListView->SelectedRow());
}

QString TConfigMetaDlg::StatusText() const
{
    return FStatusLabel->text();
}

/*
 * Builds the shared file-choice dialog: a grouped list above OK, Search and Cancel, set up from a
 * TSetup. QtFileDialogFilter turns a "description|patterns|..." filter into Qt's file-dialog
 * syntax. ExecuteList is the run step a derived dialog calls after filling the list. It yields a
 * name either from Search, which sets FFileName and accepts, or from the selected row's file
 * column resolved against Folder(). OK is enabled only while a row is selected, and a double click
 * acts as OK.
 */
#include "USelectFileDlg.h"

#include "UCore.h"
#include "UGroupedListView.h"
#include "UProductsSpec.h"
#include "UQxDirectoryUtils.h"
#include "UQxExceptions.h"
#include "UQxPrompter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QString SOk()
{
    return QCoreApplication::translate("USelectFileDlg", "Ok");
}

QString SSearch()
{
    return QCoreApplication::translate("USelectFileDlg", "Durchsuchen...");
}

QString SCancel()
{
    return QCoreApplication::translate("USelectFileDlg", "Abbrechen");
}

// The title of the open dialog.
QString SOpenTitle()
{
    return QCoreApplication::translate("USelectFileDlg", "Öffnen");
}

} // namespace

QString QtFileDialogFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken in pairs; a trailing part without patterns is dropped, and an empty filter
    // gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        // The dialog reads the patterns from the last parentheses of an entry.
        static const QRegularExpression trailing(QStringLiteral("\\s*\\([^()]*\\)$"));
        // Existing parentheses are stripped, so "Text (*.txt)|*.txt;*.log" becomes "Text (*.txt
        // *.log)" with the real patterns as its only parentheses.
        description.remove(trailing);
        entries.append(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

// ---------------------------------------------------------------------------------------

TCustomSelectFileDlg::TCustomSelectFileDlg(const TSetup& ASetup, QWidget* AParent)
    : QDialog(AParent), FFilter(ASetup.Filter), FFileColumn(ASetup.FileColumn)
{
    setWindowTitle(ASetup.Caption);
    setSizeGripEnabled(true);
    setMinimumSize(ASetup.MinimumSize);
    // The dialog starts at its minimum size; FitToColumns may widen it before it is shown.
    resize(ASetup.MinimumSize);

    FList = new TGroupedListView(this);
    for (const auto& [caption, width] : ASetup.Columns)
        FList->AddColumn(caption, width);
    FList->SetGreyGroups(ASetup.GreyGroups);
    for (const auto& [id, header] : ASetup.Groups)
        FList->AddGroup(header, id);

    FOkButton = new QPushButton(SOk(), this);
    // As the default button, OK takes Enter.
    FOkButton->setDefault(true);
    FSearchButton = new QPushButton(SSearch(), this);
    FCancelButton = new QPushButton(SCancel(), this);
    for (QPushButton* button : {FOkButton, FSearchButton, FCancelButton})
        button->setMinimumWidth(90);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FOkButton);
    buttons->addStretch();
    buttons->addWidget(FSearchButton);
    buttons->addStretch();
    buttons->addWidget(FCancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);

    connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(FSearchButton, &QPushButton::clicked, this, [this] { QxGuard([this] { SearchButtonClick(); }); });
    FList->OnSelectionChanged = [this](int) { UpdateOkButton(); };
    FList->OnRowDoubleClicked = [this](int) {
        // A double click accepts only when OK would, i.e. while a row is selected.
        if (FOkButton->isEnabled())
            FOkButton->click();
    };
}

TCustomSelectFileDlg::~TCustomSelectFileDlg() = default;

void TCustomSelectFileDlg::RegisterWithProducts()
{
    QxGuard([this] { Core().Products().RegisterList(FList); });
}

int TCustomSelectFileDlg::ProductGroup(int AProductID, int AUnknownGroup) const
{
    // The product ID is the group only if the list has that group and the ID is within
    // MaxProductGroupID; otherwise the caller's unknown group is used.
    return FList->HasGroup(AProductID) && AProductID <= IProductsSpecListView::MaxProductGroupID
               ? AProductID
               : AUnknownGroup;
}

void TCustomSelectFileDlg::UpdateOkButton()
{
    FOkButton->setEnabled(FList->SelectedRow() >= 0);
}

void TCustomSelectFileDlg::FitToColumns()
{
    FList->FitColumnsToContents();
    // The dialog grows (within the screen) until every column is shown whole.
    const QMargins margins = layout()->contentsMargins();
    // The width needed is the columns plus the layout margins, capped at the screen's available
    // width minus 40. The dialog only grows here, never shrinks.
    int width = FList->ColumnsWidth() + margins.left() + margins.right();
    if (QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width() - 40);
    if (width > this->width())
        resize(width, height());
}

bool TCustomSelectFileDlg::ExecuteList()
{
    UpdateOkButton();
    FitToColumns();
    // The result is reset so that an earlier run's result is not seen.
    setResult(0);
    if (QxPrompter().ExecDialog(*this) != QDialog::Accepted)
        return false;
    // A name set by SearchButtonClick takes precedence over the list's selection.
    if (!FFileName.isEmpty())
        return true;
    const int row = FList->SelectedRow();
    // Accepted with no row selected counts as no choice.
    if (row < 0)
        return false;
    // The row's file text is resolved against Folder(), so a relative name becomes a full path.
    FFileName = QxDirectoryUtils::RelativeToAbsFile(FList->RowText(row, FFileColumn), Folder());
    return true;
}

void TCustomSelectFileDlg::SearchButtonClick()
{
    const QString name =
        QxPrompter().OpenFileName(this, SOpenTitle(), Folder(), QtFileDialogFilter(FFilter), nullptr);
    // A cancelled open dialog leaves this dialog open and unchanged.
    if (name.isEmpty())
        return;
    FFileName = name;
    accept();
}

void TCustomSelectFileDlg::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // The list takes the focus on each show, so the keyboard works in it at once.
    FList->setFocus(Qt::OtherFocusReason);
}

/*
 * Builds the language selection dialog in code and fills it from QxLanguageUtils::Locales. A
 * language is listed only when a file exists at the path QxLanguageUtils::ModuleFileName gives for
 * it; the native extension is the exception and is listed without that check. Each item carries
 * its name and extension in roles of column 0, which ItemExt reads back. The OK button runs
 * OkButtonClick, which writes the chosen extension and closes the form. Execute reports whether
 * the form was accepted.
 */
#include "UQxLanguageSelect.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxLanguageFlags.h"
#include "UQxLanguageUtils.h"
#include "UQxPrompter.h"
#include "UQxResStrings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Item data roles; both are stored on column 0, even though the name text is shown in column 1.
constexpr int NameRole = Qt::UserRole;
constexpr int ExtRole = Qt::UserRole + 1;

QString SCaption()
{
    // Translated on each call under the context "UQxLanguageSelect", with the German source text
    // as the key.
    return QCoreApplication::translate("UQxLanguageSelect", "Sprache ändern");
}

QString SLanguage()
{
    return QCoreApplication::translate("UQxLanguageSelect", "Sprache");
}

QString SOk()
{
    return QCoreApplication::translate("UQxLanguageSelect", "Ok");
}

QString SCancel()
{
    return QCoreApplication::translate("UQxLanguageSelect", "Abbrechen");
}

bool ModuleExists(const QString& AExt)
{
    return QFileInfo::exists(QxLanguageUtils::ModuleFileName(AExt));
}

} // namespace

TQxLanguageSelectForm::TQxLanguageSelectForm(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(SCaption());
    FLanguagesList = new QTreeWidget(this);
    FLanguagesList->setObjectName(QStringLiteral("LanguagesList"));
    FLanguagesList->setColumnCount(2);
    FLanguagesList->setHeaderLabels({QString(), SLanguage()});
    FLanguagesList->setRootIsDecorated(false);
    FLanguagesList->setIconSize(QSize(24, 24));
    FLanguagesList->header()->resizeSection(0, 32);
    FLanguagesList->header()->setStretchLastSection(true);
    FOkButton = new QPushButton(SOk(), this);
    FOkButton->setObjectName(QStringLiteral("OkButton"));
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(SCancel(), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setAutoDefault(false);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLanguagesList, 1);
    layout->addLayout(buttons);
    resize(320, 300);

    // OkButtonClick runs inside QxGuard, so an exception it rethrows after rejecting goes to
    // QxGuard instead of leaving the slot. Cancel only rejects.
    connect(FOkButton, &QPushButton::clicked, this, [this] { QxGuard([this] { OkButtonClick(); }); });
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Called last, because AddItem inserts into FLanguagesList, which must exist by then.
    FillList();
}

TQxLanguageSelectForm::~TQxLanguageSelectForm() = default;

QString TQxLanguageSelectForm::ItemExt(const QTreeWidgetItem* AItem)
{
    // A null item gives an empty extension.
    return AItem ? AItem->data(0, ExtRole).toString() : QString();
}

void TQxLanguageSelectForm::AddItem(int APosition, const QString& AExt, const QString& AName)
{
    auto* item = new QTreeWidgetItem();
    // With foAllowNeutral an empty extension gets the neutral image. An extension with no flag
    // gets -1 and so a null icon.
    const int flag = TQxLanguageFlags::GetFlagIndex(AExt, foAllowNeutral);
    item->setIcon(0, LanguageFlags().Image(flag));
    item->setText(1, AName);
    item->setData(0, NameRole, AName);
    item->setData(0, ExtRole, AExt);
    // The language in use is shown in bold.
    if (AExt.compare(CurrentLangExt(), Qt::CaseInsensitive) == 0) {
        QFont font = item->font(1);
        font.setBold(true);
        item->setFont(1, font);
    }
    FLanguagesList->insertTopLevelItem(APosition, item);
}

void TQxLanguageSelectForm::FillList()
{
    // The native extension is held back during the loop and inserted afterwards at the position it
    // first had. Its name depends on whether a regional entry of the same generic language was
    // listed, which is known only at the end.
    const QString native = NativeLangExt();
    const QString nativeGeneric = QxLanguageUtils::GenericLangExt(native);
    int nativePlace = -1;
    bool nativeRegional = false;
    QSet<QString> generics;
    for (const QxLanguageUtils::TLocale& locale : QxLanguageUtils::Locales()) {
        const QString& ext = locale.Ext;
        if (!native.isEmpty() && ext.compare(native, Qt::CaseInsensitive) == 0) {
            if (nativePlace < 0)
                nativePlace = FLanguagesList->topLevelItemCount();
            continue;
        }
        // Each upper-cased generic form is tried only once, whether or not its module exists. It
        // is placed ahead of the first regional entry that produced it.
        const QString generic = QxLanguageUtils::GenericLangExt(ext).toUpper();
        if (!generics.contains(generic)) {
            generics.insert(generic);
            if (ModuleExists(generic))
                AddItem(FLanguagesList->topLevelItemCount(), generic,
                        QxLanguageUtils::ExtToName(generic, true));
        }
        if (ModuleExists(ext)) {
            AddItem(FLanguagesList->topLevelItemCount(), ext, QxLanguageUtils::ExtToName(ext, false));
            // Only a regional entry that was actually listed marks the native language as having a
            // regional entry.
            if (generic.compare(nativeGeneric, Qt::CaseInsensitive) == 0)
                nativeRegional = true;
        }
    }
    // A native extension that does not appear among the locales is not listed at all.
    if (nativePlace >= 0)
        AddItem(nativePlace, native, QxLanguageUtils::ExtToName(native, !nativeRegional));
}

void TQxLanguageSelectForm::OkButtonClick()
{
    // With no current item, nothing is written and the form is still accepted.
    if (QTreeWidgetItem* item = FLanguagesList->currentItem()) {
        try {
            QxLanguageUtils::WriteLocales(ItemExt(item));
        } catch (...) {
            // The choice is not stored: say so, and close without success.
            reject();
            // Rethrown so that QxGuard receives the error; because of the reject, Execute returns
            // false.
            throw;
        }
        QxPrompter().MessageBox(this, TQxMsgDlgType::mtInformation, QString(), SQxLanguageNextStart(),
                                QMessageBox::Ok, QMessageBox::Ok);
    }
    accept();
}

TQxLanguageSelectDialog::TQxLanguageSelectDialog(QObject* AOwner) : QObject(AOwner) {}

bool TQxLanguageSelectDialog::Execute(QWidget* AParent)
{
    // The form exists only for the duration of this call; the dialog's result code is what carries
    // the outcome back.
    TQxLanguageSelectForm form(AParent);
    return QxPrompter().ExecDialog(form) == QDialog::Accepted;
}

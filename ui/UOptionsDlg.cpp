/*
 * Builds a settings dialog with three tabs (general, user interface, updates) whose controls
 * mirror entries of the program's option file. Execute brings the first tab to the front, loads
 * the stored values into the controls and runs the dialog modally through the prompter. Values
 * reach the option file only through the Ok button, which writes every control back and closes the
 * dialog only when QxGuard's result is true; Cancel closes without writing. The updates tab is
 * hidden when QxAppCore reports a real portable program.
 */
#include "UOptionsDlg.h"

#include "UCore.h"
#include "UOptions.h"
#include "UQxAppCore.h"
#include "UQxComboBox.h"
#include "UQxPrompter.h"
#include "UQxWheelGuard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Keys of the option file. ReadOptions and OkButtonClick both use these names, so a key renamed
// here changes both the reading and the writing of that setting.
const QString KStartupConnect = QStringLiteral("general.startup-connect");
const QString KConfirmAutocreate = QStringLiteral("general.confirm-autocreate");
const QString KMaximized = QStringLiteral("gui.maximized");
const QString KFontSize = QStringLiteral("gui.global.fontsize");
const QString KAutonomy = QStringLiteral("updates.autonomy");

} // namespace

TOptionsDlg::TOptionsDlg(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("OptionsDlg"));
    setWindowTitle(tr("Einstellungen"));

    FPageControl = new QTabWidget(this);

    FGeneralSheet = new QWidget;
    FGeneralStartupConnectCB =
        new QCheckBox(tr("Beim Starten automatisch mit dem angeschlossenem Gerät verbinden."), FGeneralSheet);
    FGeneralConfirmAutocreateCB =
        new QCheckBox(tr("Abfragen, ob eine Spezifikation automatisch geladen werden soll."), FGeneralSheet);
    auto* general = new QVBoxLayout(FGeneralSheet);
    general->setContentsMargins(12, 12, 12, 12);
    general->addWidget(FGeneralStartupConnectCB);
    general->addWidget(FGeneralConfirmAutocreateCB);
    general->addStretch();
    FPageControl->addTab(FGeneralSheet, tr("Allgemein"));

    FGUISheet = new QWidget;
    FGUIMaximizedCB = new QCheckBox(tr("Programm maximiert starten."), FGUISheet);
    FGUIGlobalFontsizeLabel = new QLabel(tr("Globale Schriftgröße"), FGUISheet);
    FGUIGlobalFontsizeEdit = new QSpinBox(FGUISheet);
    // The full int range keeps any stored font size as it is; the spin box's own default range of
    // 0 to 99 would clamp a value such as 120 to 99, and Ok would then write 99 back.
    FGUIGlobalFontsizeEdit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    FGUIGlobalFontsizeEdit->setFixedWidth(90);
    FGUIGlobalFontsizeLabel->setBuddy(FGUIGlobalFontsizeEdit);
    auto* fontSize = new QHBoxLayout;
    fontSize->addWidget(FGUIGlobalFontsizeLabel);
    fontSize->addWidget(FGUIGlobalFontsizeEdit);
    fontSize->addStretch();
    auto* gui = new QVBoxLayout(FGUISheet);
    gui->setContentsMargins(12, 12, 12, 12);
    gui->addWidget(FGUIMaximizedCB);
    gui->addLayout(fontSize);
    gui->addStretch();
    FPageControl->addTab(FGUISheet, tr("Benutzeroberfläche"));

    FUpdatesSheet = new QWidget;
    FUpdatesAutonomyCB = new TQxComboBox(FUpdatesSheet);
    FUpdatesAutonomyCB->addItems({tr("Nicht automatisch suchen."), tr("Suchen und ggf. nachfragen."),
                                  tr("Suchen und herunterladen.")});
    // The values follow the order of the items: index 0 stores "none", 1 "confirm" and 2 "full".
    // ReadOptions selects an item by its value and OkButtonClick stores the value of the selected
    // item.
    FUpdatesAutonomyCB->SetValues(
        {QStringLiteral("none"), QStringLiteral("confirm"), QStringLiteral("full")});
    FUpdatesAutonomyCB->EditLabel()->SetCaption(tr("Verhalten"));
    FUpdatesAutonomyCB->setMinimumWidth(260);
    auto* updates = new QVBoxLayout(FUpdatesSheet);
    // Room above the box for its caption, which the box places itself.
    updates->setContentsMargins(
        12, 12 + FUpdatesAutonomyCB->EditLabel()->sizeHint().height() + FUpdatesAutonomyCB->LabelSpacing(),
        12, 12);
    updates->addWidget(FUpdatesAutonomyCB, 0, Qt::AlignLeft);
    updates->addStretch();
    FPageControl->addTab(FUpdatesSheet, tr("Updates"));
    // A portable program is updated by hand.
    FPageControl->setTabVisible(FPageControl->indexOf(FUpdatesSheet), !QxAppCore::IsRealPortable());

    FOkButton = new QPushButton(tr("Ok"), this);
    FOkButton->setDefault(true);
    FCancelButton = new QPushButton(tr("Abbrechen"), this);
    for (QPushButton* button : {FOkButton, FCancelButton})
        button->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(FPageControl);
    layout->addLayout(buttons);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(FOkButton, &QPushButton::clicked, this, [this] {
        // Cancel ends the dialog without any write, so the option file keeps its earlier values.
        if (QxGuard([this] { OkButtonClick(); }))
            accept();
    });
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // A field takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);
}

TOptionsDlg::~TOptionsDlg() = default;

bool TOptionsDlg::Execute()
{
    // The options are read again on every call, so values left in the controls by a cancelled run
    // are replaced with what is stored. setResult(0) clears the result of any earlier run before
    // the dialog is shown.
    FPageControl->setCurrentIndex(0);
    ReadOptions();
    setResult(0);
    return QxPrompter().ExecDialog(*this) == QDialog::Accepted;
}

void TOptionsDlg::ReadOptions()
{
    TOptionFile& options = Core().Options();
    // Used when a key is missing: no connecting at startup, no autocreate prompt, maximized start,
    // font size 12 and update autonomy "full".
    FGeneralStartupConnectCB->setChecked(options.ReadBool(KStartupConnect, false));
    FGeneralConfirmAutocreateCB->setChecked(options.ReadBool(KConfirmAutocreate, false));
    FGUIMaximizedCB->setChecked(options.ReadBool(KMaximized, true));
    FGUIGlobalFontsizeEdit->setValue(options.ReadInteger(KFontSize, 12));
    FUpdatesAutonomyCB->SetSelectedByValue(options.ReadString(KAutonomy, QStringLiteral("full")));
}

void TOptionsDlg::OkButtonClick()
{
    TOptionFile& options = Core().Options();
    options.WriteBool(KStartupConnect, FGeneralStartupConnectCB->isChecked());
    options.WriteBool(KConfirmAutocreate, FGeneralConfirmAutocreateCB->isChecked());
    options.WriteBool(KMaximized, FGUIMaximizedCB->isChecked());
    options.WriteInteger(KFontSize, FGUIGlobalFontsizeEdit->value());
    options.WriteString(KAutonomy, FUpdatesAutonomyCB->ValueBySelected(), false);
}

void TOptionsDlg::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Each showing starts on the first tab with the focus on its first check box, whatever tab or
    // control was active when the dialog last closed.
    FPageControl->setCurrentIndex(0);
    FGeneralStartupConnectCB->setFocus(Qt::OtherFocusReason);
}

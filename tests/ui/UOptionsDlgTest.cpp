// The options dialog: the options read with their defaults, written on OK only, and the
// "Updates" sheet hidden in a portable program.
#include "UOptionsDlg.h"
#include "DialogTestSupport.h"
#include "UOptions.h"
#include "UQxComboBox.h"
#include "UQxParamUtils.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// TearDown clears the program arguments, because one test sets the portable switch and later tests
// must see an ordinary program again.
class OptionsDlgTest : public DialogTest
{
protected:
    void TearDown() override
    {
        QxParamUtils::SetArguments({});
        DialogTest::TearDown();
    }

    // The test core's option file, which the dialog reads when shown and writes on OK; tests write
    // values here before Execute and read them after.
    TOptionFile& Options() { return Core().Options(); }
};

} // namespace

TEST_F(OptionsDlgTest, AnEmptyOptionsFileShowsTheDefaults)
{
    TOptionsDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Einstellungen"));
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        EXPECT_EQ(dlg.PageControl()->currentWidget(), dlg.GeneralSheet());
        EXPECT_FALSE(dlg.GeneralStartupConnectCB()->isChecked());
        EXPECT_FALSE(dlg.GeneralConfirmAutocreateCB()->isChecked());
        EXPECT_TRUE(dlg.GUIMaximizedCB()->isChecked());
        EXPECT_EQ(dlg.GUIGlobalFontsizeEdit()->value(), 12);
        EXPECT_EQ(dlg.UpdatesAutonomyCB()->currentText(), QStringLiteral("Suchen und herunterladen."));
        // A picture of each sheet.
        const char* names[] = {"options_dialog_general", "options_dialog_gui", "options_dialog_updates"};
        // Selects the sheets by index, in the order given by names: general, GUI, updates.
        for (int i = 0; i < 3; ++i) {
            dlg.PageControl()->setCurrentIndex(i);
            EXPECT_FALSE(SaveScreenshot(ADialog, QLatin1String(names[i])).isEmpty());
        }
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(dlg.Execute());
    // Cancelling writes nothing.
    EXPECT_EQ(Options().Find(QStringLiteral("gui.maximized"), false), nullptr);
    EXPECT_EQ(Options().Find(QStringLiteral("updates.autonomy"), false), nullptr);
}

TEST_F(OptionsDlgTest, OkWritesTheControlsAndTheNextShowReadsThem)
{
    Options().WriteBool(QStringLiteral("general.startup-connect"), true);
    Options().WriteInteger(QStringLiteral("gui.global.fontsize"), 9);
    Options().WriteString(QStringLiteral("updates.autonomy"), QStringLiteral("CONFIRM"), false);
    TOptionsDlg dlg;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        EXPECT_TRUE(dlg.GeneralStartupConnectCB()->isChecked());
        EXPECT_EQ(dlg.GUIGlobalFontsizeEdit()->value(), 9);
        EXPECT_EQ(dlg.UpdatesAutonomyCB()->currentText(), QStringLiteral("Suchen und ggf. nachfragen."));
        dlg.GeneralStartupConnectCB()->setChecked(false);
        dlg.GeneralConfirmAutocreateCB()->setChecked(true);
        dlg.GUIMaximizedCB()->setChecked(false);
        dlg.GUIGlobalFontsizeEdit()->setValue(14);
        // Index 0 of the autonomy combo is stored as "none", as the read-back below expects.
        dlg.UpdatesAutonomyCB()->SetItemIndex(0);
        dlg.OkButton()->click();
        return ADialog.result();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_FALSE(Options().ReadBool(QStringLiteral("general.startup-connect"), true));
    EXPECT_TRUE(Options().ReadBool(QStringLiteral("general.confirm-autocreate"), false));
    EXPECT_FALSE(Options().ReadBool(QStringLiteral("gui.maximized"), true));
    EXPECT_EQ(Options().ReadInteger(QStringLiteral("gui.global.fontsize"), 0), 14);
    EXPECT_EQ(Options().ReadString(QStringLiteral("updates.autonomy"), QString()), QStringLiteral("none"));

    // A behaviour no entry has leaves none selected, and OK stores the empty value as a
    // value, not as a default mark.
    Options().WriteString(QStringLiteral("updates.autonomy"), QStringLiteral("sometimes"), false);
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        // -1 is the combo's index when the stored value matches no entry.
        EXPECT_EQ(dlg.UpdatesAutonomyCB()->ItemIndex(), -1);
        dlg.OkButton()->click();
        return ADialog.result();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(Options().ReadString(QStringLiteral("updates.autonomy"), QStringLiteral("full")), QString());
}

TEST_F(OptionsDlgTest, APortableProgramHidesTheUpdatesSheet)
{
    {
        TOptionsDlg dlg;
        // A default dialog shows the Updates tab, so the later false comes from the argument
        // alone.
        EXPECT_TRUE(dlg.PageControl()->isTabVisible(dlg.PageControl()->indexOf(dlg.UpdatesSheet())));
    }
    // "+portable" after the program name makes the dialog hide the Updates tab; TearDown clears
    // the arguments again.
    QxParamUtils::SetArguments({QStringLiteral("ostrana"), QStringLiteral("+portable")});
    TOptionsDlg dlg;
    EXPECT_FALSE(dlg.PageControl()->isTabVisible(dlg.PageControl()->indexOf(dlg.UpdatesSheet())));
    // Only the Updates tab is hidden; the GUI tab stays visible.
    EXPECT_TRUE(dlg.PageControl()->isTabVisible(dlg.PageControl()->indexOf(dlg.GUISheet())));
}

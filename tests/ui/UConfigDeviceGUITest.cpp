// The configuration page: tabs per group with their visibility, bars with captions, the
// controls in the order of the settings, the help pane and its language fallback, the
// flow-rate wizard button; and screenshots of the page for the sample specification.
#include "UConfigDeviceGUI.h"
#include "DeviceSpecTestSupport.h"
#include "TestPrompter.h"
#include "UConfigListFrame.h"
#include "UDeviceConfigCtrls.h"
#include "UFlowRateWizardDlg.h"
#include "UOptions.h"
#include "UQxGroupBar.h"
#include "URtfReader.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <memory>

namespace {

QString SourceFile(const QString& ARelative)
{
    // Joins the source tree's root with ARelative, which must not start with a slash.
    return QStringLiteral(OSTRANA_SOURCE_DIR "/") + ARelative;
}

QByteArray ReadSource(const QString& ARelative)
{
    // A file that cannot be opened yields an empty array. A missing source therefore shows up as
    // an empty spec or help page, not as an error here.
    QFile file(SourceFile(ARelative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConfigPageTest : public DeviceSpecTest
{
protected:
    void TearDown() override
    {
        // The page was built over FSpec.get(), so it goes before the specification.
        FPage.reset();
        FSpec.reset();
        FreeFlowRateWizardDlg();
        DeviceSpecTest::TearDown();
    }

    // The sample specification and its help pages in the test's root.
    void LoadDemo()
    {
        // The demo specification is added as it is, script included, together with every German
        // and English help file of device 3001.
        AddSpec(QStringLiteral("demo3001.dsx"), ReadSource(QStringLiteral("data/bin/devices/demo3001.dsx")));
        for (const char* lang : {"de", "en"}) {
            const QString folder = QStringLiteral("data/help/%1/devices/3001/").arg(QLatin1String(lang));
            for (const QString& name : QDir(SourceFile(folder)).entryList(QDir::Files))
                FRoot.WriteFile(QStringLiteral("help/%1/devices/3001/%2").arg(QLatin1String(lang), name),
                                ReadSource(folder + name));
        }
        // The flow-rate wizard's data is placed under bin in the test's root, next to the
        // specification.
        FRoot.WriteFile(QStringLiteral("bin/flowrate.xml"),
                        ReadSource(QStringLiteral("data/bin/flowrate.xml")));
        FSpec = std::make_unique<TDeviceSpec>();
        FSpec->LoadFromFile(QStringLiteral("demo3001.dsx"));
        FPage = std::make_unique<TConfigDeviceGUIFrame>(FSpec.get());
    }
    void LoadPage(const QByteArray& ABody)
    {
        // Each call replaces both the specification and the page, so tests can load several bodies
        // one after another.
        FSpec = LoadBody(ABody);
        FPage = std::make_unique<TConfigDeviceGUIFrame>(FSpec.get());
    }
    void WriteHelp(const char* ALang, const char* AName, const QByteArray& AText)
    {
        // Example: WriteHelp("de", "id_1", "x") writes help/de/devices/3001/id_1.rtf containing
        // {\rtf1\ansi x}.
        FRoot.WriteFile(
            QStringLiteral("help/%1/devices/3001/%2.rtf").arg(QLatin1String(ALang), QLatin1String(AName)),
            "{\\rtf1\\ansi " + AText + "}");
    }

    QStringList TabCaptions() const
    {
        // Lists every tab, including those the mode hides. ShownTabs keeps only the ones
        // IsTabShown reports.
        QStringList result;
        for (int i = 0; i < FPage->PageControl()->count(); ++i)
            result.append(FPage->PageControl()->tabText(i));
        return result;
    }
    QStringList ShownTabs() const
    {
        QStringList result;
        for (int i = 0; i < FPage->PageControl()->count(); ++i)
            if (FPage->IsTabShown(i))
                result.append(FPage->PageControl()->tabText(i));
        return result;
    }
    IConfigCtrl* Ctrl(int AID) const
    {
        // Returns the first control whose first ID matches. For an unknown ID it returns nullptr,
        // which Bar then passes on to BarOf.
        for (IConfigCtrl* ctrl : FPage->ConfigCtrls())
            if (ctrl->IGetID(0) == AID)
                return ctrl;
        return nullptr;
    }
    TQxGroupBar* Bar(int AID) const { return FPage->BarOf(Ctrl(AID)); }
    QString HelpText() const { return FPage->HelpWindow()->toPlainText().trimmed(); }
    QString HelpName() const { return QFileInfo(FPage->HelpFile()).fileName(); }
    // The point (20, 5) lies inside the bar's header, which is at least 34 high in these tests.
    void ClickHeader(TQxGroupBar* ABar) { QTest::mouseClick(ABar, Qt::LeftButton, {}, QPoint(20, 5)); }

    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TConfigDeviceGUIFrame> FPage;
};

} // namespace

TEST_F(ConfigPageTest, DemoPageHasATabPerGroupAndABarPerSetting)
{
    LoadDemo();
    // All seven groups get tabs, hidden and internal ones included; visibility is checked
    // separately below.
    EXPECT_EQ(TabCaptions(),
              (QStringList{"Standard", "Dosierung", "Fluid", "Tank", "Allgemein", "Sensoren", "Service"}));
    // Hidden and internal groups are not shown in normal mode; the expert view shows the
    // hidden ones.
    EXPECT_EQ(ShownTabs(), (QStringList{"Standard", "Dosierung", "Fluid", "Tank", "Allgemein"}));
    EXPECT_FALSE(FPage->ExpertCheckBox()->isHidden());
    EXPECT_FALSE(FPage->ExpertCheckBox()->isChecked());
    EXPECT_EQ(FPage->ExpertCheckBox()->text(), QStringLiteral("Expertenansicht"));
    FPage->ExpertCheckBox()->click();
    EXPECT_EQ(ShownTabs(), (QStringList{"Standard", "Dosierung", "Fluid", "Tank", "Allgemein", "Sensoren"}));
    FPage->ExpertCheckBox()->click();
    EXPECT_EQ(ShownTabs().size(), 5);

    // One control per setting in the order of the settings.
    QList<int> ids;
    for (IConfigCtrl* ctrl : FPage->ConfigCtrls())
        ids.append(ctrl->IGetID(0));
    // The order is the specification's order of settings, not the numeric order of the IDs.
    EXPECT_EQ(ids, (QList<int>{10, 4, 1, 2, 3, 5, 8, 202, 9, 11, 12, 80, 6, 7, 13, 14, 15, 16, 17}));
    EXPECT_NE(dynamic_cast<TConfigListFrame*>(Ctrl(80)), nullptr);
    EXPECT_EQ(Ctrl(80)->IGetDisplayLabel(), QStringLiteral("Füllstandskennlinie"));
    EXPECT_FALSE(Ctrl(9)->IGetInstance()->isEnabled()); // read-only
    auto* flow = dynamic_cast<TDeviceConfigComboBox*>(Ctrl(1));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->count(), 5);
    // The empty last value belongs to the custom entry, which is why CVItemIndex is 4.
    EXPECT_EQ(flow->Values(), (QStringList{"150", "250", "500", "1000", ""}));
    EXPECT_EQ(flow->CVItemIndex(), 4);
    EXPECT_EQ(flow->itemText(4), QStringLiteral("Anderer Durchfluss..."));
    EXPECT_EQ(flow->EditLabel()->isHidden(), true);
    auto* volume = dynamic_cast<TDeviceConfigComboBox*>(Ctrl(11));
    EXPECT_EQ(volume->CVItemIndex(), 2); // "custom" after two options
    EXPECT_EQ(volume->itemText(2), QStringLiteral("Anderes Volumen..."));

    // Bars start closed; their captions are the labels, with the value once there is one.
    EXPECT_TRUE(Bar(1)->Collapsed());
    EXPECT_EQ(Bar(1)->Caption(), QStringLiteral("Düsendurchfluss"));
    EXPECT_TRUE(Ctrl(1)->ISetValue(0, QStringLiteral("250")));
    // 250 is one of the offered values and gets "(Standard)"; 1234 comes from the custom entry and
    // shows bare.
    EXPECT_EQ(Bar(1)->Caption(), QStringLiteral("Düsendurchfluss: 250 ml/min (Standard)"));
    EXPECT_TRUE(Ctrl(1)->ISetValue(0, QStringLiteral("1234")));
    EXPECT_EQ(Bar(1)->Caption(), QStringLiteral("Düsendurchfluss: 1234 ml/min"));
    // Factor /100, prec 1: 1250 ms are exactly 12.5 tenths, to the even 12; 1350 ms to 14.
    EXPECT_TRUE(Ctrl(2)->ISetValue(0, QStringLiteral("1250")));
    EXPECT_EQ(Bar(2)->Caption(), QStringLiteral("Dosierintervall: 1,2 s (Standard)"));
    EXPECT_TRUE(Ctrl(2)->ISetValue(0, QStringLiteral("1350")));
    EXPECT_EQ(Bar(2)->Caption(), QStringLiteral("Dosierintervall: 1,4 s"));
    // With the value cleared, the caption falls back to the label alone.
    Ctrl(1)->IClearValue(0);
    EXPECT_EQ(Bar(1)->Caption(), QStringLiteral("Düsendurchfluss"));

    // Default font size 12: headers Round(12 * 1.5) + 16 high.
    EXPECT_EQ(Bar(1)->HeaderHeight(), 34);
    // Item height is the control's size hint plus 2.
    EXPECT_EQ(Bar(1)->ItemHeight(), Ctrl(1)->IGetInstance()->sizeHint().height() + 2);
}

TEST_F(ConfigPageTest, InternalModeShowsEveryGroupWithTheExpertViewTicked)
{
    // With this core the page opens in internal mode: the expert box starts ticked and all seven
    // tabs show.
    FRoot.InstallCore(true, true);
    LoadDemo();
    EXPECT_TRUE(FPage->ExpertCheckBox()->isChecked());
    EXPECT_EQ(ShownTabs().size(), 7);
    FPage->ExpertCheckBox()->click();
    // Unticking in internal mode hides only the hidden group Sensoren; the internal group Service
    // stays.
    EXPECT_EQ(ShownTabs(), (QStringList{"Standard", "Dosierung", "Fluid", "Tank", "Allgemein", "Service"}));
}

TEST_F(ConfigPageTest, FontSizeOptionSetsTheBarHeaders)
{
    Core().Options().WriteInteger(QStringLiteral("gui.global.fontsize"), 16);
    LoadPage("<settings><int id=\"1\" label=\"Eins\"/></settings>");
    EXPECT_EQ(FPage->PageControl()->font().pointSize(), 16);
    // 16 * 1.5 = 24, plus 16 gives 40.
    EXPECT_EQ(Bar(1)->HeaderHeight(), 40);
    EXPECT_EQ(Bar(1)->HeaderFontSize(), 16);
}

TEST_F(ConfigPageTest, TabsFollowTheGroupsThatHoldSettings)
{
    // All settings in one group: no tab row, the lone tab active, "Standard" gone. Group
    // names are found without regard to case.
    LoadPage("<setting-groups><group name=\"basic\" label=\"Basis\"/><group name=\"empty\" label=\"Leer\"/>"
             "</setting-groups><settings><int id=\"1\" group=\"Basic\" label=\"Eins\"/>"
             "<int id=\"2\" group=\"BASIC\" label=\"Zwei\"/></settings>");
    EXPECT_EQ(TabCaptions(), QStringList{"Basis"});
    // With a single tab the tab row is hidden, and with no hidden group the expert box is not
    // shown either.
    EXPECT_TRUE(FPage->PageControl()->tabBar()->isHidden());
    EXPECT_EQ(FPage->PageControl()->currentIndex(), 0);
    EXPECT_FALSE(FPage->ExpertCheckBox()->isVisibleTo(FPage.get()));

    // Settings without a group keep "Standard"; of two groups of one name the first takes
    // the settings and the other goes.
    LoadPage(
        "<setting-groups><group name=\"a\" label=\"A1\"/><group name=\"A\" label=\"A2\"/></setting-groups>"
        "<settings><int id=\"1\" label=\"Eins\"/><int id=\"2\" group=\"a\" label=\"Zwei\"/></settings>");
    EXPECT_EQ(TabCaptions(), (QStringList{"Standard", "A1"}));
    EXPECT_FALSE(FPage->PageControl()->tabBar()->isHidden());

    // A group no group element names: the page is not made.
    FSpec = LoadBody("<settings><int id=\"7\" group=\"nirgends\" label=\"Sieben\"/></settings>");
    // Building the page throws, so no half-made page exists.
    EXPECT_QX_THROW_MSG(TConfigDeviceGUIFrame page(FSpec.get()), EConfigPageError,
                        "Die Einstellung \"Sieben\" (ID 7) gehört zur Gruppe \"nirgends\", die die "
                        "Gerätespezifikation nicht enthält.");
}

// The expert view through the accessibility bus: toggling or pressing the box shows and
// hides the hidden groups as a click does, and the bus reports the hidden tabs invisible.
TEST_F(ConfigPageTest, ExpertViewThroughTheAccessibilityBus)
{
    LoadDemo();
    // The page is shown so the accessibility interfaces report real visibility states.
    FPage->resize(900, 600);
    FPage->show();
    QApplication::processEvents();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(FPage->ExpertCheckBox());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Expertenansicht"));
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(FPage->PageControl()->tabBar());
    ASSERT_NE(tabs, nullptr);
    // Hidden tabs stay in the tab bar, so the caption index matches the bar's child index.
    const int sensors = int(TabCaptions().indexOf(QStringLiteral("Sensoren")));
    ASSERT_GE(sensors, 0);
    EXPECT_TRUE(tabs->child(sensors)->state().invisible);

    // The toggle action must act as a click does: tick the box and show the hidden group.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(FPage->ExpertCheckBox()->isChecked());
    EXPECT_TRUE(ShownTabs().contains(QStringLiteral("Sensoren")));
    EXPECT_FALSE(tabs->child(sensors)->state().invisible);

    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(FPage->ExpertCheckBox()->isChecked());
    EXPECT_FALSE(ShownTabs().contains(QStringLiteral("Sensoren")));
    EXPECT_TRUE(tabs->child(sensors)->state().invisible);
}

TEST_F(ConfigPageTest, ALoneHiddenGroupShowsOnlyWithTheExpertView)
{
    LoadPage("<setting-groups><group name=\"s\" type=\"hidden\" label=\"Sensoren\"/></setting-groups>"
             "<settings><int id=\"1\" group=\"s\" label=\"Eins\"/></settings>");
    // The lone hidden group still gets its tab, but it stays out of view until the expert view is
    // on.
    EXPECT_EQ(TabCaptions(), QStringList{"Sensoren"});
    EXPECT_TRUE(FPage->PageControl()->tabBar()->isHidden());
    EXPECT_TRUE(FPage->ExpertCheckBox()->isVisibleTo(FPage.get()));
    EXPECT_TRUE(ShownTabs().isEmpty());
    FPage->ExpertCheckBox()->click();
    EXPECT_EQ(ShownTabs(), QStringList{"Sensoren"});

    // A lone internal group stays out of sight in normal mode.
    LoadPage("<setting-groups><group name=\"s\" type=\"internal\" label=\"Service\"/></setting-groups>"
             "<settings><int id=\"1\" group=\"s\" label=\"Eins\"/></settings>");
    // Internal groups never show in normal mode, and the expert box cannot reveal them.
    EXPECT_TRUE(ShownTabs().isEmpty());
    EXPECT_FALSE(FPage->ExpertCheckBox()->isVisibleTo(FPage.get()));
}

TEST_F(ConfigPageTest, OpenBarShowsItsSettingsHelpAndOneBarIsOpenAtATime)
{
    LoadDemo();
    // Index 1 is Dosierung. With no bar open there, the pane shows the index page.
    FPage->PageControl()->setCurrentIndex(1); // Dosierung
    EXPECT_EQ(HelpName(), QStringLiteral("index.rtf"));
    EXPECT_TRUE(FPage->HelpFile().contains(QStringLiteral("/help/de/devices/3001/")));
    ClickHeader(Bar(1));
    EXPECT_FALSE(Bar(1)->Collapsed());
    EXPECT_EQ(HelpName(), QStringLiteral("id_1.rtf"));
    EXPECT_TRUE(HelpText().startsWith(QStringLiteral("Düsendurchfluss\nDurchfluss der Dosierdüse")));
    // Opening a second bar closes the first, so at most one bar is open.
    ClickHeader(Bar(2));
    EXPECT_TRUE(Bar(1)->Collapsed());
    EXPECT_FALSE(Bar(2)->Collapsed());
    EXPECT_EQ(HelpName(), QStringLiteral("id_2.rtf"));
    // Clicking the open bar's header closes it, and the pane goes back to the index page.
    ClickHeader(Bar(2));
    EXPECT_EQ(HelpName(), QStringLiteral("index.rtf"));

    // A box that receives the focus opens its bar.
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    // Focus alone, with no click, opens the bar and switches the help.
    QApplication::sendEvent(Ctrl(5)->IGetInstance(), &focus);
    EXPECT_FALSE(Bar(5)->Collapsed());
    EXPECT_EQ(HelpName(), QStringLiteral("id_5.rtf"));
    // Another tab has no open bar: its index page.
    FPage->PageControl()->setCurrentIndex(3);
    EXPECT_EQ(HelpName(), QStringLiteral("index.rtf"));
    ClickHeader(Bar(80));
    EXPECT_EQ(HelpName(), QStringLiteral("id_80.rtf"));
    FPage->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(HelpName(), QStringLiteral("id_5.rtf"));
}

TEST_F(ConfigPageTest, HelpFallsBackToEnglishGermanAndTheIndexPage)
{
    // English comes first. A page missing in English is taken from German; a page missing in both
    // leads to the English index.
    SetCurrentLangExt(QStringLiteral("ENU"));
    WriteHelp("de", "id_1", "Nur deutsch.");
    WriteHelp("de", "index", "Index deutsch.");
    WriteHelp("en", "index", "Index english.");
    LoadPage("<settings><int id=\"1\" label=\"Eins\"/><int id=\"2\" label=\"Zwei\"/></settings>");
    EXPECT_EQ(HelpText(), QStringLiteral("Index english."));
    ClickHeader(Bar(1));
    EXPECT_EQ(HelpText(), QStringLiteral("Nur deutsch."));
    EXPECT_TRUE(FPage->HelpFile().endsWith(QStringLiteral("/help/de/devices/3001/id_1.rtf")));
    ClickHeader(Bar(2)); // no page anywhere: the index
    EXPECT_EQ(HelpText(), QStringLiteral("Index english."));

    // Without an index page the pane is empty.
    QDir(FRoot.Path("help")).removeRecursively();
    LoadPage("<settings><int id=\"1\" label=\"Eins\"/></settings>");
    EXPECT_EQ(HelpText(), QString());
    EXPECT_EQ(FPage->HelpFile(), QString());
    ClickHeader(Bar(1));
    EXPECT_EQ(FPage->HelpFile(), QString());
}

// A long help page shows whole; a help file over the reader's input limit cannot be read and
// counts as missing, so the pane falls back as for a missing file.
TEST_F(ConfigPageTest, LongHelpPagesShowWholeAndOversizedOnesCountAsMissing)
{
    SetCurrentLangExt(QStringLiteral("DEU"));
    QByteArray longPage;
    // 3000 paragraphs plus the closing "Ende" give the 3001 blocks checked below.
    for (int i = 0; i < 3000; ++i)
        longPage += "Absatz " + QByteArray::number(i) + ' ' + QByteArray(150, 'x') + "\\par ";
    WriteHelp("de", "id_1", longPage + "Ende");
    FRoot.WriteFile(QStringLiteral("help/de/devices/3001/id_2.rtf"),
                    "{\\rtf1 " + QByteArray(TRtfLimits().MaxInputSize, 'x') + "}");
    WriteHelp("en", "id_2", "Zwei englisch.");
    WriteHelp("de", "index", "Index deutsch.");
    LoadPage("<settings><int id=\"1\" label=\"Eins\"/><int id=\"2\" label=\"Zwei\"/></settings>");
    ClickHeader(Bar(1));
    EXPECT_EQ(HelpName(), QStringLiteral("id_1.rtf"));
    EXPECT_TRUE(HelpText().endsWith(QStringLiteral("\nEnde"))) << HelpText().right(40).toStdString();
    EXPECT_EQ(FPage->HelpWindow()->document()->blockCount(), 3001);
    ClickHeader(Bar(2));
    EXPECT_EQ(HelpText(), QStringLiteral("Zwei englisch."));
    EXPECT_TRUE(FPage->HelpFile().endsWith(QStringLiteral("/help/en/devices/3001/id_2.rtf")));
    // Without the English page, the only German page for id_2 is the unreadable one.
    QFile::remove(FRoot.Path("help/en/devices/3001/id_2.rtf"));
    ClickHeader(Bar(1));
    // Bar 2 was open; opening bar 1 first and then bar 2 again forces a fresh lookup for setting
    // 2.
    ClickHeader(Bar(2)); // nothing readable for the setting: the index page
    EXPECT_EQ(HelpText(), QStringLiteral("Index deutsch."));
    // The pages shown before are gone.
    EXPECT_LE(FPage->HelpWindow()->findChildren<QTextDocument*>().size(), 1);
}

TEST_F(ConfigPageTest, WizardButtonPassesTheFlowRateAsDeviceValue)
{
    TTestPrompter prompter;
    LoadDemo();
    // Only setting 1's bar carries the wizard button, as the loop below checks for every other
    // bar.
    QList<QPushButton*> buttons = Bar(1)->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Berechnen"));
    EXPECT_GE(buttons[0]->width(), buttons[0]->sizeHint().width());
    for (IConfigCtrl* ctrl : FPage->ConfigCtrls())
        if (ctrl->IGetID(0) != 1) {
            EXPECT_TRUE(FPage->BarOf(ctrl)->findChildren<QPushButton*>().isEmpty());
        }

    // The handler sets the cylinder to 6 and the power to 150 and accepts. The wizard's result,
    // 270, is written into control 1 as its device value and marks it modified.
    prompter.DialogHandlers.push_back([](QDialog& ADialog) {
        auto& wizard = dynamic_cast<TFlowRateWizardDlg&>(ADialog);
        wizard.CylinderSpinEdit()->setValue(6);
        wizard.PowerSpinEdit()->setValue(150);
        return int(QDialog::Accepted);
    });
    buttons[0]->click();
    EXPECT_EQ(Ctrl(1)->IGetValue(0), QStringLiteral("270"));
    EXPECT_EQ(Bar(1)->Caption(), QStringLiteral("Düsendurchfluss: 270 ml/min"));
    EXPECT_TRUE(Ctrl(1)->IIsModified());
}

// An 8-byte setting may hold options, custom limits and an offset beyond 32 bits: the page
// opens, a device value finds its option, and the custom value keeps to its limits.
TEST_F(ConfigPageTest, EightByteSettingWithOptionsLimitsAndOffsetBeyond32Bits)
{
    // Shown values are device values plus the offset 3000000000. Example: device 6000000000 shows
    // the option Viel (9000000000), and device 1000000000 shows 4000000000 l.
    LoadPage(R"(<settings>
        <int id="40" size="8" signed="true" offset="3000000000" label="Menge">
          <option value="9000000000" label="Viel"/>
          <custom unit="l" min="-5000000000" max="5000000000"/>
        </int></settings>)");
    IConfigCtrl* ctrl = Ctrl(40);
    ASSERT_TRUE(ctrl);
    auto* box = dynamic_cast<TDeviceConfigComboBox*>(ctrl->IGetInstance());
    ASSERT_TRUE(box);
    const struct
    {
        const char* Device;
        bool Shown;
        const char* Text;
    } cases[] = {
        {"6000000000", true, "Viel"},
        {"1000000000", true, "4000000000 l"},
        {"-8000000000", true, "-5000000000 l"},
        {"2000000001", false, ""},
        {"-8000000001", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ctrl->ISetValue(0, QString::fromLatin1(c.Device)), c.Shown) << c.Device;
        EXPECT_EQ(box->DisplayText(), QString::fromLatin1(c.Text)) << c.Device;
        if (c.Shown) {
            EXPECT_EQ(ctrl->IGetValue(0), QString::fromLatin1(c.Device));
        }
    }

    // Typed beyond the upper limit, the value ends at it.
    TTestPrompter prompter;
    // Starting on the option Viel, Key_Down moves to the custom entry and opens the value dialog.
    ASSERT_TRUE(ctrl->ISetValue(0, QStringLiteral("6000000000")));
    QString caption;
    prompter.DialogHandlers.push_back([&caption](QDialog& ADialog) {
        auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
        caption = dialog.CaptionLabel()->text();
        dialog.ValueEdit()->selectAll();
        QTest::keyClicks(dialog.ValueEdit(), QStringLiteral("5000000001"));
        dialog.OkButton()->click();
        return dialog.result();
    });
    QTest::keyClick(box, Qt::Key_Down);
    // The handler was used up, so the dialog opened exactly once.
    EXPECT_TRUE(prompter.DialogHandlers.empty());
    EXPECT_EQ(caption, QStringLiteral("Menge in l (-5000000000 bis 5000000000):"));
    EXPECT_EQ(box->DisplayText(), QStringLiteral("5000000000 l"));
    // The typed 5000000001 is held at the upper limit 5000000000, which minus the offset is the
    // device value 2000000000.
    EXPECT_EQ(ctrl->IGetValue(0), QStringLiteral("2000000000"));
}

// A value beyond what 8 bytes hold keeps the page from opening, with a message that names
// the value and where it stands.
TEST_F(ConfigPageTest, AValueBeyondEightBytesNamesItself)
{
    // 18446744073709551616 is one past the upper bound 18446744073709551615 that the message
    // names.
    EXPECT_QX_THROW_MSG(
        LoadPage(R"(<settings>
        <int id="40" size="8" label="Menge"><option value="18446744073709551616" label="Zu viel"/></int>
        </settings>)"),
        EInvalidOp,
        QStringLiteral("Das Attribut \"value\" des Elements \"option\" der Einstellung mit der ID "
                       "40 hat den ungültigen Wert \"18446744073709551616\": der Wert mal 10^0 "
                       "liegt außerhalb von -9223372036854775808 bis 18446744073709551615."));
    // 1E18 times 10^2 is 1E20, which lies above 18446744073709551615, so the custom maximum is
    // refused.
    EXPECT_QX_THROW_MSG(
        LoadPage(R"(<settings>
        <int id="41" size="8" prec="2" label="Menge"><custom min="0" max="1E18"/></int>
        </settings>)"),
        EInvalidOp,
        QStringLiteral("Das Attribut \"max\" des Elements \"custom\" der Einstellung mit der ID "
                       "41 hat den ungültigen Wert \"1E18\": der Wert mal 10^2 "
                       "liegt außerhalb von -9223372036854775808 bis 18446744073709551615."));
}

TEST_F(ConfigPageTest, ColumnKeepsRoomBesideAVerticalScrollBar)
{
    QByteArray settings;
    // Thirty settings are too tall for a 300-high page, so the scroll bar appears.
    for (int i = 1; i <= 30; ++i)
        settings += "<int id=\"" + QByteArray::number(i) + "\" label=\"Einstellung\"/>";
    LoadPage("<settings>" + settings + "</settings>");
    auto* scrollBox = FPage->PageControl()->widget(0)->findChild<QScrollArea*>();
    ASSERT_NE(scrollBox, nullptr);
    FPage->resize(900, 300);
    FPage->show();
    QApplication::processEvents();
    EXPECT_TRUE(scrollBox->verticalScrollBar()->isVisible());
    // The column keeps a right margin of 8 while the scroll bar shows and drops it to 0 when the
    // bar goes.
    EXPECT_EQ(scrollBox->widget()->layout()->contentsMargins().right(), 8);
    FPage->resize(900, 2000);
    QApplication::processEvents();
    EXPECT_FALSE(scrollBox->verticalScrollBar()->isVisible());
    EXPECT_EQ(scrollBox->widget()->layout()->contentsMargins().right(), 0);
    FPage->hide();
}

TEST_F(ConfigPageTest, ScreenshotsOfTheDemoPage)
{
    LoadDemo();
    // The demo device's values.
    const QList<QPair<int, const char*>> values = {
        {10, "3"}, {4, "0"},     {1, "250"},  {2, "1200"},   {3, "1"},   {5, "30"},
        {8, "10"}, {202, "1"},   {9, "1000"}, {11, "40"},    {12, "20"}, {6, "30000"},
        {7, "5"},  {13, "1000"}, {14, "-20"}, {15, "10000"}, {16, "2"},  {17, "0"}};
    // ISetValue's results are not checked here; the values only fill the pictures.
    for (const auto& [id, value] : values)
        Ctrl(id)->ISetValue(0, QString::fromLatin1(value));
    const QStringList list = {"3", "11796485", "7864340", "2621480"};
    // The four entries go into the list control's fields by index.
    for (int i = 0; i < list.size(); ++i)
        Ctrl(80)->ISetValue(i, list[i]);
    FPage->resize(1100, 700);
    FPage->show();
    QDir().mkpath(QStringLiteral(OSTRANA_SCREENSHOT_DIR));

    // The boxes' own labels stay hidden: the bars show the captions.
    for (IConfigCtrl* ctrl : FPage->ConfigCtrls())
        if (auto* box = dynamic_cast<TDeviceConfigComboBox*>(ctrl)) {
            EXPECT_FALSE(box->EditLabel()->isVisible());
        }

    // Tab 1 is Dosierung, tab 3 Tank, and tab 5 Sensoren; tab 5 only shows after the expert box is
    // clicked.
    FPage->PageControl()->setCurrentIndex(1);
    ClickHeader(Bar(1));
    QApplication::processEvents();
    EXPECT_EQ(HelpName(), QStringLiteral("id_1.rtf"));
    const QImage dosing = FPage->grab().toImage();
    EXPECT_TRUE(dosing.save(QStringLiteral(OSTRANA_SCREENSHOT_DIR "/config-page-demo3001-dosing.png")));

    FPage->PageControl()->setCurrentIndex(3);
    ClickHeader(Bar(80));
    QApplication::processEvents();
    EXPECT_EQ(HelpName(), QStringLiteral("id_80.rtf"));
    EXPECT_TRUE(FPage->grab().toImage().save(
        QStringLiteral(OSTRANA_SCREENSHOT_DIR "/config-page-demo3001-tank.png")));

    // The expert view with a custom value in the closed box of an open bar.
    FPage->ExpertCheckBox()->click();
    FPage->PageControl()->setCurrentIndex(5);
    ClickHeader(Bar(7));
    QApplication::processEvents();
    // Device value 5 for setting 7 shows as 0,5 °C.
    EXPECT_EQ(Bar(7)->Caption(), QStringLiteral("Temperaturkorrektur: 0,5 °C"));
    EXPECT_TRUE(FPage->grab().toImage().save(
        QStringLiteral(OSTRANA_SCREENSHOT_DIR "/config-page-demo3001-sensors.png")));
    FPage->hide();

    // The dialogs of the page.
    auto* flow = dynamic_cast<TDeviceConfigComboBox*>(Ctrl(1));
    // The value dialog is built straight over the flow box, without going through the box's custom
    // entry.
    TConfigValueDlg valueDlg(flow);
    valueDlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(
        valueDlg.grab().toImage().save(QStringLiteral(OSTRANA_SCREENSHOT_DIR "/config-value-dialog.png")));
    TTestPrompter prompter;
    // The handler grabs the wizard's picture and rejects it, so Execute returns false.
    prompter.DialogHandlers.push_back([](QDialog& ADialog) {
        ADialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(
            ADialog.grab().toImage().save(QStringLiteral(OSTRANA_SCREENSHOT_DIR "/flow-rate-wizard.png")));
        ADialog.hide();
        return int(QDialog::Rejected);
    });
    int flowRate = 0;
    EXPECT_FALSE(FlowRateWizardDlg().Execute(flowRate));
}

/*
 * Tests the tools page for a device and its event records against the simulated device.
 * TToolsEventRecord is checked alone on raw records. TToolsDeviceGUIFrame is built from a device
 * specification, adds its job to the connection's scheduler and fills the information, action,
 * nozzle calculator and event memory tabs through runs started from its buttons. The fixture owns
 * the specification and the frame and collects each exception reported to the application handler
 * into FErrors. After each button it waits until the scheduler stays idle before checking values,
 * simulator frame counts or prompts, and the event export is compared byte for byte with the CSV
 * that python3 writes for the same rows.
 */
#include "UToolsDeviceGUI.h"
#include "LiveToolsTestSupport.h"
#include "TestPrompter.h"
#include "UDeviceSpecTools.h"
#include "UQxComboBox.h"
#include "USchedulerJob.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Turns a hex string into raw bytes for records and information inputs.
QByteArray Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

TEST(ToolsEventRecordTest, DecodesTextsClassesAndTimes)
{
    struct TCase
    {
        QByteArray Data;
        QString Text;
        int Class;
        QString Time;
    };
    // Each case gives the text, the event class and the operating time text. The hours do not wrap
    // at 24, as 25:01:01 and 1193046:28:15 show.
    const TCase cases[] = {
        {Hex("0000"
             "201C0000"
             "00"),
         "Drucksensor: Bereit.", 2, "2:00:00"},
        {Hex("FFFF"
             "CD5F0100"
             "04"
             "14"
             "28"
             "000000000000000000"),
         "DPF: Voralarm. Aktueller Druck: 100 mbar. Max. Druck: 200 mbar.", 3, "25:01:01"},
        {Hex("0000"
             "01000000"
             "07"
             "2A"),
         "Fluidtank: Voll. Konzentration: 42 %.", 2, "0:00:01"},
        {Hex("0000"
             "00000000"
             "0A"
             "FF"),
         "Drucksensor: Defekt. Aktueller Druck: 1275 mbar.", 4, "0:00:00"},
        {Hex("0000"
             "FFFFFFFF"
             "C8"),
         "Unbekannt (0xC8).", 0, "1193046:28:15"},
        // Too short, and too long: filled with zeros, cut to 18 bytes.
        {Hex("00"), "Drucksensor: Bereit.", 2, "0:00:00"},
        {Hex("0000"
             "00000000"
             "09"
             "05"
             "00"
             "000000000000000000"
             "FFFFFFFF"),
         "Fluidtank: Leer. Konzentration: 5 %.", 4, "0:00:00"},
    };
    for (const TCase& c : cases) {
        // The hex of the input names the failing case.
        SCOPED_TRACE(c.Data.toHex().toStdString());
        const TToolsEventRecord record = TToolsEventRecord::FromBytes(c.Data);
        EXPECT_EQ(record.Text(), c.Text);
        EXPECT_EQ(record.EventClass(), c.Class);
        EXPECT_EQ(record.OperatingTimeText(), c.Time);
    }
}

class ToolsDeviceGUITest : public LiveToolsDevsimTest
{
public:
    // A handler of the connection's new sessions.
    void NewSession(QObject*)
    {
        if (FOnNewSession)
            FOnNewSession();
    }

protected:
    void SetUp() override
    {
        LiveToolsDevsimTest::SetUp();
        // Installed after the base SetUp. QxExceptionChainText keeps the whole chain, so tests can
        // look for a wrapped class such as EConvertError or EFCreateError.
        FOldHandler = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { FErrors.append(QxExceptionChainText(AException)); });
    }
    void TearDown() override
    {
        // The page goes first, which takes its job off the connection, before the handler is put
        // back and the base tears down the rest.
        FPage.reset();
        QxSetApplicationExceptionHandler(FOldHandler);
        LiveToolsDevsimTest::TearDown();
    }

    // The frame keeps a raw pointer to the specification, which FSpec owns. The frame is shown, so
    // isVisible checks on its buttons apply.
    TToolsDeviceGUIFrame& Page(std::unique_ptr<TDeviceSpec> ASpec)
    {
        FSpec = std::move(ASpec);
        FPage = std::make_unique<TToolsDeviceGUIFrame>(FSpec.get());
        FPage->resize(820, 520);
        FPage->show();
        return *FPage;
    }
    // Clicks AButton and waits until the run it started has ended.
    bool Run(QAction* AButton)
    {
        // trigger() starts the run; the method returns false when the scheduler does not settle
        // within 60 s.
        AButton->trigger();
        return WaitIdle();
    }
    // Waits until the scheduler stays idle: a job whose end queues the next one (the event
    // count before the entries) is followed to its last run, however long each takes.
    bool WaitIdle()
    {
        // Idle must hold twice, before and after 20 ms of events, so that a follow-up job queued
        // by the ending one is caught.
        return WaitUntil(
            [this] {
                if (FConnection->Scheduler()->Working())
                    return false;
                RunEventLoop(20);
                return !FConnection->Scheduler()->Working();
            },
            60000);
    }
    QTreeWidgetItem* Row(QTreeWidget* AList, const QString& ALabel) const
    {
        // Searches all levels in column 0 and returns the first exact match, or nullptr.
        const QList<QTreeWidgetItem*> found =
            AList->findItems(ALabel, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    void Select(QTreeWidget* AList, const QString& ALabel)
    {
        QTreeWidgetItem* row = Row(AList, ALabel);
        // A missing label stops the test, with the label in the message.
        ASSERT_NE(row, nullptr) << ALabel.toStdString();
        AList->setCurrentItem(row);
    }
    // A profile of the simulated device: the demo profile changed by AChange.
    void LoadProfile(const std::function<void(QJsonObject&)>& AChange)
    {
        // The demo profile, without its "downloads" entry and changed by AChange, is written to
        // FTemp and loaded by the simulator. Callers then wait until the port is active again.
        QFile file(LiveToolsSourceFile("tools/devsim/profiles/demo.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
        profile.remove("downloads");
        AChange(profile);
        const QString name = FTemp.filePath("profile.json");
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(profile).toJson());
        out.close();
        FLink.Control("profile " + name.toStdString());
    }

    // Called on each new session while set; tests assign it.
    std::function<void()> FOnNewSession;
    QTemporaryDir FTemp;
    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<TToolsDeviceGUIFrame> FPage;
    QStringList FErrors;
    // Holds the handler in place before SetUp, which TearDown restores.
    TQxExceptionHandler FOldHandler;
};

TEST_F(ToolsDeviceGUITest, TabsListsAndGroupsFromTheSpecification)
{
    // Jobs are counted before the page exists, so the page adds exactly one and destroying it
    // gives the count back.
    const int jobs = FConnection->Jobs().Count();
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    EXPECT_EQ(FConnection->Jobs().Count(), jobs + 1);
    EXPECT_GE(FConnection->Jobs().IndexOf(page.Job()), 0);
    for (QWidget* tab :
         {page.InfoTabSheet(), page.ActionsTabSheet(), page.VDRTabSheet(), page.EventsTabSheet()})
        EXPECT_TRUE(page.IsTabVisible(tab));
    // The info tab is current when it is visible.
    EXPECT_EQ(page.PageControl()->currentWidget(), page.InfoTabSheet());
    EXPECT_EQ(page.PageControl()->tabText(3), "Ereignisspeicher");

    // Groups of a hidden kind are missing with their rows; graph informations have no row.
    QTreeWidget* infos = page.InfoList();
    EXPECT_FALSE(Row(infos, "Zähler")->isHidden());
    EXPECT_FALSE(Row(infos, "Gerät")->isHidden());
    EXPECT_TRUE(Row(infos, "Diagnose")->isHidden());
    EXPECT_EQ(Row(infos, "Druckverlauf"), nullptr);
    EXPECT_EQ(Row(infos, "Zähler")->childCount(), 5);
    EXPECT_TRUE(page.ResetInfoButton()->isVisible());
    // Nothing is selected yet, so both buttons start disabled.
    EXPECT_FALSE(page.ResetInfoButton()->isEnabled());
    EXPECT_FALSE(page.ExecuteActionButton()->isEnabled());
    QTreeWidget* actions = page.ActionsList();
    EXPECT_EQ(actions->headerItem()->text(0), "Name");
    EXPECT_EQ(Row(actions, "Wartung")->childCount(), 4);
    EXPECT_TRUE(Row(actions, "Service")->isHidden());
    EXPECT_EQ(Row(actions, "Verbindung prüfen")->text(1), "Das Gerät antwortet, wenn die Verbindung steht.");

    // Selections enable the buttons.
    Select(infos, "Betriebszeit");
    EXPECT_FALSE(page.ResetInfoButton()->isEnabled());
    Select(infos, "Dosierzyklen");
    // Dosierzyklen enables the reset button where Betriebszeit does not.
    EXPECT_TRUE(page.ResetInfoButton()->isEnabled());
    Select(actions, "Verbindung prüfen");
    EXPECT_TRUE(page.ExecuteActionButton()->isEnabled());
    Select(actions, "Wartung");
    // A group row is no action, so Execute goes off again.
    EXPECT_FALSE(page.ExecuteActionButton()->isEnabled());

    TSchedulerJob* job = page.Job();
    // Destroying the frame removes its job from the connection.
    FPage.reset();
    EXPECT_EQ(FConnection->Jobs().IndexOf(job), -1);
    EXPECT_EQ(FConnection->Jobs().Count(), jobs);

    // A specification without tools shows none of the tabs.
    TToolsDeviceGUIFrame& empty = Page(LoadDeviceSpec("<settings/>"));
    for (QWidget* tab :
         {empty.InfoTabSheet(), empty.ActionsTabSheet(), empty.VDRTabSheet(), empty.EventsTabSheet()})
        EXPECT_FALSE(empty.IsTabVisible(tab));
}

TEST_F(ToolsDeviceGUITest, InformationValuesAreReadOncePerIDAndReset)
{
    // Two numbers share ID 1, a graph has ID 2, ID 999 ends with an empty input and ID 3 is a
    // bool. The second ID-1 entry is resettable, with reset value -2 in two bytes.
    TToolsDeviceGUIFrame& page =
        Page(LoadDeviceSpec(R"(<tools><information-groups><group name="g" label="Gruppe"/>
        </information-groups><informations>
        <number id="1" group="g" unit="bar" label="Eins"/>
        <number id="1" label="Eins noch einmal" resettable="true" reset-value="-2" reset-size="2"/>
        <graph id="2" label="Kurve"/>
        <number id="999" label="Fehlt"/>
        <bool id="3" style="error" label="Lampe"/>
        </informations></tools>)"));
    EXPECT_TRUE(page.ResetInfoButton()->isVisible());
    const TDeviceSpecToolsInformationList& infos = FSpec->Tools()->Informations();
    ASSERT_TRUE(Run(page.RefreshInfoButton()));
    // Frames are counted only from the second refresh on, which leaves out the first run's extra
    // traffic.
    const int frames = FLink.Stat("frames");
    ASSERT_TRUE(Run(page.RefreshInfoButton()));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
    EXPECT_EQ(page.SubJob(), TToolsDeviceGUIFrame::sjReadInformation);
    // The echo of the device check, then one read each of 1, 2, 999 and 3.
    EXPECT_EQ(FLink.Stat("frames") - frames, 5);
    EXPECT_EQ(infos[0]->Input(), Hex("FA00"));
    // Both entries with ID 1 get the one reading.
    EXPECT_EQ(infos[1]->Input(), Hex("FA00"));
    EXPECT_EQ(infos[2]->Input(), Hex("B004"));
    EXPECT_TRUE(infos[3]->Input().isEmpty());
    EXPECT_EQ(Row(page.InfoList(), "Eins")->text(1), infos[0]->FormatInput());
    // FA00, read as a 16-bit value with its low byte first, is 250; with no unit, a trailing space
    // remains.
    EXPECT_EQ(Row(page.InfoList(), "Eins noch einmal")->text(1), "250 ");
    // An information with an empty input shows an empty text.
    EXPECT_EQ(Row(page.InfoList(), "Fehlt")->text(1), "");
    EXPECT_EQ(Row(page.InfoList(), "Lampe")->text(1), "");

    // The reset writes the value, then everything is read again.
    Select(page.InfoList(), "Eins noch einmal");
    ASSERT_TRUE(page.ResetInfoButton()->isEnabled());
    ASSERT_TRUE(Run(page.ResetInfoButton()));
    // -2 in two bytes, low byte first, is FE FF.
    EXPECT_EQ(FLink.Control("get 1"), "FEFF");
    // The re-read after the reset reaches the other ID-1 entry too.
    ASSERT_TRUE(WaitUntil([&] { return infos[0]->Input() == Hex("FEFF"); }));
    // The reset's own job and the reading it queues must both end before SubJob is checked.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(page.SubJob(), TToolsDeviceGUIFrame::sjReadInformation);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

// 8-byte counters read from the device show their exact value: with factor and offset,
// signed, and as the numbers of their set bits.
TEST_F(ToolsDeviceGUITest, EightByteInformationsShowTheirExactValue)
{
    TToolsDeviceGUIFrame& page = Page(LoadDeviceSpec(R"(<tools><informations>
        <number id="4711" label="Gesamtmenge" unit="l" factor="/100" offset="1.5" prec="2"/>
        <number id="4712" label="Zählerstand" signed="1"/>
        <number id="4713" label="Zustand" notation="set-bits"/>
        </informations></tools>)"));
    // Object bytes run low byte first: all FF is 2^64 - 1, a last byte of 80 is 2^63, and 01 ...
    // 20 00 sets bits 0 and 53.
    FLink.Control("object 4711 FFFFFFFFFFFFFFFF");
    FLink.Control("object 4712 0000000000000080");
    FLink.Control("object 4713 0100000000002000");
    ASSERT_TRUE(Run(page.RefreshInfoButton()));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
    // (2^64 - 1) / 100 / 10^2 + 1.5, 2^63 below 0, 2^53 + 1.
    EXPECT_EQ(Row(page.InfoList(), "Gesamtmenge")->text(1), "1844674407370956,66 l");
    // The 2^63 pattern read as signed is the smallest 64-bit value, printed in full; the line
    // above uses a decimal comma.
    EXPECT_EQ(Row(page.InfoList(), "Zählerstand")->text(1), "-9223372036854775808 ");
    // Set bits are listed counted from 1, so bits 0 and 53 show as 1 and 54.
    EXPECT_EQ(Row(page.InfoList(), "Zustand")->text(1), "1, 54 ");
}

TEST_F(ToolsDeviceGUITest, ActionsSendTheirCommandAndReportFailures)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    Select(page.ActionsList(), "Nullpunkt auf Werkswert");
    // Object 14 is set to 0000 first, so the ECFF read back shows what the action wrote.
    FLink.Control("set 14 0000");
    ASSERT_TRUE(Run(page.ExecuteActionButton()));
    EXPECT_EQ(FLink.Control("get 14"), "ECFF");
    EXPECT_EQ(page.SubJob(), TToolsDeviceGUIFrame::sjActionExecution);
    Select(page.ActionsList(), "Pumpentest (5 s)");
    ASSERT_TRUE(Run(page.ExecuteActionButton()));
    // The pump test goes out as a quick action, not as an object write.
    EXPECT_EQ(FLink.Control("quick-action"), "32000100");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();

    // Object 14 now answers with error code 0xE5, and one run gives exactly one reported error.
    FLink.Control("error 14 0xE5");
    Select(page.ActionsList(), "Nullpunkt auf Werkswert");
    ASSERT_TRUE(Run(page.ExecuteActionButton()));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains("Die Aktion konnte nicht erfolgreich ausgeführt werden (1 Fehler)."))
        << FErrors[0].toStdString();
    FLink.Control("error 14 off");
}

TEST_F(ToolsDeviceGUITest, UnknownCommandNamesRaiseTheConversionError)
{
    TToolsDeviceGUIFrame& page =
        Page(LoadDeviceSpec(R"(<tools><actions><action command="jump" id="1" label="Springen"/>
        </actions></tools>)"));
    EXPECT_FALSE(page.IsTabVisible(page.InfoTabSheet()));
    // With the info tab hidden, the actions tab is current.
    EXPECT_EQ(page.PageControl()->currentWidget(), page.ActionsTabSheet());
    Select(page.ActionsList(), "Springen");
    ASSERT_TRUE(Run(page.ExecuteActionButton()));
    ASSERT_EQ(FErrors.size(), 1);
    // The run still ends, and the unknown command name surfaces as EConvertError in the reported
    // chain.
    EXPECT_TRUE(FErrors[0].contains("EConvertError")) << FErrors[0].toStdString();
}

TEST_F(ToolsDeviceGUITest, NozzleCalculatorReadsResetsAndComputesTheFlowRate)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    // Before any reading, both results show "---".
    EXPECT_EQ(page.VDRInjectionTimeLabel()->text(), "--- ms");
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "--- ml/min");
    EXPECT_EQ(page.VDRCylinderCB()->currentText(), "4");
    EXPECT_EQ(page.VDRConsumptionSE()->text(), "0 Liter");
    ASSERT_TRUE(Run(page.VDRReadButton()));
    EXPECT_EQ(page.VDRValue(), 120000u);
    // 120000 shows as 1200,00 ms, which is 0.02 min; the flow rate still waits for a consumption.
    EXPECT_EQ(page.VDRInjectionTimeLabel()->text(), "1200,00 ms");
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "--- ml/min");
    page.VDRConsumptionSE()->setValue(1.5);
    EXPECT_EQ(page.VDRConsumptionSE()->text(), "1,5 Liter");
    // T = 0.02 min: 1500 ml / 0.02 min / 4 cylinders.
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "18750 ml/min");
    page.VDRCylinderCB()->setCurrentIndex(page.VDRCylinderCB()->findText("3"));
    // setCurrentIndex does not emit activated, which the page reacts to, so the signal is emitted
    // by hand. The new rate is 1500 ml / 0.02 min / 3 = 25000.
    emit page.VDRCylinderCB()->activated(page.VDRCylinderCB()->currentIndex());
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "25000 ml/min");

    ASSERT_TRUE(Run(page.VDRResetButton()));
    // The reset writes 0 to the device's nozzle value and clears both labels.
    EXPECT_EQ(FLink.Control("nozzle"), "0");
    EXPECT_EQ(page.VDRInjectionTimeLabel()->text(), "--- ms");
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "--- ml/min");
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();

    // The device's mark for "no measurement".
    LoadProfile([](QJsonObject& AProfile) {
        QJsonObject tools = AProfile["tools"].toObject();
        tools["nozzleCalculator"] = 4294967295.0;
        AProfile["tools"] = tools;
    });
    // Loading a profile reconnects the device, so the port must be active before the next read.
    ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    ASSERT_TRUE(Run(page.VDRReadButton()));
    EXPECT_EQ(page.VDRInjectionTimeLabel()->text(), "--- ms");
    EXPECT_EQ(page.VDRFlowRateLabel()->text(), "--- ml/min");
    // The mark is not kept as a value: VDRValue is 0 and the labels show "---".
    EXPECT_EQ(page.VDRValue(), 0u);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(ToolsDeviceGUITest, ARunRefusedForWantOfASessionIsRepeated)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    // A first run succeeds before the error is armed.
    ASSERT_TRUE(Run(page.VDRReadButton()));
    FLink.Control("set 14 0000");
    // The device refuses the action for want of a session until the next session start.
    FLink.Control("error 14 0xF1");
    int sessions = 0;
    // Each new session is counted and clears the error, so only a run after it can succeed.
    FOnNewSession = [&] {
        ++sessions;
        FLink.Control("error 14 off");
    };
    const TNotifyMethod handler(this, &ToolsDeviceGUITest::NewSession);
    FConnection->OnNewSession().Add(handler);
    Select(page.ActionsList(), "Nullpunkt auf Werkswert");
    // Triggered without Run; the test waits for the written value and then for idle.
    page.ExecuteActionButton()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return FLink.Control("get 14") == "ECFF"; }, 60000));
    ASSERT_TRUE(WaitIdle());
    // The handler is removed before the checks, so sessions counts only this run's new session.
    FConnection->OnNewSession().Remove(handler);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(page.SubJob(), TToolsDeviceGUIFrame::sjActionExecution);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
}

TEST_F(ToolsDeviceGUITest, EventMemoryAsksHowManyToRead)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    TTestPrompter prompter;
    // Answers the count question with 3.
    prompter.TextAnswers = {"3"};
    ASSERT_TRUE(Run(page.ReadEventsButton()));
    ASSERT_TRUE(WaitUntil([&] { return page.EventsList()->topLevelItemCount() == 3; }));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Kind, TTestPrompter::TPrompt::InputQuery);
    EXPECT_EQ(prompter.Prompts[0].Caption, "Ereignisspeicher");
    // The range ends at the event count the device reports, which is 5 here.
    EXPECT_EQ(prompter.Prompts[0].Text, "Anzahl der zu lesenden Ereignisse (1 bis 5):");
    EXPECT_EQ(page.EventCount(), 5);
    QTreeWidget* list = page.EventsList();
    EXPECT_EQ(list->topLevelItem(0)->text(1), "1:00:00");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Drucksensor: Bereit.");
    // EventImageIndex gives the event's icon index: the first row gets 1 and the third gets 2.
    EXPECT_EQ(TToolsDeviceGUIFrame::EventImageIndex(list->topLevelItem(0)), 1);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "2:01:05");
    EXPECT_EQ(list->topLevelItem(1)->text(2),
              "DPF: Sauber. Aktueller Druck: 100 mbar. Max. Druck: 200 mbar.");
    EXPECT_EQ(list->topLevelItem(2)->text(2),
              "DPF: Voralarm. Aktueller Druck: 350 mbar. Max. Druck: 450 mbar.");
    // An empty record has class 2, as does the one-byte record in the decoding test.
    EXPECT_EQ(TToolsEventRecord::FromBytes(QByteArray()).EventClass(), 2);
    EXPECT_EQ(TToolsDeviceGUIFrame::EventImageIndex(list->topLevelItem(2)), 2);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();

    // Counts out of range and text that is no number raise; a cancelled question reads
    // nothing.
    const struct
    {
        const char* Answer;
        const char* Error;
    } answers[] = {{"0", "0 ist keine gültige Anzahl."},
                   {"6", "6 ist keine gültige Anzahl."},
                   {"viele", "\"viele\" ist kein gültiger Integerwert"},
                   {nullptr, nullptr}};
    // Each answer starts with no errors. A null Answer leaves no text answer, which cancels the
    // question.
    for (const auto& answer : answers) {
        FErrors.clear();
        prompter.TextAnswers.clear();
        if (answer.Answer)
            prompter.TextAnswers.push_back(answer.Answer);
        const int frames = FLink.Stat("frames");
        ASSERT_TRUE(Run(page.ReadEventsButton()));
        RunEventLoop(50);
        ASSERT_TRUE(WaitIdle());
        // The count read (and the session check's echo), nothing more.
        EXPECT_LE(FLink.Stat("frames") - frames, 2);
        EXPECT_EQ(page.EventsList()->topLevelItemCount(), 0);
        if (answer.Error) {
            ASSERT_EQ(FErrors.size(), 1);
            EXPECT_TRUE(FErrors[0].contains(answer.Error)) << FErrors[0].toStdString();
        } else {
            EXPECT_TRUE(FErrors.isEmpty());
        }
    }

    // A failing count read empties the list and asks nothing.
    prompter.Prompts.clear();
    // The count object 9001 fails, so the question is never asked.
    FLink.Control("error 9001 0xE4");
    ASSERT_TRUE(Run(page.ReadEventsButton()));
    RunEventLoop(50);
    EXPECT_TRUE(prompter.Prompts.empty());
    FLink.Control("error 9001 off");
}

TEST_F(ToolsDeviceGUITest, AnEmptyEventMemoryIsReported)
{
    // The profile gets an empty events array, and the page is created only after the reconnect.
    LoadProfile([](QJsonObject& AProfile) {
        QJsonObject tools = AProfile["tools"].toObject();
        tools["events"] = QJsonArray();
        AProfile["tools"] = tools;
    });
    ASSERT_TRUE(WaitUntil([this] { return FConnection->FTDIPort()->Active(); }, 60000));
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    TTestPrompter prompter;
    ASSERT_TRUE(Run(page.ReadEventsButton()));
    RunEventLoop(50);
    // The only prompt is the information message; no count question is asked.
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Kind, TTestPrompter::TPrompt::MessageBox);
    EXPECT_EQ(prompter.Prompts[0].Type, TQxMsgDlgType::mtInformation);
    EXPECT_EQ(prompter.Prompts[0].Text, "Der Ereignisspeicher ist leer.");
    EXPECT_EQ(page.EventsList()->topLevelItemCount(), 0);
}

// The rows of the events list as python3's csv writer writes them with the export's
// dialect: ";" between fields, text quoted with quotes doubled, numbers bare, CRLF.
QByteArray PythonCsv(const QJsonArray& ARows)
{
    // Needs python3 on the PATH. The rows go in as JSON on stdin, and the CSV comes back on stdout
    // as UTF-8.
    QProcess python;
    python.start("python3", {"-c", R"(import csv, io, json, sys
rows = json.load(sys.stdin)
out = io.StringIO(newline='')
csv.writer(out, delimiter=';', quotechar='"', doublequote=True, quoting=csv.QUOTE_NONNUMERIC,
           lineterminator='\r\n').writerows(rows)
sys.stdout.buffer.write(out.getvalue().encode('utf-8')))"});
    python.write(QJsonDocument(ARows).toJson());
    python.closeWriteChannel();
    // On failure it returns a text starting "python3 failed:" with stderr, which never equals the
    // file, so it appears in the test output.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return "python3 failed: " + python.readAllStandardError();
    return python.readAllStandardOutput();
}

TEST_F(ToolsDeviceGUITest, EventExportIsTheCsvOfPython)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    TTestPrompter prompter;
    prompter.TextAnswers = {"5"};
    ASSERT_TRUE(Run(page.ReadEventsButton()));
    ASSERT_TRUE(WaitUntil([&] { return page.EventsList()->topLevelItemCount() == 5; }));
    ASSERT_TRUE(WaitIdle());
    // Text with quotes, separators and umlauts as the export may meet it.
    page.EventsList()->topLevelItem(3)->setText(2, "Fluidtank: \"Fast\" leer; Ölstand zählt.");

    // Builds a header row, then for each list row the type (EventImageIndex + 1), time and text:
    // the fields the export writes.
    QJsonArray rows = {QJsonArray{"Typ", "Betriebszeit", "Ereignis"}};
    for (int i = 0; i < page.EventsList()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = page.EventsList()->topLevelItem(i);
        rows.append(
            QJsonArray{TToolsDeviceGUIFrame::EventImageIndex(item) + 1, item->text(1), item->text(2)});
    }
    // rows[4] is list row 3, the edited one, and its type is 3.
    EXPECT_EQ(rows[4].toArray()[0].toInt(), 3);
    const QString name = FTemp.filePath("events");
    // The answer "events" has no extension, and the export adds ".csv".
    prompter.TextAnswers = {name};
    // trigger() runs the save directly, without waiting for the scheduler.
    page.SaveEventsButton()->trigger();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
    EXPECT_EQ(prompter.Prompts.back().Kind, TTestPrompter::TPrompt::SaveFile);
    EXPECT_EQ(prompter.Prompts.back().Text, "CSV-Datei (*.csv)");
    QFile file(name + ".csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    EXPECT_EQ(written, PythonCsv(rows));
    // Six CRLF line ends, one for the header and five for the events; the line after checks there
    // is no UTF-8 byte order mark.
    EXPECT_EQ(written.count("\r\n"), 6);
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));

    // The default extension leads to an existing file: the user is asked first.
    delete page.EventsList()->takeTopLevelItem(0);
    prompter.Prompts.clear();
    prompter.TextAnswers = {name};
    // Answering No leaves the old file untouched.
    prompter.ButtonAnswers = {QMessageBox::No};
    page.SaveEventsButton()->trigger();
    ASSERT_EQ(prompter.Prompts.size(), 2u);
    EXPECT_EQ(prompter.Prompts[1].Type, TQxMsgDlgType::mtConfirmation);
    EXPECT_EQ(prompter.Prompts[1].Text,
              "Die Datei \"" + name + ".csv\" existiert bereits.\nMöchten Sie sie ersetzen?");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
    file.close();
    prompter.TextAnswers = {name};
    prompter.ButtonAnswers = {QMessageBox::Yes};
    page.SaveEventsButton()->trigger();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Header plus the four remaining events.
    EXPECT_EQ(file.readAll().count("\r\n"), 5);
    file.close();

    // A cancelled dialog writes nothing; a file that cannot be written is reported.
    prompter.TextAnswers.clear();
    // With no answer the save dialog is cancelled: nothing is written and nothing is reported.
    page.SaveEventsButton()->trigger();
    EXPECT_TRUE(FErrors.isEmpty());
    // The folder does not exist, so the failure comes as EToolsDeviceGUIError wrapping
    // EFCreateError.
    prompter.TextAnswers = {FTemp.filePath("missing/folder/events.csv")};
    page.SaveEventsButton()->trigger();
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(
        FErrors[0].startsWith("Exception der Klasse EToolsDeviceGUIError: Die Datei konnte nicht gespeichert "
                              "werden.\nException der Klasse EFCreateError"))
        << FErrors[0].toStdString();
}

TEST_F(ToolsDeviceGUITest, PicturesOfTheFourTabs)
{
    TToolsDeviceGUIFrame& page = Page(LoadDemoSpec());
    TTestPrompter prompter;
    prompter.TextAnswers = {"5"};
    // Fills every tab by reading the informations, the nozzle value and five events before the
    // pictures.
    ASSERT_TRUE(Run(page.RefreshInfoButton()));
    ASSERT_TRUE(Run(page.VDRReadButton()));
    page.VDRConsumptionSE()->setValue(1.5);
    ASSERT_TRUE(Run(page.ReadEventsButton()));
    ASSERT_TRUE(WaitUntil([&] { return page.EventsList()->topLevelItemCount() == 5; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join("\n").toStdString();
    Select(page.ActionsList(), "Pumpentest (5 s)");
    const std::pair<QWidget*, QString> tabs[] = {{page.InfoTabSheet(), "tools_informations"},
                                                 {page.ActionsTabSheet(), "tools_actions"},
                                                 {page.VDRTabSheet(), "tools_nozzle_calculator"},
                                                 {page.EventsTabSheet(), "tools_event_memory"}};
    for (const auto& [tab, name] : tabs) {
        page.PageControl()->setCurrentWidget(tab);
        // 20 ms of events lets the switched tab paint before the picture is taken.
        RunEventLoop(20);
        EXPECT_FALSE(SavePagePicture(page, name).isEmpty()) << name.toStdString();
    }
}

} // namespace

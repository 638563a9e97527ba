#include "KilledSaveSupport.h"
#include "LayerTestSupport.h"

#include "UConfigDeviceGUI.h"
#include "UConfigListEditor.h"
#include "UConfigListFrame.h"
#include "UDeviceConfigCtrls.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"
#include "UFTDIPort.h"
#include "UIBCBase.h"
#include "UOptions.h"
#include "UQxGroupBar.h"
#include "UQxReplacingFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <limits>

namespace {

// The frames the simulated device received, as "CMD:ID:DATA".
QStringList Requests(TDevsimLink& ALink)
{
    return QString::fromStdString(ALink.Control("requests")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList WritesOf(TDevsimLink& ALink)
{
    QStringList writes;
    for (const QString& request : Requests(ALink)) {
        if (request.startsWith(QLatin1String("11:")))
            writes.append(request);
    }
    return writes;
}

} // namespace

// A read keeps exactly the answered settings: signed values sign-extended, product 3001's
// fill-level IDs decoded by setting 80 (a 4-byte unsigned value above 2^31 as it is), and
// every failed task logged with its operation and label; the page gives up its values only
// once the read is complete.
TEST_F(LayerTest, ReadStoresAnsweredSettingsAndLogsFailures)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    FLink.Control("set 87 FFFFFFFF");
    FLink.Control("set 14 FFFF");
    FLink.Control("error 11 0xE4");
    FakeGUI().Readable = {1, 7, 14, 6, 87, 11};
    FakeGUI().Values = {{1, QStringLiteral("shown")}};
    int starting = 0;
    layer.OnActionStarting = [&](TIntermediateLayer*, TStartingActionType AAction) {
        EXPECT_EQ(AAction, saReadDevice);
        ++starting;
    };

    layer.ReadDevice();
    EXPECT_EQ(FakeGUI().ClearCount, 0);
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(starting, 1);
    EXPECT_EQ(layer.ConfigSubJob(), TIntermediateLayer::csjNone);
    TDeviceConfigSettingList& settings = layer.Config()->Settings();
    ASSERT_EQ(settings.Count(), 5);
    EXPECT_EQ(settings.GetValueByID(1), QStringLiteral("250"));
    EXPECT_EQ(settings.GetValueByID(7), QStringLiteral("5"));
    EXPECT_EQ(settings.GetValueByID(14), QStringLiteral("-1"));
    EXPECT_EQ(settings.GetValueByID(6), QStringLiteral("30000"));
    EXPECT_EQ(settings.GetValueByID(87), QStringLiteral("4294967295"));
    EXPECT_EQ(settings.Find(11), nullptr);
    EXPECT_EQ(FakeGUI().ClearCount, 1);
    EXPECT_EQ(FakeGUI().Values.value(1), QStringLiteral("250"));

    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log[0], QString::number(ltInfo) + QStringLiteral("|Starte Übertragung.|"));
    EXPECT_EQ(log[1], QString::number(ltError) + QStringLiteral("|Fehler beim Lesen von \"Tankvolumen\".|") +
                          IBCResultToStr(0xE4, true));
    EXPECT_EQ(log[2], QString::number(ltWarning) +
                          QStringLiteral("|Übertragung beendet (5 erfolgreich, 1 fehlgeschlagen).|"));
}

// A read that is cancelled leaves the page and the configuration as they were, and says so
// in the log.
TEST_F(LayerTest, CancelledReadKeepsWhatThePageShowed)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    layer.Config()->Settings().SetValueByID(1, QStringLiteral("111"));
    FakeGUI().Readable = {1, 2, 3, 5, 6};
    FakeGUI().Values = {{1, QStringLiteral("111")}};
    FLink.Control("delay 200");

    layer.ReadDevice();
    USBConnection().Scheduler()->Abort(arUserAbort);
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(FakeGUI().ClearCount, 0);
    EXPECT_EQ(FakeGUI().LoadCount, 0);
    EXPECT_EQ(FakeGUI().Values.value(1), QStringLiteral("111"));
    EXPECT_EQ(layer.Config()->Settings().GetValueByID(1), QStringLiteral("111"));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1], QString::number(ltUserAbort) + QStringLiteral("|Abbruch durch Benutzer.|"));
    EXPECT_TRUE(log[2].startsWith(QString::number(ltError) +
                                  QStringLiteral("|Übertragung beendet (0 erfolgreich, 5")))
        << log[2].toStdString();
    EXPECT_TRUE(layer.Log()->ExtraordinaryEvents(true));
}

// A write sends the low bytes of each value, little-endian, in the setting's size; a
// 4-byte unsigned value as a read stored it goes back unchanged; settings 80 to 95 of
// product 3001 take setting 80's size.
TEST_F(LayerTest, WriteSendsValuesInTheSettingsSize)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    FakeGUI().Values = {{1, QStringLiteral("300")},
                        {14, QStringLiteral("-5")},
                        {87, QStringLiteral("4294967295")},
                        {4711, QStringLiteral("1")}};
    FLink.Control("clear-requests");

    layer.WriteDevice();
    ASSERT_TRUE(WaitFinished());

    EXPECT_EQ(WritesOf(FLink), QStringList({QStringLiteral("11:1:2C01"), QStringLiteral("11:14:FBFF"),
                                            QStringLiteral("11:87:FFFFFFFF")}));
    EXPECT_EQ(FLink.Control("get 1"), "2C01");
    EXPECT_EQ(FLink.Control("get 87"), "FFFFFFFF");
    EXPECT_EQ(LogLines().last(),
              QString::number(ltSuccess) +
                  QStringLiteral("|Übertragung beendet (3 erfolgreich, 0 fehlgeschlagen).|"));
}

// Each value is checked against its setting's size and signedness before anything is sent:
// a value in range goes out as the low bytes, little-endian; one the device would read as
// another number, or no integer at all, stops the write.
TEST_F(LayerTest, WriteChecksTheRangeOfTheSettingsSizeAndSignedness)
{
    // Settings of the demo specification: 12 unsigned 1 byte, 11 unsigned 2 bytes, 14
    // signed 2 bytes, 87 (described by 80) unsigned 4 bytes.
    const struct
    {
        int ID;
        const char* Value;
        const char* Sent;  // the frame's data when the value is taken
        const char* Cause; // the refusal otherwise ("%s": the setting's label)
    } cases[] = {
        {12, "255", "FF", nullptr},
        {12, "-1", nullptr, "Der Wert \"-1\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 255."},
        {12, "-129", nullptr, "Der Wert \"-129\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 255."},
        {11, "65535", "FFFF", nullptr},
        {11, "-1", nullptr, "Der Wert \"-1\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 65535."},
        {11, "65536", nullptr,
         "Der Wert \"65536\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 65535."},
        {11, "12a", nullptr, "Der Wert \"12a\" von \"%s\" ist keine ganze Zahl."},
        {14, "-1", "FFFF", nullptr},
        {14, "-32768", "0080", nullptr},
        {14, "32767", "FF7F", nullptr},
        {14, "65535", nullptr,
         "Der Wert \"65535\" von \"%s\" liegt außerhalb des Wertebereichs -32768 bis 32767."},
        {14, "40000", nullptr,
         "Der Wert \"40000\" von \"%s\" liegt außerhalb des Wertebereichs -32768 bis 32767."},
        {14, "-32769", nullptr,
         "Der Wert \"-32769\" von \"%s\" liegt außerhalb des Wertebereichs -32768 bis 32767."},
        {87, "4294967295", "FFFFFFFF", nullptr},
        {87, "4294967296", nullptr,
         "Der Wert \"4294967296\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 4294967295."},
        {87, "-1", nullptr, "Der Wert \"-1\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 4294967295."},
        // Whole numbers beyond 64 bits are out of range too.
        {87, "18446744073709551616", nullptr,
         "Der Wert \"18446744073709551616\" von \"%s\" liegt außerhalb des Wertebereichs 0 bis 4294967295."},
        {14, "-123456789012345678901234567890123456789012", nullptr,
         "Der Wert \"-123456789012345678901234567890123456789012\" von \"%s\" liegt außerhalb des "
         "Wertebereichs -32768 bis 32767."},
        {12, "1.5", nullptr, "Der Wert \"1.5\" von \"%s\" ist keine ganze Zahl."},
        {12, "", nullptr, "Der Wert \"\" von \"%s\" ist keine ganze Zahl."},
    };
    TIntermediateLayer& layer = MakeFakeLayer();
    int finished = 0;
    for (const auto& c : cases) {
        const QString value = QString::fromLatin1(c.Value);
        FakeGUI().Values = {{c.ID, value}};
        FLink.Control("clear-requests");
        QString refusal;
        try {
            layer.WriteDevice();
        } catch (const EIntermediateLayerError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Das Schreiben auf das Gerät konnte nicht gestartet werden."));
            refusal = QxExceptionMessage(e.InnerException());
        }
        if (c.Sent) {
            EXPECT_TRUE(refusal.isEmpty()) << c.ID << " " << c.Value << ": " << refusal.toStdString();
            ASSERT_TRUE(WaitFinished(++finished)) << c.ID << " " << c.Value;
            EXPECT_EQ(WritesOf(FLink),
                      QStringList(QStringLiteral("11:%1:%2").arg(c.ID).arg(QString::fromLatin1(c.Sent))))
                << c.ID << " " << c.Value;
        } else {
            EXPECT_EQ(refusal, Format(QString::fromUtf8(c.Cause), layer.SpecSettingOf(c.ID)->SpecLabel()))
                << c.ID << " " << c.Value;
            EXPECT_TRUE(WritesOf(FLink).isEmpty()) << c.ID << " " << c.Value;
        }
    }
    EXPECT_EQ(FinishedCount, finished);
}

// A configuration without a setting the specification describes writes nothing: an
// information box, and the empty job logs zero counts as success.
TEST_F(LayerTest, NothingToWrite)
{
    TTestPrompter prompter;
    TIntermediateLayer& layer = MakeFakeLayer();
    FakeGUI().Values = {{4711, QStringLiteral("1")}};
    layer.WriteDevice();
    ASSERT_TRUE(WaitFinished());
    ASSERT_EQ(prompter.Prompts.size(), 1u);
    EXPECT_EQ(prompter.Prompts[0].Text, QStringLiteral("Es sind keine Daten zum Schreiben vorhanden."));
    EXPECT_EQ(LogLines().last(),
              QString::number(ltSuccess) +
                  QStringLiteral("|Übertragung beendet (0 erfolgreich, 0 fehlgeschlagen).|"));
}

// A quick action sends its duration in tenths and its type; an index outside the list
// sends the stop value.
TEST_F(LayerTest, QuickActionsSendDurationAndType)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    ASSERT_TRUE(layer.QuickActionAvailable());
    const int count = layer.Spec()->Tools()->QuickActions().Count();
    const struct
    {
        int Index;
        std::string Sent;
    } cases[] = {{1, "64000100"}, {0, "19000100"}, {-1, "00000000"}, {count, "00000000"}};
    for (const auto& c : cases) {
        FLink.Control("clear-requests");
        layer.StartQuickAction(c.Index);
        ASSERT_TRUE(WaitUntil([&] { return !USBConnection().Scheduler()->Working(); }, 60000));
        EXPECT_EQ(Requests(FLink).filter(QStringLiteral("15:20000:")),
                  QStringList(QStringLiteral("15:20000:") + QString::fromStdString(c.Sent)))
            << c.Index;
    }
}

// Live mode reads the live record at the GUI's speed and hands it to the GUI; with speed
// 0 nothing is sent.
TEST_F(LayerTest, LivePollingFollowsTheSpeed)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    FLink.Control("clear-requests");
    layer.SetLiveMode(true);
    RunEventLoop(150);
    EXPECT_EQ(Requests(FLink).filter(QStringLiteral(":10000:")).size(), 0);

    FakeGUI().SetSpeed(10);
    ASSERT_TRUE(WaitUntil([&] { return FakeGUI().LiveRefreshes >= 3; }, 60000));
    EXPECT_TRUE(FakeGUI().LastLiveAvailable);
    EXPECT_TRUE(layer.LiveDataRecord().DataAvailable());

    layer.SetLiveMode(false);
    // A read under way when live mode ended may still come in; after it, none follows.
    ASSERT_TRUE(WaitUntil([] { return !USBConnection().Scheduler()->Working(); }));
    RunEventLoop(50);
    const int refreshes = FakeGUI().LiveRefreshes;
    RunEventLoop(100);
    EXPECT_EQ(FakeGUI().LiveRefreshes, refreshes);
}

// A configuration file whose values the page refuses is loaded with a log that says so;
// the main window is told as after a transfer.
TEST_F(LayerTest, LoadedFileWithRefusedValuesIsLogged)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    int loaded = 0;
    layer.OnConfigLoaded = [&](TIntermediateLayer*) { ++loaded; };
    QTemporaryDir dir;
    TDeviceConfig config;
    config.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
    config.Settings().SetValueByID(1, QStringLiteral("260"));
    config.Settings().SetValueByID(2, QStringLiteral("99999"));
    config.SaveToFile(dir.filePath(QStringLiteral("refused.dcx")));
    FakeGUI().Readable = {1, 2};
    FakeGUI().Refused = {2};

    layer.LoadConfig(dir.filePath(QStringLiteral("refused.dcx")));

    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(FinishedCount, 1);
    EXPECT_EQ(FakeGUI().Values.value(1), QStringLiteral("260"));
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0],
              QString::number(ltInfo) + QStringLiteral("|Konfigurationsdatei \"refused.dcx\" geladen.|"));
    EXPECT_EQ(log[1], QString::number(ltWarning) +
                          QStringLiteral("|Wert für \"2\" ist außerhalb des gültigen Bereichs.|"));

    // A file that loads cleanly does not call for the log.
    FakeGUI().Refused.clear();
    layer.LoadConfig(dir.filePath(QStringLiteral("refused.dcx")));
    EXPECT_EQ(FinishedCount, 1);
    EXPECT_EQ(loaded, 2);
}

// A configuration whose last save, written in place, was cut short opens with its whole old
// content, whether it is opened as a new layer or loaded into one, and a save over it first
// puts the old content back; the layer's log warns that the save was undone and the main
// window is told.
TEST_F(LayerTest, AConfigurationWhoseSaveWasCutShortIsUndoneWithAWarning)
{
    enum TAction
    {
        aOpen,
        aLoad,
        aSave
    };
    const struct
    {
        const char* Name;
        TAction Action;
        const char* File;
    } cases[] = {
        {"opened as a new layer", aOpen, "anlage.dcx.bz2"},
        {"loaded into a layer", aLoad, "anlage.dcx"},
        {"saved from a layer", aSave, "anlage.dcx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QString::fromLatin1(c.File));
        const auto saved = [&](const QString& AValue) {
            TDeviceConfig config;
            config.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
            config.Settings().SetValueByID(1, AValue);
            // Enough settings that a part of the copy leaves a mix of old and new.
            for (int id = 1000; id < 4000; ++id)
                config.Settings().SetValueByID(id, QString::number(id));
            const QString name = dir.filePath(QStringLiteral("wert-") + AValue + QLatin1Char('-') + c.File);
            config.SaveToFile(name);
            QFile bytes(name);
            return bytes.open(QIODevice::ReadOnly) ? bytes.readAll() : QByteArray();
        };
        const QByteArray old = saved(QStringLiteral("260"));
        {
            QFile target(file);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write(old);
        }
        // A second name: saves write the file in place.
        ASSERT_EQ(
            ::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".verweis").constData()), 0);
        ASSERT_TRUE(SaveKilledAt(file, saved(QStringLiteral("999")), TQxReplacingFile::StepPartWritten));

        TIntermediateLayer& layer = MakeFakeLayer();
        FakeGUI().Readable = {1};
        FinishedCount = 0;
        TIntermediateLayerList list;
        TIntermediateLayer* logged = &layer;
        QString value;
        switch (c.Action) {
        case aOpen:
            logged = list.AddByConfig(file);
            value = logged->Config()->Settings().GetValueByID(1);
            break;
        case aLoad:
            layer.LoadConfig(file);
            value = FakeGUI().Values.value(1);
            EXPECT_EQ(FinishedCount, 1);
            break;
        case aSave:
            FakeGUI().Values = {{1, QStringLiteral("321")}};
            layer.SaveConfig(file);
            EXPECT_EQ(FinishedCount, 1);
            TDeviceConfig reread;
            reread.LoadFromFile(file);
            value = reread.Settings().GetValueByID(1);
            break;
        }
        EXPECT_EQ(value, c.Action == aSave ? QStringLiteral("321") : QStringLiteral("260"));
        QStringList warnings;
        for (int i = 0; i < logged->Log()->EntryCount(); ++i)
            if (logged->Log()->Entries(i)->Typ() == ltWarning)
                warnings << logged->Log()->Entries(i)->Msg();
        EXPECT_EQ(warnings,
                  QStringList{"Das letzte Speichern der Datei \"" + file +
                              "\" wurde unterbrochen; ihr vorheriger Inhalt wurde wiederhergestellt."});
    }
}

// A configuration of another product is refused under strict compatibility; the layer
// keeps its configuration and the page its values.
TEST_F(LayerTest, IncompatibleConfigurationKeepsTheOldOne)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    TDeviceConfig* before = layer.Config();
    FakeGUI().Values = {{1, QStringLiteral("7")}};
    QTemporaryDir dir;
    TDeviceConfig config;
    config.NewFile(3002, TQxVersion("1.0"), TQxVersion("2.0"));
    config.SaveToFile(dir.filePath(QStringLiteral("other.dcx")));
    EXPECT_THROW(layer.LoadConfig(dir.filePath(QStringLiteral("other.dcx"))), ECompatibilityError);
    EXPECT_EQ(layer.Config(), before);
    EXPECT_EQ(FakeGUI().LoadCount, 0);
    EXPECT_EQ(FakeGUI().Values.value(1), QStringLiteral("7"));
}

// Saving takes the page's values into the configuration and writes the file; the layer
// opened for that file shows them again.
TEST_F(LayerTest, SaveAndReopen)
{
    TIntermediateLayer& layer = MakeFakeLayer();
    int saved = 0;
    layer.OnConfigSaved = [&](TIntermediateLayer*) { ++saved; };
    FakeGUI().Values = {{1, QStringLiteral("321")}, {87, QStringLiteral("4294967295")}};
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("saved.dcx.bz2"));
    layer.SaveConfig(file);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(layer.Config()->FileName(), file);

    TIntermediateLayerList list;
    TIntermediateLayer* reopened = list.AddBySpecOrConfig(file);
    EXPECT_EQ(reopened->Config()->Settings().GetValueByID(1), QStringLiteral("321"));
    EXPECT_EQ(reopened->Config()->Settings().GetValueByID(87), QStringLiteral("4294967295"));
    EXPECT_EQ(reopened->Spec()->SpecProductID(), 3001);
}

// The list shows an added layer's notices that are not confirmed; a confirmed notice is
// left out next time, and "all" shows every notice again without the confirmation box.
TEST_F(LayerTest, NoticesOnAddAndOnRequest)
{
    TIntermediateLayer::GUIFactory() = [](TDeviceSpec* ASpec) -> std::unique_ptr<TCustomDeviceGUI> {
        return TCustomDeviceGUI::Create<TFakeDeviceGUI>(ASpec);
    };
    TIntermediateLayerList list;
    QList<TIntermediateLayerList::TNotification> notes;
    list.OnNotify = [&](TIntermediateLayer*, TIntermediateLayerList::TNotification AAction) {
        notes.append(AAction);
        if (AAction == TIntermediateLayerList::lnAdded) {
            EXPECT_TRUE(ShownNotices.isEmpty()); // wired before the notices show
        }
    };
    ConfirmNotices = true;
    TIntermediateLayer* layer = list.Add(std::make_unique<TIntermediateLayer>(LoadDemoSpec()));
    const int count = layer->Spec()->Notices().Count();
    ASSERT_GT(count, 0);
    EXPECT_EQ(ShownNotices.size(), count);

    ShownNotices.clear();
    layer->ShowNotices(false);
    EXPECT_TRUE(ShownNotices.isEmpty());
    layer->ShowNotices(true);
    EXPECT_EQ(ShownNotices.size(), count);

    list.Remove(layer);
    EXPECT_EQ(notes, QList<TIntermediateLayerList::TNotification>(
                         {TIntermediateLayerList::lnAdded, TIntermediateLayerList::lnRemoved}));
    EXPECT_EQ(list.Count(), 0);
}

// A layer registers its three jobs and its session handler with the USB connection and
// takes them away when it goes; a new session reaches its GUI.
TEST_F(LayerTest, JobsRegisteredWhileTheLayerLives)
{
    const int jobs = USBConnection().Jobs().Count();
    const int sessions = USBConnection().OnNewSession().Count();
    MakeFakeLayer();
    EXPECT_EQ(USBConnection().Jobs().Count(), jobs + 3);
    EXPECT_EQ(USBConnection().OnNewSession().Count(), sessions + 1);
    const int refreshes = FakeGUI().SessionRefreshes;
    FLink.Control("forget-session");
    USBConnection().CheckSession();
    EXPECT_EQ(FakeGUI().SessionRefreshes, refreshes + 1);
    FLayer.reset();
    EXPECT_EQ(USBConnection().Jobs().Count(), jobs);
    EXPECT_EQ(USBConnection().OnNewSession().Count(), sessions);
}

// A layer that cannot be built leaves nothing registered with the USB connection.
TEST_F(LayerTest, LayerThatCannotBeBuiltLeavesNoJobsBehind)
{
    const int jobs = USBConnection().Jobs().Count();
    const int sessions = USBConnection().OnNewSession().Count();
    TIntermediateLayer::GUIFactory() = [](TDeviceSpec*) -> std::unique_ptr<TCustomDeviceGUI> {
        throw EConvertError(QStringLiteral("no pages"));
    };
    EXPECT_THROW(TIntermediateLayer layer(LoadDemoSpec()), EConvertError);
    EXPECT_EQ(USBConnection().Jobs().Count(), jobs);
    EXPECT_EQ(USBConnection().OnNewSession().Count(), sessions);
}

// Closing a layer ("Schließen") and releasing every layer at shut-down finalize the
// specification's script, once per load: a "finalize" that fails is reported each time,
// and the layer goes all the same.
TEST_F(LayerTest, ClosedLayersFinalizeTheirScriptOnce)
{
    TIntermediateLayer::GUIFactory() = [](TDeviceSpec* ASpec) -> std::unique_ptr<TCustomDeviceGUI> {
        return TCustomDeviceGUI::Create<TFakeDeviceGUI>(ASpec);
    };
    const QByteArray body = "<script><![CDATA[procedure finalize; begin raise Exception.Create('finalized'); "
                            "end;]]></script>";
    const QString failed =
        QStringLiteral("Beim Ausführen der Skriptfunktion \"finalize\" ist ein Fehler aufgetreten.");
    const int jobs = USBConnection().Jobs().Count();
    TCaughtExceptions caught;
    {
        TIntermediateLayerList list;
        TIntermediateLayer* closed = list.Add(std::make_unique<TIntermediateLayer>(LoadDeviceSpec(body)));
        for (int i = 0; i < 2; ++i)
            list.Add(std::make_unique<TIntermediateLayer>(LoadDeviceSpec(body)));
        EXPECT_QX_THROW_MSG(list.Remove(closed), EDeviceScriptError, failed);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_TRUE(caught.Messages.isEmpty());

        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(caught.Messages, QStringList({failed, failed}));
    }
    EXPECT_EQ(caught.Messages.size(), 2);
    EXPECT_EQ(USBConnection().Jobs().Count(), jobs);
}

// The layer with the program's own configuration page over a specification for the
// simulated device, whose profile is the demo's with some settings made 8 bytes wide.
class EightByteDevsimTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        ASSERT_TRUE(FTemp.isValid());
    }

    // The simulated device holds AIDs as 8-byte settings, all 0.
    void UseEightByteSettings(const QList<int>& AIDs)
    {
        QFile file(LiveToolsSourceFile("tools/devsim/profiles/demo.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
        profile.remove("downloads");
        QJsonArray settings;
        for (const QJsonValue setting : profile.value("settings").toArray()) {
            if (!AIDs.contains(setting.toObject().value("id").toInt()))
                settings.append(setting);
        }
        for (int id : AIDs)
            settings.append(QJsonObject{{"id", id}, {"size", 8}, {"hex", "0000000000000000"}});
        profile.insert("settings", settings);
        const QString name = FTemp.filePath("profile.json");
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(profile).toJson());
        out.close();
        FLink.Control("profile " + name.toStdString());
    }
    // A layer with the program's pages over a specification of ASettings.
    void MakeLayer(const QByteArray& ASettings)
    {
        FLayer.reset();
        FLayer = std::make_unique<TIntermediateLayer>(LoadDeviceSpec(ASettings));
        FLayer->OnConfigFinished = [this](TIntermediateLayer*) { ++FinishedCount; };
    }

    TConfigDeviceGUIFrame* Page() const
    {
        return static_cast<TConfigDeviceGUIFrame*>(
            static_cast<TDeviceGUIBasic*>(FLayer->GUI())->ConfigFrame());
    }
    IConfigCtrl* Control(int AID) const
    {
        for (IConfigCtrl* ctrl : Page()->ConfigCtrls()) {
            if (ctrl->IGetID(0) == AID)
                return ctrl;
        }
        return nullptr;
    }
    // The log's warnings and errors.
    QStringList Complaints() const
    {
        QStringList complaints;
        for (int i = 0; i < FLayer->Log()->EntryCount(); ++i) {
            if (FLayer->Log()->Entries(i)->Typ() == ltWarning || FLayer->Log()->Entries(i)->Typ() == ltError)
                complaints.append(FLayer->Log()->Entries(i)->Msg());
        }
        return complaints;
    }
    // Reads the device into the page.
    void Read()
    {
        const int finished = FinishedCount;
        FLayer->ReadDevice();
        ASSERT_TRUE(WaitFinished(finished + 1));
    }
    // Writes the page to the device; the write frames it received, by ID.
    QMap<int, QString> Write()
    {
        FLink.Control("clear-requests");
        const int finished = FinishedCount;
        try {
            FLayer->WriteDevice();
        } catch (const EIntermediateLayerError& e) {
            ADD_FAILURE() << QxExceptionMessage(e.InnerException()).toStdString();
            return {};
        }
        EXPECT_TRUE(WaitFinished(finished + 1));
        QMap<int, QString> writes;
        for (const QString& request : Requests(FLink)) {
            if (request.startsWith(QLatin1String("11:")))
                writes.insert(request.section(QLatin1Char(':'), 1, 1).toInt(),
                              request.section(QLatin1Char(':'), 2));
        }
        return writes;
    }

    QTemporaryDir FTemp;
};

// 8-byte settings through the layer and the program's own configuration page: the simulated
// device holds the settings 30 to 34 (8 bytes each; 33 signed, the others unsigned).
class EightByteLayerTest : public EightByteDevsimTest
{
protected:
    void SetUp() override
    {
        EightByteDevsimTest::SetUp();
        UseEightByteSettings({30, 31, 32, 33, 34});
        // 30: factor 1; 31: a small factor and limits; 32: an integer factor with an
        // offset and a decimal place; 33: signed; 34: a factor that is no integer.
        MakeLayer(R"(
            <setting-groups><group name="counters" label:de="Zähler"/></setting-groups>
            <settings>
              <int id="30" size="8" group="counters" label:de="Durchfluss"><custom unit="ml/min"/></int>
              <int id="31" size="8" group="counters" factor="/10000000000" label:de="Menge">
                <custom unit="ml" min="0" max="2000000000"/></int>
              <int id="32" size="8" group="counters" factor="*10" prec="1" offset="1.5" label:de="Volumen">
                <custom unit="l"/></int>
              <int id="33" size="8" signed="true" group="counters" label:de="Differenz">
                <custom unit="ml"/></int>
              <int id="34" size="8" group="counters" factor="/100" prec="1" label:de="Dosierintervall">
                <custom unit="s"/></int>
            </settings>)");
    }

    // What the page shows for 30 to 33.
    QStringList Shown() const
    {
        QStringList shown;
        for (int id : {30, 31, 32, 33})
            shown.append(Control(id)->IGetDisplayText());
        return shown;
    }
};

// The device's bytes, its value as the page shows each setting, and back: an unsigned
// 8-byte value of 2^63 or more is its unsigned number, shown exactly (also through an integer
// factor and an offset), written back as the same bytes, kept by a file, and inside limits
// that hold it; the signed setting reads the same bytes as before.
TEST_F(EightByteLayerTest, UnsignedValuesMakeTheWholeRoundTrip)
{
    const struct
    {
        const char* Bytes; // as the device holds them, little-endian
        const char* Unsigned;
        const char* Shown31;
        const char* Shown32;
        const char* Signed;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF", "18446744073709551615", "1844674407 ml", "18446744073709551616,5 l", "-1"},
        {"0000000000000080", "9223372036854775808", "922337204 ml", "9223372036854775809,5 l",
         "-9223372036854775808"},
        {"FFFFFFFFFFFFFF7F", "9223372036854775807", "922337204 ml", "9223372036854775808,5 l",
         "9223372036854775807"},
        {"EFCDAB8967452381", "9305357566071262703", "930535757 ml", "9305357566071262704,5 l",
         "-9141386507638288913"},
        {"0000000000000000", "0", "0 ml", "1,5 l", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        const QString bytes = QString::fromLatin1(c.Bytes);
        for (int id : {30, 31, 32, 33})
            FLink.Control(QStringLiteral("set %1 %2").arg(id).arg(bytes).toStdString());
        const QStringList shown = {QString::fromLatin1(c.Unsigned) + QStringLiteral(" ml/min"),
                                   QString::fromUtf8(c.Shown31), QString::fromUtf8(c.Shown32),
                                   QString::fromLatin1(c.Signed) + QStringLiteral(" ml")};

        // F11: stored and shown as the unsigned number; the limits hold it, no warning.
        const int finished = FinishedCount;
        FLayer->ReadDevice();
        ASSERT_TRUE(WaitFinished(finished + 1));
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(FLayer->Config()->Settings().GetValueByID(30), QString::fromLatin1(c.Unsigned));
        EXPECT_EQ(FLayer->Config()->Settings().GetValueByID(33), QString::fromLatin1(c.Signed));
        EXPECT_EQ(Shown(), shown);

        // F12 without a change: the same bytes go back, also where the small factor of 31
        // shows only the first ten digits.
        QMap<int, QString> writes = Write();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(writes.value(30), bytes);
        EXPECT_EQ(writes.value(31), bytes);
        EXPECT_EQ(writes.value(32), bytes);
        EXPECT_EQ(writes.value(33), bytes);

        // Saved and opened again: the file keeps the unsigned number, the page the same.
        const QString file = FTemp.filePath(QStringLiteral("eight.dcx"));
        FLayer->SaveConfig(file);
        TDeviceConfig saved;
        saved.LoadFromFile(file);
        EXPECT_EQ(saved.Settings().GetValueByID(30), QString::fromLatin1(c.Unsigned));
        FLayer->GUI()->Clear();
        FLayer->LoadConfig(file);
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(Shown(), shown);
        writes = Write();
        EXPECT_EQ(writes.value(30), bytes);
        EXPECT_EQ(writes.value(32), bytes);
        EXPECT_EQ(writes.value(33), bytes);
    }
    // The page after the read of FFFFFFFFFFFFFFFF, for a look.
    for (int id : {30, 31, 32, 33})
        FLink.Control(QStringLiteral("set %1 FFFFFFFFFFFFFFFF").arg(id).toStdString());
    FLayer->ReadDevice();
    ASSERT_TRUE(WaitFinished(FinishedCount + 1));
    auto* page =
        static_cast<TConfigDeviceGUIFrame*>(static_cast<TDeviceGUIBasic*>(FLayer->GUI())->ConfigFrame());
    page->BarOf(Control(30))->SetCollapsed(false);
    page->resize(900, 400);
    EXPECT_FALSE(SavePagePicture(*page, QStringLiteral("config-eight-byte-unsigned")).isEmpty());
}

// A factor that is no integer ("/100" with one decimal place, raw 1200 shown as 1,2 s): every
// 8-byte value shows exactly and goes back to the device unchanged as the bytes that came;
// what the user types in the custom value dialog reaches the device as typed.
TEST_F(EightByteLayerTest, ValuesGoBackAsTheyCameAndReachTheDeviceAsTyped)
{
    const struct
    {
        const char* Bytes; // of setting 34, little-endian
        const char* Shown;
    } read[] = {
        {"B004000000000000", "1,2 s"},
        {"4EF330A64B9BB601", "123456789012345,7 s"},   // 123456789012345678
        {"FFFFFFFFFFFFFFFF", "18446744073709551,6 s"}, // 2^64 - 1
        {"FFFFFFFFFFFF1F00", "9007199254741,0 s"},     // 2^53 - 1
        {"0100000000002000", "9007199254741,0 s"},     // 2^53 + 1
        {"FFFFFFFFFFFFFF7F", "9223372036854775,8 s"},  // 2^63 - 1
        {"0100000000000080", "9223372036854775,8 s"},  // 2^63 + 1
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.Bytes);
        FLink.Control(QStringLiteral("set 34 %1").arg(QString::fromLatin1(c.Bytes)).toStdString());
        const int finished = FinishedCount;
        FLayer->ReadDevice();
        ASSERT_TRUE(WaitFinished(finished + 1));
        EXPECT_EQ(Control(34)->IGetDisplayText(), QString::fromUtf8(c.Shown));
        const QMap<int, QString> writes = Write();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(writes.value(34), QString::fromLatin1(c.Bytes));
        EXPECT_EQ(FLink.Control("get 34"), c.Bytes);
    }

    TTestPrompter prompter;
    const struct
    {
        int ID;
        const char* Bytes; // as the device holds them before
        const char* Prefilled;
        const char* Typed; // nullptr: confirmed as shown
        const char* Written;
    } typed[] = {
        {34, "0000000000000000", "0,0", "123456789012345,6", "00F330A64B9BB601"}, // 123456789012345600
        {34, "4EF330A64B9BB601", "123456789012345,7", nullptr, "4EF330A64B9BB601"},
        {30, "0000000000000000", "0", "18446744073709000000", "4095F7FFFFFFFFFF"}, // not ...704
        {30, "0000000000000000", "0", "9007199254740993", "0100000000002000"},     // 2^53 + 1, not 2^53
        {30, "FEFFFFFFFFFFFFFF", "18446744073709551614", "18446744073709551557", "C5FFFFFFFFFFFFFF"},
        {30, "FEFFFFFFFFFFFFFF", "18446744073709551614", nullptr, "FEFFFFFFFFFFFFFF"}, // not 2^64
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(std::to_string(c.ID) + " " + (c.Typed ? c.Typed : "(as shown)"));
        FLink.Control(QStringLiteral("set %1 %2").arg(c.ID).arg(QString::fromLatin1(c.Bytes)).toStdString());
        const int finished = FinishedCount;
        FLayer->ReadDevice();
        ASSERT_TRUE(WaitFinished(finished + 1));
        auto* box = dynamic_cast<TDeviceConfigComboBox*>(Control(c.ID)->IGetInstance());
        ASSERT_NE(box, nullptr);
        QString prefilled;
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& dialog = dynamic_cast<TConfigValueDlg&>(ADialog);
            prefilled = dialog.ValueEdit()->text();
            if (c.Typed) {
                dialog.ValueEdit()->selectAll();
                QTest::keyClicks(dialog.ValueEdit(), QString::fromLatin1(c.Typed));
            }
            dialog.OkButton()->click();
            return dialog.result();
        });
        // The setting has no entry besides the custom one: opening it opens the dialog.
        box->showPopup();
        EXPECT_TRUE(prompter.DialogHandlers.empty());
        EXPECT_EQ(prefilled, QString::fromLatin1(c.Prefilled));
        const QMap<int, QString> writes = Write();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(writes.value(c.ID), QString::fromLatin1(c.Written));
        EXPECT_EQ(FLink.Control(QStringLiteral("get %1").arg(c.ID).toStdString()), c.Written);
    }
}

// A file saved by an earlier version holds an unsigned 8-byte value of 2^63 or more as the
// negative number of its bit pattern: it opens as the unsigned number and is written as
// those bytes. Other values, and the signed setting's "-1", are taken as they are.
TEST_F(EightByteLayerTest, NegativeTextOfAnUnsignedValueInAFileIsItsBitPattern)
{
    const struct
    {
        const char* Text;
        const char* Shown30;
        const char* Bytes;
    } cases[] = {
        {"-1", "18446744073709551615 ml/min", "FFFFFFFFFFFFFFFF"},
        {"-2", "18446744073709551614 ml/min", "FEFFFFFFFFFFFFFF"},
        {"-9223372036854775808", "9223372036854775808 ml/min", "0000000000000080"},
        {"18446744073709551615", "18446744073709551615 ml/min", "FFFFFFFFFFFFFFFF"},
        {"5", "5 ml/min", "0500000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const QString text = QString::fromLatin1(c.Text);
        const QString file = FTemp.filePath(QStringLiteral("earlier.dcx"));
        {
            TDeviceConfig earlier;
            earlier.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
            for (int id : {30, 32})
                earlier.Settings().SetValueByID(id, text);
            earlier.Settings().SetValueByID(33, QStringLiteral("-1"));
            earlier.SaveToFile(file);
        }
        FLayer->LoadConfig(file);
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(Control(30)->IGetDisplayText(), QString::fromLatin1(c.Shown30));
        EXPECT_EQ(Control(33)->IGetDisplayText(), QStringLiteral("-1 ml"));
        const QMap<int, QString> writes = Write();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(writes.value(30), QString::fromLatin1(c.Bytes));
        EXPECT_EQ(writes.value(32), QString::fromLatin1(c.Bytes));
        EXPECT_EQ(writes.value(33), QStringLiteral("FFFFFFFFFFFFFFFF"));
        // Saved again, the file holds the unsigned number.
        FLayer->SaveConfig(file);
        TDeviceConfig saved;
        saved.LoadFromFile(file);
        EXPECT_EQ(saved.Settings().GetValueByID(30),
                  QString::fromLatin1(c.Shown30).section(QLatin1Char(' '), 0, 0));
    }
}

// Options, custom limits and an offset of 8-byte settings beyond 2^53 in the specification:
// the settings 30 to 33 of the simulated device, 8 bytes each (31 signed).
class EightByteOptionTest : public EightByteDevsimTest
{
protected:
    void SetUp() override
    {
        EightByteDevsimTest::SetUp();
        UseEightByteSettings({30, 31, 32, 33});
        MakeLayer(R"(
            <setting-groups><group name="counters" label:de="Zähler"/></setting-groups>
            <settings>
              <int id="30" size="8" group="counters" label:de="Durchfluss">
                <option value="18446744073709551615" label="Höchstwert"/>
                <option value="9007199254740993" label="2^53 + 1"/>
                <option value="9007199254740992" label="2^53"/></int>
              <int id="31" size="8" signed="true" group="counters" label:de="Differenz">
                <option value="-9223372036854775808" label="Kleinster"/>
                <option value="9223372036854775807" label="Größter"/></int>
              <int id="32" size="8" prec="3" group="counters" label:de="Menge">
                <option value="18446744073709551.615" label="Voll"/>
                <option value="1.8446744073709551614E16" label="Fast voll"/></int>
              <int id="33" size="8" offset="9007199254740993" group="counters" label:de="Zähler">
                <option value="9007199254740993" label="Null"/>
                <custom unit="ml" min="9007199254740993" max="18446744073709551615"/></int>
            </settings>)");
    }
};

// The page opens; each device value selects its option, or the custom value within its
// limits, and a write without a change gives the device the bytes that came.
TEST_F(EightByteOptionTest, DeviceValuesSelectTheirOptionsAndGoBackAsTheyCame)
{
    const struct
    {
        int ID;
        const char* Bytes; // as the device holds them, little-endian
        const char* Shown;
    } cases[] = {
        {30, "FFFFFFFFFFFFFFFF", "Höchstwert"},
        {30, "0100000000002000", "2^53 + 1"},
        {30, "0000000000002000", "2^53"},
        {31, "0000000000000080", "Kleinster"},
        {31, "FFFFFFFFFFFFFF7F", "Größter"},
        {32, "FFFFFFFFFFFFFFFF", "Voll"},
        {32, "FEFFFFFFFFFFFFFF", "Fast voll"},
        {33, "0000000000000000", "Null"},
        {33, "0100000000000000", "9007199254740994 ml"},
        {33, "FEFFFFFFFFFFDFFF", "18446744073709551615 ml"},
    };
    // Each setting starts with a value the page shows, so that no read warns.
    for (const char* start : {"30 FFFFFFFFFFFFFFFF", "31 0000000000000080", "32 FFFFFFFFFFFFFFFF"})
        FLink.Control(std::string("set ") + start);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ID) + " " + c.Bytes);
        const QString bytes = QString::fromLatin1(c.Bytes);
        FLink.Control(QStringLiteral("set %1 %2").arg(c.ID).arg(bytes).toStdString());
        Read();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(Control(c.ID)->IGetDisplayText(), QString::fromUtf8(c.Shown));
        const QMap<int, QString> writes = Write();
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(writes.value(c.ID), bytes);
        EXPECT_EQ(FLink.Control(QStringLiteral("get %1").arg(c.ID).toStdString()), c.Bytes);
    }

    // The page with the largest value selected, for a look.
    FLink.Control("set 30 FFFFFFFFFFFFFFFF");
    Read();
    Page()->BarOf(Control(30))->SetCollapsed(false);
    Page()->resize(900, 400);
    EXPECT_FALSE(SavePagePicture(*Page(), QStringLiteral("config-eight-byte-options")).isEmpty());
}

// The fill-level list 8 bytes wide through the layer and the program's own page: the
// simulated device holds the list's count and entries (settings 80 to 95) in 8 bytes each,
// beside the tank volume (11).
class EightByteListTest : public EightByteDevsimTest
{
protected:
    void SetUp() override
    {
        EightByteDevsimTest::SetUp();
        QList<int> ids;
        for (int id = 80; id <= 95; ++id)
            ids.append(id);
        UseEightByteSettings(ids);
        MakeListLayer(false);
    }

    void MakeListLayer(bool ASigned)
    {
        MakeLayer(QByteArray(R"(
            <setting-groups><group name="tank" label:de="Tank"/></setting-groups>
            <settings>
              <int id="80" size="8" signed=")") +
                  (ASigned ? "true" : "false") + R"(" group="tank" flags="x-filllevel-list"
                   label:de="Füllstandskennlinie"/>
              <int id="11" size="2" group="tank" label:de="Tankvolumen"><custom unit="l"/></int>
            </settings>)");
    }

    // The 8 bytes of AValue as the device holds them, little-endian, in hexadecimal.
    static QString Bytes(uint64_t AValue)
    {
        QByteArray bytes;
        for (int i = 0; i < 8; ++i)
            bytes.append(char(AValue >> (8 * i)));
        return QString::fromLatin1(bytes.toHex().toUpper());
    }
    // The device's list: the count, then the entries; the other slots 0.
    void SetDeviceList(const QList<uint64_t>& AEntries)
    {
        FLink.Control(QStringLiteral("set 80 %1").arg(Bytes(uint64_t(AEntries.size()))).toStdString());
        for (int i = 0; i < 15; ++i)
            FLink.Control(QStringLiteral("set %1 %2")
                              .arg(81 + i)
                              .arg(Bytes(i < AEntries.size() ? AEntries[i] : 0))
                              .toStdString());
    }
    // What the device holds in 80 to 95.
    QStringList DeviceList()
    {
        QStringList values;
        for (int id = 80; id <= 95; ++id)
            values.append(QString::fromStdString(FLink.Control("get " + std::to_string(id))));
        return values;
    }
    TConfigListFrame* List() const { return dynamic_cast<TConfigListFrame*>(Control(80)->IGetInstance()); }
    // The rows as shown: "fill level|resistance".
    QStringList Rows() const
    {
        QStringList rows;
        QTreeWidget* entries = List()->EntryList();
        for (int i = 0; i < entries->topLevelItemCount(); ++i)
            rows.append(entries->topLevelItem(i)->text(0) + QLatin1Char('|') +
                        entries->topLevelItem(i)->text(1));
        return rows;
    }
    static uint64_t Pair(int AFillLevel, int AResistance)
    {
        return uint64_t(AFillLevel) | uint64_t(AResistance) << 16;
    }
};

// A list of seven entries, the last 2^64 - 1, reads whole: the page shows all seven, the
// last as its whole value, and a write gives the device back its list as it was.
TEST_F(EightByteListTest, ASevenEntryListWithTheLargestValueIsReadAndWrittenWhole)
{
    const QList<uint64_t> entries = {Pair(10, 5),
                                     Pair(20, 80),
                                     Pair(50, 150),
                                     Pair(100, 250),
                                     Pair(200, 400),
                                     Pair(400, 700),
                                     std::numeric_limits<uint64_t>::max()};
    SetDeviceList(entries);
    const QStringList device = DeviceList();
    TCaughtExceptions caught;

    Read();
    EXPECT_EQ(caught.Messages, QStringList());
    EXPECT_EQ(Complaints(), QStringList());
    EXPECT_EQ(Rows(), QStringList({"10|5", "20|80", "50|150", "100|250", "200|400", "400|700",
                                   "18446744073709551615|"}));
    EXPECT_EQ(FLayer->Config()->Settings().GetValueByID(87), QStringLiteral("18446744073709551615"));

    const QMap<int, QString> writes = Write();
    EXPECT_EQ(caught.Messages, QStringList());
    EXPECT_EQ(Complaints(), QStringList());
    EXPECT_EQ(writes.value(80), Bytes(7));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(writes.value(81 + i), Bytes(i < entries.size() ? entries[i] : 0)) << 81 + i;
    EXPECT_EQ(DeviceList(), device);

    Page()->BarOf(Control(80))->SetCollapsed(false);
    Page()->resize(800, 560);
    EXPECT_FALSE(SavePagePicture(*Page(), QStringLiteral("config-eight-byte-list")).isEmpty());
}

// Each 8-byte entry reads as the number of its bytes in the list's signedness, exactly; the
// page shows one that holds more than a pair as that number; a write, also from a file the
// page was saved to, sends the bytes that came.
TEST_F(EightByteListTest, EightByteEntriesReadAndWriteBackExactly)
{
    const struct
    {
        uint64_t Bytes;
        const char* Unsigned;
        const char* Signed;
        const char* Shown; // as the page shows it, when not the number
    } cases[] = {
        {(uint64_t(1) << 53) - 1, "9007199254740991", "9007199254740991", nullptr},
        {(uint64_t(1) << 53) + 1, "9007199254740993", "9007199254740993", nullptr},
        {(uint64_t(1) << 63) - 1, "9223372036854775807", "9223372036854775807", nullptr},
        {uint64_t(1) << 63, "9223372036854775808", "-9223372036854775808", nullptr},
        {(uint64_t(1) << 63) + 1, "9223372036854775809", "-9223372036854775807", nullptr},
        {std::numeric_limits<uint64_t>::max(), "18446744073709551615", "-1", nullptr},
        {uint64_t(1) << 32, "4294967296", "4294967296", nullptr},
        {Pair(65535, 65535), "4294967295", "4294967295", "65535|65535"},
        {Pair(1000, 3), "197608", "197608", "1000|3"},
    };
    for (const bool isSigned : {false, true}) {
        MakeListLayer(isSigned);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (isSigned ? "signed " : "unsigned ") << c.Unsigned);
            const QString value = QString::fromLatin1(isSigned ? c.Signed : c.Unsigned);
            const QString shown = c.Shown ? QString::fromLatin1(c.Shown) : value + QLatin1Char('|');
            SetDeviceList({Pair(10, 5), c.Bytes});
            TCaughtExceptions caught;

            Read();
            EXPECT_EQ(caught.Messages, QStringList());
            EXPECT_EQ(Complaints(), QStringList());
            EXPECT_EQ(FLayer->Config()->Settings().GetValueByID(82), value);
            EXPECT_EQ(Rows(), QStringList({"10|5", shown}));

            QMap<int, QString> writes = Write();
            EXPECT_EQ(Complaints(), QStringList());
            EXPECT_EQ(writes.value(82), Bytes(c.Bytes));
            EXPECT_EQ(FLink.Control("get 82"), Bytes(c.Bytes).toStdString());

            const QString file = FTemp.filePath(QStringLiteral("liste.dcx"));
            FLayer->SaveConfig(file);
            TDeviceConfig saved;
            saved.LoadFromFile(file);
            EXPECT_EQ(saved.Settings().GetValueByID(82), value);
            FLayer->GUI()->Clear();
            FLayer->LoadConfig(file);
            EXPECT_EQ(Complaints(), QStringList());
            EXPECT_EQ(Rows(), QStringList({"10|5", shown}));
            writes = Write();
            EXPECT_EQ(writes.value(82), Bytes(c.Bytes));
            EXPECT_EQ(caught.Messages, QStringList());
        }
    }
}

// A read after which the page lacks entries of the device's list (an entry or the count the
// device did not answer, or a file with an entry that is no number) leaves the list out of
// every write and every saved file, each of which says so in its log, also when the user
// added an entry since; the
// device keeps all its entries and the user's change stays unkept. A read that gives the
// whole list writes it again.
TEST_F(EightByteListTest, AListWhoseReadFailedIsNotWrittenShorter)
{
    enum TFault
    {
        EntryNotRead,
        CountNotRead,
        EntryNoNumberInFile
    };
    const struct
    {
        TFault Fault;
        bool UserAdds;
    } cases[] = {
        {EntryNotRead, false}, {EntryNotRead, true},         {CountNotRead, false},
        {CountNotRead, true},  {EntryNoNumberInFile, false}, {EntryNoNumberInFile, true},
    };
    const QList<uint64_t> entries = {Pair(10, 5),    Pair(20, 80),   Pair(50, 150), Pair(100, 250),
                                     Pair(200, 400), Pair(400, 700), Pair(800, 900)};
    const QString warning = QStringLiteral(
        "Die Liste \"Füllstandskennlinie\" wurde nicht vollständig gelesen und nicht zum Gerät übertragen.");
    const QString savedWarning = QStringLiteral(
        "Die Liste \"Füllstandskennlinie\" wurde nicht vollständig gelesen und nicht in die Datei geschrieben.");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << c.Fault << (c.UserAdds ? ", entry added" : ""));
        MakeListLayer(false);
        SetDeviceList(entries);
        const QStringList device = DeviceList();
        Read();
        ASSERT_EQ(List()->Entries().size(), entries.size());
        switch (c.Fault) {
        case EntryNotRead:
        case CountNotRead: {
            const std::string id = c.Fault == EntryNotRead ? "85" : "80";
            FLink.Control("error " + id + " 0xE3");
            Read();
            FLink.Control("error " + id + " off");
            break;
        }
        case EntryNoNumberInFile: {
            const QString file = FTemp.filePath(QStringLiteral("kaputt.dcx"));
            TDeviceConfig config;
            config.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0.3"));
            config.Settings().SetValueByID(80, QStringLiteral("7"));
            for (int i = 0; i < entries.size(); ++i)
                config.Settings().SetValueByID(81 + i,
                                               i == 2 ? QStringLiteral("viel") : QString::number(entries[i]));
            config.SaveToFile(file);
            EXPECT_THROW(FLayer->LoadConfig(file), EConvertError);
            break;
        }
        }
        if (c.UserAdds) {
            TTestPrompter prompter;
            TConfigListEditor editor(USBConnection());
            List()->SetEditor(&editor);
            prompter.DialogHandlers.push_back([&editor](QDialog&) {
                editor.FillLevelEdit()->setValue(30);
                editor.ResistanceEdit()->setValue(120);
                return int(QDialog::Accepted);
            });
            List()->AddButton()->click();
            List()->SetEditor(nullptr);
            EXPECT_TRUE(prompter.DialogHandlers.empty());
        }

        // Saved to a file, the list is left out, and the save says so: the file is no
        // copy of the device's list.
        const QString saved = FTemp.filePath(QStringLiteral("ohne-liste.dcx"));
        FLayer->SaveConfig(saved);
        TDeviceConfig file;
        file.LoadFromFile(saved);
        EXPECT_TRUE(file.Settings().Find(11));
        for (int id = 80; id <= 95; ++id)
            EXPECT_FALSE(file.Settings().Find(id)) << id;
        EXPECT_EQ(Complaints(), QStringList(savedWarning));
        EXPECT_EQ(FLayer->HasUnkeptChanges(), c.UserAdds);

        QMap<int, QString> writes = Write();
        EXPECT_TRUE(writes.contains(11));
        for (int id = 80; id <= 95; ++id)
            EXPECT_FALSE(writes.contains(id)) << id;
        EXPECT_EQ(DeviceList(), device);
        EXPECT_EQ(Complaints(), QStringList(warning));
        EXPECT_EQ(FLayer->HasUnkeptChanges(), c.UserAdds);

        // Read whole, the list goes to the device again.
        Read();
        ASSERT_EQ(List()->Entries().size(), entries.size());
        writes = Write();
        EXPECT_EQ(writes.value(80), Bytes(7));
        EXPECT_EQ(writes.value(87), Bytes(entries.last()));
        EXPECT_EQ(Complaints(), QStringList());
        EXPECT_EQ(DeviceList(), device);
        EXPECT_FALSE(FLayer->HasUnkeptChanges());
        FLayer->SaveConfig(saved);
        file.LoadFromFile(saved);
        EXPECT_EQ(file.Settings().GetValueByID(80), QStringLiteral("7"));
        EXPECT_EQ(file.Settings().GetValueByID(87), QString::number(entries.last()));
        EXPECT_EQ(Complaints(), QStringList());
    }
}

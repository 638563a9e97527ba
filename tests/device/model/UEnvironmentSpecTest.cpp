/*
 * Tests the environment table: loading a signed XML file, choosing the device variant for an
 * environment, product and firmware pair, and queuing the chosen fluid's table as write tasks on
 * an IBC scheduler. The fixture switches to a German default locale and installs a core in a test
 * root. Its Load writes, signs and re-authenticates the file before loading it, in that order.
 * Tasks renders the pending queue so tests can compare command, ID, data bytes and caption. A
 * derived fixture links the scheduler through a serial connection to a simulated device and checks
 * what that device received.
 */
#include "UEnvironmentSpec.h"
#include "../protocol/DevsimPortSupport.h"
#include "ModelTestSupport.h"
#include "UIBCBase.h"
#include "UIBCObjects.h"
#include "UQxFileAuthentication.h"
#include "UQxXML.h"
#include "USerialPortIBC.h"

#include <QLocale>

#include <optional>

namespace {

QByteArray Table(const QByteArray& AContent, const QByteArray& AVersion = "1.2")
{
    // Wraps the content in the root element with the label Tabelle; the version defaults to 1.2,
    // which loads, and tests pass other versions to see them refused.
    return "<environment-spec version=\"" + AVersion + "\" label=\"Tabelle\">" + AContent +
           "</environment-spec>";
}

// One hardware 1 with one variant for product 3001 and the fluid's items.
QByteArray FluidTable(const QByteArray& AFluidAttributes, const QByteArray& AItems)
{
    return Table("<hardware id=\"1\"><device product-id=\"3001\"><fluid " + AFluidAttributes + ">" + AItems +
                 "</fluid></device></hardware>");
}

// The worked example: items at 0.0, 0.2 and 0.1 bar.
const QByteArray kExampleItems = "<item pressure=\"0.0\">1.5</item><item pressure=\"0.2\">2.0</item>"
                                 "<item pressure=\"0.1\">1.75</item>";

// The queued tasks as "CMD:ID:DATA caption".
QStringList Tasks(const TIBCScheduler& AScheduler)
{
    QStringList tasks;
    for (const auto& task : *AScheduler.PendingTasks()) {
        // Cmd is shown as two hex digits, ID in decimal and the value bytes in upper-case hex, so
        // a pressure item reads 11:204:000F00.
        QString text = QStringLiteral("%1:%2:%3")
                           .arg(task->Cmd(), 2, 16, QLatin1Char('0'))
                           .arg(task->ID())
                           .arg(QString::fromLatin1(task->Value().toHex().toUpper()));
        // The caption follows after a space only when the task has one; item tasks carry none.
        if (!task->ExtName().isEmpty())
            text += QLatin1Char(' ') + task->ExtName();
        tasks.append(text);
    }
    return tasks;
}

class EnvironmentSpecTest : public ::testing::Test
{
protected:
    // Messages show numbers as a German user sees them.
    void SetUp() override
    {
        // German number formatting is what makes 0,1 bar and 25,5 appear in the messages compared
        // below.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        FRoot.InstallCore();
    }
    void TearDown() override { QLocale::setDefault(FSavedLocale); }

    // Writes and signs bin/environment.xml and loads it.
    void Load(const QByteArray& AContent)
    {
        FRoot.WriteFile("bin/environment.xml", AContent);
        // Signing after writing and refreshing the core's authenticity before LoadFromFile are
        // both needed, since a load refuses a file that no longer matches its signature, as the
        // altered table below shows.
        FRoot.Sign({"environment.xml"});
        Core().RefreshFileAuthenticity();
        FSpec.LoadFromFile(FRoot.Path("bin/environment.xml"));
    }
    // Loads a table with the one fluid 1 and selects its variant.
    void LoadFluid(const QByteArray& AFluidAttributes, const QByteArray& AItems)
    {
        Load(FluidTable(AFluidAttributes, AItems));
        // FluidTable's single variant is for product 3001 and gives no firmware ranges, so these
        // versions match it.
        FSpec.SelectCurrent(1, 3001, "1.0", "2.0");
        ASSERT_NE(FSpec.Current(), nullptr);
    }
    // The inner message of a write that fails as a whole.
    QString WriteError(const QString& AType, int AFluidID)
    {
        // A failing write must throw the one outer error from TEnvironmentSpec; its inner message
        // is returned, and "(no error)" makes a write that succeeds fail the caller's comparison.
        try {
            FSpec.WriteToDevice(AType, AFluidID, &FScheduler);
        } catch (const EEnvironmentSpecError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Die Umgebungskonfiguration konnte nicht geschrieben werden."));
            EXPECT_EQ(e.Origin(), QStringLiteral("TEnvironmentSpec"));
            return QxExceptionMessage(e.InnerException());
        }
        return QStringLiteral("(no error)");
    }

    // Default-constructed before SetUp changes the default locale, so it keeps the previous locale
    // for TearDown to restore.
    QLocale FSavedLocale;
    TModelTestRoot FRoot;
    TEnvironmentSpec FSpec;
    // Receives the queued write tasks; tests call Initialize to start from an empty queue.
    TIBCScheduler FScheduler;
};

TEST_F(EnvironmentSpecTest, OnlyAnAuthenticTableOfVersion12Loads)
{
    struct TCase
    {
        QByteArray Content;
        const char* Inner; // empty: loads
    };
    const TCase cases[] = {
        {Table("", "1.2"), ""},
        {Table("", "1.2.0.0"), ""},
        {"<ENVIRONMENT-SPEC version=\"1.2\"/>", ""},
        {Table("", "1.2.0.1"), "Die Dateiversion 1.2.0.1 wird nicht unterstützt."},
        {Table("", "1.1"), "Die Dateiversion 1.1 wird nicht unterstützt."},
        {"<environment version=\"1.2\"/>", "Das Dateiformat \"environment\" wird nicht unterstützt."},
    };
    const QString fileName = FRoot.Path("bin/environment.xml");
    for (const TCase& c : cases) {
        try {
            Load(c.Content);
            // An empty Inner means the case must load, so any expected message fails this check.
            EXPECT_EQ(*c.Inner, 0) << "loaded " << c.Content.constData();
            EXPECT_EQ(FSpec.FileName(), fileName);
        } catch (const EEnvironmentSpecError& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Die Datei \"%1\" konnte nicht geladen werden.").arg(fileName));
            EXPECT_EQ(QxExceptionMessage(e.InnerException()), QString::fromUtf8(c.Inner));
            // A failed load leaves no file name and no label, even after an earlier case loaded.
            EXPECT_TRUE(FSpec.FileName().isEmpty());
            EXPECT_TRUE(FSpec.SpecLabel().isEmpty());
        }
    }

    // A table changed after signing is refused by the authenticity check.
    Load(Table("<hardware id=\"1\"/>"));
    // The file is rewritten without a new signature, so it no longer matches.
    FRoot.WriteFile("bin/environment.xml", Table("<hardware id=\"2\"/>"));
    try {
        FSpec.LoadFromFile(fileName);
        ADD_FAILURE() << "loaded";
    } catch (const EEnvironmentSpecError& e) {
        EXPECT_EQ(QxExceptionClassName(e.InnerException()), QStringLiteral("EQxFileAuthenticationError"));
    }
    // The refused load also drops the hardware loaded just before.
    EXPECT_EQ(FSpec.Hardwares().Count(), 0);
}

TEST_F(EnvironmentSpecTest, EntriesAndTheirDefaults)
{
    // Holds a hardware with a non-numeric product ID, a hardware without an ID, a commented-out
    // hardware and a foreign element; only the two hardware elements count.
    Load(Table("<hardware id=\"4\" label:de=\"Nutzfahrzeug\">"
               "<device product-id=\"x12\" min-hardware=\"1.2\"><fluid/><other/><fluid id=\"3\" "
               "ratio=\"750\"/></device>"
               "<device product-id=\"UNIMPORTANT\" max-software=\"kaputt\"/></hardware>"
               "<hardware/><!-- <hardware id=\"9\"/> --><comment id=\"8\"/>"));
    EXPECT_EQ(FSpec.SpecLabel(), QStringLiteral("Tabelle"));
    ASSERT_EQ(FSpec.Hardwares().Count(), 2);
    EXPECT_EQ(FSpec.Hardwares().NameByID(4), QStringLiteral("Nutzfahrzeug"));
    // A hardware without a label, or one that is not in the table at all, is named "< Unbekannt
    // >".
    EXPECT_EQ(FSpec.Hardwares().NameByID(0), QStringLiteral("< Unbekannt >"));
    EXPECT_EQ(FSpec.Hardwares().NameByID(9), QStringLiteral("< Unbekannt >"));

    const TEnvironmentSpecDevice* specific = FSpec.Hardwares().Find(4)->Devices().Item(0);
    EXPECT_TRUE(specific->IsSpecific());
    // A product ID that is not a number reads 0, yet the variant still counts as specific, whereas
    // "UNIMPORTANT" in any case makes a variant generic.
    EXPECT_EQ(specific->SpecProductID(), 0);
    EXPECT_EQ(specific->SpecMinHardware(), TQxVersion(1, 2, 0, 0));
    EXPECT_EQ(specific->SpecMinSoftware(), TQxVersion());
    EXPECT_EQ(specific->SpecMaxHardware(), TQxVersion(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
    ASSERT_EQ(specific->Fluids().Count(), 2);
    EXPECT_EQ(specific->Fluids().Item(0)->SpecID(), 0);
    // A fluid without attributes has ID 0 and ratio 1000.
    EXPECT_EQ(specific->Fluids().Item(0)->SpecRatio(), 1000);
    EXPECT_EQ(specific->Fluids().NameByID(3), QStringLiteral("< Unbekannt >"));
    EXPECT_EQ(specific->Fluids().Find(3)->SpecRatio(), 750);
    EXPECT_EQ(specific->Fluids().Find(5), nullptr);

    const TEnvironmentSpecDevice* generic = FSpec.Hardwares().Find(4)->Devices().Item(1);
    EXPECT_FALSE(generic->IsSpecific());
    // An unreadable max-software value is accepted at load and throws only when it is read.
    EXPECT_THROW(generic->SpecMaxSoftware(), EConvertError);
    // A generic variant tests no range.
    EXPECT_TRUE(generic->IsCompatibleTo(1, "9.9", "9.9"));
}

TEST_F(EnvironmentSpecTest, TheVariantForTheConnectedDevice)
{
    Load(Table("<hardware id=\"1\">"
               "<device product-id=\"unimportant\"><fluid id=\"1\"/></device>"
               "<device product-id=\"3001\" min-hardware=\"1.0\" max-hardware=\"1.9\" min-software=\"2.0\""
               " max-software=\"2.9\"><fluid id=\"2\"/></device>"
               "<device product-id=\"3001\" min-software=\"3.0\"><fluid id=\"3\"/></device>"
               "<device product-id=\"Unimportant\"><fluid id=\"4\"/></device>"
               "</hardware>"
               "<hardware id=\"2\"><device product-id=\"3002\"><fluid id=\"5\"/></device></hardware>"));
    struct TCase
    {
        int Environment;
        int Product;
        const char* Hardware;
        const char* Software;
        int Fluid; // of the variant chosen; 0: none
    };
    // A specific variant whose ranges match wins wherever it stands; without one, the last generic
    // variant is chosen.
    const TCase cases[] = {
        {1, 3001, "1.0", "2.0.3", 2},       // a compatible specific variant after a generic one
        {1, 3001, "1.9", "2.9", 2},         // bounds included
        {1, 3001, "1.9.0.1", "2.0", 4},     // out of range: the last generic one
        {1, 3001, "1.0", "1.9.9.9", 4},     // firmware below the range
        {1, 3001, "7.0", "3.0", 3},         // no maximum: every firmware from 3.0 on
        {1, 3001, "7.0", "99.1.2.3", 3},    // no maximum
        {1, 3002, "1.0", "2.0", 4},         // another product: generic
        {1, 3001 + 65536, "1.0", "2.0", 2}, // the low 16 bits of the product number count
        {2, 3001, "1.0", "2.0", 0},         // no variant fits
        {3, 3001, "1.0", "2.0", 0},         // no such environment
    };
    for (const TCase& c : cases) {
        FSpec.SelectCurrent(c.Environment, c.Product, c.Hardware, c.Software);
        // Each variant holds one fluid, so that fluid's ID names the variant chosen.
        const int fluid = FSpec.Current() ? FSpec.Current()->Fluids().Item(0)->SpecID() : 0;
        EXPECT_EQ(fluid, c.Fluid) << c.Environment << " " << c.Product << " " << c.Hardware << " "
                                  << c.Software;
    }
}

TEST_F(EnvironmentSpecTest, TheWorkedExampleQueuesItemsInDocumentOrderThenIDSizeAndRatio)
{
    // Worked: each item is a one-byte pressure in tenths followed by a two-byte little-endian flow
    // in tenths. So 0.0 bar with 1.5 gives 000F00, and 0.1 bar with 1.75 gives 17.5 rounded to 18,
    // that is 011200. The fluid ID 1 follows as 0100, the item count 3 as 0300 and the ratio 1200
    // as B004.
    LoadFluid("id=\"1\" ratio=\"1200\"", kExampleItems);
    FSpec.WriteToDevice(QString(), 1, &FScheduler);
    EXPECT_EQ(Tasks(FScheduler),
              (QStringList{"11:204:000F00", "11:204:021400", "11:204:011200", "11:202:0100 Fluid-ID",
                           "11:203:0300 PFT-Größe", "11:9:B004 Mischverhältnis"}));

    // Any case of "noratio" leaves the ratio out; "none" queues nothing.
    FScheduler.Initialize();
    FSpec.WriteToDevice(QStringLiteral("NoRatio"), 1, &FScheduler);
    EXPECT_EQ(Tasks(FScheduler).size(), 5);
    EXPECT_FALSE(Tasks(FScheduler).last().startsWith(QStringLiteral("11:9:")));
    FScheduler.Initialize();
    // Type names are compared without regard to case; "DEFAULT" queues all six tasks.
    FSpec.WriteToDevice(QStringLiteral("DEFAULT"), 1, &FScheduler);
    EXPECT_EQ(Tasks(FScheduler).size(), 6);
}

TEST_F(EnvironmentSpecTest, WritesThatCannotStart)
{
    // A fresh spec has no current variant.
    TEnvironmentSpec empty;
    // "none" needs no current variant.
    EXPECT_NO_THROW(empty.WriteToDevice(QStringLiteral("None"), 1, &FScheduler));
    // The type is checked before the current variant, so an unknown type is reported even though
    // no environment is selected.
    EXPECT_QX_THROW_MSG(empty.WriteToDevice(QStringLiteral("all"), 1, &FScheduler), EEnvironmentSpecError,
                        "Die Umgebungskonfiguration vom Typ \"all\" wird nicht unterstützt.");
    EXPECT_QX_THROW_MSG(empty.WriteToDevice(QString(), 1, &FScheduler), EEnvironmentSpecError,
                        "Die aktuelle Umgebung ist unbekannt.");
    LoadFluid("id=\"1\"", kExampleItems);
    EXPECT_QX_THROW_MSG(FSpec.WriteToDevice(QString(), 2, &FScheduler), EEnvironmentSpecError,
                        "Es konnte kein Fluid mit der ID 2 gefunden werden.");
    // The failed fluid lookup leaves the queue empty.
    EXPECT_EQ(FScheduler.PendingTasks()->Count(), 0);
}

TEST_F(EnvironmentSpecTest, ATableWithAGapOrADuplicateNamesTheMissingPressure)
{
    // Pressures must run 0.0, 0.1, 0.2 and so on without a gap; 0.2 after 0.0 leaves out 0.1.
    LoadFluid("id=\"1\"", "<item pressure=\"0.0\">1</item><item pressure=\"0.2\">2</item>");
    EXPECT_EQ(WriteError(QString(), 1), QStringLiteral("Der Wert für den Druck von 0,1 bar fehlt."));
    // The items before the check stay queued.
    EXPECT_EQ(Tasks(FScheduler), (QStringList{"11:204:000A00", "11:204:021400"}));

    FScheduler.Initialize();
    // 0.04 rounds to 0 tenths, duplicating pressure 0, so 0.1 is again missing.
    LoadFluid("id=\"1\"", "<item pressure=\"0\">1</item><item pressure=\"0.04\">2</item>");
    EXPECT_EQ(WriteError(QString(), 1), QStringLiteral("Der Wert für den Druck von 0,1 bar fehlt."));

    FScheduler.Initialize();
    LoadFluid("id=\"1\"", "<item pressure=\"0.1\">1</item><item pressure=\"abc\">2</item>");
    EXPECT_EQ(WriteError(QString(), 1), QStringLiteral("\"abc\" ist keine gültiger Druck."));

    FScheduler.Initialize();
    // An unreadable flow value gets the same message text as an unreadable pressure.
    LoadFluid("id=\"1\"", "<item pressure=\"0.0\">viel</item>");
    EXPECT_EQ(WriteError(QString(), 1), QStringLiteral("\"viel\" ist keine gültiger Druck."));
}

TEST_F(EnvironmentSpecTest, AValueThatDoesNotFitItsFieldIsNotSent)
{
    struct TCase
    {
        QByteArray FluidAttributes;
        QByteArray Items;
        int FluidID;
        const char* Inner;
    };
    QByteArray many;
    // Pressures from 0.0 to 25.6 in steps of 0.1: one item more than a byte of tenths can hold.
    for (int i = 0; i <= 256; ++i)
        many += "<item pressure=\"" + QByteArray::number(i / 10.0) + "\">1</item>";
    // A pressure takes one byte of tenths, 0 to 25.5; a flow takes two bytes of tenths, 0 to
    // 6553.5; fluid ID and ratio take two bytes, 0 to 65535. A flow of 1E300 is reported as not
    // readable.
    const TCase cases[] = {
        {"id=\"1\"", "<item pressure=\"25.6\">1</item>", 1,
         "Der Wert 25,6 für \"Druck\" liegt außerhalb des übertragbaren Bereichs von 0,0 bis 25,5."},
        {"id=\"1\"", "<item pressure=\"-0.1\">1</item>", 1,
         "Der Wert -0,1 für \"Druck\" liegt außerhalb des übertragbaren Bereichs von 0,0 bis 25,5."},
        {"id=\"1\"", "<item pressure=\"0\">6553.6</item>", 1,
         "Der Wert 6553,6 für \"Durchfluss\" liegt außerhalb des übertragbaren Bereichs von 0,0 bis 6553,5."},
        {"id=\"1\"", "<item pressure=\"0\">-1</item>", 1,
         "Der Wert -1,0 für \"Durchfluss\" liegt außerhalb des übertragbaren Bereichs von 0,0 bis 6553,5."},
        {"id=\"1\"", "<item pressure=\"0\">1E300</item>", 1, "\"1E300\" ist keine gültiger Druck."},
        {"id=\"70000\"", "<item pressure=\"0\">1</item>", 70000,
         "Der Wert 70000 für \"Fluid-ID\" liegt außerhalb des übertragbaren Bereichs von 0 bis 65535."},
        {"id=\"1\" ratio=\"65536\"", "<item pressure=\"0\">1</item>", 1,
         "Der Wert 65536 für \"Mischverhältnis\" liegt außerhalb des übertragbaren Bereichs von 0 bis "
         "65535."},
        {"id=\"1\" ratio=\"-1\"", "<item pressure=\"0\">1</item>", 1,
         "Der Wert -1 für \"Mischverhältnis\" liegt außerhalb des übertragbaren Bereichs von 0 bis 65535."},
        // 257 items need a pressure of 25.6 bar.
        {"id=\"1\"", many, 1,
         "Der Wert 25,6 für \"Druck\" liegt außerhalb des übertragbaren Bereichs von 0,0 bis 25,5."},
    };
    for (const TCase& c : cases) {
        FScheduler.Initialize();
        LoadFluid(c.FluidAttributes, c.Items);
        EXPECT_EQ(WriteError(QString(), c.FluidID), QString::fromUtf8(c.Inner))
            << c.Items.left(80).constData();
    }
    // The largest values that fit are sent as they are.
    FScheduler.Initialize();
    // 6553.5 is 65535 tenths and is sent as FFFF, as are the fluid ID and the ratio.
    LoadFluid("id=\"65535\" ratio=\"65535\"", "<item pressure=\"0\">6553.5</item>");
    FSpec.WriteToDevice(QString(), 65535, &FScheduler);
    EXPECT_EQ(Tasks(FScheduler), (QStringList{"11:204:00FFFF", "11:202:FFFF Fluid-ID",
                                              "11:203:0100 PFT-Größe", "11:9:FFFF Mischverhältnis"}));
}

TEST_F(EnvironmentSpecTest, PressuresAndFlowsInTenthsRoundHalfToEven)
{
    LoadFluid("id=\"1\"", "<item pressure=\"0.15\">1.25</item><item pressure=\"0.25\">0.35</item>");
    const TEnvironmentSpecFluidItemList& items = FSpec.Current()->Fluids().Find(1)->Items();
    // 0.15 and 0.35 lie just below their halves as binary numbers, 1.25 and 0.25 on them.
    EXPECT_EQ(items.Item(0)->SpecPressure(), 1);
    EXPECT_EQ(items.Item(0)->SpecFlowrate(), 12);
    EXPECT_EQ(items.Item(1)->SpecPressure(), 2);
    EXPECT_EQ(items.Item(1)->SpecFlowrate(), 3);
    EXPECT_DOUBLE_EQ(items.Item(0)->SpecRealFlowrate(), 1.25);
    EXPECT_EQ(items.Find(2), items.Item(1));
    // A pressure without an item gives a flow of 0.
    EXPECT_EQ(items.FlowrateByPressure(2), 3);
    EXPECT_EQ(items.FlowrateByPressure(5), 0);
}

TEST_F(EnvironmentSpecTest, TheSampleTableLoadsAndStaysAsRead)
{
    FRoot.CopySample("bin/environment.xml");
    FRoot.Sign({"environment.xml"});
    TEnvironmentSpec& environment = Core().Environment();
    EXPECT_EQ(environment.SpecLabel(), QStringLiteral("Standardumgebung 2024"));
    // The demo device: product 3001, hardware 1.0, firmware 2.0.3.0, environment 1.
    environment.SelectCurrent(1, 3001, "1.0", "2.0.3.0");
    ASSERT_NE(environment.Current(), nullptr);
    EXPECT_EQ(environment.Current()->SpecProductID(), 3001);
    EXPECT_EQ(environment.Current()->Fluids().NameByID(3), QStringLiteral("Kalibrierflüssigkeit"));
    environment.WriteToDevice(QString(), 2, &FScheduler);
    const QStringList tasks = Tasks(FScheduler);
    // Sixteen items plus fluid ID, item count and ratio make 19 tasks.
    ASSERT_EQ(tasks.size(), 19);
    EXPECT_EQ(tasks[1], QStringLiteral("11:204:029F02")); // 0.2 bar, 67.1 before 0.1 bar
    // Fluid ID 2, an item count of 0x10, that is 16, and a ratio of 0x0320, that is 800.
    EXPECT_EQ(tasks.mid(16),
              (QStringList{"11:202:0200 Fluid-ID", "11:203:1000 PFT-Größe", "11:9:2003 Mischverhältnis"}));
    environment.SelectCurrent(2, 3001, "1.0", "2.0.3.0");
    ASSERT_NE(environment.Current(), nullptr);
    EXPECT_FALSE(environment.Current()->IsSpecific());

    // The table's document is kept as read.
    TQxSimpleXML xml;
    xml.LoadFromFile(FRoot.Path("bin/environment.xml"));
    // Saving the freshly read document reproduces the sample's bytes, so the table file is still
    // exactly the copied sample.
    EXPECT_EQ(xml.SaveToBytes(), ReadBytes(SampleDataFile("bin/environment.xml")));
}

// The fluid transfer as the simulated device receives it.
class EnvironmentSpecDeviceTest : public EnvironmentSpecTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the locale and the core exist before the port is created.
        EnvironmentSpecTest::SetUp();
        ASSERT_TRUE(FDevsim.Loaded());
        FPort = CreateDevsimPort(FDevsim, "devsim-fluid.json", "TEST-CABLE", 5);
        FPort->OnConnect = [this](QObject*) { FConnected = true; };
        FPort->OnRxChar = [this](QObject*) {
            // Every byte the port holds is read, the buffer is cut to what Read returned, and the
            // bytes are passed to the connection one at a time.
            QByteArray bytes(FPort->RxBytes(), '\0');
            bytes.truncate(FPort->Read(bytes.data(), int(bytes.size())));
            for (char c : bytes)
                FConnection.ByteReceived(uint8_t(c));
        };
        FConnection.OnSend = [this](TBaseIBCConnection*, const void* AData, int ASize) {
            // Sends are dropped while the port is inactive.
            if (FPort->Active())
                FPort->Write(AData, ASize);
        };
        FConnection.SetRetryInterval(250);
        FScheduler.SetConnection(&FConnection);
        FScheduler.SetUseSession(false);
        FScheduler.OnFinished = [this](TIBCScheduler*, TIBCAbortReason AReason) { FReason = AReason; };
        FPort->SetAutoConnect(true);
        // Tests start only after the simulated device has connected.
        ASSERT_TRUE(WaitUntil([this] { return FConnected; }));
    }
    void TearDown() override
    {
        // The connection is detached from the scheduler before the port is destroyed.
        FScheduler.SetConnection(nullptr);
        FPort.reset();
        qunsetenv("OSTRANA_FTD2XX");
        EnvironmentSpecTest::TearDown();
    }

    TIBCAbortReason Run()
    {
        // Clearing the reason first lets the wait see only this run's finish; after 60 seconds
        // without one, arSilence is returned.
        FReason.reset();
        FScheduler.Start(1);
        EXPECT_TRUE(WaitUntil([this] { return FReason.has_value(); }, 60000));
        return FReason.value_or(arSilence);
    }

    TDevsimLink FDevsim;
    std::unique_ptr<TFTDIPort> FPort;
    TSerialPortIBC FConnection;
    std::optional<TIBCAbortReason> FReason;
    bool FConnected = false;
};

TEST_F(EnvironmentSpecDeviceTest, TheDeviceReceivesTheWorkedExample)
{
    LoadFluid("id=\"1\" ratio=\"1200\"", kExampleItems);
    FScheduler.Initialize();
    FSpec.WriteToDevice(QString(), 1, &FScheduler);
    // Requests the simulator logged earlier are cleared, so only this run's requests are compared.
    FDevsim.Control("clear-requests");
    ASSERT_EQ(Run(), arNone);
    EXPECT_EQ(FDevsim.Control("requests"),
              "11:204:000F00 11:204:021400 11:204:011200 11:202:0100 11:203:0300 11:9:B004");
    // The device keeps the items in the order they were sent, not sorted by pressure.
    EXPECT_EQ(FDevsim.Control("fluid-table"), "000F00 021400 011200");
    // Register 9 holds the ratio bytes B004, that is 1200.
    EXPECT_EQ(FDevsim.Control("get 9"), "B004");
    EXPECT_EQ(FScheduler.ErrorTasks()->Count(), 0);
}

} // namespace

// The sample specifications of the installation (<build>/bin/devices) in a pool of their own.
#include "DeviceSpecTestSupport.h"

#include "UQxTimeUtils.h"

namespace {

// Adds the two sample files of the build tree to the pool once the base SetUp has run; a file that
// cannot be opened fails the setup with its name.
class DeviceSpecSampleTest : public DeviceSpecTest
{
protected:
    void SetUp() override
    {
        DeviceSpecTest::SetUp();
        for (const char* name : {"demo3001.dsx", "dx3002.dsx"}) {
            QFile file(QStringLiteral(OSTRANA_BUILD_ROOT "/bin/devices/") + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            AddSpec(name, file.readAll());
        }
    }

    // The demo device: product 3001, hardware 1.0, firmware 2.0.3.0.
    std::unique_ptr<TDeviceSpec> Demo()
    {
        // GenerateSpec returns a new specification owned by the caller; the tests call Close() on
        // it before it goes out of scope.
        return TDeviceSpec::Pool().GenerateSpec(3001, TQxVersion("1.0"), TQxVersion("2.0.3.0"));
    }
};

TEST_F(DeviceSpecSampleTest, PoolListsBothSamplesAndPicksTheDemoForItsDevice)
{
    // -1 is a marker, so the check shows that GetInfos wrote the count of errors.
    int errors = -1;
    const TDeviceSpecInfos infos = TDeviceSpec::Pool().GetInfos(errors);
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(infos.size(), 2);
    // The infos follow neither the order of adding nor that of the file names: dx3002.dsx comes
    // first.
    EXPECT_EQ(infos[0].FileName, "dx3002.dsx");
    EXPECT_EQ(infos[1].FileName, "demo3001.dsx");
    // RevisionAsString writes each part with two digits.
    EXPECT_EQ(infos[1].RevisionAsString(), "01.02.00");
    EXPECT_EQ(TDeviceSpec::Pool().NewestRevision(3001, TQxVersion("1.0"), TQxVersion("2.0.3.0")),
              TQxVersion("1.2.0"));
    // For a firmware the demo does not cover, NewestRevision reports none through Main of -1.
    EXPECT_EQ(TDeviceSpec::Pool().NewestRevision(3001, TQxVersion("1.0"), TQxVersion("3.0")).Main, -1);
    std::unique_ptr<TDeviceSpec> spec = Demo();
    EXPECT_EQ(spec->DisplayName(), "demo3001.dsx");
    spec->Close();
    std::unique_ptr<TDeviceSpec> other =
        TDeviceSpec::Pool().GenerateSpec(3002, TQxVersion("1.2"), TQxVersion("1.5"));
    // Product 3002 selects the other sample, which carries the env-type "noratio".
    EXPECT_EQ(other->Settings().SpecEnvType(), "noratio");
    other->Close();
}

TEST_F(DeviceSpecSampleTest, DemoSettings)
{
    std::unique_ptr<TDeviceSpec> spec = Demo();
    // Group names match without regard to case.
    EXPECT_EQ(spec->SettingGroups().Count(), 6);
    EXPECT_EQ(spec->SettingGroups().Find("Sensors")->SpecType(), gtHidden);
    EXPECT_EQ(spec->SettingGroups().Find("service")->SpecType(), gtInternal);
    const TDeviceSpecSettingList& s = spec->Settings();
    EXPECT_EQ(s.SpecEnvType(), "default");
    // "/100" with one decimal: 1.2 s is 12 in option units, the device counts 1200 ms.
    EXPECT_EQ(s.Find(2)->SpecFactor(), 0.01);
    EXPECT_EQ(s.Find(2)->Options()[2]->SpecValue(), 12);
    EXPECT_EQ(s.Find(2)->SpecCustomMax(), 600);
    EXPECT_EQ(s.Find(5)->SpecFactor(), 0.5);
    EXPECT_EQ(s.Find(8)->SpecOffset(), 10);
    // Option labels use the comma as decimal separator.
    EXPECT_EQ(s.Find(8)->Options()[0]->SpecLabel(), "1,5");
    EXPECT_EQ(s.Find(11)->SpecCustomIndex(), 2);
    EXPECT_EQ(s.Find(11)->Options().Count(), 4);
    EXPECT_EQ(s.Find(3)->Options()[0]->SpecLabel(), "Ja");
    EXPECT_EQ(s.Find(4)->Options()[0]->SpecLabel(), "Ein");
    EXPECT_TRUE(s.Find(7)->SpecSigned());
    EXPECT_EQ(s.Find(7)->Options()[0]->SpecValue(), -20);
    EXPECT_EQ(s.Find(13)->Options()[2]->SpecValue(), 1500);
    EXPECT_TRUE(s.Find(202)->IsFlagSet("fluid"));
    EXPECT_TRUE(s.Find(80)->IsFlagSet("x-filllevel-list"));
    EXPECT_TRUE(s.Find(1)->IsFlagSet("flowrate-wizard"));
    EXPECT_TRUE(s.Find(9)->SpecReadOnly());
    EXPECT_EQ(s.Find(9)->SpecCustomLabel(), "Wert des Geräts");
    SetCurrentLangExt("ENU");
    // After the switch to English the name comes from the label in that language.
    EXPECT_EQ(s.NameByID(10), "Display language");
    spec->Close();
}

TEST_F(DeviceSpecSampleTest, DemoLiveToolsAndNotices)
{
    std::unique_ptr<TDeviceSpec> spec = Demo();
    const TDeviceSpecLive& live = *spec->Live();
    EXPECT_EQ(live.SpecGraphStyle(), 1);
    EXPECT_EQ(live.DataStructure().Count(), 14);
    int bits = 0;
    for (const auto& field : live.DataStructure())
        bits += field->SpecBitSize();
    // The field sizes add up to whole bytes, and each element's index leads to the same field that
    // its SpecData returns.
    EXPECT_EQ(bits % 8, 0);
    for (const auto& element : live.Elements())
        EXPECT_EQ(live.DataStructure()[element->SpecDataIndex()], element->SpecData());
    const TDeviceSpecLiveElement* state = live.Elements()[0];
    EXPECT_EQ(state->SpecType(), etStatus);
    EXPECT_EQ(state->Options()[3]->SpecValues(), QList<int>({4, 5, 6}));
    EXPECT_EQ(state->Options()[6]->SpecStyle(), esError);
    const TDeviceSpecLiveElement* temperatureGraph = live.Elements()[live.Elements().Count() - 2];
    EXPECT_EQ(temperatureGraph->SpecRanges(), QStringList({"0", "25", "50*", "100"}));
    EXPECT_EQ(temperatureGraph->SpecColor(), 0x0000C0);

    const TDeviceSpecTools& tools = *spec->Tools();
    EXPECT_TRUE(tools.IsFlagSet("x-event-log"));
    TDeviceSpecToolsInformation* code = nullptr;
    for (const auto& info : tools.Informations())
        if (info->SpecID() == 3001)
            code = info.get();
    ASSERT_NE(code, nullptr);
    // The two input bytes are read low byte first, as the expected "0x002A " with its trailing
    // blank shows.
    code->SetInput(QByteArray("\x2A\x00", 2));
    EXPECT_EQ(code->FormatInput(), "0x002A ");
    TDeviceSpecToolsInformation* total = tools.Informations()[1];
    // Low byte first, the four bytes form 0x00002710, that is 10000.
    total->SetInput(QByteArray("\x10\x27\x00\x00", 4));
    EXPECT_EQ(total->FormatInput(), "10,00 l"); // 10000 / 100 / 10
    EXPECT_EQ(tools.Informations()[3]->SpecResetValue(), 500);
    EXPECT_EQ(tools.Actions().Count(), 8);
    EXPECT_EQ(tools.Actions()[1]->SpecSize(), 0);
    EXPECT_EQ(tools.QuickActions()[0]->SpecDuration(), 25);
    EXPECT_EQ(tools.QuickActions()[3]->SpecDuration(), 2);

    ASSERT_EQ(spec->Notices().Count(), 3);
    EXPECT_EQ(spec->Notices()[0]->SpecCaption(), "Hinweis zur Firmware 2.0");
    EXPECT_EQ(spec->Notices()[0]->SpecCloseDelay(), 5);
    EXPECT_EQ(spec->Notices()[0]->SpecText()->Properties().Value(u"format"), "rtf");
    EXPECT_EQ(spec->Notices()[2]->SpecCaption(), "Mitteilung");
    SetCurrentLangExt("ENU");
    EXPECT_EQ(spec->Notices()[1]->SpecText()->Properties().Value(u"format"), "html");
    EXPECT_TRUE(spec->Notices()[2]->SpecText()->Value().startsWith("This is a sample"));
    spec->Close();
}

TEST_F(DeviceSpecSampleTest, DemoScriptCompletesTheFillLevelListAndDropsTheServiceValue)
{
    std::unique_ptr<TDeviceSpec> spec = Demo();
    // With 80 in the list the script removes 15 and appends 82 to 95 after 81, which is not added
    // a second time; 10 keeps its place.
    TConfigIDList ids{10, 80, 15, 81};
    spec->Script()->BeforeReadDevice(ids);
    TConfigIDList expected{10, 80, 81};
    for (int id = 82; id <= 95; ++id)
        expected.append(id);
    EXPECT_EQ(ids, expected);
    ids = {15, 17};
    // Without 80 the list comes back unchanged, 15 included.
    spec->Script()->BeforeReadDevice(ids);
    EXPECT_EQ(ids, TConfigIDList({15, 17}));
    spec->Close();
}

} // namespace

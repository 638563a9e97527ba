#include "DeviceSpecTestSupport.h"

#include <cmath>

namespace {

TEST(DeviceSpecMathTest, FixedPointRoundsTheExtendedProductHalfToEven)
{
    struct TCase
    {
        double Value;
        int Prec;
        int64_t Raw;
    };
    const TCase cases[] = {
        {0.15, 1, 1},    // 1.4999... in extended precision (a double product would give 1.5 and 2)
        {2.675, 2, 267}, // 267.4999...
        {0.25, 1, 2},    // halves go to the even neighbour
        {0.75, 1, 8},    {-0.25, 1, -2},  {1.005, 3, 1005}, {1234.0, -1, 123}, // a negative precision divides
        {125.0, -1, 12}, {135.0, -1, 14}, {7.0, 0, 7},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DeviceSpecMath::ToRaw(c.Value, DeviceSpecMath::Power10(c.Prec)), c.Raw)
            << c.Value << " @ " << c.Prec;
    EXPECT_EQ(DeviceSpecMath::Power10(-1), 1.0L / 10.0L);
    EXPECT_EQ(DeviceSpecMath::Power10(18), 1e18L);
    EXPECT_THROW(DeviceSpecMath::Power10(6000), EOverflow);
    EXPECT_THROW(DeviceSpecMath::Power10(-6000), EOverflow);
    EXPECT_THROW(DeviceSpecMath::Round(std::nan("")), EInvalidOp);
    EXPECT_THROW(DeviceSpecMath::Round(1e19L), EInvalidOp);
    EXPECT_THROW(DeviceSpecMath::Round32(3e9L), ERangeError);
}

using DeviceSpecSettingsTest = DeviceSpecTest;

TEST_F(DeviceSpecSettingsTest, SettingAttributesOptionsAndCustomEntry)
{
    auto spec = LoadBody(R"(<settings env-type="noratio">
        <float id="12" size="2" signed="yes" offset="0.15" factor=" * 2 " prec="1" read-only="on"
               label="Druck" label:en="Pressure" description="Text" group="Basic">
          <option value="0.25"/>
          <option value="0.75" label="drei viertel"/>
          <custom unit="bar" unit:de="Bar" min="-1.25" max="0.15"/>
          <option value="1.5"/>
          <note/>
        </float>
        <int id="13"/>
        <weird id="14" prec="" factor="/4"/>
      </settings>)");
    TDeviceSpecSettingList& settings = spec->Settings();
    EXPECT_EQ(settings.SpecEnvType(), "noratio");
    ASSERT_EQ(settings.Count(), 3);
    const TDeviceSpecSetting* s = settings[0];
    EXPECT_EQ(s->SpecType(), stFloat);
    EXPECT_EQ(s->SpecID(), 12);
    EXPECT_EQ(s->SpecSize(), 2);
    EXPECT_TRUE(s->SpecSigned());
    EXPECT_DOUBLE_EQ(s->SpecRealOffset(), 0.15);
    EXPECT_EQ(s->SpecOffset(), 1);
    EXPECT_EQ(s->SpecFactor(), 2.0);
    EXPECT_EQ(s->SpecPrec(), 1);
    EXPECT_TRUE(s->SpecReadOnly());
    EXPECT_EQ(s->SpecLabel(), "Druck");
    EXPECT_EQ(s->SpecDescription(), "Text");
    EXPECT_EQ(s->SpecGroup(), "Basic");
    ASSERT_EQ(s->Options().Count(), 3);
    EXPECT_EQ(s->Options()[0]->SpecValue(), 2);
    EXPECT_EQ(s->Options()[0]->SpecLabel(), "0,25"); // the value in the user's number format
    EXPECT_EQ(s->Options()[1]->SpecValue(), 8);
    EXPECT_EQ(s->Options()[1]->SpecLabel(), "drei viertel");
    EXPECT_EQ(s->Options()[2]->SpecValue(), 15);
    EXPECT_EQ(s->Options()[2]->Owner(), s);
    EXPECT_TRUE(s->IsCustomAvailable());
    EXPECT_EQ(s->SpecCustomIndex(), 2);
    EXPECT_EQ(s->SpecCustomLabel(), "Benutzerdefiniert...");
    EXPECT_EQ(s->SpecCustomUnit(), "Bar");
    EXPECT_EQ(s->SpecCustomMin(), -12);
    EXPECT_EQ(s->SpecCustomMax(), 1); // 1.4999... in extended precision

    const TDeviceSpecSetting* plain = settings[1];
    EXPECT_EQ(plain->SpecType(), stInt);
    EXPECT_EQ(plain->SpecSize(), 1);
    EXPECT_FALSE(plain->SpecSigned());
    EXPECT_EQ(plain->SpecFactor(), 1.0);
    EXPECT_EQ(plain->SpecOffset(), 0);
    EXPECT_FALSE(plain->IsCustomAvailable());
    EXPECT_EQ(plain->SpecCustomUnit(), "");

    // A malformed integer reads -1, which as precision gives the scale 0.1.
    const TDeviceSpecSetting* weird = settings[2];
    EXPECT_EQ(weird->SpecType(), stUnknown);
    EXPECT_EQ(weird->SpecPrec(), -1);
    EXPECT_EQ(weird->Scale(), 1.0L / 10.0L);
    EXPECT_EQ(weird->SpecFactor(), 0.25);

    SetCurrentLangExt("ENU");
    EXPECT_EQ(s->SpecLabel(), "Pressure");
    EXPECT_EQ(s->SpecCustomUnit(), "bar");
}

TEST_F(DeviceSpecSettingsTest, FactorTexts)
{
    auto spec =
        LoadBody(R"(<settings><int id="1" factor="*2"/><int id="2" factor="2"/><int id="3" factor=" /4"/>
        <int id="4" factor=""/><int id="5" factor="*"/><int id="6" factor="x"/><int id="7" factor="/ 0.5"/>
      </settings>)");
    const TDeviceSpecSettingList& s = spec->Settings();
    EXPECT_EQ(s[0]->SpecFactor(), 2.0);
    EXPECT_EQ(s[1]->SpecFactor(), 2.0);
    EXPECT_EQ(s[2]->SpecFactor(), 0.25);
    EXPECT_EQ(s[3]->SpecFactor(), 1.0);
    EXPECT_THROW(s[4]->SpecFactor(), EConvertError);
    EXPECT_THROW(s[5]->SpecFactor(), EConvertError);
    EXPECT_EQ(s[6]->SpecFactor(), 2.0);
}

TEST_F(DeviceSpecSettingsTest, FactorZeroAndSizesOutsideOneToEightAreRefusedAtLoad)
{
    struct TCase
    {
        const char* Setting;
        const char* Message;
    };
    const TCase cases[] = {
        {R"(<int id="5" factor="0"/>)", R"(Das Attribut "factor" des Elements "int" mit der ID 5 hat den )"
                                        R"(ungültigen Wert "0": ein Faktor von 0 ist nicht zulässig.)"},
        {R"(<float id="6" factor=" / 0.0 "/>)",
         R"(Das Attribut "factor" des Elements "float" mit der ID 6 hat )"
         R"(den ungültigen Wert " / 0.0 ": ein Faktor von 0 ist nicht )"
         R"(zulässig.)"},
        {R"(<int id="7" factor="*0"/>)", nullptr},
        {R"(<int id="8" size="0"/>)", R"(Das Attribut "size" des Elements "int" mit der ID 8 hat den )"
                                      R"(ungültigen Wert "0": zulässig sind 1 bis 8 Bytes.)"},
        {R"(<int id="9" size="9"/>)", nullptr},
        {R"(<int id="10" size="two"/>)", nullptr},
        {R"(<bool id="11" size="-3"/>)", nullptr},
    };
    for (const TCase& c : cases) {
        const QString msg =
            MessageOf([&] { LoadBody(QByteArray("<settings>") + c.Setting + "</settings>"); });
        if (c.Message)
            EXPECT_EQ(msg, QString::fromUtf8(c.Message));
        else
            EXPECT_FALSE(msg.isEmpty()) << c.Setting;
    }
    // The edges of what is allowed load.
    auto spec = LoadBody(R"(<settings><int id="1" size="8" factor="/3"/><int id="2" size="1" factor="-1"/>
                             <int id="3" factor="x"/></settings>)");
    EXPECT_EQ(spec->Settings().Count(), 3);
}

TEST_F(DeviceSpecSettingsTest, EmptyBoolGetsYesAndNo)
{
    auto spec = LoadBody(R"(<settings><bool id="1"/><bool id="2"><!-- none --></bool>
        <BOOL id="3"><option value="1" label="An"/></BOOL></settings>)");
    const TDeviceSpecSetting* yesNo = spec->Settings()[0];
    EXPECT_EQ(yesNo->SpecType(), stBool);
    ASSERT_EQ(yesNo->Options().Count(), 2);
    EXPECT_EQ(yesNo->Options()[0]->SpecLabel(), "Ja");
    EXPECT_EQ(yesNo->Options()[0]->SpecValue(), 1);
    EXPECT_EQ(yesNo->Options()[1]->SpecLabel(), "Nein");
    EXPECT_EQ(yesNo->Options()[1]->SpecValue(), 0);
    EXPECT_EQ(yesNo->Data()->ItemCount(), 2); // part of the document in memory
    EXPECT_EQ(spec->Settings()[1]->Options().Count(), 0);
    ASSERT_EQ(spec->Settings()[2]->Options().Count(), 1);
    EXPECT_EQ(spec->Settings()[2]->Options()[0]->SpecLabel(), "An");
}

TEST_F(DeviceSpecSettingsTest, OptionValuesAndTheLastCustomEntry)
{
    auto spec = LoadBody(R"(<settings><int id="1" prec="2">
        <custom label="Frei" min="x"/><option value="1"/><option/><option value="abc"/><custom label="Zweite"/>
      </int></settings>)");
    const TDeviceSpecSetting* s = spec->Settings()[0];
    EXPECT_EQ(s->SpecCustomIndex(), 3);
    EXPECT_EQ(s->SpecCustomLabel(), "Zweite");
    EXPECT_EQ(s->SpecCustomRealMin(), 0.0);
    EXPECT_EQ(s->Options()[0]->SpecValue(), 100);
    EXPECT_THROW(s->Options()[1]->SpecRealValue(), EConvertError);
    EXPECT_THROW(s->Options()[1]->SpecLabel(), EConvertError);
    EXPECT_THROW(s->Options()[2]->SpecValue(), EConvertError);
}

TEST_F(DeviceSpecSettingsTest, FindByIDAndGroupsByName)
{
    auto spec = LoadBody(R"(<setting-groups>
        <group name="basic" label="Grundeinstellungen"/><note name="x"/>
        <group name="BASIC" type="hidden"/><group name="service" type="Internal"/>
      </setting-groups>
      <settings><int id="5" label="Erste"/><int id="5" label="Zweite"/><int id="6" group="Basic"/></settings>)");
    EXPECT_EQ(spec->Settings().Find(5)->SpecLabel(), "Erste");
    EXPECT_EQ(spec->Settings().Find(7), nullptr);
    EXPECT_EQ(spec->Settings().NameByID(5), "Erste");
    EXPECT_EQ(spec->Settings().NameByID(7), "< Unbekannt >");

    const TDeviceSpecGroupList& groups = spec->SettingGroups();
    ASSERT_EQ(groups.Count(), 3);
    EXPECT_EQ(groups.IndexByName(spec->Settings()[2]->SpecGroup()), 0);
    EXPECT_EQ(groups.Find("Basic")->SpecLabel(), "Grundeinstellungen");
    EXPECT_EQ(groups.Find("nothing"), nullptr);
    EXPECT_EQ(groups[0]->SpecType(), gtDefault);
    EXPECT_EQ(groups[1]->SpecType(), gtHidden);
    EXPECT_EQ(groups[2]->SpecType(), gtInternal);
    EXPECT_THROW(groups[3], EListError);
}

} // namespace

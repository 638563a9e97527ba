#include "DeviceSpecTestSupport.h"

#include "UQxTimeUtils.h"

namespace {

class DeviceSpecToolsTest : public DeviceSpecTest
{
protected:
    // One information element in a tools section; its text after the input bytes.
    QString Text(const QByteArray& AInformation, const QByteArray& AInput)
    {
        FSpec = LoadBody("<tools><informations>" + AInformation + "</informations></tools>");
        TDeviceSpecToolsInformation* info = FSpec->Tools()->Informations()[0];
        info->SetInput(AInput);
        return info->FormatInput();
    }
    std::unique_ptr<TDeviceSpec> FSpec;
};

TEST_F(DeviceSpecToolsTest, InputInEachNotation)
{
    struct TCase
    {
        QByteArray Information;
        QByteArray Input;
        QString Text;
    };
    const TCase cases[] = {
        {R"(<number prefix="ca. " unit="h" prec="2"/>)", "", "ca. 0,00 h"},
        {R"(<number/>)", "\x34\x12", "4660 "},
        {R"(<number notation="hex" prec="4"/>)", "\x34\x12", "1234 "},
        {R"(<number notation="HEX" prec="2"/>)", "\x05", "05 "},
        {R"(<number notation="hex" prec="1" signed="1"/>)", "\xFF", "FFFFFFFF "},
        {R"(<number signed="yes"/>)", "\xFF", "-1 "},
        {R"(<number/>)", "\xFF", "255 "},
        {R"(<number notation="set-bits"/>)", QByteArray("\x05\x00", 2), "1, 3 "},
        {R"(<number notation="cleared-bits"/>)", QByteArray("\x05\x00", 2),
         "2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 "},
        {R"(<number notation="set-bits" empty-text="keine"/>)", QByteArray("\x00", 1), "keine "},
        {R"(<number notation="bin"/>)", "\x05", "00000101 "},
        {R"(<number factor="/10" offset="5"/>)", "\x64", "15 "},
        {R"(<number prec="1" factor="2"/>)", "\x0F", "3,0 "},
        {R"(<number prec="-1"/>)", "\x0F", "150 "}, // a negative precision multiplies
        // Inputs longer than 8 bytes: the first 8 form the value, sign-extended from 64 bits.
        {R"(<number signed="1"/>)", QByteArray(8, '\xFF') + "\x01", "-1 "},
        {R"(<number notation="set-bits"/>)", QByteArray(8, '\0') + QByteArray(4, '\xFF'), " "},
        {R"(<time/>)", "\x8D\x0E", QxTimeUtils::SecondsToRuntimeString(3725)},
        {R"(<list><option value="1" label="ein"/><option value="2" label="aus"/></list>)", "\x02", "aus"},
        {R"(<list prec="1"><option value="0.5" label="halb"/></list>)", "\x05", "halb"},
        {R"(<list><option value="1" label="ein"/></list>)", "\x03", "Unbekannt (3,00)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Text(c.Information, c.Input), c.Text) << c.Information.constData();

    for (const char* other : {"<gauge/>", "<status/>", "<anything/>"})
        EXPECT_QX_THROW_MSG(Text(other, "\x01"), EDeviceSpecError, "Dieser Typ wird nicht unterstützt.");
}

TEST_F(DeviceSpecToolsTest, InformationAttributesAndResetValue)
{
    auto spec = LoadBody(R"(<tools flags="flowrate-calculator, x-event-log">
        <information-groups><group name="counters" label="Zähler"/></information-groups>
        <informations>
          <number id="300" label="Betriebszeit" group="counters" resettable="true" reset-value="0.25"
                  reset-size="4" prec="1" min="-5" style="special">
            <option value="3" values="7,8" label="sieben"/><custom/>
          </number>
          <number id="301" notation="hex" prec="2" reset-value="0.6"/>
          <number id="302" prec="x" reset-value="25"/>
        </informations>
      </tools>)");
    const TDeviceSpecTools& tools = *spec->Tools();
    EXPECT_TRUE(tools.IsFlagSet("x-event-log"));
    EXPECT_TRUE(tools.IsFlagSet("Flowrate-Calculator"));
    EXPECT_EQ(tools.InformationGroups().Find("Counters")->SpecLabel(), "Zähler");
    const TDeviceSpecToolsInformation* info = tools.Informations()[0];
    EXPECT_EQ(info->SpecType(), etNumber);
    EXPECT_EQ(info->SpecID(), 300);
    EXPECT_EQ(info->SpecLabel(), "Betriebszeit");
    EXPECT_EQ(info->SpecGroup(), "counters");
    EXPECT_TRUE(info->SpecResettable());
    EXPECT_EQ(info->SpecResetSize(), 4);
    EXPECT_EQ(info->SpecResetValue(), 2); // 2.5 goes to the even neighbour
    EXPECT_EQ(info->SpecMin(), -5.0);
    EXPECT_EQ(info->SpecMax(), 100.0);
    EXPECT_EQ(info->SpecStyle(), esSpecial);
    EXPECT_EQ(info->SpecNotation(), enDec);
    EXPECT_EQ(info->Tools(), &tools);
    ASSERT_EQ(info->Options().Count(), 1);
    EXPECT_EQ(info->Options()[0]->SpecValues(), QList<int>({7, 8}));
    EXPECT_EQ(info->Options().Find(3.04, 1)->SpecLabel(), "sieben");
    EXPECT_EQ(info->Options()[0]->Owner(), info);
    EXPECT_EQ(tools.Informations()[1]->Scale(), 1.0L); // hex: no scaling
    EXPECT_EQ(tools.Informations()[1]->SpecResetValue(), 1);
    // A malformed precision reads -1: the scale is 0.1, never 0.
    EXPECT_EQ(tools.Informations()[2]->Scale(), 1.0L / 10.0L);
    EXPECT_EQ(tools.Informations()[2]->SpecResetValue(), 2);
}

TEST_F(DeviceSpecToolsTest, ActionsAndQuickActions)
{
    auto spec = LoadBody(R"(<tools>
        <action-groups><group name="reset"/></action-groups>
        <actions>
          <action command="write" id="301" value="-2" size="2" signed="1" reset-device="yes" group="reset"
                  label="Zurücksetzen" description="Setzt zurück" description:en="Resets"/>
          <reset command="reset"/>
          <big value="9223372036854775807" size="8"/>
        </actions>
        <quick-actions>
          <qa type="3" duration="2.25" label="Spülen"/><qa duration="2.75"/><qa/>
        </quick-actions>
      </tools>)");
    const TDeviceSpecTools& tools = *spec->Tools();
    ASSERT_EQ(tools.Actions().Count(), 3);
    const TDeviceSpecToolsAction* action = tools.Actions()[0];
    EXPECT_EQ(action->SpecCommand(), "write");
    EXPECT_EQ(action->SpecID(), 301);
    EXPECT_EQ(action->SpecValue(), -2);
    EXPECT_EQ(action->SpecSize(), 2);
    EXPECT_TRUE(action->SpecSigned());
    EXPECT_TRUE(action->SpecResetDevice());
    EXPECT_EQ(action->SpecGroup(), "reset");
    EXPECT_EQ(action->SpecLabel(), "Zurücksetzen");
    EXPECT_EQ(action->SpecDescription(), "Setzt zurück");
    const TDeviceSpecToolsAction* bare = tools.Actions()[1];
    EXPECT_EQ(bare->SpecSize(), 0); // sent without data
    EXPECT_EQ(bare->SpecID(), 0);
    EXPECT_EQ(bare->SpecValue(), 0);
    EXPECT_FALSE(bare->SpecResetDevice());
    EXPECT_EQ(tools.Actions()[2]->SpecValue(), INT64_MAX);
    EXPECT_EQ(tools.ActionGroups().Count(), 1);

    ASSERT_EQ(tools.QuickActions().Count(), 3);
    EXPECT_EQ(tools.QuickActions()[0]->SpecType(), 3);
    EXPECT_EQ(tools.QuickActions()[0]->SpecDuration(), 22);
    EXPECT_EQ(tools.QuickActions()[0]->SpecLabel(), "Spülen");
    EXPECT_EQ(tools.QuickActions()[1]->SpecDuration(), 28);
    EXPECT_EQ(tools.QuickActions()[2]->SpecRealDuration(), 0.0);
}

TEST_F(DeviceSpecToolsTest, FactorZeroAndSizesOutsideTheirRangeAreRefusedAtLoad)
{
    const struct
    {
        const char* Tools;
        const char* Message;
    } cases[] = {
        {R"(<informations><number id="300" factor="/0"/></informations>)",
         R"(Das Attribut "factor" des Elements "number" mit der ID 300 hat den ungültigen Wert "/0": )"
         R"(ein Faktor von 0 ist nicht zulässig.)"},
        {R"(<informations><number id="301" reset-size="9"/></informations>)",
         R"(Das Attribut "reset-size" des Elements "number" mit der ID 301 hat den ungültigen Wert "9": )"
         R"(zulässig sind 1 bis 8 Bytes.)"},
        {R"(<informations><number id="302" reset-size="0"/></informations>)", nullptr},
        {R"(<actions><action id="5" size="9"/></actions>)",
         R"(Das Attribut "size" des Elements "action" mit der ID 5 hat den ungültigen Wert "9": )"
         R"(zulässig sind 0 bis 8 Bytes.)"},
        {R"(<actions><action id="6" size="-1"/></actions>)", nullptr},
    };
    for (const auto& c : cases) {
        const QString msg = MessageOf([&] { LoadBody(QByteArray("<tools>") + c.Tools + "</tools>"); });
        if (c.Message)
            EXPECT_EQ(msg, QString::fromUtf8(c.Message));
        else
            EXPECT_FALSE(msg.isEmpty()) << c.Tools;
    }
}

TEST_F(DeviceSpecToolsTest, WithoutToolsSectionTheListsAreEmpty)
{
    auto spec = LoadBody("<settings/>");
    EXPECT_EQ(spec->Tools()->Data(), nullptr);
    EXPECT_EQ(spec->Tools()->Informations().Count(), 0);
    EXPECT_EQ(spec->Tools()->Actions().Count(), 0);
    EXPECT_EQ(spec->Tools()->QuickActions().Count(), 0);
    EXPECT_FALSE(spec->Tools()->IsFlagSet("x-event-log"));
}

} // namespace

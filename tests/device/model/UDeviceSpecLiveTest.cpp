/*
 * Checks how the live section of a specification is read: data fields with their sizes and number
 * format, element groups, elements that refer to a field by name, and the options of list and
 * status elements with their lookup by value. The fixture cases build a specification from an XML
 * body with LoadBody and read it through Live(); the last two call the DeviceSpecLists splitters
 * directly. An element naming an unknown field stops the load, whereas faulty option values and
 * values lists raise only when they are read.
 */
#include "DeviceSpecTestSupport.h"

namespace {

using DeviceSpecLiveTest = DeviceSpecTest;

TEST_F(DeviceSpecLiveTest, WithoutLiveSectionEverythingIsEmpty)
{
    // A body with only settings has no live section, yet Live() is still dereferenced below, so it
    // returns an object with empty lists and a null Data().
    auto spec = LoadBody("<settings/>");
    EXPECT_EQ(spec->Live()->Data(), nullptr);
    EXPECT_EQ(spec->Live()->DataStructure().Count(), 0);
    EXPECT_EQ(spec->Live()->ElementGroups().Count(), 0);
    EXPECT_EQ(spec->Live()->Elements().Count(), 0);
    // Without the section the graph style reads 0, while a live element without the attribute
    // reads 1; "OVERLAP" in capitals still maps to 0.
    EXPECT_EQ(spec->Live()->SpecGraphStyle(), 0);
    EXPECT_EQ(LoadBody("<live graph-style=\"OVERLAP\"/>")->Live()->SpecGraphStyle(), 0);
    EXPECT_EQ(LoadBody("<live graph-style=\"separate\"/>")->Live()->SpecGraphStyle(), 1);
    EXPECT_EQ(LoadBody("<live/>")->Live()->SpecGraphStyle(), 1);
}

TEST_F(DeviceSpecLiveTest, FieldsElementsAndOptions)
{
    auto spec = LoadBody(R"(<live>
        <data-structure>
          <bit name="flags" size="3"/>
          <byte name="Temp" size="2" signed="true" offset="-40.5" prec="2"/>
          <word name="w" size="2"/>
          <!-- comment -->
        </data-structure>
        <element-groups><group name="main" label="Haupt"/></element-groups>
        <elements>
          <number data="temp" group="main" unit="°C" unit:en="deg C" min="-10" max="x" color="Red"
                  ranges="0, 100*,250" style="Warning" flags="A"/>
          <list data="w">
            <option value="1.0" label="eins"/><option value="1.04" label="auch eins"/><other/>
            <option value="2" values="1, 2,3" style="error"/>
          </list>
          <status data="flags"><option value="0" values="4,x,6"/></status>
        </elements>
      </live>)");
    const TDeviceSpecLive& live = *spec->Live();
    ASSERT_EQ(live.DataStructure().Count(), 3);
    const TDeviceSpecLiveData* bits = live.DataStructure()[0];
    EXPECT_EQ(bits->SpecType(), ldBit);
    // For bit fields size counts bits; for byte fields, and for the unknown tag word below, it
    // counts bytes, so size 2 gives 16.
    EXPECT_EQ(bits->SpecBitSize(), 3);
    const TDeviceSpecLiveData* temp = live.DataStructure()[1];
    EXPECT_EQ(temp->SpecType(), ldByte);
    EXPECT_EQ(temp->SpecBitSize(), 16);
    EXPECT_TRUE(temp->SpecSigned());
    EXPECT_EQ(temp->SpecOffset(), -40.5);
    EXPECT_EQ(temp->SpecPrec(), 2);
    // FormatValue does not apply the offset: 2.5 with two places shows as "2,50".
    EXPECT_EQ(temp->FormatValue(2.5), "2,50");
    EXPECT_EQ(temp->Live(), &live);
    const TDeviceSpecLiveData* word = live.DataStructure()[2];
    EXPECT_EQ(word->SpecType(), ldUnknown);
    EXPECT_EQ(word->SpecBitSize(), 16);
    // Field names and group names are matched without regard to case; a miss gives -1.
    EXPECT_EQ(live.DataStructure().IndexByName("TEMP"), 1);
    EXPECT_EQ(live.DataStructure().IndexByName("none"), -1);
    EXPECT_EQ(live.ElementGroups().Find("MAIN")->SpecLabel(), "Haupt");

    ASSERT_EQ(live.Elements().Count(), 3);
    const TDeviceSpecLiveElement* number = live.Elements()[0];
    EXPECT_EQ(number->SpecType(), etNumber);
    // data="temp" resolves to the field "Temp" at index 1, and the label falls back to the data
    // text as written.
    EXPECT_EQ(number->SpecDataIndex(), 1);
    EXPECT_EQ(number->SpecData(), temp);
    EXPECT_EQ(number->SpecLabel(), "temp"); // no label: the data name
    EXPECT_EQ(number->SpecGroup(), "main");
    EXPECT_EQ(number->SpecUnit(), "°C");
    EXPECT_EQ(number->SpecMin(), -10.0);
    EXPECT_EQ(number->SpecMax(), 100.0);
    EXPECT_EQ(number->SpecColor(), clRed);
    EXPECT_EQ(number->SpecRanges(), QStringList({"0", "100*", "250"}));
    EXPECT_EQ(number->SpecStyle(), esWarning);
    EXPECT_TRUE(number->IsFlagSet("a"));
    EXPECT_EQ(live.Elements()[2]->SpecColor(), clBlack);
    EXPECT_TRUE(live.Elements()[2]->SpecRanges().isEmpty());

    const TDeviceSpecLiveElement* list = live.Elements()[1];
    // The <other/> node between the options is not counted.
    ASSERT_EQ(list->Options().Count(), 3);
    // Find matches an option whose value lies within half a unit of the given place, 0.5 ×
    // 10^-prec, and the first in order wins: at prec 1 the limit is 0.05, so |1.04 − 1.0| = 0.04
    // picks "eins"; at prec 2 the limit 0.005 leaves only 1.04.
    EXPECT_EQ(list->Options().Find(1.04, 1)->SpecLabel(), "eins");
    EXPECT_EQ(list->Options().Find(1.04, 2)->SpecLabel(), "auch eins");
    EXPECT_EQ(list->Options().Find(1.1, 1), nullptr);
    EXPECT_EQ(list->Options().Find(2.4, 0)->SpecLabel(), "2");
    EXPECT_EQ(list->Options().Find(5.5, -1)->SpecLabel(), "eins"); // 0.5 / 0.1: within 5
    EXPECT_EQ(list->Options()[2]->SpecValues(), QList<int>({1, 2, 3}));
    EXPECT_EQ(list->Options()[2]->SpecStyle(), esError);
    EXPECT_EQ(list->Options()[0]->SpecStyle(), esInfo);
    // Owner() leads from an option back to its element.
    EXPECT_EQ(list->Options()[0]->Owner(), list);
    EXPECT_TRUE(list->Options()[0]->SpecValues().isEmpty());

    // A bad item of "values" raises once; the list keeps what was read before it.
    const TDeviceSpecLiveElementOption* status = live.Elements()[2]->Options()[0];
    EXPECT_THROW(status->SpecValues(), EConvertError);
    EXPECT_EQ(status->SpecValues(), QList<int>({4}));
}

TEST_F(DeviceSpecLiveTest, ElementNamingNoFieldEndsTheLoad)
{
    EXPECT_QX_THROW_MSG(LoadBody(R"(<live><data-structure><byte name="a"/></data-structure>
                                     <elements><number data="b"/></elements></live>)"),
                        EDeviceSpecError, "Die Datenquelle \"b\" wurde nicht gefunden.");
    // An option without value raises when Find reads it.
    auto spec = LoadBody(R"(<live><data-structure><byte name="a"/></data-structure>
                             <elements><list data="a"><option label="x"/></list></elements></live>)");
    // The load itself succeeds; the missing value surfaces only when Find compares against it.
    EXPECT_THROW(spec->Live()->Elements()[0]->Options().Find(1, 0), EConvertError);
}

TEST(DeviceSpecListsTest, RangesSplitAtCommasAndBlanksWithQuotesGrouping)
{
    struct TCase
    {
        QString Text;
        QStringList Items;
    };
    // A trailing comma yields an empty last item, but a comma followed only by a blank does not;
    // inside quotes a doubled quote is one literal quote, an unclosed quote runs to the end, and a
    // quote inside an unquoted item stays as text.
    const TCase cases[] = {
        {"", {}},
        {"0, 100*,250", {"0", "100*", "250"}},
        {"  10 20\t30 ", {"10", "20", "30"}},
        {"1,,2", {"1", "", "2"}},
        {"1, ,2", {"1", "", "2"}},
        {"1,", {"1", ""}},
        {"1, ", {"1"}},
        {"\"a b,c\",d", {"a b,c", "d"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"x\"y\"", {"x\"y\""}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DeviceSpecLists::SplitRanges(c.Text), c.Items) << c.Text.toStdString();
}

TEST(DeviceSpecListsTest, ValuesAreDecimalIntegersSeparatedByCommas)
{
    QList<int> values;
    DeviceSpecLists::SplitValues("", values);
    EXPECT_TRUE(values.isEmpty());
    DeviceSpecLists::SplitValues(" 1, -2 ,+3", values);
    EXPECT_EQ(values, QList<int>({1, -2, 3}));
    for (const char* bad : {"1,,2", "1 2", "$10", "0x10", "1.5", "1,"}) {
        QList<int> list;
        EXPECT_THROW(DeviceSpecLists::SplitValues(bad, list), EConvertError) << bad;
        // value(0, 1) is 1 both when nothing was read and when the leading 1 was kept before the
        // bad item, so this only rules out any other first entry.
        EXPECT_EQ(list.value(0, 1), 1) << bad;
    }
}

} // namespace

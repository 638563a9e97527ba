/*
 * Checks how notices are read: each notice or message element of the section becomes an entry with
 * uid, caption, close delay, flags and a text picked by the user-interface language set through
 * SetCurrentLangExt. A missing section leaves an empty list whose Data() is null.
 */
#include "DeviceSpecTestSupport.h"

namespace {

using DeviceSpecNoticesTest = DeviceSpecTest;

TEST_F(DeviceSpecNoticesTest, NoticeAttributesAndTheTextInTheUserInterfaceLanguage)
{
    auto spec = LoadBody(R"(<notices>
        <notice uid="fw-2.0" caption="Hinweis" caption:en="Note" close-delay="5" flags="Important">
          <text lang="de" format="rtf">deutsch</text>
          <text lang="en">english</text>
        </notice>
        <message>
          <text lang="it">italiano</text><text lang="en">english</text><text>neutral 1</text><text>neutral 2</text>
        </message>
        <notice/>
      </notices>)");
    const TDeviceSpecNoticeList& notices = spec->Notices();
    ASSERT_NE(notices.Data(), nullptr);
    ASSERT_EQ(notices.Count(), 3);
    const TDeviceSpecNotice* first = notices[0];
    EXPECT_EQ(first->SpecUID(), "fw-2.0");
    EXPECT_EQ(first->SpecCaption(), "Hinweis");
    EXPECT_EQ(first->SpecCloseDelay(), 5);
    EXPECT_TRUE(first->IsFlagSet("important"));
    ASSERT_NE(first->SpecText(), nullptr);
    EXPECT_EQ(first->SpecText()->Value(), "deutsch");
    EXPECT_EQ(first->SpecText()->Properties().Value(u"format"), "rtf");
    // The message has no German text, so the later of its two texts without language is taken.
    EXPECT_EQ(notices[1]->SpecText()->Value(), "neutral 2");

    SetCurrentLangExt("FRA");
    // No French text exists: the notice falls back to "en", while the message still prefers its
    // text without language.
    EXPECT_EQ(first->SpecText()->Value(), "english");
    EXPECT_EQ(first->SpecCaption(), "Hinweis"); // the variant without language comes before "en"
    EXPECT_EQ(notices[1]->SpecText()->Value(), "neutral 2");
    SetCurrentLangExt("ITA");
    EXPECT_EQ(notices[1]->SpecText()->Value(), "italiano");

    const TDeviceSpecNotice* bare = notices[2];
    EXPECT_EQ(bare->SpecUID(), "");
    // A bare notice gets the caption "Mitteilung", delay 0 and a null text.
    EXPECT_EQ(bare->SpecCaption(), "Mitteilung");
    EXPECT_EQ(bare->SpecCloseDelay(), 0);
    EXPECT_EQ(bare->SpecText(), nullptr);
}

TEST_F(DeviceSpecNoticesTest, WithoutNoticesSectionTheListIsEmpty)
{
    auto spec = LoadBody("<settings/>");
    EXPECT_EQ(spec->Notices().Count(), 0);
    EXPECT_EQ(spec->Notices().Data(), nullptr);
}

} // namespace

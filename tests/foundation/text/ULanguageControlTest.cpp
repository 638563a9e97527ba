/*
 * Tests how LanguageControl picks a localized label attribute or text element from parsed XML,
 * based on the extension set through SetCurrentLangExt. The fixture parses each snippet into one
 * shared document and hands out its root. The language in use is global, so TearDown restores the
 * native one after every test.
 */
#include "ULanguageControl.h"
#include "TestSupport.h"
#include "UQxLanguageUtils.h"
#include "UQxXML.h"

namespace {

// Parses one element and restores the language in use afterwards.
class TLanguageControl : public ::testing::Test
{
protected:
    void TearDown() override { SetCurrentLangExt(NativeLangExt()); }

    TQxXMLElem& Parse(const QString& AText)
    {
        FDocument.LoadFromString(AText);
        // The root belongs to FDocument and is replaced by the next Parse, so the reference is
        // only valid until then.
        return FDocument.Root();
    }

    QString Label(const QString& AElement, const QString& ALanguage)
    {
        SetCurrentLangExt(ALanguage);
        QString text;
        const bool found = LanguageControl::TryGetXMLLabel(Parse(AElement).Properties(), text);
        return found ? text : QStringLiteral("<none:") + text + QStringLiteral(">");
    }

    TQxSimpleXML FDocument;
};

} // namespace

TEST_F(TLanguageControl, LabelInTheLanguageInUseElseWithoutLanguageElseEnglishElseAny)
{
    struct Case
    {
        QString element;
        QString language;
        QString label;
    };
    // The fallback order is traced by the first rows. For ITA there is no label:it, so the
    // unlabelled "Druck" wins over the English one. Without any unlabelled attribute, English wins
    // over the other languages.
    const Case cases[] = {
        {R"(<s label="Druck" label:en="Pressure" label:fr="Pression"/>)", "DEU", "Druck"},
        {R"(<s label="Druck" label:en="Pressure" label:fr="Pression"/>)", "FRA", "Pression"},
        {R"(<s label="Druck" label:en="Pressure" label:fr="Pression"/>)", "ITA", "Druck"},
        {R"(<s label="Druck" label:en="Pressure" label:fr="Pression"/>)", "ENU", "Pressure"},
        {R"(<s label:en="Pressure" label:fr="Pression"/>)", "DEU", "Pressure"},
        {R"(<s label:fr="Pression" label:en="Pressure"/>)", "DEU", "Pressure"},
        {R"(<s label:fr="Pression"/>)", "DEU", "Pression"},
        {R"(<s label:fr="Pression" label:it="Pressione"/>)", "DEU", "Pression"},
        // Of several without language the last counts; the own language wins wherever it is.
        {R"(<s label="Eins" LABEL="Zwei"/>)", "DEU", "Zwei"},
        {R"(<s label:de="Deutsch" label="Ohne"/>)", "DEU", "Deutsch"},
        {R"(<s label:en="A" Label:EN="B"/>)", "DEU", "A"},
        // Names and languages ignore the case of letters.
        {R"(<s LABEL:DE="Gross" label="klein"/>)", "DEU", "Gross"},
        {R"(<s Label="Wert"/>)", "ENU", "Wert"},
        // Other attributes are no candidates.
        {R"(<s labels="x" text:de="y" name="z"/>)", "DEU", "<none:>"},
        {R"(<s/>)", "DEU", "<none:>"},
        {R"(<s label=""/>)", "DEU", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Label(c.element, c.language), c.label)
            << c.element.toStdString() << " " << c.language.toStdString();
}

TEST_F(TLanguageControl, DefaultsAndOtherNames)
{
    SetCurrentLangExt("ENU");
    const TQxXMLProps& props = Parse(R"(<s unit:en="bar" unit="bar-de" label="L"/>)").Properties();
    // GetXMLLabelDefEx applies the same rules to another attribute name. With ENU in use, unit:en
    // beats plain unit, and a missing name gives the default "-".
    EXPECT_EQ(LanguageControl::GetXMLLabelDefEx(props, "unit", "-"), "bar");
    EXPECT_EQ(LanguageControl::GetXMLLabelDefEx(props, "hint", "-"), "-");
    EXPECT_EQ(LanguageControl::GetXMLLabelDef(props, "-"), "L");
    QString text = "old";
    // On failure the out text is cleared rather than left as "old".
    EXPECT_FALSE(LanguageControl::TryGetXMLLabelEx(props, "hint", text));
    EXPECT_EQ(text, "");
}

TEST_F(TLanguageControl, TextElementsByTheirLangAttribute)
{
    const QString notice = R"(<notice><text lang="en">English</text><!-- c --><text>Ohne</text>)"
                           R"(<text lang="DE" format="rtf">Deutsch</text><other lang="fr">x</other>)"
                           R"(<text lang="fr">Français</text></notice>)";
    struct Case
    {
        QString language;
        QString text;
    };
    // ENG finds the lang="en" element even though the extension is not ENU, so matching uses the
    // generic language. "DE" in capitals matches DEU. ITA falls back to the text without lang, and
    // the comment and the other element are skipped.
    const Case cases[] = {{"DEU", "Deutsch"}, {"FRA", "Français"}, {"ITA", "Ohne"}, {"ENG", "English"}};
    for (const Case& c : cases) {
        SetCurrentLangExt(c.language);
        TQxXMLElem* result = nullptr;
        ASSERT_TRUE(LanguageControl::GetXMLText(Parse(notice).Items(), result)) << c.language.toStdString();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Value(), c.text) << c.language.toStdString();
    }
    SetCurrentLangExt("DEU");
    // A non-null sentinel shows that a failed search sets the out pointer to null.
    TQxXMLElem* result = reinterpret_cast<TQxXMLElem*>(1);
    EXPECT_FALSE(LanguageControl::GetXMLTextEx(Parse(notice).Items(), "hint", result));
    EXPECT_EQ(result, nullptr);
    // The element name "text" matches TEXT regardless of case. With no German entry, the only one,
    // in Italian, is returned.
    ASSERT_TRUE(
        LanguageControl::GetXMLTextEx(Parse(R"(<n><TEXT lang="it">I</TEXT></n>)").Items(), "text", result));
    EXPECT_EQ(result->Value(), "I");
}

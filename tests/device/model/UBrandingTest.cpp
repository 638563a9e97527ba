/*
 * Tests of the branding file reader. Each test writes a JSON file into a temporary program root,
 * builds a branding object from it, and queries strings and colours that each carry a default. A
 * test prompter records every message the reader shows, so tests can check that a bad file is
 * reported exactly once and that a missing file is reported not at all. The language is forced to
 * the German extension, because both the choice of branding entry and the reported texts depend on
 * it. The last test goes through the core, which uses the branding only when the authenticity list
 * signs it.
 */
#include "UBranding.h"
#include "ModelTestSupport.h"
#include "TestPrompter.h"
#include "UQxLanguageUtils.h"

namespace {

class BrandingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved here and restored in TearDown, so later tests in the process do not inherit the
        // German setting.
        FOldLang = CurrentLangExt();
        SetCurrentLangExt("DEU");
    }
    void TearDown() override { SetCurrentLangExt(FOldLang); }

    // Reads a branding file of that text; the prompter records what the user is shown.
    std::unique_ptr<TBrandingFile> Read(const QByteArray& AText)
    {
        // Every call overwrites the same file, so a loop can read one case after another from one
        // root.
        FRoot.WriteFile("bin/branding.json", AText);
        return std::make_unique<TBrandingFile>(FRoot.Path("bin/branding.json"));
    }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
    QString FOldLang;
};

TEST_F(BrandingTest, TheBrandingOfTheUserInterfaceLanguageIsChosenFirst)
{
    struct TCase
    {
        const char* Brandings;
        const char* Product; // nullptr: no branding
    };
    // The order of choice under the German language: a "DE" entry wins, then "", then "en", then
    // the first object entry ("FR" before "IT"). A non-object entry such as "x" is skipped. A
    // matching language whose value is text gives no branding at all, even when "" and "en" are
    // present.
    const TCase cases[] = {
        {R"({"en":{"product-name":"EN"},"":{"product-name":"ANY"}})", "ANY"},
        {R"({"en":{"product-name":"EN"},"":{"product-name":"ANY"},"DE":{"product-name":"DE"}})", "DE"},
        {R"({"fr":{"product-name":"FR"},"en":{"product-name":"EN"}})", "EN"},
        {R"({"fr":{"product-name":"FR"},"it":{"product-name":"IT"}})", "FR"},
        {R"({"x":"text","fr":{"product-name":"FR"}})", "FR"},
        {R"({"de":"text","":{"product-name":"ANY"},"en":{"product-name":"EN"}})", nullptr},
        {R"({})", nullptr},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TBrandingFile> branding =
            Read(QByteArray(R"({"version":"1.0","brandings":)") + c.Brandings + "}");
        EXPECT_EQ(branding->IsAvailable(), c.Product != nullptr) << c.Brandings;
        EXPECT_EQ(branding->GetString("product-name", "default"), c.Product ? c.Product : "default")
            << c.Brandings;
    }
    // Files that are valid JSON of the right shape raise no message, even when no entry fits.
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

TEST_F(BrandingTest, ValuesAndDefaults)
{
    // The raw string keeps the JSON escapes, so the value that is read holds single backslashes.
    std::unique_ptr<TBrandingFile> branding = Read(R"({"version":"1.0","brandings":{"":{
        "product-name":"Acme Setup","app-variation":"Pro","doc-dir":"Acme\\Setup\\",
        "bg-color":"#FF0000","font-color":"Navy","link-color":"no colour"}}})");
    ASSERT_TRUE(branding->IsAvailable());
    // The key lookup ignores case: "Product-Name" finds "product-name".
    EXPECT_EQ(branding->GetString("Product-Name", "x"), "Acme Setup");
    EXPECT_EQ(branding->GetString("doc-dir", "x"), "Acme\\Setup\\");
    EXPECT_EQ(branding->GetString("website", "https://example.invalid"), "https://example.invalid");
    // Colours are read from "#RRGGBB" and from colour names. Text that is neither falls back to
    // the default, as a missing key does.
    EXPECT_EQ(branding->GetColor("bg-color", clBlack), clRed);
    EXPECT_EQ(branding->GetColor("font-color", clBlack), clNavy);
    EXPECT_EQ(branding->GetColor("link-color", clBlue), clBlue);
    EXPECT_EQ(branding->GetColor("missing", clGreen), clGreen);

    // Not authentic: read, but every query gives its default.
    branding->SetEnabled(false);
    // The parsed data is kept, but with the branding disabled it counts as absent.
    EXPECT_FALSE(branding->IsAvailable());
    EXPECT_EQ(branding->GetString("product-name", "x"), "x");
    EXPECT_EQ(branding->GetColor("bg-color", clBlack), clBlack);
}

TEST_F(BrandingTest, BadFilesAreReportedAndGiveNoBranding)
{
    // Each file breaks one rule: the version must be the string "1.0" (not "1.00", not a number,
    // not absent), "brandings" must exist and be an object, and the text must be complete JSON.
    const char* const files[] = {
        R"({"version":"1.00","brandings":{"":{"product-name":"P"}}})",
        R"({"version":1.0,"brandings":{"":{"product-name":"P"}}})",
        R"({"brandings":{"":{"product-name":"P"}}})",
        R"({"version":"1.0"})",
        R"({"version":"1.0","brandings":[{"product-name":"P"}]})",
        R"({"version":"1.0","brandings":{"":{"product-name":"P"}})",
        "not json",
    };
    for (const char* text : files) {
        // Cleared for each case, so the size check of one proves that each bad file gives exactly
        // one message.
        FPrompter.Prompts.clear();
        std::unique_ptr<TBrandingFile> branding = Read(text);
        EXPECT_FALSE(branding->IsAvailable()) << text;
        EXPECT_EQ(branding->GetString("product-name", "d"), "d") << text;
        ASSERT_EQ(FPrompter.Prompts.size(), 1u) << text;
        EXPECT_EQ(FPrompter.Prompts[0].Text, "Die Branding-Datei konnte nicht geladen werden.") << text;
    }

    FPrompter.Prompts.clear();
    // A file that does not exist is no error: there is no branding and no message.
    TBrandingFile missing(FRoot.Path("bin/none.json"));
    EXPECT_FALSE(missing.IsAvailable());
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

TEST_F(BrandingTest, TheCoreUsesTheBrandingOnlyWhenItIsAuthentic)
{
    FRoot.WriteFile("bin/branding.json", R"({"version":"1.0","brandings":{"":{"product-name":"Acme"}}})");
    // Signed with the test key, which the installed core also uses, so the branding counts as
    // authentic.
    FRoot.Sign({"branding.json"});
    EXPECT_EQ(FRoot.InstallCore().Branding().GetString("product-name", "Ostrana"), "Acme");
    // The core hands out the same branding object on every call.
    EXPECT_EQ(&Core().Branding(), &Core().Branding());

    // Rewritten after signing, so the bytes no longer match their signature. A newly installed
    // core ignores the branding and returns the caller's default.
    FRoot.WriteFile("bin/branding.json", R"({"version":"1.0","brandings":{"":{"product-name":"Evil"}}})");
    EXPECT_EQ(FRoot.InstallCore().Branding().GetString("product-name", "Ostrana"), "Ostrana");
}

} // namespace

// The core's data objects and its compatibility policy.
#include "ModelTestSupport.h"
#include "TestPrompter.h"
#include "UCore.h"
#include "UEnvironmentSpec.h"
#include "UOptions.h"
#include "UProductsSpec.h"

namespace {

class CoreDataTest : public ::testing::Test
{
protected:
    void WriteOptions(const QByteArray& ABody)
    {
        // With a portable root the options live in documents/. A core installed after this call
        // reads the file.
        FRoot.WriteFile("documents/options.xml", "<options version=\"1.0\">" + ABody + "</options>");
    }

    TModelTestRoot FRoot;
    TTestPrompter FPrompter;
};

// In strict mode, the default when no options file exists, the call throws ECompatibilityError.
// The exception carries the caller's text unchanged and "TCore" as its origin, and no box is
// shown.
TEST_F(CoreDataTest, StrictCompatibilityRaisesTheCallersTextWithoutAsking)
{
    TCore& core = FRoot.InstallCore();
    EXPECT_TRUE(core.StrictCompatibility());
    try {
        core.CheckCompatibility(QStringLiteral("Die Spezifikation passt nicht."));
        FAIL() << "no exception";
    } catch (const ECompatibilityError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Die Spezifikation passt nicht."));
        EXPECT_EQ(e.Origin(), QStringLiteral("TCore"));
    }
    EXPECT_TRUE(FPrompter.Prompts.empty());
}

TEST_F(CoreDataTest, WithoutStrictCompatibilityOnlyIgnoreGoesOn)
{
    WriteOptions("<general><strict-compatibility>false</strict-compatibility></general>");
    TCore& core = FRoot.InstallCore();
    EXPECT_FALSE(core.StrictCompatibility());

    // The scripted answers are used in order. Ignore lets the first call return and Abort makes
    // the second throw EAbort. The third call has no answer left, which stands for closing the
    // box, and it also throws EAbort.
    FPrompter.ButtonAnswers = {QMessageBox::Ignore, QMessageBox::Abort};
    EXPECT_NO_THROW(core.CheckCompatibility(QStringLiteral("Falsche Hardware.")));
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    const TTestPrompter::TPrompt& prompt = FPrompter.Prompts[0];
    EXPECT_EQ(prompt.Type, TQxMsgDlgType::mtWarning);
    // The text is the caller's text, a CRLF and a fixed warning. Only Abort and Ignore are
    // offered, and the box has no parent window.
    EXPECT_EQ(prompt.Text,
              QStringLiteral("Falsche Hardware.\r\nDas Ignorieren kann zu schwerwiegenden Fehlern führen."));
    EXPECT_EQ(prompt.Buttons, QMessageBox::Abort | QMessageBox::Ignore);
    EXPECT_EQ(prompt.Parent, nullptr);

    EXPECT_THROW(core.CheckCompatibility(QStringLiteral("x")), EAbort);
    // Closing the box without a choice.
    EXPECT_THROW(core.CheckCompatibility(QStringLiteral("x")), EAbort);
    // Each call asked exactly once.
    EXPECT_EQ(FPrompter.Prompts.size(), 3u);
}

TEST_F(CoreDataTest, TheCompatibilityOptionIsReadOnce)
{
    TCore& core = FRoot.InstallCore();
    EXPECT_TRUE(core.StrictCompatibility());
    // The running core keeps the strictness it read at start, so writing the option does not stop
    // the next check from throwing without asking.
    core.Options().WriteBool(QStringLiteral("general.strict-compatibility"), false);
    EXPECT_THROW(core.CheckCompatibility(QStringLiteral("x")), ECompatibilityError);
    EXPECT_TRUE(FPrompter.Prompts.empty());

    // The next start reads the saved option.
    core.Options().Close();
    // Close saved the file, so this new core reads the option and is not strict.
    TCore& next = FRoot.InstallCore();
    EXPECT_FALSE(next.StrictCompatibility());
}

TEST_F(CoreDataTest, ADataFileThatFailsIsReportedOnceAndStaysEmpty)
{
    TCore& core = FRoot.InstallCore();
    // An empty list signs nothing, and environment.xml is not even written, so the first access
    // fails.
    FRoot.Sign({});
    try {
        core.Environment();
        FAIL() << "no exception";
    } catch (const EEnvironmentSpecError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Die Datei \"%1\" konnte nicht geladen werden.")
                                   .arg(FRoot.Path("bin/environment.xml")));
    }
    TEnvironmentSpec* environment = nullptr;
    // After the one failure, every later access returns an empty environment without throwing: no
    // hardware, no file name, no current entry.
    EXPECT_NO_THROW(environment = &core.Environment());
    EXPECT_EQ(environment->Hardwares().Count(), 0);
    EXPECT_TRUE(environment->FileName().isEmpty());
    EXPECT_EQ(environment->Current(), nullptr);

    FRoot.WriteFile("bin/products.xml", "<products-spec version=\"1.0\"><product id=\"3\"/></products-spec>");
    // This products file fails to load in the same way. Its first access throws, and later ones
    // return the same empty object, whose name lookup gives a placeholder that holds the id.
    EXPECT_THROW(core.Products(), EProductsSpecError);
    TProductsSpec* products = nullptr;
    EXPECT_NO_THROW(products = &core.Products());
    EXPECT_EQ(products->Products().Count(), 0);
    EXPECT_EQ(products->Products().NameByID(3), QStringLiteral("Unbekannt (3)"));
    EXPECT_EQ(&core.Products(), products);
}

TEST_F(CoreDataTest, GoodDataFilesLoadOnFirstUse)
{
    FRoot.WriteFile("bin/products.xml",
                    "<products-spec version=\"1.1\"><product id=\"3001\" label=\"Demo\"/></products-spec>");
    FRoot.WriteFile(
        "bin/environment.xml",
        "<environment-spec version=\"1.2\" label=\"Tabelle\"><hardware id=\"1\"/></environment-spec>");
    // Only environment.xml is signed, yet both files load on first use.
    FRoot.Sign({"environment.xml"});
    TCore& core = FRoot.InstallCore();
    EXPECT_EQ(core.Products().Products().NameByID(3001), QStringLiteral("Demo"));
    EXPECT_EQ(core.Products().FileName(), FRoot.Path("bin/products.xml"));
    EXPECT_EQ(core.Environment().SpecLabel(), QStringLiteral("Tabelle"));
    EXPECT_EQ(core.Environment().Hardwares().Count(), 1);
}

TEST_F(CoreDataTest, DamagedOptionsAreKeptBesideAndTheDefaultsUsed)
{
    // For truncated XML the core warns, keeps the damaged bytes in options.xml.bak, and uses the
    // defaults with auto-save on under the usual file name.
    FRoot.WriteFile("documents/options.xml", "<options version=\"1.0\"><general>");
    TCore& core = FRoot.InstallCore();
    EXPECT_TRUE(core.StrictCompatibility());
    ASSERT_EQ(FPrompter.Prompts.size(), 1u);
    EXPECT_EQ(FPrompter.Prompts[0].Type, TQxMsgDlgType::mtWarning);
    EXPECT_EQ(FRoot.ReadFile("documents/options.xml.bak"), QByteArray("<options version=\"1.0\"><general>"));
    EXPECT_TRUE(core.Options().AutoSave());
    EXPECT_EQ(core.Options().FileName(), FRoot.Path("documents/options.xml"));
    // Told once.
    core.Options();
    // A second access shows no new warning.
    EXPECT_EQ(FPrompter.Prompts.size(), 1u);
}

TEST_F(CoreDataTest, OptionsAreSavedByTheShutDownStepOnly)
{
    TCore& core = FRoot.InstallCore();
    core.Options().WriteInteger(QStringLiteral("gui.global.fontsize"), 9);
    // Dropping the core writes no options. Only Options().Close() saves them, and a third core
    // reads the value back.
    SetCore(nullptr);
    EXPECT_FALSE(QFileInfo::exists(FRoot.Path("documents/options.xml")));

    TCore& next = FRoot.InstallCore();
    next.Options().WriteInteger(QStringLiteral("gui.global.fontsize"), 9);
    next.Options().Close();
    EXPECT_TRUE(QFileInfo::exists(FRoot.Path("documents/options.xml")));
    TCore& third = FRoot.InstallCore();
    EXPECT_EQ(third.Options().ReadInteger(QStringLiteral("gui.global.fontsize"), 0), 9);
}

} // namespace

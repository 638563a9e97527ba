/*
 * Tests the language utilities: numeric identifiers and three-letter extensions, native names,
 * localized paths, the stored language choice, and loading compiled translation modules.
 * TLanguageFixture points the stored choice at a settings file in a temporary directory. On
 * TearDown it unloads any module, restores the settings path and language, and deletes the modules
 * it built. Modules are compiled at run time by Qt's lrelease from a generated .ts file; a
 * qx_compileid entry, when present, decides whether the module fits the program's build
 * identifier. QxCheckLocalization acts on the stored choice, so the tests write the choice before
 * calling it.
 */
#include "UQxLanguageUtils.h"
#include "TestPrompter.h"
#include "TestSupport.h"
#include "UQxCheckLocalization.h"
#include "UQxResStrings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Points the stored language choice at a file of the test and restores the language in
// use afterwards.
class TLanguageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedSettings = QxLanguageUtils::SettingsFileName();
        // Redirected before any test code runs, so WriteLocales never touches the real settings.
        QxLanguageUtils::SetSettingsFileName(FDir.filePath("Locales.conf"));
    }
    void TearDown() override
    {
        QxUnloadTranslationModule();
        QxLanguageUtils::SetSettingsFileName(FSavedSettings);
        SetCurrentLangExt(NativeLangExt());
        // Modules may be written outside FDir, at ModuleFileName, so they are removed by their
        // recorded names.
        for (const QString& file : FModules)
            QFile::remove(file);
    }

    // Compiles a translation module that carries AID (none when empty) and translates
    // "Unbekannter Fehler.".
    QString MakeModule(const QString& AFileName, const QString& AID)
    {
        const QString source = FDir.filePath("module.ts");
        QFile ts(source);
        EXPECT_TRUE(ts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                          "<TS version=\"2.1\" language=\"en_US\">\n";
        // The identifier is carried as the translation of the source qx_compileid in a context of
        // the same name. An empty AID leaves the module without one.
        if (!AID.isEmpty())
            text += "<context><name>qx_compileid</name><message><source>qx_compileid</source>"
                    "<translation>" +
                    AID.toUtf8() + "</translation></message></context>\n";
        text += "<context><name>UQxResStrings</name><message><source>Unbekannter Fehler.</source>"
                "<translation>Unknown error.</translation></message></context>\n</TS>\n";
        ts.write(text);
        ts.close();
        // lrelease is looked for in the Qt 6 tool directory first, then on the search path.
        QString lrelease = QStandardPaths::findExecutable("lrelease", {"/usr/lib/qt6/bin"});
        if (lrelease.isEmpty())
            lrelease = QStandardPaths::findExecutable("lrelease");
        EXPECT_FALSE(lrelease.isEmpty()) << "lrelease (qt6-l10n-tools) is needed";
        QProcess process;
        // -qm names the compiled output. The wait below allows up to 30000 ms.
        process.start(lrelease, {"-silent", source, "-qm", AFileName});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        FModules << AFileName;
        return AFileName;
    }

    QTemporaryDir FDir;
    QString FSavedSettings;
    QStringList FModules;
};

} // namespace

TEST(QxLanguageUtils, IdentifiersAndExtensions)
{
    // The sublanguage goes above bit 10: 0x01 << 10 | 0x07 = 0x0407, and 0x02 << 10 | 0x09 =
    // 0x0809.
    EXPECT_EQ(QxLanguageUtils::MakeLangID(0x07, 0x01), 0x0407);
    EXPECT_EQ(QxLanguageUtils::MakeLangID(0x09, 0x02), 0x0809);
    // The sort ID goes above the 16-bit language ID: 0x1 << 16 | 0x0407 = 0x10407. MakeLCIDEx
    // gives 0x03 << 10 | 0x0A = 0x0C0A.
    EXPECT_EQ(QxLanguageUtils::MakeLCID(0x0407, 0x1), 0x10407u);
    EXPECT_EQ(QxLanguageUtils::MakeLCIDEx(0x0A, 0x03, 0), 0x0C0Au);
    EXPECT_EQ(NativeLangExt(), "DEU");

    struct ExtCase
    {
        uint32_t lcid;
        QString ext;
    };
    // Identifiers without an extension, 0x9999 and 0, fall back to DEU, the native extension.
    const ExtCase exts[] = {{0x0407, "DEU"}, {0x0409, "ENU"}, {0x0809, "ENG"}, {0x0816, "PTG"},
                            {0x046E, "LBX"}, {0x9999, "DEU"}, {0, "DEU"}};
    for (const ExtCase& c : exts)
        EXPECT_EQ(QxLanguageUtils::GetLangExt(c.lcid), c.ext) << c.lcid;

    struct LCIDCase
    {
        QString ext;
        bool ignoreSubLang;
        uint32_t lcid;
    };
    // Extensions ignore case. With ignoreSubLang, ENA gives the primary language's 0x0409 instead
    // of 0x0C09, and FRS gives 0x040C. An unknown extension gives 0.
    const LCIDCase lcids[] = {{"ENG", false, 0x0809}, {"eng", false, 0x0809}, {"ENA", true, 0x0409},
                              {"ENA", false, 0x0C09}, {"de", false, 0x0407},  {"XX", false, 0},
                              {"FRS", true, 0x040C},  {"", false, 0x0401}};
    for (const LCIDCase& c : lcids)
        EXPECT_EQ(QxLanguageUtils::GetLCID(c.ext, c.ignoreSubLang), c.lcid) << c.ext.toStdString();

    // The third letter is dropped. A single letter stays as it is.
    EXPECT_EQ(QxLanguageUtils::GenericLangExt("DEU"), "DE");
    EXPECT_EQ(QxLanguageUtils::GenericLangExt("D"), "D");
}

TEST(QxLanguageUtils, NamesAreNativeWithTheCountryForRegionalExtensions)
{
    struct Case
    {
        QString ext;
        bool generic;
        QString name;
    };
    // Three-letter extensions add the country unless generic is asked for. Two-letter ones give
    // only the language, and an empty extension gives Neutral.
    const Case cases[] = {
        {"", false, "Neutral"},
        {"DEU", false, "Deutsch (Deutschland)"},
        {"DEU", true, "Deutsch"},
        {"DE", false, "Deutsch"},
        {"DES", false, "Deutsch (Schweiz)"},
        {"ENU", false, "English (United States)"},
        {"ENG", false, "English (United Kingdom)"},
        {"FRA", false, "français (France)"},
        {"PTG", false, "português (Portugal)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxLanguageUtils::ExtToName(c.ext, c.generic), c.name) << c.ext.toStdString();
    EXPECT_EQ(QxLanguageUtils::GetLocaleData(0x0407, QxLanguageUtils::LOCALE_SISO639LANGNAME), "de");
    EXPECT_EQ(QxLanguageUtils::GetLocaleData(0x0407, QxLanguageUtils::LOCALE_SENGLANGUAGE), "German");
    // An identifier without locale data gives an empty string.
    EXPECT_EQ(QxLanguageUtils::GetLocaleData(0x0001, QxLanguageUtils::LOCALE_SNATIVELANGNAME), "");
}

TEST_F(TLanguageFixture, LocalizePathUsesTheLanguageInUse)
{
    SetCurrentLangExt("deu");
    EXPECT_EQ(CurrentLangExt(), "DEU");
    // true selects the two-letter folder. A missing trailing slash is added and an existing one
    // kept, so every result ends in exactly one.
    EXPECT_EQ(QxLanguageUtils::LocalizePath("/opt/ostrana/help", true), "/opt/ostrana/help/DE/");
    EXPECT_EQ(QxLanguageUtils::LocalizePath("/opt/ostrana/help/", false), "/opt/ostrana/help/DEU/");
    SetCurrentLangExt("ENU");
    EXPECT_EQ(QxLanguageUtils::LocalizePath("help", true), "help/EN/");
}

TEST_F(TLanguageFixture, TheStoredChoiceOfTheBuiltInLanguageIsTheProgramsOwnExtension)
{
    QString value;
    // The new settings file holds no choice yet, so ReadLocales fails.
    EXPECT_FALSE(QxLanguageUtils::ReadLocales(value));
    QxLanguageUtils::WriteLocales("ENU");
    ASSERT_TRUE(QxLanguageUtils::ReadLocales(value));
    EXPECT_EQ(value, "ENU");
    // Writing the native extension, in any letter case, stores ProgramExt instead.
    QxLanguageUtils::WriteLocales("deu");
    ASSERT_TRUE(QxLanguageUtils::ReadLocales(value));
    EXPECT_EQ(value, QxLanguageUtils::ProgramExt());

    // A store that cannot be written.
    QxLanguageUtils::SetSettingsFileName("/proc/version/Locales.conf");
    // The path lies beneath a file, so the settings cannot be written. WriteLocales must throw
    // with the message from SQxLanguageChangeFailed.
    EXPECT_QX_THROW_MSG(QxLanguageUtils::WriteLocales("ENU"), Exception, SQxLanguageChangeFailed());
}

TEST_F(TLanguageFixture, ModulesOfAnotherBuildAreIgnored)
{
    const QString german = "Unbekannter Fehler.";
    struct Case
    {
        QString moduleID;
        int32_t programID;
        bool loaded;
    };
    const Case cases[] = {
        {"305419896", 305419896, true}, // same build
        {"0x12345678", 305419896, true},
        {"305419897", 305419896, false}, // another build
        {"", -1, true},                  // neither carries an identifier
        {"", 305419896, false},          // the module carries none
        {"kaputt", 305419896, false},    // no valid identifier
    };
    for (const Case& c : cases) {
        // A fresh prompter for each case, so its Prompts list holds only the messages of this
        // load.
        TTestPrompter prompter;
        // Every case overwrites the same module file.
        const QString file = MakeModule(FDir.filePath("ostrana.enu.qm"), c.moduleID);
        EXPECT_EQ(QxLoadTranslationModule(file, c.programID), c.loaded) << c.moduleID.toStdString();
        if (c.loaded) {
            EXPECT_TRUE(prompter.Prompts.empty());
            EXPECT_EQ(SQxUnknownError(), "Unknown error.");
            EXPECT_EQ(CurrentLangExt(), "ENU");
        } else {
            ASSERT_EQ(prompter.Prompts.size(), 1u) << c.moduleID.toStdString();
            EXPECT_EQ(prompter.Prompts[0].Type, TQxMsgDlgType::mtError);
            EXPECT_EQ(prompter.Prompts[0].Caption, "Error");
            EXPECT_EQ(prompter.Prompts[0].Text,
                      "The selected localization is not compatible and will be ignored.");
            // A refused module leaves the built-in German text and language in place.
            EXPECT_EQ(SQxUnknownError(), german);
            EXPECT_EQ(CurrentLangExt(), "DEU");
        }
        // After unloading, the German text returns, so the next case starts from the built-in
        // state.
        QxUnloadTranslationModule();
        EXPECT_EQ(SQxUnknownError(), german);
    }
}

TEST_F(TLanguageFixture, StartUpLoadsTheModuleOfTheStoredChoice)
{
    // Compiled with this program's own identifier, at the path QxCheckLocalization looks for, so
    // the module is accepted.
    MakeModule(QxLanguageUtils::ModuleFileName("ENU"), QString::number(QxProgramCompileID()));
    EXPECT_TRUE(QxLanguageUtils::ModuleFileName("ENU").endsWith("/ostrana_foundation_tests.enu.qm"));

    QxLanguageUtils::WriteLocales("ENU");
    {
        TTestPrompter prompter;
        // QxCheckLocalization reads the stored ENU and loads the module without any prompt.
        QxCheckLocalization();
        EXPECT_TRUE(prompter.Prompts.empty());
    }
    EXPECT_EQ(CurrentLangExt(), "ENU");
    EXPECT_EQ(SQxUnknownError(), "Unknown error.");

    // The built-in language chosen: no module.
    QxLanguageUtils::WriteLocales(NativeLangExt());
    QxCheckLocalization();
    EXPECT_EQ(CurrentLangExt(), "DEU");
    EXPECT_EQ(SQxUnknownError(), "Unbekannter Fehler.");

    // A chosen language whose module is missing: the built-in texts.
    QxLanguageUtils::WriteLocales("FRA");
    // No FRA module exists, so the language stays DEU.
    QxCheckLocalization();
    EXPECT_EQ(CurrentLangExt(), "DEU");
}

namespace {

// What Qt itself shows: the standard buttons of a message box, then the labels and the
// accept button of Qt's own save dialog; mnemonics removed.
QStringList QtTexts()
{
    QStringList texts;
    QMessageBox box;
    for (QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel,
                                               QMessageBox::Abort, QMessageBox::Ignore, QMessageBox::Ok}) {
        box.addButton(button);
        // Mnemonic ampersands are removed so the texts compare without depending on the
        // accelerator key.
        texts << box.button(button)->text().remove('&');
    }
    QFileDialog dialog;
    // Only Qt's own widget dialog has the named child widgets looked up below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A widget that is not found adds an empty string, so the comparison fails instead of
    // crashing. The order matches the tables in the test.
    for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
        const auto* widget = dialog.findChild<QLabel*>(label);
        texts << (widget ? widget->text().remove('&') : QString());
    }
    const auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    texts << (buttons ? buttons->button(QDialogButtonBox::Save)->text().remove('&') : QString());
    return texts;
}

} // namespace

// Qt's own texts speak the language in use: German with the built-in texts, Qt's English
// with an English module, German again when the module goes.
TEST_F(TLanguageFixture, QtsOwnTextsFollowTheLanguageInUse)
{
    // Cancel and Abort share one German word, so only the position tells them apart.
    const QStringList german = {"Ja", "Nein",       "Abbrechen",  "Abbrechen",         "Ignorieren",
                                "OK", "Suchen in:", "Dateiname:", "Dateien des Typs:", "Speichern"};
    const QStringList english = {"Yes", "No",       "Cancel",     "Abort",          "Ignore",
                                 "OK",  "Look in:", "File name:", "Files of type:", "Save"};
    QxLanguageUtils::WriteLocales(NativeLangExt());
    QxCheckLocalization();
    EXPECT_EQ(QtTexts(), german);

    MakeModule(QxLanguageUtils::ModuleFileName("ENU"), QString::number(QxProgramCompileID()));
    QxLanguageUtils::WriteLocales("ENU");
    QxCheckLocalization();
    ASSERT_EQ(CurrentLangExt(), "ENU");
    EXPECT_EQ(QtTexts(), english);

    // Unloading alone switches Qt's texts back to German, without calling QxCheckLocalization.
    QxUnloadTranslationModule();
    EXPECT_EQ(QtTexts(), german);
}

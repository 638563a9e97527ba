/*
 * Tests the language flags and the language selection dialog. The fixture points the language
 * settings file into a temporary directory and routes exceptions from the application handler into
 * FErrors. TearDown undoes both, resets the current language and deletes the module files it made.
 * Modules are empty files at the path ModuleFileName gives, as only their presence counts. Rows
 * reads the form's list back as extension, shown name, flag index and boldness.
 */
#include "UQxLanguageSelect.h"
#include "TestPrompter.h"
#include "TestSupport.h"
#include "UQxLanguageFlags.h"
#include "UQxLanguageUtils.h"
#include "UQxResStrings.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

class TLanguageSelect : public ::testing::Test
{
protected:
    // ASSERT in SetUp ends the test when no temporary directory exists; the saved name is put back
    // in TearDown so later tests see the real settings file.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSavedSettings = QxLanguageUtils::SettingsFileName();
        QxLanguageUtils::SetSettingsFileName(FDir.filePath("Locales.conf"));
        FPreviousHandler = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { FErrors << QxExceptionMessage(AException); });
    }
    void TearDown() override
    {
        QxSetApplicationExceptionHandler(FPreviousHandler);
        QxLanguageUtils::SetSettingsFileName(FSavedSettings);
        // Tests switch the current language; resetting it to the native one keeps later tests
        // independent.
        SetCurrentLangExt(NativeLangExt());
        // Only files this fixture created are removed.
        for (const QString& file : FModules)
            QFile::remove(file);
    }

    // Translation modules beside the program; only their presence counts here.
    void MakeModules(const QStringList& AExts)
    {
        for (const QString& ext : AExts) {
            const QString name = QxLanguageUtils::ModuleFileName(ext);
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            FModules << name;
        }
    }

    struct TRow
    {
        QString ext;
        QString name;
        int flag;
        bool bold;
    };
    // Column 1 holds the shown name; the flag index is looked up again from the item's extension,
    // with foAllowNeutral so that an empty extension yields 0.
    static std::vector<TRow> Rows(const TQxLanguageSelectForm& AForm)
    {
        std::vector<TRow> rows;
        QTreeWidget* list = AForm.LanguagesList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back(
                {TQxLanguageSelectForm::ItemExt(item), item->text(1),
                 TQxLanguageFlags::GetFlagIndex(TQxLanguageSelectForm::ItemExt(item), foAllowNeutral),
                 item->font(1).bold()});
        }
        return rows;
    }

    QTemporaryDir FDir;
    QString FSavedSettings;
    QStringList FModules;
    QStringList FErrors;
    TQxExceptionHandler FPreviousHandler;
};

} // namespace

TEST(TQxLanguageFlags, FlagIndexByExtension)
{
    struct Case
    {
        QString ext;
        TQxLanguageFlagOptions options;
        int index;
    };
    // Extensions match in any case; "ENA" falls back to the flag of "EN" (2) unless foStrict
    // demands an exact code; the empty extension maps to 0 only with foAllowNeutral; "D" and
    // "DEUT" give -1.
    const Case cases[] = {
        {"ENU", {}, 3},          {"enu", {}, 3},  {"ENA", {}, 2},   {"ENA", foStrict, -1},
        {"", foAllowNeutral, 0}, {"", {}, -1},    {"EN", {}, 2},    {"de", foStrict, 1},
        {"ESN", {}, 5},          {"ZZZ", {}, -1}, {"DEUT", {}, -1}, {"D", foAllowNeutral, -1},
        {"JPN", foStrict, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQxLanguageFlags::GetFlagIndex(c.ext, c.options), c.index) << c.ext.toStdString();

    const TQxLanguageFlags& flags = LanguageFlags();
    // 33 flags and 33 codes, each icon offering 24 x 24 as its first size.
    ASSERT_EQ(flags.LanguageFlagsImages().size(), 33);
    ASSERT_EQ(TQxLanguageFlags::FlagCodes().size(), 33);
    for (const QIcon& icon : flags.LanguageFlagsImages())
        EXPECT_EQ(icon.availableSizes().value(0), QSize(24, 24));
    EXPECT_TRUE(flags.Image(-1).isNull());
    // Black, red and gold from the top.
    const QImage germany = flags.Image(1).pixmap(24, 24).toImage();
    EXPECT_EQ(germany.pixelColor(12, 6), QColor(0, 0, 0));
    EXPECT_EQ(germany.pixelColor(12, 12), QColor(0xDD, 0, 0));
    EXPECT_EQ(germany.pixelColor(12, 18), QColor(0xFF, 0xCE, 0));
}

TEST_F(TLanguageSelect, ListsTheBuiltInLanguageAndTheModulesBesideTheProgram)
{
    // Four modules plus the built-in language give five rows; ENU is current, so only its row is
    // bold.
    MakeModules({"EN", "ENU", "FRA", "DES"});
    SetCurrentLangExt("ENU");
    {
        TQxLanguageSelectForm form;
        const std::vector<TRow> rows = Rows(form);
        ASSERT_EQ(rows.size(), 5u);
        // The built-in DEU comes first; DES shows flag index 1, the same as DEU.
        const TRow expected[] = {
            {"DEU", "Deutsch (Deutschland)", 1, false},  {"EN", "English", 2, false},
            {"ENU", "English (United States)", 3, true}, {"FRA", "français (France)", 4, false},
            {"DES", "Deutsch (Schweiz)", 1, false},
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].ext, expected[i].ext) << i;
            EXPECT_EQ(rows[i].name, expected[i].name) << i;
            EXPECT_EQ(rows[i].flag, expected[i].flag) << i;
            EXPECT_EQ(rows[i].bold, expected[i].bold) << i;
        }
        EXPECT_EQ(form.windowTitle(), "Sprache ändern");
        EXPECT_EQ(form.LanguagesList()->headerItem()->text(1), "Sprache");
    }
    // Without a regional variant the built-in language has no country.
    QFile::remove(QxLanguageUtils::ModuleFileName("DES"));
    TQxLanguageSelectForm form;
    const std::vector<TRow> rows = Rows(form);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "Deutsch");
}

TEST_F(TLanguageSelect, OkStoresTheChoiceAndCancelDoesNot)
{
    MakeModules({"ENU"});
    struct Case
    {
        QString select; // empty: cancel
        bool result;
        QString stored;
    };
    // Picking the built-in DEU stores ProgramExt(), not "DEU"; an empty selection clicks Cancel
    // and stores nothing.
    const Case cases[] = {
        {"ENU", true, "ENU"}, {"DEU", true, QxLanguageUtils::ProgramExt()}, {"", false, ""}};
    for (const Case& c : cases) {
        // Removing the file before each case makes ReadLocales fail unless this case stored a
        // choice.
        QFile::remove(FDir.filePath("Locales.conf"));
        TTestPrompter prompter;
        prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            auto& form = dynamic_cast<TQxLanguageSelectForm&>(ADialog);
            QTreeWidget* list = form.LanguagesList();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (TQxLanguageSelectForm::ItemExt(list->topLevelItem(i)) == c.select)
                    list->setCurrentItem(list->topLevelItem(i));
            // The handler's return value stands for the dialog's exec result.
            QTest::mouseClick(c.select.isEmpty() ? form.CancelButton() : form.OkButton(), Qt::LeftButton);
            return form.result();
        });
        TQxLanguageSelectDialog dialog;
        EXPECT_EQ(dialog.Execute(), c.result) << c.select.toStdString();
        QString stored;
        EXPECT_EQ(QxLanguageUtils::ReadLocales(stored), c.result);
        EXPECT_EQ(stored, c.stored);
        if (c.result) {
            // The dialog itself is the first prompt; a stored choice adds the note that it applies
            // after a restart.
            ASSERT_EQ(prompter.Prompts.size(), 2u);
            EXPECT_EQ(prompter.Prompts[1].Text, "Die Änderungen werden nach dem nächsten Start wirksam.");
        } else {
            EXPECT_EQ(prompter.Prompts.size(), 1u);
        }
    }
    EXPECT_TRUE(FErrors.isEmpty());
}

TEST_F(TLanguageSelect, AChoiceThatCannotBeStoredIsReportedAndNotASuccess)
{
    MakeModules({"ENU"});
    // /proc/version is a file, so nothing can be written below it.
    QxLanguageUtils::SetSettingsFileName("/proc/version/Locales.conf");
    TTestPrompter prompter;
    prompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        auto& form = dynamic_cast<TQxLanguageSelectForm&>(ADialog);
        // Row 0 is the built-in language, row 1 the ENU module.
        form.LanguagesList()->setCurrentItem(form.LanguagesList()->topLevelItem(1));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        return form.result();
    });
    TQxLanguageSelectDialog dialog;
    EXPECT_FALSE(dialog.Execute());
    // The failure reaches the application exception handler instead of escaping Execute.
    EXPECT_EQ(FErrors, QStringList{SQxLanguageChangeFailed()});
    EXPECT_EQ(prompter.Prompts.size(), 1u); // no "applies after the next start"
}

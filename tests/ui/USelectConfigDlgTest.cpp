// Choosing a configuration: every readable configuration of the folder grouped by product
// for a new document; for an open document only those of its product, recommended when
// they fit its specification, left out under strict compatibility when they do not, and
// the chosen file loaded into the document.
#include "USelectConfigDlg.h"
#include "DialogTestSupport.h"
#include "UDeviceConfig.h"
#include "UGroupedListView.h"
#include "UOptions.h"

#include <QFile>
#include <QPushButton>

#include <map>

namespace {

// An open document as the dialog sees it: its specification, the compatibility test and
// the load.
struct TTestLayer
{
    TDeviceSpec FSpec;
    QStringList Loaded;

    TDeviceSpec* Spec() { return &FSpec; }
    bool IsConfigCompatible(const TDeviceConfig& AConfig) const
    {
        return FSpec.IsCompatibleTo(AConfig.SpecProductID(), AConfig.SpecHardware(), AConfig.SpecSoftware());
    }
    void LoadConfig(const QString& AFileName, const QStringList&) { Loaded.append(AFileName); }
};

class SelectConfigDlgTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        WriteConfigs();
    }

    QString Configs() const { return Core().DocPaths().common_documents.configs.root; }

    void WriteConfigs()
    {
        const auto save = [this](const char* AName, int AProduct, const char* AHardware,
                                 const char* ASoftware) {
            TDeviceConfig config;
            config.NewFile(AProduct, TQxVersion(AHardware), TQxVersion(ASoftware));
            config.SaveToFile(Configs() + QLatin1String(AName));
        };
        save("fits.dcx", 3001, "1.5", "2.0.1");
        save("old_device.dcx.bz2", 3001, "9.0", "1.0");
        save("compact.dcx", 3002, "1.0", "1.0");
        save("stranger.dcx", 4711, "1.0", "1.0");
        FRoot.WriteFile(QStringLiteral("documents/configs/broken.dcx"), "<device-config version=\"1.0\"");
        FRoot.WriteFile(QStringLiteral("documents/configs/notes.txt"), "nothing");
    }

    // The rows by file name: "group | firmware | hardware".
    static std::map<QString, QString> Rows(const TGroupedListView& AList)
    {
        std::map<QString, QString> rows;
        for (int i = 0; i < AList.RowCount(); ++i)
            rows[AList.RowText(i, 2)] = QString::number(AList.RowGroupID(i)) + QStringLiteral(" | ") +
                                        AList.RowText(i, 0) + QStringLiteral(" | ") + AList.RowText(i, 1);
        return rows;
    }

    // Selects the row of the file and confirms.
    static int Choose(TSelectConfigDlg& ADlg, const QString& AFile)
    {
        for (int i = 0; i < ADlg.List()->RowCount(); ++i)
            if (ADlg.List()->RowText(i, 2) == AFile)
                ADlg.List()->SetSelectedRow(i);
        ADlg.OkButton()->click();
        return ADlg.result();
    }
};

} // namespace

TEST_F(SelectConfigDlgTest, ForANewDocumentEveryReadableConfigurationIsOfferedByProduct)
{
    TSelectConfigDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Konfiguration auswählen"));
    EXPECT_EQ(dlg.Root(), Configs());
    std::map<QString, QString> rows;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        rows = Rows(*dlg.List());
        EXPECT_EQ(CutTexts(*dlg.List()), QStringList());
        EXPECT_EQ(dlg.List()->SelectedRow(), -1);
        EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_config_dialog")).isEmpty());
        return Choose(dlg, QStringLiteral("old_device.dcx.bz2"));
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), Configs() + QStringLiteral("old_device.dcx.bz2"));
    EXPECT_EQ(rows, (std::map<QString, QString>{
                        {QStringLiteral("compact.dcx"), QStringLiteral("3002 | 1.0 | 1.0")},
                        {QStringLiteral("fits.dcx"), QStringLiteral("3001 | 2.0.1 | 1.5")},
                        {QStringLiteral("old_device.dcx.bz2"), QStringLiteral("3001 | 1.0 | 9.0")},
                        {QStringLiteral("stranger.dcx"), QStringLiteral("100002 | 1.0 | 1.0")}}));
}

TEST_F(SelectConfigDlgTest, ForALayerOnlyItsProductIsOfferedAndTheChoiceIsLoaded)
{
    // The layer's specification takes hardware 1.0 to 2.0 and firmware 1.0 to 9.0.
    AddSpec(QStringLiteral("dx3001.dsx"), SpecText("", SpecHeader(3001, "1.0")));
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        // The option is read once per core.
        FRoot.InstallCore(true);
        Core().Options().WriteBool(QStringLiteral("general.strict-compatibility"), strict);
        TTestLayer layer;
        layer.FSpec.LoadFromFile(QStringLiteral("dx3001.dsx"));

        TSelectConfigDlg dlg;
        std::map<QString, QString> rows;
        FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
            rows = Rows(*dlg.List());
            if (!strict) {
                Show(ADialog);
                EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_config_dialog_layer")).isEmpty());
            }
            return Choose(dlg, QStringLiteral("fits.dcx"));
        });
        ASSERT_TRUE(dlg.Execute(&layer));
        std::map<QString, QString> expected{
            {QStringLiteral("fits.dcx"), QStringLiteral("100000 | 2.0.1 | 1.5")}};
        if (!strict)
            expected[QStringLiteral("old_device.dcx.bz2")] = QStringLiteral("100001 | 1.0 | 9.0");
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(layer.Loaded, QStringList{Configs() + QStringLiteral("fits.dcx")});

        // Nothing is loaded when the dialog is cancelled.
        FPrompter.DialogHandlers.push_back([](QDialog&) { return int(QDialog::Rejected); });
        EXPECT_FALSE(dlg.Execute(&layer));
        EXPECT_EQ(layer.Loaded.size(), 1);
    }
}

// Long version texts are shown whole in the dialog's first size: its columns and the
// dialog widen to them.
TEST_F(SelectConfigDlgTest, LongVersionsAreShownWhole)
{
    TDeviceConfig config;
    config.NewFile(3001, TQxVersion("1.9.15.15"), TQxVersion("2.9.15.15"));
    config.SaveToFile(Configs() + QStringLiteral("a_long_name_of_a_configuration_file.dcx"));
    TSelectConfigDlg dlg;
    QStringList cut{QStringLiteral("not checked")};
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        cut = CutTexts(*dlg.List());
        EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_config_dialog_long")).isEmpty());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(cut, QStringList());
}

// The files a save keeps beside a configuration while it writes it, or leaves when it is
// killed (its temporary file, the journal with the old content, the journals and copies of
// earlier versions) are not offered as configurations; the user's own hidden configuration
// is.
TEST_F(SelectConfigDlgTest, TheFilesASaveKeepsBesideAConfigurationAreNotOffered)
{
    const QString fits = Configs() + QStringLiteral("fits.dcx");
    for (const char* name : {".fits.dcx.ostrana-k3j2m1k3j2m1.journal", ".fits.dcx.ostrana-journal",
                             ".fits.dcx.ostrana-k3j2m1k3j2m1.tmp", ".fits.dcx.ostrana-k3j2m1k3j2m1.old",
                             ".privat.dcx"})
        ASSERT_TRUE(QFile::copy(fits, Configs() + QLatin1String(name))) << name;
    TSelectConfigDlg dlg;
    std::map<QString, QString> rows;
    FPrompter.DialogHandlers.push_back([&](QDialog&) {
        rows = Rows(*dlg.List());
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(rows, (std::map<QString, QString>{
                        {QStringLiteral(".privat.dcx"), QStringLiteral("3001 | 2.0.1 | 1.5")},
                        {QStringLiteral("compact.dcx"), QStringLiteral("3002 | 1.0 | 1.0")},
                        {QStringLiteral("fits.dcx"), QStringLiteral("3001 | 2.0.1 | 1.5")},
                        {QStringLiteral("old_device.dcx.bz2"), QStringLiteral("3001 | 1.0 | 9.0")},
                        {QStringLiteral("stranger.dcx"), QStringLiteral("100002 | 1.0 | 1.0")}}));
}

// The metadata dialog: the fixed rows of a configuration, editing its free entries in the
// list, and the configuration changed only when the dialog is confirmed.
#include "UConfigMetaDlg.h"
#include "DialogTestSupport.h"
#include "UDeviceConfig.h"
#include "UGroupedListView.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using TEntries = QList<QPair<QString, QString>>;

// Fixture for the metadata dialog tests: each test starts from a new configuration saved under
// FFileName, with fixed creation and change times and no free entries.
class ConfigMetaDlgTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        FFileName = Core().DocPaths().common_documents.configs.root + QStringLiteral("meta.dcx");
        FConfig.NewFile(3001, TQxVersion("1.0"), TQxVersion("2.0"));
        // The save comes before the two time values are set, so at this point the file holds
        // neither; the dialog reads them from FConfig in memory.
        FConfig.SaveToFile(FFileName);
        // Local wall-clock seconds: 2023-11-14 22:13:20 and 23:13:20.
        TCore::SetXMLProp(FConfig.Meta().Data(), QStringLiteral("created"), QStringLiteral("1700000000"));
        TCore::SetXMLProp(FConfig.Meta().Data(), QStringLiteral("modified"), QStringLiteral("1700003600"));
    }

    // Each call appends a new entry, even when the name is already used: the first test adds
    // "Kunde" twice and expects two rows.
    void AddEntry(const QString& AName, const QString& AValue)
    {
        TDeviceConfigMeta* entry = FConfig.Meta().Append();
        entry->SetSpecName(AName);
        entry->SetSpecValue(AValue);
    }
    // Reads every free entry in stored order as name and value pairs, so a test compares order,
    // duplicates and empty names all at once.
    TEntries Entries() const
    {
        TEntries entries;
        for (const auto& entry : FConfig.Meta())
            entries.append({entry->SpecName(), entry->SpecValue()});
        return entries;
    }
    // The rows: "group: caption = text".
    static QStringList Rows(const TGroupedListView& AList)
    {
        QStringList rows;
        // Each row is shown with its group id, which is 0 for the fixed rows and 1 for the free
        // entries, e.g. "1: Kunde = zweiter Eintrag".
        for (int i = 0; i < AList.RowCount(); ++i)
            rows.append(QString::number(AList.RowGroupID(i)) + QStringLiteral(": ") + AList.RowText(i, 0) +
                        QStringLiteral(" = ") + AList.RowText(i, 1));
        return rows;
    }
    // Returns the first row whose caption matches, or -1 if none does; when two entries share a
    // name, only the first one is found.
    static int RowNamed(const TGroupedListView& AList, const QString& ACaption)
    {
        for (int i = 0; i < AList.RowCount(); ++i)
            if (AList.RowText(i, 0) == ACaption)
                return i;
        return -1;
    }

    // The path given to NewFile and SaveToFile, which the dialog shows in its status line and the
    // reload test reads back.
    QString FFileName;
    TDeviceConfig FConfig;
};

} // namespace

TEST_F(ConfigMetaDlgTest, ShowsTheFixedRowsAndTheFreeEntriesAndKeepsThemWhenConfirmed)
{
    // The angle brackets must reach both the row and the stored value unchanged.
    AddEntry(QStringLiteral("Kunde"), QStringLiteral("Müller <GmbH>"));
    AddEntry(QStringLiteral("Kunde"), QStringLiteral("zweiter Eintrag"));
    TConfigMetaDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Informationen über die Konfiguration"));
    QStringList rows;
    // The handler runs while Execute shows the dialog, and its return value becomes the dialog's
    // result, so Execute's result depends on which button the handler clicks.
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        rows = Rows(*dlg.MetaListView());
        EXPECT_EQ(dlg.StatusText(), FFileName);
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emNone);
        // Row 3 is the first free entry, because the three fixed rows come before it.
        dlg.MetaListView()->SetSelectedRow(3);
        EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("config_meta_dialog")).isEmpty());
        dlg.OkButton()->click();
        return ADialog.result();
    });
    EXPECT_TRUE(dlg.Execute(FConfig));
    EXPECT_EQ(rows, QStringList({"0: Produkt = Dosiersteuerung DX 3001", "0: Erstellt = 14.11.2023 22:13:20",
                                 "0: Zuletzt geändert = 14.11.2023 23:13:20", "1: Kunde = Müller <GmbH>",
                                 "1: Kunde = zweiter Eintrag"}));
    // Confirming without edits keeps every entry in its place, the duplicate name included.
    EXPECT_EQ(Entries(), TEntries({{"Kunde", "Müller <GmbH>"}, {"Kunde", "zweiter Eintrag"}}));

    // A product that the catalogue does not know; a configuration without free entries.
    TDeviceConfig stranger;
    // The same dialog is run for a second configuration; the rows must show only that
    // configuration, with nothing left over from the first.
    stranger.NewFile(4711, TQxVersion("1.0"), TQxVersion("1.0"));
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        rows = Rows(*dlg.MetaListView());
        dlg.OkButton()->click();
        return ADialog.result();
    });
    EXPECT_TRUE(dlg.Execute(stranger));
    // Three rows means the fixed rows only, because this configuration has no free entries.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringLiteral("0: Produkt = Unbekannt (4711)"));
    EXPECT_EQ(stranger.Meta().Count(), 0);
}

TEST_F(ConfigMetaDlgTest, EditingTheFreeEntries)
{
    AddEntry(QStringLiteral("Anlage"), QStringLiteral("Halle 3"));
    AddEntry(QStringLiteral("Prüfer"), QStringLiteral("B. Schulz"));
    TConfigMetaDlg dlg;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        TGroupedListView* list = dlg.MetaListView();
        // A fixed row cannot be edited.
        list->SetSelectedRow(RowNamed(*list, QStringLiteral("Produkt")));
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emNone);
        EXPECT_TRUE(dlg.NameEdit()->text().isEmpty());
        EXPECT_FALSE(dlg.NameEdit()->isEnabled());
        EXPECT_FALSE(dlg.ValueMemo()->isEnabled());
        EXPECT_FALSE(dlg.ChangeButton()->isEnabled());
        EXPECT_FALSE(dlg.DeleteButton()->isEnabled());

        // A free entry: its text can be changed, its name not.
        list->SetSelectedRow(RowNamed(*list, QStringLiteral("Anlage")));
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emEdit);
        EXPECT_EQ(dlg.NameEdit()->text(), QStringLiteral("Anlage"));
        EXPECT_EQ(dlg.ValueMemo()->toPlainText(), QStringLiteral("Halle 3"));
        EXPECT_FALSE(dlg.NameEdit()->isEnabled());
        EXPECT_TRUE(dlg.ValueMemo()->isEnabled());
        EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
        dlg.ValueMemo()->setPlainText(QStringLiteral("Halle 4\nTor 2"));
        // Change writes the memo text into the selected entry; its name stays as it was.
        dlg.ChangeButton()->click();

        // New entries: one with an empty name, one with a name that exists.
        dlg.NewButton()->click();
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emInsert);
        EXPECT_TRUE(dlg.NameEdit()->isEnabled());
        EXPECT_TRUE(dlg.NameEdit()->text().isEmpty());
        dlg.ValueMemo()->setPlainText(QStringLiteral("ohne Namen"));
        // An empty name is still stored, as shown by the "" entry expected after Ok; the editor
        // then goes back to emNone.
        dlg.ChangeButton()->click();
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emNone);
        EXPECT_FALSE(dlg.ChangeButton()->isEnabled());
        dlg.NewButton()->click();
        // A name that is already in use is allowed and becomes a separate third entry.
        dlg.NameEdit()->setText(QStringLiteral("Anlage"));
        dlg.ValueMemo()->setPlainText(QStringLiteral("Halle 5"));
        dlg.ChangeButton()->click();

        list->SetSelectedRow(RowNamed(*list, QStringLiteral("Prüfer")));
        // Deleting an entry removes its row and clears the editor, so Delete is turned off until
        // another row is selected.
        dlg.DeleteButton()->click();
        EXPECT_EQ(RowNamed(*list, QStringLiteral("Prüfer")), -1);
        EXPECT_EQ(dlg.EditorMode(), TConfigMetaDlg::emNone);
        EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
        dlg.OkButton()->click();
        return ADialog.result();
    });
    EXPECT_TRUE(dlg.Execute(FConfig));
    // The edited entry keeps its place, new entries follow in the order they were added, and the
    // deleted entry is gone.
    EXPECT_EQ(Entries(), TEntries({{"Anlage", "Halle 4\nTor 2"}, {"", "ohne Namen"}, {"Anlage", "Halle 5"}}));
    // Stored as the configuration's own entries: they survive a save and a load.
    FConfig.SaveToFile();
    TDeviceConfig reloaded;
    reloaded.LoadFromFile(FFileName);
    ASSERT_EQ(reloaded.Meta().Count(), 3);
    // The nameless entry is still nameless after being saved and loaded.
    EXPECT_EQ(reloaded.Meta().Item(1)->SpecName(), QString());
    EXPECT_EQ(reloaded.Meta().Item(0)->SpecValue(), QStringLiteral("Halle 4\nTor 2"));
}

TEST_F(ConfigMetaDlgTest, CancellingLeavesTheConfigurationAsItWas)
{
    AddEntry(QStringLiteral("Anlage"), QStringLiteral("Halle 3"));
    TConfigMetaDlg dlg;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        dlg.NewButton()->click();
        dlg.NameEdit()->setText(QStringLiteral("Neu"));
        dlg.ChangeButton()->click();
        dlg.MetaListView()->SetSelectedRow(RowNamed(*dlg.MetaListView(), QStringLiteral("Anlage")));
        dlg.DeleteButton()->click();
        // All edits above, both the new entry and the deletion, are dropped by Cancel: Execute
        // returns false and FConfig still has its single entry.
        dlg.CancelButton()->click();
        return ADialog.result();
    });
    EXPECT_FALSE(dlg.Execute(FConfig));
    EXPECT_EQ(Entries(), TEntries({{"Anlage", "Halle 3"}}));
}

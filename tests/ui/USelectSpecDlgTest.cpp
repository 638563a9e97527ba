// Choosing a specification: rows of the pool with version ranges and revisions grouped by
// product, the chosen row's full name, browsing for any file, cancelling.
#include "USelectSpecDlg.h"
#include "DialogTestSupport.h"
#include "UGroupedListView.h"

#include <QPushButton>
#include <QTest>

namespace {

// Builds the attribute part of a specification header. AHardware and ASoftware must each hold a
// minimum and a maximum split by one space; for example, "1.0 2.5" gives min-hardware="1.0"
// max-hardware="2.5".
QByteArray Header(int AProductID, const char* ARevision, const char* AHardware, const char* ASoftware)
{
    const QList<QByteArray> hardware = QByteArray(AHardware).split(' ');
    const QList<QByteArray> software = QByteArray(ASoftware).split(' ');
    return "version=\"1.3\" product-id=\"" + QByteArray::number(AProductID) + "\" revision=\"" + ARevision +
           "\" min-hardware=\"" + hardware[0] + "\" max-hardware=\"" + hardware[1] + "\" min-software=\"" +
           software[0] + "\" max-software=\"" + software[1] + "\"";
}

// Fixture with three specifications in the pool: two for product 3001 with different ranges and
// revisions, and one for product 4711.
class SelectSpecDlgTest : public DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        AddSpec(QStringLiteral("dx3001_a.dsx"),
                SpecText("", Header(3001, "1.2.3", "1.0 2.5", "1.2.0 1.3.4")));
        AddSpec(QStringLiteral("dx3001_b.dsx"), SpecText("", Header(3001, "1.0", "1.0 2.5.1", "1.0 1.2")));
        AddSpec(QStringLiteral("other.dsx"), SpecText("", Header(4711, "2.0", "3.0 3.0", "1.0.0.7 2.0")));
    }

    // The rows as "group: hardware | firmware | revision | file".
    static QStringList Rows(const TGroupedListView& AList)
    {
        QStringList rows;
        // Column 0 is hardware, 1 firmware, 2 revision and 3 file.
        for (int i = 0; i < AList.RowCount(); ++i)
            rows.append(QString::number(AList.RowGroupID(i)) + QStringLiteral(": ") + AList.RowText(i, 0) +
                        QStringLiteral(" | ") + AList.RowText(i, 1) + QStringLiteral(" | ") +
                        AList.RowText(i, 2) + QStringLiteral(" | ") + AList.RowText(i, 3));
        return rows;
    }
};

} // namespace

TEST_F(SelectSpecDlgTest, ListsThePoolAndReturnsTheChosenFile)
{
    TSelectSpecDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Spezifikation auswählen"));
    // The CutTexts check in the handler relies on the dialog opening at a size where all texts
    // fit.
    EXPECT_GE(dlg.minimumWidth(), 440);
    EXPECT_GE(dlg.minimumHeight(), 278);
    QStringList rows;
    // Starts true so that the EXPECT_FALSE after Execute fails if the handler did not run.
    bool okAtStart = true;
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        TGroupedListView* list = dlg.List();
        rows = Rows(*list);
        // At the dialog's first size every range, revision and file is shown whole.
        EXPECT_EQ(CutTexts(*list), QStringList());
        // No row is selected when the dialog opens, so Ok stays off until SetSelectedRow.
        okAtStart = dlg.OkButton()->isEnabled();
        // The specification of an unknown product is drawn in grey.
        EXPECT_TRUE(list->IsGreyRow(0));
        EXPECT_FALSE(list->IsGreyRow(2));
        // Row 1 is dx3001_b.dsx, which FileName returns after Ok.
        list->SetSelectedRow(1);
        EXPECT_TRUE(dlg.OkButton()->isEnabled());
        EXPECT_FALSE(SaveScreenshot(ADialog, QStringLiteral("select_spec_dialog")).isEmpty());
        dlg.OkButton()->click();
        return ADialog.result();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_FALSE(okAtStart);
    // Sorted by product, maximum hardware, ... descending; an en dash between the ends.
    EXPECT_EQ(
        rows,
        QStringList({QStringLiteral("100000: 3.0 \u2013 3.0 | 1.0.0.7 \u2013 2.0.0 | 02.00.00 | other.dsx"),
                     QStringLiteral("3001: 1.0 \u2013 2.5.1 | 1.0.0 \u2013 1.2.0 | 01.00.00 | dx3001_b.dsx"),
                     QStringLiteral("3001: 1.0 \u2013 2.5 | 1.2.0 \u2013 1.3.4 | 01.02.03 | dx3001_a.dsx")}));
    // FileName joins the devices folder and the chosen row's file.
    EXPECT_EQ(dlg.FileName(), Devices() + QStringLiteral("dx3001_b.dsx"));
}

TEST_F(SelectSpecDlgTest, DoubleClickChoosesBrowsingWinsAndCancellingGivesNothing)
{
    TSelectSpecDlg dlg;
    // A double click on a row acts as "Ok".
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        Show(ADialog);
        TGroupedListView* list = dlg.List();
        // Row 2 is dx3001_a.dsx; the single click selects it before the double click accepts.
        const QRect cell = list->visualItemRect(list->RowItem(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        // The double click has already closed the dialog, so result() is Accepted.
        return ADialog.result();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), Devices() + QStringLiteral("dx3001_a.dsx"));

    // A browsed file wins over the selected row.
    const QString browsed = FRoot.Path("elsewhere/mine.dsx.bz2");
    // This is the answer to the open-file prompt; the path need not exist.
    FPrompter.TextAnswers.push_back(browsed);
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        dlg.List()->SetSelectedRow(0);
        dlg.SearchButton()->click();
        return ADialog.result();
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), browsed);
    // The last recorded prompt is the open-file dialog started by SearchButton.
    const TTestPrompter::TPrompt& open = FPrompter.Prompts.back();
    EXPECT_EQ(open.Kind, TTestPrompter::TPrompt::OpenFile);
    EXPECT_EQ(open.Caption, QStringLiteral("Öffnen"));
    EXPECT_EQ(open.Text,
              QStringLiteral("Alle unterstützten Formate (*.dsx *.dsx.bz2);;Gerätespezifikation "
                             "(*.dsx);;Komprimierte Gerätespezifikation (*.dsx.bz2);;Alle Dateien (*)"));

    // Browsing cancelled leaves the dialog open; cancelling it gives nothing.
    FPrompter.DialogHandlers.push_back([&](QDialog& ADialog) {
        // No text answer is left, so the open-file prompt counts as cancelled and the dialog stays
        // open with result 0.
        dlg.List()->SetSelectedRow(0);
        dlg.SearchButton()->click();
        EXPECT_EQ(ADialog.result(), 0);
        dlg.CancelButton()->click();
        return ADialog.result();
    });
    EXPECT_FALSE(dlg.Execute());
    // The earlier browsed name is gone, because a cancelled Execute clears FileName.
    EXPECT_TRUE(dlg.FileName().isEmpty());
}

TEST_F(SelectSpecDlgTest, AnEmptyPoolLeavesOnlyBrowsingAndCancelling)
{
    // The files are removed before the dialog is created.
    for (const char* name : {"dx3001_a.dsx", "dx3001_b.dsx", "other.dsx"})
        QFile::remove(Devices() + QLatin1String(name));
    TSelectSpecDlg dlg;
    FPrompter.DialogHandlers.push_back([&](QDialog&) {
        EXPECT_EQ(dlg.List()->RowCount(), 0);
        EXPECT_FALSE(dlg.OkButton()->isEnabled());
        // "Ok" without a row is no choice.
        return int(QDialog::Accepted);
    });
    EXPECT_FALSE(dlg.Execute());
}

// The grouped list of the selection dialogs: product groups kept by the catalogue between
// the list's own groups, rows in the order added within their groups, empty groups not
// shown, rows of a group that goes away kept until it comes back.
#include "UGroupedListView.h"
#include "TestSupport.h"
#include "UProductsSpec.h"
#include "UQxGraphicUtils.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// What the list shows, top to bottom: "[header]" for each shown group, then the first
// column of its rows.
QStringList Shown(const TGroupedListView& AList)
{
    QStringList result;
    for (int i = 0; i < AList.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* group = AList.topLevelItem(i);
        if (group->isHidden())
            continue;
        result.append(QLatin1Char('[') + group->text(0) + QLatin1Char(']'));
        for (int j = 0; j < group->childCount(); ++j)
            result.append(group->child(j)->text(0));
    }
    return result;
}

class GroupedListView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("products.xml"));
        CopyFixture("products.xml");
        FProducts.LoadFromFile(FFile);
        FList.AddColumn(QStringLiteral("Datei"), 100);
        FList.AddGroup(QStringLiteral("Empfohlen"), 100000);
        FList.AddGroup(QStringLiteral("Unbekannt"), 100001);
    }
    void CopyFixture(const char* AName)
    {
        QFile::remove(FFile);
        ASSERT_TRUE(QFile::copy(TestDataDir() + QLatin1Char('/') + QLatin1String(AName), FFile));
    }

    QTemporaryDir FDir;
    QString FFile;
    TProductsSpec FProducts;
    TGroupedListView FList;
};

} // namespace

TEST_F(GroupedListView, ProductGroupsLieBetweenTheOwnGroupsAndRowsFollowTheirGroupAcrossAReload)
{
    FProducts.RegisterList(&FList);
    ASSERT_EQ(FList.GroupCount(), 4);
    EXPECT_EQ(FList.GroupID(0), 100000);
    EXPECT_EQ(FList.GroupID(1), 3001);
    EXPECT_EQ(FList.GroupID(2), 3002);
    EXPECT_EQ(FList.GroupID(3), 100001);

    FList.AddRow({QStringLiteral("b.dsx")}, 3002);
    FList.AddRow({QStringLiteral("x.dsx")}, 100001);
    const int a = FList.AddRow({QStringLiteral("a.dsx")}, 3001);
    FList.AddRow({QStringLiteral("c.dsx")}, 3002);
    // "Empfohlen" has no rows and is not shown.
    EXPECT_EQ(Shown(FList),
              QStringList({"[Dosiersteuerung DX 3001]", "a.dsx", "[Dosiersteuerung DX 3002 Kompakt]", "b.dsx",
                           "c.dsx", "[Unbekannt]", "x.dsx"}));
    EXPECT_FALSE(FList.GroupVisible(0));

    // The catalogue changes: 3001 goes, 3003 comes. The rows of 3001 wait aside; the
    // selection of a row that stays shown stays.
    FList.SetSelectedRow(3);
    CopyFixture("products_more.xml");
    FProducts.Reload();
    ASSERT_EQ(FList.GroupCount(), 4);
    EXPECT_EQ(FList.GroupID(1), 3002);
    EXPECT_EQ(FList.GroupID(2), 3003);
    EXPECT_EQ(FList.GroupHeader(2), QStringLiteral("DX 3003 <b>Vorserie</b>"));
    EXPECT_EQ(Shown(FList),
              QStringList({"[Dosiersteuerung DX 3002 Kompakt]", "b.dsx", "c.dsx", "[Unbekannt]", "x.dsx"}));
    EXPECT_EQ(FList.SelectedRow(), 3);
    EXPECT_EQ(FList.RowText(a, 0), QStringLiteral("a.dsx"));

    CopyFixture("products.xml");
    FProducts.Reload();
    EXPECT_EQ(Shown(FList),
              QStringList({"[Dosiersteuerung DX 3001]", "a.dsx", "[Dosiersteuerung DX 3002 Kompakt]", "b.dsx",
                           "c.dsx", "[Unbekannt]", "x.dsx"}));
}

TEST_F(GroupedListView, SelectionDeletionAndGreyRows)
{
    FList.SetGreyGroups({100001});
    std::vector<int> selections;
    FList.OnSelectionChanged = [&selections](int ARow) { selections.push_back(ARow); };
    const int first = FList.AddRow({QStringLiteral("one")}, 100000);
    const int grey = FList.AddRow({QStringLiteral("two")}, 100001);
    EXPECT_FALSE(FList.IsGreyRow(first));
    EXPECT_TRUE(FList.IsGreyRow(grey));
    EXPECT_EQ(FList.RowItem(grey)->foreground(0).color(), ColorToQColor(clGrayText));
    EXPECT_EQ(FList.SelectedRow(), -1);

    FList.SetSelectedRow(grey);
    EXPECT_EQ(FList.SelectedRow(), grey);
    FList.SetSelectedRow(-1);
    EXPECT_EQ(FList.SelectedRow(), -1);
    EXPECT_EQ(selections, std::vector<int>({grey, -1}));

    // Group headers are never selected.
    FList.setCurrentItem(FList.topLevelItem(0));
    EXPECT_EQ(FList.SelectedRow(), -1);
    EXPECT_EQ(FList.RowOfItem(FList.topLevelItem(0)), -1);

    FList.DeleteRow(first);
    EXPECT_EQ(FList.RowCount(), 1);
    EXPECT_EQ(FList.RowText(0, 0), QStringLiteral("two"));
    EXPECT_EQ(Shown(FList), QStringList({"[Unbekannt]", "two"}));
    FList.ClearRows();
    EXPECT_EQ(FList.RowCount(), 0);
    EXPECT_EQ(Shown(FList), QStringList());
}

#include "UQxAccessibility.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

namespace {

// A tab widget with three pages, the middle one hidden by the program.
class AccessibleTabsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* caption : {"Standard", "&Sensoren", "Allgemein"})
            FTabs.addTab(new QLabel(QString::fromUtf8(caption)), QString::fromUtf8(caption));
        FTabs.setTabVisible(1, false);
        FTabs.resize(400, 200);
        FTabs.show();
        QCoreApplication::processEvents();
        FBar = QAccessible::queryAccessibleInterface(FTabs.tabBar());
        ASSERT_NE(FBar, nullptr);
    }

    QAccessibleInterface* Tab(int AIndex) const { return FBar->child(AIndex); }

    QTabWidget FTabs;
    QAccessibleInterface* FBar = nullptr;
};

} // namespace

// A tab the program hides is reported invisible, without a place on the screen and
// without an action; the shown ones are visible and can be pressed.
TEST_F(AccessibleTabsTest, HiddenTabsAreReportedInvisible)
{
    EXPECT_EQ(FBar->role(), QAccessible::PageTabList);
    ASSERT_GE(FBar->childCount(), 3);
    const struct
    {
        int Index;
        const char* Name;
        bool Shown;
    } cases[] = {{0, "Standard", true}, {1, "Sensoren", false}, {2, "Allgemein", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QAccessibleInterface* tab = Tab(c.Index);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->text(QAccessible::Name), QString::fromUtf8(c.Name));
        EXPECT_EQ(tab->parent(), FBar);
        EXPECT_EQ(FBar->indexOfChild(tab), c.Index);
        EXPECT_EQ(tab->state().invisible, !c.Shown);
        EXPECT_EQ(tab->rect().isEmpty(), !c.Shown);
        ASSERT_NE(tab->actionInterface(), nullptr);
        EXPECT_EQ(tab->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                  c.Shown);
    }

    // Pressing a shown tab selects it; pressing the hidden one does nothing.
    Tab(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(FTabs.currentIndex(), 2);
    EXPECT_TRUE(Tab(2)->state().selected);
    Tab(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(FTabs.currentIndex(), 2);

    // Shown again, the tab is visible again.
    FTabs.setTabVisible(1, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Tab(1)->state().invisible);
    EXPECT_FALSE(Tab(1)->rect().isEmpty());
}

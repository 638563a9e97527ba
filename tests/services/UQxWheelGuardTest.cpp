/*
 * Tests the rule that QxTakeWheelOnlyWithFocus sets on a window: combo and spin boxes under it
 * take the mouse wheel only while they have the focus, and otherwise pass it on to the scroll area
 * around them. TScrolledWindow builds a window whose scroll area holds a column taller than the
 * window, so the page can actually scroll. The first test runs one check,
 * ExpectWheelOnlyWithFocus, over boxes that reach the rule in different ways: present before it,
 * added after showing, moved in from another window alone or inside a frame, and placed in a
 * dialog whose parent lies in the window. The second test checks that switching tabs with the
 * mouse gives no box on the new page the focus, so the wheel cannot change it.
 */
#include "UQxWheelGuard.h"
#include "TestSupport.h"
#include "WheelTestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A window whose scroll area holds a button, a place for boxes at its top and more below
// than the window shows.
struct TScrolledWindow
{
    // The filler's 2000 pixel minimum height keeps the column far taller than the 300 pixel
    // window, so the area has a scroll range; setWidgetResizable lets the column follow the area's
    // size otherwise.
    TScrolledWindow()
    {
        FWindow.resize(400, 300);
        auto* layout = new QVBoxLayout(&FWindow);
        FArea = new QScrollArea(&FWindow);
        FArea->setWidgetResizable(true);
        layout->addWidget(FArea);
        auto* column = new QWidget;
        FColumn = new QVBoxLayout(column);
        FColumn->addWidget(new QPushButton(QStringLiteral("Knopf"), column));
        auto* filler = new QWidget(column);
        filler->setMinimumHeight(2000);
        FColumn->addWidget(filler);
        FArea->setWidget(column);
    }

    // Shows the window and makes it the active one.
    void Show() { EXPECT_TRUE(ShowActive(&FWindow)); }
    // A combo box of three entries at the top of the column, the first selected.
    QComboBox* AddComboBox()
    {
        // Inserted at index 0, the box sits above the button in the part of the page that is
        // visible without scrolling.
        auto* box = new QComboBox(FArea->widget());
        box->addItems({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")});
        FColumn->insertWidget(0, box);
        return box;
    }

    // A window outside the rule, made on first use.
    QWidget* Elsewhere()
    {
        // Made lazily, so cases that never need a second window do not create one.
        if (!FElsewhere)
            FElsewhere = std::make_unique<QWidget>();
        return FElsewhere.get();
    }

    std::unique_ptr<QWidget> FElsewhere;
    QWidget FWindow;
    QScrollArea* FArea;
    QVBoxLayout* FColumn;
    // Declared after FWindow so it is destroyed first; the dialog is a child of the column widget,
    // and deleting it before the window removes it from that parent before the window could delete
    // it as well.
    std::unique_ptr<QDialog> FDialog;
};

} // namespace

TEST(WheelGuardTest, BoxesOfAScopeTakeTheWheelOnlyWithTheFocus)
{
    struct TCase
    {
        const char* Name;
        // Builds the box and puts the window under the rule; the scroll area that scrolls
        // when the box passes the wheel on, nullptr where none lies around it.
        std::function<QWidget*(TScrolledWindow&, QScrollArea*&)> Make;
    };
    const TCase cases[] = {
        {"box there before",
         [](TScrolledWindow& ATest, QScrollArea*& APage) {
             QComboBox* box = ATest.AddComboBox();
             // The box is already in place when the rule is set and the window shown.
             QxTakeWheelOnlyWithFocus(&ATest.FWindow);
             ATest.Show();
             APage = ATest.FArea;
             return static_cast<QWidget*>(box);
         }},
        {"box added to the shown page",
         [](TScrolledWindow& ATest, QScrollArea*& APage) {
             QxTakeWheelOnlyWithFocus(&ATest.FWindow);
             ATest.Show();
             QComboBox* box = ATest.AddComboBox();
             box->show();
             // Here the rule is active before the box arrives; processing events lets the shown
             // window handle its new child before the check.
             QApplication::processEvents();
             APage = ATest.FArea;
             return static_cast<QWidget*>(box);
         }},
        {"box shown in another window, then moved into the shown page",
         [](TScrolledWindow& ATest, QScrollArea*& APage) {
             QxTakeWheelOnlyWithFocus(&ATest.FWindow);
             ATest.Show();
             auto* box = new QComboBox(ATest.Elsewhere());
             box->addItems({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")});
             // The box has been shown, and hidden again, in another window before it is moved in,
             // so the rule must pick up a box that was already shown elsewhere.
             ATest.FElsewhere->show();
             ATest.FElsewhere->hide();
             box->setParent(ATest.FArea->widget());
             ATest.FColumn->insertWidget(0, box);
             box->show();
             // ShowActive again makes the ruled window the active one after the other window was
             // shown.
             EXPECT_TRUE(ShowActive(&ATest.FWindow));
             APage = ATest.FArea;
             return static_cast<QWidget*>(box);
         }},
        {"frame with a box, shown in another window, then moved into the shown page",
         [](TScrolledWindow& ATest, QScrollArea*& APage) {
             QxTakeWheelOnlyWithFocus(&ATest.FWindow);
             ATest.Show();
             auto* frame = new QWidget(ATest.Elsewhere());
             auto* frameLayout = new QVBoxLayout(frame);
             frameLayout->setContentsMargins(0, 0, 0, 0);
             // The box is a child of the moved frame rather than the moved widget itself; a value
             // of 50 lets a wheel step change it in either direction.
             auto* box = new QSpinBox(frame);
             box->setValue(50);
             frameLayout->addWidget(box);
             ATest.FElsewhere->show();
             ATest.FElsewhere->hide();
             frame->setParent(ATest.FArea->widget());
             ATest.FColumn->insertWidget(0, frame);
             frame->show();
             EXPECT_TRUE(ShowActive(&ATest.FWindow));
             APage = ATest.FArea;
             return static_cast<QWidget*>(box);
         }},
        {"box of a dialog whose parent lies inside",
         [](TScrolledWindow& ATest, QScrollArea*& APage) {
             QxTakeWheelOnlyWithFocus(&ATest.FWindow);
             ATest.Show();
             // The dialog is a top-level window of its own whose parent lies inside the ruled
             // window, with no scroll area around the box, hence the null page.
             ATest.FDialog = std::make_unique<QDialog>(ATest.FArea->widget());
             auto* layout = new QVBoxLayout(ATest.FDialog.get());
             auto* box = new QSpinBox(ATest.FDialog.get());
             box->setValue(50);
             layout->addWidget(box);
             layout->addWidget(new QPushButton(QStringLiteral("Ok"), ATest.FDialog.get()));
             // The dialog itself is made active, so its box belongs to the active window when the
             // wheel turns.
             EXPECT_TRUE(ShowActive(ATest.FDialog.get()));
             APage = nullptr;
             return static_cast<QWidget*>(box);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh window, so boxes and rules do not carry over between cases.
        TScrolledWindow window;
        QScrollArea* page = nullptr;
        QWidget* box = c.Make(window, page);
        ExpectWheelOnlyWithFocus(box, page);
        // A fatal failure inside a helper only returns from that helper, so the loop checks for it
        // and stops instead of running later cases on a broken setup.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(WheelGuardTest, AClickOnATabGivesNoBoxOfItsPageTheFocus)
{
    // Two pages of a page control under the rule, each with a box at its top; the user
    // works in the first and clicks the tab of the second.
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* tabs = new QTabWidget(&window);
    layout->addWidget(tabs);
    QComboBox* boxes[2];
    // Each page gets one box at its top and a stretch below it.
    for (QComboBox*& box : boxes) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        box = new QComboBox(page);
        box->addItems({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")});
        column->addWidget(box);
        column->addStretch();
        tabs->addTab(page, QStringLiteral("Seite"));
    }
    QxTakeWheelOnlyWithFocus(&window);
    ASSERT_TRUE(ShowActive(&window));
    // The first box takes the focus with the mouse as reason, as if the user had clicked it.
    boxes[0]->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(boxes[0]->hasFocus());

    // The click lands in the centre of tab 1's rectangle, switching pages the way a user would.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(boxes[1]->hasFocus());
    TurnWheelDown(boxes[1]);
    // Index 0 is unchanged: without the focus the second box must not react to the wheel.
    EXPECT_EQ(boxes[1]->currentIndex(), 0);
    // Turning the wheel must not give it the focus either.
    EXPECT_FALSE(boxes[1]->hasFocus());
}

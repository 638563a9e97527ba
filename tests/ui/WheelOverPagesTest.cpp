// The mouse wheel over the combo boxes and spin boxes of the configuration, live and tools
// pages and of the dialogs that hold values: a box without the focus passes the wheel on to
// the page, which scrolls, and keeps its value and the focus where it was; a box with the
// focus steps its value.
#include "LiveToolsTestSupport.h"
#include "UColorBox.h"
#include "UConfigDeviceGUI.h"
#include "UConfigListEditor.h"
#include "UDeviceConfigCtrls.h"
#include "UFlowRateWizardDlg.h"
#include "ULiveDeviceGUI.h"
#include "ULiveGraphLineFrame.h"
#include "UOptionsDlg.h"
#include "UQxGroupBar.h"
#include "UToolsDeviceGUI.h"
#include "WheelTestSupport.h"

#include <QDoubleSpinBox>
#include <QTabBar>
#include <QTest>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// One box of a row: the box, the scroll area of its page (nullptr where nothing around it
// scrolls) and the box's modified flag where it has one.
struct TWheelTarget
{
    QWidget* Box = nullptr;
    QScrollArea* Page = nullptr;
    std::function<bool()> Modified;
};

class WheelOverPagesTest : public LiveToolsDevsimTest
{
public:
    // The rows of the table build their windows through these.
    void TearDown() override
    {
        FWindow.reset();
        FSpec.reset();
        FreeFlowRateWizardDlg();
        FreeConfigListEditor();
        LiveToolsDevsimTest::TearDown();
    }

    // Shows AWindow and makes it the active window; a page AHeight high, so that it scrolls.
    void Show(QWidget* AWindow, int AHeight = 0)
    {
        if (AHeight > 0)
            AWindow->resize(900, AHeight);
        ASSERT_TRUE(ShowActive(AWindow));
    }
    TConfigDeviceGUIFrame& ConfigPage()
    {
        FSpec = LoadDemoSpec();
        auto page = std::make_unique<TConfigDeviceGUIFrame>(FSpec.get());
        TConfigDeviceGUIFrame& result = *page;
        FWindow = std::move(page);
        return result;
    }
    TLiveDeviceGUIFrame& LivePage()
    {
        FSpec = LoadDemoSpec();
        auto page = std::make_unique<TLiveDeviceGUIFrame>(FSpec.get());
        TLiveDeviceGUIFrame& result = *page;
        FWindow = std::move(page);
        Show(FWindow.get(), 330);
        return result;
    }
    TToolsDeviceGUIFrame& ToolsPage()
    {
        FSpec = LoadDemoSpec();
        auto page = std::make_unique<TToolsDeviceGUIFrame>(FSpec.get());
        TToolsDeviceGUIFrame& result = *page;
        FWindow = std::move(page);
        result.PageControl()->setCurrentWidget(result.VDRTabSheet());
        Show(FWindow.get(), 520);
        result.VDRCylinderCB()->setCurrentIndex(0);
        result.VDRConsumptionSE()->setValue(5);
        return result;
    }

    std::unique_ptr<TDeviceSpec> FSpec;
    std::unique_ptr<QWidget> FWindow;
};

} // namespace

TEST_F(WheelOverPagesTest, ABoxTakesTheWheelOnlyWithTheFocus)
{
    struct TCase
    {
        const char* Name;
        std::function<TWheelTarget(WheelOverPagesTest&)> Make;
    };
    const TCase cases[] = {
        {"configuration page: setting",
         [](WheelOverPagesTest& ATest) {
             TConfigDeviceGUIFrame& page = ATest.ConfigPage();
             page.PageControl()->setCurrentIndex(1); // Dosierung
             TDeviceConfigComboBox* flow = nullptr;
             for (IConfigCtrl* ctrl : page.ConfigCtrls())
                 if (ctrl->IGetID(0) == 1)
                     flow = dynamic_cast<TDeviceConfigComboBox*>(ctrl);
             EXPECT_TRUE(flow->ISetValue(0, QStringLiteral("250")));
             flow->ISetModified(false);
             page.BarOf(flow)->SetCollapsed(false);
             ATest.Show(&page, 300);
             return TWheelTarget{flow, page.PageControl()->currentWidget()->findChild<QScrollArea*>(),
                                 [flow] { return flow->IIsModified(); }};
         }},
        {"configuration page: fill-level entry",
         [](WheelOverPagesTest& ATest) {
             TConfigListEditor& editor = ConfigListEditor();
             editor.FillLevelEdit()->setValue(100);
             editor.ResistanceEdit()->setValue(100);
             ATest.Show(&editor);
             return TWheelTarget{editor.ResistanceEdit(), nullptr, {}};
         }},
        {"configuration page: flow-rate wizard",
         [](WheelOverPagesTest& ATest) {
             TFlowRateWizardDlg& wizard = FlowRateWizardDlg();
             wizard.CylinderSpinEdit()->setValue(4);
             wizard.PowerSpinEdit()->setValue(100);
             ATest.Show(&wizard);
             return TWheelTarget{wizard.PowerSpinEdit(), nullptr, {}};
         }},
        {"live page: speed",
         [](WheelOverPagesTest& ATest) {
             TLiveDeviceGUIFrame& page = ATest.LivePage();
             page.SpeedComboBox()->setCurrentIndex(0);
             return TWheelTarget{page.SpeedComboBox(), page.OptionsScrollBox(), {}};
         }},
        {"live page: line style",
         [](WheelOverPagesTest& ATest) {
             TLiveDeviceGUIFrame& page = ATest.LivePage();
             page.LineStyleComboBox()->setCurrentIndex(0);
             return TWheelTarget{page.LineStyleComboBox(), page.OptionsScrollBox(), {}};
         }},
        {"live page: range of a graph line",
         [](WheelOverPagesTest& ATest) {
             TLiveDeviceGUIFrame& page = ATest.LivePage();
             TQxComboBox* range = page.LineFrames()[0]->RangeComboBox();
             range->setCurrentIndex(0);
             return TWheelTarget{range, page.OptionsScrollBox(), {}};
         }},
        {"live page: colour of a graph line",
         [](WheelOverPagesTest& ATest) {
             TLiveDeviceGUIFrame& page = ATest.LivePage();
             TColorBox* color = page.LineFrames()[0]->ColorBox();
             color->setCurrentIndex(0);
             return TWheelTarget{color, page.OptionsScrollBox(), {}};
         }},
        {"tools page: cylinders",
         [](WheelOverPagesTest& ATest) {
             return TWheelTarget{ATest.ToolsPage().VDRCylinderCB(), nullptr, {}};
         }},
        {"tools page: consumption",
         [](WheelOverPagesTest& ATest) {
             return TWheelTarget{ATest.ToolsPage().VDRConsumptionSE(), nullptr, {}};
         }},
        {"options: font size",
         [](WheelOverPagesTest& ATest) {
             auto dialog = std::make_unique<TOptionsDlg>();
             TOptionsDlg& result = *dialog;
             ATest.FWindow = std::move(dialog);
             ATest.Show(&result);
             result.PageControl()->setCurrentWidget(result.GUISheet());
             result.GUIGlobalFontsizeEdit()->setValue(12);
             return TWheelTarget{result.GUIGlobalFontsizeEdit(), nullptr, {}};
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWheelTarget target = c.Make(*this);
        if (HasFatalFailure())
            return;
        ExpectWheelOnlyWithFocus(target.Box, target.Page, target.Modified);
        if (HasFatalFailure())
            return;
        target.Box->window()->hide();
        FWindow.reset();
        FSpec.reset();
    }
}

TEST_F(WheelOverPagesTest, AClickOnATabGivesNoBoxOfItsPageTheFocus)
{
    // The user works in one page of a page control (the focus lies there), clicks the tab
    // of another one and turns the wheel over its first box: the box keeps its value, as it
    // does where the user never clicked. The click leaves the focus on the tabs.
    struct TCase
    {
        const char* Name;
        // Shows the page control with the focus inside its current page; gives the control
        // and the index of the tab to click.
        std::function<QTabWidget*(WheelOverPagesTest&, int&)> Make;
    };
    const TCase cases[] = {
        {"configuration page: from a setting to the settings of another group",
         [](WheelOverPagesTest& ATest, int& ATab) {
             TConfigDeviceGUIFrame& page = ATest.ConfigPage();
             page.PageControl()->setCurrentIndex(1); // Dosierung
             // The bars of the flow rate and of the tank volume (the first setting of the
             // group Tank) are open.
             QWidget* flow = nullptr;
             for (IConfigCtrl* ctrl : page.ConfigCtrls()) {
                 if (ctrl->IGetID(0) == 1)
                     flow = dynamic_cast<QWidget*>(ctrl);
                 if (ctrl->IGetID(0) == 11) {
                     EXPECT_TRUE(ctrl->ISetValue(0, QStringLiteral("20")));
                     ctrl->ISetModified(false);
                 }
                 if (ctrl->IGetID(0) == 1 || ctrl->IGetID(0) == 11)
                     page.BarOf(ctrl)->SetCollapsed(false);
             }
             ATest.Show(&page, 500);
             EXPECT_NE(flow, nullptr);
             if (flow)
                 flow->setFocus(Qt::MouseFocusReason);
             ATab = 3; // Tank
             return page.PageControl();
         }},
        {"tools page: from the information to the flow-rate calculator",
         [](WheelOverPagesTest& ATest, int& ATab) {
             TToolsDeviceGUIFrame& page = ATest.ToolsPage();
             page.PageControl()->setCurrentWidget(page.InfoTabSheet());
             page.InfoList()->setFocus(Qt::MouseFocusReason);
             ATab = page.PageControl()->indexOf(page.VDRTabSheet());
             return page.PageControl();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int tab = -1;
        QTabWidget* tabs = c.Make(*this, tab);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(tabs->currentWidget()->isAncestorOf(QApplication::focusWidget()));
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        ASSERT_EQ(tabs->currentIndex(), tab);
        QApplication::processEvents();
        // The topmost box of the page the click opened.
        QWidget* box = nullptr;
        for (QWidget* widget : tabs->currentWidget()->findChildren<QWidget*>()) {
            if ((qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)) &&
                widget->isVisible() && widget->isEnabled() &&
                (!box || widget->mapTo(tabs, QPoint()).y() < box->mapTo(tabs, QPoint()).y()))
                box = widget;
        }
        ASSERT_NE(box, nullptr);
        const QString value = WheelBoxValue(box);
        TurnWheelDown(box);
        EXPECT_EQ(WheelBoxValue(box), value);
        EXPECT_FALSE(box->hasFocus());
        tabs->window()->hide();
        FWindow.reset();
        FSpec.reset();
    }
}

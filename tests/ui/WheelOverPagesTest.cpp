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
#include <QSpinBox>
#include <QTabWidget>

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

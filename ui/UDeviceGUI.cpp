/*
 * Builds the configuration, live and tools pages of a device GUI and moves settings between a
 * configuration and the controls of the configuration page. Create runs Initialize, which builds
 * all three pages before RefreshSessionDepending, because every settings pass goes through
 * ConfigCtrls and so needs the configuration page. Load, Save and Clear keep each control's
 * modified flag and the set FListsEmptyOnDevice in step. IsEmptiedList and the incomplete flag of
 * the list frames then decide which lists Save leaves marked as changed and which captions
 * GetEmptiedLists and GetIncompleteLists report.
 */
#include "UDeviceGUI.h"

#include "UConfigDeviceGUI.h"
#include "UConfigListFrame.h"
#include "UCore.h"
#include "UDeviceConfig.h"
#include "UDeviceConfigCtrls.h"
#include "UEnvironmentSpec.h"
#include "ULiveDataRecord.h"
#include "ULiveDeviceGUI.h"
#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxLog.h"
#include "UQxResStrings.h"
#include "UToolsDeviceGUI.h"

#include <QCoreApplication>
#include <QLayout>
#include <QTreeWidget>

namespace {

QString SValueOutOfRange()
{
    return QCoreApplication::translate("UDeviceGUI", "Wert für \"%s\" ist außerhalb des gültigen Bereichs.");
}

// The setting that carries the fluid choice.
constexpr int FluidSettingID = 202;

void SetPageParent(QWidget* APage, QWidget* AParent)
{
    // A page that is already under AParent is skipped, so it is not added to the same layout
    // twice. A null page, as before its frame exists, is ignored.
    if (!APage || APage->parentWidget() == AParent)
        return;
    // Qt hides a widget when its parent changes, so a page becomes visible again only through the
    // show below. With a null parent it stays a hidden widget with no parent.
    APage->setParent(AParent);
    if (AParent) {
        // The tab's layout (when it has one) takes the page; otherwise it fills the tab.
        if (AParent->layout())
            AParent->layout()->addWidget(APage);
        else
            APage->setGeometry(AParent->rect());
        APage->show();
    }
}

// A list frame without entries.
bool IsEmptyList(IConfigCtrl* ACtrl)
{
    // A control whose instance is not a list frame yields false, so only lists can count as empty.
    auto* list = dynamic_cast<TConfigListFrame*>(ACtrl->IGetInstance());
    return list && list->EntryList()->topLevelItemCount() == 0;
}

// A list frame that lacks entries of the device or file it was last loaded from.
bool IsIncompleteList(IConfigCtrl* ACtrl)
{
    auto* list = dynamic_cast<TConfigListFrame*>(ACtrl->IGetInstance());
    return list && list->Incomplete();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TCustomDeviceGUI

TCustomDeviceGUI::TCustomDeviceGUI(TDeviceSpec* ASpec) : FSpec(ASpec) {}

TCustomDeviceGUI::~TCustomDeviceGUI() = default;

void TCustomDeviceGUI::Initialize()
{
    // The pages are built before RefreshSessionDepending because it walks the controls of the
    // configuration page.
    CreateConfigFrame();
    CreateLiveFrame();
    CreateToolsFrame();
    RefreshSessionDepending();
}

void TCustomDeviceGUI::ResetParents()
{
    SetConfigParent(nullptr);
    SetLiveParent(nullptr);
    SetToolsParent(nullptr);
}

void TCustomDeviceGUI::DoNotify(TDeviceGUIEvent AEvent)
{
    if (OnNotify)
        OnNotify(this, AEvent);
}

// ---------------------------------------------------------------------------------------
// TDeviceGUIBasic

TDeviceGUIBasic::~TDeviceGUIBasic()
{
    // A QPointer turns null when its page was deleted elsewhere, for instance together with a tab
    // that still parented it, so a page is not deleted twice.
    delete FToolsFrame.data();
    delete FLiveFrame.data();
    delete FConfigFrame.data();
}

QWidget* TDeviceGUIBasic::GetConfigParent() const
{
    return FConfigFrame ? FConfigFrame->parentWidget() : nullptr;
}

void TDeviceGUIBasic::DoSetConfigParent(QWidget* AParent)
{
    SetPageParent(FConfigFrame, AParent);
}

QWidget* TDeviceGUIBasic::GetLiveParent() const
{
    return FLiveFrame ? FLiveFrame->parentWidget() : nullptr;
}

void TDeviceGUIBasic::DoSetLiveParent(QWidget* AParent)
{
    SetPageParent(FLiveFrame, AParent);
}

QWidget* TDeviceGUIBasic::GetToolsParent() const
{
    return FToolsFrame ? FToolsFrame->parentWidget() : nullptr;
}

void TDeviceGUIBasic::DoSetToolsParent(QWidget* AParent)
{
    SetPageParent(FToolsFrame, AParent);
}

int TDeviceGUIBasic::GetLiveSpeed() const
{
    return static_cast<TLiveDeviceGUIFrame*>(FLiveFrame.data())->RefreshSpeed();
}

void TDeviceGUIBasic::CreateConfigFrame()
{
    FConfigFrame = new TConfigDeviceGUIFrame(DeviceSpec());
    FConfigFrame->setObjectName(QStringLiteral("ConfigFrame"));
}

void TDeviceGUIBasic::CreateLiveFrame()
{
    auto* frame = new TLiveDeviceGUIFrame(DeviceSpec());
    frame->setObjectName(QStringLiteral("LiveFrame"));
    // A change of the frame's speed reaches OnNotify as geLiveSpeedChanged through DoNotify.
    frame->OnSpeedChanged = [this](QObject*) { DoNotify(geLiveSpeedChanged); };
    FLiveFrame = frame;
}

void TDeviceGUIBasic::CreateToolsFrame()
{
    FToolsFrame = new TToolsDeviceGUIFrame(DeviceSpec());
    FToolsFrame->setObjectName(QStringLiteral("ToolsFrame"));
}

QList<IConfigCtrl*> TDeviceGUIBasic::ConfigCtrls() const
{
    QList<IConfigCtrl*> result;
    for (IConfigCtrl* ctrl : static_cast<TConfigDeviceGUIFrame*>(FConfigFrame.data())->ConfigCtrls())
        result.append(ctrl);
    return result;
}

void TDeviceGUIBasic::Clear()
{
    // Clear also forgets which lists the device held empty, so an empty list afterwards counts as
    // emptied.
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        for (int i = 0; i < ctrl->IItemCount(); ++i)
            ctrl->IClearValue(i);
        ctrl->ISetModified(false);
    }
    FListsEmptyOnDevice.clear();
}

void TDeviceGUIBasic::Load(TDeviceConfig* AConfig, TConfigTarget ATarget, TQxLog* ALog)
{
    if (!AConfig) {
        Clear();
        return;
    }
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        for (int i = 0; i < ctrl->IItemCount(); ++i) {
            // A setting the configuration does not hold (a read-only one in a saved file, one
            // the device did not answer, a list saved without entries) empties the item, and
            // a control without its first item holds nothing; only a value held and refused
            // is worth a warning.
            TDeviceConfigSetting* setting = AConfig->Settings().Find(ctrl->IGetID(i));
            // For a control with items 0 and 1 where only item 1's ID is missing, item 1 gets an
            // empty value through ISetValue. A refusal of that value is not logged, because
            // setting is null.
            if (!setting && i == 0) {
                ctrl->IClearValue(i);
                continue;
            }
            const QString value = setting ? setting->SpecValue() : QString();
            if (!ctrl->ISetValue(i, value) && setting && ALog)
                ALog->Add(Format(SValueOutOfRange(), ctrl->IGetDisplayLabel()), ltWarning);
        }
        // A list whose count the read did not give lacks whatever entries the device holds.
        const bool counted = ctrl->IItemCount() > 0 && AConfig->Settings().Find(ctrl->IGetID(0));
        // Only a device read marks a list incomplete or records it in FListsEmptyOnDevice. A file
        // load removes the control from that set, so an empty list loaded from a file counts as
        // emptied.
        if (ATarget == ctDevice && !counted)
            if (auto* list = dynamic_cast<TConfigListFrame*>(ctrl->IGetInstance()))
                list->SetIncomplete(true);
        // A list the device answered without entries is empty there too.
        if (ATarget == ctDevice && IsEmptyList(ctrl) && counted)
            FListsEmptyOnDevice.insert(ctrl);
        else
            FListsEmptyOnDevice.remove(ctrl);
        // The flag is reset after all items are set, so filling the control is not taken for a
        // user change.
        ctrl->ISetModified(false);
    }
}

void TDeviceGUIBasic::Save(TDeviceConfig* AConfig, TConfigTarget ATarget)
{
    if (!AConfig)
        return;
    // The configuration is rebuilt from scratch. A control without an available value leaves no
    // setting, and each item of an available control adds one setting with its ID and value, in
    // page order.
    AConfig->Settings().Clear();
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        if (ctrl->IIsValueAvailable()) {
            for (int i = 0; i < ctrl->IItemCount(); ++i) {
                TDeviceConfigSetting* setting = AConfig->Settings().Append();
                setting->SetSpecID(ctrl->IGetID(i));
                setting->SetSpecValue(ctrl->IGetValue(i));
            }
        }
        // Neither a file nor the device gets a list that lacks entries of the device.
        if (IsIncompleteList(ctrl))
            continue;
        // The device keeps the entries of a list that was emptied: the change was not sent.
        if (ATarget == ctDevice && IsEmptiedList(ctrl))
            continue;
        // An empty list that gets this far for the device is unmodified and already in the set,
        // since IsEmptiedList would have skipped it otherwise. A list with entries leaves the set.
        if (ATarget == ctDevice && !IsEmptyList(ctrl))
            FListsEmptyOnDevice.remove(ctrl);
        // Controls skipped by the continue statements above keep their modified flag, so
        // IsModified stays true for them.
        ctrl->ISetModified(false);
    }
}

bool TDeviceGUIBasic::IsEmptiedList(IConfigCtrl* ACtrl) const
{
    // A list the device answered with no entries is in the set and unmodified, so it is not
    // emptied. Deleting all entries of a loaded list sets its modified flag, and an empty list
    // from a file is not in the set, so both of these count as emptied.
    return IsEmptyList(ACtrl) && (ACtrl->IIsModified() || !FListsEmptyOnDevice.contains(ACtrl));
}

void TDeviceGUIBasic::GetEmptiedLists(QStringList& AList)
{
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        // Incomplete lists are left out here because GetIncompleteLists reports them.
        if (IsEmptiedList(ctrl) && !IsIncompleteList(ctrl))
            AList.append(ctrl->IGetDisplayLabel());
    }
}

void TDeviceGUIBasic::GetIncompleteLists(QStringList& AList)
{
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        if (IsIncompleteList(ctrl))
            AList.append(ctrl->IGetDisplayLabel());
    }
}

void TDeviceGUIBasic::GetReadableIDs(TConfigIDList& AList)
{
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        for (int i = 0; i < ctrl->IItemCount(); ++i)
            AList.append(ctrl->IGetID(i));
    }
}

void TDeviceGUIBasic::RefreshSessionDepending()
{
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        // Only the control whose first item carries FluidSettingID is refilled. Controls without
        // items are skipped before IGetID(0) is called.
        if (ctrl->IItemCount() < 1 || ctrl->IGetID(0) != FluidSettingID)
            continue;
        auto* box = dynamic_cast<TDeviceConfigComboBox*>(ctrl->IGetInstance());
        if (!box)
            throw EInvalidCast(SInvalidCast());
        // The selection is taken before Clear and reselected by value after the refill, so it
        // follows the fluid ID rather than the item position.
        const QString selected = box->ValueBySelected();
        // Refilling the choice is no change of the user's.
        const bool modified = box->IIsModified();
        box->Clear();
        // Without a current environment device, no items are added.
        if (TEnvironmentSpecDevice* device = Core().Environment().Current()) {
            QStringList values;
            for (const auto& fluid : device->Fluids()) {
                box->addItem(fluid->SpecLabel());
                // Each value is the fluid's SpecID as text, at the same index as its label, so
                // SetValues pairs them by position.
                values.append(QString::number(fluid->SpecID()));
            }
            box->SetValues(values);
        }
        box->SetSelectedByValue(selected);
        box->ISetModified(modified);
    }
}

bool TDeviceGUIBasic::IsModified()
{
    for (IConfigCtrl* ctrl : ConfigCtrls()) {
        if (ctrl->IIsModified())
            return true;
    }
    return false;
}

void TDeviceGUIBasic::RefreshLiveData(const TLiveDataRecord& AData)
{
    static_cast<TLiveDeviceGUIFrame*>(FLiveFrame.data())->RefreshLiveData(AData);
}

// ---------------------------------------------------------------------------------------
// TDeviceGUIFactory

std::unique_ptr<TCustomDeviceGUI> TDeviceGUIFactory::GenerateDefault(TDeviceSpec* ASpec)
{
    return TCustomDeviceGUI::Create<TDeviceGUIBasic>(ASpec);
}

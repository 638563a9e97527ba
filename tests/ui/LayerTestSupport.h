// Tests of the intermediate layer and the main window: a device GUI that records what the
// layer asks of it, and a fixture that builds layers over the demo specification with
// the simulated device behind the program's USB connection.
#pragma once

#include "LiveToolsTestSupport.h"
#include "TestPrompter.h"
#include "TestSupport.h"
#include "UDeviceConfig.h"
#include "UDeviceGUI.h"
#include "UIntermediateLayer.h"
#include "ULiveDataRecord.h"
#include "UQxFormat.h"
#include "UQxLog.h"

#include <QMap>
#include <QSet>

// A device GUI without pages: its "controls" are the setting IDs in Readable, whose values
// it keeps in Values; IDs in Refused refuse every value loaded.
class TFakeDeviceGUI : public TCustomDeviceGUI
{
public:
    // Load visits these IDs in this order, and GetReadableIDs hands them to the layer as they are,
    // so an ID listed twice is read twice and reported twice.
    QList<int> Readable;
    QMap<int, QString> Values;
    // Only Load checks this set. Load never clears Values, so a refused ID keeps whatever an
    // earlier Load or the test put under it; only Clear, or a Load with a null config, empties it.
    QSet<int> Refused;
    bool Modified = false; // a control changed by the user
    // These counters let a test check how often the layer called each hook. Nothing resets them,
    // so they count over the GUI's whole life.
    int ClearCount = 0;
    int LoadCount = 0;
    int SessionRefreshes = 0;
    int LiveRefreshes = 0;
    // Only the last live record counts; earlier ones leave no trace beyond LiveRefreshes.
    bool LastLiveAvailable = false;
    int Speed = 0;

    void Clear() override
    {
        // Load with a null config also comes through here, so such a Load raises both LoadCount
        // and ClearCount.
        ++ClearCount;
        Values.clear();
        Modified = false;
    }
    // The target is ignored. Example: Readable {1, 2} and Refused {2} give Values[1] from the
    // config and one warning naming 2 in ALog, while Values[2] stays as it was.
    void Load(TDeviceConfig* AConfig, TConfigTarget, TQxLog* ALog) override
    {
        ++LoadCount;
        if (!AConfig) {
            Clear();
            return;
        }
        for (int id : Readable) {
            if (Refused.contains(id)) {
                if (ALog)
                    ALog->Add(
                        Format(QStringLiteral("Wert für \"%d\" ist außerhalb des gültigen Bereichs."), id),
                        ltWarning);
                continue;
            }
            Values[id] = AConfig->Settings().GetValueByID(id);
        }
        // The GUI counts as unmodified after every load, even one that logged refusals.
        Modified = false;
    }
    void Save(TDeviceConfig* AConfig, TConfigTarget) override
    {
        // The config's settings are all cleared first, so it ends up holding only the IDs in
        // Values, written in ascending ID order. AConfig is used without a null check.
        AConfig->Settings().Clear();
        for (auto it = Values.cbegin(); it != Values.cend(); ++it)
            AConfig->Settings().SetValueByID(it.key(), it.value());
        Modified = false;
    }
    bool IsModified() override { return Modified; }
    void GetEmptiedLists(QStringList&) override {}
    void GetIncompleteLists(QStringList&) override {}
    // Appends to AList without clearing it, so the caller's earlier entries stay.
    void GetReadableIDs(TConfigIDList& AList) override { AList.append(Readable); }
    void RefreshSessionDepending() override { ++SessionRefreshes; }
    void RefreshLiveData(const TLiveDataRecord& AData) override
    {
        ++LiveRefreshes;
        LastLiveAvailable = AData.DataAvailable();
    }
    void SetSpeed(int AValue)
    {
        // The speed is stored before the notification, so a listener that reads GetLiveSpeed while
        // handling geLiveSpeedChanged sees the new value.
        Speed = AValue;
        DoNotify(geLiveSpeedChanged);
    }

protected:
    // Lets TCustomDeviceGUI::Create<TFakeDeviceGUI> reach the protected inherited constructor.
    friend class TCustomDeviceGUI;
    using TCustomDeviceGUI::TCustomDeviceGUI;
    QWidget* GetConfigParent() const override { return FParents[0]; }
    void DoSetConfigParent(QWidget* AParent) override { FParents[0] = AParent; }
    QWidget* GetLiveParent() const override { return FParents[1]; }
    void DoSetLiveParent(QWidget* AParent) override { FParents[1] = AParent; }
    QWidget* GetToolsParent() const override { return FParents[2]; }
    void DoSetToolsParent(QWidget* AParent) override { FParents[2] = AParent; }
    int GetLiveSpeed() const override { return Speed; }
    void CreateConfigFrame() override {}
    void CreateLiveFrame() override {}
    void CreateToolsFrame() override {}

private:
    // Slot 0 holds the config parent, 1 the live parent and 2 the tools parent. They are only
    // stored, because the Create*Frame hooks build nothing.
    QWidget* FParents[3] = {nullptr, nullptr, nullptr};
};

// Catches what reaches the application's exception handler while it lives.
class TCaughtExceptions
{
public:
    TCaughtExceptions()
    {
        // The previous handler is kept so the destructor can put it back. Instances must therefore
        // end in the reverse order of their creation. The lambda captures this, so Messages fills
        // only while this object is alive.
        FPrevious = QxSetApplicationExceptionHandler(
            [this](std::exception_ptr AException) { Messages.append(QxExceptionMessage(AException)); });
    }
    ~TCaughtExceptions() { QxSetApplicationExceptionHandler(FPrevious); }
    QStringList Messages;

private:
    TQxExceptionHandler FPrevious;
};

class LayerTest : public LiveToolsDevsimTest
{
protected:
    void SetUp() override
    {
        LiveToolsDevsimTest::SetUp();
        // The factory and notice hooks are global, so they are saved here and put back in
        // TearDown; without that, later tests would keep this fixture's hooks.
        FOldFactory = TIntermediateLayer::GUIFactory();
        FOldNotice = TIntermediateLayer::NoticeDialog();
        // Records every notice shown. It answers true only for a confirmable notice while
        // ConfirmNotices is set, so by default a confirmable notice counts as declined.
        TIntermediateLayer::NoticeDialog() = [this](TDeviceSpecNotice* ANotice, bool AConfirmable) {
            ShownNotices.append(ANotice);
            return AConfirmable && ConfirmNotices;
        };
    }
    void TearDown() override
    {
        // The layer goes first: before the hooks it was made with are put back, and before the
        // base TearDown frees the USB connection.
        FLayer.reset();
        TIntermediateLayer::GUIFactory() = FOldFactory;
        TIntermediateLayer::NoticeDialog() = FOldNotice;
        LiveToolsDevsimTest::TearDown();
    }

    // A layer over the demo specification with a recording GUI.
    TIntermediateLayer& MakeFakeLayer()
    {
        // The factory must be set before the layer is built. FakeGUI's static_cast is only sound
        // for a GUI made by this factory.
        TIntermediateLayer::GUIFactory() = [](TDeviceSpec* ASpec) -> std::unique_ptr<TCustomDeviceGUI> {
            return TCustomDeviceGUI::Create<TFakeDeviceGUI>(ASpec);
        };
        FLayer = std::make_unique<TIntermediateLayer>(LoadDemoSpec());
        // Finished jobs add up over the layer's life, so a test waiting for its second job passes
        // ACount 2.
        FLayer->OnConfigFinished = [this](TIntermediateLayer*) { ++FinishedCount; };
        return *FLayer;
    }
    // Requires MakeFakeLayer to have been called; FLayer and its GUI are dereferenced unchecked.
    TFakeDeviceGUI& FakeGUI() { return *static_cast<TFakeDeviceGUI*>(FLayer->GUI()); }

    // Waits for the configuration job to end.
    bool WaitFinished(int ACount = 1)
    {
        // Returns false when the count is not reached within the timeout passed to WaitUntil.
        return WaitUntil([&] { return FinishedCount >= ACount; }, 60000);
    }

    // The log's entries as "type|message|detail".
    QStringList LogLines() const
    {
        QStringList lines;
        for (int i = 0; i < FLayer->Log()->EntryCount(); ++i) {
            TQxLogEntry* entry = FLayer->Log()->Entries(i);
            // The type is written as its number. For example, an entry with message "x" and no
            // detail gives "<type number>|x|".
            lines.append(QString::number(entry->Typ()) + QLatin1Char('|') + entry->Msg() + QLatin1Char('|') +
                         entry->ExtInfo());
        }
        return lines;
    }

    std::unique_ptr<TIntermediateLayer> FLayer;
    int FinishedCount = 0;
    QList<TDeviceSpecNotice*> ShownNotices;
    bool ConfirmNotices = false;
    std::function<std::unique_ptr<TCustomDeviceGUI>(TDeviceSpec*)> FOldFactory;
    std::function<bool(TDeviceSpecNotice*, bool)> FOldNotice;
};

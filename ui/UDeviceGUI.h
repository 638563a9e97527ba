// The device GUI: the pages that one document shows for its device specification (the
// configuration, live and tools pages). The document and the main window drive them only
// through TCustomDeviceGUI: they place the pages into the main window's tabs, fill them
// from a configuration, collect a configuration from them, ask which setting IDs can be
// read, refresh what depends on the device session and hand over live records.
#pragma once

#include "UDeviceCore.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class TDeviceConfig;
class TDeviceSpec;
class TLiveDataRecord;
class TQxLog;
class IConfigCtrl;

// Where a configuration is loaded from or saved to.
enum TConfigTarget
{
    ctFile,
    ctDevice
};

enum TDeviceGUIEvent
{
    geLiveSpeedChanged
};

class TCustomDeviceGUI;
using TDeviceGUINotify = std::function<void(TCustomDeviceGUI* AGUI, TDeviceGUIEvent AEvent)>;

class TCustomDeviceGUI
{
public:
    virtual ~TCustomDeviceGUI();
    TCustomDeviceGUI(const TCustomDeviceGUI&) = delete;
    TCustomDeviceGUI& operator=(const TCustomDeviceGUI&) = delete;

    // The specification the pages are built for (owned by the document).
    TDeviceSpec* DeviceSpec() const { return FSpec; }

    // The parent of each page; a page without parent is not shown.
    QWidget* ConfigParent() const { return GetConfigParent(); }
    void SetConfigParent(QWidget* AParent) { DoSetConfigParent(AParent); }
    QWidget* LiveParent() const { return GetLiveParent(); }
    void SetLiveParent(QWidget* AParent) { DoSetLiveParent(AParent); }
    QWidget* ToolsParent() const { return GetToolsParent(); }
    void SetToolsParent(QWidget* AParent) { DoSetToolsParent(AParent); }
    // Takes the three pages out of their parents (configuration, live, tools).
    void ResetParents();
    // The interval of live reads in milliseconds; 0: no live reads.
    int LiveSpeed() const { return GetLiveSpeed(); }

    // Empties every setting control.
    virtual void Clear() = 0;
    // Fills the setting controls from AConfig (nullptr: Clear); a value a control
    // refuses is logged as a warning when ALog is given.
    virtual void Load(TDeviceConfig* AConfig, TConfigTarget ATarget, TQxLog* ALog) = 0;
    // Replaces the settings of AConfig by the available values of the controls and marks
    // the controls unchanged. A list the user emptied has no value and is left out; the
    // device keeps its old entries then, so for the device it stays changed. A list that
    // lacks entries of its device has no value either, and what the user changed in it
    // stays changed.
    virtual void Save(TDeviceConfig* AConfig, TConfigTarget ATarget) = 0;
    // Appends the captions of the lists the user emptied, which a write leaves out.
    virtual void GetEmptiedLists(QStringList& AList) = 0;
    // Appends the captions of the lists that lack entries of the device or file they were
    // last read from, which a write leaves out as well.
    virtual void GetIncompleteLists(QStringList& AList) = 0;
    // Appends the setting IDs that can be read.
    virtual void GetReadableIDs(TConfigIDList& AList) = 0;
    // Refills what depends on the device session (the choice of fluids).
    virtual void RefreshSessionDepending() = 0;
    // Shows a new live record.
    virtual void RefreshLiveData(const TLiveDataRecord& AData) = 0;
    // True when a setting control was changed since it was last loaded, cleared or saved.
    virtual bool IsModified() = 0;

    TDeviceGUINotify OnNotify;

    // Builds a GUI of class T for ASpec: the constructor, then the three pages and the
    // session-dependent parts, in the order a GUI is set up.
    template <class T> static std::unique_ptr<T> Create(TDeviceSpec* ASpec)
    {
        std::unique_ptr<T> gui(new T(ASpec));
        gui->Initialize();
        return gui;
    }

protected:
    explicit TCustomDeviceGUI(TDeviceSpec* ASpec);

    virtual QWidget* GetConfigParent() const = 0;
    virtual void DoSetConfigParent(QWidget* AParent) = 0;
    virtual QWidget* GetLiveParent() const = 0;
    virtual void DoSetLiveParent(QWidget* AParent) = 0;
    virtual QWidget* GetToolsParent() const = 0;
    virtual void DoSetToolsParent(QWidget* AParent) = 0;
    virtual int GetLiveSpeed() const = 0;
    virtual void DoNotify(TDeviceGUIEvent AEvent);
    virtual void CreateConfigFrame() = 0;
    virtual void CreateLiveFrame() = 0;
    virtual void CreateToolsFrame() = 0;

private:
    void Initialize();

    TDeviceSpec* FSpec;
};

class TConfigDeviceGUIFrame;
class TLiveDeviceGUIFrame;
class TToolsDeviceGUIFrame;

// The pages of the program: the configuration page, the live page and the tools page.
class TDeviceGUIBasic : public TCustomDeviceGUI
{
public:
    ~TDeviceGUIBasic() override;

    void Clear() override;
    void Load(TDeviceConfig* AConfig, TConfigTarget ATarget, TQxLog* ALog) override;
    void Save(TDeviceConfig* AConfig, TConfigTarget ATarget) override;
    void GetEmptiedLists(QStringList& AList) override;
    void GetIncompleteLists(QStringList& AList) override;
    void GetReadableIDs(TConfigIDList& AList) override;
    void RefreshSessionDepending() override;
    void RefreshLiveData(const TLiveDataRecord& AData) override;
    bool IsModified() override;

    // The pages (for the main window's pictures and tests).
    QWidget* ConfigFrame() const { return FConfigFrame; }
    QWidget* LiveFrame() const { return FLiveFrame; }
    QWidget* ToolsFrame() const { return FToolsFrame; }

protected:
    friend class TCustomDeviceGUI;
    using TCustomDeviceGUI::TCustomDeviceGUI;

    QWidget* GetConfigParent() const override;
    void DoSetConfigParent(QWidget* AParent) override;
    QWidget* GetLiveParent() const override;
    void DoSetLiveParent(QWidget* AParent) override;
    QWidget* GetToolsParent() const override;
    void DoSetToolsParent(QWidget* AParent) override;
    int GetLiveSpeed() const override;
    void CreateConfigFrame() override;
    void CreateLiveFrame() override;
    void CreateToolsFrame() override;

private:
    // A list the user emptied, or that came empty from a file, whose emptiness the device
    // has not got: an empty list is not written.
    bool IsEmptiedList(IConfigCtrl* ACtrl) const;

    // The lists the device itself held empty when last read or written.
    QSet<IConfigCtrl*> FListsEmptyOnDevice;

    // The setting controls of the configuration page, in page order.
    QList<IConfigCtrl*> ConfigCtrls() const;

    // Owned; the pages have no owner component and are freed by the destructor.
    QPointer<QWidget> FConfigFrame;
    QPointer<QWidget> FLiveFrame;
    QPointer<QWidget> FToolsFrame;
};

class TDeviceGUIFactory
{
public:
    TDeviceGUIFactory() = delete;
    // A new TDeviceGUIBasic for ASpec.
    static std::unique_ptr<TCustomDeviceGUI> GenerateDefault(TDeviceSpec* ASpec);
};

// The configuration page of a device GUI: one tab per setting group, in each tab a column
// of collapsible bars, one bar per setting with the setting's control, and beside the
// tabs a help pane with the help page of the setting whose bar is open, or the
// specification's index page. The page does not talk to the device; the device GUI
// reaches the controls through ConfigCtrls().
#pragma once

#include "UDeviceConfigCtrls.h"
#include "UDeviceCore.h"
#include "UQxExceptions.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHash>
#include <QList>

class QCheckBox;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class TDeviceSpec;
class TDeviceSpecSetting;
class TQxGroupBar;

QX_DECLARE_EXCEPTION(EConfigPageError, EQxException)

#define CONFIGPAGE_RESSTRING(AName, AText)                                                                   \
    inline QString AName()                                                                                   \
    {                                                                                                        \
        return QCoreApplication::translate("UConfigDeviceGUI", AText);                                       \
    }

CONFIGPAGE_RESSTRING(SConfigPageDefaultTab, "Standard")
CONFIGPAGE_RESSTRING(SConfigPageExpertView, "Expertenansicht")
CONFIGPAGE_RESSTRING(SConfigPageCalculate, "Berechnen")
CONFIGPAGE_RESSTRING(SConfigPageUnknownGroup,
                     "Die Einstellung \"%s\" (ID %d) gehört zur Gruppe \"%s\", die die Gerätespezifikation "
                     "nicht enthält.")

// Loads a help file (RTF) into the help pane; false when the file cannot be read or is
// larger than the RTF reader takes.
bool LoadHelpText(QTextBrowser* AWindow, const QString& AFileName);

class TConfigDeviceGUIFrame : public QFrame
{
    Q_OBJECT
public:
    // Builds the page for ASpec (not owned; it outlives the page). A setting whose group
    // the specification does not have raises EConfigPageError.
    explicit TConfigDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent = nullptr);
    ~TConfigDeviceGUIFrame() override;

    TDeviceSpec* Spec() const { return FSpec; }
    // One control per setting, in the order of the specification's settings.
    const QList<IConfigCtrl*>& ConfigCtrls() const { return FCtrlList; }
    // The help file shown; empty when none.
    const QString& HelpFile() const { return FHelpFile; }

    QWidget* MainPanel() const { return FMainPanel; }
    QTabWidget* PageControl() const { return FPageControl; }
    QCheckBox* ExpertCheckBox() const { return FExpertCheckBox; }
    QSplitter* Splitter() const { return FSplitter; }
    QTextBrowser* HelpWindow() const { return FHelpWindow; }
    // The bar of a control, nullptr for none.
    TQxGroupBar* BarOf(IConfigCtrl* ACtrl) const { return FBars.value(ACtrl); }
    // The group kind of a tab sheet (its index in PageControl).
    TDeviceSpecGroupType TabType(int AIndex) const;
    // The tab is visible: its tab is shown, or, for the only tab, its content.
    bool IsTabShown(int AIndex) const;

    // Shows the help page of the open bar of the active tab, or the index page.
    void RefreshHelp();
    // Shows the help page AName ("id_80"); the empty name is the index page.
    void ShowHelp(const QString& AName);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TTab
    {
        QWidget* Sheet = nullptr;
        QScrollArea* ScrollBox = nullptr;
        QWidget* Column = nullptr;
        TDeviceSpecGroupType Type = gtDefault;
        int Controls = 0;
        int MinWidth = 0; // of the widest bar
    };

    TTab MakeTab(const QString& ACaption, TDeviceSpecGroupType AType);
    void BuildSetting(const TDeviceSpecSetting& ASetting, TTab& ATab);
    void FinishGroupPages(const QList<TTab>& ATabs);
    void ApplyTabVisibility();
    bool IsTypeShown(TDeviceSpecGroupType AType) const;
    void UpdateBarCaption(IConfigCtrl* ACtrl);
    void FlowRateWizardButtonClick(TDeviceConfigComboBox* ABox);
    void ShowSettingHelp(TQxGroupBar* ABar);
    bool LoadHelpFile(const QString& ALang, const QString& AName);
    void ScrollBoxResize(QScrollArea* ABox);

    TDeviceSpec* FSpec;
    QList<IConfigCtrl*> FCtrlList;
    QString FHelpFile;
    TDeviceSpecGroupTypes FVisibility;
    int FComboHeight = -1;
    int FComboMinWidth = -1;
    QHash<IConfigCtrl*, TQxGroupBar*> FBars;
    QHash<QWidget*, TTab> FTabs; // by tab sheet

    QWidget* FMainPanel;
    QTabWidget* FPageControl;
    QCheckBox* FExpertCheckBox;
    QSplitter* FSplitter;
    QTextBrowser* FHelpWindow;
};

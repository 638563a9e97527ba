#include "UConfigDeviceGUI.h"

#include "UConfigListFrame.h"
#include "UCore.h"
#include "UDeviceSpec.h"
#include "UDeviceSpecSettings.h"
#include "UFlowRateWizardDlg.h"
#include "UOptions.h"
#include "UQxFormat.h"
#include "UQxGroupBar.h"
#include "UQxStringUtils.h"
#include "UQxWheelGuard.h"
#include "URtfReader.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

namespace {

// Colours of the bars (0x00BBGGRR): header gradient from white, border, body.
constexpr TColor kBarGradientFrom = 0xFFFFFF;
constexpr TColor kBarGradientTo = 0xF5D7CB;
constexpr TColor kBarBorder = 0xE89D82;
constexpr TColor kBarBody = 0xF7DFD6;

// Margins of a scroll box inside its tab sheet and of the frame.
const QMargins kBoxMargins(6, 6, 8, 8);

} // namespace

bool LoadHelpText(QTextBrowser* AWindow, const QString& AFileName)
{
    TRtfReader reader;
    const qsizetype limit = reader.Limits().MaxInputSize;
    // A file larger than the reader takes cannot be read, as one that does not open.
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return false;
    const QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || content.size() > limit)
        return false;
    // The page is read into a document of its own and shown when complete: the pane lays
    // out the document it shows while it changes.
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(AWindow->document()->defaultFont());
    document->setUndoRedoEnabled(false);
    reader.Read(content, *document);
    // The pane deletes the document it made itself; the pages it showed before are ours.
    QTextDocument* old = AWindow->document();
    const bool ours = old->parent() == AWindow;
    document->setParent(AWindow);
    AWindow->setDocument(document.release());
    if (ours)
        delete old;
    return true;
}

TConfigDeviceGUIFrame::TConfigDeviceGUIFrame(TDeviceSpec* ASpec, QWidget* AParent)
    : QFrame(AParent), FSpec(ASpec)
{
    auto* frameLayout = new QHBoxLayout(this);
    frameLayout->setContentsMargins(6, 6, 8, 8);
    frameLayout->setSpacing(0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setOpaqueResize(false);
    frameLayout->addWidget(FSplitter);

    FMainPanel = new QWidget(FSplitter);
    auto* mainLayout = new QVBoxLayout(FMainPanel);
    mainLayout->setContentsMargins(0, 0, 2, 0);
    mainLayout->setSpacing(4);
    FPageControl = new QTabWidget(FMainPanel);
    FPageControl->setUsesScrollButtons(true);
    mainLayout->addWidget(FPageControl, 1);
    FExpertCheckBox = new QCheckBox(SConfigPageExpertView(), FMainPanel);
    FExpertCheckBox->setVisible(false);
    mainLayout->addWidget(FExpertCheckBox);

    FHelpWindow = new QTextBrowser(FSplitter);
    FHelpWindow->setReadOnly(true);
    FHelpWindow->setOpenLinks(false);
    FHelpWindow->setOpenExternalLinks(false);
    FHelpWindow->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont helpFont(QStringLiteral("Tahoma"));
    helpFont.setPointSize(8);
    FHelpWindow->setFont(helpFont);
    FHelpWindow->document()->setDefaultFont(helpFont);
    FSplitter->addWidget(FMainPanel);
    FSplitter->addWidget(FHelpWindow);
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    // Scrolling the page changes no setting: a box, and one of a dialog opened from it,
    // takes the wheel only while it has the focus.
    QxTakeWheelOnlyWithFocus(this);

    // The tabs, bars and controls take the font size of the options.
    QFont pageFont = FPageControl->font();
    pageFont.setPointSize(Core().Options().ReadInteger(QStringLiteral("gui.global.fontsize"), 12));
    FPageControl->setFont(pageFont);

    // Group pages: the "Standard" tab for settings without a group, then one tab per
    // group in document order. Hidden groups are shown in internal mode, and with the
    // expert view.
    FVisibility = Core().DefaultGroupTypeVisibility();
    FExpertCheckBox->setChecked(FVisibility.Contains(gtHidden));

    // The tab of every setting (0 "Standard", then the groups), found before anything is
    // built. Group names are found without regard to case; of two groups of the same
    // name the first takes the settings.
    const TDeviceSpecGroupList& groups = FSpec->SettingGroups();
    QList<int> tabOfSetting;
    QList<int> settingsOfTab(groups.Count() + 1, 0);
    for (const auto& setting : FSpec->Settings()) {
        const QString group = setting->SpecGroup();
        int index = 0;
        if (!group.isEmpty()) {
            index = groups.IndexByName(group);
            if (index < 0)
                throw EConfigPageError(
                    Format(SConfigPageUnknownGroup(), setting->SpecLabel(), int(setting->SpecID()), group),
                    QStringLiteral("TConfigDeviceGUIFrame"));
            ++index;
        }
        tabOfSetting.append(index);
        ++settingsOfTab[index];
    }
    // Only groups that hold settings get a tab, and "Standard" only when some setting
    // has no group.
    QList<TTab> tabs(groups.Count() + 1);
    for (int i = 0; i <= groups.Count(); ++i)
        if (settingsOfTab[i] > 0)
            tabs[i] = i == 0 ? MakeTab(SConfigPageDefaultTab(), gtDefault)
                             : MakeTab(groups[i - 1]->SpecLabel(), groups[i - 1]->SpecType());

    // Bars and controls, in the order of the settings.
    int i = 0;
    for (const auto& setting : FSpec->Settings())
        BuildSetting(*setting, tabs[tabOfSetting[i++]]);
    FinishGroupPages(tabs);

    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { QxGuard([this] { RefreshHelp(); }); });
    // Every change of the tick shows or hides the tabs: a click, a key, the accessibility
    // bus's toggle.
    connect(FExpertCheckBox, &QCheckBox::toggled, this,
            [this] { QxGuard([this] { ApplyTabVisibility(); }); });

    // The tabs start wide enough for their tab row and for the widest control.
    int contentWidth = 0;
    for (const TTab& tab : std::as_const(FTabs)) {
        const int width = tab.MinWidth + tab.ScrollBox->verticalScrollBar()->sizeHint().width() + 8;
        tab.ScrollBox->setMinimumWidth(width);
        contentWidth = std::max(contentWidth, width + kBoxMargins.left() + kBoxMargins.right());
    }
    // Every tab counts, so that the expert view fits as well.
    int tabsWidth = 0;
    const QTabBar* tabBar = FPageControl->tabBar();
    const int tabSpace = tabBar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabBar);
    for (int i = 0; i < FPageControl->count(); ++i)
        tabsWidth += tabBar->fontMetrics().horizontalAdvance(FPageControl->tabText(i)) + tabSpace + 4;
    const int mainWidth = std::max({480, tabsWidth + 24, contentWidth + 8});
    FSplitter->setSizes({mainWidth, 360});
    ShowHelp(QString());
}

TConfigDeviceGUIFrame::~TConfigDeviceGUIFrame()
{
    // The controls go with their bars; the list only refers to them.
    FCtrlList.clear();
}

TDeviceSpecGroupType TConfigDeviceGUIFrame::TabType(int AIndex) const
{
    return FTabs.value(FPageControl->widget(AIndex)).Type;
}

bool TConfigDeviceGUIFrame::IsTabShown(int AIndex) const
{
    if (FPageControl->count() == 1)
        return FTabs.value(FPageControl->widget(AIndex)).ScrollBox->isVisibleTo(FPageControl);
    return FPageControl->isTabVisible(AIndex);
}

TConfigDeviceGUIFrame::TTab TConfigDeviceGUIFrame::MakeTab(const QString& ACaption,
                                                           TDeviceSpecGroupType AType)
{
    TTab tab;
    tab.Type = AType;
    tab.Sheet = new QWidget;
    auto* sheetLayout = new QVBoxLayout(tab.Sheet);
    sheetLayout->setContentsMargins(kBoxMargins);
    tab.ScrollBox = new QScrollArea(tab.Sheet);
    tab.ScrollBox->setFrameShape(QFrame::NoFrame);
    tab.ScrollBox->setWidgetResizable(true);
    tab.ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab.ScrollBox->viewport()->setAutoFillBackground(false);
    tab.Column = new QWidget;
    tab.Column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(tab.Column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addStretch(1);
    tab.ScrollBox->setWidget(tab.Column);
    tab.ScrollBox->verticalScrollBar()->installEventFilter(this);
    sheetLayout->addWidget(tab.ScrollBox);
    FPageControl->addTab(tab.Sheet, ACaption);
    return tab;
}

void TConfigDeviceGUIFrame::BuildSetting(const TDeviceSpecSetting& ASetting, TTab& ATab)
{
    auto* columnLayout = static_cast<QVBoxLayout*>(ATab.Column->layout());
    auto* bar = new TQxGroupBar(ATab.Column, true);
    bar->SetGrouped(true);
    bar->SetItemCount(1);
    bar->SetTopSpace(0);
    bar->SetGradientFrom(kBarGradientFrom);
    bar->SetGradientTo(kBarGradientTo);
    bar->SetBorderColor(kBarBorder);
    bar->SetBodyColor(kBarBody);
    const int fontSize = FPageControl->font().pointSize();
    bar->SetHeaderFontSize(fontSize);
    bar->SetHeaderHeight(int(DeviceSpecMath::Round(fontSize * 1.5L)) + 16);
    // Placed below everything already in the column (before the closing stretch).
    columnLayout->insertWidget(columnLayout->count() - 1, bar);

    IConfigCtrl* ctrl;
    QWidget* widget;
    if (ASetting.IsFlagSet(QStringLiteral("x-filllevel-list"))) {
        auto* list = new TConfigListFrame(bar);
        list->SetBgColor(bar->BodyColor());
        list->SetValueID(ASetting.SpecID());
        list->SetValueSize(ASetting.SpecSize());
        list->SetValueSigned(ASetting.SpecSigned());
        list->SetCaption(ASetting.SpecLabel());
        ctrl = list;
        widget = list;
    } else {
        auto* box = new TDeviceConfigComboBox(bar);
        // The bar's header shows the caption; the box's own label stays hidden.
        box->EditLabel()->setVisible(false);
        box->EditLabel()->setText(ASetting.SpecLabel());
        box->SetDescription(ASetting.SpecDescription().split(QLatin1Char('\n')));
        box->SetValueID(ASetting.SpecID());
        box->SetValueSize(ASetting.SpecSize());
        box->SetValueSigned(ASetting.SpecSigned());
        box->SetValueOffset(ASetting.SpecOffset());
        box->SetValueFactor(ASetting.SpecExactFactor());
        box->SetEnabled(!ASetting.SpecReadOnly());
        box->Clear();
        QStringList labels;
        QStringList values;
        for (const auto& option : ASetting.Options()) {
            labels.append(option->SpecLabel());
            values.append(ConfigValueToStr(option->SpecValue()));
        }
        int customIndex = -1;
        if (ASetting.IsCustomAvailable()) {
            customIndex = std::clamp(ASetting.SpecCustomIndex(), 0, int(values.size()));
            labels.insert(customIndex, ASetting.SpecCustomLabel());
            values.insert(customIndex, QString());
        }
        box->addItems(labels);
        box->SetValues(values);
        if (customIndex >= 0) {
            box->SetCVItemIndex(customIndex);
            box->SetCVPrecision(ASetting.SpecPrec());
            box->SetCVMinValue(ASetting.SpecCustomMin());
            box->SetCVMaxValue(ASetting.SpecCustomMax());
            box->SetCVUnit(ASetting.SpecCustomUnit());
        } else {
            box->SetCVItemIndex(-1);
        }
        // Filling the entries selects none.
        box->SetItemIndex(-1);
        box->SetModified(false);
        box->OnModified = [this, box](QObject*) { UpdateBarCaption(box); };
        // A box that receives the focus opens its bar.
        box->OnEnter = [bar](QObject*) { bar->SetCollapsed(false); };
        if (ASetting.IsFlagSet(QStringLiteral("flowrate-wizard"))) {
            auto* button = new QPushButton(SConfigPageCalculate(), bar);
            const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
            // Never narrower than the button's own need, so that its text shows whole.
            button->setFixedWidth(
                std::max(int(DeviceSpecMath::Round(textWidth * 1.3L)), button->sizeHint().width()));
            bar->SetSideWidget(button);
            connect(button, &QPushButton::clicked, this,
                    [this, box] { QxGuard([this, box] { FlowRateWizardButtonClick(box); }); });
        }
        ctrl = box;
        widget = box;
    }

    // Every box of the page has the same height: it is measured once.
    int height;
    if (qobject_cast<TDeviceConfigComboBox*>(widget)) {
        if (FComboHeight < 0)
            FComboHeight = widget->sizeHint().height();
        height = FComboHeight;
    } else {
        height = widget->sizeHint().height();
    }
    bar->SetItemHeight(height + 2);
    // The least width of the column: every box has the same.
    int minWidth;
    if (qobject_cast<TDeviceConfigComboBox*>(widget)) {
        if (FComboMinWidth < 0)
            FComboMinWidth = widget->minimumSizeHint().width();
        minWidth = FComboMinWidth;
    } else {
        minWidth = widget->minimumSizeHint().width();
    }
    if (bar->SideWidget())
        minWidth += 4 + bar->SideWidget()->width();
    ATab.MinWidth = std::max(ATab.MinWidth, minWidth + 14);
    bar->SetRollStep(bar->ItemHeight() / 7);
    bar->SetControl(widget);
    bar->OnAfterCollapsedChange = [this](TQxGroupBar*) { QxGuard([this] { RefreshHelp(); }); };
    FBars.insert(ctrl, bar);
    FCtrlList.append(ctrl);
    ++ATab.Controls;
    UpdateBarCaption(ctrl);
}

void TConfigDeviceGUIFrame::FinishGroupPages(const QList<TTab>& ATabs)
{
    for (const TTab& tab : std::as_const(ATabs))
        if (tab.Sheet)
            FTabs.insert(tab.Sheet, tab);
    bool hidden = false;
    for (const TTab& tab : std::as_const(FTabs))
        hidden = hidden || tab.Type == gtHidden;
    FExpertCheckBox->setVisible(hidden);
    // A lone tab shows its content without a tab row.
    if (FPageControl->count() == 1) {
        FPageControl->tabBar()->setVisible(false);
        FPageControl->setCurrentIndex(0);
    }
    ApplyTabVisibility();
}

bool TConfigDeviceGUIFrame::IsTypeShown(TDeviceSpecGroupType AType) const
{
    switch (AType) {
    case gtHidden:
        return FExpertCheckBox->isChecked();
    case gtInternal:
        return FVisibility.Contains(gtInternal);
    case gtDefault:
        break;
    }
    return true;
}

void TConfigDeviceGUIFrame::ApplyTabVisibility()
{
    if (FPageControl->count() == 1) {
        // The lone tab's content is shown only when its group kind is.
        const TTab tab = FTabs.value(FPageControl->widget(0));
        tab.ScrollBox->setVisible(IsTypeShown(tab.Type));
        RefreshHelp();
        return;
    }
    for (int i = 0; i < FPageControl->count(); ++i)
        FPageControl->setTabVisible(i, IsTypeShown(TabType(i)));
}

void TConfigDeviceGUIFrame::UpdateBarCaption(IConfigCtrl* ACtrl)
{
    TQxGroupBar* bar = FBars.value(ACtrl);
    if (!bar)
        return;
    QString caption = ACtrl->IGetDisplayLabel();
    const QString text = ACtrl->IGetDisplayText();
    if (!text.isEmpty())
        caption += QStringLiteral(": ") + text;
    bar->SetCaption(caption);
}

void TConfigDeviceGUIFrame::FlowRateWizardButtonClick(TDeviceConfigComboBox* ABox)
{
    int flowRate = 0;
    if (FlowRateWizardDlg().Execute(flowRate))
        ABox->ISetValue(0, QString::number(flowRate));
}

bool TConfigDeviceGUIFrame::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::Hide) {
        if (auto* scrollBar = qobject_cast<QScrollBar*>(AWatched))
            for (const TTab& tab : std::as_const(FTabs))
                if (tab.ScrollBox->verticalScrollBar() == scrollBar)
                    ScrollBoxResize(tab.ScrollBox);
    }
    return QFrame::eventFilter(AWatched, AEvent);
}

void TConfigDeviceGUIFrame::ScrollBoxResize(QScrollArea* ABox)
{
    // Room between the bars and a vertical scroll bar.
    if (QWidget* column = ABox->widget()) {
        QMargins margins = column->layout()->contentsMargins();
        margins.setRight(ABox->verticalScrollBar()->isVisibleTo(ABox) ? 8 : 0);
        column->layout()->setContentsMargins(margins);
    }
}

void TConfigDeviceGUIFrame::RefreshHelp()
{
    QWidget* sheet = FPageControl->currentWidget();
    const TTab tab = FTabs.value(sheet);
    if (tab.Column && tab.ScrollBox->isVisibleTo(FPageControl)) {
        const QVBoxLayout* column = static_cast<QVBoxLayout*>(tab.Column->layout());
        for (int i = 0; i < column->count(); ++i) {
            auto* bar = qobject_cast<TQxGroupBar*>(column->itemAt(i)->widget());
            if (bar && !bar->Collapsed()) {
                ShowSettingHelp(bar);
                return;
            }
        }
    }
    ShowHelp(QString());
}

void TConfigDeviceGUIFrame::ShowSettingHelp(TQxGroupBar* ABar)
{
    auto* ctrl = dynamic_cast<IConfigCtrl*>(ABar ? ABar->Control() : nullptr);
    if (!ctrl) {
        ShowHelp(QString());
        return;
    }
    ShowHelp(QStringLiteral("id_%1").arg(ctrl->IGetID(0)));
}

void TConfigDeviceGUIFrame::ShowHelp(const QString& AName)
{
    const QString name = AName.isEmpty() ? QStringLiteral("index") : AName;
    // The user-interface language, then English, then German.
    for (const QString& lang : {QString(), QStringLiteral("en"), QStringLiteral("de")})
        if (LoadHelpFile(lang, name))
            return;
    if (AName.isEmpty()) {
        FHelpWindow->clear();
        FHelpFile.clear();
    } else {
        ShowHelp(QString());
    }
}

bool TConfigDeviceGUIFrame::LoadHelpFile(const QString& ALang, const QString& AName)
{
    const QString fileName = Core().AppPaths().help(ALang).devices.root +
                             QStringLiteral("%1/%2.rtf").arg(FSpec->SpecProductID()).arg(AName);
    if (!QFileInfo(fileName).isFile())
        return false;
    if (QxStringUtils::SameText(fileName, FHelpFile))
        return true;
    if (!LoadHelpText(FHelpWindow, fileName))
        return false;
    FHelpFile = fileName;
    return true;
}

// The ribbon: the command bar of the main window, driven by QActions.
//
//   [app]  [quick-access bar: icon icon ...]
//   [menu] [page tab][page tab][page tab]                          [help]
//   [group: large buttons | columns of small items ][group ...] ...
//           ---------- group caption ----------
//
// Every button shows one QAction (caption, icon, enabled, checked and visible state follow
// the action). Every action put on the ribbon, into a button's menu, into the application
// menu or the quick-access bar is also added to the ribbon widget itself, so its keyboard
// shortcut works whichever page is shown (the ribbon is always visible in its window).
//
// Screen tips are a title, a description and an optional footer, always shown as plain
// text. They belong to the action (SetScreenTip) and show for every item bound to it: the
// buttons, the entries of their drop-down menus and the commands of the application menu
// (whose sub-entries show the description as their second line instead).
//
// For the accessibility bus every item is named by its caption and described by its
// screen tip; its accessibility actions do what a click does (a check mark is only ever
// changed by running the action, as with the mouse).
#pragma once

#include "UQxRecentList.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QTabBar;
class QHBoxLayout;
class QVBoxLayout;

class TRibbon;
class TRibbonPage;
class TRibbonGroup;
class TRibbonApplicationMenu;
class TRibbonQuickAccessBar;
class TRibbonScreenTip;

// Size of a button: a large button shows a 32-pixel icon above its caption (two lines at
// most) and fills a column; a small button shows a 16-pixel icon left of its caption and
// stacks with other small items, three to a column; an icon button is a small button
// without caption.
enum class TRibbonButtonSize
{
    Large,
    Small,
    Icon
};

// What a button does when clicked: runs its action; split: the upper part (large) or the
// left part (small) runs the action, the rest opens the menu; drop-down: opens the menu.
enum class TRibbonButtonKind
{
    Normal,
    Split,
    DropDown
};

// One button of the ribbon, bound to an action.
class TRibbonButton : public QToolButton
{
    Q_OBJECT
public:
    TRibbonButton(QAction* AAction, TRibbonButtonSize ASize, TRibbonButtonKind AKind, QMenu* AMenu,
                  QWidget* AParent = nullptr);
    ~TRibbonButton() override;

    QAction* Action() const { return defaultAction(); }
    TRibbonButtonSize ButtonSize() const { return FSize; }
    TRibbonButtonKind Kind() const { return FKind; }
    // Caption shown instead of the action's text; empty: the action's text.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    // The caption as shown (mnemonic ampersands removed).
    QString ShownCaption() const;
    // The part of the button that opens the menu (split buttons); empty otherwise.
    QRect MenuArea() const;
    // Opens the button's menu below it, as clicking its menu part does (split and
    // drop-down buttons); returns when the menu closes.
    void PopupMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    bool hitButton(const QPoint& APos) const override;
    void actionEvent(QActionEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    QStringList CaptionLines() const;

    TRibbonButtonSize FSize;
    TRibbonButtonKind FKind;
    QString FCaption;
};

// A group of items with its caption below them, on one page.
class TRibbonGroup : public QWidget
{
    Q_OBJECT
public:
    TRibbonGroup(TRibbon* ARibbon, const QString& ACaption, QWidget* AParent = nullptr);
    ~TRibbonGroup() override;

    QString Caption() const;
    void SetCaption(const QString& AValue);
    TRibbon* Ribbon() const { return FRibbon; }

    TRibbonButton* AddLargeButton(QAction* AAction);
    TRibbonButton* AddSmallButton(QAction* AAction);
    TRibbonButton* AddIconButton(QAction* AAction);
    // AMenu holds the entries; a menu without a parent becomes the button's. Its actions,
    // also those added later, are added to the ribbon for their shortcuts.
    TRibbonButton* AddSplitButton(QAction* AAction, QMenu* AMenu,
                                  TRibbonButtonSize ASize = TRibbonButtonSize::Large);
    TRibbonButton* AddDropDownButton(QAction* AAction, QMenu* AMenu,
                                     TRibbonButtonSize ASize = TRibbonButtonSize::Large);
    // A vertical line between two columns.
    void AddSeparator();
    // A text in the column of small items.
    QLabel* AddLabel(const QString& AText);
    // Any widget (a combo box, say) in the column of small items; the group takes it.
    void AddWidget(QWidget* AWidget);
    // The next small item starts a new column.
    void AddColumnBreak();

    QList<TRibbonButton*> Buttons() const;

private:
    TRibbonButton* AddButton(QAction* AAction, TRibbonButtonSize ASize, TRibbonButtonKind AKind,
                             QMenu* AMenu);
    void AddSmallItem(QWidget* AWidget);
    void AddLargeItem(QWidget* AWidget);

    TRibbon* FRibbon;
    QLabel* FCaptionLabel;
    QHBoxLayout* FColumns;
    QVBoxLayout* FSmallColumn = nullptr;
    int FSmallCount = 0;
    QList<TRibbonButton*> FButtons;
};

// A page of the ribbon: its groups side by side, under its tab.
class TRibbonPage : public QWidget
{
    Q_OBJECT
public:
    TRibbonPage(TRibbon* ARibbon, const QString& ACaption, QWidget* AParent = nullptr);
    ~TRibbonPage() override;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    TRibbon* Ribbon() const { return FRibbon; }

    TRibbonGroup* AddGroup(const QString& ACaption);
    QList<TRibbonGroup*> Groups() const { return FGroups; }

private:
    TRibbon* FRibbon;
    QString FCaption;
    QHBoxLayout* FLayout;
    QList<TRibbonGroup*> FGroups;
};

// The icon-only buttons above the page tabs.
class TRibbonQuickAccessBar : public QWidget
{
    Q_OBJECT
public:
    TRibbonQuickAccessBar(TRibbon* ARibbon, QWidget* AParent = nullptr);
    ~TRibbonQuickAccessBar() override;

    // Appends an icon button for AAction (QWidget::addAction is not used for this).
    TRibbonButton* AddAction(QAction* AAction);
    QList<TRibbonButton*> Buttons() const { return FButtons; }

private:
    TRibbon* FRibbon;
    QHBoxLayout* FLayout;
    QList<TRibbonButton*> FButtons;
};

// The application menu: a panel under the application button with the commands on the
// left, the recent files (or the entries of the command under the mouse) on the right and
// option commands ("Beenden") at the bottom. Entries of sub-menus show the description of
// their action's screen tip (else its status tip) as a second line.
class TRibbonApplicationMenu : public QFrame, public IQxRecentItemsBar
{
    Q_OBJECT
public:
    explicit TRibbonApplicationMenu(TRibbon* ARibbon);
    ~TRibbonApplicationMenu() override;

    // A command. With ASubMenu, pointing at it shows the menu's entries (separators
    // included) on the right; clicking it runs AAction when ASplit is set, otherwise it
    // only shows the entries. AAction may be an action without a handler that just gives
    // caption and icon. A menu without a parent becomes the application menu's.
    QAbstractButton* AddAction(QAction* AAction, QMenu* ASubMenu = nullptr, bool ASplit = false);
    void AddSeparator();
    // A command in the bottom row ("Beenden").
    QAbstractButton* AddOptionAction(QAction* AAction);

    // Heading of the recent items.
    QString RecentItemsCaption() const;
    void SetRecentItemsCaption(const QString& AValue);

    // IQxRecentItemsBar
    void ClearRecentItems() override;
    void AddRecentItem(QAction* AAction) override;
    // The recent items' actions, in order (destroyed ones drop out).
    QList<QAction*> RecentItems() const;

    // Commands of the left column, in order (separators are not listed).
    QList<QAbstractButton*> Items() const { return FItems; }
    // The buttons on the right: the recent items or the entries of the shown sub-menu.
    QList<QAbstractButton*> RightButtons() const;
    // Shows the entries of the item bound to AAction on the right (nullptr: the recent
    // items again).
    void ShowSubMenu(QAction* AAction);
    // Opens the panel below APos (global) / closes it.
    void Popup(const QPoint& AGlobalPos);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void RebuildRight();
    void RebuildRightContent();
    void RebuildRightEntries();
    void ClearRight();
    void AddRightSubEntry(QAction* AAction);

    TRibbon* FRibbon;
    QVBoxLayout* FLeft;
    QVBoxLayout* FRight;
    QHBoxLayout* FBottom;
    QLabel* FRightCaption;
    QWidget* FRightPanel;
    QList<QAbstractButton*> FItems;
    QList<QPointer<QMenu>> FItemMenus;
    QList<QPointer<QAction>> FRecent;
    QList<QAbstractButton*> FRightButtons;
    QPointer<QAction> FShownSubMenu;
    QString FRecentCaption;
};

// The ribbon.
class TRibbon : public QWidget
{
    Q_OBJECT
public:
    explicit TRibbon(QWidget* AParent = nullptr);
    ~TRibbon() override;

    // Pages, in tab order.
    TRibbonPage* AddPage(const QString& ACaption);
    int PageCount() const;
    TRibbonPage* Page(int AIndex) const;
    TRibbonPage* ActivePage() const;
    void SetActivePage(TRibbonPage* APage);
    // The page whose caption is ACaption, nullptr when none.
    TRibbonPage* PageByCaption(const QString& ACaption) const;
    QTabBar* TabBar() const { return FTabs; }

    // The button left of the tabs and its panel.
    TRibbonApplicationMenu* ApplicationMenu() const { return FApplicationMenu; }
    QAbstractButton* ApplicationButton() const;
    void SetApplicationIcon(const QIcon& AIcon);
    QIcon ApplicationIcon() const;

    TRibbonQuickAccessBar* QuickAccessBar() const { return FQuickAccessBar; }

    // The help button right of the tabs runs AAction (nullptr: no help button).
    void SetHelpAction(QAction* AAction);
    QAction* HelpAction() const { return FHelpAction; }
    QAbstractButton* HelpButton() const;

    // Caption and document name make up the window title: "document - caption", or the
    // caption alone when there is no document.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    QString DocumentName() const { return FDocumentName; }
    void SetDocumentName(const QString& AValue);
    QString WindowTitle() const;

    // Screen tips: per action; an empty title and text remove the tip. Items of actions
    // without a tip show the action's caption alone.
    static void SetScreenTip(QAction* AAction, const QString& ATitle, const QString& AText);
    static QString ScreenTipTitle(const QAction* AAction);
    static QString ScreenTipText(const QAction* AAction);
    // Footer shown under every tip that has a description (for example a hint to F1).
    QString ScreenTipFooter() const { return FScreenTipFooter; }
    void SetScreenTipFooter(const QString& AValue) { FScreenTipFooter = AValue; }
    // Shows the tip of AAction at AGlobalPos (what hovering an item does); nullptr hides.
    void ShowScreenTip(QAction* AAction, const QPoint& AGlobalPos);
    // The tip window (created on first use; nullptr before).
    TRibbonScreenTip* ScreenTip() const { return FScreenTip.data(); }
    // The action whose tip is shown; nullptr when none is.
    QAction* ScreenTipAction() const;

    // An action that shows ACaption and otherwise mirrors ATarget (icon, enabled, checked,
    // visible, status tip, screen tip) and triggers ATarget when triggered: for a menu entry
    // whose caption differs from its command's. It carries no shortcut of its own.
    static QAction* CreateAliasAction(QAction* ATarget, const QString& ACaption, QObject* AParent);

    // Adds AAction (and the actions of AMenu, also those added later) to the ribbon widget,
    // so their shortcuts work on every page. The Add... functions do this themselves.
    void RegisterAction(QAction* AAction);
    void RegisterMenu(QMenu* AMenu);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void UpdateWindowTitle();
    // Screen tips of the entries of a registered menu; true when AEvent was handled.
    bool MenuScreenTipEvent(QMenu* AMenu, QEvent* AEvent);
    void UpdateScrollButtons();
    void ScrollPage(int ADelta);
    friend class TRibbonPage;

    QTabBar* FTabs;
    QWidget* FPageViewport;
    QToolButton* FScrollLeft;
    QToolButton* FScrollRight;
    QToolButton* FApplicationButton;
    QToolButton* FHelpButton;
    QPointer<QAction> FHelpAction;
    TRibbonApplicationMenu* FApplicationMenu;
    TRibbonQuickAccessBar* FQuickAccessBar;
    QPointer<TRibbonScreenTip> FScreenTip;
    QPointer<QAction> FScreenTipAction;
    QList<TRibbonPage*> FPages;
    QString FCaption;
    QString FDocumentName;
    QString FScreenTipFooter;
};

// The screen-tip window: title (bold), description and footer, all plain text.
class TRibbonScreenTip : public QFrame
{
    Q_OBJECT
public:
    explicit TRibbonScreenTip(QWidget* AParent);
    ~TRibbonScreenTip() override;

    void SetContent(const QString& ATitle, const QString& AText, const QString& AFooter);
    QString Title() const;
    QString Text() const;
    QString Footer() const;
    QLabel* TitleLabel() const { return FTitle; }
    QLabel* TextLabel() const { return FText; }
    QLabel* FooterLabel() const { return FFooter; }

private:
    QLabel* FTitle;
    QLabel* FText;
    QWidget* FLine;
    QLabel* FFooter;
};

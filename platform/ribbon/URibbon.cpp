/*
 * Builds a ribbon toolbar out of Qt widgets. A TRibbon holds an application button that pops up a
 * two-column application menu, a quick-access bar, a tab bar and a scroll area whose pages hold
 * groups of large, small and icon buttons stacked in columns. Actions handed to groups, the
 * quick-access bar, the application menu or the help button are registered on the ribbon with
 * addAction, and their menus are watched through an event filter so that actions added later are
 * registered too. Screen tips live as dynamic properties on actions, followed through alias
 * actions to their targets, and the ribbon shows them in one shared tip window that buttons and
 * menus hide again on leave, hide or press. Accessibility interfaces, created by a factory, name
 * items by caption, describe them by screen tip and defer their actions to the event loop.
 */
#include "URibbon.h"

#include "UQxAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

namespace {

// Dynamic properties of an action that carry its screen tip, and of an alias action that
// names its target.
const char* const TipTitleProperty = "ostranaScreenTipTitle";
const char* const TipTextProperty = "ostranaScreenTipText";
const char* const AliasTargetProperty = "ostranaAliasTarget";

// Pixel sizes shared by the size hints and the paint code of the ribbon and menu buttons, so a
// change here moves both the measured size and the drawn positions together.
const int LargeIconSize = 32;
const int SmallIconSize = 16;
const int Padding = 3;
const int ArrowWidth = 9;
// A small column holds at most this many items before AddSmallItem opens a new one, and
// ContentHeight reserves room for this many small rows.
const int SmallItemsPerColumn = 3;

int SmallHeight(const QFontMetrics& AMetrics)
{
    // Row height of a small item, at least 22 pixels: a font 16 pixels high gives max(22, 22) =
    // 22, one 20 pixels high gives 26.
    return std::max(22, AMetrics.height() + 6);
}

int LargeHeight(const QFontMetrics& AMetrics)
{
    // Icon plus two caption lines with Padding between the parts: with a 16 pixel font, 3 + 32 + 3
    // + 32 + 3 = 73.
    return Padding + LargeIconSize + Padding + 2 * AMetrics.height() + Padding;
}

// Height of the items area of a group: a large button or three small items.
int ContentHeight(const QFontMetrics& AMetrics)
{
    // With a 16 pixel font this is max(73, 3 * 22 = 66) = 73, so the large button decides; with a
    // 30 pixel font it is max(101, 3 * 36 = 108), so the small rows decide.
    return std::max(LargeHeight(AMetrics), SmallItemsPerColumn * SmallHeight(AMetrics));
}

QAction* AliasTarget(const QAction* AAction)
{
    // Null when the property is unset, holds no object, or holds an object that is not a QAction.
    return qobject_cast<QAction*>(AAction->property(AliasTargetProperty).value<QObject*>());
}

TRibbon* RibbonOf(const QWidget* AWidget)
{
    // The walk starts at the parent, so a TRibbon passed in is not returned for itself; null input
    // or no TRibbon ancestor yields null.
    for (QWidget* w = AWidget ? AWidget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* ribbon = qobject_cast<TRibbon*>(w))
            return ribbon;
    }
    return nullptr;
}

QColor Blend(const QColor& AColor, int AAlpha)
{
    // Returns a copy with only the alpha replaced, giving translucent shades of palette colours
    // over whatever lies below.
    QColor c = AColor;
    c.setAlpha(AAlpha);
    return c;
}

// Fill and frame of a button part: hovered, pressed or checked.
void PaintPanel(QPainter& APainter, const QRectF& ARect, const QPalette& APalette, bool AHover, bool ADown,
                bool AChecked)
{
    // Nothing is drawn in the idle state, so an auto-raised button shows only its icon and text.
    if (!AHover && !ADown && !AChecked)
        return;
    // The fill alpha grows with the state: hover alone 0x28, checked 0x48 or 0x60 when also
    // hovered, and pressed 0x78, which overrides the others.
    int fill = 0x28;
    if (AChecked)
        fill = AHover ? 0x60 : 0x48;
    if (ADown)
        fill = 0x78;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, true);
    APainter.setPen(QPen(Blend(APalette.color(QPalette::Highlight), AChecked || ADown ? 0xC0 : 0x90), 1));
    APainter.setBrush(Blend(APalette.color(QPalette::Highlight), fill));
    // The half-pixel inset puts the one-pixel antialiased frame on whole pixels inside ARect.
    APainter.drawRoundedRect(ARect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    APainter.restore();
}

// A small filled triangle with the corners A1..A3 relative to ACentre.
void PaintTriangle(QPainter& APainter, const QPoint& ACentre, const QColor& AColor, QPointF A1, QPointF A2,
                   QPointF A3)
{
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, true);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(AColor);
    // Kept as QPointF so the fractional corner offsets are not rounded.
    const QPointF c = ACentre;
    QPainterPath path;
    path.moveTo(c + A1);
    path.lineTo(c + A2);
    path.lineTo(c + A3);
    path.closeSubpath();
    APainter.drawPath(path);
    APainter.restore();
}

void PaintArrowDown(QPainter& APainter, const QPoint& ACentre, const QColor& AColor)
{
    // Points down: a 7 pixel wide top edge 1.5 above the centre and the tip 2.5 below it.
    PaintTriangle(APainter, ACentre, AColor, {-3.5, -1.5}, {3.5, -1.5}, {0, 2.5});
}

void PaintArrowRight(QPainter& APainter, const QPoint& ACentre, const QColor& AColor)
{
    // Points right: a 7 pixel high left edge 1.5 left of the centre and the tip 2.5 to the right.
    PaintTriangle(APainter, ACentre, AColor, {-1.5, -3.5}, {-1.5, 3.5}, {2.5, 0});
}

// A thin line between groups, columns or menu parts, in a soft shade of the text colour.
class TRibbonLine : public QWidget
{
public:
    // One pixel thick across the line plus the margins there, and expanding along it; paintEvent
    // fills the rect minus the margins, so they leave blank space around the stroke and shorten it
    // at both ends.
    TRibbonLine(Qt::Orientation AOrientation, QWidget* AParent, const QMargins& AMargins = QMargins())
        : QWidget(AParent), FMargins(AMargins)
    {
        if (AOrientation == Qt::Vertical) {
            setFixedWidth(1 + AMargins.left() + AMargins.right());
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        } else {
            setFixedHeight(1 + AMargins.top() + AMargins.bottom());
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect().marginsRemoved(FMargins);
        p.fillRect(r, Blend(palette().color(QPalette::WindowText), 0x40));
    }

private:
    QMargins FMargins;
};

// The application button: the program's icon on a button in the highlight colour.
class TRibbonApplicationButton : public QToolButton
{
public:
    // The fixed width comes from sizeHint, 44, while the height stretches, since the ribbon grid
    // spans the button over the quick-access and tab rows.
    explicit TRibbonApplicationButton(QWidget* AParent) : QToolButton(AParent)
    {
        setFocusPolicy(Qt::NoFocus);
        setIconSize(QSize(24, 24));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return QSize(44, 44); }
    QSize minimumSizeHint() const override { return QSize(44, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Pressed darkens and hover lightens the highlight colour; the frame is always a darker
        // shade of the current fill.
        QColor fill = palette().color(QPalette::Highlight);
        if (isDown())
            fill = fill.darker(120);
        else if (testAttribute(Qt::WA_UnderMouse))
            fill = fill.lighter(115);
        const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(fill.darker(125), 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 5, 5);
        // Centres the icon: the widget centre minus the icon's own centre gives its top-left
        // corner.
        const QRect iconRect(QPoint(0, 0), iconSize());
        icon().paint(&p, QRect(rect().center() - iconRect.center(), iconSize()), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
};

// Takes the font by value and returns the changed copy, leaving the caller's font alone.
QFont BoldFont(QFont AFont)
{
    AFont.setBold(true);
    return AFont;
}

// A button of the application menu: a command of the left column (large icon, caption,
// arrow when it has entries), an entry of a sub-menu (large icon, bold caption,
// description below), a recent item (caption only) or an option command (small icon and
// caption). It shows its action but runs only what its owner connects to clicked().
class TRibbonMenuButton : public QToolButton
{
public:
    enum TMode
    {
        Command,
        SubEntry,
        Recent,
        Option
    };

    // The button never calls setDefaultAction; it only mirrors the action's state through Sync, so
    // a click runs only the lambda its owner connects.
    TRibbonMenuButton(QAction* AAction, TMode AMode, bool AHasSubMenu, QWidget* AParent)
        : QToolButton(AParent), FAction(AAction), FMode(AMode), FHasSubMenu(AHasSubMenu)
    {
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        // Option buttons keep their measured width so several can sit side by side in the bottom
        // row; the other modes stretch across their column.
        setSizePolicy(AMode == Option ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (AAction)
            connect(AAction, &QAction::changed, this, [this] { Sync(); });
        Sync();
    }

    QAction* Action() const { return FAction; }

    void Sync()
    {
        if (!FAction)
            return;
        // Enabled and visible follow the action; updateGeometry is needed because a changed
        // caption or visibility changes the space the layout must give.
        setEnabled(FAction->isEnabled());
        setVisible(FAction->isVisible());
        updateGeometry();
        update();
    }

    // Empty without an action, otherwise the action's text passed through QxPlainCaption.
    QString Caption() const { return FAction ? QxPlainCaption(FAction->text()) : QString(); }

    QString Description() const
    {
        if (!FAction)
            return QString();
        // The screen tip text is looked up through alias targets by TRibbon::ScreenTipText; only
        // when it is empty does the status tip serve as the description.
        const QString text = TRibbon::ScreenTipText(FAction);
        return text.isEmpty() ? FAction->statusTip() : text;
    }

    int IconSize() const { return FMode == Command || FMode == SubEntry ? LargeIconSize : SmallIconSize; }

    QSize sizeHint() const override
    {
        const QFontMetrics fm = fontMetrics();
        switch (FMode) {
        case Command:
            // Icon column, caption and an arrow column; the arrow width is reserved whether or not
            // the command has a sub-menu.
            return QSize(2 * Padding + LargeIconSize + 8 + fm.horizontalAdvance(Caption()) + 8 + ArrowWidth +
                             4,
                         LargeIconSize + 2 * Padding + 4);
        case SubEntry: {
            // The caption is measured bold, as paintEvent draws it.
            const QFontMetrics bold(BoldFont(font()));
            // The text column is at least 220 pixels wide, and the description is wrapped to that
            // same width to find its height.
            const int textWidth = std::max(bold.horizontalAdvance(Caption()), 220);
            // The height is the larger of the icon row, 32 + 6 + 4 = 42, and the description top
            // plus the wrapped description plus Padding.
            return QSize(2 * Padding + LargeIconSize + 8 + textWidth + Padding,
                         std::max(LargeIconSize + 2 * Padding + 4,
                                  DescriptionTop() + DescriptionHeight(textWidth) + Padding));
        }
        case Recent:
            // Caption width is capped at 360 pixels; longer names are elided in the middle when
            // painted.
            return QSize(2 * Padding + 8 + std::min(fm.horizontalAdvance(Caption()), 360), SmallHeight(fm));
        case Option:
            break;
        }
        // Option: small icon, gap, caption and a small right margin, two pixels taller than a
        // small row.
        return QSize(2 * Padding + SmallIconSize + 6 + fm.horizontalAdvance(Caption()) + 10,
                     SmallHeight(fm) + 2);
    }
    QSize minimumSizeHint() const override
    {
        // Recent items may shrink to 80 pixels wide; the middle elision in paintEvent keeps the
        // ends of the name visible.
        if (FMode == Recent)
            return QSize(80, sizeHint().height());
        return sizeHint();
    }

protected:
    // Just below the bold caption line, which starts at Padding + 2, with one pixel of gap;
    // paintEvent draws the description from here too.
    int DescriptionTop() const { return Padding + 2 + QFontMetrics(BoldFont(font())).height() + 1; }
    int DescriptionHeight(int AWidth) const
    {
        const QString text = Description();
        if (text.isEmpty())
            return 0;
        // Wraps the description at AWidth and returns the height it needs; an empty description
        // adds nothing to the size hint.
        return fontMetrics().boundingRect(QRect(0, 0, AWidth, 1000), Qt::TextWordWrap, text).height();
    }

    bool event(QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::ToolTip:
            // Entries of a sub-menu show their description as their second line; the
            // commands and the option commands show the screen tip of their action.
            if ((FMode == Command || FMode == Option) && FAction) {
                if (TRibbon* ribbon = RibbonOf(this))
                    ribbon->ShowScreenTip(FAction, mapToGlobal(QPoint(0, height() + 4)));
            }
            // The event is consumed in every mode, so the plain Qt tooltip never appears, not even
            // for sub-entries and recent items.
            return true;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
            // Hides the shared screen tip but then falls through, so the button still handles the
            // leave, hide or press itself.
            if (TRibbon* ribbon = RibbonOf(this))
                ribbon->ShowScreenTip(nullptr, QPoint());
            break;
        default:
            break;
        }
        return QToolButton::event(AEvent);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPalette pal = palette();
        // Hover counts only while enabled, so a disabled button gets no highlight.
        const bool hover = isEnabled() && testAttribute(Qt::WA_UnderMouse);
        PaintPanel(p, rect(), pal, hover, isDown(), false);
        const QColor textColor =
            pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        p.setPen(textColor);
        const QFontMetrics fm = fontMetrics();
        // Recent rows have no icon, so their text starts at Padding + 4; the other modes move x
        // past the icon and a 6 pixel gap below.
        int x = Padding + 4;
        if (FMode != Recent) {
            const int size = IconSize();
            const QIcon icon = FAction ? FAction->icon() : QIcon();
            // A sub-entry's icon is aligned to the top beside its bold caption; the others are
            // centred vertically.
            const int iconTop = FMode == SubEntry ? Padding + 2 : (height() - size) / 2;
            icon.paint(&p, QRect(Padding + 2, iconTop, size, size), Qt::AlignCenter,
                       isEnabled() ? QIcon::Normal : QIcon::Disabled);
            x = Padding + 2 + size + 6;
        }
        // The text stops before the arrow column when a sub-menu arrow is drawn.
        const int right = width() - Padding - (FHasSubMenu ? ArrowWidth + 4 : 0);
        switch (FMode) {
        case SubEntry: {
            p.setFont(BoldFont(font()));
            const QFontMetrics bold(p.font());
            p.drawText(QRect(x, Padding + 2, right - x, bold.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       bold.elidedText(Caption(), Qt::ElideRight, right - x));
            p.setFont(font());
            p.drawText(QRect(x, DescriptionTop(), right - x, height() - DescriptionTop()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Description());
            break;
        }
        case Recent:
            p.drawText(QRect(x, 0, right - x, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(Caption(), Qt::ElideMiddle, right - x));
            break;
        default:
            p.drawText(QRect(x, 0, right - x, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(Caption(), Qt::ElideRight, right - x));
            break;
        }
        if (FHasSubMenu)
            PaintArrowRight(p, QPoint(width() - Padding - ArrowWidth / 2 - 2, height() / 2), textColor);
    }

private:
    // A deleted action leaves this null, and every use checks it first.
    QPointer<QAction> FAction;
    TMode FMode;
    bool FHasSubMenu;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Accessibility: every item of the ribbon is named by its caption and described by its
// screen tip, and its accessibility actions do what a click does. The actions run after
// the call has returned, so a dialog that a command opens does not hold the caller.

namespace {

// Runs AClick on AWidget once control is back in the event loop, when the widget still
// exists and is enabled.
template <typename TWidget> void ClickLater(TWidget* AWidget, void (TWidget::*AClick)())
{
    // The timer has AWidget as context, so the call is dropped when the widget dies first; the
    // QPointer and the enabled check cover the state at the moment the timer fires.
    QPointer<TWidget> widget(AWidget);
    QTimer::singleShot(0, AWidget, [widget, AClick] {
        if (widget && widget->isEnabled())
            ((*widget).*AClick)();
    });
}

QString ShortcutText(const QAction* AAction)
{
    // NativeText gives the platform's spelling of the shortcut; empty for a null action or one
    // without a shortcut.
    return AAction ? AAction->shortcut().toString(QKeySequence::NativeText) : QString();
}

// A button of a ribbon page or of the quick-access bar. Toggling a check mark runs the
// action, as a click does: the action's handler decides about the mark.
class TRibbonButtonAccessible : public QAccessibleWidget
{
public:
    explicit TRibbonButtonAccessible(TRibbonButton* AButton) : QAccessibleWidget(AButton, QAccessible::Button)
    {
    }

    TRibbonButton* Button() const { return static_cast<TRibbonButton*>(widget()); }
    // A Normal button reports no menu even if one is set on the QToolButton; the other kinds
    // expose it.
    QMenu* Menu() const { return Button()->Kind() == TRibbonButtonKind::Normal ? nullptr : Button()->menu(); }

    QAccessible::Role role() const override
    {
        if (Menu())
            return QAccessible::ButtonMenu;
        // A checkable button without a menu presents itself as a check box, so its checked state
        // is read out.
        return Button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }

    QString text(QAccessible::Text AText) const override
    {
        switch (AText) {
        case QAccessible::Name:
            // An explicit accessible name wins; otherwise the caption the button actually shows.
            return widget()->accessibleName().isEmpty() ? Button()->ShownCaption()
                                                        : widget()->accessibleName();
        case QAccessible::Description:
            // An explicit description wins; otherwise the screen tip text of the action, which may
            // come from an alias target.
            return widget()->accessibleDescription().isEmpty() ? TRibbon::ScreenTipText(Button()->Action())
                                                               : widget()->accessibleDescription();
        case QAccessible::Accelerator:
            return ShortcutText(Button()->Action());
        default:
            return QAccessibleWidget::text(AText);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        if (Button()->isCheckable()) {
            result.checkable = true;
            result.checked = Button()->isChecked();
        }
        result.pressed = Button()->isDown();
        result.hasPopup = Menu() != nullptr;
        return result;
    }

    // The menu, when there is one, is the only child, at index 0; child and indexOfChild keep to
    // that same index.
    int childCount() const override { return Menu() ? 1 : 0; }
    QAccessibleInterface* child(int AIndex) const override
    {
        return AIndex == 0 && Menu() ? QAccessible::queryAccessibleInterface(Menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        return Menu() && AChild && AChild->object() == Menu() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        QStringList names;
        // A DropDown button only opens its menu, so it lists no press action, though doAction
        // still maps press to the popup for it.
        if (Button()->Kind() != TRibbonButtonKind::DropDown)
            names << pressAction();
        if (Button()->isCheckable())
            names << toggleAction();
        if (Menu())
            names << showMenuAction();
        return names;
    }

    void doAction(const QString& AName) override
    {
        if (!widget()->isEnabled())
            return;
        // Show-menu, and press on a DropDown, open the menu through PopupMenu, deferred like the
        // other actions so this call returns before the menu runs.
        if (AName == showMenuAction() ||
            (AName == pressAction() && Button()->Kind() == TRibbonButtonKind::DropDown))
            ClickLater(Button(), &TRibbonButton::PopupMenu);
        else if (AName == pressAction() || AName == toggleAction())
            ClickLater<QAbstractButton>(Button(), &QAbstractButton::click);
    }

    QStringList keyBindingsForAction(const QString& AName) const override
    {
        // Only the press action has a key binding, the action's shortcut, and only when one is
        // set.
        if (AName == pressAction() && !ShortcutText(Button()->Action()).isEmpty())
            return {ShortcutText(Button()->Action())};
        return {};
    }
};

// A command, a sub-entry, a recent file or an option command of the application menu.
class TRibbonMenuButtonAccessible : public QAccessibleWidget
{
public:
    explicit TRibbonMenuButtonAccessible(TRibbonMenuButton* AButton)
        : QAccessibleWidget(AButton, QAccessible::MenuItem)
    {
    }

    TRibbonMenuButton* Button() const { return static_cast<TRibbonMenuButton*>(widget()); }

    QString text(QAccessible::Text AText) const override
    {
        switch (AText) {
        case QAccessible::Name:
            return Button()->Caption();
        case QAccessible::Description:
            return Button()->Description();
        case QAccessible::Accelerator:
            return ShortcutText(Button()->Action());
        default:
            return QAccessibleWidget::text(AText);
        }
    }

    QStringList actionNames() const override
    {
        // A disabled item offers no actions; an enabled one offers only press.
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList();
    }

    void doAction(const QString& AName) override
    {
        // No enabled check here; ClickLater checks it when the timer fires.
        if (AName == pressAction())
            ClickLater<QAbstractButton>(Button(), &QAbstractButton::click);
    }
};

// The application button: a menu button named by the ribbon's caption whose child is the
// application menu (a window of its own, which the window list of the accessibility bus
// does not show).
class TRibbonApplicationButtonAccessible : public QAccessibleWidget
{
public:
    explicit TRibbonApplicationButtonAccessible(QAbstractButton* AButton)
        : QAccessibleWidget(AButton, QAccessible::ButtonMenu)
    {
    }

    // The application button is created with the ribbon as its parent, so this cast finds the
    // ribbon.
    TRibbon* Ribbon() const { return qobject_cast<TRibbon*>(widget()->parentWidget()); }

    QString text(QAccessible::Text AText) const override
    {
        // Without an explicit accessible name the button is named after the ribbon's caption.
        if (AText == QAccessible::Name && widget()->accessibleName().isEmpty() && Ribbon())
            return Ribbon()->Caption();
        return QAccessibleWidget::text(AText);
    }

    QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        result.hasPopup = true;
        // Expanded tracks whether the popup menu is on screen.
        result.expanded = Ribbon() && Ribbon()->ApplicationMenu()->isVisible();
        return result;
    }

    int childCount() const override { return Ribbon() ? 1 : 0; }
    QAccessibleInterface* child(int AIndex) const override
    {
        // The popup menu is reported as the button's only child, at index 0, matching
        // indexOfChild.
        return AIndex == 0 && Ribbon() ? QAccessible::queryAccessibleInterface(Ribbon()->ApplicationMenu())
                                       : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        return Ribbon() && AChild && AChild->object() == Ribbon()->ApplicationMenu() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        // Press and show-menu both open the application menu through a click on the button.
        return widget()->isEnabled() ? QStringList{pressAction(), showMenuAction()} : QStringList();
    }

    void doAction(const QString& AName) override
    {
        if (AName == pressAction() || AName == showMenuAction())
            ClickLater<QAbstractButton>(static_cast<QAbstractButton*>(widget()), &QAbstractButton::click);
    }
};

// The application menu, a child of the application button.
class TRibbonApplicationMenuAccessible : public QAccessibleWidget
{
public:
    explicit TRibbonApplicationMenuAccessible(TRibbonApplicationMenu* AMenu)
        : QAccessibleWidget(AMenu, QAccessible::PopupMenu)
    {
    }

    QAccessibleInterface* parent() const override
    {
        // The menu is a popup window parented to the ribbon; reporting the application button as
        // its parent matches the button naming the menu as its child.
        if (auto* ribbon = qobject_cast<TRibbon*>(widget()->parentWidget()))
            return QAccessible::queryAccessibleInterface(ribbon->ApplicationButton());
        return QAccessibleWidget::parent();
    }
};

QAccessibleInterface* RibbonAccessibleFactory(const QString& AClassName, QObject* AObject)
{
    // Dispatches on the class name Qt reports for the object; a null result leaves the object to
    // other factories.
    if (AClassName == QLatin1String("TRibbonButton"))
        return new TRibbonButtonAccessible(static_cast<TRibbonButton*>(AObject));
    if (AClassName == QLatin1String("TRibbonApplicationMenu"))
        return new TRibbonApplicationMenuAccessible(static_cast<TRibbonApplicationMenu*>(AObject));
    // The two file-local buttons have no Q_OBJECT, so their meta-object names them QToolButton,
    // and dynamic_cast tells them apart from any other tool button.
    if (AClassName == QLatin1String("QToolButton")) {
        if (auto* button = dynamic_cast<TRibbonMenuButton*>(AObject))
            return new TRibbonMenuButtonAccessible(button);
        if (auto* button = dynamic_cast<TRibbonApplicationButton*>(AObject))
            return new TRibbonApplicationButtonAccessible(button);
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TRibbonButton

TRibbonButton::TRibbonButton(QAction* AAction, TRibbonButtonSize ASize, TRibbonButtonKind AKind, QMenu* AMenu,
                             QWidget* AParent)
    : QToolButton(AParent), FSize(ASize), FKind(AKind)
{
    // No focus, with mouse tracking so hover repaints follow the cursor, and a fixed size taken
    // from sizeHint.
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Large puts text under the icon, Icon shows only the icon, and Small puts text beside it;
    // paintEvent draws the parts itself.
    setToolButtonStyle(ASize == TRibbonButtonSize::Large  ? Qt::ToolButtonTextUnderIcon
                       : ASize == TRibbonButtonSize::Icon ? Qt::ToolButtonIconOnly
                                                          : Qt::ToolButtonTextBesideIcon);
    // A Normal button ignores the menu entirely; for the other kinds a menu without a parent is
    // adopted, and passing its window flags keeps it a popup window.
    if (AMenu && AKind != TRibbonButtonKind::Normal) {
        if (!AMenu->parent())
            AMenu->setParent(this, AMenu->windowFlags());
        setMenu(AMenu);
    }
    // Split and DropDown get Qt's popup modes, though mousePressEvent opens their menus itself
    // before QToolButton would.
    setPopupMode(AKind == TRibbonButtonKind::Split      ? QToolButton::MenuButtonPopup
                 : AKind == TRibbonButtonKind::DropDown ? QToolButton::InstantPopup
                                                        : QToolButton::DelayedPopup);
    if (AAction) {
        // setDefaultAction takes text, icon and check state from the action; a hidden action hides
        // the button at once, and actionEvent keeps visibility in step later.
        setDefaultAction(AAction);
        if (!AAction->isVisible())
            setVisible(false);
    }
}

TRibbonButton::~TRibbonButton() = default;

void TRibbonButton::SetCaption(const QString& AValue)
{
    // An unchanged caption returns early to spare a relayout.
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    updateGeometry();
    update();
}

QString TRibbonButton::ShownCaption() const
{
    // A caption set with SetCaption wins over the action's text, which wins over the button's own
    // text.
    if (!FCaption.isEmpty())
        return QxPlainCaption(FCaption);
    return Action() ? QxPlainCaption(Action()->text()) : QxPlainCaption(text());
}

QStringList TRibbonButton::CaptionLines() const
{
    const QString caption = ShownCaption();
    if (FSize != TRibbonButtonSize::Large)
        return {caption};
    // A large button breaks its caption at the space that makes the wider line narrowest,
    // when the caption is wider than the icon area.
    const QFontMetrics fm = fontMetrics();
    // No break when the caption fits in icon width plus 16, that is 48 pixels, or has no space to
    // break at.
    if (fm.horizontalAdvance(caption) <= LargeIconSize + 16 || !caption.contains(QLatin1Char(' ')))
        return {caption};
    int bestWidth = fm.horizontalAdvance(caption);
    QStringList best{caption};
    for (qsizetype i = caption.indexOf(QLatin1Char(' ')); i >= 0;
         i = caption.indexOf(QLatin1Char(' '), i + 1)) {
        const QString first = caption.left(i);
        const QString second = caption.mid(i + 1);
        int secondWidth = fm.horizontalAdvance(second);
        // The second line also carries the drop-down arrow, so its width includes ArrowWidth + 2,
        // as paintEvent draws it.
        if (FKind != TRibbonButtonKind::Normal)
            secondWidth += ArrowWidth + 2;
        const int width = std::max(fm.horizontalAdvance(first), secondWidth);
        if (width < bestWidth) {
            bestWidth = width;
            best = QStringList{first, second};
        }
    }
    return best;
}

QSize TRibbonButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const bool hasArrow = FKind != TRibbonButtonKind::Normal;
    switch (FSize) {
    case TRibbonButtonSize::Large: {
        const QStringList lines = CaptionLines();
        int textWidth = 0;
        for (int i = 0; i < lines.size(); ++i) {
            int w = fm.horizontalAdvance(lines.at(i));
            if (hasArrow && i == 1)
                w += ArrowWidth + 2;
            textWidth = std::max(textWidth, w);
        }
        // A one-line caption with an arrow puts the arrow alone on the second line, so the text
        // area is at least ArrowWidth wide.
        if (hasArrow && lines.size() == 1)
            textWidth = std::max(textWidth, ArrowWidth);
        // At least 42 pixels wide around the icon; the height stays LargeHeight whether the
        // caption has one line or two.
        return QSize(std::max(LargeIconSize + 10, textWidth + 2 * Padding + 6), LargeHeight(fm));
    }
    case TRibbonButtonSize::Small: {
        int w = Padding + SmallIconSize + 4 + fm.horizontalAdvance(ShownCaption()) + 5;
        if (hasArrow)
            w += ArrowWidth + (FKind == TRibbonButtonKind::Split ? 6 : 2);
        return QSize(w, SmallHeight(fm));
    }
    case TRibbonButtonSize::Icon:
        break;
    }
    const int h = SmallHeight(fm);
    // Icon-only buttons are square at the small row height, widened by the arrow when they have a
    // menu.
    return QSize(hasArrow ? h + ArrowWidth + 2 : h, h);
}

QSize TRibbonButton::minimumSizeHint() const
{
    // The minimum equals the hint, so layouts never squeeze a button below its measured size.
    return sizeHint();
}

QRect TRibbonButton::MenuArea() const
{
    // Only split buttons have a separate menu part; for the others this is an empty rect that
    // contains no point.
    if (FKind != TRibbonButtonKind::Split)
        return QRect();
    if (FSize == TRibbonButtonSize::Large) {
        // For a large button the whole strip from just below the icon down, caption included, is
        // the menu part: with Padding 3 it starts at 36.
        const int top = Padding + LargeIconSize + 1;
        return QRect(0, top, width(), height() - top);
    }
    // For small and icon buttons the menu part is the rightmost ArrowWidth + 6 = 15 pixels.
    const int w = ArrowWidth + 6;
    return QRect(width() - w, 0, w, height());
}

bool TRibbonButton::hitButton(const QPoint& APos) const
{
    if (!rect().contains(APos))
        return false;
    // A press in the menu part is no hit, so QAbstractButton never triggers the action there.
    return FKind != TRibbonButtonKind::Split || !MenuArea().contains(APos);
}

void TRibbonButton::PopupMenu()
{
    if (!isEnabled() || !menu() || FKind == TRibbonButtonKind::Normal)
        return;
    // Hides any screen tip, then marks the menu open for paintEvent before running it.
    if (TRibbon* ribbon = RibbonOf(this))
        ribbon->ShowScreenTip(nullptr, QPoint());
    setProperty("ostranaMenuOpen", true);
    update();
    QPointer<TRibbonButton> self(this);
    // The menu runs here; the QPointer check afterwards covers a command chosen in the menu that
    // deletes this button.
    showMenu();
    if (self) {
        setProperty("ostranaMenuOpen", false);
        update();
    }
}

void TRibbonButton::mousePressEvent(QMouseEvent* AEvent)
{
    // A left press anywhere on a DropDown, or in a Split's menu part, opens the menu at once and
    // is not passed on, so the button never goes down.
    if (AEvent->button() == Qt::LeftButton && isEnabled() && menu() &&
        (FKind == TRibbonButtonKind::DropDown ||
         (FKind == TRibbonButtonKind::Split && MenuArea().contains(AEvent->position().toPoint())))) {
        PopupMenu();
        return;
    }
    // QToolButton's own press handling is skipped, so its own timed or arrow popup never starts;
    // QAbstractButton handles the press as a plain button.
    QAbstractButton::mousePressEvent(AEvent);
}

void TRibbonButton::actionEvent(QActionEvent* AEvent)
{
    QToolButton::actionEvent(AEvent);
    // Only the default action's changes matter; isHidden equal to the action's visibility means
    // the two disagree, so the button is shown or hidden to match.
    if (AEvent->type() == QEvent::ActionChanged && AEvent->action() == defaultAction()) {
        const bool visible = AEvent->action()->isVisible();
        if (isHidden() == visible)
            setVisible(visible);
        updateGeometry();
        update();
    }
}

bool TRibbonButton::event(QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ToolTip:
        // Without a TRibbon ancestor the event falls through to the plain Qt tooltip.
        if (TRibbon* ribbon = RibbonOf(this)) {
            ribbon->ShowScreenTip(Action(), mapToGlobal(QPoint(0, height() + 4)));
            return true;
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        if (TRibbon* ribbon = RibbonOf(this))
            ribbon->ShowScreenTip(nullptr, QPoint());
        // Repaints so the hover highlight goes away.
        update();
        break;
    case QEvent::MouseMove:
        // Split buttons repaint on every move because which part is highlighted depends on where
        // the cursor is.
        if (FKind == TRibbonButtonKind::Split)
            update();
        break;
    default:
        break;
    }
    return QToolButton::event(AEvent);
}

void TRibbonButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    const bool enabled = isEnabled();
    const bool hover = enabled && testAttribute(Qt::WA_UnderMouse);
    // Set by PopupMenu while the menu runs.
    const bool menuOpen = property("ostranaMenuOpen").toBool();
    // A DropDown button looks pressed as long as its menu is open.
    const bool down = isDown() || (menuOpen && FKind == TRibbonButtonKind::DropDown);
    const bool checked = isChecked();
    const QRect menuArea = MenuArea();

    if (FKind == TRibbonButtonKind::Split) {
        // Paint events carry no mouse position, so the cursor is read and mapped here.
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        const bool overMenu = menuArea.contains(mouse);
        // The action part is whatever the menu part leaves: above it for large buttons, left of it
        // for the others.
        const QRect actionArea = FSize == TRibbonButtonSize::Large ? QRect(0, 0, width(), menuArea.top())
                                                                   : QRect(0, 0, menuArea.left(), height());
        if (hover || menuOpen || down || checked) {
            // The whole button lightly, the part under the mouse (or pressed) strongly.
            PaintPanel(p, rect(), pal, true, false, false);
            if (menuOpen || (hover && overMenu))
                PaintPanel(p, menuArea, pal, true, menuOpen, false);
            else
                PaintPanel(p, actionArea, pal, hover, down, checked);
        }
    } else {
        PaintPanel(p, rect(), pal, hover, down, checked);
    }

    const QIcon::Mode mode = !enabled ? QIcon::Disabled : (hover ? QIcon::Active : QIcon::Normal);
    const QIcon::State state = checked ? QIcon::On : QIcon::Off;
    const QColor textColor = pal.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QFontMetrics fm = fontMetrics();
    const bool hasArrow = FKind != TRibbonButtonKind::Normal;
    p.setPen(textColor);

    switch (FSize) {
    case TRibbonButtonSize::Large: {
        // The large icon is centred horizontally at the top.
        icon().paint(&p, QRect((width() - LargeIconSize) / 2, Padding, LargeIconSize, LargeIconSize),
                     Qt::AlignCenter, mode, state);
        const QStringList lines = CaptionLines();
        const int lineHeight = fm.height();
        int y = Padding + LargeIconSize + Padding;
        for (int i = 0; i < lines.size(); ++i) {
            // With an arrow the second line is drawn below together with the arrow instead of in
            // this loop.
            if (hasArrow && i == 1)
                break;
            p.drawText(QRect(0, y, width(), lineHeight),
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, lines.at(i));
            y += lineHeight;
        }
        if (hasArrow) {
            // The arrow follows the second line, or stands alone on it.
            if (lines.size() == 2) {
                const int w = fm.horizontalAdvance(lines.at(1));
                // Centres the second line and the arrow as one block: the text starts half of the
                // leftover width in.
                const int x = (width() - w - ArrowWidth - 2) / 2;
                p.drawText(QRect(x, y, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                           lines.at(1));
                PaintArrowDown(p, QPoint(x + w + 2 + ArrowWidth / 2, y + lineHeight / 2 + 1), textColor);
            } else {
                // A one-line caption puts the arrow alone, centred, on the line below it.
                PaintArrowDown(p, QPoint(width() / 2, y + lineHeight / 2 + 1), textColor);
            }
        }
        break;
    }
    case TRibbonButtonSize::Small:
    case TRibbonButtonSize::Icon: {
        const int iconTop = (height() - SmallIconSize) / 2;
        // An icon-only button centres its icon, unless it has an arrow; then the icon sits at the
        // left as on small buttons.
        const int iconLeft = FSize == TRibbonButtonSize::Icon
                                 ? (hasArrow ? Padding + 1 : (width() - SmallIconSize) / 2)
                                 : Padding + 1;
        icon().paint(&p, QRect(iconLeft, iconTop, SmallIconSize, SmallIconSize), Qt::AlignCenter, mode,
                     state);
        int right = width();
        if (hasArrow) {
            const int arrowLeft = width() - ArrowWidth - (FKind == TRibbonButtonKind::Split ? 4 : 2);
            PaintArrowDown(p, QPoint(arrowLeft + ArrowWidth / 2, height() / 2 + 1), textColor);
            // The caption ends where the menu part starts on split buttons and at the arrow on
            // drop-downs.
            right = FKind == TRibbonButtonKind::Split ? menuArea.left() : arrowLeft;
        }
        if (FSize == TRibbonButtonSize::Small) {
            const int x = iconLeft + SmallIconSize + 4;
            p.drawText(QRect(x, 0, right - x, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownCaption());
        }
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------
// TRibbonGroup

TRibbonGroup::TRibbonGroup(TRibbon* ARibbon, const QString& ACaption, QWidget* AParent)
    : QWidget(AParent), FRibbon(ARibbon)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 1);
    outer->setSpacing(1);
    auto* content = new QWidget(this);
    // A fixed height, so every group has the same item area whatever it holds.
    content->setFixedHeight(ContentHeight(fontMetrics()));
    FColumns = new QHBoxLayout(content);
    FColumns->setContentsMargins(0, 0, 0, 0);
    FColumns->setSpacing(1);
    outer->addWidget(content);
    FCaptionLabel = new QLabel(this);
    FCaptionLabel->setTextFormat(Qt::PlainText);
    FCaptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QPalette pal = FCaptionLabel->palette();
    // The caption is drawn a little darker than disabled text.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText).darker(125));
    FCaptionLabel->setPalette(pal);
    outer->addWidget(FCaptionLabel);
    SetCaption(ACaption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

TRibbonGroup::~TRibbonGroup() = default;

QString TRibbonGroup::Caption() const
{
    return FCaptionLabel->text();
}

void TRibbonGroup::SetCaption(const QString& AValue)
{
    FCaptionLabel->setText(AValue);
    // The minimum width is the caption plus 12, so the group never becomes narrower than its
    // caption.
    FCaptionLabel->setMinimumWidth(FCaptionLabel->fontMetrics().horizontalAdvance(AValue) + 12);
}

TRibbonButton* TRibbonGroup::AddButton(QAction* AAction, TRibbonButtonSize ASize, TRibbonButtonKind AKind,
                                       QMenu* AMenu)
{
    auto* button = new TRibbonButton(AAction, ASize, AKind, AMenu, this);
    // With a ribbon the action is added to it, and the menu with all actions in it and its
    // sub-menus is registered and watched; without one nothing is registered.
    if (FRibbon) {
        if (AAction)
            FRibbon->RegisterAction(AAction);
        if (AMenu)
            FRibbon->RegisterMenu(AMenu);
    }
    // Large buttons take a column of their own; small and icon buttons are stacked in small
    // columns.
    if (ASize == TRibbonButtonSize::Large)
        AddLargeItem(button);
    else
        AddSmallItem(button);
    FButtons << button;
    return button;
}

TRibbonButton* TRibbonGroup::AddLargeButton(QAction* AAction)
{
    return AddButton(AAction, TRibbonButtonSize::Large, TRibbonButtonKind::Normal, nullptr);
}

TRibbonButton* TRibbonGroup::AddSmallButton(QAction* AAction)
{
    return AddButton(AAction, TRibbonButtonSize::Small, TRibbonButtonKind::Normal, nullptr);
}

TRibbonButton* TRibbonGroup::AddIconButton(QAction* AAction)
{
    return AddButton(AAction, TRibbonButtonSize::Icon, TRibbonButtonKind::Normal, nullptr);
}

TRibbonButton* TRibbonGroup::AddSplitButton(QAction* AAction, QMenu* AMenu, TRibbonButtonSize ASize)
{
    return AddButton(AAction, ASize, TRibbonButtonKind::Split, AMenu);
}

TRibbonButton* TRibbonGroup::AddDropDownButton(QAction* AAction, QMenu* AMenu, TRibbonButtonSize ASize)
{
    return AddButton(AAction, ASize, TRibbonButtonKind::DropDown, AMenu);
}

void TRibbonGroup::AddSeparator()
{
    // Ends the open small column, so the next small item starts a new column after the line.
    FSmallColumn = nullptr;
    FColumns->addWidget(new TRibbonLine(Qt::Vertical, this, QMargins(3, 4, 3, 4)));
}

QLabel* TRibbonGroup::AddLabel(const QString& AText)
{
    auto* label = new QLabel(AText, this);
    label->setTextFormat(Qt::PlainText);
    // The same height as a small button row, so labels line up with the buttons beside them.
    label->setFixedHeight(SmallHeight(fontMetrics()));
    label->setIndent(Padding);
    AddSmallItem(label);
    return label;
}

void TRibbonGroup::AddWidget(QWidget* AWidget)
{
    // Reparented to the group before it is placed in a small column.
    AWidget->setParent(this);
    AddSmallItem(AWidget);
}

void TRibbonGroup::AddColumnBreak()
{
    // The next small item starts a fresh column even if the current one has room.
    FSmallColumn = nullptr;
}

QList<TRibbonButton*> TRibbonGroup::Buttons() const
{
    return FButtons;
}

void TRibbonGroup::AddLargeItem(QWidget* AWidget)
{
    // Large items also end the open small column, so small items after a large one do not join the
    // column before it.
    FSmallColumn = nullptr;
    FColumns->addWidget(AWidget, 0, Qt::AlignTop);
}

void TRibbonGroup::AddSmallItem(QWidget* AWidget)
{
    // A new column is opened when none is open or the open one already holds three items; its
    // trailing stretch keeps the items at the top.
    if (!FSmallColumn || FSmallCount >= SmallItemsPerColumn) {
        auto* column = new QWidget(this);
        FSmallColumn = new QVBoxLayout(column);
        FSmallColumn->setContentsMargins(0, 0, 0, 0);
        FSmallColumn->setSpacing(0);
        FSmallColumn->addStretch(1);
        FColumns->addWidget(column);
        FSmallCount = 0;
    }
    if (qobject_cast<TRibbonButton*>(AWidget) || qobject_cast<QLabel*>(AWidget)) {
        // Inserts before the trailing stretch, which is always the last item of the column.
        FSmallColumn->insertWidget(FSmallColumn->count() - 1, AWidget, 0, Qt::AlignLeft);
    } else {
        // Another widget (a combo box) sits in the middle of a row, or takes the rows it needs.
        auto* holder = new QWidget(this);
        // The holder is at least one row high and counts as one item, however tall the widget
        // inside it is.
        holder->setMinimumHeight(SmallHeight(fontMetrics()));
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(Padding, 0, Padding, 0);
        layout->addWidget(AWidget, 0, Qt::AlignVCenter);
        FSmallColumn->insertWidget(FSmallColumn->count() - 1, holder, 0, Qt::AlignLeft);
    }
    ++FSmallCount;
}

// ---------------------------------------------------------------------------------------
// TRibbonPage

TRibbonPage::TRibbonPage(TRibbon* ARibbon, const QString& ACaption, QWidget* AParent)
    : QWidget(AParent), FRibbon(ARibbon), FCaption(ACaption)
{
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(4, 2, 4, 1);
    FLayout->setSpacing(0);
    // The trailing stretch keeps the groups packed to the left; AddGroup inserts before it.
    FLayout->addStretch(1);
}

TRibbonPage::~TRibbonPage() = default;

void TRibbonPage::SetCaption(const QString& AValue)
{
    FCaption = AValue;
    if (FRibbon) {
        // The tab index equals the page index, since AddPage appends the page and its tab
        // together.
        const int index = FRibbon->FPages.indexOf(this);
        if (index >= 0)
            FRibbon->FTabs->setTabText(index, AValue);
    }
}

TRibbonGroup* TRibbonPage::AddGroup(const QString& ACaption)
{
    auto* group = new TRibbonGroup(FRibbon, ACaption, this);
    // Each group is followed by a vertical line, the last one too, both inserted before the
    // stretch.
    FLayout->insertWidget(FLayout->count() - 1, group);
    FLayout->insertWidget(FLayout->count() - 1, new TRibbonLine(Qt::Vertical, this, QMargins(1, 3, 1, 3)));
    FGroups << group;
    return group;
}

// ---------------------------------------------------------------------------------------
// TRibbonQuickAccessBar

TRibbonQuickAccessBar::TRibbonQuickAccessBar(TRibbon* ARibbon, QWidget* AParent)
    : QWidget(AParent), FRibbon(ARibbon)
{
    FLayout = new QHBoxLayout(this);
    FLayout->setContentsMargins(2, 0, 2, 0);
    FLayout->setSpacing(0);
}

TRibbonQuickAccessBar::~TRibbonQuickAccessBar() = default;

TRibbonButton* TRibbonQuickAccessBar::AddAction(QAction* AAction)
{
    // Quick-access buttons are icon-only plain buttons without menus.
    auto* button =
        new TRibbonButton(AAction, TRibbonButtonSize::Icon, TRibbonButtonKind::Normal, nullptr, this);
    FLayout->addWidget(button);
    // Registered on the ribbon like the actions of the pages.
    if (FRibbon && AAction)
        FRibbon->RegisterAction(AAction);
    FButtons << button;
    return button;
}

// ---------------------------------------------------------------------------------------
// TRibbonApplicationMenu

TRibbonApplicationMenu::TRibbonApplicationMenu(TRibbon* ARibbon)
    : QFrame(ARibbon, Qt::Popup), FRibbon(ARibbon), FRecentCaption(tr("Zuletzt verwendete Dateien"))
{
    // The Qt::Popup flag in the initializer makes the menu a top-level popup window owned by the
    // ribbon, closing when the user clicks outside it; QFrame draws no frame, paintEvent draws the
    // border.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    outer->addLayout(columns, 1);

    auto* left = new QWidget(this);
    FLeft = new QVBoxLayout(left);
    FLeft->setContentsMargins(4, 4, 4, 4);
    FLeft->setSpacing(1);
    // Left-column entries and separators are inserted before this stretch.
    FLeft->addStretch(1);
    columns->addWidget(left);
    columns->addWidget(new TRibbonLine(Qt::Vertical, this));

    FRightPanel = new QWidget(this);
    FRightPanel->setAutoFillBackground(true);
    FRightPanel->setBackgroundRole(QPalette::Base);
    // The right panel is at least 300 pixels wide, even when it lists nothing.
    FRightPanel->setMinimumWidth(300);
    auto* rightOuter = new QVBoxLayout(FRightPanel);
    rightOuter->setContentsMargins(0, 0, 0, 4);
    rightOuter->setSpacing(2);
    FRightCaption = new QLabel(FRightPanel);
    FRightCaption->setTextFormat(Qt::PlainText);
    FRightCaption->setFont(BoldFont(FRightCaption->font()));
    FRightCaption->setContentsMargins(8, 5, 8, 5);
    FRightCaption->setAutoFillBackground(true);
    FRightCaption->setBackgroundRole(QPalette::Window);
    rightOuter->addWidget(FRightCaption);
    FRight = new QVBoxLayout;
    FRight->setContentsMargins(4, 0, 4, 0);
    FRight->setSpacing(1);
    rightOuter->addLayout(FRight);
    // The stretch below the entries keeps them at the top of the panel.
    rightOuter->addStretch(1);
    columns->addWidget(FRightPanel, 1);

    auto* bottomPanel = new QWidget(this);
    FBottom = new QHBoxLayout(bottomPanel);
    FBottom->setContentsMargins(4, 3, 4, 3);
    FBottom->setSpacing(4);
    FBottom->addStretch(1);
    outer->addWidget(new TRibbonLine(Qt::Horizontal, this));
    outer->addWidget(bottomPanel);
    // Fills the right panel with the recent list before the first popup.
    RebuildRight();
}

TRibbonApplicationMenu::~TRibbonApplicationMenu() = default;

QAbstractButton* TRibbonApplicationMenu::AddAction(QAction* AAction, QMenu* ASubMenu, bool ASplit)
{
    // The arrow is shown whenever a sub-menu is given, split entries included.
    auto* button = new TRibbonMenuButton(AAction, TRibbonMenuButton::Command, ASubMenu != nullptr, this);
    // The menu watches each entry for Enter, to switch the right panel when the mouse moves onto
    // it.
    button->installEventFilter(this);
    FLeft->insertWidget(FLeft->count() - 1, button);
    // FItems and FItemMenus are parallel: entry i and its sub-menu share an index, which
    // ShowSubMenu, RebuildRightEntries and eventFilter rely on.
    FItems << button;
    FItemMenus << QPointer<QMenu>(ASubMenu);
    // A sub-menu without a parent is adopted and keeps its window flags, like the menus of ribbon
    // buttons.
    if (ASubMenu && !ASubMenu->parent())
        ASubMenu->setParent(this, ASubMenu->windowFlags());
    if (FRibbon) {
        // A plain sub-menu entry's own action is not registered, since its click only opens the
        // sub-menu; a split entry's action runs and is registered.
        if (AAction && (!ASubMenu || ASplit))
            FRibbon->RegisterAction(AAction);
        if (ASubMenu)
            FRibbon->RegisterMenu(ASubMenu);
    }
    QPointer<QAction> action(AAction);
    connect(button, &QAbstractButton::clicked, this, [this, action, ASubMenu, ASplit] {
        // The QPointer makes a click on an entry whose action is gone do nothing.
        if (!action)
            return;
        // A plain sub-menu entry shows its entries on the right and keeps the popup open.
        if (ASubMenu && !ASplit) {
            ShowSubMenu(action);
            return;
        }
        // Otherwise the popup is hidden first and then the action triggers.
        hide();
        action->trigger();
    });
    return button;
}

void TRibbonApplicationMenu::AddSeparator()
{
    // The line starts at 44 pixels, about where captions start after the icon column.
    FLeft->insertWidget(FLeft->count() - 1, new TRibbonLine(Qt::Horizontal, this, QMargins(44, 2, 4, 2)));
}

QAbstractButton* TRibbonApplicationMenu::AddOptionAction(QAction* AAction)
{
    auto* button = new TRibbonMenuButton(AAction, TRibbonMenuButton::Option, false, this);
    FBottom->addWidget(button);
    if (FRibbon && AAction)
        FRibbon->RegisterAction(AAction);
    QPointer<QAction> action(AAction);
    connect(button, &QAbstractButton::clicked, this, [this, action] {
        hide();
        // The popup closes even when the action is already gone.
        if (action)
            action->trigger();
    });
    return button;
}

QString TRibbonApplicationMenu::RecentItemsCaption() const
{
    return FRecentCaption;
}

void TRibbonApplicationMenu::SetRecentItemsCaption(const QString& AValue)
{
    FRecentCaption = AValue;
    // The caption is updated only while the recent list is showing; RebuildRightEntries sets it
    // when the list comes back.
    if (!FShownSubMenu)
        FRightCaption->setText(AValue);
}

void TRibbonApplicationMenu::ClearRecentItems()
{
    FRecent.clear();
    if (!FShownSubMenu)
        RebuildRight();
}

void TRibbonApplicationMenu::AddRecentItem(QAction* AAction)
{
    if (!AAction)
        return;
    // Kept as a QPointer, so a destroyed action reads as null in the list.
    FRecent << QPointer<QAction>(AAction);
    // A destroyed item leaves the list when the panel is next built.
    connect(AAction, &QObject::destroyed, this, [this] {
        // Queued, so the clean-up runs after the destruction has finished; the lambda's context is
        // the menu, so it is dropped if the menu goes first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Removes every entry whose action is gone, not only the one that fired.
                FRecent.removeAll(QPointer<QAction>());
                if (!FShownSubMenu)
                    RebuildRight();
            },
            Qt::QueuedConnection);
    });
    // Rebuilt only while the recent list is showing; a shown sub-menu stays as it is.
    if (!FShownSubMenu)
        RebuildRight();
}

QList<QAction*> TRibbonApplicationMenu::RecentItems() const
{
    QList<QAction*> result;
    // Only living actions are returned, so the result can be shorter than the number of items
    // added.
    for (const QPointer<QAction>& action : FRecent) {
        if (action)
            result << action.data();
    }
    return result;
}

QList<QAbstractButton*> TRibbonApplicationMenu::RightButtons() const
{
    return FRightButtons;
}

void TRibbonApplicationMenu::ShowSubMenu(QAction* AAction)
{
    QAction* shown = nullptr;
    // Only an action of a left entry whose sub-menu still exists is accepted; any other action, or
    // null, selects the recent list.
    if (AAction) {
        for (int i = 0; i < FItems.size(); ++i) {
            if (static_cast<TRibbonMenuButton*>(FItems.at(i))->Action() == AAction && FItemMenus.at(i)) {
                shown = AAction;
                break;
            }
        }
    }
    // Nothing is rebuilt when the choice is unchanged, so moving around one entry does not
    // recreate the right panel.
    if (shown == FShownSubMenu.data())
        return;
    FShownSubMenu = shown;
    RebuildRight();
}

void TRibbonApplicationMenu::ClearRight()
{
    // Takes out every item; widgets are hidden at once but deleted only once control is back in
    // the event loop, in case one is still handling an event.
    while (FRight->count() > 0) {
        QLayoutItem* item = FRight->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Frees the layout item only; its widget goes through deleteLater above.
        delete item;
    }
    FRightButtons.clear();
}

void TRibbonApplicationMenu::AddRightSubEntry(QAction* AAction)
{
    if (AAction->isSeparator()) {
        auto* line = new TRibbonLine(Qt::Horizontal, FRightPanel, QMargins(44, 2, 4, 2));
        line->show(); // counts in the layout at once, also while the menu is open
        FRight->addWidget(line);
        return;
    }
    // Entries are parented to the right panel, where ClearRight removes them on the next rebuild.
    auto* button = new TRibbonMenuButton(AAction, TRibbonMenuButton::SubEntry, false, FRightPanel);
    FRight->addWidget(button);
    FRightButtons << button;
    QPointer<QAction> action(AAction);
    // Every entry closes the popup and then triggers its action, if it still exists.
    connect(button, &QAbstractButton::clicked, this, [this, action] {
        hide();
        if (action)
            action->trigger();
    });
}

void TRibbonApplicationMenu::RebuildRight()
{
    RebuildRightContent();
    if (isVisible()) {
        // Grows to fit the entries, never shrinks while open.
        layout()->activate();
        resize(size().expandedTo(sizeHint()));
    }
}

void TRibbonApplicationMenu::RebuildRightContent()
{
    RebuildRightEntries();
    // The panel's size changes at once, not when its layout request comes in.
    FRightPanel->layout()->invalidate();
    FRightPanel->updateGeometry();
}

void TRibbonApplicationMenu::RebuildRightEntries()
{
    ClearRight();
    QMenu* menu = nullptr;
    if (FShownSubMenu) {
        // No break, so if the same action appears on two entries the last one's menu is used.
        for (int i = 0; i < FItems.size(); ++i) {
            if (static_cast<TRibbonMenuButton*>(FItems.at(i))->Action() == FShownSubMenu.data())
                menu = FItemMenus.at(i);
        }
    }
    if (menu) {
        FRightCaption->setText(QxPlainCaption(FShownSubMenu->text()));
        for (QAction* action : menu->actions())
            AddRightSubEntry(action);
        return;
    }
    // Reached also when the chosen entry's sub-menu was destroyed; the choice is reset so the
    // recent list shows.
    FShownSubMenu = nullptr;
    FRightCaption->setText(FRecentCaption);
    for (const QPointer<QAction>& action : FRecent) {
        if (!action)
            continue;
        // Recent buttons show the action's caption only, elided in the middle.
        auto* button = new TRibbonMenuButton(action, TRibbonMenuButton::Recent, false, FRightPanel);
        FRight->addWidget(button);
        FRightButtons << button;
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            hide();
            if (action)
                action->trigger();
        });
    }
}

void TRibbonApplicationMenu::Popup(const QPoint& AGlobalPos)
{
    // Each popup opens on the recent list; the content is rebuilt and the size recomputed before
    // positioning, so the clamping below uses the final size.
    FShownSubMenu = nullptr;
    RebuildRightContent();
    adjustSize();
    QPoint pos = AGlobalPos;
    if (QScreen* screen = QGuiApplication::screenAt(AGlobalPos)) {
        const QRect area = screen->availableGeometry();
        // Keeps the menu on the screen: on a screen 1920 wide a 500 wide menu asked at x 1700
        // moves to min(1700, 1919 - 500) = 1419; the top-left corner wins when the menu is larger
        // than the screen.
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() - width())));
        pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() - height())));
    }
    move(pos);
    show();
}

bool TRibbonApplicationMenu::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Only Enter on a left entry is used; the event is never consumed.
    if (AEvent->type() == QEvent::Enter) {
        for (int i = 0; i < FItems.size(); ++i) {
            if (FItems.at(i) == AWatched) {
                auto* button = static_cast<TRibbonMenuButton*>(FItems.at(i));
                // An enabled entry with a sub-menu shows it; a disabled one, or one without a
                // sub-menu, brings back the recent list.
                ShowSubMenu(FItemMenus.at(i) && button->isEnabled() ? button->Action() : nullptr);
                break;
            }
        }
    }
    return QFrame::eventFilter(AWatched, AEvent);
}

void TRibbonApplicationMenu::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    QPainter p(this);
    // A translucent border in the text colour, drawn inside the widget by shrinking the rect one
    // pixel on the right and bottom.
    p.setPen(Blend(palette().color(QPalette::WindowText), 0x70));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TRibbonApplicationMenu::showEvent(QShowEvent* AEvent)
{
    QFrame::showEvent(AEvent);
    // Opening the menu hides any screen tip still showing.
    if (FRibbon)
        FRibbon->ShowScreenTip(nullptr, QPoint());
}

// ---------------------------------------------------------------------------------------
// TRibbonScreenTip

TRibbonScreenTip::TRibbonScreenTip(QWidget* AParent)
    : QFrame(AParent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
{
    // The ToolTip flag in the initializer makes this a floating tip window; it is shown without
    // activation, so focus stays where it is.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // WindowText takes the tooltip text colour, so the TRibbonLine separator, which paints with
    // WindowText, matches the text.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    // The frame always takes the size its layout asks for, which SetContent refreshes with
    // adjustSize.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FTitle = new QLabel(this);
    FTitle->setTextFormat(Qt::PlainText);
    FTitle->setFont(BoldFont(FTitle->font()));
    FTitle->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(FTitle);
    FText = new QLabel(this);
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setIndent(10);
    FText->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(FText);
    FLine = new TRibbonLine(Qt::Horizontal, this);
    layout->addWidget(FLine);
    FFooter = new QLabel(this);
    FFooter->setTextFormat(Qt::PlainText);
    FFooter->setFont(BoldFont(FFooter->font()));
    FFooter->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(FFooter);
}

TRibbonScreenTip::~TRibbonScreenTip() = default;

void TRibbonScreenTip::SetContent(const QString& ATitle, const QString& AText, const QString& AFooter)
{
    FTitle->setText(ATitle);
    FText->setText(AText);
    FFooter->setText(AFooter);
    // A description wraps at a tip's usual width; a short one keeps its own width.
    const QFontMetrics fm = FText->fontMetrics();
    // A short text keeps its own width, a long one wraps at 280: a text 150 wide gets 150 + 20 + 4
    // = 174, one 500 wide gets 280.
    FText->setFixedWidth(std::min(fm.horizontalAdvance(AText) + 2 * FText->indent() + 4, 280));
    // Empty parts are hidden, and the separator line shows only together with a footer.
    FText->setVisible(!AText.isEmpty());
    FLine->setVisible(!AFooter.isEmpty());
    FFooter->setVisible(!AFooter.isEmpty());
    adjustSize();
}

QString TRibbonScreenTip::Title() const
{
    return FTitle->text();
}

QString TRibbonScreenTip::Text() const
{
    return FText->text();
}

QString TRibbonScreenTip::Footer() const
{
    return FFooter->text();
}

// ---------------------------------------------------------------------------------------
// TRibbon

TRibbon::TRibbon(QWidget* AParent) : QWidget(AParent)
{
    // Lets the accessibility layer use the interfaces above for the ribbon's buttons and
    // application menu.
    QxInstallAccessibleFactory(&RibbonAccessibleFactory);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAutoFillBackground(true);

    FApplicationButton = new TRibbonApplicationButton(this);
    // The menu is a popup window owned by the ribbon.
    FApplicationMenu = new TRibbonApplicationMenu(this);
    connect(FApplicationButton, &QToolButton::clicked, this, [this] {
        // The menu opens below the application button, aligned with its left edge, and is clamped
        // to the screen by Popup.
        FApplicationMenu->Popup(FApplicationButton->mapToGlobal(QPoint(0, FApplicationButton->height())));
    });

    FQuickAccessBar = new TRibbonQuickAccessBar(this, this);

    FTabs = new QTabBar(this);
    FTabs->setDrawBase(false);
    FTabs->setExpanding(false);
    FTabs->setElideMode(Qt::ElideNone);
    FTabs->setUsesScrollButtons(false);
    FTabs->setFocusPolicy(Qt::NoFocus);
    {
        // The selected tab takes the colour of the page below it.
        QPalette pal = FTabs->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Base));
        FTabs->setPalette(pal);
    }

    FHelpButton = new QToolButton(this);
    FHelpButton->setAutoRaise(true);
    FHelpButton->setFocusPolicy(Qt::NoFocus);
    FHelpButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarContextHelpButton));
    // Stays hidden until SetHelpAction gives it an action.
    FHelpButton->setVisible(false);
    // The ribbon filters the help button's events to show the help action's screen tip.
    FHelpButton->installEventFilter(this);
    connect(FHelpButton, &QToolButton::clicked, this, [this] {
        if (FHelpAction && FHelpAction->isEnabled())
            FHelpAction->trigger();
    });

    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // Both scroll bars stay hidden; the arrow buttons and ScrollPage move the page instead.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page widget follows the viewport's size, and can be scrolled sideways only when it needs
    // more width than the viewport gives.
    area->setWidgetResizable(true);
    area->setBackgroundRole(QPalette::Base);
    FPageViewport = area;
    auto* pages = new QWidget(area);
    pages->setBackgroundRole(QPalette::Base);
    auto* pagesLayout = new QHBoxLayout(pages);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->setSpacing(0);
    area->setWidget(pages);
    // Resize and layout requests of both widgets reach eventFilter, which then updates the scroll
    // buttons.
    area->installEventFilter(this);
    pages->installEventFilter(this);

    // The scroll buttons are children of the area, laid over its edges by UpdateScrollButtons.
    FScrollLeft = new QToolButton(area);
    FScrollLeft->setArrowType(Qt::LeftArrow);
    // Held down, each repeat scrolls another 60 pixels.
    FScrollLeft->setAutoRepeat(true);
    FScrollLeft->setFocusPolicy(Qt::NoFocus);
    FScrollLeft->hide();
    connect(FScrollLeft, &QToolButton::clicked, this, [this] { ScrollPage(-60); });
    FScrollRight = new QToolButton(area);
    FScrollRight->setArrowType(Qt::RightArrow);
    FScrollRight->setAutoRepeat(true);
    FScrollRight->setFocusPolicy(Qt::NoFocus);
    FScrollRight->hide();
    connect(FScrollRight, &QToolButton::clicked, this, [this] { ScrollPage(60); });
    // Range and value changes both decide which scroll buttons are visible.
    connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateScrollButtons(); });
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateScrollButtons(); });

    // With a 16 pixel font ContentHeight is 73, so the page area below gets 2 + 1 + 2 + 73 + 1 +
    // 16 + 2 + 1 + 1 = 99 pixels.
    const QFontMetrics fm = fontMetrics();
    // Page: margins, group items, group caption.
    area->setFixedHeight(2 + 1 + 2 + ContentHeight(fm) + 1 + fm.height() + 2 + 1 + 1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    // The application button spans the quick-access row and the tab row; the page area and the
    // bottom line span all three columns.
    grid->addWidget(FApplicationButton, 0, 0, 2, 1);
    grid->addWidget(FQuickAccessBar, 0, 1, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(FTabs, 1, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(FHelpButton, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(area, 2, 0, 1, 3);
    grid->addWidget(new TRibbonLine(Qt::Horizontal, this), 3, 0, 1, 3);
    // Column 1, with the tabs, takes the spare width, which pushes the help button to the right.
    grid->setColumnStretch(1, 1);
    // The quick-access row is at least a small row plus two pixels high, even when the bar is
    // empty.
    grid->setRowMinimumHeight(0, SmallHeight(fm) + 2);

    connect(FTabs, &QTabBar::currentChanged, this, [this](int AIndex) {
        // Shows only the selected page and hides the rest; an index outside the list, as -1 when
        // no tab is selected, leaves every page hidden.
        for (int i = 0; i < FPages.size(); ++i) {
            if (i != AIndex)
                FPages.at(i)->hide();
        }
        if (AIndex >= 0 && AIndex < FPages.size())
            FPages.at(AIndex)->show();
        // Scrolls the new page back to its start and hides any screen tip.
        static_cast<QScrollArea*>(FPageViewport)->horizontalScrollBar()->setValue(0);
        ShowScreenTip(nullptr, QPoint());
    });
}

TRibbon::~TRibbon() = default;

TRibbonPage* TRibbon::AddPage(const QString& ACaption)
{
    auto* area = static_cast<QScrollArea*>(FPageViewport);
    // All pages share one horizontal layout inside the scroll area; only the selected page is
    // visible in it.
    auto* page = new TRibbonPage(this, ACaption, area->widget());
    static_cast<QHBoxLayout*>(area->widget()->layout())->addWidget(page);
    FPages << page;
    // The first page starts visible, since the tab bar selects the first tab it gets; later pages
    // start hidden.
    page->setVisible(FPages.size() == 1);
    FTabs->addTab(ACaption);
    return page;
}

int TRibbon::PageCount() const
{
    return int(FPages.size());
}

TRibbonPage* TRibbon::Page(int AIndex) const
{
    // Null for an index out of range, so ActivePage is null when no tab is selected.
    return AIndex >= 0 && AIndex < FPages.size() ? FPages.at(AIndex) : nullptr;
}

TRibbonPage* TRibbon::ActivePage() const
{
    return Page(FTabs->currentIndex());
}

void TRibbon::SetActivePage(TRibbonPage* APage)
{
    // A page that does not belong to this ribbon is ignored.
    const int index = int(FPages.indexOf(APage));
    if (index >= 0)
        FTabs->setCurrentIndex(index);
}

TRibbonPage* TRibbon::PageByCaption(const QString& ACaption) const
{
    for (TRibbonPage* page : FPages) {
        // The first page with the exact caption wins; null when none has it.
        if (page->Caption() == ACaption)
            return page;
    }
    return nullptr;
}

QAbstractButton* TRibbon::ApplicationButton() const
{
    return FApplicationButton;
}

void TRibbon::SetApplicationIcon(const QIcon& AIcon)
{
    FApplicationButton->setIcon(AIcon);
}

QIcon TRibbon::ApplicationIcon() const
{
    return FApplicationButton->icon();
}

QAbstractButton* TRibbon::HelpButton() const
{
    return FHelpButton;
}

void TRibbon::SetHelpAction(QAction* AAction)
{
    // Drops every connection from the old help action to the ribbon before taking the new one.
    if (FHelpAction)
        disconnect(FHelpAction, nullptr, this, nullptr);
    FHelpAction = AAction;
    // The help button is visible exactly while a help action is set; null hides it.
    FHelpButton->setVisible(AAction != nullptr);
    if (!AAction)
        return;
    RegisterAction(AAction);
    // The button shows its icon only; its text names it on the accessibility bus.
    FHelpButton->setText(QxPlainCaption(AAction->text()));
    FHelpButton->setEnabled(AAction->isEnabled());
    // Text and enabled state follow the action through its changed signal.
    connect(AAction, &QAction::changed, this, [this] {
        if (FHelpAction) {
            FHelpButton->setText(QxPlainCaption(FHelpAction->text()));
            FHelpButton->setEnabled(FHelpAction->isEnabled());
        }
    });
}

void TRibbon::SetCaption(const QString& AValue)
{
    FCaption = AValue;
    UpdateWindowTitle();
}

void TRibbon::SetDocumentName(const QString& AValue)
{
    FDocumentName = AValue;
    UpdateWindowTitle();
}

QString TRibbon::WindowTitle() const
{
    // Document name and caption are joined with a dash: "a.txt" and "App" give "a.txt - App"; an
    // empty part leaves only the other.
    if (FDocumentName.isEmpty())
        return FCaption;
    if (FCaption.isEmpty())
        return FDocumentName;
    return QStringLiteral("%1 - %2").arg(FDocumentName, FCaption);
}

void TRibbon::UpdateWindowTitle()
{
    // Does nothing when the ribbon is itself the top-level window.
    if (window() != this)
        window()->setWindowTitle(WindowTitle());
}

void TRibbon::SetScreenTip(QAction* AAction, const QString& ATitle, const QString& AText)
{
    if (!AAction)
        return;
    // Both empty removes the properties, so the lookups fall back to an alias's target; otherwise
    // both are set, an empty one included.
    const bool clear = ATitle.isEmpty() && AText.isEmpty();
    AAction->setProperty(TipTitleProperty, clear ? QVariant() : QVariant(ATitle));
    AAction->setProperty(TipTextProperty, clear ? QVariant() : QVariant(AText));
}

QString TRibbon::ScreenTipTitle(const QAction* AAction)
{
    if (!AAction)
        return QString();
    const QVariant value = AAction->property(TipTitleProperty);
    // A set property, even an empty string, ends the lookup; only an unset one follows the alias
    // to its target, recursively.
    if (value.isValid())
        return value.toString();
    if (QAction* target = AliasTarget(AAction))
        return ScreenTipTitle(target);
    return QString();
}

QString TRibbon::ScreenTipText(const QAction* AAction)
{
    if (!AAction)
        return QString();
    const QVariant value = AAction->property(TipTextProperty);
    if (value.isValid())
        return value.toString();
    if (QAction* target = AliasTarget(AAction))
        return ScreenTipText(target);
    return QString();
}

QAction* TRibbon::ScreenTipAction() const
{
    // Null when no tip window exists or it is hidden, whatever action was last asked for.
    return FScreenTip && FScreenTip->isVisible() ? FScreenTipAction.data() : nullptr;
}

void TRibbon::ShowScreenTip(QAction* AAction, const QPoint& AGlobalPos)
{
    // Recorded even for null, so ScreenTipAction reflects the latest request.
    FScreenTipAction = AAction;
    if (!AAction) {
        if (FScreenTip)
            FScreenTip->hide();
        return;
    }
    // The tip window is created on first use, with the ribbon as parent.
    if (!FScreenTip)
        FScreenTip = new TRibbonScreenTip(this);
    QString title = ScreenTipTitle(AAction);
    const QString text = ScreenTipText(AAction);
    // Without a tip title the action's caption serves, minus a trailing "...": "Open..." becomes
    // "Open".
    if (title.isEmpty()) {
        title = QxPlainCaption(AAction->text());
        if (title.endsWith(QLatin1String("...")))
            title.chop(3);
    }
    // An action with neither title nor text hides any tip instead of showing an empty one.
    if (title.isEmpty() && text.isEmpty()) {
        FScreenTip->hide();
        return;
    }
    // The footer shows only under a description.
    FScreenTip->SetContent(title, text, text.isEmpty() ? QString() : FScreenTipFooter);
    QPoint pos = AGlobalPos;
    if (QScreen* screen = QGuiApplication::screenAt(AGlobalPos)) {
        const QRect area = screen->availableGeometry();
        // Clamped to the screen like the application menu, using the tip's size after SetContent.
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() - FScreenTip->width())));
        pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() - FScreenTip->height())));
    }
    FScreenTip->move(pos);
    FScreenTip->show();
    // Raised so it stays above other windows of the program.
    FScreenTip->raise();
}

QAction* TRibbon::CreateAliasAction(QAction* ATarget, const QString& ACaption, QObject* AParent)
{
    auto* alias = new QAction(ACaption, AParent);
    // Without a target the alias is a plain action with the caption.
    if (!ATarget)
        return alias;
    // Lets ScreenTipTitle and ScreenTipText fall back to the target's tips.
    alias->setProperty(AliasTargetProperty, QVariant::fromValue<QObject*>(ATarget));
    const QPointer<QAction> target(ATarget);
    // Copies icon, status tip, check state, enabled and visible; the text is not copied, so the
    // alias keeps its own caption.
    const auto sync = [alias, target] {
        if (!target)
            return;
        alias->setIcon(target->icon());
        alias->setStatusTip(target->statusTip());
        alias->setCheckable(target->isCheckable());
        alias->setChecked(target->isChecked());
        alias->setEnabled(target->isEnabled());
        alias->setVisible(target->isVisible());
    };
    sync();
    // The alias is the connection's context, so updates stop when the alias is destroyed.
    connect(ATarget, &QAction::changed, alias, sync);
    // Clears the property, so AliasTarget returns null once the target is gone.
    connect(ATarget, &QObject::destroyed, alias,
            [alias] { alias->setProperty(AliasTargetProperty, QVariant()); });
    // Triggering the alias triggers the target; sync afterwards copies back the target's check
    // state, replacing whatever the alias's own toggle did. The target is the context, so the
    // connection ends with it.
    connect(alias, &QAction::triggered, ATarget, [target, sync] {
        if (target)
            target->trigger();
        sync();
    });
    return alias;
}

void TRibbon::RegisterAction(QAction* AAction)
{
    // Adding twice is avoided, so registering the same action from several places is harmless.
    if (AAction && !actions().contains(AAction))
        addAction(AAction);
}

void TRibbon::RegisterMenu(QMenu* AMenu)
{
    if (!AMenu)
        return;
    // The property marks the menu, so the filter is installed once, however often the menu is
    // registered.
    if (!AMenu->property("ostranaRibbonWatched").toBool()) {
        AMenu->setProperty("ostranaRibbonWatched", true);
        AMenu->installEventFilter(this);
    }
    // Separators are skipped; sub-menus are registered recursively along with their actions.
    for (QAction* action : AMenu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu())
            RegisterMenu(action->menu());
        RegisterAction(action);
    }
}

bool TRibbon::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Tooltip, move, leave, hide and press events of a watched menu are handled first; only a
    // consumed tooltip stops here.
    if (auto* menu = qobject_cast<QMenu*>(AWatched); menu && MenuScreenTipEvent(menu, AEvent))
        return true;
    // Actions added to or changed in a watched menu later are registered the same way, new
    // sub-menus included.
    if (AEvent->type() == QEvent::ActionAdded || AEvent->type() == QEvent::ActionChanged) {
        if (qobject_cast<QMenu*>(AWatched)) {
            QAction* action = static_cast<QActionEvent*>(AEvent)->action();
            if (!action->isSeparator()) {
                if (action->menu())
                    RegisterMenu(action->menu());
                RegisterAction(action);
            }
        }
    } else if (AWatched == FHelpButton && AEvent->type() == QEvent::ToolTip) {
        // The help button shows its action's screen tip below itself, in place of the plain
        // tooltip.
        ShowScreenTip(FHelpAction, FHelpButton->mapToGlobal(QPoint(0, FHelpButton->height() + 4)));
        return true;
    } else if (AWatched == FHelpButton &&
               (AEvent->type() == QEvent::Leave || AEvent->type() == QEvent::MouseButtonPress)) {
        ShowScreenTip(nullptr, QPoint());
    } else if (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::LayoutRequest) {
        if (AWatched == FPageViewport || AWatched == static_cast<QScrollArea*>(FPageViewport)->widget())
            QTimer::singleShot(0, this, [this] { UpdateScrollButtons(); });
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

bool TRibbon::MenuScreenTipEvent(QMenu* AMenu, QEvent* AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ToolTip: {
        // The entry under the mouse shows its action's tip beside the menu.
        QAction* action = AMenu->actionAt(static_cast<QHelpEvent*>(AEvent)->pos());
        // Over a separator or empty space the tip is hidden, and the plain tooltip is still
        // suppressed.
        if (!action || action->isSeparator()) {
            ShowScreenTip(nullptr, QPoint());
            return true;
        }
        const QRect entry = AMenu->actionGeometry(action);
        // The tip appears beside the menu's right edge, level with the top of the entry.
        ShowScreenTip(action, AMenu->mapToGlobal(QPoint(AMenu->width() + 2, entry.top())));
        return true;
    }
    case QEvent::MouseMove:
        // Moving off the entry whose tip is showing hides it; false lets the menu handle the move
        // as usual.
        if (ScreenTipAction() &&
            AMenu->actionAt(static_cast<QMouseEvent*>(AEvent)->position().toPoint()) != ScreenTipAction())
            ShowScreenTip(nullptr, QPoint());
        return false;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        // Leave, hide and press hide the tip but are still handled by the menu.
        ShowScreenTip(nullptr, QPoint());
        return false;
    default:
        return false;
    }
}

void TRibbon::UpdateScrollButtons()
{
    auto* area = static_cast<QScrollArea*>(FPageViewport);
    QScrollBar* bar = area->horizontalScrollBar();
    const int h = area->height();
    // Both buttons are 14 pixel strips over the full height of the area's edges.
    FScrollLeft->setGeometry(0, 0, 14, h);
    FScrollRight->setGeometry(area->width() - 14, 0, 14, h);
    // Each button shows only while there is more to scroll in its direction.
    FScrollLeft->setVisible(bar->value() > bar->minimum());
    FScrollRight->setVisible(bar->value() < bar->maximum());
    // Raised so they stay above the page widget.
    FScrollLeft->raise();
    FScrollRight->raise();
}

void TRibbon::ScrollPage(int ADelta)
{
    QScrollBar* bar = static_cast<QScrollArea*>(FPageViewport)->horizontalScrollBar();
    // QScrollBar clamps the value to its range, so scrolling past either end stops there.
    bar->setValue(bar->value() + ADelta);
}

/*
 * Gives Qt accessibility a tab bar interface whose children are one interface per tab, followed by
 * the bar's scroll buttons, so that each tab's state, rectangle and press action follow whether
 * the program shows it. QxAccessibleFactory creates the bar interface on request. The bar creates
 * tab interfaces lazily, registers them with QAccessible, caches their ids by tab index and
 * deletes them when it is destroyed. A tab keeps a guarded pointer to its bar, so it reports
 * itself invalid once the bar is gone. QxInstallAccessibleFactory keeps installed factories in a
 * static list, so repeated calls add each one only once.
 */
#include "UQxAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <QWindow>

namespace {

// Names of the scroll buttons that a tab bar makes for itself.
const char* const ScrollButtonNames[] = {"ScrollLeftButton", "ScrollRightButton"};

// One tab of a tab bar.
class TQxAccessibleTab : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // A tab is identified by its index, so it always describes whichever tab is at that index now.
    TQxAccessibleTab(QTabBar* ABar, int AIndex) : FBar(ABar), FIndex(AIndex) {}

    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        return AType == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                     : nullptr;
    }

    // FBar turns null when the bar is destroyed, and FIndex falls out of range when tabs are
    // removed.
    bool isValid() const override { return FBar && FIndex < FBar->count(); }
    // A tab has no object of its own, and indexOfChild relies on that to tell tabs from scroll
    // buttons.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FBar ? FBar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(FBar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text AText) const override
    {
        if (!isValid())
            return QString();
        switch (AText) {
        case QAccessible::Name:
            // The spoken name drops mnemonic markers: "Sa&ve" is announced as "Save".
            return QxPlainCaption(FBar->tabText(FIndex));
        case QAccessible::Description:
            return FBar->tabToolTip(FIndex);
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::State state() const override
    {
        QAccessible::State result;
        if (!isValid()) {
            result.invalid = true;
            return result;
        }
        // Starting from the bar's state carries its flags over, such as disabled or invisible,
        // before the tab's own ones override them.
        if (QAccessibleInterface* bar = parent())
            result = bar->state();
        result.focusable = false;
        result.selectable = true;
        result.selected = FIndex == FBar->currentIndex();
        result.focused = result.selected && FBar->hasFocus();
        // A hidden tab that is current is still never reported as selected or focused.
        if (!Shown()) {
            result.invisible = true;
            result.offscreen = true;
            result.selected = false;
            result.focused = false;
        }
        if (!FBar->isTabEnabled(FIndex))
            result.disabled = true;
        return result;
    }

    QRect rect() const override
    {
        if (!isValid() || !Shown())
            return QRect();
        const QRect tab = FBar->tabRect(FIndex);
        // tabRect is in bar coordinates, and accessibility expects screen coordinates.
        return QRect(FBar->mapToGlobal(tab.topLeft()), tab.size());
    }

    QStringList actionNames() const override
    {
        return isValid() && Shown() && FBar->isTabEnabled(FIndex) ? QStringList{pressAction()}
                                                                  : QStringList();
    }
    void doAction(const QString& AName) override
    {
        // The conditions are checked again because the tab can be hidden or disabled between
        // listing and invoking the action.
        if (AName == pressAction() && isValid() && Shown() && FBar->isTabEnabled(FIndex))
            FBar->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The program shows the tab, and the bar itself is shown.
    bool Shown() const { return FBar->isTabVisible(FIndex) && FBar->isVisible(); }

    QPointer<QTabBar> FBar;
    int FIndex;
};

// A tab bar: its tabs, then its scroll buttons.
class TQxAccessibleTabBar : public QAccessibleWidget
{
public:
    explicit TQxAccessibleTabBar(QTabBar* ABar) : QAccessibleWidget(ABar, QAccessible::PageTabList) {}
    ~TQxAccessibleTabBar() override
    {
        for (QAccessible::Id id : std::as_const(FTabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }

    // With 5 tabs and both scroll buttons present there are 7 children, and indexes 5 and 6 are
    // the buttons.
    int childCount() const override { return Bar()->count() + int(ScrollButtons().size()); }

    QAccessibleInterface* child(int AIndex) const override
    {
        if (AIndex < 0)
            return nullptr;
        if (AIndex < Bar()->count()) {
            // The cache keeps one registered interface per index, so repeated queries return the
            // same object.
            const auto found = FTabs.constFind(AIndex);
            if (found != FTabs.constEnd())
                return QAccessible::accessibleInterface(*found);
            auto* tab = new TQxAccessibleTab(Bar(), AIndex);
            FTabs.insert(AIndex, QAccessible::registerAccessibleInterface(tab));
            return tab;
        }
        const QList<QWidget*> buttons = ScrollButtons();
        // With 5 tabs, AIndex 6 gives button 1, the second button found. An index past the found
        // buttons yields nullptr.
        const int button = AIndex - Bar()->count();
        return button < buttons.size() ? QAccessible::queryAccessibleInterface(buttons.at(button)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* AChild) const override
    {
        if (!AChild)
            return -1;
        // Only scroll buttons have an object. Tabs are found by identity among the cached
        // interfaces, and a tab never handed out returns -1.
        if (AChild->object()) {
            const int button = int(ScrollButtons().indexOf(qobject_cast<QWidget*>(AChild->object())));
            return button < 0 ? -1 : Bar()->count() + button;
        }
        for (auto it = FTabs.constBegin(); it != FTabs.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == AChild)
                return it.key();
        }
        return -1;
    }

    QString text(QAccessible::Text AText) const override
    {
        // Named by its current tab, as a tab list is.
        if (AText == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            // With no tabs, currentIndex() is -1, child returns nullptr, and the widget's own text
            // is used.
            if (QAccessibleInterface* current = child(Bar()->currentIndex()))
                return current->text(AText);
        }
        return QAccessibleWidget::text(AText);
    }

private:
    QList<QWidget*> ScrollButtons() const
    {
        QList<QWidget*> result;
        for (const char* name : ScrollButtonNames) {
            // A missing button is skipped, so the index of the next one shifts down by one.
            if (auto* button = Bar()->findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
                result << button;
        }
        return result;
    }

    // The cache is mutable because the const child() fills it.
    mutable QHash<int, QAccessible::Id> FTabs;
};

} // namespace

// An ampersand followed by another one is kept once, and any other ampersand is dropped: "&File &&
// Edit" becomes "File & Edit", and a trailing lone "&" vanishes.
QString QxPlainCaption(const QString& AText)
{
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i) == QLatin1Char('&')) {
            if (i + 1 < AText.size() && AText.at(i + 1) == QLatin1Char('&'))
                ++i;
            else
                continue;
        }
        result += AText.at(i);
    }
    return result;
}

QAccessibleInterface* QxAccessibleFactory(const QString& AClassName, QObject* AObject)
{
    // The class name must match exactly, and the qobject_cast guards against an object that is not
    // really a tab bar. Anything else gets nullptr, leaving Qt's own interface.
    if (AClassName == QLatin1String("QTabBar")) {
        if (auto* bar = qobject_cast<QTabBar*>(AObject))
            return new TQxAccessibleTabBar(bar);
    }
    return nullptr;
}

void QxInstallAccessibleFactory(QAccessible::InterfaceFactory AFactory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    // Factories are compared by function pointer, so a second call with the same one returns
    // without installing.
    if (installed.contains(AFactory))
        return;
    installed.append(AFactory);
    QAccessible::installFactory(AFactory);
}

void QxInstallAccessibility()
{
    QxInstallAccessibleFactory(&QxAccessibleFactory);
}

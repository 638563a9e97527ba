#include "UQxWheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

namespace {

// The dynamic property that marks a widget whose boxes follow the rule.
const char* const kScopeProperty = "qxTakeWheelOnlyWithFocus";

bool IsValueBox(const QObject* AObject)
{
    return qobject_cast<const QComboBox*>(AObject) || qobject_cast<const QAbstractSpinBox*>(AObject);
}

// The boxes and the tabs of page controls, whose focus the rule sets.
bool IsRuled(const QObject* AObject)
{
    return IsValueBox(AObject) || qobject_cast<const QTabBar*>(AObject);
}

// A dialog lies inside the scope of its parent, so the chain goes on across windows.
bool InScope(const QWidget* AWidget)
{
    for (const QWidget* widget = AWidget; widget; widget = widget->parentWidget())
        if (widget->property(kScopeProperty).toBool())
            return true;
    return false;
}

// A box still takes the focus from a click and from the keyboard, but not from the wheel.
// Tabs take the focus from a click: Qt would otherwise pass the focus from the page the user
// leaves to a box of the page the click shows, one the user never clicked, which the wheel
// would then step.
void SetFocusPolicy(QWidget* AWidget)
{
    if (IsValueBox(AWidget)) {
        if (AWidget->focusPolicy() == Qt::WheelFocus)
            AWidget->setFocusPolicy(Qt::StrongFocus);
    } else if (AWidget->focusPolicy() == Qt::TabFocus) {
        AWidget->setFocusPolicy(Qt::StrongFocus);
    }
}

// The boxes and tabs of AWidget and below it.
void SetFocusPoliciesBelow(QWidget* AWidget)
{
    if (IsRuled(AWidget))
        SetFocusPolicy(AWidget);
    for (QWidget* widget : AWidget->findChildren<QWidget*>())
        if (IsRuled(widget))
            SetFocusPolicy(widget);
}

// Watches the application's events: a box or tabs inside a scope get their focus policy
// when they are polished (every widget is, before it first shows) or moved into the scope
// after that, with the widget around them or alone; a box lets the wheel pass while it does
// not have the focus. Qt gives the wheel focus before it delivers the event, so the focus
// policy has to be right beforehand.
class TWheelGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        const QEvent::Type type = AEvent->type();
        if (type == QEvent::ParentChange) {
            // A widget being made has neither boxes below it nor is it a box yet.
            if (AWatched->isWidgetType() && (IsRuled(AWatched) || !AWatched->children().isEmpty())) {
                auto* widget = static_cast<QWidget*>(AWatched);
                if (InScope(widget))
                    SetFocusPoliciesBelow(widget);
            }
            return false;
        }
        if (type == QEvent::Polish) {
            if (IsRuled(AWatched) && InScope(static_cast<QWidget*>(AWatched)))
                SetFocusPolicy(static_cast<QWidget*>(AWatched));
            return false;
        }
        if (type != QEvent::Wheel || !IsValueBox(AWatched))
            return false;
        auto* box = static_cast<QWidget*>(AWatched);
        if (!InScope(box) || box->hasFocus())
            return false;
        // Ignored, the event goes on to the box's parents, as over a widget that takes no
        // wheel at all.
        AEvent->ignore();
        return true;
    }
};

} // namespace

void QxTakeWheelOnlyWithFocus(QWidget* AScope)
{
    // One guard for the application, made with the first scope.
    static QPointer<TWheelGuard> guard;
    if (!guard) {
        guard = new TWheelGuard(qApp);
        qApp->installEventFilter(guard);
    }
    AScope->setProperty(kScopeProperty, true);
    SetFocusPoliciesBelow(AScope);
}

#include "UQxWheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace {

// The dynamic property that marks a widget whose boxes follow the rule.
const char* const kScopeProperty = "qxTakeWheelOnlyWithFocus";

bool IsValueBox(const QObject* AObject)
{
    return qobject_cast<const QComboBox*>(AObject) || qobject_cast<const QAbstractSpinBox*>(AObject);
}

// A dialog lies inside the scope of its parent, so the chain goes on across windows.
bool InScope(const QWidget* AWidget)
{
    for (const QWidget* widget = AWidget; widget; widget = widget->parentWidget())
        if (widget->property(kScopeProperty).toBool())
            return true;
    return false;
}

// The box still takes the focus from a click and from the keyboard.
void TakeNoFocusFromWheel(QWidget* ABox)
{
    if (ABox->focusPolicy() == Qt::WheelFocus)
        ABox->setFocusPolicy(Qt::StrongFocus);
}

// The boxes of AWidget and below it.
void TakeNoFocusFromWheelBelow(QWidget* AWidget)
{
    if (IsValueBox(AWidget))
        TakeNoFocusFromWheel(AWidget);
    for (QWidget* widget : AWidget->findChildren<QWidget*>())
        if (IsValueBox(widget))
            TakeNoFocusFromWheel(widget);
}

// Watches the application's events: a box inside a scope loses the wheel focus when it is
// polished (every widget is, before it first shows) or moved into the scope after that, with
// the widget around it or alone, and lets the wheel pass while it does not have the focus.
// Qt gives the wheel focus before it delivers the event, so the focus policy has to be right
// beforehand.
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
            if (AWatched->isWidgetType() && (IsValueBox(AWatched) || !AWatched->children().isEmpty())) {
                auto* widget = static_cast<QWidget*>(AWatched);
                if (InScope(widget))
                    TakeNoFocusFromWheelBelow(widget);
            }
            return false;
        }
        if ((type != QEvent::Wheel && type != QEvent::Polish) || !IsValueBox(AWatched))
            return false;
        auto* box = static_cast<QWidget*>(AWatched);
        if (!InScope(box))
            return false;
        if (type == QEvent::Polish) {
            TakeNoFocusFromWheel(box);
            return false;
        }
        if (box->hasFocus())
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
    TakeNoFocusFromWheelBelow(AScope);
}

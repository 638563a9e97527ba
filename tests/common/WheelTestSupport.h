// The mouse wheel as a user turns it, for tests of combo boxes and spin boxes.
#pragma once

#include "TestSupport.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <functional>

// Shows AWindow and waits until it is the active window (a dialog counts as active as soon
// as its parent is, which is not enough for the focus).
[[nodiscard]] inline bool ShowActive(QWidget* AWindow)
{
    AWindow->show();
    AWindow->activateWindow();
    return WaitFor([AWindow] { return QApplication::activeWindow() == AWindow; });
}

// The shown value of a combo box (index and text) or a spin box (text).
inline QString WheelBoxValue(QWidget* ABox)
{
    if (auto* combo = qobject_cast<QComboBox*>(ABox))
        return QString::number(combo->currentIndex()) + QLatin1Char(' ') + combo->currentText();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(ABox))
        return spin->text();
    return QString();
}

// Turns the wheel one notch down over the middle of AWidget as a mouse does: the window
// (shown) receives it and hands it to the widget under the pointer, and from there it goes
// on to the parents as far as none takes it.
inline void TurnWheelDown(QWidget* AWidget)
{
    QWidget* window = AWidget->window();
    const QPoint middle = AWidget->rect().center();
    QWheelEvent event(QPointF(AWidget->mapTo(window, middle)), QPointF(AWidget->mapToGlobal(middle)),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(window->windowHandle(), &event);
}

// Gives the focus to a visible widget of ABox's window that is no combo box or spin box and
// lies outside ABox; returns it, nullptr when there is none.
inline QWidget* FocusElsewhere(QWidget* ABox)
{
    for (QWidget* widget : ABox->window()->findChildren<QWidget*>()) {
        if (widget == ABox || ABox->isAncestorOf(widget) || qobject_cast<QComboBox*>(widget) ||
            qobject_cast<QAbstractSpinBox*>(widget) || !widget->isVisible() || !widget->isEnabled() ||
            !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
            continue;
        widget->setFocus(Qt::OtherFocusReason);
        return widget;
    }
    return nullptr;
}

// Expects ABox, shown in the active window, to take the wheel only while it has the focus.
// Without the focus the box keeps its value, its modified flag (AModified, where it has one)
// and the focus where it was, and APage (the scroll area around it, nullptr where nothing
// scrolls) scrolls down; with the focus the box steps and the page stays. ABox can step
// down from its value, APage starts at its top with ABox in sight.
inline void ExpectWheelOnlyWithFocus(QWidget* ABox, QScrollArea* APage,
                                     const std::function<bool()>& AModified = {})
{
    ASSERT_TRUE(ABox->isVisible());
    // The wheel meets the box itself.
    QWidget* window = ABox->window();
    QWidget* under = window->childAt(ABox->mapTo(window, ABox->rect().center()));
    ASSERT_TRUE(under == ABox || ABox->isAncestorOf(under));
    QScrollBar* scrollBar = APage ? APage->verticalScrollBar() : nullptr;
    if (scrollBar) {
        ASSERT_EQ(scrollBar->value(), 0);
        ASSERT_GT(scrollBar->maximum(), 0);
        const QRect inViewport(ABox->mapTo(APage->viewport(), QPoint()), ABox->size());
        ASSERT_TRUE(APage->viewport()->rect().contains(inViewport));
    }

    // Without the focus: the page scrolls, the box keeps its value, and the focus stays.
    QWidget* other = FocusElsewhere(ABox);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->hasFocus());
    const QString value = WheelBoxValue(ABox);
    TurnWheelDown(ABox);
    EXPECT_EQ(WheelBoxValue(ABox), value);
    if (AModified) {
        EXPECT_FALSE(AModified());
    }
    EXPECT_TRUE(other->hasFocus());
    EXPECT_FALSE(ABox->hasFocus());
    if (scrollBar) {
        EXPECT_GT(scrollBar->value(), 0);
    }

    // With the focus: the box steps, and the page stays where it is.
    if (scrollBar)
        scrollBar->setValue(0);
    ABox->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ABox->hasFocus());
    TurnWheelDown(ABox);
    EXPECT_NE(WheelBoxValue(ABox), value);
    if (AModified) {
        EXPECT_TRUE(AModified());
    }
    if (scrollBar) {
        EXPECT_EQ(scrollBar->value(), 0);
    }
}

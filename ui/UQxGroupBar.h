// A collapsible group bar: a header with a caption and a roll button over a body of
// items of equal height. A click on the header opens or closes the bar; of the grouped
// bars of one parent at most one is open. A closed bar keeps its body in place below the
// header, cut off by the bar's height, so that the controls in it stay reachable with the
// keyboard (the page opens the bar when one of them receives the focus).
#pragma once

#include "UQxGraphicUtils.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>

class TQxGroupBar : public QWidget
{
    Q_OBJECT
public:
    explicit TQxGroupBar(QWidget* AParent = nullptr, bool ACollapsed = true);

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);

    bool Collapsed() const { return FCollapsed; }
    // Opening a grouped bar closes the other grouped bars of its parent. Every change
    // fires OnAfterCollapsedChange.
    void SetCollapsed(bool AValue);
    bool Grouped() const { return FGrouped; }
    void SetGrouped(bool AValue) { FGrouped = AValue; }

    // The header's font is the bar's font in bold with this size in points.
    int HeaderFontSize() const { return FHeaderFont.pointSize(); }
    void SetHeaderFontSize(int AValue);
    const QFont& HeaderFont() const { return FHeaderFont; }
    int HeaderHeight() const { return FHeaderHeight; }
    void SetHeaderHeight(int AValue);
    // Space between header and the first item.
    int TopSpace() const { return FTopSpace; }
    void SetTopSpace(int AValue);
    // The body holds ItemCount items of ItemHeight pixels each.
    int ItemCount() const { return FItemCount; }
    void SetItemCount(int AValue);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int AValue);
    // Pixels per step when the bar rolls; the bar opens and closes at once.
    int RollStep() const { return FRollStep; }
    void SetRollStep(int AValue) { FRollStep = AValue; }

    // Colours as the data files store them (0x00BBGGRR).
    TColor GradientFrom() const { return FGradientFrom; }
    void SetGradientFrom(TColor AValue);
    TColor GradientTo() const { return FGradientTo; }
    void SetGradientTo(TColor AValue);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor AValue);
    TColor BodyColor() const { return FBodyColor; }
    void SetBodyColor(TColor AValue);

    // The control the bar shows: a child of the bar that fills the item area, beside the
    // side widget when there is one.
    QWidget* Control() const { return FControl; }
    void SetControl(QWidget* AValue);
    // A child of the bar at the right of the item area, in its own width, 4 pixels from
    // the control.
    QWidget* SideWidget() const { return FSideWidget; }
    void SetSideWidget(QWidget* AValue);
    // The area of the items, below the header.
    QRect ItemRect() const;

    // The header's rectangle.
    QRect HeaderRect() const;

    std::function<void(TQxGroupBar* ASender)> OnAfterCollapsedChange;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    int BodyHeight() const { return FItemCount * FItemHeight; }
    void PlaceBody();
    void SetHot(bool AValue);
    QRect CaptionRect() const;

    QString FCaption;
    bool FCollapsed;
    bool FGrouped = false;
    bool FPressed = false;
    bool FHot = false;
    QFont FHeaderFont;
    int FHeaderHeight = 28;
    int FTopSpace = 0;
    int FItemCount = 0;
    int FItemHeight = 20;
    int FRollStep = 3;
    TColor FGradientFrom = 0xFFFFFF;
    TColor FGradientTo = 0xF5D7CB;
    TColor FBorderColor = 0xE89D82;
    TColor FBodyColor = 0xF7DFD6;
    QPointer<QWidget> FControl;
    QPointer<QWidget> FSideWidget;
};

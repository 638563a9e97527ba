/*
 * Draws and drives the collapsible group bar. The header gets a left-to-right gradient, a bold
 * caption and a round roll button with two chevrons; it sits over a body filled in the body colour
 * and framed in the border colour. A left press and a release inside the header toggle FCollapsed.
 * SetCollapsed then changes the height through sizeHint and, for grouped bars, closes the sibling
 * grouped bars. PlaceBody puts the control and the side widget into ItemRect after every change of
 * geometry or size, whatever the collapsed state, so a closed bar only clips them. Mouse movement
 * keeps a hot state that recolours the caption and button and switches the cursor.
 */
#include "UQxGroupBar.h"

#include "UQxExceptions.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

const QColor kCaptionColor(0x21, 0x5D, 0xC6);
const QColor kCaptionHotColor(0x42, 0x8E, 0xFF);

} // namespace

TQxGroupBar::TQxGroupBar(QWidget* AParent, bool ACollapsed) : QWidget(AParent), FCollapsed(ACollapsed)
{
    // The header font starts as the widget's font in bold; changeEvent keeps it in step with later
    // font changes.
    FHeaderFont = font();
    FHeaderFont.setBold(true);
    // The vertical policy is fixed, so the height comes from sizeHint alone and collapsing is what
    // shrinks the bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Tracking makes mouseMoveEvent arrive without a pressed button, which the hot header needs.
    setMouseTracking(true);
    PlaceBody();
}

void TQxGroupBar::SetCaption(const QString& AValue)
{
    if (AValue == FCaption)
        return;
    FCaption = AValue;
    // Only the header is repainted, since the caption is drawn nowhere else.
    update(HeaderRect());
}

void TQxGroupBar::SetCollapsed(bool AValue)
{
    if (AValue == FCollapsed)
        return;
    FCollapsed = AValue;
    // updateGeometry informs a parent layout; the direct resize also changes the height of a bar
    // without one and keeps its width.
    updateGeometry();
    resize(width(), sizeHint().height());
    update();
    // Only opening acts on siblings. Their SetCollapsed(true) calls do not recurse further, and
    // each closed sibling fires its own OnAfterCollapsedChange before this bar's.
    if (!AValue && FGrouped && parentWidget()) {
        // Of the grouped bars of one parent at most one is open.
        for (QObject* child : parentWidget()->children()) {
            // Only direct children of the same parent are considered.
            auto* other = qobject_cast<TQxGroupBar*>(child);
            if (other && other != this && other->Grouped())
                other->SetCollapsed(true);
        }
    }
    // The handler runs after the siblings are closed, so it sees the final state of the group.
    if (OnAfterCollapsedChange)
        OnAfterCollapsedChange(this);
}

void TQxGroupBar::SetHeaderFontSize(int AValue)
{
    // Only the point size is set; changeEvent keeps it when the widget's font changes.
    FHeaderFont.setPointSize(AValue);
    update(HeaderRect());
}

void TQxGroupBar::SetHeaderHeight(int AValue)
{
    FHeaderHeight = AValue;
    PlaceBody();
    updateGeometry();
    update();
}

void TQxGroupBar::SetTopSpace(int AValue)
{
    FTopSpace = AValue;
    PlaceBody();
    updateGeometry();
}

void TQxGroupBar::SetItemCount(int AValue)
{
    // BodyHeight is ItemCount times ItemHeight, e.g. 3 items of 20 px give a 60 px body; PlaceBody
    // and the size hints follow it.
    FItemCount = AValue;
    PlaceBody();
    updateGeometry();
}

void TQxGroupBar::SetItemHeight(int AValue)
{
    FItemHeight = AValue;
    PlaceBody();
    updateGeometry();
}

void TQxGroupBar::SetGradientFrom(TColor AValue)
{
    FGradientFrom = AValue;
    update(HeaderRect());
}

void TQxGroupBar::SetGradientTo(TColor AValue)
{
    FGradientTo = AValue;
    update(HeaderRect());
}

void TQxGroupBar::SetBorderColor(TColor AValue)
{
    FBorderColor = AValue;
    update();
}

void TQxGroupBar::SetBodyColor(TColor AValue)
{
    FBodyColor = AValue;
    update();
}

QRect TQxGroupBar::HeaderRect() const
{
    return QRect(0, 0, width(), FHeaderHeight);
}

void TQxGroupBar::SetControl(QWidget* AValue)
{
    FControl = AValue;
    PlaceBody();
    updateGeometry();
}

void TQxGroupBar::SetSideWidget(QWidget* AValue)
{
    FSideWidget = AValue;
    PlaceBody();
    updateGeometry();
}

QRect TQxGroupBar::ItemRect() const
{
    // Inset by 1 px at the left and right for the border. With a 28 px header, TopSpace 4, width
    // 200 and 3 items of 20 px this is QRect(1, 32, 198, 60).
    return QRect(1, FHeaderHeight + FTopSpace, std::max(0, width() - 2), BodyHeight());
}

QSize TQxGroupBar::sizeHint() const
{
    // An open bar needs TopSpace, the body and 1 px for the bottom border below the header, e.g.
    // 28 + 4 + 60 + 1 = 93; a closed bar is just the 28 px header.
    const int body = FCollapsed ? 0 : FTopSpace + BodyHeight() + 1;
    return QSize(std::max(minimumSizeHint().width(), 120), FHeaderHeight + body);
}

QSize TQxGroupBar::minimumSizeHint() const
{
    // Borders, the item margins, the control's and the side widget's least widths.
    int width = 2 + 12;
    if (FControl)
        width += FControl->minimumSizeHint().width();
    // Takes the side widget's actual width, as PlaceBody does, not its size hint.
    if (FSideWidget)
        width += 4 + FSideWidget->width();
    const int body = FCollapsed ? 0 : FTopSpace + BodyHeight() + 1;
    return QSize(std::max(width, 80), FHeaderHeight + body);
}

void TQxGroupBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    const QColor border = ColorToQColor(FBorderColor);
    // The whole area is filled with the body colour first; the header is painted over it.
    painter.fillRect(all, ColorToQColor(FBodyColor));

    // Header: gradient from left to right, caption, roll button.
    const QRect header = HeaderRect();
    QLinearGradient gradient(header.topLeft(), header.topRight());
    gradient.setColorAt(0, ColorToQColor(FGradientFrom));
    gradient.setColorAt(1, ColorToQColor(FGradientTo));
    painter.fillRect(header, gradient);

    // The button diameter is the header height minus 10, clamped to 10..20; the default 28 px
    // header gives 18.
    const int diameter = std::max(10, std::min(20, FHeaderHeight - 10));
    // The button sits 8 px from the header's right edge and is centred vertically.
    const QRectF button(header.right() - 8 - diameter, header.top() + (FHeaderHeight - diameter) / 2.0,
                        diameter, diameter);
    painter.setFont(FHeaderFont);
    painter.setPen(FHot ? kCaptionHotColor : kCaptionColor);
    const QRect text = CaptionRect();
    // The caption is elided to CaptionRect's width; event() then offers the full text as a tool
    // tip.
    const QString caption = painter.fontMetrics().elidedText(FCaption, Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::white);
    // The half-pixel inset keeps the 1 px antialiased outline inside the button rectangle.
    painter.drawEllipse(button.adjusted(0.5, 0.5, -0.5, -0.5));
    // Two chevrons: down while closed, up while open.
    painter.setPen(
        QPen(FHot ? kCaptionHotColor : kCaptionColor, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = button.center();
    const double w = diameter * 0.2;
    // With y growing downward, dir 1 puts the chevron tips below their ends and -1 above. With
    // diameter 18, w is 3.6 and the two chevrons sit 2.16 px above and below the centre.
    const double dir = FCollapsed ? 1 : -1;
    for (double offset : {-w * 0.6, w * 0.6}) {
        QPainterPath chevron;
        chevron.moveTo(c.x() - w, c.y() + offset - dir * w / 2);
        chevron.lineTo(c.x(), c.y() + offset + dir * w / 2);
        chevron.lineTo(c.x() + w, c.y() + offset - dir * w / 2);
        painter.drawPath(chevron);
    }
    // Antialiasing is switched off again so the border lines fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Border around the bar and below the header while open.
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one because a 1 px pen draws one pixel past the rectangle's right and bottom.
    painter.drawRect(all.adjusted(0, 0, -1, -1));
    if (!FCollapsed)
        painter.drawLine(header.left(), header.bottom(), header.right(), header.bottom());
}

void TQxGroupBar::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // ItemRect depends on the width, so the body is laid out again after each resize.
    PlaceBody();
}

bool TQxGroupBar::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        // A caption cut off in the header shows whole as tool tip.
        auto* help = static_cast<QHelpEvent*>(AEvent);
        // Compares against the same width that paintEvent elides to, so the tip appears exactly
        // when the caption was cut.
        const bool cut = QFontMetrics(FHeaderFont).horizontalAdvance(FCaption) > CaptionRect().width();
        if (cut && HeaderRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), FCaption, this);
        else
            QToolTip::hideText();
        // Both branches consume the event, so the base class never shows the widget's own tool
        // tip.
        return true;
    }
    return QWidget::event(AEvent);
}

void TQxGroupBar::mousePressEvent(QMouseEvent* AEvent)
{
    // A press only marks FPressed; the toggle waits for the release, so dragging out of the header
    // cancels it.
    if (AEvent->button() == Qt::LeftButton && HeaderRect().contains(AEvent->position().toPoint())) {
        FPressed = true;
        AEvent->accept();
        return;
    }
    QWidget::mousePressEvent(AEvent);
}

void TQxGroupBar::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (FPressed && AEvent->button() == Qt::LeftButton) {
        FPressed = false;
        // A release outside the header after a press in it clears FPressed without toggling.
        if (HeaderRect().contains(AEvent->position().toPoint()))
            QxGuard([this] { SetCollapsed(!FCollapsed); });
        AEvent->accept();
        return;
    }
    QWidget::mouseReleaseEvent(AEvent);
}

void TQxGroupBar::mouseMoveEvent(QMouseEvent* AEvent)
{
    SetHot(HeaderRect().contains(AEvent->position().toPoint()));
    QWidget::mouseMoveEvent(AEvent);
}

void TQxGroupBar::leaveEvent(QEvent* AEvent)
{
    SetHot(false);
    QWidget::leaveEvent(AEvent);
}

void TQxGroupBar::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        // The header follows the bar's font family and keeps its own size.
        const int size = FHeaderFont.pointSize();
        FHeaderFont = font();
        FHeaderFont.setBold(true);
        // pointSize() is -1 for a font sized in pixels; then the new font's own size is kept.
        if (size > 0)
            FHeaderFont.setPointSize(size);
        update(HeaderRect());
    }
}

QRect TQxGroupBar::CaptionRect() const
{
    // Must match the diameter formula in paintEvent, or the caption would overlap the button.
    const int diameter = std::max(10, std::min(20, FHeaderHeight - 10));
    const int left = 10;
    // Runs from x = 10 to 6 px before the button; with width 200 and diameter 18 that is 200 - 8 -
    // 18 - 6 - 10 = 158 px.
    return QRect(left, 0, std::max(0, width() - 8 - diameter - 6 - left), FHeaderHeight);
}

void TQxGroupBar::PlaceBody()
{
    // The items stay where an open bar shows them; a closed bar cuts them off.
    const QRect items = ItemRect().adjusted(6, 1, -6, -1);
    int right = items.right();
    if (FSideWidget) {
        const int width = FSideWidget->width();
        // QRect::right is inclusive, hence the +1: with items.right() 187 and width 50 the side
        // widget covers x 138 to 187, and the control ends at x 133.
        FSideWidget->setGeometry(right - width + 1, items.top(), width, items.height());
        right -= width + 4;
    }
    if (FControl)
        FControl->setGeometry(items.left(), items.top(), std::max(0, right - items.left() + 1),
                              items.height());
}

void TQxGroupBar::SetHot(bool AValue)
{
    if (AValue == FHot)
        return;
    FHot = AValue;
    // The pointing hand marks the header as clickable only while the pointer is over it.
    setCursor(AValue ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update(HeaderRect());
}

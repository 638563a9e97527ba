/*
 * Paints a row of fixed-width panels in place of QStatusBar's own drawing. Each panel reaches its
 * bar through its collection, which the bar owns, and works out its rectangle from the widths of
 * the panels before it. A change to a panel's text, style or image repaints only that panel's
 * rectangle. A change in width, or adding, deleting or clearing panels, repaints the whole bar. A
 * paint draws each panel's frame, then either its clipped text or its owner drawing through
 * DrawPanel, which runs inside QxGuard.
 */
#include "UQxStatusbar.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxMath.h"
#include "UQxResStrings.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

// ---------------------------------------------------------------------------------------
// TQxStatusPanel

TQxStatusPanel::TQxStatusPanel(TQxStatusPanels* ACollection) : FCollection(ACollection) {}

TQxStatusBar* TQxStatusPanel::StatusBar() const
{
    // A panel without a collection has no bar, so Invalidate and SetWidth then repaint nothing.
    return FCollection ? FCollection->Owner() : nullptr;
}

int TQxStatusPanel::Index() const
{
    // A linear search by address, which gives -1 for a panel without a collection.
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TQxStatusPanel::SetText(const QString& AValue)
{
    if (AValue == FText)
        return;
    FText = AValue;
    Invalidate(true);
}

void TQxStatusPanel::SetWidth(int AValue)
{
    if (AValue == FWidth)
        return;
    FWidth = AValue;
    // A new width shifts every later panel, so the whole bar repaints, not just this panel's
    // rectangle.
    if (TQxStatusBar* bar = StatusBar())
        bar->Invalidate();
}

void TQxStatusPanel::SetStyle(TStatusPanelStyle AValue)
{
    if (AValue == FStyle)
        return;
    FStyle = AValue;
    Invalidate(true);
}

void TQxStatusPanel::SetImageIndex(int AValue)
{
    if (AValue == FImageIndex)
        return;
    FImageIndex = AValue;
    // Only an index of 0 or more changes the style; setting -1 afterwards leaves the panel
    // owner-drawn.
    if (AValue >= 0)
        FStyle = psOwnerDraw;
    Invalidate(true);
}

QRect TQxStatusPanel::BoundsRect() const
{
    // Example: with widths 50 and 80 before it, a panel of width 50 spans x 130..179.
    int left = 0;
    if (FCollection)
        for (const auto& panel : *FCollection) {
            if (panel.get() == this)
                break;
            left += panel->Width();
        }
    const TQxStatusBar* bar = StatusBar();
    // Without a bar the bottom edge is -1, so the rectangle has no height.
    const int bottom = bar ? bar->height() : 0;
    // QRect's right and bottom are the last pixels inside.
    return QRect(QPoint(left, 0), QPoint(left + FWidth - 1, bottom - 1));
}

void TQxStatusPanel::Invalidate(bool AEraseBkGnd)
{
    Q_UNUSED(AEraseBkGnd); // a repaint always draws the background
    if (TQxStatusBar* bar = StatusBar())
        bar->update(BoundsRect());
}

// ---------------------------------------------------------------------------------------
// TQxStatusPanels

TQxStatusPanel* TQxStatusPanels::Items(int AIndex) const
{
    // The range check comes before the vector access, so a bad index never reaches FItems.
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(SListIndexError(), AIndex));
    return FItems[size_t(AIndex)].get();
}

int TQxStatusPanels::IndexOf(const TQxStatusPanel* APanel) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == APanel)
            return int(i);
    return -1;
}

TQxStatusPanel* TQxStatusPanels::Add()
{
    FItems.push_back(std::make_unique<TQxStatusPanel>(this));
    if (FOwner)
        FOwner->Invalidate();
    return FItems.back().get();
}

void TQxStatusPanels::Delete(int AIndex)
{
    // This call only validates the index, so erase never gets an iterator out of range.
    Items(AIndex);
    FItems.erase(FItems.begin() + AIndex);
    if (FOwner)
        FOwner->Invalidate();
}

void TQxStatusPanels::Clear()
{
    FItems.clear();
    if (FOwner)
        FOwner->Invalidate();
}

// ---------------------------------------------------------------------------------------
// TQxStatusBar

TQxStatusBar::TQxStatusBar(QWidget* AParent) : QStatusBar(AParent), FPanels(this) {}

TQxStatusBar::~TQxStatusBar()
{
    if (FImages)
        disconnect(FImages, nullptr, this, nullptr);
}

void TQxStatusBar::SetImages(TQxImageList* AValue)
{
    if (AValue == FImages)
        return;
    // The old list's Changed and destroyed signals stop reaching this bar.
    if (FImages)
        disconnect(FImages, nullptr, this, nullptr);
    FImages = AValue;
    if (AValue) {
        connect(AValue, &TQxImageList::Changed, this, [this, AValue] { ImageListChange(AValue); });
        connect(AValue, &QObject::destroyed, this, [this, AValue] {
            // The pointer is cleared before the repaint, so the bar draws no images from a list
            // that is going away.
            FImages = nullptr;
            ImageListChange(AValue);
        });
    }
    // This repaints the bar even when the list is removed (AValue null).
    ImageListChange(AValue);
}

void TQxStatusBar::Invalidate()
{
    update();
}

void TQxStatusBar::InvalidatePanel(int AIndex, bool AEraseBkGnd)
{
    FPanels.Items(AIndex)->Invalidate(AEraseBkGnd);
}

void TQxStatusBar::ImageListChange(QObject* ASender)
{
    Q_UNUSED(ASender);
    Invalidate();
}

void TQxStatusBar::DrawPanel(QPainter& APainter, TQxStatusPanel* APanel, const QRect& ARect)
{
    if (OnDrawPanel) {
        OnDrawPanel(this, APanel, APainter, ARect);
        return;
    }
    int left = ARect.left();
    const int top = ARect.top();
    const int height = ARect.height();
    if (FImages && APanel->ImageIndex() >= 0) {
        // Example: in a panel 20 px high, a 16 px image starts at top + 2.
        FImages->Draw(APainter, left, top + (height - FImages->Height()) / 2, APanel->ImageIndex(), true);
        // Example: a 16 px wide image shifts the text right by 18.4 px, rounded.
        left += int(QxMath().SimpleRound(FImages->Width() * 1.15L));
    }
    const QFontMetrics metrics(APainter.font());
    const int textTop = top + (height - metrics.height()) / 2;
    APainter.save();
    // Clipping is off, so the text can run past the panel's right edge.
    APainter.setClipping(false);
    APainter.setPen(palette().color(QPalette::WindowText));
    APainter.drawText(QPoint(left, textTop + metrics.ascent()), APanel->Text());
    APainter.restore();
}

void TQxStatusBar::paintEvent(QPaintEvent* AEvent)
{
    // While a temporary message is shown, or when there are no panels, the base class paints the
    // bar.
    if (!currentMessage().isEmpty() || FPanels.Count() == 0) {
        QStatusBar::paintEvent(AEvent);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    for (const auto& item : FPanels) {
        TQxStatusPanel* panel = item.get();
        const QRect rect = panel->BoundsRect();
        QStyleOption option;
        option.initFrom(this);
        option.rect = rect;
        // Every panel gets its frame first, whatever its style.
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, this);
        if (panel->Style() == psOwnerDraw) {
            // The owner's drawing may fail; the bar goes on with the next panel.
            QxGuard([&] { DrawPanel(painter, panel, rect); });
        } else {
            painter.save();
            painter.setClipRect(rect);
            painter.setPen(palette().color(QPalette::WindowText));
            // The text is inset 3 px from the left and 2 px from the right, and is clipped to the
            // panel.
            painter.drawText(rect.adjusted(3, 0, -2, 0),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, panel->Text());
            painter.restore();
        }
    }
}

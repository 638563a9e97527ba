/*
 * Draws and runs the collapsible event panel and the bar that resizes it. THeaderPanel paints the
 * caption and turns a click into HeaderPanelClick, and THeaderImage shows one of the two pictures
 * from MakeImages. SetExpanded switches the list, the splitter and the top margin, then hands a
 * height to ApplyHeight. The frame's layout is told that height through sizeHint.
 * TLogFrameSplitter feeds drag distances into SetFrameHeight, and LogListRefreshItems sets the
 * notification picture from the log's extraordinary events.
 */
#include "ULogFrame.h"

#include "UQxGraphicUtils.h"
#include "UQxLog.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// FrameColour fills the frame body behind the header and the list; HeaderColour is the header's
// background.
constexpr TColor FrameColour = 0xC36932;
constexpr TColor HeaderColour = 0xEDBD92;

// Image 0: a sheet with lines (the log); image 1: the same with a warning sign over it.
std::array<QPixmap, 2> MakeImages()
{
    // Lines and rectangles sit on half-pixel coordinates so that 1-pixel antialiased strokes cover
    // whole pixels of the 16x16 picture.
    std::array<QPixmap, 2> images;
    for (size_t i = 0; i < images.size(); ++i) {
        QPixmap picture(16, 16);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(2.5, 1.5, 10, 13));
        painter.setPen(QPen(QColor(0x32, 0x69, 0xC3), 1));
        // Five lines at y 4, 6, 8, 10 and 12 stand for the text of the sheet.
        for (int y = 4; y <= 12; y += 2)
            painter.drawLine(QPointF(4.5, y + 0.5), QPointF(10.5, y + 0.5));
        // Only image 1 gets the warning triangle. It overlaps the lower right of the sheet and has
        // a stroke and a dot inside.
        if (i == 1) {
            QPainterPath triangle;
            triangle.moveTo(11.5, 5.5);
            triangle.lineTo(15.5, 15.0);
            triangle.lineTo(7.5, 15.0);
            triangle.closeSubpath();
            painter.setPen(QPen(QColor(0x80, 0x50, 0x00), 1));
            painter.setBrush(QColor(0xFF, 0xC8, 0x00));
            painter.drawPath(triangle);
            painter.setPen(QPen(Qt::black, 1.5));
            painter.drawLine(QPointF(11.5, 8.5), QPointF(11.5, 11.8));
            painter.drawPoint(QPointF(11.5, 13.6));
        }
        painter.end();
        images[i] = picture;
    }
    return images;
}

} // namespace

// The header: its caption centred on the header colour; a click toggles the frame.
class TLogFrame::THeaderPanel : public QWidget
{
public:
    THeaderPanel(TLogFrame* AFrame) : QWidget(AFrame), FFrame(AFrame)
    {
        setFixedHeight(HeaderHeight);
        setCursor(Qt::PointingHandCursor);
        // Only the family changes; the point size is the one the widget had inherited.
        QFont caption(QStringLiteral("Tahoma"));
        caption.setPointSize(font().pointSize());
        setFont(caption);
    }

    QString Caption;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ColorToQColor(HeaderColour));
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, Caption);
    }
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        // A release outside the header counts as no click, so pressing and then dragging out
        // cancels the toggle.
        if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
            QxGuard([this] { FFrame->HeaderPanelClick(); });
    }

private:
    TLogFrame* FFrame;
};

// The picture in the header's left corner; clicks pass to the header.
class TLogFrame::THeaderImage : public QWidget
{
public:
    THeaderImage(TLogFrame* AFrame, QWidget* AParent) : QWidget(AParent), FFrame(AFrame)
    {
        // The 16x16 picture at (2, 2) in the 20-pixel header leaves 2 pixels above and below it.
        setFixedSize(16, 16);
        move(2, 2);
        // Mouse events pass through to the header beneath, so a click on the picture toggles the
        // frame too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The picture is chosen at each paint; SetNotifyIcon calls update so that the change
        // shows.
        painter.drawPixmap(0, 0, FFrame->Image(FFrame->NotifyIcon() ? 1 : 0));
    }

private:
    TLogFrame* FFrame;
};

// ---------------------------------------------------------------------------------------

TLogFrame::TLogFrame(QWidget* AOwner) : QFrame(AOwner), FImages(MakeImages())
{
    setObjectName(QStringLiteral("LogFrame"));
    FHeaderPanel = new THeaderPanel(this);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    FHeaderPanel->Caption = tr("Ereignisanzeige");
    FHeaderImage = new THeaderImage(this, FHeaderPanel);
    FHeaderImage->setObjectName(QStringLiteral("HeaderImage"));
    FLogList = new TQxLogListView(this);
    FLogList->setObjectName(QStringLiteral("LogList"));
    FLogList->setFrameShape(QFrame::NoFrame);
    FLogList->setHeaderHidden(true);
    // Each refresh of the list checks the log again for the notification picture.
    FLogList->OnRefreshItems = [this](QObject*) { LogListRefreshItems(); };

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->addWidget(FHeaderPanel);
    layout->addWidget(FLogList, 1);
    SetTopMargin(0);
    // With a fixed vertical policy the layout gives the frame exactly the height of sizeHint,
    // which ApplyHeight controls through FHeight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    FAutoNotify = true;
    // FExpanded starts false, so this call does its work. FTag is still DesignHeight, giving
    // ApplyHeight(120, false).
    SetExpanded(true);
}

TLogFrame::~TLogFrame()
{
    // The list is deleted later, with the frame's children; clearing the callback keeps it from
    // calling into the frame while the frame is being torn down.
    FLogList->OnRefreshItems = nullptr;
}

QWidget* TLogFrame::HeaderPanel() const
{
    return FHeaderPanel;
}

QWidget* TLogFrame::HeaderImage() const
{
    return FHeaderImage;
}

TQxLog* TLogFrame::Log() const
{
    return FLogList->Log();
}

void TLogFrame::SetLog(TQxLog* AValue)
{
    FLogList->SetLog(AValue);
}

void TLogFrame::SetExpanded(bool AValue)
{
    if (FExpanded == AValue)
        return;
    FExpanded = AValue;
    // The height the user gave the frame comes back with the next expansion.
    if (!FExpanded)
        FTag = isVisible() ? FrameHeight() : FHeight;
    // Example with a 4-pixel splitter: collapsed, the splitter is hidden, the top margin becomes 4
    // and the frame is fixed at 22 + 4 = 26 pixels, so the space below the page stays the same.
    if (FSplitter) {
        FSplitter->setVisible(FExpanded);
        SetTopMargin(FExpanded ? 0 : FSplitter->height());
    } else {
        SetTopMargin(0);
    }
    // Collapsed, the header alone fills the frame.
    FLogList->setVisible(FExpanded);
    if (FExpanded)
        ApplyHeight(FTag, false);
    else
        ApplyHeight(CollapsedHeight, true);
}

void TLogFrame::SetTopMargin(int AValue)
{
    FTopMargin = AValue;
    setContentsMargins(0, 0, 0, 0);
    layout()->setContentsMargins(InnerMargin, InnerMargin + FTopMargin, InnerMargin, InnerMargin);
}

void TLogFrame::ApplyHeight(int AHeight, bool AFixed)
{
    FHeight = AHeight;
    // The top margin is added to every height the frame takes, so FHeight always excludes it.
    const int total = AHeight + FTopMargin;
    if (AFixed) {
        setFixedHeight(total);
        return;
    }
    // The layout gives the frame the height it asks for; the splitter above changes it.
    setMinimumHeight(CollapsedHeight + FTopMargin);
    setMaximumHeight(QWIDGETSIZE_MAX);
    updateGeometry();
    // The resize applies the height at once even before the layout next runs.
    resize(width(), total);
}

void TLogFrame::SetFrameHeight(int AValue)
{
    // While the frame is collapsed the call is ignored. The height never drops below
    // CollapsedHeight (22), so the header stays visible.
    if (FExpanded)
        ApplyHeight(std::max(AValue, int(CollapsedHeight)), false);
}

QSize TLogFrame::sizeHint() const
{
    // Only the height is set by the frame's state; the width stays the base class's choice.
    return QSize(QFrame::sizeHint().width(), FHeight + FTopMargin);
}

QSize TLogFrame::minimumSizeHint() const
{
    // The list may shrink away; the header stays.
    return QSize(QFrame::minimumSizeHint().width(), CollapsedHeight + FTopMargin);
}

void TLogFrame::SetNotifyIcon(bool AValue)
{
    if (FNotifyIcon == AValue)
        return;
    FNotifyIcon = AValue;
    FHeaderImage->update();
}

void TLogFrame::HeaderPanelClick()
{
    SetExpanded(!FExpanded);
}

void TLogFrame::LogListRefreshItems()
{
    // With AutoNotify off the picture keeps whatever SetNotifyIcon last set.
    if (FAutoNotify)
        SetNotifyIcon(Log() && Log()->ExtraordinaryEvents(false));
}

void TLogFrame::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    QPainter painter(this);
    // The strip of the top margin stays unpainted. The colour shows through the 1-pixel inner
    // margin as a border around the header and the list.
    painter.fillRect(QRect(0, FTopMargin, width(), height() - FTopMargin), ColorToQColor(FrameColour));
}

// ---------------------------------------------------------------------------------------

TLogFrameSplitter::TLogFrameSplitter(TLogFrame* AFrame, QWidget* AParent) : QWidget(AParent), FFrame(AFrame)
{
    setFixedHeight(DefaultHeight);
    setCursor(Qt::SplitVCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TLogFrameSplitter::mousePressEvent(QMouseEvent* AEvent)
{
    // FFrame is a QPointer, so it is null once the frame has been deleted and the bar then ignores
    // the mouse.
    if (AEvent->button() != Qt::LeftButton || !FFrame)
        return;
    FDragging = true;
    // Global coordinates are used because the bar itself moves as the frame grows, which would
    // shift local positions.
    FStartY = AEvent->globalPosition().toPoint().y();
    FStartHeight = FFrame->FrameHeight();
}

void TLogFrameSplitter::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!FDragging || !FFrame)
        return;
    // Dragging up makes the frame taller. Example: start height 120, mouse moved up 30 pixels, so
    // height = 120 - (-30) = 150.
    int height = FStartHeight - (AEvent->globalPosition().toPoint().y() - FStartY);
    // The page above keeps a little room.
    if (const QWidget* parent = FFrame->parentWidget())
        height = std::min(height, parent->height() - MinPageHeight - this->height());
    // The page limit can go below the collapsed height in a small window; the collapsed height
    // still wins.
    FFrame->SetFrameHeight(std::max(height, int(TLogFrame::CollapsedHeight)));
}

void TLogFrameSplitter::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // The height already follows each move, so the release only ends the drag.
    if (AEvent->button() == Qt::LeftButton)
        FDragging = false;
}

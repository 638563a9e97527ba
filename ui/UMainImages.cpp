/*
 * Builds the program's icons in code instead of loading image files. Each public function wraps
 * one drawing routine in a TDrawnIconEngine. The engine scales that routine's fixed 32-unit square
 * to whatever rectangle or pixmap size Qt asks for. Normal and active icons are painted straight
 * into the target. Disabled icons are first rendered to a pixmap at the screen's pixel ratio and
 * then greyed by the application style. The drawing routines share a few colours and the Drop path
 * helper.
 */
#include "UMainImages.h"

#include <QApplication>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

namespace {

// Each picture is drawn on a square of 32 units, scaled to the size asked for.
using TDrawing = void (*)(QPainter&);

// The coordinate space of every drawing routine; Draw scales by size / 32, so at 16 pixels the
// point (16,16) lands at (8,8).
constexpr double kUnits = 32.0;

const QColor kOutline(0x30, 0x30, 0x30);
const QColor kBlue(0x20, 0x70, 0xD0);
const QColor kLight(0xE8, 0xEE, 0xF6);

// An icon engine that draws its picture at every size and scale, sharp at each.
class TDrawnIconEngine : public QIconEngine
{
public:
    // Only a plain function pointer is held, so clone copies it and every copy of the icon draws
    // the same picture.
    explicit TDrawnIconEngine(TDrawing ADrawing) : FDrawing(ADrawing) {}

    void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State AState) override
    {
        // Other modes draw as vectors straight into the target; disabled needs a pixmap, because
        // the style greys pixmaps, not drawings.
        if (AMode != QIcon::Disabled) {
            Draw(*APainter, ARect);
            return;
        }
        // A painter without a device falls back to ratio 1; otherwise the greyed pixmap matches
        // the density of the target.
        const qreal scale = APainter->device() ? APainter->device()->devicePixelRatioF() : 1.0;
        APainter->drawPixmap(ARect, scaledPixmap(ARect.size(), AMode, AState, scale));
    }

    QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override
    {
        return scaledPixmap(ASize, AMode, AState, 1.0);
    }

    QPixmap scaledPixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State, qreal AScale) override
    {
        // Logical size times ratio gives the buffer: 32x32 at ratio 1.5 is 48x48 pixels, and
        // setting the ratio makes it report 32x32 again, so drawing in the logical rectangle fills
        // every pixel.
        QPixmap result((QSizeF(ASize) * AScale).toSize());
        result.setDevicePixelRatio(AScale);
        // A new QPixmap's contents are undefined, so it is cleared before the picture is drawn
        // over it.
        result.fill(Qt::transparent);
        {
            // The painter lives in its own scope so painting has ended before the pixmap is
            // returned or handed to the style.
            QPainter painter(&result);
            Draw(painter, QRect(QPoint(0, 0), ASize));
        }
        if (AMode != QIcon::Disabled)
            return result;
        // Disabled: greyed by the style, as it greys its own icons and the program's image
        // lists.
        QStyleOption option;
        option.palette = QApplication::palette();
        QPixmap greyed = QApplication::style()->generatedIconPixmap(QIcon::Disabled, result, &option);
        // The ratio is set again so the greyed pixmap keeps the same logical size as result.
        greyed.setDevicePixelRatio(AScale);
        return greyed;
    }

    // Any size can be drawn exactly, so the size asked for is the size given.
    QSize actualSize(const QSize& ASize, QIcon::Mode, QIcon::State) override { return ASize; }

    // Sizes offered to code that lists them; paint and scaledPixmap accept any size regardless.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(24, 24),   QSize(32, 32),  QSize(48, 48),
                QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    }

    QIconEngine* clone() const override { return new TDrawnIconEngine(FDrawing); }
    QString key() const override { return QStringLiteral("ostrana-drawn"); }

private:
    void Draw(QPainter& APainter, const QRect& ARect) const
    {
        // The routines change pen, brush and transform; save and restore leave the caller's
        // painter as it was.
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing, true);
        APainter.translate(ARect.topLeft());
        // Width and height scale independently, so a rectangle that is not square stretches the
        // picture.
        APainter.scale(ARect.width() / kUnits, ARect.height() / kUnits);
        FDrawing(APainter);
        APainter.restore();
    }

    TDrawing FDrawing;
};

// ATip is the top point; the circle's centre sits r above the bottom. For (16,5), width 15, height
// 22: r is 7.5, the centre is (16,19.5) and the bottom reaches 27.
QPainterPath Drop(const QPointF& ATip, double AWidth, double AHeight)
{
    // A drop: a round bottom that narrows to a tip at the top.
    const double r = AWidth / 2;
    const QPointF centre(ATip.x(), ATip.y() + AHeight - r);
    QPainterPath path;
    path.moveTo(ATip);
    path.cubicTo(QPointF(ATip.x() + r * 0.2, ATip.y() + AHeight * 0.3),
                 QPointF(centre.x() + r, centre.y() - r * 0.6), QPointF(centre.x() + r, centre.y()));
    // The sweep runs from 0 to -180 degrees, clockwise on screen from the right side through the
    // bottom to the left side, which forms the round base.
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
    path.cubicTo(QPointF(centre.x() - r, centre.y() - r * 0.6),
                 QPointF(ATip.x() - r * 0.2, ATip.y() + AHeight * 0.3), ATip);
    path.closeSubpath();
    return path;
}

void DrawMain(QPainter& APainter)
{
    // The device: a rounded body in the program's blue with a light display.
    QLinearGradient body(0, 2, 0, 30);
    body.setColorAt(0, kBlue.lighter(135));
    body.setColorAt(1, kBlue.darker(125));
    APainter.setPen(QPen(kBlue.darker(170), 1));
    APainter.setBrush(body);
    APainter.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    // The drop of fluid, white with a glint.
    QRadialGradient fill(QPointF(14, 17), 12);
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, kLight);
    APainter.setPen(QPen(kBlue.darker(170), 1));
    APainter.setBrush(fill);
    APainter.drawPath(Drop(QPointF(16, 5), 15, 22));
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(QColor(0x20, 0x70, 0xD0, 90));
    APainter.drawEllipse(QRectF(11, 18.5, 10, 6));
    APainter.setBrush(QColor(255, 255, 255, 220));
    APainter.drawEllipse(QRectF(11.5, 15, 3, 4.5));
}

void DrawUSBConnection(QPainter& APainter)
{
    // The cable from the bottom into the plug.
    APainter.setPen(QPen(kOutline, 4, Qt::SolidLine, Qt::RoundCap));
    // The cable is drawn twice, a wide dark stroke under a narrower grey one, which gives it an
    // outline.
    APainter.drawLine(QPointF(16, 24), QPointF(16, 31));
    APainter.setPen(QPen(QColor(0x70, 0x70, 0x70), 2.2, Qt::SolidLine, Qt::RoundCap));
    APainter.drawLine(QPointF(16, 24), QPointF(16, 31));
    // The plug's grip.
    QLinearGradient grip(6, 0, 26, 0);
    grip.setColorAt(0, QColor(0x50, 0x50, 0x50));
    grip.setColorAt(0.5, QColor(0x90, 0x90, 0x90));
    grip.setColorAt(1, QColor(0x40, 0x40, 0x40));
    APainter.setPen(QPen(kOutline, 1));
    APainter.setBrush(grip);
    APainter.drawRoundedRect(QRectF(7.5, 13.5, 17, 11), 2.5, 2.5);
    // The metal shell with its two windows.
    QLinearGradient shell(8, 0, 24, 0);
    shell.setColorAt(0, QColor(0xC8, 0xC8, 0xC8));
    shell.setColorAt(0.5, QColor(0xF4, 0xF4, 0xF4));
    shell.setColorAt(1, QColor(0xB0, 0xB0, 0xB0));
    APainter.setBrush(shell);
    APainter.drawRect(QRectF(9.5, 1.5, 13, 12));
    APainter.setBrush(kOutline);
    APainter.drawRect(QRectF(12, 5, 2.5, 2.5));
    APainter.drawRect(QRectF(17.5, 5, 2.5, 2.5));
    // The USB mark on the grip.
    APainter.setPen(QPen(kLight, 1.1, Qt::SolidLine, Qt::RoundCap));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawLine(QPointF(16, 15.5), QPointF(16, 22.5));
    APainter.drawLine(QPointF(16, 20.5), QPointF(12.8, 18.5));
    APainter.drawLine(QPointF(16, 19.5), QPointF(19.2, 17.5));
    APainter.setBrush(kLight);
    APainter.drawEllipse(QPointF(12.6, 18.3), 0.9, 0.9);
    APainter.drawRect(QRectF(18.6, 16.6, 1.4, 1.4));
}

void DrawOptions(QPainter& APainter)
{
    // A gear wheel of ten teeth around a hole.
    const QPointF centre(16, 16);
    const int teeth = 10;
    const double outer = 14.5, inner = 11.0;
    QPainterPath wheel;
    for (int i = 0; i < teeth * 4; ++i) {
        // There are 40 steps of 9 degrees, shifted by half a step. Each tooth takes four steps:
        // two outer points, then two inner ones. So i=0 and 1 lie at -4.5 and 4.5 degrees on the
        // outer radius, i=2 and 3 lie at 13.5 and 22.5 degrees on the inner one, and the teeth
        // repeat every 36 degrees.
        const double angle = (i - 0.5) * M_PI / (teeth * 2);
        const double radius = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            wheel.moveTo(point);
        else
            wheel.lineTo(point);
    }
    wheel.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 4.5, 4.5);
    QRadialGradient metal(QPointF(12, 11), 18);
    metal.setColorAt(0, QColor(0xE0, 0xE0, 0xE0));
    metal.setColorAt(1, QColor(0x78, 0x78, 0x78));
    APainter.setPen(QPen(kOutline, 1));
    APainter.setBrush(metal);
    // Subtracting the hole leaves the centre transparent instead of covering it with the fill.
    APainter.drawPath(wheel.subtracted(hole));
    // A ring on the wheel.
    APainter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawEllipse(centre, 8, 8);
}

void DrawLanguage(QPainter& APainter)
{
    // A globe with its meridians and parallels.
    const QPointF centre(13, 17);
    const double r = 11.5;
    QRadialGradient sea(QPointF(9, 12), 16);
    sea.setColorAt(0, kBlue.lighter(160));
    sea.setColorAt(1, kBlue);
    APainter.setPen(QPen(kBlue.darker(170), 1));
    APainter.setBrush(sea);
    APainter.drawEllipse(centre, r, r);
    APainter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    APainter.setBrush(Qt::NoBrush);
    // An ellipse 0.45 times as wide as the globe draws a pair of meridians in one stroke.
    APainter.drawEllipse(centre, r * 0.45, r);
    APainter.drawLine(QPointF(centre.x(), centre.y() - r), QPointF(centre.x(), centre.y() + r));
    APainter.drawLine(QPointF(centre.x() - r, centre.y()), QPointF(centre.x() + r, centre.y()));
    for (double y : {-0.55, 0.55}) {
        // The circle equation gives the half-length, so each parallel ends on the outline: 11.5 *
        // sqrt(1 - 0.3025) is about 9.6.
        const double half = r * std::sqrt(1 - y * y);
        APainter.drawLine(QPointF(centre.x() - half, centre.y() + y * r),
                          QPointF(centre.x() + half, centre.y() + y * r));
    }
    // A speech bubble at the top right, with three dots of text.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(17.5, 1.5, 13, 10), 3, 3);
    QPainterPath tail;
    tail.moveTo(20, 10);
    tail.lineTo(19, 15);
    tail.lineTo(24, 10.5);
    tail.closeSubpath();
    APainter.setPen(QPen(kOutline, 1));
    APainter.setBrush(Qt::white);
    // The union is outlined once, so no line separates the bubble from its tail.
    APainter.drawPath(bubble.united(tail));
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(kOutline);
    for (double x : {20.5, 24.0, 27.5})
        APainter.drawEllipse(QPointF(x, 6.5), 1.1, 1.1);
}

} // namespace

// Each call creates a new engine, which the QIcon takes ownership of.
QIcon MainIcon()
{
    return QIcon(new TDrawnIconEngine(&DrawMain));
}

QIcon USBConnectionIcon()
{
    return QIcon(new TDrawnIconEngine(&DrawUSBConnection));
}

QIcon OptionsIcon()
{
    return QIcon(new TDrawnIconEngine(&DrawOptions));
}

QIcon LanguageIcon()
{
    return QIcon(new TDrawnIconEngine(&DrawLanguage));
}

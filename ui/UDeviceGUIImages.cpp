/*
 * Draws the state lamps shared by the device pages as square, antialiased pixmaps and collects
 * them in an image list. Each lamp is a shaded disc with a dark outline and a white glint.
 */
#include "UDeviceGUIImages.h"

#include "UQxImageList.h"

#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>

namespace {

QPixmap Lamp(const QColor& AColor)
{
    const int size = DeviceGUIStatusImageSize;
    QPixmap result(size, size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1.5 inset keeps the 1-pixel outline inside the pixmap: since the outline is centred on
    // the edge, it runs from 1 to size - 1.
    const QRectF body(1.5, 1.5, size - 3, size - 3);
    // Moving the centre 2 pixels up and to the left puts the bright spot in the upper left, where
    // the glint is drawn.
    QRadialGradient gradient(body.center() - QPointF(2, 2), size * 0.6);
    gradient.setColorAt(0, AColor.lighter(170));
    gradient.setColorAt(0.45, AColor);
    gradient.setColorAt(1, AColor.darker(150));
    painter.setPen(QPen(AColor.darker(220), 1));
    painter.setBrush(gradient);
    painter.drawEllipse(body);
    // The glint.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawEllipse(QRectF(4.5, 3.5, 4, 3));
    return result;
}

} // namespace

TQxImageList* CreateDeviceGUIStatusImages(QObject* AOwner)
{
    auto* images = new TQxImageList(DeviceGUIStatusImageSize, DeviceGUIStatusImageSize, AOwner);
    // The order of the Add calls fixes each lamp's index, which has to match the element style it
    // stands for.
    images->Add(Lamp(QColor(0xB8, 0xB8, 0xB8)));
    images->Add(Lamp(QColor(0x1E, 0xB4, 0x28)));
    images->Add(Lamp(QColor(0xF0, 0xC0, 0x10)));
    images->Add(Lamp(QColor(0xE0, 0x20, 0x18)));
    images->Add(Lamp(QColor(0x20, 0x70, 0xE0)));
    return images;
}

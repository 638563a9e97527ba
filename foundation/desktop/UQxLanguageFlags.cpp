/*
 * Draws the language flag images at run time. Each entry of a table of painting functions paints
 * into a transparent 24 x 24 ARGB image, and the constructor turns each result into an icon, so
 * icon index, painter index and FlagCodes index all name the same flag. GetFlagIndex maps a
 * language extension to that index, and Image hands out the icon. LanguageFlags makes one shared
 * instance on its first call, and a post routine deletes it when the application object goes away.
 */
#include "UQxLanguageFlags.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>

namespace {

// Edge length in pixels of every image; the field below is placed inside it.
constexpr int ImageSize = 24;
// The flag fills a 3:2 field in the middle of the image.
const QRectF Field(0, 4, 24, 16);

// Reads the value as 0xRRGGBB, red in the high byte, which is the reverse of the TColor layout.
// For example, 0xDD0000 gives QColor(221, 0, 0). Alpha stays opaque.
QColor Rgb(unsigned AValue)
{
    return QColor((AValue >> 16) & 0xFF, (AValue >> 8) & 0xFF, AValue & 0xFF);
}

// Splits the field's height evenly among the colours, with the first colour on top. Three colours
// give stripes 16 / 3 ≈ 5.33 pixels high, so the second stripe starts at y 9.33. An empty list
// draws nothing.
void HorizontalStripes(QPainter& APainter, const QList<unsigned>& AColors)
{
    const qreal height = Field.height() / AColors.size();
    for (int i = 0; i < AColors.size(); ++i)
        APainter.fillRect(QRectF(Field.left(), Field.top() + i * height, Field.width(), height),
                          Rgb(AColors.at(i)));
}

// Same split across the width, with the first colour at the left. Three colours give stripes 8
// pixels wide at x 0, 8 and 16.
void VerticalStripes(QPainter& APainter, const QList<unsigned>& AColors)
{
    const qreal width = Field.width() / AColors.size();
    for (int i = 0; i < AColors.size(); ++i)
        APainter.fillRect(QRectF(Field.left() + i * width, Field.top(), width, Field.height()),
                          Rgb(AColors.at(i)));
}

// A Nordic cross, optionally bordered.
void NordicCross(QPainter& APainter, unsigned ABack, unsigned ACross, unsigned AInner = 0,
                 bool AInnerCross = false)
{
    // The outer cross is a vertical bar at x 6..10 and a horizontal bar at y 10..14, centred on
    // the field's middle row 12 and shifted toward the left edge. AInner is read only when
    // AInnerCross is set. The inner bars (x 7..9, y 11..13) sit one pixel inside the outer ones,
    // leaving a 1-pixel border of ACross on each side.
    APainter.fillRect(Field, Rgb(ABack));
    APainter.fillRect(QRectF(6, Field.top(), 4, Field.height()), Rgb(ACross));
    APainter.fillRect(QRectF(Field.left(), 10, Field.width(), 4), Rgb(ACross));
    if (AInnerCross) {
        APainter.fillRect(QRectF(7, Field.top(), 2, Field.height()), Rgb(AInner));
        APainter.fillRect(QRectF(Field.left(), 11, Field.width(), 2), Rgb(AInner));
    }
}

void Star(QPainter& APainter, QPointF ACentre, qreal ARadius, const QColor& AColour, int APoints = 5)
{
    // Builds a polygon with APoints * 2 corners that alternate between ARadius and 0.45 * ARadius.
    // The first corner is at angle -π/2, straight above the centre because y grows downward, and
    // each step turns by π / APoints, which is 36° for five points. The painter is left with no
    // pen and the colour as brush.
    QPolygonF polygon;
    for (int i = 0; i < APoints * 2; ++i) {
        const qreal radius = (i % 2 == 0) ? ARadius : ARadius * 0.45;
        const qreal angle = -M_PI / 2 + i * M_PI / APoints;
        polygon << QPointF(ACentre.x() + radius * std::cos(angle), ACentre.y() + radius * std::sin(angle));
    }
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(AColour);
    APainter.drawPolygon(polygon);
}

void Disc(QPainter& APainter, QPointF ACentre, qreal ARadius, const QColor& AColour)
{
    // Leaves the pen off and the brush set to AColour; a painter that draws lines afterwards sets
    // its own pen.
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(AColour);
    APainter.drawEllipse(ACentre, ARadius, ARadius);
}

// The painters of the flag table, in table order.
const QList<std::function<void(QPainter&)>>& Painters()
{
    // Built once, on the first call. The order must match FlagCodes: the constructor makes one
    // icon per painter in this order, and GetFlagIndex returns positions in FlagCodes, so both
    // lists hold 33 entries in the same order.
    static const QList<std::function<void(QPainter&)>> painters = {
        // 0 neutral: a blank flag
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0xF0F0F0));
            p.setPen(Rgb(0x808080));
            p.setBrush(Qt::NoBrush);
            // The outline is inset by half a pixel, so a 1-pixel line centred on it covers whole
            // pixels inside the field.
            p.drawRect(Field.adjusted(0.5, 0.5, -0.5, -0.5));
        },
        // 1 DEU
        [](QPainter& p) {
            HorizontalStripes(p, {0x000000, 0xDD0000, 0xFFCE00});
        },
        // 2 ENG: the Union Flag
        [](QPainter& p) {
            // Order matters here. The wide white diagonals go first, the narrow red ones on top,
            // and then the white and red cross covers the middle of both. The red bars (3 wide,
            // from 10.5) sit centred in the white ones (6 wide, from 9).
            p.fillRect(Field, Rgb(0x012169));
            p.setPen(QPen(Qt::white, 3.5));
            p.drawLine(Field.topLeft(), Field.bottomRight());
            p.drawLine(Field.bottomLeft(), Field.topRight());
            p.setPen(QPen(Rgb(0xC8102E), 1.2));
            p.drawLine(Field.topLeft(), Field.bottomRight());
            p.drawLine(Field.bottomLeft(), Field.topRight());
            p.fillRect(QRectF(9, Field.top(), 6, Field.height()), Qt::white);
            p.fillRect(QRectF(Field.left(), 9, Field.width(), 6), Qt::white);
            p.fillRect(QRectF(10.5, Field.top(), 3, Field.height()), Rgb(0xC8102E));
            p.fillRect(QRectF(Field.left(), 10.5, Field.width(), 3), Rgb(0xC8102E));
        },
        // 3 ENU: stripes and the blue canton
        [](QPainter& p) {
            // Thirteen alternating stripes that begin and end with red. The canton is 10 pixels
            // wide and 16 * 7 / 13 ≈ 8.6 high, so it covers the top seven stripes. The 3 x 3 white
            // 1-pixel squares are spaced 3 across and 2.8 down.
            QList<unsigned> stripes;
            for (int i = 0; i < 13; ++i)
                stripes << (i % 2 == 0 ? 0xB22234u : 0xFFFFFFu);
            HorizontalStripes(p, stripes);
            p.fillRect(QRectF(Field.left(), Field.top(), 10, Field.height() * 7 / 13), Rgb(0x3C3B6E));
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    p.fillRect(QRectF(1.5 + col * 3, Field.top() + 1.2 + row * 2.8, 1, 1), Qt::white);
        },
        // 4 FRA
        [](QPainter& p) {
            VerticalStripes(p, {0x0055A4, 0xFFFFFF, 0xEF4135});
        },
        // 5 ESP
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0xAA151B));
            // The middle band runs from y 8 to 16, half the field, leaving 4-pixel bands above and
            // below it.
            p.fillRect(QRectF(Field.left(), Field.top() + 4, Field.width(), 8), Rgb(0xF1BF00));
        },
        // 6 PTG
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0xFF0000));
            // The left part is 9.6 pixels wide, 2/5 of the field. Both discs are centred on its
            // right edge, and the smaller red disc drawn over the larger one leaves a ring 1.3
            // pixels wide.
            p.fillRect(QRectF(Field.left(), Field.top(), 9.6, Field.height()), Rgb(0x006600));
            Disc(p, QPointF(9.6, 12), 3.5, Rgb(0xFFCC00));
            Disc(p, QPointF(9.6, 12), 2.2, Rgb(0xFF0000));
        },
        // 7 NLD
        [](QPainter& p) {
            HorizontalStripes(p, {0xAE1C28, 0xFFFFFF, 0x21468B});
        },
        // 8 LBX
        [](QPainter& p) {
            HorizontalStripes(p, {0xEF3340, 0xFFFFFF, 0x00A3E0});
        },
        // 9 ITA
        [](QPainter& p) {
            VerticalStripes(p, {0x009246, 0xFFFFFF, 0xCE2B37});
        },
        // 10 DAN
        [](QPainter& p) { NordicCross(p, 0xC8102E, 0xFFFFFF); },
        // 11 NOR
        [](QPainter& p) { NordicCross(p, 0xBA0C2F, 0xFFFFFF, 0x00205B, true); },
        // 12 SVE
        [](QPainter& p) { NordicCross(p, 0x006AA7, 0xFECC00); },
        // 13 FIN
        [](QPainter& p) { NordicCross(p, 0xFFFFFF, 0x002F6C); },
        // 14 ISL
        [](QPainter& p) { NordicCross(p, 0x02529C, 0xFFFFFF, 0xDC1E35, true); },
        // 15 PLK
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0xDC143C});
        },
        // 16 CSY
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0xD7141A});
            p.setPen(Qt::NoPen);
            p.setBrush(Rgb(0x11457E));
            // The triangle runs from the field's two left corners to the centre point (12, 12),
            // across both stripes.
            p.drawPolygon(QPolygonF({Field.topLeft(), QPointF(12, 12), Field.bottomLeft()}));
        },
        // 17 HUN
        [](QPainter& p) {
            HorizontalStripes(p, {0xCD2A3E, 0xFFFFFF, 0x436F4D});
        },
        // 18 SKY
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0x0B4EA2, 0xEE1C25});
            // The white rectangle is drawn first, and the red one inside it leaves a 1-pixel white
            // border.
            p.fillRect(QRectF(5, 7, 6, 8), Qt::white);
            p.fillRect(QRectF(6, 8, 4, 6), Rgb(0xEE1C25));
        },
        // 19 SLV
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0x005DA4, 0xED1C24});
            p.fillRect(QRectF(5, 6, 5, 6), Rgb(0x005DA4));
        },
        // 20 HRV
        [](QPainter& p) {
            // A 3 x 3 checkerboard of 1.7-pixel squares starting at (9.5, 8.5). Squares where row
            // + col is even are red, so the corners and the centre square are red.
            HorizontalStripes(p, {0xFF0000, 0xFFFFFF, 0x171796});
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    p.fillRect(QRectF(9.5 + col * 1.7, 8.5 + row * 1.7, 1.7, 1.7),
                               (row + col) % 2 == 0 ? Rgb(0xFF0000) : QColor(Qt::white));
        },
        // 21 SQI: red with the black eagle
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0xE41E20));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPolygon(QPolygonF({QPointF(12, 7), QPointF(16, 9), QPointF(14, 12), QPointF(15, 17),
                                     QPointF(12, 15), QPointF(9, 17), QPointF(10, 12), QPointF(8, 9)}));
        },
        // 22 BGR
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0x00966E, 0xD62612});
        },
        // 23 ROM
        [](QPainter& p) {
            VerticalStripes(p, {0x002B7F, 0xFCD116, 0xCE1126});
        },
        // 24 UKR
        [](QPainter& p) {
            HorizontalStripes(p, {0x0057B7, 0xFFD700});
        },
        // 25 ELL
        [](QPainter& p) {
            QList<unsigned> stripes;
            for (int i = 0; i < 9; ++i)
                stripes << (i % 2 == 0 ? 0x0D5EAFu : 0xFFFFFFu);
            HorizontalStripes(p, stripes);
            // Nine stripes of 16 / 9 ≈ 1.78 pixels each. The canton is a square five stripes on a
            // side, and the white bars are one stripe thick at the third stripe position, which
            // centres the cross in it.
            const qreal stripe = Field.height() / 9;
            p.fillRect(QRectF(Field.left(), Field.top(), stripe * 5, stripe * 5), Rgb(0x0D5EAF));
            p.fillRect(QRectF(Field.left() + stripe * 2, Field.top(), stripe, stripe * 5), Qt::white);
            p.fillRect(QRectF(Field.left(), Field.top() + stripe * 2, stripe * 5, stripe), Qt::white);
        },
        // 26 TRK
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0xE30A17));
            // The crescent is a white disc partly covered by a red disc shifted 1 pixel right and
            // 0.8 smaller in radius; the star is placed to its right.
            Disc(p, QPointF(9, 12), 4, Qt::white);
            Disc(p, QPointF(10, 12), 3.2, Rgb(0xE30A17));
            Star(p, QPointF(14.2, 12), 2, Qt::white);
        },
        // 27 RUS
        [](QPainter& p) {
            HorizontalStripes(p, {0xFFFFFF, 0x0039A6, 0xD52B1E});
        },
        // 28 HEB
        [](QPainter& p) {
            p.fillRect(Field, Qt::white);
            // The bands are 2 pixels high and inset 1.5 pixels from the top and bottom: y 5.5..7.5
            // and 16.5..18.5, since Field.bottom() is 20.
            p.fillRect(QRectF(Field.left(), Field.top() + 1.5, Field.width(), 2), Rgb(0x0038B8));
            p.fillRect(QRectF(Field.left(), Field.bottom() - 3.5, Field.width(), 2), Rgb(0x0038B8));
            p.setPen(QPen(Rgb(0x0038B8), 0.9));
            p.setBrush(Qt::NoBrush);
            // The brush is off, so the triangle pointing up and the one pointing down are drawn as
            // outlines only.
            p.drawPolygon(QPolygonF({QPointF(12, 8.2), QPointF(15.3, 13.9), QPointF(8.7, 13.9)}));
            p.drawPolygon(QPolygonF({QPointF(12, 15.8), QPointF(8.7, 10.1), QPointF(15.3, 10.1)}));
        },
        // 29 ARA
        [](QPainter& p) {
            p.fillRect(Field, Rgb(0x006C35));
            p.fillRect(QRectF(6, 9, 12, 1.5), Qt::white);
            p.fillRect(QRectF(7, 14, 10, 1), Qt::white);
        },
        // 30 KOR
        [](QPainter& p) {
            p.fillRect(Field, Qt::white);
            p.setPen(Qt::NoPen);
            p.setBrush(Rgb(0xCD2E3A));
            // drawPie angles are in sixteenths of a degree, counted counter-clockwise from 3
            // o'clock. So 0 through 180 * 16 is the upper half, and the second call draws the
            // lower half.
            p.drawPie(QRectF(8, 8, 8, 8), 0, 180 * 16);
            p.setBrush(Rgb(0x0047A0));
            p.drawPie(QRectF(8, 8, 8, 8), 180 * 16, 180 * 16);
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(QPointF(2.5, 6.5), QPointF(5, 9));
            p.drawLine(QPointF(19, 15), QPointF(21.5, 17.5));
            p.drawLine(QPointF(19, 9), QPointF(21.5, 6.5));
            p.drawLine(QPointF(2.5, 17.5), QPointF(5, 15));
        },
        // 31 THA
        [](QPainter& p) {
            // unit = 16 / 6 ≈ 2.67. Painting the full field, then a 4-unit band, then a 2-unit
            // band inside it gives bands of 1, 1, 2, 1 and 1 units.
            const qreal unit = Field.height() / 6;
            p.fillRect(Field, Rgb(0xA51931));
            p.fillRect(QRectF(Field.left(), Field.top() + unit, Field.width(), unit * 4), Rgb(0xF4F5F8));
            p.fillRect(QRectF(Field.left(), Field.top() + unit * 2, Field.width(), unit * 2), Rgb(0x2D2A4A));
        },
        // 32 JPN
        [](QPainter& p) {
            p.fillRect(Field, Qt::white);
            Disc(p, QPointF(12, 12), 4.8, Rgb(0xBC002D));
        },
    };
    return painters;
}

} // namespace

TQxLanguageFlags::TQxLanguageFlags()
{
    // Paints every table entry once, in table order, so FImages gets one icon per FlagCodes entry.
    // The painter ends before the image becomes a pixmap. Creating QPixmaps requires the GUI
    // application to exist.
    for (const auto& paint : Painters()) {
        QImage image(ImageSize, ImageSize, QImage::Format_ARGB32);
        // Starts fully transparent, so the pixels outside the field stay clear.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        FImages << QIcon(QPixmap::fromImage(image));
    }
}

const QStringList& TQxLanguageFlags::FlagCodes()
{
    static const QStringList codes = {"",    "DEU", "ENG", "ENU", "FRA", "ESP", "PTG", "NLD", "LBX",
                                      "ITA", "DAN", "NOR", "SVE", "FIN", "ISL", "PLK", "CSY", "HUN",
                                      "SKY", "SLV", "HRV", "SQI", "BGR", "ROM", "UKR", "ELL", "TRK",
                                      "RUS", "HEB", "ARA", "KOR", "THA", "JPN"};
    return codes;
}

int TQxLanguageFlags::GetFlagIndex(const QString& ALangExt, TQxLanguageFlagOptions AOptions)
{
    // Both searches start at 1, so the neutral entry 0 is reached only through empty text. "EN"
    // returns 2, the first entry that begins with it, ahead of ENU at 3. "ENU" matches entry 3
    // exactly. "ENX" has no exact match: without foStrict it retries as "EN" and returns 2, and
    // with foStrict it returns -1.
    const QStringList& codes = FlagCodes();
    switch (ALangExt.size()) {
    case 0:
        return AOptions.testFlag(foAllowNeutral) ? 0 : -1;
    case 2:
        for (int i = 1; i < codes.size(); ++i)
            if (codes.at(i).startsWith(ALangExt, Qt::CaseInsensitive))
                return i;
        return -1;
    case 3:
        for (int i = 1; i < codes.size(); ++i)
            if (codes.at(i).compare(ALangExt, Qt::CaseInsensitive) == 0)
                return i;
        if (AOptions.testFlag(foStrict))
            return -1;
        // The retry passes two characters, so the option given there does not change the result.
        return GetFlagIndex(ALangExt.left(2), foAllowNeutral);
    default:
        return -1;
    }
}

QIcon TQxLanguageFlags::Image(int AIndex) const
{
    return AIndex >= 0 && AIndex < FImages.size() ? FImages.at(AIndex) : QIcon();
}

namespace {

TQxLanguageFlags*& FlagsInstance()
{
    // Returned by reference so that FreeFlags clears the same static pointer that LanguageFlags
    // tests.
    static TQxLanguageFlags* instance = nullptr;
    return instance;
}

void FreeFlags()
{
    delete FlagsInstance();
    // Resetting after the delete lets a later LanguageFlags call build a new instance rather than
    // return a deleted one.
    FlagsInstance() = nullptr;
}

} // namespace

TQxLanguageFlags& LanguageFlags()
{
    TQxLanguageFlags*& instance = FlagsInstance();
    // The instance is created and FreeFlags registered only while the pointer is null, so the
    // routine is added once per instance.
    if (!instance) {
        instance = new TQxLanguageFlags();
        // Images are freed with the application object, while the painting system exists.
        qAddPostRoutine(FreeFlags);
    }
    return *instance;
}

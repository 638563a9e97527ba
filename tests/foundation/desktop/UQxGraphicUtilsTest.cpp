/*
 * Checks the colour and bitmap helpers of QxGraphicUtils against fixed values, the application
 * palette and Python's colorsys. Colours are TColor values with red in the lowest byte, and R, G
 * and B below take them apart that way. HLSAgreesWithColorsys needs python3 at /usr/bin/python3
 * and stops at its first assertion when the process can't start. BitmapHelpers walks one image
 * through fill, alpha inversion, saving, restoring and clearing in that order, so each expected
 * value depends on the step before.
 */
#include "UQxGraphicUtils.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QRandomGenerator>

namespace {

// Red sits in bits 0..7, green in 8..15 and blue in 16..23; any fourth byte is ignored.
int R(TColor AColor)
{
    return AColor & 0xFF;
}
int G(TColor AColor)
{
    return (AColor >> 8) & 0xFF;
}
int B(TColor AColor)
{
    return (AColor >> 16) & 0xFF;
}

} // namespace

TEST(QxGraphicUtils, CommonStringToColor)
{
    const TColor fallback = 0x123456;
    struct Case
    {
        const char* text;
        TColor expected;
    };
    // After '#' the digits are read as one hex number in RGB order and stored with red and blue
    // swapped, so "#12" is 0x000012, blue 0x12, giving 0x120000; for "#AABBCCDD" only the low
    // three bytes BB, CC and DD survive. Names match in any case, but only without the "cl"
    // prefix.
    const Case cases[] = {
        {"#FF0000", 0x0000FF}, // red in the lowest byte
        {"#F00", 0x0000FF},    // three digits: each doubled
        {"#00FF00", 0x00FF00},    {"#0000ff", 0xFF0000},
        {"#1a2", 0x22AA11},       {"#AABBCCDD", 0xDDCCBB}, // a fourth byte is dropped
        {"#12", 0x120000},        {"Red", clRed},
        {"red", clRed},           {"MoneyGreen", clMoneyGreen},
        {"BtnFace", clBtnFace},   {"None", clNone},
        {"Default", clDefault},   {"3DDkShadow", cl3DDkShadow},
        {"clRed", fallback}, // the prefix is added, not expected
        {"#XYZ", fallback},       {"#", fallback},
        {"#123456789", fallback}, // beyond 32 bits
        {"#-12", fallback},       {"Purpur", fallback},
        {"", fallback},
    };
    // The streamed text names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(QxGraphicUtils::CommonStringToColor(c.text, fallback), c.expected) << c.text;
}

TEST(QxGraphicUtils, SystemColoursComeFromThePalette)
{
    const QPalette palette = QGuiApplication::palette();
    // System colours are not fixed RGB values; they resolve to roles of the current palette, so
    // these checks hold under any theme.
    EXPECT_EQ(ColorToQColor(clBtnFace), palette.color(QPalette::Button));
    EXPECT_EQ(ColorToQColor(clWindow), palette.color(QPalette::Base));
    EXPECT_EQ(ColorToQColor(clHighlightText), palette.color(QPalette::HighlightedText));
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToQColor(clRed), QColor(255, 0, 0));
    // clNone becomes a fully transparent QColor, and a transparent QColor converts back to clNone.
    EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
    EXPECT_EQ(QColorToColor(QColor(1, 2, 3)), 0x030201);
    EXPECT_EQ(QColorToColor(QColor(Qt::transparent)), clNone);
    TColor color = 0;
    // IdentToColor wants the full name with its "cl" prefix, in any case; "Window" without it
    // fails.
    EXPECT_TRUE(IdentToColor("CLWINDOWTEXT", color));
    EXPECT_EQ(color, clWindowText);
    EXPECT_FALSE(IdentToColor("Window", color));
}

TEST(QxGraphicUtils, GradientColor)
{
    EXPECT_EQ(QxGraphicUtils::GradientColor(clBlack, clWhite, 0.5), 0x808080); // 0 - round(-127.5) = 128
    EXPECT_EQ(QxGraphicUtils::GradientColor(clBlack, clWhite, 0), clBlack);
    EXPECT_EQ(QxGraphicUtils::GradientColor(clBlack, clWhite, 1), clWhite);
    // A quarter of the way from red to blue takes red from 255 to 191 (0xBF, the low byte) and
    // blue from 0 to 64 (0x40).
    EXPECT_EQ(QxGraphicUtils::GradientColor(clRed, clBlue, 0.25), 0x4000BF);
    // Factors outside 0..1 give the end colours instead of wrapping a channel.
    EXPECT_EQ(QxGraphicUtils::GradientColor(clBlack, clWhite, 2), clWhite); // channels stay in range
    EXPECT_EQ(QxGraphicUtils::GradientColor(clBlack, clWhite, -1), clBlack);
}

// Hue, luminance and saturation against Python's colorsys, scaled to 0..240.
TEST(QxGraphicUtils, HLSAgreesWithColorsys)
{
    // A fixed seed keeps the 60 random colours the same on every run; bounded(0x1000000) allows
    // any 24-bit colour.
    QRandomGenerator random(4711);
    QList<TColor> colors = {clRed, clLime, clBlue, clYellow, clAqua, clFuchsia, clMaroon, 0x336699, 0x010203};
    for (int i = 0; i < 60; ++i)
        colors << TColor(random.bounded(0x1000000));
    QString input;
    // One "r g b" line per colour, in list order, so the n-th output line belongs to the n-th
    // colour.
    for (TColor c : colors)
        input += QString("%1 %2 %3\n").arg(R(c)).arg(G(c)).arg(B(c));
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import sys, colorsys\n"
                                            "for line in sys.stdin:\n"
                                            "    r, g, b = (int(v) / 255 for v in line.split())\n"
                                            "    h, l, s = colorsys.rgb_to_hls(r, g, b)\n"
                                            "    print(h * 240, l * 240, s * 240)\n"});
    ASSERT_TRUE(python.waitForStarted());
    python.write(input.toUtf8());
    // Closing stdin ends the loop over sys.stdin, so the script exits and waitForFinished can
    // return.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished());
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), colors.size());
    for (qsizetype i = 0; i < colors.size(); ++i) {
        const QStringList ref = lines[i].split(' ');
        int h, l, s;
        QxGraphicUtils::ColorRGBToHLS(colors[i], h, l, s);
        EXPECT_NEAR(l, ref[1].toDouble(), 1.0) << i;
        EXPECT_NEAR(s, ref[2].toDouble(), 1.0) << i;
        // Hue is undefined for greys, so it is compared only when saturated; 0 and 240 are the
        // same hue, hence the distance the short way round.
        if (s > 0) {
            double dh = std::fabs(h - ref[0].toDouble());
            EXPECT_LE(std::min(dh, 240 - dh), 1.0) << i;
        }
        // Back to RGB within the model's rounding.
        const TColor back = QxGraphicUtils::ColorHLSToRGB(h, l, s);
        // A tolerance of 4 out of 255 covers rounding through the 0..240 scale in both directions.
        EXPECT_NEAR(R(back), R(colors[i]), 4) << i;
        EXPECT_NEAR(G(back), G(colors[i]), 4) << i;
        EXPECT_NEAR(B(back), B(colors[i]), 4) << i;
    }
}

TEST(QxGraphicUtils, HueSaturationBrightness)
{
    const TColor grey = QxGraphicUtils::Monochrome(clRed);
    EXPECT_EQ(R(grey), G(grey));
    EXPECT_EQ(G(grey), B(grey));
    // For 0x336699 red is 0x99 and blue 0x33; HLS luminance is the mean of the largest and
    // smallest channel, (153 + 51) / 2 = 102 = 0x66, which is the green channel.
    EXPECT_EQ(QxGraphicUtils::Monochrome(0x336699) & 0xFF,
              (0x336699 >> 8) & 0xFF); // grey of the same luminance

    // Half a turn of hue takes red to cyan, a sixth of it (40 of 240) to yellow.
    EXPECT_EQ(QxGraphicUtils::ChangeHue(clRed, 1), clAqua);
    EXPECT_EQ(QxGraphicUtils::ChangeHue(clRed, 1.0 / 3), clYellow);
    // Below 0 the hue wraps with a period of 241: -40 becomes 201, just short of magenta.
    EXPECT_EQ(QxGraphicUtils::ChangeHue(clRed, -1.0 / 3), 0xF900FF);
    // Factors beyond 1 are limited, so 7 turns no further than 1.
    EXPECT_EQ(QxGraphicUtils::ChangeHue(clRed, 7), clAqua); // limited to one half turn

    // Brightness 1 and -1 reach white and black regardless of hue.
    EXPECT_EQ(QxGraphicUtils::ChangeBrightness(clRed, 1), clWhite);
    EXPECT_EQ(QxGraphicUtils::ChangeBrightness(clRed, -1), clBlack);
    // A factor of 0 leaves the colour unchanged.
    EXPECT_EQ(QxGraphicUtils::ChangeSaturation(clRed, 0), clRed);
    // Grey has no saturation to scale; the luminance of 0..240 loses one step of 0..255.
    EXPECT_EQ(QxGraphicUtils::ChangeSaturation(0x808080, 1), 0x7F7F7F);
}

TEST(QxGraphicUtils, BitmapHelpers)
{
    // 3 x 2 pixels, so the saved alpha below holds 6 bytes.
    QImage image(3, 2, QImage::Format_ARGB32);
    QxGraphicUtils::FillBitmap(image, 10, 20, 30, 40);
    // Format_ARGB32 keeps each pixel as one 32-bit value, so on a little-endian machine its bytes
    // run from blue up to alpha.
    const uchar* bytes = image.constScanLine(1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes), 4),
              QByteArray("\x1E\x14\x0A\x28", 4)); // B G R A

    QxGraphicUtils::InvertBitmapAlpha(image);
    // Inverting turns the filled alpha of 40 into 255 - 40 = 215.
    EXPECT_EQ(qAlpha(image.pixel(2, 1)), 215);

    QByteArray alpha;
    QxGraphicUtils::SaveBitmapAlpha(image, alpha);
    // One byte per pixel, row by row.
    EXPECT_EQ(alpha, QByteArray(6, char(215)));
    // Index 4 is row 1, column 1 of a 3-pixel-wide image.
    alpha[4] = char(7);
    QxGraphicUtils::RestoreBitmapAlpha(image, alpha);
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 7);
    // Five bytes for six pixels are refused rather than restored in part.
    EXPECT_QX_THROW_MSG(QxGraphicUtils::RestoreBitmapAlpha(image, QByteArray(5, 0)), EQxGraphicError,
                        "Die Größen der Sicherungsdaten ist ungültig.");

    QxGraphicUtils::ClearBitmap(image);
    // Clearing zeroes every channel, alpha included.
    EXPECT_EQ(image.pixel(0, 0), 0u);
    QImage rgb24(5, 3, QImage::Format_RGB888);
    rgb24.fill(Qt::white);
    // A 24-bit image can be cleared even though the other helpers refuse it.
    QxGraphicUtils::ClearBitmap(rgb24);
    EXPECT_EQ(rgb24.pixel(4, 2), qRgb(0, 0, 0));

    // Formats other than 32 bits (24 for clearing) are refused.
    EXPECT_QX_THROW_MSG(QxGraphicUtils::FillBitmap(rgb24, 1, 2, 3, 4), EQxGraphicError,
                        "Das Format der Bitmap wird nicht unterstützt.");
    QImage mono(4, 4, QImage::Format_Mono);
    EXPECT_THROW(QxGraphicUtils::ClearBitmap(mono), EQxGraphicError);
    EXPECT_THROW(QxGraphicUtils::InvertBitmapAlpha(rgb24), EQxGraphicError);
    EXPECT_THROW(QxGraphicUtils::SaveBitmapAlpha(QImage(), alpha), EQxGraphicError);
}

TEST(QxGraphicUtils, RotateBitmap)
{
    // A null source comes back as a null image rather than an exception.
    EXPECT_TRUE(QxGraphicUtils::RotateBitmap(QImage(), 30, clWhite, false, false, false, 1).isNull());

    // A 20 x 10 image, left half red, right half blue.
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(Qt::red);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            source.setPixel(x, y, qRgb(0, 0, 255));

    const QImage quarter = QxGraphicUtils::RotateBitmap(source, 90, clWhite, false, false, false, 1);
    // A quarter turn swaps width and height, and the RGB32 source comes out as premultiplied ARGB.
    EXPECT_EQ(quarter.size(), QSize(10, 20));
    EXPECT_EQ(quarter.format(), QImage::Format_ARGB32_Premultiplied);
    // Counter-clockwise: the right (blue) half ends at the top.
    EXPECT_EQ(QColor(quarter.pixel(5, 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(quarter.pixel(5, 17)), QColor(Qt::red));

    // Half a turn puts the blue right half on the left, and scale 2 doubles 20 x 10 to 40 x 20.
    const QImage half = QxGraphicUtils::RotateBitmap(source, -180, clWhite, false, false, false, 2);
    EXPECT_EQ(half.size(), QSize(40, 20));
    EXPECT_EQ(QColor(half.pixel(5, 10)), QColor(Qt::blue));

    // Corners of a 45 degree turn show the background, or nothing when transparent.
    const QImage turned = QxGraphicUtils::RotateBitmap(source, 45, clLime, false, false, true, 1);
    // clLime is full green, so the uncovered corner equals Qt::green.
    EXPECT_EQ(QColor(turned.pixel(0, 0)), QColor(Qt::green));
    // The fourth argument makes the uncovered area transparent instead of clLime.
    const QImage clear = QxGraphicUtils::RotateBitmap(source, 45, clLime, true, false, true, 1);
    EXPECT_EQ(qAlpha(clear.pixel(0, 0)), 0);

    // The scale is limited to 10 and to at least 5 pixels on the smaller side.
    EXPECT_EQ(QxGraphicUtils::RotateBitmap(source, 0, clWhite, false, false, false, 100).size(),
              QSize(200, 100));
    // A full turn of 360 keeps the size; 0.01 is raised until the smaller side has 5 pixels, a
    // factor of 0.5 for 20 x 10.
    EXPECT_EQ(QxGraphicUtils::RotateBitmap(source, 360, clWhite, false, false, false, 0.01).size(),
              QSize(10, 5));

    // Alpha is carried over only from 32-bit sources when asked.
    QImage seeThrough(4, 4, QImage::Format_ARGB32);
    seeThrough.fill(QColor(0, 0, 255, 0));
    // With the fifth argument the source's alpha of 0 survives; without it the same pixel is
    // opaque.
    EXPECT_EQ(qAlpha(QxGraphicUtils::RotateBitmap(seeThrough, 0, clWhite, true, true, false, 2).pixel(3, 3)),
              0);
    EXPECT_EQ(qAlpha(QxGraphicUtils::RotateBitmap(seeThrough, 0, clWhite, true, false, false, 2).pixel(3, 3)),
              255);

    // Indexed 8-bit sources are refused with the same message as the other helpers.
    EXPECT_QX_THROW_MSG(QxGraphicUtils::RotateBitmap(QImage(4, 4, QImage::Format_Indexed8), 10, clWhite,
                                                     false, false, false, 1),
                        EQxGraphicError, "Das Format der Bitmap wird nicht unterstützt.");
}

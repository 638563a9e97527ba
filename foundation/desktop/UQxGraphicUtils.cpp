/*
 * Converts and adjusts colours in a packed TColor format and edits 32-bit images. A TColor holds
 * red in its low byte, then green, then blue. Negative values name system colours, which are read
 * from the application palette. The HLS functions use a 0–240 scale; ChangeHue, ChangeSaturation
 * and ChangeBrightness convert to HLS, change one component and convert back. The image helpers
 * check the pixel format and throw EQxGraphicError otherwise, and RotateBitmap turns any other
 * failure into that error as well.
 */
#include "UQxGraphicUtils.h"

#include "UQxMath.h"
#include "UQxResStrings.h"
#include "UQxSystem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void RaiseGraphicError(const QString& AMsg)
{
    throw EQxGraphicError(AMsg, QStringLiteral("QxGraphicUtils"));
}

struct TColorName
{
    // The colour value for a name. Names are matched case-insensitively by IdentToColor.
    TColor Color;
    const char* Name;
};

// The colour-name table: the sixteen basic colours, the four extra ones, the system
// colours, "clNone" and "clDefault".
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// The palette role that stands for a system colour here.
QColor SystemColor(int AIndex)
{
    // The palette is read on each call, so a palette change takes effect at once. Indices not
    // listed, such as 25, give black.
    const QPalette palette = QGuiApplication::palette();
    switch (AIndex) {
    case 0: // scroll bar
        return palette.color(QPalette::Button);
    case 1:  // desktop background
    case 4:  // menu
    case 10: // active border
    case 11: // inactive border
    case 28: // gradient of inactive captions
    case 30: // menu bar
        return palette.color(QPalette::Window);
    case 2:  // active caption
    case 13: // highlight
    case 27: // gradient of active captions
    case 29: // menu highlight
        return palette.color(QPalette::Highlight);
    case 3: // inactive caption
        return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 5: // window
        return palette.color(QPalette::Base);
    case 6:  // window frame
    case 21: // 3D dark shadow
        return palette.color(QPalette::Shadow);
    case 7: // menu text
        return palette.color(QPalette::WindowText);
    case 8: // window text
        return palette.color(QPalette::Text);
    case 9:  // caption text
    case 14: // highlighted text
        return palette.color(QPalette::HighlightedText);
    case 12: // application workspace
    case 16: // button shadow
        return palette.color(QPalette::Dark);
    case 15: // button face
        return palette.color(QPalette::Button);
    case 17: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: // button text
        return palette.color(QPalette::ButtonText);
    case 19: // inactive caption text
        return palette.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: // button highlight
        return palette.color(QPalette::Light);
    case 22: // 3D light
        return palette.color(QPalette::Midlight);
    case 23: // tooltip text
        return palette.color(QPalette::ToolTipText);
    case 24: // tooltip background
        return palette.color(QPalette::ToolTipBase);
    case 26: // hot-tracked item
        return palette.color(QPalette::Link);
    default:
        return QColor(Qt::black);
    }
}

int Red(TColor AColor)
{
    // Red is in the low byte. RGB packs in the same order, so Red(RGB(1,2,3)) is 1.
    return AColor & 0xFF;
}
int Green(TColor AColor)
{
    return (AColor >> 8) & 0xFF;
}
int Blue(TColor AColor)
{
    return (AColor >> 16) & 0xFF;
}
TColor RGB(int R, int G, int B)
{
    // Each channel is masked to 8 bits, so 256 packs as 0 rather than spilling into the next
    // channel.
    return TColor(uint32_t(R & 0xFF) | (uint32_t(G & 0xFF) << 8) | (uint32_t(B & 0xFF) << 16));
}

// HLS components range from 0 to 240. A grey colour has no hue, and ColorRGBToHLS gives it 160.
constexpr int HLSMAX = 240;
constexpr int RGBMAX = 255;
constexpr int UNDEFINED_HUE = HLSMAX * 2 / 3;

// Returns the channel level for a hue, rising linearly from N1 to N2 over the first sixth, holding
// N2 up to half, falling back over the next sixth, and then N1. Adding HLSMAX/12 rounds the
// division by 40. The hue is first wrapped once into range.
int HueToRGB(int N1, int N2, int AHue)
{
    if (AHue < 0)
        AHue += HLSMAX;
    if (AHue > HLSMAX)
        AHue -= HLSMAX;
    if (AHue < HLSMAX / 6)
        return N1 + (((N2 - N1) * AHue + (HLSMAX / 12)) / (HLSMAX / 6));
    if (AHue < HLSMAX / 2)
        return N2;
    if (AHue < (HLSMAX * 2) / 3)
        return N1 + (((N2 - N1) * (((HLSMAX * 2) / 3) - AHue) + (HLSMAX / 12)) / (HLSMAX / 6));
    return N1;
}

void Check32(const QImage& ABitmap)
{
    // Only 32-bit images are accepted, since callers index 4 bytes per pixel.
    if (ABitmap.isNull() || ABitmap.depth() != 32)
        RaiseGraphicError(SQxBitmapFormatNotSupported());
}

int64_t SimpleRound(double AValue)
{
    return QxMath().SimpleRound(static_cast<long double>(AValue));
}

// Sine and cosine, exact for multiples of 30 degrees.
void SinCos(double ADegrees, double& ASin, double& ACos)
{
    // Example: 90 degrees gives step 3, sin 1 and cos kSin[6] = 0 exactly. std::cos would give a
    // tiny nonzero value instead, which could add a pixel to RotateBitmap's size.
    const double step = ADegrees / 30.0;
    if (step == std::floor(step)) {
        static const double kSin[12] = {0, 0.5,  std::sqrt(3.0) / 2,  1,  std::sqrt(3.0) / 2,  0.5,
                                        0, -0.5, -std::sqrt(3.0) / 2, -1, -std::sqrt(3.0) / 2, -0.5};
        const int index = int(step) % 12;
        ASin = kSin[index];
        // Cosine is sine shifted by 90 degrees, which is three table steps.
        ACos = kSin[(index + 3) % 12];
        return;
    }
    const double radians = ADegrees * M_PI / 180.0;
    ASin = std::sin(radians);
    ACos = std::cos(radians);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Colours

TColor ColorToRGB(TColor AColor)
{
    if (AColor < 0) {
        // The low byte of a system colour selects the palette role in SystemColor.
        const QColor color = SystemColor(AColor & 0xFF);
        return RGB(color.red(), color.green(), color.blue());
    }
    return AColor;
}

QColor ColorToQColor(TColor AColor)
{
    // clNone is checked before conversion and becomes fully transparent.
    if (AColor == clNone)
        return QColor(Qt::transparent);
    const TColor rgb = ColorToRGB(AColor);
    return QColor(Red(rgb), Green(rgb), Blue(rgb));
}

TColor QColorToColor(const QColor& AColor)
{
    // Only full transparency maps back to clNone. Any other alpha is dropped.
    if (AColor.alpha() == 0)
        return clNone;
    return RGB(AColor.red(), AColor.green(), AColor.blue());
}

bool IdentToColor(const QString& AIdent, TColor& AColor)
{
    for (const TColorName& entry : kColorNames) {
        if (AIdent.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) {
            AColor = entry.Color;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// QxGraphicUtils

TColor QxGraphicUtils::CommonStringToColor(const QString& AColor, TColor ADefault)
{
    if (AColor.isEmpty())
        return ADefault;
    // Hex digits are read as RRGGBB and reordered into TColor's low-red layout. "#FF8000" gives
    // value 0xFF8000 and TColor 0x0080FF, which is red 255, green 128, blue 0. With 8 digits the
    // top byte is discarded. Any non-hex digit, no digits or more than 8 give ADefault.
    if (AColor.startsWith(QLatin1Char('#'))) {
        const QString digits = AColor.mid(1);
        if (digits.isEmpty() || digits.size() > 8)
            return ADefault;
        uint32_t value = 0;
        for (const QChar c : digits) {
            const int digit = QxSystem::HexDigitValue(c);
            if (digit < 0)
                return ADefault;
            value = (value << 4) | uint32_t(digit);
        }
        // Three digits are expanded by QxSystem::DuplicateEachNibble before reordering.
        if (digits.size() == 3)
            value = uint32_t(QxSystem::DuplicateEachNibble(value));
        return TColor(((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF));
    }
    TColor color;
    // Names are given without the prefix, so "red" and "RED" both match clRed.
    if (IdentToColor(QStringLiteral("cl") + AColor, color))
        return color;
    return ADefault;
}

TColor QxGraphicUtils::GradientColor(TColor AColor1, TColor AColor2, double APosition)
{
    const TColor c1 = ColorToRGB(AColor1), c2 = ColorToRGB(AColor2);
    auto channel = [&](int A, int B) {
        // Position 0 gives the first colour and 1 the second. Red 200 towards 100 at 0.25 gives
        // 200 − 25 = 175. The clamp keeps positions outside 0..1 within a byte.
        return int(std::clamp<int64_t>(A - SimpleRound(double(A - B) * APosition), 0, 255));
    };
    return RGB(channel(Red(c1), Red(c2)), channel(Green(c1), Green(c2)), channel(Blue(c1), Blue(c2)));
}

void QxGraphicUtils::ColorRGBToHLS(TColor AColor, int& AHue, int& ALuminance, int& ASaturation)
{
    const TColor rgb = ColorToRGB(AColor);
    const int r = Red(rgb), g = Green(rgb), b = Blue(rgb);
    const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    // Pure red (255, 0, 0): L = (255·240 + 255)/510 = 120. S = (61200 + 127)/255 = 240. Deltas are
    // 0, 40 and 40, so H = 40 − 40 = 0.
    ALuminance = (((cMax + cMin) * HLSMAX) + RGBMAX) / (2 * RGBMAX);
    // For a grey, the equal maximum and minimum would make the deltas divide by zero, so the
    // function returns before computing them.
    if (cMax == cMin) {
        ASaturation = 0;
        AHue = UNDEFINED_HUE;
        return;
    }
    if (ALuminance <= HLSMAX / 2)
        ASaturation = (((cMax - cMin) * HLSMAX) + ((cMax + cMin) / 2)) / (cMax + cMin);
    else
        ASaturation =
            (((cMax - cMin) * HLSMAX) + ((2 * RGBMAX - cMax - cMin) / 2)) / (2 * RGBMAX - cMax - cMin);
    const int rDelta = (((cMax - r) * (HLSMAX / 6)) + ((cMax - cMin) / 2)) / (cMax - cMin);
    const int gDelta = (((cMax - g) * (HLSMAX / 6)) + ((cMax - cMin) / 2)) / (cMax - cMin);
    const int bDelta = (((cMax - b) * (HLSMAX / 6)) + ((cMax - cMin) / 2)) / (cMax - cMin);
    if (r == cMax)
        AHue = bDelta - gDelta;
    else if (g == cMax)
        AHue = (HLSMAX / 3) + rDelta - bDelta;
    else
        AHue = ((2 * HLSMAX) / 3) + gDelta - rDelta;
    if (AHue < 0)
        AHue += HLSMAX;
    if (AHue > HLSMAX)
        AHue -= HLSMAX;
}

// Back from (0, 120, 240): magic2 = (120·480 + 120)/240 = 240 and magic1 = 0. The hue plus 80
// gives 240, scaled to 255, while hue 0 and hue −80 give 0, so the result is pure red again.
TColor QxGraphicUtils::ColorHLSToRGB(int AHue, int ALuminance, int ASaturation)
{
    if (ASaturation == 0) {
        const int grey = (ALuminance * RGBMAX) / HLSMAX;
        return RGB(grey, grey, grey);
    }
    int magic2;
    if (ALuminance <= HLSMAX / 2)
        magic2 = (ALuminance * (HLSMAX + ASaturation) + (HLSMAX / 2)) / HLSMAX;
    else
        magic2 = ALuminance + ASaturation - ((ALuminance * ASaturation) + (HLSMAX / 2)) / HLSMAX;
    const int magic1 = 2 * ALuminance - magic2;
    auto channel = [&](int AHueValue) {
        return std::clamp((HueToRGB(magic1, magic2, AHueValue) * RGBMAX + (HLSMAX / 2)) / HLSMAX, 0, 255);
    };
    return RGB(channel(AHue + HLSMAX / 3), channel(AHue), channel(AHue - HLSMAX / 3));
}

TColor QxGraphicUtils::ChangeHue(TColor AColor, double AHue)
{
    int hue, luminance, saturation;
    ColorRGBToHLS(AColor, hue, luminance, saturation);
    const double factor = std::clamp(AHue, -1.0, 1.0);
    // Factor 1 adds 120, a third of the circle. Hue 200 with factor 0.5 gives 260, which wraps to
    // 260 − 241 = 19.
    int value = int(std::nearbyint(hue + 120.0 * factor));
    if (value > HLSMAX)
        value -= HLSMAX + 1;
    else if (value < 0)
        value += HLSMAX + 1;
    return ColorHLSToRGB(value, luminance, saturation);
}

TColor QxGraphicUtils::ChangeSaturation(TColor AColor, double ASatiation)
{
    int hue, luminance, saturation;
    ColorRGBToHLS(AColor, hue, luminance, saturation);
    // The factor runs from 0 to 2. −1 removes all saturation, which gives the grey that Monochrome
    // uses, and +1 doubles it, capped at 240.
    const double factor = std::clamp(ASatiation, -1.0, 1.0) + 1.0;
    saturation = int(std::clamp<int64_t>(SimpleRound(saturation * factor), 0, HLSMAX));
    return ColorHLSToRGB(hue, luminance, saturation);
}

TColor QxGraphicUtils::ChangeBrightness(TColor AColor, double ABrightness)
{
    int hue, luminance, saturation;
    ColorRGBToHLS(AColor, hue, luminance, saturation);
    // −1 gives luminance 0, which is black. +1 doubles the luminance, capped at 240.
    const double factor = std::clamp(ABrightness, -1.0, 1.0) + 1.0;
    luminance = int(std::clamp<int64_t>(SimpleRound(luminance * factor), 0, HLSMAX));
    return ColorHLSToRGB(hue, luminance, saturation);
}

TColor QxGraphicUtils::Monochrome(TColor AColor)
{
    return ChangeSaturation(AColor, -1);
}

// ---------------------------------------------------------------------------------------
// Bitmaps

void QxGraphicUtils::ClearBitmap(QImage& ABitmap)
{
    // Unlike the other image helpers, this one also accepts 24-bit images, because it zeroes every
    // byte including row padding.
    if (ABitmap.isNull() || (ABitmap.depth() != 24 && ABitmap.depth() != 32))
        RaiseGraphicError(SQxBitmapFormatNotSupported());
    std::memset(ABitmap.bits(), 0, size_t(ABitmap.sizeInBytes()));
}

void QxGraphicUtils::FillBitmap(QImage& ABitmap, uint8_t R, uint8_t G, uint8_t B, uint8_t A)
{
    Check32(ABitmap);
    for (int y = 0; y < ABitmap.height(); ++y) {
        uchar* line = ABitmap.scanLine(y);
        for (int x = 0; x < ABitmap.width(); ++x) {
            // Bytes are B, G, R, A, the in-memory order of a 32-bit pixel on a little-endian
            // machine.
            line[4 * x] = B;
            line[4 * x + 1] = G;
            line[4 * x + 2] = R;
            line[4 * x + 3] = A;
        }
    }
}

void QxGraphicUtils::InvertBitmapAlpha(QImage& ABitmap)
{
    Check32(ABitmap);
    for (int y = 0; y < ABitmap.height(); ++y) {
        uchar* line = ABitmap.scanLine(y);
        for (int x = 0; x < ABitmap.width(); ++x)
            line[4 * x + 3] = uchar(255 - line[4 * x + 3]);
    }
}

void QxGraphicUtils::SaveBitmapAlpha(const QImage& ABitmap, QByteArray& AAlpha)
{
    Check32(ABitmap);
    // One alpha byte per pixel, row by row with no padding, so the buffer holds exactly width
    // times height bytes.
    AAlpha.resize(qsizetype(ABitmap.width()) * ABitmap.height());
    for (int y = 0; y < ABitmap.height(); ++y) {
        const uchar* line = ABitmap.constScanLine(y);
        for (int x = 0; x < ABitmap.width(); ++x)
            AAlpha[qsizetype(y) * ABitmap.width() + x] = char(line[4 * x + 3]);
    }
}

void QxGraphicUtils::RestoreBitmapAlpha(QImage& ABitmap, const QByteArray& AAlpha)
{
    Check32(ABitmap);
    // The backup must come from an image of the same size, or the indexing would run past the
    // buffer.
    if (AAlpha.size() != qsizetype(ABitmap.width()) * ABitmap.height())
        RaiseGraphicError(SQxInvalidBackupSize());
    for (int y = 0; y < ABitmap.height(); ++y) {
        uchar* line = ABitmap.scanLine(y);
        for (int x = 0; x < ABitmap.width(); ++x)
            line[4 * x + 3] = uchar(AAlpha[qsizetype(y) * ABitmap.width() + x]);
    }
}

QImage QxGraphicUtils::RotateBitmap(const QImage& ASource, double AAngle, TColor ABgColor, bool ATransparent,
                                    bool AApplyAlpha, bool AAutoBlend, double AScale)
{
    // Empty images give an empty result rather than an error.
    if (ASource.isNull() || ASource.width() == 0 || ASource.height() == 0)
        return QImage();
    if (ASource.depth() != 24 && ASource.depth() != 32)
        RaiseGraphicError(SQxBitmapFormatNotSupported());
    try {
        double angle = std::fmod(AAngle, 360.0);
        if (angle < 0)
            angle += 360.0;
        const int smaller = std::min(ASource.width(), ASource.height());
        // The scale may shrink the smaller side to no less than 5 pixels: a side of 20 allows
        // 0.25, and a side of 100 allows 0.1. Images whose smaller side is 5 pixels or less cannot
        // shrink at all. The upper limit is 10.
        const double lower = smaller <= 5 ? 1.0 : std::max(0.1, 5.0 / smaller);
        const double scale = std::clamp(AScale, lower, 10.0);
        double s, c;
        SinCos(angle, s, c);

        // The alpha channel is carried over only from 32-bit sources when asked.
        const bool keepAlpha = AApplyAlpha && ASource.depth() == 32 && ASource.hasAlphaChannel();
        const QImage source =
            ASource.convertToFormat(keepAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const double w = source.width() * scale, h = source.height() * scale;
        // This is the bounding box of the rotated image. At 90 degrees, a 100×50 source gives
        // 50×100. Subtracting 1e-9 keeps rounding noise from adding a pixel.
        const int width = std::max(1, int(std::ceil(std::fabs(w * c) + std::fabs(h * s) - 1e-9)));
        const int height = std::max(1, int(std::ceil(std::fabs(w * s) + std::fabs(h * c) - 1e-9)));
        QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
        if (result.isNull())
            RaiseGraphicError(SQxRotateFailed());
        result.fill(ATransparent ? QColor(Qt::transparent) : ColorToQColor(ABgColor));

        // Counter-clockwise rotation about the centre of the result (y grows downwards).
        const QTransform transform(c * scale, -s * scale, s * scale, c * scale, width / 2.0, height / 2.0);
        QPainter painter(&result);
        // Without AAutoBlend, pixels are sampled without smoothing or antialiasing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, AAutoBlend);
        painter.setRenderHint(QPainter::Antialiasing, AAutoBlend);
        painter.setTransform(transform);
        painter.drawImage(QPointF(-source.width() / 2.0, -source.height() / 2.0), source);
        painter.end();
        return result;
    } catch (const EQxGraphicError&) {
        throw;
    } catch (...) {
        RaiseGraphicError(SQxRotateFailed());
    }
}

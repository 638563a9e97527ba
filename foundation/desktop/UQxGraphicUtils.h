// Colours as the data files store them, and the colour and bitmap helpers.
//
// A colour (TColor) is a 32-bit value 0x00BBGGRR: red in the lowest byte, then green,
// then blue. System colours carry the flag 0xFF000000 with the system colour's number in
// the lowest byte; ColorToRGB resolves them through the application's palette. Bitmaps
// are QImages: "32-bit" means a format of 32 bits per pixel (bytes B, G, R, A in memory),
// "24-bit" one of 24 bits per pixel.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>

QX_DECLARE_EXCEPTION(EQxGraphicError, EQxException)

using TColor = int32_t;

constexpr TColor clSystemColor = TColor(0xFF000000);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// The RGB value of a colour: system colours from the application's palette, any other
// value unchanged.
TColor ColorToRGB(TColor AColor);
// For widgets: the colour as QColor (clNone is transparent).
QColor ColorToQColor(TColor AColor);
TColor QColorToColor(const QColor& AColor);
// "clRed" and the other names of the colour table (case ignored); false when unknown.
bool IdentToColor(const QString& AIdent, TColor& AColor);

class QxGraphicUtils
{
public:
    QxGraphicUtils() = delete;

    // Empty text gives ADefault; "#RRGGBB" or "#RGB" is hexadecimal red, green, blue; any
    // other text is a colour name without its "cl" ("Red", "BtnFace", "None"). Text that
    // is neither gives ADefault.
    static TColor CommonStringToColor(const QString& AColor, TColor ADefault);
    // Per channel c1 - round((c1 - c2) * APosition), kept in 0..255.
    static TColor GradientColor(TColor AColor1, TColor AColor2, double APosition);
    // In the hue-luminance-saturation model with the range 0..240.
    static TColor ChangeHue(TColor AColor, double AHue);
    static TColor ChangeSaturation(TColor AColor, double ASatiation);
    static TColor ChangeBrightness(TColor AColor, double ABrightness);
    // The grey of the same luminance.
    static TColor Monochrome(TColor AColor);

    static void ClearBitmap(QImage& ABitmap);
    static void FillBitmap(QImage& ABitmap, uint8_t R, uint8_t G, uint8_t B, uint8_t A);
    static void InvertBitmapAlpha(QImage& ABitmap);
    // The alpha bytes, row by row, height x width bytes.
    static void SaveBitmapAlpha(const QImage& ABitmap, QByteArray& AAlpha);
    static void RestoreBitmapAlpha(QImage& ABitmap, const QByteArray& AAlpha);
    // A new 32-bit bitmap with premultiplied alpha holding the whole source rotated by
    // AAngle degrees (counter-clockwise) and scaled by AScale (limited to a size of at
    // least 5 pixels and at most 10 times). ABgColor fills the corners unless
    // ATransparent; AAutoBlend smooths the edges. A null or empty source gives a null
    // image.
    static QImage RotateBitmap(const QImage& ASource, double AAngle, TColor ABgColor, bool ATransparent,
                               bool AApplyAlpha, bool AAutoBlend, double AScale);

    // Hue, luminance and saturation in 0..240 of an RGB colour, and back.
    static void ColorRGBToHLS(TColor AColor, int& AHue, int& ALuminance, int& ASaturation);
    static TColor ColorHLSToRGB(int AHue, int ALuminance, int ASaturation);
};

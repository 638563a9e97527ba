// Number and text formatting of the script's standard routines (FloatToStr, Format).
// Decimal point "." and thousands separator ",", whatever the user's locale.
#pragma once

#include "UPascalScript.h"

// FloatToStr: 15 significant digits, fixed notation for exponents from -5 to 14, else
// scientific ("1.5E-6", "1E15").
QString PascalFloatToStr(double AValue);
// Format with the types d, u, x, e, f, g, n and s; index, "-", width and precision, "*".
// A type that does not fit its argument, a missing argument or an unknown type raises
// EConvertError.
QString PascalFormat(const QString& AFormat, const TPascalArgs& AArgs);
// Integer text of a string as StrToInt reads it: leading blanks, sign, decimal digits or
// "$", "x" or "0x" with hexadecimal digits. A64 selects the Int64 range. False when not a number
// or out of range.
bool PascalParseInt(const QString& AText, bool A64, int64_t& AValue);
bool PascalParseFloat(const QString& AText, double& AValue);

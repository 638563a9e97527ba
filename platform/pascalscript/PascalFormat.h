// Number and text formatting of the script's standard routines (FloatToStr, Format).
// Decimal point "." and thousands separator ",", whatever the user's locale.
#pragma once

#include "UPascalScript.h"

// Real values become text as Free Pascal 3.2 makes it: the value's decimal digits rounded
// half to even to 17 significant digits for a Double, 21 for an Extended, then half away
// from zero to the digits asked for (so the constant 1.005, an Extended, is
// 1.00499999999999999998 and rounds to 1.01, while the Double 1.005 is 1.00499999999999989
// and rounds to 1.00).
//
// FloatToStr: 15 significant digits, fixed notation for exponents from -5 to 14, else
// scientific ("1.5E-6", "1E15").
QString PascalFloatToStr(long double AValue, bool AExtended = false);
// Format with the types d, u, x, e, f, g, n, m and s; index, "-", width and precision, "*".
// Reals are formatted as Extended values; a fixed-point text longer than 255 characters
// takes the scientific notation. %m writes the currency format "1,234.50$" ("-1.50$").
// A type that does not fit its argument, a missing argument, an index that names no
// argument (below 0 or past the last, written or from "*") or an unknown type raises
// EConvertError.
QString PascalFormat(const QString& AFormat, const TPascalArgs& AArgs);
// Integer text of a string as StrToInt reads it: leading blanks, sign, decimal digits or
// "$", "x" or "0x" with hexadecimal digits. A64 selects the Int64 range. False when not a number
// or out of range.
bool PascalParseInt(const QString& AText, bool A64, int64_t& AValue);
bool PascalParseFloat(const QString& AText, long double& AValue);
// A real number in Pascal's notation (digits, ".", exponent), read with the precision of
// Extended; false when it is none or lies outside the range of Double.
bool PascalParseReal(const QString& AText, long double& AValue);
// AText between two AQuote characters, each AQuote in it doubled: the text of QuotedStr and
// a quoted item of a string list's DelimitedText.
QString PascalQuoted(const QString& AText, QChar AQuote);

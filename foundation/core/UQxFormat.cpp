/*
 * Implements Format's engine: FormatList copies plain text and, at each % specifier, reads an
 * optional "index:" prefix, a left-alignment flag, a width and a precision, then renders one typed
 * argument. Arguments are consumed in order through a running index that the prefix resets and
 * that "*" also advances. Integers go through QString::number; floats through printf-style
 * asprintf, with the '.' replaced by the user locale's decimal point. Any malformed specifier,
 * missing argument or kind mismatch throws EConvertError naming the whole format string.
 */
#include "UQxFormat.h"

#include "UQxExceptions.h"
#include "UQxResStrings.h"

#include <QLocale>

#include <cmath>
#include <vector>

namespace {

[[noreturn]] void InvalidFormat(const QString& AFormat)
{
    throw EConvertError(Format(SInvalidFormat(), AFormat));
}

// Width is only a minimum: longer text comes back whole. Example: Pad("7", 3, false) gives two
// spaces and "7".
QString Pad(const QString& AText, int AWidth, bool ALeft)
{
    if (AText.size() >= AWidth)
        return AText;
    const QString fill(AWidth - AText.size(), QLatin1Char(' '));
    return ALeft ? AText + fill : fill + AText;
}

// Supplies the decimal point, group separator and currency symbol for the float conversions.
QLocale UserLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Precision pads the digits only; callers add a sign afterwards, so -5 with "%.3d" becomes "-005".
QString WithMinDigits(QString ADigits, int AMin)
{
    if (AMin > ADigits.size())
        ADigits.prepend(QString(AMin - ADigits.size(), QLatin1Char('0')));
    return ADigits;
}

// Scientific form of the run time: one digit, decimal separator, APrec - 1 digits,
// "E", sign, at least three exponent digits.
QString ScientificText(long double AValue, int APrec, const QLocale& ALocale)
{
    // Precision is clamped to 1..18. Example: 1234.5 with precision 5 prints "1.2345e+03"; the
    // exponent is widened to "003", giving "1,2345E+003" in a comma locale.
    if (APrec < 1)
        APrec = 1;
    if (APrec > 18)
        APrec = 18;
    QString text = QString::asprintf("%.*Le", APrec - 1, AValue);
    const int e = text.indexOf(QLatin1Char('e'));
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    // printf always writes the exponent's sign first, so at(0) exists.
    const QChar sign = exponent.at(0);
    QString digits = exponent.mid(1);
    while (digits.size() < 3)
        digits.prepend(QLatin1Char('0'));
    mantissa.replace(QLatin1Char('.'), ALocale.decimalPoint());
    return mantissa + QLatin1Char('E') + (sign == QLatin1Char('-') ? QStringLiteral("-") : QStringLiteral("+")) +
           digits;
}

// General form: the shorter of fixed and scientific notation with at most APrec
// significant digits, without trailing zeros.
QString GeneralText(long double AValue, int APrec, const QLocale& ALocale)
{
    // Out-of-range precision falls back to 15 instead of being clamped. Example: 0.00001 prints
    // "1e-05"; the leading zero is stripped and a plus sign dropped, giving "1E-5", and 1e20 gives
    // "1E20".
    if (APrec < 1 || APrec > 18)
        APrec = 15;
    QString text = QString::asprintf("%.*Lg", APrec, AValue);
    const int e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        exponent = exponent.mid(1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        mantissa.replace(QLatin1Char('.'), ALocale.decimalPoint());
        return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    text.replace(QLatin1Char('.'), ALocale.decimalPoint());
    return text;
}

// Digits are grouped in threes from the right after the sign is removed. Example: 1234567.5 with
// precision 2 gives "1234567.50", separators before positions 1 and 4, so "1.234.567,50" in a
// German locale.
QString GroupedFixed(long double AValue, int APrec, const QLocale& ALocale)
{
    QString text = QString::asprintf("%.*Lf", APrec, AValue);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    int point = text.indexOf(QLatin1Char('.'));
    QString intPart = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    QString grouped;
    for (int i = 0; i < intPart.size(); ++i) {
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            grouped += ALocale.groupSeparator();
        grouped += intPart.at(i);
    }
    QString result = (negative ? QStringLiteral("-") : QString()) + grouped;
    if (!fraction.isEmpty())
        result += ALocale.decimalPoint() + fraction;
    return result;
}

} // namespace

QString FormatList(const QString& AFormat, std::initializer_list<TFormatArg> AArgs)
{
    // Copied into a vector for random access by index.
    const std::vector<TFormatArg> args(AArgs);
    const QLocale locale = UserLocale();
    QString result;
    result.reserve(AFormat.size() + 16);
    // Index of the argument the next specifier or "*" consumes.
    int next = 0;
    const int n = AFormat.size();
    int i = 0;

    // A "*" consumes an Int argument before the specifier's own; literal digits are capped at
    // 100000 so the accumulation cannot overflow int.
    auto takeNumber = [&](int& AValue) -> bool {
        // Reads "*" or decimal digits at i; false when there is neither.
        if (i < n && AFormat.at(i) == QLatin1Char('*')) {
            ++i;
            if (next >= int(args.size()) || args[next].GetKind() != TFormatArg::Kind::Int)
                InvalidFormat(AFormat);
            AValue = int(args[next++].AsInt());
            return true;
        }
        if (i < n && AFormat.at(i).isDigit()) {
            AValue = 0;
            while (i < n && AFormat.at(i).isDigit()) {
                AValue = AValue * 10 + AFormat.at(i).digitValue();
                if (AValue > 100000)
                    InvalidFormat(AFormat);
                ++i;
            }
            return true;
        }
        return false;
    };

    while (i < n) {
        const QChar c = AFormat.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        ++i;
        // "%%" yields a literal percent sign and consumes no argument.
        if (i < n && AFormat.at(i) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        // Index, left alignment, width and precision.
        {
            // Digits count as an index only when a colon follows; otherwise i stays put and
            // takeNumber reads them again as width. Example: "%1:s" sets next to 1, while "%5d"
            // leaves j at 'd' and gives width 5.
            int j = i;
            int index = 0;
            while (j < n && AFormat.at(j).isDigit() && index <= 100000)
                index = index * 10 + AFormat.at(j++).digitValue();
            if (j > i && j < n && AFormat.at(j) == QLatin1Char(':')) {
                next = index;
                i = j + 1;
            }
        }
        bool left = false;
        if (i < n && AFormat.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = -1;
        takeNumber(width);
        int prec = -1;
        // A dot without digits means precision 0, so "%.f" prints no decimals.
        if (i < n && AFormat.at(i) == QLatin1Char('.')) {
            ++i;
            prec = 0;
            if (!takeNumber(prec))
                prec = 0;
        }
        // A specifier cut off by the end of the string is malformed.
        if (i >= n)
            InvalidFormat(AFormat);
        // The type letter is case-insensitive: "%D" works like "%d".
        const QChar type = AFormat.at(i).toLower();
        ++i;
        if (next < 0 || next >= int(args.size()))
            InvalidFormat(AFormat);
        const TFormatArg& arg = args[next++];
        QString text;
        switch (type.unicode()) {
        case 'd':
            if (arg.GetKind() == TFormatArg::Kind::Int) {
                const long long v = arg.AsInt();
                // Negating in unsigned arithmetic gives the magnitude even of the most negative
                // value without overflow.
                const unsigned long long magnitude =
                    v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                text = WithMinDigits(QString::number(magnitude), prec);
                if (v < 0)
                    text.prepend(QLatin1Char('-'));
            } else if (arg.GetKind() == TFormatArg::Kind::UInt) {
                text = WithMinDigits(QString::number(arg.AsUInt()), prec);
            } else {
                InvalidFormat(AFormat);
            }
            break;
        case 'u':
            // Signed values keep only their low 32 bits: -1 prints as 4294967295.
            if (arg.GetKind() == TFormatArg::Kind::Int)
                text = WithMinDigits(QString::number(static_cast<unsigned long long>(arg.AsInt()) & 0xFFFFFFFFULL), prec);
            else if (arg.GetKind() == TFormatArg::Kind::UInt)
                text = WithMinDigits(QString::number(arg.AsUInt()), prec);
            else
                InvalidFormat(AFormat);
            break;
        case 'x':
            if (arg.GetKind() == TFormatArg::Kind::Int) {
                const long long v = arg.AsInt();
                // Signed values in 32-bit range print as 32-bit two's complement (-1 gives
                // "FFFFFFFF"); larger ones use all 64 bits.
                const unsigned long long bits = (v >= INT32_MIN && v <= INT32_MAX)
                                                    ? (static_cast<unsigned long long>(v) & 0xFFFFFFFFULL)
                                                    : static_cast<unsigned long long>(v);
                text = WithMinDigits(QString::number(bits, 16).toUpper(), prec);
            } else if (arg.GetKind() == TFormatArg::Kind::UInt) {
                text = WithMinDigits(QString::number(arg.AsUInt(), 16).toUpper(), prec);
            } else {
                InvalidFormat(AFormat);
            }
            break;
        case 'p':
            if (arg.GetKind() != TFormatArg::Kind::Pointer)
                InvalidFormat(AFormat);
            // Padded to two hex digits per pointer byte, 16 on a 64-bit build.
            text = WithMinDigits(QString::number(arg.AsUInt(), 16).toUpper(), int(sizeof(void*) * 2));
            break;
        case 's':
            if (arg.GetKind() != TFormatArg::Kind::Text)
                InvalidFormat(AFormat);
            text = arg.AsText();
            // Precision limits the text to that many characters; width padding comes after.
            if (prec >= 0 && prec < text.size())
                text.truncate(prec);
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            long double v;
            if (arg.GetKind() == TFormatArg::Kind::Float)
                v = arg.AsFloat();
            else
                InvalidFormat(AFormat);
            // NaN and infinities bypass precision and locale.
            if (std::isnan(v)) {
                text = QStringLiteral("NAN");
            } else if (std::isinf(v)) {
                text = v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
            } else if (type == QLatin1Char('e')) {
                // Scientific and general forms default to 15 digits; f, n and m default to 2
                // decimals and cap at 18.
                text = ScientificText(v, prec < 0 ? 15 : prec, locale);
            } else if (type == QLatin1Char('g')) {
                text = GeneralText(v, prec < 0 ? 15 : prec, locale);
            } else if (type == QLatin1Char('f')) {
                text = QString::asprintf("%.*Lf", prec < 0 ? 2 : std::min(prec, 18), v);
                text.replace(QLatin1Char('.'), locale.decimalPoint());
            } else if (type == QLatin1Char('n')) {
                text = GroupedFixed(v, prec < 0 ? 2 : std::min(prec, 18), locale);
            } else {
                // Currency form: grouped number, a space, then the locale's currency symbol.
                text = GroupedFixed(v, prec < 0 ? 2 : std::min(prec, 18), locale) + QLatin1Char(' ') +
                       locale.currencySymbol();
            }
            break;
        }
        default:
            InvalidFormat(AFormat);
        }
        // Padding applies to the rendered text, on the right when "-" was given.
        result += width >= 0 ? Pad(text, width, left) : text;
    }
    return result;
}

/*
 * Number conversion and arithmetic helpers with text that does not depend on the locale:
 * ParseInvariantFloat reads the point-decimal syntax behind UniStrToFloat, UniStrToFloatDef and
 * UniTryStrToFloat, and UniFloatToStr writes the shortest digits that read back to the same
 * double. TFormatSettings::FromLocale collects separators, names and formats from the default
 * QLocale; TQxMath starts from those settings but fixes '.' and ',' as separators. Several methods
 * raise EInvalidOp, EIntOverflow or EZeroDivide instead of returning out-of-range or NaN results,
 * and conversions to 64-bit integers are checked by ToInt64Checked. QxMath returns one shared
 * instance.
 */
#include "UQxMath.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxResStrings.h"

#include <QLocale>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

[[noreturn]] void RaiseInvalidOp()
{
    throw EInvalidOp(SInvalidOp());
}

[[noreturn]] void RaiseIntOverflow()
{
    throw EIntOverflow(SIntOverflow());
}

// 2^63 as a long double, the first value beyond the signed 64-bit range.
constexpr long double kTwoPow63 = 9223372036854775808.0L;

// Raises EInvalidOp for NaN, infinities and values outside -2^63..2^63; -2^63 itself passes
// because it is exactly representable, while 2^63 fails. The cast truncates toward zero, so
// callers round first.
int64_t ToInt64Checked(long double AValue)
{
    if (!std::isfinite(AValue) || AValue >= kTwoPow63 || AValue < -kTwoPow63)
        RaiseInvalidOp();
    return static_cast<int64_t>(AValue);
}

bool IsAsciiDigit(QChar AChar)
{
    return AChar.unicode() >= '0' && AChar.unicode() <= '9';
}

// Returns the first character that is neither letter, digit, space nor apostrophe, e.g. '.' for
// "dd.MM.yyyy"; without one, the first character of ADefault, or a null QChar when that is empty.
QChar FirstSeparator(const QString& AFormat, const QString& ADefault)
{
    for (QChar c : AFormat) {
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char('\''))
            return c;
    }
    return ADefault.isEmpty() ? QChar() : ADefault.at(0);
}

// Parses the invariant number syntax; false on invalid text or overflow.
bool ParseInvariantFloat(const QString& AText, double& AResult)
{
    // Accepts only surrounding spaces, an optional sign, digits with an optional '.' fraction and
    // an optional exponent; the whole trimmed text must be consumed, so "1,5" and "1e" fail while
    // ".5" and "5." pass.
    qsizetype i = 0;
    qsizetype n = AText.size();
    while (i < n && AText.at(i) == QLatin1Char(' '))
        ++i;
    while (n > i && AText.at(n - 1) == QLatin1Char(' '))
        --n;
    bool negative = false;
    if (i < n && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
        negative = AText.at(i) == QLatin1Char('-');
        ++i;
    }
    std::string mantissa; // all digits of the mantissa without leading zeros
    long long fractionDigits = 0;
    bool anyDigit = false;
    while (i < n && IsAsciiDigit(AText.at(i))) {
        anyDigit = true;
        if (!mantissa.empty() || AText.at(i) != QLatin1Char('0'))
            mantissa += char(AText.at(i).unicode());
        ++i;
    }
    if (i < n && AText.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && IsAsciiDigit(AText.at(i))) {
            anyDigit = true;
            if (!mantissa.empty() || AText.at(i) != QLatin1Char('0'))
                mantissa += char(AText.at(i).unicode());
            ++fractionDigits; // leading zeros after the point scale the value too
            ++i;
        }
    }
    // A lone sign or point has no digits and fails.
    if (!anyDigit)
        return false;
    long long exponent = 0;
    if (i < n && (AText.at(i) == QLatin1Char('e') || AText.at(i) == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (AText.at(i) == QLatin1Char('+') || AText.at(i) == QLatin1Char('-'))) {
            expNegative = AText.at(i) == QLatin1Char('-');
            ++i;
        }
        if (i >= n || !IsAsciiDigit(AText.at(i)))
            return false;
        while (i < n && IsAsciiDigit(AText.at(i))) {
            // Far beyond any double; larger exponents behave the same.
            if (exponent < 1000000)
                exponent = exponent * 10 + (AText.at(i).unicode() - '0');
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    // Only zeros were read: the sign is kept, so "-0" gives -0.0.
    if (mantissa.empty()) {
        AResult = negative ? -0.0 : 0.0;
        return true;
    }
    // value = mantissa * 10^(exponent - fractionDigits)
    const long long scale = exponent - fractionDigits;
    const std::string text = mantissa + 'e' + std::to_string(scale);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Overflow fails; underflow gives zero.
        const long long leadExponent = scale + static_cast<long long>(mantissa.size()) - 1;
        if (leadExponent > 0)
            return false;
        value = 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    if (!std::isfinite(value))
        return false;
    AResult = negative ? -value : value;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TFormatSettings

TFormatSettings TFormatSettings::FromLocale()
{
    const QLocale locale;
    TFormatSettings s;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    s.DecimalSeparator = decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0);
    s.ThousandSeparator = group.isEmpty() ? QChar() : group.at(0);
    // A comma as decimal separator would clash with a comma as list separator, so such locales get
    // ';'.
    s.ListSeparator = s.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    s.CurrencyString = locale.currencySymbol();
    s.CurrencyDecimals = 2;
    s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.LongDateFormat = locale.dateFormat(QLocale::LongFormat);
    s.ShortTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    s.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    s.DateSeparator = FirstSeparator(s.ShortDateFormat, QStringLiteral("/"));
    s.TimeSeparator = FirstSeparator(s.ShortTimeFormat, QStringLiteral(":"));
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    // Sunday first; QLocale counts Monday as 1 and Sunday as 7.
    for (int d = 0; d < 7; ++d) {
        // Maps list index 0 to QLocale's 7 (Sunday) and 1..6 to Monday..Saturday unchanged.
        const int qtDay = d == 0 ? 7 : d;
        s.ShortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames << locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// Currency

Currency Currency::FromFloat(long double AValue)
{
    // Stores four decimal places as an integer: 1.23456 becomes 12345.6, rounded by the current
    // rounding mode (to nearest by default) to 12346; values beyond the int64 range raise
    // EInvalidOp.
    return FromScaled(ToInt64Checked(std::nearbyint(AValue * 10000.0L)));
}

// ---------------------------------------------------------------------------------------
// TQxMath

TQxMath::TQxMath() : FFormatSettings(TFormatSettings::FromLocale())
{
    // Names and formats come from the locale, but the stored separators are fixed to '.' and ','
    // whatever the locale says.
    FFormatSettings.DecimalSeparator = QLatin1Char('.');
    FFormatSettings.ThousandSeparator = QLatin1Char(',');
}

QString TQxMath::UniFloatToStr(double AValue) const
{
    // NaN and infinities raise EInvalidOp; zero is handled first because its sign would be lost
    // when only the magnitude is printed.
    if (!std::isfinite(AValue))
        RaiseInvalidOp();
    if (AValue == 0)
        return std::signbit(AValue) ? QStringLiteral("-0") : QStringLiteral("0");

    // Shortest digits that read back to the same double, as d.ddde±x.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(AValue), std::chars_format::scientific);
    // Example: 1234.5 gives "1.2345e+03", so digits "12345" and exponent 3.
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    std::string digits;
    for (size_t k = 0; k < e; ++k) {
        if (text[k] != '.')
            digits += text[k];
    }
    const int exponent = std::stoi(text.substr(e + 1));

    QString out;
    if (AValue < 0)
        out += QLatin1Char('-');
    // Delphi-style general format: the decimal exponent of the form 0.ddd (exponent + 1)
    // decides, with the switch points of a 15-digit precision.
    if (exponent + 1 > 15 || exponent + 1 < -3) {
        // Scientific form when the value has more than 15 integer digits or more than three zeros
        // after the point: 1e15 gives "1E15", 0.00001 gives "1E-5", while 0.0001 stays "0.0001".
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1) {
            out += QLatin1Char('.');
            out += QString::fromLatin1(digits.data() + 1, qsizetype(digits.size() - 1));
        }
        out += QLatin1Char('E');
        if (exponent < 0)
            out += QLatin1Char('-');
        out += QString::number(std::abs(exponent));
    } else if (exponent >= 0) {
        // The integer part takes exponent + 1 digits, padded with zeros when the digits run out:
        // 1e14 gives "1" followed by 14 zeros, and 1234.5 splits into "1234" and "5".
        const size_t intDigits = size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += QString::fromLatin1(digits.data(), qsizetype(digits.size()));
            out += QString(qsizetype(intDigits - digits.size()), QLatin1Char('0'));
        } else {
            out += QString::fromLatin1(digits.data(), qsizetype(intDigits));
            out += QLatin1Char('.');
            out += QString::fromLatin1(digits.data() + intDigits, qsizetype(digits.size() - intDigits));
        }
    } else {
        // Values below 1: 0.0125 has exponent -2, giving "0." plus one zero plus "125".
        out += QStringLiteral("0.");
        out += QString(qsizetype(-exponent - 1), QLatin1Char('0'));
        out += QString::fromLatin1(digits.data(), qsizetype(digits.size()));
    }
    return out;
}

double TQxMath::UniStrToFloat(const QString& AValue) const
{
    double value = 0;
    if (!ParseInvariantFloat(AValue, value))
        throw EConvertError(Format(SInvalidFloat(), AValue));
    return value;
}

double TQxMath::UniStrToFloatDef(const QString& AValue, double ADefault) const
{
    double value = 0;
    return ParseInvariantFloat(AValue, value) ? value : ADefault;
}

bool TQxMath::UniTryStrToFloat(const QString& AValue, double& AResult) const
{
    // The parse goes into a temporary so AResult keeps its old value on failure.
    double value = 0;
    if (!ParseInvariantFloat(AValue, value))
        return false;
    AResult = value;
    return true;
}

int64_t TQxMath::SimpleRound(long double AValue) const
{
    // roundl rounds halves away from zero and is exact.
    return ToInt64Checked(std::round(AValue));
}

int64_t TQxMath::CurrSimpleRound(Currency AValue) const
{
    // Division truncates toward zero and the remainder keeps the dividend's sign, so halves round
    // away from zero: 2.5 (scaled 25000) gives 3, -2.5 gives -3 and 2.4999 (24999) gives 2.
    const int64_t v = AValue.Scaled;
    int64_t q = v / 10000;
    const int64_t r = v % 10000;
    if (r >= 5000)
        ++q;
    else if (r <= -5000)
        --q;
    return q;
}

Currency TQxMath::CurrSimpleRoundTo(Currency AValue, int ADigit) const
{
    // ADigit is the power of ten to round to, e.g. -2 for hundredths. Below -3 the four stored
    // decimals are already finer than the step, so the value returns unchanged; above 14, or for
    // zero, the result is zero.
    if (ADigit < -3)
        return AValue;
    if (ADigit > 14 || AValue.Scaled == 0)
        return Currency();
    // The step in scaled units is 10^(ADigit + 4): for ADigit -2 it is 100, so 1.2345 (12345) plus
    // 50 becomes 12395 and truncates to 12300, i.e. 1.23.
    __int128 step = 1;
    for (int k = 0; k < ADigit + 4; ++k)
        step *= 10;
    // 128-bit arithmetic keeps the half-step addition from overflowing; only the final value is
    // range checked, so rounding the int64 maximum with ADigit -3 goes past the limit and raises
    // EIntOverflow.
    __int128 v = AValue.Scaled;
    v += v >= 0 ? step / 2 : -(step / 2);
    v = (v / step) * step;
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        RaiseIntOverflow();
    return Currency::FromScaled(static_cast<int64_t>(v));
}

float TQxMath::Pow10Approx(float AValue) const
{
    // 27866352.6 = 2^23 * log2(10); 1064866808 = 127 * 2^23 - 486408. The integer, read
    // as the bits of a single, is about 10^x.
    const long double t = std::nearbyint(27866352.6L * static_cast<long double>(AValue) + 1064866808.0L);
    // A rounded integer outside the int64 range raises EInvalidOp; of the rest only the low 32
    // bits become the float's bits.
    const int64_t bits = ToInt64Checked(t);
    return std::bit_cast<float>(static_cast<uint32_t>(static_cast<uint64_t>(bits)));
}

long double TQxMath::Root(long double ABase, long double AExponent) const
{
    // 1 / AExponent needs a non-zero exponent, so zero raises EZeroDivide. A NaN result from
    // non-NaN arguments raises EInvalidOp: Root(-4, 2) computes pow(-4, 0.5), which is NaN, while
    // Root(27, 3) gives 3.
    if (AExponent == 0)
        throw EZeroDivide(SZeroDivide());
    const long double result = std::pow(ABase, 1.0L / AExponent);
    if (std::isnan(result) && !std::isnan(ABase) && !std::isnan(AExponent))
        RaiseInvalidOp();
    return result;
}

long double TQxMath::SquareRoot(long double AValue) const
{
    if (AValue < 0)
        RaiseInvalidOp();
    return std::sqrt(AValue);
}

long double TQxMath::CubeRoot(long double AValue) const
{
    const long double result = std::pow(AValue, 1.0L / 3.0L);
    if (std::isnan(result) && !std::isnan(AValue))
        RaiseInvalidOp();
    return result;
}

uint32_t TQxMath::TriangularNumber(uint32_t AValue) const
{
    // Computed in 64 bits, where n * (n + 1) cannot overflow: 92681 gives 4294930221, and 92682
    // gives 4295022903, which exceeds 32 bits and raises EIntOverflow.
    const uint64_t n = AValue;
    const uint64_t result = n * (n + 1) / 2;
    if (result > std::numeric_limits<uint32_t>::max())
        RaiseIntOverflow();
    return static_cast<uint32_t>(result);
}

int32_t TQxMath::DigitSum(int32_t AValue) const
{
    // Digits of a negative number add up negative: -123 gives -3 - 2 - 1 = -6.
    int32_t sum = 0;
    while (AValue != 0) {
        sum += AValue % 10; // the remainder keeps the sign
        AValue /= 10;
    }
    return sum;
}

int32_t TQxMath::DigitalRoot(int32_t AValue) const
{
    if (AValue == 0)
        return 0;
    // Widening to 64 bits lets the minimum int32 be negated. The closed form (|n| - 1) mod 9 + 1
    // equals repeated digit sums: 38 gives 37 mod 9 + 1 = 2, as 3 + 8 = 11 and 1 + 1 = 2; the sign
    // is kept, so -38 gives -2.
    const int64_t n = AValue;
    const int64_t magnitude = n < 0 ? -n : n;
    const int64_t root = (magnitude - 1) % 9 + 1;
    return static_cast<int32_t>(n < 0 ? -root : root);
}

uint32_t TQxMath::GCD(uint32_t A, uint32_t B) const
{
    if (A == 0)
        return B;
    if (B == 0)
        return A;
    // Binary (Stein's) algorithm.
    const int shift = std::countr_zero(A | B);
    A >>= std::countr_zero(A);
    do {
        B >>= std::countr_zero(B);
        if (A > B)
            std::swap(A, B);
        B -= A;
    } while (B != 0);
    return A << shift;
}

uint32_t TQxMath::GCD(const QList<uint32_t>& AValues) const
{
    // Empty gives 0; because GCD(0, x) is x, zeros in the list do not change the result.
    if (AValues.isEmpty())
        return 0;
    uint32_t result = AValues.first();
    for (qsizetype i = 1; i < AValues.size(); ++i)
        result = GCD(result, AValues.at(i));
    return result;
}

uint32_t TQxMath::LCM(uint32_t A, uint32_t B) const
{
    if (A == 0 || B == 0)
        return 0;
    // The product is formed in 64 bits before dividing by the GCD: LCM(4, 6) = 24 / 2 = 12;
    // results above 32 bits raise EIntOverflow.
    const uint64_t result = uint64_t(A) * uint64_t(B) / GCD(A, B);
    if (result > std::numeric_limits<uint32_t>::max())
        RaiseIntOverflow();
    return static_cast<uint32_t>(result);
}

uint32_t TQxMath::LCM(const QList<uint32_t>& AValues) const
{
    // Empty gives 0, and a single zero makes the result 0 from then on.
    if (AValues.isEmpty())
        return 0;
    uint32_t result = AValues.first();
    for (qsizetype i = 1; i < AValues.size(); ++i)
        result = LCM(result, AValues.at(i));
    return result;
}

uint32_t TQxMath::RoundToPow2(uint32_t AValue) const
{
    // Zero maps to 1; anything above 2^31 would need 2^32, which does not fit in 32 bits, and
    // raises EIntOverflow. Example: 5 gives 8, 2^31 stays itself.
    if (AValue == 0)
        return 1;
    if (AValue > (uint32_t(1) << 31))
        RaiseIntOverflow();
    return std::bit_ceil(AValue);
}

TQxMath& QxMath()
{
    // A function-local static is constructed on the first call, and C++ makes that initialization
    // thread-safe; every later call returns the same object.
    static TQxMath instance;
    return instance;
}

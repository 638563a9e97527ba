/*
 * Loads device specification XML files and supplies the exact arithmetic that turns raw device
 * integers into displayed option values and back. DeviceSpecMath parses decimal factor text into
 * reduced fractions, scales 128-bit exact values with rounding of halves to the even neighbour,
 * and formats and parses fixed-point text, while DeviceSpecLists splits quoted comma lists.
 * TCustomDeviceSpecItem reads typed attributes from its XML element. TDeviceSpec loads a file in
 * two steps: LoadHeader checks authenticity, the root name and the version, then LoadSections
 * builds groups, settings, live, tools, notices and script from the named child sections. A
 * process-wide TDeviceSpecPool, created on first use by TDeviceSpec::Pool, scans a directory for
 * matching files, sorts them by revision and builds a TDeviceSpec from the newest.
 */
#include "UDeviceSpec.h"

#include "UCore.h"
#include "UDeviceScript.h"
#include "UDeviceSpecLive.h"
#include "UDeviceSpecNotices.h"
#include "UDeviceSpecSettings.h"
#include "UDeviceSpecTools.h"
#include "UFileCompressor.h"
#include "ULanguageControl.h"
#include "UQxDirectoryUtils.h"
#include "UQxFileUtils.h"
#include "UQxFormat.h"
#include "UQxHash.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "USpecGUIOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

// ---------------------------------------------------------------------------------------
// DeviceSpecMath

long double DeviceSpecMath::Power10(int APrec)
{
    // Counts the factors of 10 in 64 bits so that negating INT_MIN cannot overflow; for APrec = -3
    // the loop builds 1000 and the result is 1/1000.
    const int64_t count = APrec < 0 ? -int64_t(APrec) : int64_t(APrec);
    long double result = 1.0L;
    for (int64_t i = 0; i < count; ++i) {
        result *= 10.0L;
        // Large precisions overflow long double to infinity; this raises EOverflow instead of
        // returning inf, or 0 for a negative precision.
        if (std::isinf(result))
            throw EOverflow(SOverflow());
    }
    return APrec < 0 ? 1.0L / result : result;
}

int64_t DeviceSpecMath::Round(long double AValue)
{
    if (!std::isfinite(AValue))
        throw EInvalidOp(SInvalidOp());
    // nearbyint rounds in the current floating-point mode, which by default takes halves to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4.
    const long double rounded = std::nearbyint(AValue);
    // 2^63 is exact in long double; every rounded value below it fits.
    constexpr long double limit = 9223372036854775808.0L;
    // -2^63 itself passes and converts exactly to INT64_MIN, while +2^63 is refused.
    if (rounded >= limit || rounded < -limit)
        throw EInvalidOp(SInvalidOp());
    return static_cast<int64_t>(rounded);
}

int32_t DeviceSpecMath::Round32(long double AValue)
{
    // Rounds in 64 bits first, so 2147483647.4 rounds to INT32_MAX and passes, while 2147483647.6
    // rounds to 2^31 and raises ERangeError.
    const int64_t result = Round(AValue);
    if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
        throw ERangeError(SRangeError());
    return int32_t(result);
}

namespace {

// The factor text without blanks; AReciprocal tells whether it began with "/".
QString FactorNumberText(const QString& AText, bool& AReciprocal)
{
    QString text;
    text.reserve(AText.size());
    // All whitespace goes, also inside the number, so " / 2 . 5" becomes "2.5" with AReciprocal
    // set.
    for (QChar c : AText) {
        if (!c.isSpace())
            text += c;
    }
    AReciprocal = false;
    // Only one leading operator is stripped; "*" marks an ordinary multiplier and changes nothing
    // else.
    if (!text.isEmpty() && (text[0] == QLatin1Char('*') || text[0] == QLatin1Char('/'))) {
        AReciprocal = text[0] == QLatin1Char('/');
        text.remove(0, 1);
    }
    return text;
}

bool IsBlankText(const QString& AText)
{
    // True for empty text too, because all_of over an empty range is true; ReadFactor then yields
    // 1.0.
    return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

// ---------------------------------------------------------------------------------------
// Exact values

namespace {

bool IsAsciiDigit(QChar AChar)
{
    return AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9');
}

// Index k holds 10^k for k = 0..18; 10^18 is the largest power of 10 below 2^63, so every entry
// fits an int64_t numerator or denominator.
constexpr uint64_t PowersOf10[] = {1ULL,
                                   10ULL,
                                   100ULL,
                                   1000ULL,
                                   10000ULL,
                                   100000ULL,
                                   1000000ULL,
                                   10000000ULL,
                                   100000000ULL,
                                   1000000000ULL,
                                   10000000000ULL,
                                   100000000000ULL,
                                   1000000000000ULL,
                                   10000000000000ULL,
                                   100000000000000ULL,
                                   1000000000000000ULL,
                                   10000000000000000ULL,
                                   100000000000000000ULL,
                                   1000000000000000000ULL};
// Digits a factor keeps: its numerator and denominator stay at most 10^18.
constexpr int FactorDigits = 18;

// The magnitude of AValue, also for the smallest value.
unsigned __int128 Magnitude(TExactValue AValue)
{
    return AValue < 0 ? -(unsigned __int128)AValue : (unsigned __int128)AValue;
}

} // namespace

namespace {

// A decimal number of the invariant syntax, [sign] digits [. digits] [E [sign] digits], as
// its significant digits without leading or trailing zeros (empty for 0) times 10^AScale.
// False for any other text.
bool TryDecimalDigits(QStringView AText, bool& ANegative, std::string& ADigits, int64_t& AScale)
{
    // Example: "-0.0450E2" gives ANegative true, digits "450" and scale -4 before the exponent, -2
    // after it, then "45" with scale -1 after trimming, i.e. -4.5.
    qsizetype i = 0;
    const qsizetype n = AText.size();
    ANegative = false;
    if (i < n && (AText[i] == QLatin1Char('+') || AText[i] == QLatin1Char('-'))) {
        ANegative = AText[i] == QLatin1Char('-');
        ++i;
    }
    ADigits.clear();
    AScale = 0;
    bool anyDigit = false;
    for (; i < n && IsAsciiDigit(AText[i]); ++i) {
        anyDigit = true;
        // Leading zeros count as digits for anyDigit but are not stored; zeros after the first
        // nonzero digit are kept here and trimmed at the end.
        if (!ADigits.empty() || AText[i] != QLatin1Char('0'))
            ADigits += char(AText[i].unicode());
    }
    if (i < n && AText[i] == QLatin1Char('.')) {
        for (++i; i < n && IsAsciiDigit(AText[i]); ++i) {
            anyDigit = true;
            if (!ADigits.empty() || AText[i] != QLatin1Char('0'))
                ADigits += char(AText[i].unicode());
            // Each fractional digit lowers the scale, dropped leading zeros included, so "0.05"
            // gives digits "5" with scale -2.
            --AScale;
        }
    }
    // A sign or a point alone, such as "-" or ".", fails; ".5" and "5." both pass.
    if (!anyDigit)
        return false;
    if (i < n && (AText[i] == QLatin1Char('e') || AText[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (AText[i] == QLatin1Char('+') || AText[i] == QLatin1Char('-'))) {
            expNegative = AText[i] == QLatin1Char('-');
            ++i;
        }
        // An exponent needs at least one digit: "1E" and "1E+" fail.
        if (i >= n || !IsAsciiDigit(AText[i]))
            return false;
        int64_t exponent = 0;
        for (; i < n && IsAsciiDigit(AText[i]); ++i) {
            // Far beyond any value of a setting; larger exponents behave the same.
            if (exponent < 1000000)
                exponent = exponent * 10 + (AText[i].unicode() - '0');
        }
        AScale += expNegative ? -exponent : exponent;
    }
    // Any leftover character, surrounding blanks included, fails the parse; callers strip or trim
    // blanks before calling.
    if (i != n)
        return false;
    // Trailing zeros move into the scale so the digits stay minimal; "0" ends as empty digits,
    // which callers treat as zero.
    while (!ADigits.empty() && ADigits.back() == '0') {
        ADigits.pop_back();
        ++AScale;
    }
    return true;
}

} // namespace

bool DeviceSpecMath::TryExactFactor(const QString& AText, TExactFactor& AFactor)
{
    // A blank text succeeds with a default-constructed factor.
    if (IsBlankText(AText)) {
        AFactor = TExactFactor();
        return true;
    }
    bool reciprocal;
    const QString text = FactorNumberText(AText, reciprocal);
    bool negative = false;
    std::string digits; // the significant digits
    int64_t scale = 0;  // value = digits * 10^scale
    // Zero (empty digits) is rejected, so a factor of 0 never becomes a fraction.
    if (!TryDecimalDigits(text, negative, digits, scale) || digits.empty())
        return false;
    // Keep at most 18 significant digits and no place below 10^-18; the rest rounds.
    const int64_t size = int64_t(digits.size());
    // Example: 6E-19 has size 1 and scale -19, so keep = min(1, 18, 0) = 0; the dropped "6" rounds
    // up to mantissa 1 with scale -18, i.e. 1/10^18. The same steps give 0 for 4E-19 and 5E-19,
    // which then fail.
    const int64_t keep = std::min<int64_t>({size, FactorDigits, size + scale + FactorDigits});
    // A negative keep means the first digit lies below 10^-19, so the whole value rounds to 0.
    if (keep < 0)
        return false;
    uint64_t mantissa = 0;
    for (int64_t k = 0; k < keep; ++k)
        mantissa = mantissa * 10 + uint64_t(digits[size_t(k)] - '0');
    // Halves go to the even neighbour on the first dropped digit: "1234567890123456785" keeps
    // 123456789012345678, the dropped "5" has nothing after it and the mantissa is even, so it
    // stays and the scale rises by 1.
    if (keep < size) {
        const char first = digits[size_t(keep)];
        const bool rest = digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
        if (first > '5' || (first == '5' && (rest || mantissa % 2 != 0)))
            ++mantissa;
        scale += size - keep;
    }
    // Rounding leaves 0 only when the value is at most half of 10^-18.
    if (mantissa == 0)
        return false;
    uint64_t numerator = mantissa;
    uint64_t denominator = 1;
    // Whole values are multiplied out: a scale above 18, past the end of PowersOf10, or a
    // numerator above INT64_MAX fails.
    if (scale >= 0) {
        if (scale > FactorDigits)
            return false;
        const unsigned __int128 product = (unsigned __int128)mantissa * PowersOf10[scale];
        if (product > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        numerator = uint64_t(product);
    } else {
        // scale is at least -18 here, because keep bounded the lowest kept place at 10^-18.
        denominator = PowersOf10[-scale];
    }
    // Reducing keeps both parts small: "2.5" gives 25/10, then 5/2, and with "/" in front it
    // becomes 2/5.
    const uint64_t divisor = std::gcd(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
    if (reciprocal)
        std::swap(numerator, denominator);
    // Only the numerator carries the sign; the denominator stays positive, as TryMulDivRound
    // requires of its divisor.
    AFactor.Numerator = negative ? -int64_t(numerator) : int64_t(numerator);
    AFactor.Denominator = int64_t(denominator);
    return true;
}

bool DeviceSpecMath::TryMulDivRound(TExactValue AValue, int64_t AMultiplier, int64_t ADivisor,
                                    TExactValue& AResult)
{
    // Only a positive divisor is accepted; TryToDeviceValue moves a negative numerator's sign onto
    // the dividend before calling.
    if (ADivisor <= 0)
        throw EInvalidOp(SInvalidOp());
    // Works on magnitudes and applies the sign at the end; the result is negative when exactly one
    // of value and multiplier is.
    const bool negative = (AValue < 0) != (AMultiplier < 0);
    const unsigned __int128 a = Magnitude(AValue);
    // Unsigned negation gives |INT64_MIN| = 2^63 without overflow.
    const uint64_t b = AMultiplier < 0 ? uint64_t(0) - uint64_t(AMultiplier) : uint64_t(AMultiplier);
    const uint64_t c = uint64_t(ADivisor);
    // The product in three 64-bit places, most significant first.
    const unsigned __int128 low = (unsigned __int128)uint64_t(a) * b;
    // The upper 64 bits of a times b plus the carry from the lower product; a 128-bit a times a
    // 64-bit b always fits the 192 bits of the three places.
    const unsigned __int128 high = (unsigned __int128)uint64_t(a >> 64) * b + (low >> 64);
    const uint64_t places[3] = {uint64_t(high >> 64), uint64_t(high), uint64_t(low)};
    // Long division by c, one place at a time; the remainder stays below c.
    uint64_t quotient[3];
    unsigned __int128 remainder = 0;
    for (int k = 0; k < 3; ++k) {
        // The top half of current is the previous remainder, which is below c, so each quotient
        // place fits 64 bits.
        const unsigned __int128 current = (remainder << 64) | places[k];
        quotient[k] = uint64_t(current / c);
        remainder = current % c;
    }
    // A nonzero top place means the quotient is at least 2^128.
    if (quotient[0] != 0)
        return false;
    unsigned __int128 result = (unsigned __int128)quotient[1] << 64 | quotient[2];
    // Checked before rounding too, so that rounding 2^128 - 1 up does not carry round to 0.
    if (result >= (unsigned __int128)ExactLimit)
        return false;
    // Halves to the even neighbour: the same for the magnitude as for the signed value.
    const unsigned __int128 twice = remainder * 2;
    // Example: 7 * 1 / 2 gives quotient 3 and remainder 1; twice the remainder equals c and 3 is
    // odd, so 4. For 5 / 2 the quotient 2 is even and stays.
    if (twice > c || (twice == c && (result & 1) != 0))
        ++result;
    if (result >= (unsigned __int128)ExactLimit)
        return false;
    // Rounding the magnitude and then negating sends -2.5 to -2, the same even neighbour as for
    // +2.5.
    AResult = negative ? -TExactValue(result) : TExactValue(result);
    return true;
}

bool DeviceSpecMath::TryToOptionValue(TExactValue ADevice, const TExactFactor& AFactor, TExactValue AOffset,
                                      TExactValue& AOption)
{
    TExactValue scaled;
    // Computes round(device * Numerator / Denominator) + offset, refusing any operand or result at
    // or beyond ExactLimit. Example: device 250, factor 1/10, offset -40 gives 25 - 40 = -15.
    if (Magnitude(ADevice) >= (unsigned __int128)ExactLimit ||
        Magnitude(AOffset) >= (unsigned __int128)ExactLimit ||
        !TryMulDivRound(ADevice, AFactor.Numerator, AFactor.Denominator, scaled))
        return false;
    const TExactValue result = scaled + AOffset;
    if (Magnitude(result) >= (unsigned __int128)ExactLimit)
        return false;
    AOption = result;
    return true;
}

bool DeviceSpecMath::TryToDeviceValue(TExactValue AOption, const TExactFactor& AFactor, TExactValue AOffset,
                                      TExactValue& ADevice)
{
    if (Magnitude(AOption) >= (unsigned __int128)ExactLimit ||
        Magnitude(AOffset) >= (unsigned __int128)ExactLimit)
        return false;
    // Inverse of TryToOptionValue: round((option - offset) * Denominator / Numerator). Example:
    // option -15, offset -40, factor 1/10 gives 25 * 10 / 1 = 250.
    TExactValue difference = AOption - AOffset;
    int64_t divisor = AFactor.Numerator;
    // The sign moves from the numerator onto the difference, which leaves the quotient's sign
    // unchanged; a zero numerator reaches TryMulDivRound as divisor 0 and raises EInvalidOp there.
    if (divisor < 0) {
        difference = -difference;
        divisor = -divisor;
    }
    return TryMulDivRound(difference, AFactor.Denominator, divisor, ADevice);
}

void DeviceSpecMath::DeviceValueRange(int ASize, bool ASigned, TExactValue& AMin, TExactValue& AMax)
{
    // Sizes outside 1..8 bytes are clamped, so 0 acts as 1 byte and 16 as 8. Example: 2 bytes
    // signed gives -32768..32767, unsigned 0..65535.
    const int bits = std::clamp(ASize, 1, 8) * 8;
    if (ASigned) {
        AMin = -(TExactValue(1) << (bits - 1));
        AMax = (TExactValue(1) << (bits - 1)) - 1;
    } else {
        AMin = 0;
        AMax = (TExactValue(1) << bits) - 1;
    }
}

QString DeviceSpecMath::FixedPointText(TExactValue AValue, int APrecision, const QString& ADecimalPoint)
{
    unsigned __int128 magnitude = Magnitude(AValue);
    // 48 characters exceed the at most 39 decimal digits of a 128-bit magnitude.
    char buffer[48];
    int at = sizeof(buffer);
    // Digits are written from the right end of the buffer; the do-while yields "0" for zero.
    do {
        buffer[--at] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    QString digits = QString::fromLatin1(buffer + at, int(sizeof(buffer)) - at);
    // Example: value 5 at precision 3 is padded to "0005" and becomes "0.005"; -1234 at precision
    // 2 gives "-12.34".
    if (APrecision > 0) {
        if (digits.size() <= APrecision)
            digits.prepend(QString(APrecision + 1 - digits.size(), QLatin1Char('0')));
        digits.insert(digits.size() - APrecision, ADecimalPoint);
    } else if (APrecision < 0 && AValue != 0) {
        digits.append(QString(-qsizetype(APrecision), QLatin1Char('0')));
    }
    // A zero value never gets a "-" here; TryScaledText adds one itself when the unrounded value
    // was negative.
    return AValue < 0 ? QLatin1Char('-') + digits : digits;
}

bool DeviceSpecMath::TryFixedPointValue(const QString& AText, int APrecision, const QString& ADecimalPoint,
                                        TExactValue& AValue)
{
    // Reads text shown with APrecision decimals back into a count of 10^-APrecision units.
    // Example: "12.34" at precision 2 gives 1234, and "1.5" gives 150.
    const QString text = AText.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    constexpr unsigned __int128 limit = (unsigned __int128)ExactLimit;
    unsigned __int128 value = 0;
    bool anyDigit = false;
    int decimals = 0;
    bool point = false;
    int zeros = 0; // trailing zeros of the whole part, for a negative precision
    for (; i < n; ++i) {
        if (IsAsciiDigit(text[i])) {
            // More fractional digits than APrecision are rejected, not rounded: "1.234" at
            // precision 2 fails.
            if (point && ++decimals > std::max(APrecision, 0))
                return false;
            const unsigned digit = text[i].unicode() - u'0';
            // Instead of overflowing, value saturates at limit, and the scaling steps below leave
            // limit as it is.
            value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
            // zeros counts the trailing zeros of the digits read so far and resets on any nonzero
            // digit.
            zeros = digit == 0 ? zeros + 1 : 0;
            anyDigit = true;
        } else if (!point && APrecision > 0 && !ADecimalPoint.isEmpty() &&
                   QStringView(text).mid(i).startsWith(ADecimalPoint)) {
            // The decimal point may be text of any length; only one is accepted, and only when
            // APrecision is positive.
            point = true;
            // Skips the rest of a multi-character decimal point; the loop's ++i steps past its
            // last character.
            i += ADecimalPoint.size() - 1;
        } else {
            return false;
        }
    }
    // "+", "-" or a lone point without digits fails.
    if (!anyDigit)
        return false;
    // Example: precision -2 counts hundreds, so "1200" has two trailing zeros and gives 12, while
    // "1250" fails.
    if (APrecision < 0) {
        // Whole multiples of 10^-APrecision only.
        if (value != 0 && value != limit && zeros < -qsizetype(APrecision))
            return false;
        for (int k = 0; k < -APrecision && value != 0 && value != limit; ++k)
            value /= 10;
    } else {
        // Missing decimals are filled in: "1.5" at precision 3 is 15 times 100 = 1500.
        for (int k = decimals; k < APrecision; ++k)
            value = value > limit / 10 ? limit : value * 10;
    }
    // "-0" gives 0, and a saturated value keeps its sign as plus or minus limit.
    AValue = negative ? -TExactValue(value) : TExactValue(value);
    return true;
}

bool DeviceSpecMath::TryExactReal(const QString& AText, TExactFactor& AValue)
{
    // TCore::TryStrToFloat decides what counts as a number; zero is returned directly as 0/1
    // because TryExactFactor rejects zero.
    double value = 0;
    if (!TCore::TryStrToFloat(AText, value))
        return false;
    if (value == 0) {
        AValue = TExactFactor{0, 1};
        return true;
    }
    // The same digits; the float syntax has neither a "*" nor a "/" in front.
    return TryExactFactor(AText, AValue);
}

bool DeviceSpecMath::TryRealToRaw(const QString& AText, double ADefault, int APrec, TExactValue& ARaw)
{
    // The magnitude below which a value with places below 10^0 takes the rule of doubles.
    constexpr unsigned __int128 doubleLimit = (unsigned __int128)1 << 53;
    // Any magnitude above RawMax serves as "beyond"; it keeps the digits' sum from wrapping.
    constexpr unsigned __int128 beyond = (unsigned __int128)RawMax + 1;
    // value keeps ADefault only when TryStrToFloat fails, and only the rounding path at the end
    // uses it.
    double value = ADefault;
    bool negative = false;
    std::string digits;
    int64_t scale = 0;
    // Converts real number text to the raw integer value * 10^APrec. Example: "12.5" at APrec 1
    // has digits "125" and scale -1, so shift 0 and the raw value is 125.
    const bool number = TCore::TryStrToFloat(AText, value);
    if (number && !TryDecimalDigits(QStringView(AText).trimmed(), negative, digits, scale))
        return false; // not expected: the same syntax as TryStrToFloat
    unsigned __int128 whole = 0;
    bool fraction = false;
    // An exact zero (empty digits) or a text that is no number skips the exact path.
    if (number && !digits.empty()) {
        // The text's value times 10^APrec is digits * 10^shift; the digits have no trailing
        // zeros, so it has places below 10^0 exactly when shift is negative.
        const int64_t shift = scale + APrec;
        const int64_t size = int64_t(digits.size());
        // wholeDigits counts the digits at or above 10^0 after scaling; it can exceed size, which
        // appends zeros, or be negative when there are no whole digits.
        const int64_t wholeDigits = size + shift;
        // The first digit is not 0: beyond is reached within 21 places.
        for (int64_t k = 0; k < wholeDigits && whole < beyond; ++k)
            whole = whole * 10 + unsigned(k < size ? digits[size_t(k)] - '0' : 0);
        fraction = shift < 0;
        // Example: "2.5" at APrec 0 has whole 2, below 2^53, so it takes the long double path; a
        // fractional value at 2^53 or above is rounded here on its digits instead.
        if (!fraction || whole >= doubleLimit) {
            if (fraction && whole < beyond) {
                // Halves to the even neighbour: the first dropped digit, and whether any other
                // follows (the last digit is not 0).
                const char first = digits[size_t(wholeDigits)];
                const bool rest = wholeDigits + 1 < size;
                if (first > '5' || (first == '5' && (rest || (whole & 1) != 0)))
                    ++whole;
            }
            // Negative values may reach 2^63 in magnitude, positive ones only RawMax.
            if (whole > (negative ? (unsigned __int128)1 << 63 : (unsigned __int128)RawMax))
                return false;
            ARaw = negative ? -TExactValue(whole) : TExactValue(whole);
            return true;
        }
    }
    // A value with places below 10^0 whose magnitude stays below 2^53, and a text that is no
    // number (its default): Round(value * 10^APrec) in extended precision.
    const long double product = (long double)value * Power10(APrec);
    constexpr long double limit = 9223372036854775808.0L; // 2^63
    if (!std::isfinite(product) || std::fabs(product) >= limit)
        return false;
    // Example: "2.5" at APrec 0 arrives here and Round gives 2, the even neighbour.
    ARaw = Round(product);
    return true;
}

namespace {

// AValue * AMultiplier when its magnitude stays below ExactLimit.
bool TryMultiply(TExactValue AValue, TExactValue AMultiplier, TExactValue& AResult)
{
    constexpr unsigned __int128 limit = (unsigned __int128)DeviceSpecMath::ExactLimit;
    const unsigned __int128 a = Magnitude(AValue);
    const unsigned __int128 b = Magnitude(AMultiplier);
    // Tests b <= (limit - 1) / a instead of forming the product, so the check itself cannot
    // overflow; a = 0 passes for any b below limit.
    if (a >= limit || b >= limit || (a != 0 && b > (limit - 1) / a))
        return false;
    AResult = AValue * AMultiplier;
    return true;
}

// AValue * 10^ACount (ACount >= 0) when its magnitude stays below ExactLimit.
bool TryMultiplyBy10(TExactValue& AValue, int64_t ACount)
{
    // 10^38 is beyond ExactLimit: the loop ends early for every value but 0.
    for (int64_t k = 0; k < ACount && AValue != 0; ++k) {
        // Multiplies in place one factor of 10 at a time, so the first step that crosses
        // ExactLimit fails.
        if (!TryMultiply(AValue, 10, AValue))
            return false;
    }
    return true;
}

// AValue = AQuotient * ADivisor + ARemainder with 0 <= ARemainder < ADivisor (ADivisor > 0).
void FloorDivide(TExactValue AValue, TExactValue ADivisor, TExactValue& AQuotient, TExactValue& ARemainder)
{
    // C++ division truncates toward zero, and the adjustment below turns it into floor division.
    // Example: -7 / 2 gives -3 rest -1, adjusted to -4 rest 1.
    AQuotient = AValue / ADivisor;
    ARemainder = AValue % ADivisor;
    if (ARemainder < 0) {
        --AQuotient;
        ARemainder += ADivisor;
    }
}

} // namespace

bool DeviceSpecMath::TryScaledValue(TExactValue AValue, const TExactFactor& AFactor, int APrec,
                                    const TExactFactor& AOffset, int ADecimals, TExactValue& AResult,
                                    bool& ANegative)
{
    // Both denominators must be positive, because the floor divisions and the rounding below rely
    // on it.
    if (AFactor.Denominator <= 0 || AOffset.Denominator <= 0)
        throw EInvalidOp(SInvalidOp());
    // V * 10^ADecimals = A / AD + B / BD with
    // A = AValue * Numerator * 10^(ADecimals - APrec), AD = Denominator (the power of 10
    // moves into AD when it is negative), B = the offset's numerator * 10^ADecimals,
    // BD = the offset's denominator.
    const int64_t shift = int64_t(ADecimals) - int64_t(APrec);
    TExactValue a = 0;
    TExactValue ad = AFactor.Denominator;
    TExactValue b = AOffset.Numerator;
    const TExactValue bd = AOffset.Denominator;
    // ad is scaled only for a nonzero a, so a zero value never fails on a large negative shift.
    if (!TryMultiply(AValue, AFactor.Numerator, a) || !TryMultiplyBy10(a, std::max<int64_t>(shift, 0)) ||
        (a != 0 && !TryMultiplyBy10(ad, std::max<int64_t>(-shift, 0))) ||
        !TryMultiplyBy10(b, std::max(ADecimals, 0)))
        return false;
    // Whole parts and remainders, then the remainders over the common denominator.
    TExactValue aWhole, aRest, bWhole, bRest;
    FloorDivide(a, ad, aWhole, aRest);
    FloorDivide(b, bd, bWhole, bRest);
    TExactValue denominator = 0;
    if (!TryMultiply(ad, bd, denominator))
        return false;
    // Each product is below the common denominator, their sum below twice ExactLimit.
    TExactValue rest = aRest * bd + bRest * ad;
    TExactValue whole = aWhole + bWhole;
    if (Magnitude(whole) >= (unsigned __int128)ExactLimit)
        return false;
    // rest is below twice the denominator, so one subtraction brings it into 0 <= rest <
    // denominator.
    if (rest >= denominator) {
        rest -= denominator;
        ++whole;
    }
    // ANegative is taken before rounding: -0.4 has floor -1 with rest 0.6, rounds to 0, and still
    // reports negative.
    ANegative = whole < 0;
    const TExactValue twice = rest * 2;
    // Halves go to the even neighbour of the floored value: 2.5 gives 2, 3.5 gives 4, and -2.5
    // (floor -3, rest one half, -3 odd) gives -2.
    if (twice > denominator || (twice == denominator && (whole & 1) != 0))
        ++whole;
    if (Magnitude(whole) >= (unsigned __int128)ExactLimit)
        return false;
    AResult = whole;
    return true;
}

bool DeviceSpecMath::TryScaledText(TExactValue AValue, const TExactFactor& AFactor, int APrec,
                                   const TExactFactor& AOffset, int ADecimals, const QString& ADecimalPoint,
                                   QString& AText)
{
    // The places "%.*f" shows.
    const int decimals = std::clamp(ADecimals, 0, 18);
    TExactValue value = 0;
    bool negative = false;
    // Example: -0.04 shown with 1 decimal scales to -0.4, which rounds to 0 with negative set, so
    // the text becomes "-0.0".
    if (!TryScaledValue(AValue, AFactor, APrec, AOffset, decimals, value, negative))
        return false;
    AText = FixedPointText(value, decimals, ADecimalPoint);
    if (negative && value == 0)
        AText.prepend(QLatin1Char('-'));
    return true;
}

// ---------------------------------------------------------------------------------------
// DeviceSpecLists

QStringList DeviceSpecLists::SplitFlags(const QString& AText)
{
    // Empty text yields no items, while "," yields two empty items.
    QStringList result;
    if (AText.isEmpty())
        return result;
    QString item;
    bool quoted = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        // Inside quotes a doubled quote is a literal quote; any other quote toggles quoting and is
        // dropped, so "\"a,b\",c" gives "a,b" and "c".
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('"')) {
                item += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            // Items are trimmed and lower-cased, which matches the lower-cased lookup in
            // IsFlagSet.
            result.append(item.trimmed().toLower());
            item.clear();
        } else {
            item += c;
        }
    }
    result.append(item.trimmed().toLower());
    return result;
}

QStringList DeviceSpecLists::SplitRanges(const QString& AText)
{
    QStringList result;
    const qsizetype n = AText.size();
    // Blank means any character at or below U+0020, control characters included.
    auto isBlank = [&](qsizetype i) { return AText[i].unicode() <= 0x20; };
    qsizetype i = 0;
    while (i < n && isBlank(i))
        ++i;
    // Items are separated by a comma or by blanks alone: "a b,c" gives "a", "b" and "c".
    while (i < n) {
        QString item;
        // A quoted item keeps its blanks and commas; an unterminated quote runs to the end of the
        // text.
        if (AText[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AText[i] == QLatin1Char('"')) {
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(i) && AText[i] != QLatin1Char(','))
                ++i;
            item = AText.mid(start, i - start);
        }
        result.append(item);
        while (i < n && isBlank(i))
            ++i;
        // A comma at the very end adds one empty item, so "a," gives "a" and ""; a comma followed
        // only by blanks adds none.
        if (i < n && AText[i] == QLatin1Char(',')) {
            if (i + 1 == n)
                result.append(QString());
            ++i;
            while (i < n && isBlank(i))
                ++i;
        }
    }
    return result;
}

void DeviceSpecLists::SplitValues(const QString& AText, QList<int>& AList)
{
    if (AText.isEmpty())
        return;
    // Appends to AList without clearing it; every item must be a base-10 integer after trimming,
    // so the empty item in "1,,2" raises EConvertError.
    const QStringList items = AText.split(QLatin1Char(','));
    for (const QString& item : items) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok, 10);
        if (!ok)
            throw EConvertError(Format(SInvalidInteger(), item));
        AList.append(value);
    }
}

// ---------------------------------------------------------------------------------------
// Helpers of the item lists

void DeviceSpecRaiseListIndex(int AIndex)
{
    throw EListError(Format(SListIndexError(), AIndex));
}

bool DeviceSpecIsChildItem(const TQxXMLElem* AChild, QStringView AOnly)
{
    // An empty AOnly accepts every element child; otherwise the names are compared with SameText.
    return AChild->IsElement() && (AOnly.isEmpty() || QxStringUtils::SameText(AChild->Name(), AOnly));
}

namespace {

// The integer rule of the file: missing gives the default, present but no decimal
// integer gives -1.
int64_t ReadInt64Attr(const TQxXMLElem* AData, QStringView AName, int64_t ADefault)
{
    const TQxXMLProp* prop = AData ? AData->Properties().ItemNamed(AName) : nullptr;
    if (!prop)
        return ADefault;
    bool ok = false;
    // Blanks around the number are allowed; "12abc" or an empty value is present but invalid and
    // gives -1.
    const int64_t value = prop->ValueView().trimmed().toLongLong(&ok, 10);
    return ok ? value : -1;
}

int32_t ReadInt32Attr(const TQxXMLElem* AData, QStringView AName, int32_t ADefault)
{
    const int64_t value = ReadInt64Attr(AData, AName, ADefault);
    // Values outside the int32 range also give -1, the same result as invalid text.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return -1;
    return int32_t(value);
}

// Index + 1 of AValue in ATexts (case ignored), 0 when it is not there.
int IndexInTexts(const QString& AValue, std::initializer_list<const char16_t*> ATexts)
{
    // Positions are 1-based so that 0 means no match; the StrTo functions below cast this number
    // to their enum.
    int index = 1;
    for (const char16_t* text : ATexts) {
        if (QxStringUtils::SameText(AValue, QStringView(text)))
            return index;
        ++index;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TCustomDeviceSpecItem

TCustomDeviceSpecItem::TCustomDeviceSpecItem(TDeviceSpec* ADeviceSpec, TQxXMLElem* AData)
    : FSpec(ADeviceSpec), FData(AData)
{
}

TCustomDeviceSpecItem::~TCustomDeviceSpecItem() = default;

bool TCustomDeviceSpecItem::IsFlagSet(const QString& AFlag) const
{
    if (!FData)
        return false;
    // The flags attribute is split once and cached in FFlags, even from a const method; later
    // changes to the attribute are not seen.
    if (!FFlags)
        FFlags = std::make_unique<QStringList>(DeviceSpecLists::SplitFlags(ReadText(u"flags")));
    // AFlag is lower-cased to match the stored items, so the lookup ignores case.
    return FFlags->contains(AFlag.toLower());
}

bool TCustomDeviceSpecItem::HasAttr(QStringView AName) const
{
    return FData && FData->Properties().Exists(AName);
}

QString TCustomDeviceSpecItem::ReadText(QStringView AName) const
{
    if (!FData)
        return QString();
    const TQxXMLProp* prop = FData->Properties().ItemNamed(AName);
    return prop ? prop->Value() : QString();
}

int64_t TCustomDeviceSpecItem::ReadInt64(QStringView AName, int64_t ADefault) const
{
    return ReadInt64Attr(FData, AName, ADefault);
}

int32_t TCustomDeviceSpecItem::ReadInteger(QStringView AName, int32_t ADefault) const
{
    return ReadInt32Attr(FData, AName, ADefault);
}

double TCustomDeviceSpecItem::ReadReal(QStringView AName, double ADefault) const
{
    // A missing attribute gives ADefault, and so does a present one that is no number, through
    // StrToFloatDef.
    if (!HasAttr(AName))
        return ADefault;
    return Core().StrToFloatDef(ReadText(AName), ADefault);
}

double TCustomDeviceSpecItem::ReadRealStrict(QStringView AName) const
{
    return Core().StrToFloat(ReadText(AName));
}

bool TCustomDeviceSpecItem::TryReadExactReal(QStringView AName, TExactFactor& AValue) const
{
    // Three outcomes: an exact value returns true; a number without an exact form, such as 1E-20,
    // returns false; text that is no number, a missing attribute included, returns true with 0/1.
    const QString text = ReadText(AName);
    if (DeviceSpecMath::TryExactReal(text, AValue))
        return true;
    double value = 0;
    if (Core().TryStrToFloat(text, value))
        return false; // a number, but not exactly
    AValue = TExactFactor{0, 1};
    return true;
}

bool TCustomDeviceSpecItem::ReadBool(QStringView AName) const
{
    // A missing attribute and unparseable text both read as false.
    if (!HasAttr(AName))
        return false;
    return Core().StrToBoolDef(ReadText(AName), false);
}

TQxVersion TCustomDeviceSpecItem::ReadVersion(QStringView AName) const
{
    return TQxVersion(ReadText(AName));
}

QString TCustomDeviceSpecItem::ReadLangText(const QString& AName, const QString& ADefault) const
{
    if (!FData)
        return ADefault;
    return LanguageControl::GetXMLLabelDefEx(FData->Properties(), AName, ADefault);
}

bool TCustomDeviceSpecItem::TryReadLangText(const QString& AName, QString& AText) const
{
    // AText is cleared first, so it is empty when FData is null.
    AText.clear();
    return FData && LanguageControl::TryGetXMLLabelEx(FData->Properties(), AName, AText);
}

TColor TCustomDeviceSpecItem::ReadColor(QStringView AName, TColor ADefault) const
{
    return QxGraphicUtils::CommonStringToColor(ReadText(AName), ADefault);
}

double TCustomDeviceSpecItem::ReadFactor(QStringView AName) const
{
    const QString text = ReadText(AName);
    // Double counterpart of ReadExactFactor: blank gives 1.0, "/4" gives 0.25 and "*4" gives 4.
    if (IsBlankText(text))
        return 1.0;
    bool reciprocal;
    const double value = Core().StrToFloat(FactorNumberText(text, reciprocal));
    return reciprocal ? 1.0 / value : value;
}

TExactFactor TCustomDeviceSpecItem::ReadExactFactor(QStringView AName) const
{
    const QString text = ReadText(AName);
    TExactFactor factor;
    // A failed conversion raises EConvertError naming the factor text without its operator and
    // blanks; blank text succeeds.
    if (!DeviceSpecMath::TryExactFactor(text, factor)) {
        bool reciprocal;
        throw EConvertError(Format(SInvalidFloat(), FactorNumberText(text, reciprocal)));
    }
    return factor;
}

QString TCustomDeviceSpecItem::ElementName() const
{
    return FData ? FData->Name() : QString();
}

void TCustomDeviceSpecItem::RaiseError(const QString& AMsg) const
{
    // The error carries ClassName() as its origin.
    throw EDeviceSpecError(AMsg, ClassName());
}

void TCustomDeviceSpecItem::CheckFactor(QStringView AName, int64_t AID) const
{
    // Blank text means a factor of 1 and is never reported; "0", "/0" and "*0.0" all are, since
    // the operator is stripped before parsing.
    const QString text = ReadText(AName);
    if (IsBlankText(text))
        return;
    bool reciprocal;
    double value;
    if (!Core().TryStrToFloat(FactorNumberText(text, reciprocal), value))
        return; // reported by the getter as a conversion error
    if (value == 0.0)
        RaiseError(Format(SDeviceSpecZeroFactor(), AName.toString(), ElementName(), (long long)AID, text));
}

void TCustomDeviceSpecItem::CheckExactFactor(QStringView AName, int64_t AID) const
{
    const QString text = ReadText(AName);
    bool reciprocal;
    double value;
    TExactFactor factor;
    // Reports only a nonzero number that TryExactFactor cannot hold, such as "1E-20" or "1E19", as
    // out of range.
    if (!Core().TryStrToFloat(FactorNumberText(text, reciprocal), value) || value == 0.0 ||
        DeviceSpecMath::TryExactFactor(text, factor))
        return; // not a number, or 0: reported elsewhere
    RaiseError(Format(SDeviceSpecFactorOutOfRange(), AName.toString(), ElementName(), (long long)AID, text));
}

void TCustomDeviceSpecItem::CheckSize(QStringView AName, int64_t AValue, int64_t AID, int AMin,
                                      int AMax) const
{
    // AMin and AMax are inclusive; the message shows the attribute's raw text next to the bounds.
    if (AValue < AMin || AValue > AMax)
        RaiseError(Format(SDeviceSpecSizeOutOfRange(), AName.toString(), ElementName(), (long long)AID,
                          ReadText(AName), AMin, AMax));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpecInfo

QString TDeviceSpecInfo::RevisionAsString() const
{
    // Uses the same "mm.ss.rr" pattern as SpecRevisionAsString.
    return Revision.Format(QStringLiteral("mm.ss.rr"));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpec

TDeviceSpec::TDeviceSpec()
    : FXML(std::make_unique<TQxSimpleXML>()), FSettingGroups(std::make_unique<TDeviceSpecGroupList>(this)),
      FSettings(std::make_unique<TDeviceSpecSettingList>(this)),
      FNotices(std::make_unique<TDeviceSpecNoticeList>(this))
{
}

TDeviceSpec::~TDeviceSpec() = default;

void TDeviceSpec::RaiseError(const QString& AMsg) const
{
    throw EDeviceSpecError(AMsg, QStringLiteral("TDeviceSpec"));
}

void TDeviceSpec::LoadFromFile(const QString& AFileName)
{
    // The header step must come first: it fills FXML and FFileHash, which LoadSections reads.
    LoadHeader(AFileName);
    LoadSections();
}

void TDeviceSpec::Close()
{
    // The script is moved out before Finalize, so FScript is already empty while Finalize runs and
    // a second Close does nothing.
    std::unique_ptr<TDeviceSpecScript> script = std::move(FScript);
    if (script)
        script->Finalize();
}

void TDeviceSpec::ClearSections()
{
    // The list objects stay allocated but empty, while the single-section objects become null
    // until LoadSections rebuilds them.
    FScript.reset();
    FNotices->Clear();
    FTools.reset();
    FLive.reset();
    FSettings->Clear();
    FSettingGroups->Clear();
    FGUIOptions.reset();
}

void TDeviceSpec::LoadHeader(const QString& AFileName)
{
    // fileName starts as the argument, so the failure message can name the file even if making it
    // absolute throws.
    QString fileName = AFileName;
    try {
        fileName = QxDirectoryUtils::RelativeToAbsFile(AFileName, Pool().Path());
        // Closing and clearing before reading means a failed load keeps no sections of the
        // previous file.
        Close();
        ClearSections();
        FFileName = fileName;
        FFileHash.clear();
        const QString poolPath = Pool().Path();
        // Files inside the pool directory are displayed relative to it, with the prefix compared
        // without case; others show their full path.
        if (FFileName.startsWith(poolPath, Qt::CaseInsensitive))
            FDisplayName = QxDirectoryUtils::AbsToRelativePath(FFileName, poolPath);
        else
            FDisplayName = FFileName;

        // The file is read once: the bytes checked are the bytes parsed.
        const QByteArray bytes = TFileCompressor::ReadFileBytes(FFileName);
        Core().CheckFileAuthenticity(FFileName, bytes);
        FileCompressor().LoadFromData(FFileName, bytes, *FXML);

        // The root element must be named device-spec, compared with SameText, and its version
        // attribute must pass IsVersionSupported.
        const TQxXMLElem& root = FXML->Root();
        if (!QxStringUtils::SameText(root.Name(), u"device-spec"))
            RaiseError(Format(SDeviceSpecUnsupportedFormat(), root.Name()));
        const QString version = RootText(u"version");
        if (!IsVersionSupported(TQxVersion(version)))
            RaiseError(Format(SDeviceSpecUnsupportedVersion(), version));
        // The hash is set only after every check passes; LoadSections hands it to TSpecGUIOptions.
        FFileHash = QxHashTool::Hash(QStringLiteral("MD5"), FFileName);
    } catch (...) {
        // Any failure, parse and version errors included, becomes one SDeviceSpecLoadFailed error
        // naming the file, and the name and hash are cleared so neither refers to the failed file.
        FFileName.clear();
        FFileHash.clear();
        RaiseError(Format(SDeviceSpecLoadFailed(), fileName));
    }
}

void TDeviceSpec::LoadSections()
{
    // Sections load in a fixed order: groups, settings, live, tools, notices, then the script,
    // which TDeviceScriptFactory builds last with this spec.
    FGUIOptions = std::make_unique<TSpecGUIOptions>(FFileHash);
    FSettingGroups->Load(Section(u"setting-groups"));
    FSettings->Load(Section(u"settings"));
    FLive = std::make_unique<TDeviceSpecLive>(this, Section(u"live"));
    FTools = std::make_unique<TDeviceSpecTools>(this, Section(u"tools"));
    FNotices->Load(Section(u"notices"));
    FScript = TDeviceScriptFactory::Generate(this, Section(u"script"));
}

TQxXMLElem* TDeviceSpec::Section(QStringView AName) const
{
    // Only direct children of the root are searched.
    return FXML->Root().Items().ItemNamed(AName);
}

QString TDeviceSpec::RootText(QStringView AName) const
{
    return FXML->Root().Properties().Value(AName);
}

bool TDeviceSpec::IsCompatibleTo(int AProductID, const TQxVersion& AHardware,
                                 const TQxVersion& ASoftware) const
{
    // A different product fails at once; otherwise both versions must lie within the file's min
    // and max bounds as IsInRange defines them.
    if (AProductID != SpecProductID())
        return false;
    return AHardware.IsInRange(SpecMinHardware(), SpecMaxHardware()) &&
           ASoftware.IsInRange(SpecMinSoftware(), SpecMaxSoftware());
}

TQxVersion TDeviceSpec::SpecRevision() const
{
    return TQxVersion(RootText(u"revision"));
}

QString TDeviceSpec::SpecRevisionAsString() const
{
    return SpecRevision().Format(QStringLiteral("mm.ss.rr"));
}

int TDeviceSpec::SpecProductID() const
{
    // A missing product-id reads as 0, an invalid one as -1.
    return ReadInt32Attr(&FXML->Root(), u"product-id", 0);
}

TQxVersion TDeviceSpec::SpecMinHardware() const
{
    return TQxVersion(RootText(u"min-hardware"));
}

TQxVersion TDeviceSpec::SpecMaxHardware() const
{
    return TQxVersion(RootText(u"max-hardware"));
}

TQxVersion TDeviceSpec::SpecMinSoftware() const
{
    return TQxVersion(RootText(u"min-software"));
}

TQxVersion TDeviceSpec::SpecMaxSoftware() const
{
    return TQxVersion(RootText(u"max-software"));
}

namespace {
std::unique_ptr<TDeviceSpecPool>& PoolInstance()
{
    // The pool is created on the first call to Pool and destroyed by FreePool or at program exit.
    static std::unique_ptr<TDeviceSpecPool> pool;
    return pool;
}
} // namespace

TDeviceSpecPool& TDeviceSpec::Pool()
{
    std::unique_ptr<TDeviceSpecPool>& pool = PoolInstance();
    // The path comes from the application's device directory when the pool is created; a later
    // change is only picked up after FreePool.
    if (!pool)
        pool = std::make_unique<TDeviceSpecPool>(Core().AppPaths().bin.devices.root);
    return *pool;
}

void TDeviceSpec::FreePool()
{
    PoolInstance().reset();
}

bool TDeviceSpec::IsVersionSupported(const TQxVersion& AVersion)
{
    return AVersion.Compare(TQxVersion(1, 3, 0, 0), vcSub) == 0;
}

TDeviceSpecGroupType TDeviceSpec::StrToGroupType(const QString& AValue)
{
    // "hidden" gives 1, "internal" 2, and any other text 0.
    return TDeviceSpecGroupType(IndexInTexts(AValue, {u"hidden", u"internal"}));
}

TDeviceSpecElementType TDeviceSpec::StrToElementType(const QString& AValue)
{
    // "bool" gives 1 through "graph" 7; unknown text gives 0.
    return TDeviceSpecElementType(
        IndexInTexts(AValue, {u"bool", u"status", u"number", u"time", u"list", u"gauge", u"graph"}));
}

TDeviceSpecElementStyle TDeviceSpec::StrToElementStyle(const QString& AValue)
{
    // Empty text means esInfo; other unknown text gives 0.
    if (AValue.isEmpty())
        return esInfo;
    return TDeviceSpecElementStyle(IndexInTexts(AValue, {u"info", u"warning", u"error", u"special"}));
}

TDeviceSpecElementNotation TDeviceSpec::StrToElementNotation(const QString& AValue)
{
    // "hex" gives 1 through "cleared-bits" 4; unknown text gives 0.
    return TDeviceSpecElementNotation(IndexInTexts(AValue, {u"hex", u"bin", u"set-bits", u"cleared-bits"}));
}

// ---------------------------------------------------------------------------------------
// TDeviceSpecPool

TDeviceSpecPool::TDeviceSpecPool(const QString& APath) : FPath(QxDirectoryUtils::RelativeToAbsDir(APath)) {}

void TDeviceSpecPool::RaiseError(const QString& AMsg) const
{
    throw EDeviceSpecError(AMsg, QStringLiteral("TDeviceSpecPool"));
}

TDeviceSpecInfos TDeviceSpecPool::Scan(int AProductID, const TQxVersion& AHardware,
                                       const TQxVersion& ASoftware, int& AErrors) const
{
    // Returns one row per file that loads and matches; AProductID -1 skips the compatibility test.
    AErrors = 0;
    TDeviceSpecInfos rows;
    try {
        // One scratch spec is reused: LoadHeader closes and clears it before each file, and no
        // sections are loaded.
        TDeviceSpec scratch;
        // Matches "*.dsx*" in FPath, read-only and hidden files included.
        TQxFileFinder finder(FPath, QStringLiteral("*.dsx*"), foReadOnly | foHidden);
        // An empty directory (file not found) is not an error; any other finder failure is raised
        // and reported as SDeviceSpecScanFailed.
        if (finder.ExceptionOccurred() && finder.LastResult() != TQxFileFinder::ErrorFileNotFound)
            finder.RaiseException();
        for (; !finder.Eof(); finder.Next()) {
            try {
                scratch.LoadHeader(finder.FileFullName());
                if (AProductID != -1 && !scratch.IsCompatibleTo(AProductID, AHardware, ASoftware))
                    continue;
                TDeviceSpecInfo row;
                // FileName is stored without FPath; GenerateSpec makes it absolute again.
                row.FileName = finder.FileName();
                row.Revision = scratch.SpecRevision();
                row.ProductID = scratch.SpecProductID();
                row.MinHardware = scratch.SpecMinHardware();
                row.MaxHardware = scratch.SpecMaxHardware();
                row.MinSoftware = scratch.SpecMinSoftware();
                row.MaxSoftware = scratch.SpecMaxSoftware();
                rows.append(row);
            } catch (...) {
                // A file that fails to load is counted in AErrors and skipped, and the scan goes
                // on.
                ++AErrors;
            }
        }
    } catch (...) {
        RaiseError(SDeviceSpecScanFailed());
    }
    return rows;
}

namespace {

// File names in a fixed order: without regard to case, then by their exact text.
int CompareFileNames(const QString& A, const QString& B)
{
    // Case-insensitive first, then case-sensitive to break ties, so "a.dsx" and "A.dsx" still get
    // a fixed order.
    const int result = A.compare(B, Qt::CaseInsensitive);
    return result != 0 ? result : A.compare(B, Qt::CaseSensitive);
}

} // namespace

TDeviceSpecInfos TDeviceSpecPool::GetInfos(int& AErrors) const
{
    TDeviceSpecInfos rows = Scan(-1, TQxVersion(), TQxVersion(), AErrors);
    // Product ID, max hardware, max software and revision sort descending, then file name
    // ascending; stable_sort keeps fully equal rows in scan order.
    std::stable_sort(rows.begin(), rows.end(), [](const TDeviceSpecInfo& A, const TDeviceSpecInfo& B) {
        if (A.ProductID != B.ProductID)
            return A.ProductID > B.ProductID;
        if (int c = A.MaxHardware.Compare(B.MaxHardware); c != 0)
            return c > 0;
        if (int c = A.MaxSoftware.Compare(B.MaxSoftware); c != 0)
            return c > 0;
        if (int c = A.Revision.Compare(B.Revision); c != 0)
            return c > 0;
        return CompareFileNames(A.FileName, B.FileName) < 0;
    });
    return rows;
}

TDeviceSpecInfos TDeviceSpecPool::GetInfos() const
{
    int errors;
    // The error count is discarded.
    return GetInfos(errors);
}

void TDeviceSpecPool::SortByRevision(TDeviceSpecInfos& AInfos)
{
    // Newest revision first, equal revisions by file name.
    std::stable_sort(AInfos.begin(), AInfos.end(), [](const TDeviceSpecInfo& A, const TDeviceSpecInfo& B) {
        if (int c = A.Revision.Compare(B.Revision); c != 0)
            return c > 0;
        return CompareFileNames(A.FileName, B.FileName) < 0;
    });
}

TQxVersion TDeviceSpecPool::NewestRevision(int AProductID, const TQxVersion& AHardware,
                                           const TQxVersion& ASoftware) const
{
    int errors;
    TDeviceSpecInfos rows = Scan(AProductID, AHardware, ASoftware, errors);
    // No matching file gives the version (-1, 0, 0, 0).
    if (rows.isEmpty())
        return TQxVersion(-1, 0, 0, 0);
    SortByRevision(rows);
    return rows.first().Revision;
}

std::unique_ptr<TDeviceSpec> TDeviceSpecPool::GenerateSpec(int AProductID, const TQxVersion& AHardware,
                                                           const TQxVersion& ASoftware) const
{
    int errors;
    // The scan error count is kept to add to the not-found message.
    TDeviceSpecInfos rows = Scan(AProductID, AHardware, ASoftware, errors);
    if (!rows.isEmpty()) {
        SortByRevision(rows);
        try {
            auto spec = std::make_unique<TDeviceSpec>();
            // Loads the newest compatible file fully, header and sections; any failure becomes
            // SDeviceSpecGenerateFailed.
            spec->LoadFromFile(QxDirectoryUtils::RelativeToAbsFile(rows.first().FileName, FPath));
            return spec;
        } catch (...) {
            RaiseError(SDeviceSpecGenerateFailed());
        }
    }
    // Reached only when no file matched; the error count is added to the message when some files
    // failed to load.
    if (errors == 0)
        RaiseError(SDeviceSpecNoneFound());
    RaiseError(SDeviceSpecNoneFound() + QStringLiteral("\r\n") + Format(SDeviceSpecScanErrors(), errors));
}

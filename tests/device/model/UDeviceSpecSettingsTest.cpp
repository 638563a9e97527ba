/*
 * Checks the number handling behind settings and how the settings section is read. The
 * DeviceSpecMath cases call the helpers directly: scaling by powers of ten with half-to-even
 * rounding in extended precision, factor texts turned into exact fractions, exact conversion
 * between device and option values in TExactValue bounded by ExactLimit, typed fixed-point texts
 * and scaled display texts. The fixture cases load XML through LoadBody and read it through the
 * setting getters; a zero factor, a size outside 1 to 8 or a factor without exact form stop the
 * load, while other bad values raise only when a getter reads them. Expected values beyond 64 bits
 * are written as decimal strings and compared through FixedPointText.
 */
#include "DeviceSpecTestSupport.h"

#include <cmath>

namespace {

TEST(DeviceSpecMathTest, FixedPointRoundsTheExtendedProductHalfToEven)
{
    struct TCase
    {
        double Value;
        int Prec;
        int64_t Raw;
    };
    const TCase cases[] = {
        {0.15, 1, 1},    // 1.4999... in extended precision (a double product would give 1.5 and 2)
        {2.675, 2, 267}, // 267.4999...
        {0.25, 1, 2},    // halves go to the even neighbour
        {0.75, 1, 8},    {-0.25, 1, -2},  {1.005, 3, 1005}, {1234.0, -1, 123}, // a negative precision divides
        {125.0, -1, 12}, {135.0, -1, 14}, {7.0, 0, 7},
    };
    // ToRaw multiplies by the scale from Power10 and rounds half to even: 125.0 at precision -1
    // gives 12.5 and ends at 12, 135.0 gives 13.5 and ends at 14, and 1234.0 gives 123.4 and ends
    // at 123.
    for (const TCase& c : cases)
        EXPECT_EQ(DeviceSpecMath::ToRaw(c.Value, DeviceSpecMath::Power10(c.Prec)), c.Raw)
            << c.Value << " @ " << c.Prec;
    // A negative precision yields the reciprocal computed in long double, compared exactly.
    EXPECT_EQ(DeviceSpecMath::Power10(-1), 1.0L / 10.0L);
    EXPECT_EQ(DeviceSpecMath::Power10(18), 1e18L);
    // Exponents far beyond the long double range raise EOverflow in both directions.
    EXPECT_THROW(DeviceSpecMath::Power10(6000), EOverflow);
    EXPECT_THROW(DeviceSpecMath::Power10(-6000), EOverflow);
    // Round raises EInvalidOp for NaN and for 1e19, above 2^63 (about 9.22e18); Round32 raises
    // ERangeError at 3e9, above 2^31 (about 2.15e9).
    EXPECT_THROW(DeviceSpecMath::Round(std::nan("")), EInvalidOp);
    EXPECT_THROW(DeviceSpecMath::Round(1e19L), EInvalidOp);
    EXPECT_THROW(DeviceSpecMath::Round32(3e9L), ERangeError);
}

// Factor texts become exact fractions in lowest terms; what has no exact form of at most
// 18 digits is refused.
TEST(DeviceSpecMathTest, FactorTextsBecomeExactFractions)
{
    // A blank or empty text means 1/1, a leading "*" or none multiplies and "/" divides, so "/2.5"
    // gives 2/5 and "/ 0.5" gives 2/1; a sign moves to the numerator, so "/-4" is -1/4. Places
    // beyond the 18th round half to even: "6E-19" becomes 1E-18, while "5E-19" rounds to 0 and is
    // refused like "0" and "/0.0"; "9.3E18", above 9E18, is refused as well.
    const struct
    {
        const char* Text;
        int64_t Numerator; // 0: refused
        int64_t Denominator;
    } cases[] = {
        {"", 1, 1},
        {"  ", 1, 1},
        {"*2", 2, 1},
        {" * 2 ", 2, 1},
        {"2", 2, 1},
        {"/4", 1, 4},
        {" /4", 1, 4},
        {"/100", 1, 100},
        {"*2.5", 5, 2},
        {"/2.5", 2, 5},
        {"/ 0.5", 2, 1},
        {"* 0.5 ", 1, 2},
        {"/3", 1, 3},
        {"/60", 1, 60},
        {"-1", -1, 1},
        {"/-4", -1, 4},
        {"+0.125", 1, 8},
        {"/10000000000", 1, 10000000000},
        {"1e-10", 1, 10000000000},
        {"2.5E+3", 2500, 1},
        {"0.1234567890123456789", 123456789012345679, 1000000000000000000}, // the 19th digit rounds
        {"0.1234567890123456785", 61728394506172839, 500000000000000000},   // a half to even
        {"1E-18", 1, 1000000000000000000},
        {"6E-19", 1, 1000000000000000000},
        {"/1E-18", 1000000000000000000, 1},
        {"9E18", 9000000000000000000, 1},
        {"9.3E18", 0, 0},
        {"5E-19", 0, 0},
        {"1E-30", 0, 0},
        {"0", 0, 0},
        {"/0.0", 0, 0},
        {"*", 0, 0},
        {"x", 0, 0},
        {"1.5.2", 0, 0},
        {"1e", 0, 0},
    };
    for (const auto& c : cases) {
        TExactFactor factor{7, 7};
        const bool ok = DeviceSpecMath::TryExactFactor(QString::fromLatin1(c.Text), factor);
        // A case with numerator 0 expects refusal; the fraction is compared only when the text was
        // accepted.
        EXPECT_EQ(ok, c.Numerator != 0) << c.Text;
        if (ok && c.Numerator != 0) {
            EXPECT_EQ(factor.Numerator, c.Numerator) << c.Text;
            EXPECT_EQ(factor.Denominator, c.Denominator) << c.Text;
        }
    }
}

// Device values of 8 bytes, signed and unsigned, become option values and back exactly,
// halves to the even neighbour. The expected values come from Python's fractions.
TEST(DeviceSpecMathTest, DeviceAndOptionValuesConvertExactly)
{
    // Worked rows: with "*2.5" the device value 5 gives 12.5, rounded to the even 12, and 12 / 2.5
    // = 4.8 goes back to 5; with "/3", 5 / 3 ≈ 1.67 gives 2 and back 6; with "/100" and offset 15,
    // 5 / 100 = 0.05 gives 0 + 15 = 15 and back (15 − 15) × 100 = 0.
    const struct
    {
        const char* Factor;
        int Offset;
        // Device values span both signed and unsigned 8 bytes, and results may leave that span:
        // -9223372036854775808 / 3 becomes -3074457345618258603, and back ×3 that is
        // -9223372036854775809.
        const char* Device;
        const char* Option; // Round(Device * factor) + offset
        const char* Back;   // Round((Option - offset) / factor)
    } cases[] = {
        {"", 0, "5", "5", "5"},
        {"", 0, "7", "7", "7"},
        {"", 0, "9007199254740991", "9007199254740991", "9007199254740991"},
        {"", 0, "9007199254740993", "9007199254740993", "9007199254740993"},
        {"", 0, "9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"", 0, "9223372036854775809", "9223372036854775809", "9223372036854775809"},
        {"", 0, "18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {"", 0, "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {"", 0, "123456789012345678", "123456789012345678", "123456789012345678"},
        {"/100", 0, "5", "0", "0"},
        {"/100", 0, "7", "0", "0"},
        {"/100", 0, "9007199254740991", "90071992547410", "9007199254741000"},
        {"/100", 0, "9007199254740993", "90071992547410", "9007199254741000"},
        {"/100", 0, "9223372036854775807", "92233720368547758", "9223372036854775800"},
        {"/100", 0, "9223372036854775809", "92233720368547758", "9223372036854775800"},
        {"/100", 0, "18446744073709551615", "184467440737095516", "18446744073709551600"},
        {"/100", 0, "-9223372036854775808", "-92233720368547758", "-9223372036854775800"},
        {"/100", 0, "123456789012345678", "1234567890123457", "123456789012345700"},
        {"/100", 15, "5", "15", "0"},
        {"/100", 15, "7", "15", "0"},
        {"/100", 15, "9007199254740991", "90071992547425", "9007199254741000"},
        {"/100", 15, "9007199254740993", "90071992547425", "9007199254741000"},
        {"/100", 15, "9223372036854775807", "92233720368547773", "9223372036854775800"},
        {"/100", 15, "9223372036854775809", "92233720368547773", "9223372036854775800"},
        {"/100", 15, "18446744073709551615", "184467440737095531", "18446744073709551600"},
        {"/100", 15, "-9223372036854775808", "-92233720368547743", "-9223372036854775800"},
        {"/100", 15, "123456789012345678", "1234567890123472", "123456789012345700"},
        {"*2.5", 0, "5", "12", "5"},
        {"*2.5", 0, "7", "18", "7"},
        {"*2.5", 0, "9007199254740991", "22517998136852478", "9007199254740991"},
        {"*2.5", 0, "9007199254740993", "22517998136852482", "9007199254740993"},
        {"*2.5", 0, "9223372036854775807", "23058430092136939518", "9223372036854775807"},
        {"*2.5", 0, "9223372036854775809", "23058430092136939522", "9223372036854775809"},
        {"*2.5", 0, "18446744073709551615", "46116860184273879038", "18446744073709551615"},
        {"*2.5", 0, "-9223372036854775808", "-23058430092136939520", "-9223372036854775808"},
        {"*2.5", 0, "123456789012345678", "308641972530864195", "123456789012345678"},
        {"/3", 0, "5", "2", "6"},
        {"/3", 0, "7", "2", "6"},
        {"/3", 0, "9007199254740991", "3002399751580330", "9007199254740990"},
        {"/3", 0, "9007199254740993", "3002399751580331", "9007199254740993"},
        {"/3", 0, "9223372036854775807", "3074457345618258602", "9223372036854775806"},
        {"/3", 0, "9223372036854775809", "3074457345618258603", "9223372036854775809"},
        {"/3", 0, "18446744073709551615", "6148914691236517205", "18446744073709551615"},
        {"/3", 0, "-9223372036854775808", "-3074457345618258603", "-9223372036854775809"},
        {"/3", 0, "123456789012345678", "41152263004115226", "123456789012345678"},
        {"*10", 0, "5", "50", "5"},
        {"*10", 0, "7", "70", "7"},
        {"*10", 0, "9007199254740991", "90071992547409910", "9007199254740991"},
        {"*10", 0, "9007199254740993", "90071992547409930", "9007199254740993"},
        {"*10", 0, "9223372036854775807", "92233720368547758070", "9223372036854775807"},
        {"*10", 0, "9223372036854775809", "92233720368547758090", "9223372036854775809"},
        {"*10", 0, "18446744073709551615", "184467440737095516150", "18446744073709551615"},
        {"*10", 0, "-9223372036854775808", "-92233720368547758080", "-9223372036854775808"},
        {"*10", 0, "123456789012345678", "1234567890123456780", "123456789012345678"},
        {"*10", 15, "5", "65", "5"},
        {"*10", 15, "7", "85", "7"},
        {"*10", 15, "9007199254740991", "90071992547409925", "9007199254740991"},
        {"*10", 15, "9007199254740993", "90071992547409945", "9007199254740993"},
        {"*10", 15, "9223372036854775807", "92233720368547758085", "9223372036854775807"},
        {"*10", 15, "9223372036854775809", "92233720368547758105", "9223372036854775809"},
        {"*10", 15, "18446744073709551615", "184467440737095516165", "18446744073709551615"},
        {"*10", 15, "-9223372036854775808", "-92233720368547758065", "-9223372036854775808"},
        {"*10", 15, "123456789012345678", "1234567890123456795", "123456789012345678"},
        {"-3", 0, "5", "-15", "5"},
        {"-3", 0, "7", "-21", "7"},
        {"-3", 0, "9007199254740991", "-27021597764222973", "9007199254740991"},
        {"-3", 0, "9007199254740993", "-27021597764222979", "9007199254740993"},
        {"-3", 0, "9223372036854775807", "-27670116110564327421", "9223372036854775807"},
        {"-3", 0, "9223372036854775809", "-27670116110564327427", "9223372036854775809"},
        {"-3", 0, "18446744073709551615", "-55340232221128654845", "18446744073709551615"},
        {"-3", 0, "-9223372036854775808", "27670116110564327424", "-9223372036854775808"},
        {"-3", 0, "123456789012345678", "-370370367037037034", "123456789012345678"},
        {"/10000000000", 0, "5", "0", "0"},
        {"/10000000000", 0, "7", "0", "0"},
        {"/10000000000", 0, "9007199254740991", "900720", "9007200000000000"},
        {"/10000000000", 0, "9007199254740993", "900720", "9007200000000000"},
        {"/10000000000", 0, "9223372036854775807", "922337204", "9223372040000000000"},
        {"/10000000000", 0, "9223372036854775809", "922337204", "9223372040000000000"},
        {"/10000000000", 0, "18446744073709551615", "1844674407", "18446744070000000000"},
        {"/10000000000", 0, "-9223372036854775808", "-922337204", "-9223372040000000000"},
        {"/10000000000", 0, "123456789012345678", "12345679", "123456790000000000"},
    };
    // Reads a decimal text with an optional leading minus into TExactValue digit by digit, without
    // checks, so values beyond 64 bits can be listed as text.
    const auto read = [](const char* AText) {
        TExactValue value = 0;
        const QString text = QString::fromLatin1(AText);
        const bool negative = text.startsWith(QLatin1Char('-'));
        for (QChar c : text.mid(negative ? 1 : 0))
            value = value * 10 + (c.unicode() - '0');
        return negative ? -value : value;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Factor) + " " + c.Device);
        TExactFactor factor;
        ASSERT_TRUE(DeviceSpecMath::TryExactFactor(QString::fromLatin1(c.Factor), factor));
        TExactValue option = 0;
        // TryToOptionValue computes Round(Device × factor) + offset exactly; ASSERT ends the test
        // at the first case it refuses.
        ASSERT_TRUE(DeviceSpecMath::TryToOptionValue(read(c.Device), factor, c.Offset, option));
        // FixedPointText with 0 places is the plain decimal text of the value.
        EXPECT_EQ(DeviceSpecMath::FixedPointText(option, 0), QString::fromLatin1(c.Option));
        TExactValue back = 0;
        // The way back starts from the listed option text, not from the computed value, so each
        // direction is checked on its own.
        ASSERT_TRUE(DeviceSpecMath::TryToDeviceValue(read(c.Option), factor, c.Offset, back));
        EXPECT_EQ(DeviceSpecMath::FixedPointText(back, 0), QString::fromLatin1(c.Back));
    }
    // Results from 2^126 on are refused, whatever the sign.
    const TExactValue limit = DeviceSpecMath::ExactLimit;
    TExactValue result = 0;
    // limit − 1 times 1 stays below the limit; limit / 2 times 2 reaches it and is refused for
    // either sign, while limit / 2 × 3 / 2 lands at three quarters of it and passes exactly.
    EXPECT_TRUE(DeviceSpecMath::TryMulDivRound(limit - 1, 1, 1, result));
    EXPECT_FALSE(DeviceSpecMath::TryMulDivRound(limit / 2, 2, 1, result));
    EXPECT_FALSE(DeviceSpecMath::TryMulDivRound(-(limit / 2), 2, 1, result));
    EXPECT_TRUE(DeviceSpecMath::TryMulDivRound(limit / 2, 3, 2, result));
    EXPECT_EQ(result, limit / 4 * 3);
    // 2^64 × 9·10^18 is about 1.7·10^38, above 2^126 (about 8.5·10^37), so the option value is
    // refused; dividing limit − 1 by the factor 1/10^18 multiplies it by 10^18 and is refused as
    // well.
    EXPECT_FALSE(DeviceSpecMath::TryToOptionValue(TExactValue(1) << 64, {9000000000000000000, 1}, 0, result));
    EXPECT_FALSE(DeviceSpecMath::TryToDeviceValue(limit - 1, {1, 1000000000000000000}, 0, result));
    // A quotient of 2^128 - 1 that rounds up is refused too, not carried round to 0: with
    // the factor "/215.5" (2/431), (2^129 - 1) / 431 becomes (2^129 - 1) / 2.
    const TExactValue wide = TExactValue(0x1301c82ac402603) << 64 | 0x90558804c0720ab1ULL; // (2^129 - 1) / 431
    // The hand-built constant is checked through its decimal text before it is used.
    ASSERT_EQ(DeviceSpecMath::FixedPointText(wide, 0), QStringLiteral("1579036505433589157602666391794748081"));
    TExactFactor factor;
    ASSERT_TRUE(DeviceSpecMath::TryExactFactor(QStringLiteral("/215.5"), factor));
    EXPECT_EQ(factor, (TExactFactor{2, 431}));
    // 7 marks the output; the refused calls below must leave it as it was, which the last check
    // confirms.
    result = 7;
    EXPECT_FALSE(DeviceSpecMath::TryMulDivRound(wide, 431, 2, result));
    EXPECT_FALSE(DeviceSpecMath::TryMulDivRound(-wide, 431, 2, result));
    EXPECT_FALSE(DeviceSpecMath::TryToDeviceValue(wide, factor, 0, result));
    EXPECT_EQ(result, 7);
}

// Option values as the user reads and types them: digit for digit with the decimal places,
// and the values a device value of each size and sign holds.
TEST(DeviceSpecMathTest, FixedPointTextsAndDeviceRanges)
{
    // Worked rows: "12" at two places reads 1200 and shows "12,00"; "1230" at precision -1 reads
    // 123, while "1235" is refused because 123.5 is not whole; "1,25" has more places than
    // precision 1 allows; "1.2" uses a separator other than the given comma; exponents, inner
    // blanks and texts without digits are refused.
    const struct
    {
        const char* Text; // as typed, with "," as the decimal separator
        int Prec;
        bool Ok;
        const char* Value; // the integer read
        const char* Shown; // the text of that integer
    } cases[] = {
        {"184467440737095516,15", 2, true, "18446744073709551615", "184467440737095516,15"},
        {"-92233720368547758,08", 2, true, "-9223372036854775808", "-92233720368547758,08"},
        {"123456789012345,6", 1, true, "1234567890123456", "123456789012345,6"},
        {"  12,3 ", 1, true, "123", "12,3"},
        {"12", 2, true, "1200", "12,00"},
        {"12,", 2, true, "1200", "12,00"},
        {",5", 1, true, "5", "0,5"},
        {"-0,05", 2, true, "-5", "-0,05"},
        {"+7", 0, true, "7", "7"},
        {"0,005", 3, true, "5", "0,005"},
        {"9007199254740993", 0, true, "9007199254740993", "9007199254740993"},
        {"1230", -1, true, "123", "1230"},
        {"1235", -1, false, nullptr, nullptr},
        {"1,25", 1, false, nullptr, nullptr},
        {"1,2", 0, false, nullptr, nullptr},
        {"1.2", 1, false, nullptr, nullptr},
        {"1 2", 0, false, nullptr, nullptr},
        {"", 0, false, nullptr, nullptr},
        {"-", 0, false, nullptr, nullptr},
        {",", 1, false, nullptr, nullptr},
        {"1e3", 0, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        TExactValue value = 0;
        const QString comma = QStringLiteral(",");
        EXPECT_EQ(DeviceSpecMath::TryFixedPointValue(QString::fromLatin1(c.Text), c.Prec, comma, value), c.Ok)
            << c.Text;
        if (!c.Ok)
            continue;
        // With 0 places the raw integer is shown, so "184467440737095516,15" at two places reads
        // 2^64 − 1.
        EXPECT_EQ(DeviceSpecMath::FixedPointText(value, 0), QString::fromLatin1(c.Value)) << c.Text;
        // With the precision the integer shows again with the comma and exactly that many places,
        // so "12," and "12" both show as "12,00".
        EXPECT_EQ(DeviceSpecMath::FixedPointText(value, c.Prec, comma), QString::fromLatin1(c.Shown))
            << c.Text;
    }
    // Beyond what is computed with, a typed number stands at the limit.
    TExactValue value = 0;
    // Sixty nines do not fail but give exactly ExactLimit, and the negative form gives its
    // negation, also at two places.
    ASSERT_TRUE(
        DeviceSpecMath::TryFixedPointValue(QString(60, QLatin1Char('9')), 0, QStringLiteral(","), value));
    EXPECT_EQ(value, DeviceSpecMath::ExactLimit);
    ASSERT_TRUE(DeviceSpecMath::TryFixedPointValue(QStringLiteral("-") + QString(60, QLatin1Char('9')), 2,
                                                   QStringLiteral(","), value));
    EXPECT_EQ(value, -DeviceSpecMath::ExactLimit);

    // DeviceValueRange gives the limits of a device value of Size bytes: 0 to 2^(8·Size) − 1
    // unsigned, −2^(8·Size−1) to 2^(8·Size−1) − 1 signed; 3 bytes unsigned thus reach 16777215.
    const struct
    {
        int Size;
        bool Signed;
        const char* Min;
        const char* Max;
    } ranges[] = {
        {1, false, "0", "255"},
        {1, true, "-128", "127"},
        {2, false, "0", "65535"},
        {2, true, "-32768", "32767"},
        {3, false, "0", "16777215"},
        {4, true, "-2147483648", "2147483647"},
        {4, false, "0", "4294967295"},
        {8, true, "-9223372036854775808", "9223372036854775807"},
        {8, false, "0", "18446744073709551615"},
    };
    for (const auto& r : ranges) {
        // min 1 and max 0 match no row, so a case passes only if both outputs are written.
        TExactValue min = 1;
        TExactValue max = 0;
        DeviceSpecMath::DeviceValueRange(r.Size, r.Signed, min, max);
        EXPECT_EQ(DeviceSpecMath::FixedPointText(min, 0), QString::fromLatin1(r.Min)) << r.Size << r.Signed;
        EXPECT_EQ(DeviceSpecMath::FixedPointText(max, 0), QString::fromLatin1(r.Max)) << r.Size << r.Signed;
    }
}

// Real numbers of a file as exact fractions, and the ends of what a scaled value is
// computed exactly within; a value beyond them is refused, never wrapped.
TEST(DeviceSpecMathTest, ExactRealsAndScaledValues)
{
    // TryExactReal takes plain decimal and exponent texts only: no "*" or "/" prefix, no comma, no
    // inner blank; "-0.0" becomes 0/1, and "1E-30" and "1E19" are refused.
    const struct
    {
        const char* Text;
        bool Ok;
        int64_t Numerator;
        int64_t Denominator;
    } reals[] = {
        {"0", true, 0, 1},
        {"-0.0", true, 0, 1},
        {" 1.5 ", true, 3, 2},
        {"-0.25", true, -1, 4},
        {"0.1", true, 1, 10},
        {"2.5E+3", true, 2500, 1},
        {"123456789012345678", true, 123456789012345678, 1},
        {"1E-30", false, 0, 0},
        {"1E19", false, 0, 0},
        {"*2", false, 0, 0},
        {"/2", false, 0, 0},
        {"1,5", false, 0, 0},
        {"1 5", false, 0, 0},
        {"", false, 0, 0},
        {"x", false, 0, 0},
    };
    for (const auto& r : reals) {
        TExactFactor value{7, 7};
        EXPECT_EQ(DeviceSpecMath::TryExactReal(QString::fromLatin1(r.Text), value), r.Ok) << r.Text;
        if (r.Ok) {
            EXPECT_EQ(value, (TExactFactor{r.Numerator, r.Denominator})) << r.Text;
        }
    }

    const TExactFactor one;
    const TExactFactor zero{0, 1};
    const TExactValue limit = DeviceSpecMath::ExactLimit;
    const TExactValue max64 = (TExactValue(1) << 64) - 1;
    TExactValue result = 0;
    bool negative = true;
    // 0 with any precision is 0, and soon known to be.
    ASSERT_TRUE(DeviceSpecMath::TryScaledValue(0, one, 1000000000, zero, 18, result, negative));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(negative);
    // A value of 1 at precision ±10^9 is refused either way, unlike 0 above.
    EXPECT_FALSE(DeviceSpecMath::TryScaledValue(1, one, -1000000000, zero, 0, result, negative));
    EXPECT_FALSE(DeviceSpecMath::TryScaledValue(1, one, 1000000000, zero, 0, result, negative));
    // 2^64 − 1 times 4·10^18 is about 7.4·10^37, still below 2^126, and is returned exactly; with
    // 9·10^18 the product crosses the limit and is refused.
    EXPECT_FALSE(
        DeviceSpecMath::TryScaledValue(max64, {9000000000000000000, 1}, 0, zero, 0, result, negative));
    ASSERT_TRUE(
        DeviceSpecMath::TryScaledValue(max64, {4000000000000000000, 1}, 0, zero, 0, result, negative));
    EXPECT_EQ(result, max64 * 4000000000000000000);
    // Near the limit an added offset is refused: once 9·10^18 at 18 decimals, once −1, where
    // −(limit − 1) − 1 reaches −limit.
    EXPECT_FALSE(
        DeviceSpecMath::TryScaledValue(limit - 1, one, 0, {9000000000000000000, 1}, 18, result, negative));
    EXPECT_FALSE(DeviceSpecMath::TryScaledValue(-(limit - 1), one, 0, {-1, 1}, 0, result, negative));

    // Halves to the even neighbour; a value below 0 keeps its sign where it rounds to 0;
    // at most 18 places, as "%.*f" shows them.
    const struct
    {
        int64_t Value;
        TExactFactor Factor;
        int Prec;
        TExactFactor Offset;
        int Decimals;
        const char* Text;
    } texts[] = {
        {1, {5, 2}, 0, {0, 1}, 0, "2"},
        {3, {5, 2}, 0, {0, 1}, 0, "8"},
        {-1, {5, 2}, 0, {0, 1}, 0, "-2"},
        {1, {3, 2}, 1, {0, 1}, 1, "0,2"},
        {-1, {1, 1}, 2, {1, 200}, 2, "-0,00"},
        {-1, {1, 1}, 2, {1, 100}, 2, "0,00"},
        {5, {1, 1}, 0, {0, 1}, 30, "5,000000000000000000"},
        {5, {1, 1}, 0, {0, 1}, -3, "5"},
        {7, {1, 3}, 20, {0, 1}, 20, "0,000000000000000000"},
        {7, {1, 1}, 20, {1, 2}, 20, "0,500000000000000000"},
    };
    // Worked rows: 1 × 5/2 = 2.5 gives "2" and 3 × 5/2 = 7.5 gives "8"; 1 × 3/2 at precision 1 is
    // 0.15 and shows "0,2"; −1 at precision 2 plus 1/200 is −0.005, which rounds to zero at two
    // places and shows "-0,00", while plus 1/100 is exactly 0 and shows "0,00"; 30 decimals are
    // cut to 18 and −3 to none; 7/3 at precision 20 lies below the 18th place and shows zeros.
    for (const auto& t : texts) {
        QString text;
        ASSERT_TRUE(DeviceSpecMath::TryScaledText(t.Value, t.Factor, t.Prec, t.Offset, t.Decimals,
                                                  QStringLiteral(","), text))
            << t.Text;
        EXPECT_EQ(text, QString::fromLatin1(t.Text));
    }
}

using DeviceSpecSettingsTest = DeviceSpecTest;

TEST_F(DeviceSpecSettingsTest, SettingAttributesOptionsAndCustomEntry)
{
    // The float setting carries every attribute; blanks around the factor, "yes" and "on" as
    // booleans, a custom entry between options and a <note/> child are all part of what is read.
    auto spec = LoadBody(R"(<settings env-type="noratio">
        <float id="12" size="2" signed="yes" offset="0.15" factor=" * 2 " prec="1" read-only="on"
               label="Druck" label:en="Pressure" description="Text" group="Basic">
          <option value="0.25"/>
          <option value="0.75" label="drei viertel"/>
          <custom unit="bar" unit:de="Bar" min="-1.25" max="0.15"/>
          <option value="1.5"/>
          <note/>
        </float>
        <int id="13"/>
        <weird id="14" prec="" factor="/4"/>
      </settings>)");
    TDeviceSpecSettingList& settings = spec->Settings();
    EXPECT_EQ(settings.SpecEnvType(), "noratio");
    ASSERT_EQ(settings.Count(), 3);
    const TDeviceSpecSetting* s = settings[0];
    EXPECT_EQ(s->SpecType(), stFloat);
    EXPECT_EQ(s->SpecID(), 12);
    EXPECT_EQ(s->SpecSize(), 2);
    EXPECT_TRUE(s->SpecSigned());
    EXPECT_DOUBLE_EQ(s->SpecRealOffset(), 0.15);
    // SpecOffset holds the offset in units of the precision: 0.15 at one place ends at 1, the same
    // rounding as the custom max below, while SpecRealOffset keeps 0.15.
    EXPECT_EQ(s->SpecOffset(), 1);
    EXPECT_EQ(s->SpecFactor(), 2.0);
    EXPECT_EQ(s->SpecPrec(), 1);
    EXPECT_TRUE(s->SpecReadOnly());
    EXPECT_EQ(s->SpecLabel(), "Druck");
    EXPECT_EQ(s->SpecDescription(), "Text");
    EXPECT_EQ(s->SpecGroup(), "Basic");
    ASSERT_EQ(s->Options().Count(), 3);
    // Option values are scaled by 10^prec only, without factor or offset, and rounded half to
    // even: 0.25 → 2.5 → 2, 0.75 → 7.5 → 8, 1.5 → 15.
    EXPECT_EQ(s->Options()[0]->SpecValue(), 2);
    EXPECT_EQ(s->Options()[0]->SpecLabel(), "0,25"); // the value in the user's number format
    EXPECT_EQ(s->Options()[1]->SpecValue(), 8);
    EXPECT_EQ(s->Options()[1]->SpecLabel(), "drei viertel");
    EXPECT_EQ(s->Options()[2]->SpecValue(), 15);
    EXPECT_EQ(s->Options()[2]->Owner(), s);
    EXPECT_TRUE(s->IsCustomAvailable());
    // The custom entry comes after two options, and its index is 2.
    EXPECT_EQ(s->SpecCustomIndex(), 2);
    EXPECT_EQ(s->SpecCustomLabel(), "Benutzerdefiniert...");
    // In the default language "unit:de" wins; in English, with no "unit:en", the unit without
    // language is taken.
    EXPECT_EQ(s->SpecCustomUnit(), "Bar");
    // −1.25 at one place is −12.5, rounded to the even −12.
    EXPECT_EQ(s->SpecCustomMin(), -12);
    EXPECT_EQ(s->SpecCustomMax(), 1); // 1.4999... in extended precision

    const TDeviceSpecSetting* plain = settings[1];
    EXPECT_EQ(plain->SpecType(), stInt);
    // A bare int has one byte, no sign, factor 1, offset 0 and no custom entry.
    EXPECT_EQ(plain->SpecSize(), 1);
    EXPECT_FALSE(plain->SpecSigned());
    EXPECT_EQ(plain->SpecFactor(), 1.0);
    EXPECT_EQ(plain->SpecOffset(), 0);
    EXPECT_FALSE(plain->IsCustomAvailable());
    EXPECT_EQ(plain->SpecCustomUnit(), "");

    // A malformed integer reads -1, which as precision gives the scale 0.1.
    const TDeviceSpecSetting* weird = settings[2];
    // An unknown element name still loads as a setting of type stUnknown.
    EXPECT_EQ(weird->SpecType(), stUnknown);
    EXPECT_EQ(weird->SpecPrec(), -1);
    EXPECT_EQ(weird->Scale(), 1.0L / 10.0L);
    EXPECT_EQ(weird->SpecFactor(), 0.25);

    SetCurrentLangExt("ENU");
    EXPECT_EQ(s->SpecLabel(), "Pressure");
    EXPECT_EQ(s->SpecCustomUnit(), "bar");
}

TEST_F(DeviceSpecSettingsTest, FactorTexts)
{
    auto spec =
        LoadBody(R"(<settings><int id="1" factor="*2"/><int id="2" factor="2"/><int id="3" factor=" /4"/>
        <int id="4" factor=""/><int id="5" factor="*"/><int id="6" factor="x"/><int id="7" factor="/ 0.5"/>
      </settings>)");
    const TDeviceSpecSettingList& s = spec->Settings();
    EXPECT_EQ(s[0]->SpecFactor(), 2.0);
    EXPECT_EQ(s[1]->SpecFactor(), 2.0);
    EXPECT_EQ(s[2]->SpecFactor(), 0.25);
    EXPECT_EQ(s[3]->SpecFactor(), 1.0);
    // An unreadable factor text loads but raises EConvertError when SpecFactor or SpecExactFactor
    // reads it; the zero and out-of-range cases of the next test stop the load instead.
    EXPECT_THROW(s[4]->SpecFactor(), EConvertError);
    EXPECT_THROW(s[5]->SpecFactor(), EConvertError);
    // A divisor of 0.5 gives 2, in double and as the exact fraction 2/1.
    EXPECT_EQ(s[6]->SpecFactor(), 2.0);
    // The exact form of the same texts.
    EXPECT_EQ(s[0]->SpecExactFactor(), (TExactFactor{2, 1}));
    EXPECT_EQ(s[2]->SpecExactFactor(), (TExactFactor{1, 4}));
    EXPECT_EQ(s[3]->SpecExactFactor(), (TExactFactor{1, 1}));
    EXPECT_THROW(s[4]->SpecExactFactor(), EConvertError);
    EXPECT_THROW(s[5]->SpecExactFactor(), EConvertError);
    EXPECT_EQ(s[6]->SpecExactFactor(), (TExactFactor{2, 1}));
}

TEST_F(DeviceSpecSettingsTest, FactorZeroAndSizesOutsideOneToEightAreRefusedAtLoad)
{
    struct TCase
    {
        const char* Setting;
        const char* Message;
    };
    // Zero in any spelling, sizes 0, 9, "two" and −3, and factors outside 1E-18 to 9E18 each make
    // LoadBody raise.
    const TCase cases[] = {
        {R"(<int id="5" factor="0"/>)", R"(Das Attribut "factor" des Elements "int" mit der ID 5 hat den )"
                                        R"(ungültigen Wert "0": ein Faktor von 0 ist nicht zulässig.)"},
        {R"(<float id="6" factor=" / 0.0 "/>)",
         R"(Das Attribut "factor" des Elements "float" mit der ID 6 hat )"
         R"(den ungültigen Wert " / 0.0 ": ein Faktor von 0 ist nicht )"
         R"(zulässig.)"},
        {R"(<int id="7" factor="*0"/>)", nullptr},
        {R"(<int id="8" size="0"/>)", R"(Das Attribut "size" des Elements "int" mit der ID 8 hat den )"
                                      R"(ungültigen Wert "0": zulässig sind 1 bis 8 Bytes.)"},
        {R"(<int id="9" size="9"/>)", nullptr},
        {R"(<int id="10" size="two"/>)", nullptr},
        {R"(<bool id="11" size="-3"/>)", nullptr},
        // Factors without an exact form.
        {R"(<int id="12" factor="*1E19"/>)",
         R"(Das Attribut "factor" des Elements "int" mit der ID 12 hat den ungültigen Wert "*1E19": )"
         R"(der Betrag eines Faktors muss zwischen 1E-18 und 9E18 liegen.)"},
        {R"(<int id="13" factor="/1E-30"/>)", nullptr},
    };
    for (const TCase& c : cases) {
        const QString msg =
            MessageOf([&] { LoadBody(QByteArray("<settings>") + c.Setting + "</settings>"); });
        // Where a case gives no message, only a non-empty message is required.
        if (c.Message)
            EXPECT_EQ(msg, QString::fromUtf8(c.Message));
        else
            EXPECT_FALSE(msg.isEmpty()) << c.Setting;
    }
    // The edges of what is allowed load.
    auto spec = LoadBody(R"(<settings><int id="1" size="8" factor="/3"/><int id="2" size="1" factor="-1"/>
                             <int id="3" factor="x"/><int id="4" factor="1E-18"/><int id="5" factor="/9E18"/>
                             </settings>)");
    EXPECT_EQ(spec->Settings().Count(), 5);
}

TEST_F(DeviceSpecSettingsTest, EmptyBoolGetsYesAndNo)
{
    auto spec = LoadBody(R"(<settings><bool id="1"/><bool id="2"><!-- none --></bool>
        <BOOL id="3"><option value="1" label="An"/></BOOL></settings>)");
    // An element without any child node gets the options "Ja" = 1 and "Nein" = 0; a comment child
    // is enough to keep the list empty, and options that are given stay as they are.
    const TDeviceSpecSetting* yesNo = spec->Settings()[0];
    EXPECT_EQ(yesNo->SpecType(), stBool);
    ASSERT_EQ(yesNo->Options().Count(), 2);
    EXPECT_EQ(yesNo->Options()[0]->SpecLabel(), "Ja");
    EXPECT_EQ(yesNo->Options()[0]->SpecValue(), 1);
    EXPECT_EQ(yesNo->Options()[1]->SpecLabel(), "Nein");
    EXPECT_EQ(yesNo->Options()[1]->SpecValue(), 0);
    EXPECT_EQ(yesNo->Data()->ItemCount(), 2); // part of the document in memory
    EXPECT_EQ(spec->Settings()[1]->Options().Count(), 0);
    ASSERT_EQ(spec->Settings()[2]->Options().Count(), 1);
    EXPECT_EQ(spec->Settings()[2]->Options()[0]->SpecLabel(), "An");
}

TEST_F(DeviceSpecSettingsTest, OptionValuesAndTheLastCustomEntry)
{
    auto spec = LoadBody(R"(<settings><int id="1" prec="2">
        <custom label="Frei" min="x"/><option value="1"/><option/><option value="abc"/><custom label="Zweite"/>
      </int></settings>)");
    const TDeviceSpecSetting* s = spec->Settings()[0];
    // Of two custom entries the last is used: three options precede it, so the index is 3, and its
    // missing min reads 0.0 while the first entry's min="x" does not raise.
    EXPECT_EQ(s->SpecCustomIndex(), 3);
    EXPECT_EQ(s->SpecCustomLabel(), "Zweite");
    EXPECT_EQ(s->SpecCustomRealMin(), 0.0);
    // value="1" at precision 2 is 100.
    EXPECT_EQ(s->Options()[0]->SpecValue(), 100);
    // An option without a value raises on reading its value and also on its label, which falls
    // back to the value text.
    EXPECT_THROW(s->Options()[1]->SpecRealValue(), EConvertError);
    EXPECT_THROW(s->Options()[1]->SpecLabel(), EConvertError);
    EXPECT_THROW(s->Options()[2]->SpecValue(), EConvertError);
}

// Option values, custom limits and offsets of every value 8 bytes hold, signed or unsigned:
// a value that is whole with the setting's decimal places is read from its digits (exponent
// forms included); one with more places keeps the rule of doubles in extended precision
// below 2^53 and rounds exactly, halves to even, above; beyond 8 bytes it is refused and
// named. Expected values from Python's fractions and Free Pascal's Extended.
TEST_F(DeviceSpecSettingsTest, RawValuesOfEightBytesAreExact)
{
    const struct
    {
        const char* Text;
        int Prec;
        const char* Raw; // nullptr: beyond 8 bytes
    } cases[] = {
        {"9007199254740991", 0, "9007199254740991"}, // 2^53 - 1
        {"9007199254740992", 0, "9007199254740992"},
        {"9007199254740993", 0, "9007199254740993"}, // not 2^53
        {"9223372036854775807", 0, "9223372036854775807"},
        {"9223372036854775809", 0, "9223372036854775809"},
        {"18446744073709551615", 0, "18446744073709551615"},
        {"-9223372036854775808", 0, "-9223372036854775808"},
        {"-9223372036854775807", 0, "-9223372036854775807"},
        {"1E19", 0, "10000000000000000000"},
        // Decimal places and exponents the precision makes whole.
        {"1.8446744073709551615E19", 0, "18446744073709551615"},
        {" 1844674407370955161.5 ", 1, "18446744073709551615"},
        {"18446744073709551.615", 3, "18446744073709551615"},
        {"184467440737095516150", -1, "18446744073709551615"},
        {"9007199254740993E-3", 3, "9007199254740993"},
        {"+9.007199254740993e15", 0, "9007199254740993"},
        {"-922337203685477580.8", 1, "-9223372036854775808"},
        {"922337203685477580.9", 1, "9223372036854775809"},
        // More places than the precision below 2^53: the double in extended precision.
        {"0.15", 1, "1"}, // exactly 1.5 would give 2
        {"2.675", 2, "267"},
        {"-1.25", 1, "-12"},
        {"1234", -1, "123"},
        {"135", -1, "14"},
        {"2.0005", 3, "2001"},                         // exactly 2000
        {"900719925474099.15", 1, "9007199254740991"}, // exactly ...992
        // The same at 2^53 and above: exact, halves to even.
        {"9007199254740993.4", 0, "9007199254740993"}, // the double gives ...994
        {"900719925474099.34", 1, "9007199254740993"},
        {"9.0071992547409935E15", 0, "9007199254740994"},
        {"-9007199254740993.5", 0, "-9007199254740994"},
        {"18446744073709551614.5", 0, "18446744073709551614"},
        {"18446744073709551614.50001", 0, "18446744073709551615"},
        {"1844674407370955161.49", 1, "18446744073709551615"},
        {"92233720368547758085", -1, "9223372036854775808"},
        {"92233720368547758095", -1, "9223372036854775810"},
        {"-9223372036854775808.4", 0, "-9223372036854775808"},
        // Beyond what 8 bytes hold.
        {"18446744073709551616", 0, nullptr},
        {"18446744073709551615", 1, nullptr},
        {"18446744073709551615.5", 0, nullptr},
        {"-9223372036854775809", 0, nullptr},
        {"-9223372036854775808.6", 0, nullptr},
        {"1E300", 0, nullptr},
    };
    // Each text serves at once as offset, option value, custom min and custom max of an 8-byte
    // int, so all four readers are held to the same result.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " @ " + std::to_string(c.Prec));
        const QByteArray prec = QByteArray::number(c.Prec);
        auto spec = LoadBody("<settings><int id=\"7\" size=\"8\" prec=\"" + prec + "\" offset=\"" + c.Text +
                             "\"><option value=\"" + c.Text + "\"/><custom min=\"" + c.Text + "\" max=\"" +
                             c.Text + "\"/></int></settings>");
        const TDeviceSpecSetting* s = spec->Settings()[0];
        const TDeviceSpecSettingOption* option = s->Options()[0];
        if (c.Raw) {
            const QString raw = QString::fromLatin1(c.Raw);
            EXPECT_EQ(DeviceSpecMath::FixedPointText(option->SpecValue(), 0), raw);
            EXPECT_EQ(DeviceSpecMath::FixedPointText(s->SpecCustomMin(), 0), raw);
            EXPECT_EQ(DeviceSpecMath::FixedPointText(s->SpecCustomMax(), 0), raw);
            EXPECT_EQ(DeviceSpecMath::FixedPointText(s->SpecOffset(), 0), raw);
            continue;
        }
        // The expected message names the attribute, its element, the text and the precision as the
        // power of ten; the offset is reported on the int element itself.
        const auto message = [&](const char* AName, const char* AElement) {
            return QStringLiteral(
                       "Das Attribut \"%1\" des Elements \"%2\" der Einstellung mit der ID 7 hat den "
                       "ungültigen Wert \"%3\": der Wert mal 10^%4 liegt außerhalb von "
                       "-9223372036854775808 bis 18446744073709551615.")
                .arg(QLatin1String(AName), QLatin1String(AElement), QLatin1String(c.Text))
                .arg(c.Prec);
        };
        EXPECT_QX_THROW_MSG(option->SpecValue(), EInvalidOp, message("value", "option"));
        EXPECT_QX_THROW_MSG(s->SpecCustomMin(), EInvalidOp, message("min", "custom"));
        EXPECT_QX_THROW_MSG(s->SpecCustomMax(), EInvalidOp, message("max", "custom"));
        EXPECT_QX_THROW_MSG(s->SpecOffset(), EInvalidOp, message("offset", "int"));
    }
}

TEST_F(DeviceSpecSettingsTest, FindByIDAndGroupsByName)
{
    auto spec = LoadBody(R"(<setting-groups>
        <group name="basic" label="Grundeinstellungen"/><note name="x"/>
        <group name="BASIC" type="hidden"/><group name="service" type="Internal"/>
      </setting-groups>
      <settings><int id="5" label="Erste"/><int id="5" label="Zweite"/><int id="6" group="Basic"/></settings>)");
    // Of two settings with ID 5 the first is found and named; an unknown ID yields null from Find
    // and "< Unbekannt >" from NameByID.
    EXPECT_EQ(spec->Settings().Find(5)->SpecLabel(), "Erste");
    EXPECT_EQ(spec->Settings().Find(7), nullptr);
    EXPECT_EQ(spec->Settings().NameByID(5), "Erste");
    EXPECT_EQ(spec->Settings().NameByID(7), "< Unbekannt >");

    const TDeviceSpecGroupList& groups = spec->SettingGroups();
    // The <note/> is skipped, but "basic" and "BASIC" stay separate entries; Find and IndexByName,
    // which ignore case, return the first of them.
    ASSERT_EQ(groups.Count(), 3);
    EXPECT_EQ(groups.IndexByName(spec->Settings()[2]->SpecGroup()), 0);
    EXPECT_EQ(groups.Find("Basic")->SpecLabel(), "Grundeinstellungen");
    EXPECT_EQ(groups.Find("nothing"), nullptr);
    EXPECT_EQ(groups[0]->SpecType(), gtDefault);
    EXPECT_EQ(groups[1]->SpecType(), gtHidden);
    EXPECT_EQ(groups[2]->SpecType(), gtInternal);
    // Indexing past the end raises EListError rather than returning null.
    EXPECT_THROW(groups[3], EListError);
}

} // namespace

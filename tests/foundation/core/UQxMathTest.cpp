/*
 * Tests TQxMath: invariant float-to-text and text-to-float conversion, rounding of long doubles
 * and of the scaled-integer Currency, powers and roots, and unsigned integer helpers. Each helper
 * is exercised with boundary values, and each undefined or overflowing result must raise
 * EInvalidOp, EIntOverflow, EZeroDivide or EConvertError rather than return a value.
 * NumberTextAgreesWithPython writes ours.txt, runs a python3 script that checks it and writes
 * theirs.txt, then reads theirs.txt back. Both steps must happen in that order within the same
 * temporary directory.
 */
#include "UQxMath.h"
#include "TestSupport.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

struct MathGermanLocale : testing::Test
{
    // Captured at fixture construction, before SetUp changes the default, so TearDown restores the
    // earlier locale.
    QLocale saved;
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(saved); }
};

// Runs python3 with AScript and the given arguments; returns its exit code and output.
int RunPython(const QString& AScript, const QStringList& AArgs, QString& AOutput)
{
    QProcess process;
    // Merging stderr into stdout lets a python traceback reach AOutput and so appear in the
    // failure message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), AScript} + AArgs);
    // waitForFinished also returns false when the process never started, so a missing interpreter
    // is reported here with -1 and Qt's error string.
    if (!process.waitForFinished(120000)) {
        AOutput = QStringLiteral("python3 did not run: ") + process.errorString();
        return -1;
    }
    AOutput = QString::fromUtf8(process.readAll());
    return process.exitCode();
}

} // namespace

TEST(TQxMath, UniFloatToStrWritesTheShortestInvariantText)
{
    const TQxMath math;
    struct Case
    {
        double value;
        const char* text;
    };
    // The cases pin the switch between fixed and exponent layout. An integer part of up to 15
    // digits stays fixed, so 999999999999999 is fixed while 1e15 (16 digits) uses E15. Small
    // values stay fixed down to 0.0001 (exponent -4), while 0.00001 (exponent -5) becomes 1E-5.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.5, "0.5"},
        {-1234.5, "-1234.5"},
        {100.0, "100"},
        {0.1 + 0.2, "0.30000000000000004"}, // 15 digits would write 0.3, another double
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.234567890123456E15"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1e100, "1E100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {std::numeric_limits<double>::denorm_min(), "5E-324"},
        {9007199254740993.0, "9.007199254740992E15"}, // the double nearest to 2^53 + 1 is 2^53
    };
    for (const Case& c : cases)
        EXPECT_EQ(math.UniFloatToStr(c.value), QString::fromLatin1(c.text)) << c.text;

    // NaN and both infinities have no text form; each raises EInvalidOp with the German message.
    EXPECT_QX_THROW_MSG(math.UniFloatToStr(std::numeric_limits<double>::quiet_NaN()), EInvalidOp,
                        QStringLiteral("Ungültige Gleitkommaoperation"));
    EXPECT_THROW(math.UniFloatToStr(std::numeric_limits<double>::infinity()), EInvalidOp);
    EXPECT_THROW(math.UniFloatToStr(-std::numeric_limits<double>::infinity()), EInvalidOp);
}

TEST(TQxMath, UniStrToFloatReadsTheInvariantSyntax)
{
    const TQxMath math;
    struct Case
    {
        const char* text;
        double value;
    };
    // The accepted syntax allows surrounding blanks, a leading + or -, a point with digits on only
    // one side, and an exponent with an optional sign. An underflow such as 1e-400 reads as 0,
    // whereas an overflow is refused.
    const Case valid[] = {
        {"1.5", 1.5},
        {"  -2.25  ", -2.25},
        {"+3", 3.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"1E3", 1000.0},
        {"1e-3", 0.001},
        {"-1.5E+2", -150.0},
        {"0.30000000000000004", 0.1 + 0.2},
        {"0000123.4500", 123.45},
        {"1e-400", 0.0},
        {"1.7976931348623157E308", std::numeric_limits<double>::max()},
        {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
        {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    // Each valid text goes through all three entry points (Try, throwing and Def) and must give
    // the same double.
    for (const Case& c : valid) {
        // Seeded with a value no case expects, so a true return must also have written the result.
        double value = -99;
        EXPECT_TRUE(math.UniTryStrToFloat(QString::fromLatin1(c.text), value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(math.UniStrToFloat(QString::fromLatin1(c.text)), c.value) << c.text;
        EXPECT_EQ(math.UniStrToFloatDef(QString::fromLatin1(c.text), -7), c.value) << c.text;
    }
    // EXPECT_EQ cannot tell -0 from 0 because they compare equal, so the sign bit is checked
    // directly.
    EXPECT_TRUE(std::signbit(math.UniStrToFloat(QStringLiteral("-0"))));

    // Rejected are a comma decimal or group separator, inner blanks, a tab (although spaces are
    // trimmed), hex, inf/NaN, overflow to infinity, trailing garbage, an exponent without digits
    // or with a fraction, and a full-width digit.
    const char* const invalid[] = {"",      " ",      "-",    ".",     "1,5",     "1.2.3", "1 000",
                                   "e5",    "1e",     "1e+",  "1e5.5", "0x10",    "inf",   "NaN",
                                   "1e400", "-1e400", "1.5x", "\t1",   "1,000.5", "１"};
    for (const char* text : invalid) {
        double value = 42;
        EXPECT_FALSE(math.UniTryStrToFloat(QString::fromUtf8(text), value)) << text;
        EXPECT_EQ(value, 42.0) << text; // untouched on failure
        EXPECT_EQ(math.UniStrToFloatDef(QString::fromUtf8(text), -7), -7.0) << text;
    }
    EXPECT_QX_THROW_MSG(math.UniStrToFloat(QStringLiteral("1.5x")), EConvertError,
                        QStringLiteral("\"1.5x\" ist kein gültiger Gleitkommawert"));
}

TEST_F(MathGermanLocale, InvariantTextIgnoresTheUserLocale)
{
    const TQxMath math; // created under the German locale
    // The separators are forced to the invariant '.' and ',' even though the locale is German.
    EXPECT_EQ(math.UniFormatSettings().DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(math.UniFormatSettings().ThousandSeparator, QLatin1Char(','));
    // The other members stay the locale's.
    EXPECT_EQ(math.UniFormatSettings().LongMonthNames.value(0), QStringLiteral("Januar"));
    EXPECT_EQ(math.UniFormatSettings().LongDayNames.value(0), QStringLiteral("Sonntag"));

    EXPECT_EQ(math.UniFloatToStr(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(math.UniStrToFloat(QStringLiteral("1234.5")), 1234.5);
    // A German-style comma is refused by the invariant reader even under the German locale.
    EXPECT_QX_THROW_MSG(math.UniStrToFloat(QStringLiteral("1234,5")), EConvertError,
                        QStringLiteral("\"1234,5\" ist kein gültiger Gleitkommawert"));
    // QxMath() returns the same object on every call.
    EXPECT_EQ(&QxMath(), &QxMath());
}

// Our text against python3: every text reads back (float()) to the same double, carries
// exactly the digits of repr() (the shortest round trip), and is laid out as the general
// format with the switch points of 15 digits; texts python writes read back the same here.
TEST(TQxMath, NumberTextAgreesWithPython)
{
    const TQxMath math;
    // Fixed seeds keep the value set identical from run to run.
    std::mt19937_64 random(20240917);
    QList<double> values;
    for (int i = 0; i < 60000; ++i) {
        // Reinterpreting random 64-bit patterns reaches every exponent and subnormals, but it also
        // yields NaN and infinities, which the isfinite check drops.
        double v = std::bit_cast<double>(random()); // any finite double
        if (std::isfinite(v))
            values << v;
    }
    std::uniform_int_distribution<int> digitCount(1, 17);
    std::uniform_int_distribution<int> exponent(-12, 20);
    for (int i = 0; i < 40000; ++i) {
        // Short decimals around the fixed/exponent switch points.
        const int digits = digitCount(random);
        // A mantissa below 10^digits times 10^(exponent - digits) stays below 10^exponent. With
        // exponent -12..20 this brackets both layout switch points. Mantissas over 2^53 are
        // rounded by the conversion to double, which is harmless here.
        const double mantissa = double(random() % uint64_t(std::pow(10.0, digits)));
        values << (random() & 1 ? -1 : 1) * mantissa * std::pow(10.0, exponent(random) - digits);
    }
    // Exact powers of ten from 1e-6 to 1e17, plus the adjacent doubles below and above, sit right
    // on the fixed/exponent boundaries.
    for (int e = -6; e <= 17; ++e) {
        values << std::pow(10.0, e) << std::nextafter(std::pow(10.0, e), 0.0)
               << std::nextafter(std::pow(10.0, e), 1e300);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ours = dir.filePath(QStringLiteral("ours.txt"));
    {
        // Each line holds the bit pattern in unpadded lowercase hex, then our text. The script
        // left-pads the hex to 16 digits before unpacking.
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        for (double v : values)
            out << QString::number(std::bit_cast<uint64_t>(v), 16) << ' ' << math.UniFloatToStr(v) << '\n';
    }
    const QString theirs = dir.filePath(QStringLiteral("theirs.txt"));
    // Part one checks each of our texts: it must read back bit-exact through float() and equal
    // general(v). It also checks that, for normal doubles needing at most 15 digits, the text
    // matches %.15g. Part two writes 30000 random decimal texts with the bits python reads for
    // them. The exit code is 1 when any check failed.
    const QString script = QStringLiteral(R"PY(
import decimal, random, struct, sys

def general(v):
    # Delphi-style general layout of the shortest digits that python's repr finds.
    if v == 0:
        return '-0' if struct.pack('>d', v)[0] & 0x80 else '0'
    sign, digits, exp = decimal.Decimal(repr(abs(v))).normalize().as_tuple()
    d = ''.join(map(str, digits))
    e = exp + len(d) - 1               # exponent of the form d.ddd
    s = '-' if v < 0 else ''
    if e + 1 > 15 or e + 1 < -3:
        m = d[0] + ('.' + d[1:] if len(d) > 1 else '')
        return s + m + 'E' + str(e)
    if e >= 0:
        if len(d) <= e + 1:
            return s + d + '0' * (e + 1 - len(d))
        return s + d[:e + 1] + '.' + d[e + 1:]
    return s + '0.' + '0' * (-e - 1) + d

bad = 0
for line in open(sys.argv[1]):
    bits, text = line.split()
    v = struct.unpack('>d', bytes.fromhex(bits.rjust(16, '0')))[0]
    back = float(text)
    if struct.pack('>d', back) != struct.pack('>d', v) or text != general(v):
        bad += 1
        if bad < 10:
            print('mismatch', bits, text, general(v), repr(back))
    elif len(decimal.Decimal(repr(abs(v))).normalize().as_tuple().digits) <= 15 and abs(v) >= 2.2250738585072014e-308:
        # 15 digits always survive a round trip through a normal double
        if decimal.Decimal('%.15g' % v).normalize() != decimal.Decimal(text).normalize():
            bad += 1
            print('15-digit rule differs', bits, text)

rnd = random.Random(7)
with open(sys.argv[2], 'w') as out:
    for i in range(30000):
        mant = str(rnd.randrange(1, 10 ** rnd.randint(1, 25)))
        point = rnd.randint(0, len(mant))
        text = mant[:point] + '.' + mant[point:] if rnd.random() < 0.7 else mant
        if rnd.random() < 0.6:
            text += rnd.choice('eE') + rnd.choice(['', '+', '-']) + str(rnd.randint(0, 330))
        text = rnd.choice(['', '-', '+']) + text
        out.write('%s %s\n' % (text, struct.pack('>d', float(text)).hex()))
print('bad', bad)
sys.exit(1 if bad else 0)
)PY");
    QString output;
    // The merged output, including the first mismatches and the bad count, is attached to the
    // failure.
    EXPECT_EQ(RunPython(script, {ours, theirs}, output), 0) << output.toStdString();

    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int checked = 0;
    int bad = 0;
    while (!file.atEnd()) {
        // trimmed() removes the newline that readLine keeps before splitting into text and hex
        // bits.
        const QStringList parts = QString::fromLatin1(file.readLine()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 2);
        double value = 0;
        bool ok = math.UniTryStrToFloat(parts[0], value);
        // When python got infinity, a refusal here is the expected outcome, so ok is inverted.
        // Otherwise our reading must succeed and match python's bits exactly, including underflow
        // to zero or a subnormal.
        if (std::isinf(std::bit_cast<double>(parts[1].toULongLong(nullptr, 16))))
            ok = !ok; // python reads an overflow as infinity; we refuse it
        else
            ok = ok && std::bit_cast<uint64_t>(value) == parts[1].toULongLong(nullptr, 16);
        // At most nine mismatches are reported; bad keeps counting the rest.
        if (!ok && ++bad < 10)
            ADD_FAILURE() << "read differently: " << parts[0].toStdString();
        ++checked;
    }
    // Must equal the 30000 lines the script writes, which proves the whole file was read.
    EXPECT_EQ(checked, 30000);
    EXPECT_EQ(bad, 0);
}

TEST(TQxMath, SimpleRoundGoesHalfAwayFromZeroExactly)
{
    const TQxMath math;
    struct Case
    {
        long double value;
        int64_t rounded;
    };
    // Ties go away from zero in both directions: 2.5 gives 3 and -2.5 gives -3. Values just under
    // one half give 0, and 2^52 + 1 survives without loss because the input is long double.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {-2.4, -2},
        {2.4999, 2},
        {0.5, 1},
        {-0.5, -1},
        {0.49999999999999994, 0}, // truncating x + 0.5 in double would give 1
        {-0.49999999999999994, 0},
        {4503599627370497.0, 4503599627370497}, // 2^52 + 1
        {1e18, 1000000000000000000},
        {-9223372036854775808.0L, std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(math.SimpleRound(c.value), c.rounded) << double(c.value);

    // -2^63 is the int64 minimum and is accepted above, but +2^63 is one past the maximum and is
    // refused, as are NaN, infinity and -1e19.
    const long double bad[] = {std::numeric_limits<long double>::quiet_NaN(),
                               std::numeric_limits<long double>::infinity(), 9223372036854775808.0L, -1e19L};
    for (long double v : bad)
        EXPECT_QX_THROW_MSG(math.SimpleRound(v), EInvalidOp, QStringLiteral("Ungültige Gleitkommaoperation"));
}

TEST(TQxMath, CurrencyRounding)
{
    const TQxMath math;
    struct RoundCase
    {
        int64_t scaled;
        int64_t rounded;
    };
    // Currency stores four decimals in an int64, so 15000 is 1.5 and rounds to 2. The int64
    // maximum is 922337203685477.5807 units, and rounding half away gives 922337203685478 without
    // overflowing.
    const RoundCase rounds[] = {
        {15000, 2},
        {-15000, -2},
        {14999, 1},
        {-14999, -1},
        {25000, 3},
        {0, 0},
        {std::numeric_limits<int64_t>::max(), 922337203685478}, // no overflow near the top
        {std::numeric_limits<int64_t>::min(), -922337203685478},
    };
    for (const RoundCase& c : rounds)
        EXPECT_EQ(math.CurrSimpleRound(Currency::FromScaled(c.scaled)), c.rounded) << c.scaled;

    struct ToCase
    {
        long double value;
        int digit;
        int64_t scaled;
    };
    // digit is a power of ten: -2 keeps two decimals, 2 rounds to hundreds. So -1.235 at -2
    // becomes -1.24 (scaled -12400), and 150 at 2 becomes 200 (scaled 2000000). 922337203685477 at
    // 14 becomes 9e14, whose scaled value 9e18 still fits in an int64.
    const ToCase tos[] = {
        {1.2345L, -2, 12300},
        {-1.235L, -2, -12400},
        {1.2345L, -4, 12345},
        {1.2345L, 15, 0},
        {1.2345L, -3, 12350},
        {1.2355L, -3, 12360},
        {1.2345L, 0, 10000},
        {-0.5L, 0, -10000},
        {1234.5L, 2, 12000000},
        {0, -2, 0},
        {150.0L, 2, 2000000},
        {-149.99L, 2, -1000000},
        {922337203685477.0L, 14, 9000000000000000000},
        {50000000000000.0L, 14, 1000000000000000000},
    };
    for (const ToCase& c : tos) {
        EXPECT_EQ(math.CurrSimpleRoundTo(Currency::FromFloat(c.value), c.digit).Scaled, c.scaled)
            << double(c.value) << " " << c.digit;
    }
    // A result beyond the currency's range raises instead of wrapping.
    EXPECT_QX_THROW_MSG(math.CurrSimpleRoundTo(Currency::FromScaled(std::numeric_limits<int64_t>::max()), -3),
                        EIntOverflow, QStringLiteral("Integerüberlauf"));
    // 1e16 is beyond the Currency range, and converting it from a float raises EInvalidOp rather
    // than EIntOverflow.
    EXPECT_THROW(Currency::FromFloat(1e16L), EInvalidOp);
}

TEST(TQxMath, PowersAndRoots)
{
    const TQxMath math;
    // Bit patterns of the single: round(27866352.6 x + 1064866808).
    struct Case
    {
        float x;
        uint32_t bits;
    };
    const Case approx[] = {{0.0f, 0x3F7893F8},  {1.0f, 0x4121C8E9}, {2.0f, 0x42CAFDD9},
                           {-1.0f, 0x3DCF5F07}, {0.5f, 0x404D2E70}, {3.25f, 0x44DE8006}};
    for (const Case& c : approx)
        EXPECT_EQ(std::bit_cast<uint32_t>(math.Pow10Approx(c.x)), c.bits) << c.x;
    // Over the whole range -20..20 the approximation stays within 6 percent of the exact power.
    for (float x = -20; x <= 20; x += 0.37f)
        EXPECT_NEAR(math.Pow10Approx(x) / std::pow(10.0, x), 1.0, 0.06) << x;
    EXPECT_THROW(math.Pow10Approx(std::numeric_limits<float>::infinity()), EInvalidOp);

    EXPECT_EQ(math.Square(-3), 9);
    EXPECT_EQ(math.Cube(-3), -27);
    EXPECT_NEAR(double(math.Root(8, 3)), 2.0, 1e-15);
    // A degree of 1 returns the radicand unchanged, even when it is negative.
    EXPECT_EQ(math.Root(-8, 1), -8);
    EXPECT_EQ(math.SquareRoot(2.25L), 1.5L);
    EXPECT_NEAR(double(math.CubeRoot(27)), 3.0, 1e-15);
    // Results with no definition raise instead of handing on NaN.
    EXPECT_THROW(math.SquareRoot(-1), EInvalidOp);
    EXPECT_THROW(math.CubeRoot(-8), EInvalidOp);
    // A negative radicand is refused for degree 3, although a real cube root exists, and
    // CubeRoot(-8) is refused in the same way.
    EXPECT_THROW(math.Root(-8, 3), EInvalidOp);
    // Degree zero raises a division-by-zero error, not EInvalidOp.
    EXPECT_QX_THROW_MSG(math.Root(8, 0), EZeroDivide, QStringLiteral("Gleitkommadivision durch Null"));
}

TEST(TQxMath, IntegerFunctions)
{
    const TQxMath math;
    EXPECT_EQ(math.TriangularNumber(0), 0u);
    EXPECT_EQ(math.TriangularNumber(4), 10u);
    EXPECT_EQ(math.TriangularNumber(65536), 2147516416u); // n(n+1) itself exceeds 32 bits
    // 92681 x 92682 / 2 = 4294930221 fits in 32 bits, but 92682 x 92683 / 2 = 4295022903 does not,
    // so the next call overflows.
    EXPECT_EQ(math.TriangularNumber(92681), 4294930221u);
    EXPECT_THROW(math.TriangularNumber(92682), EIntOverflow);

    struct DigitCase
    {
        int32_t value;
        int32_t sum;
        int32_t root;
    };
    // DigitSum keeps the sign of the value, and DigitalRoot repeats the sum until one digit
    // remains: 123456 gives 21 and then 3. For the int32 minimum the digits sum to 47, giving -47
    // and then -11 and then -2, so the value is handled without negating it.
    const DigitCase digits[] = {
        {0, 0, 0},
        {9, 9, 9},
        {10, 1, 1},
        {123, 6, 6},
        {-123, -6, -6},
        {123456, 21, 3},
        {std::numeric_limits<int32_t>::min(), -47, -2},
        {std::numeric_limits<int32_t>::max(), 46, 1},
    };
    for (const DigitCase& c : digits) {
        EXPECT_EQ(math.DigitSum(c.value), c.sum) << c.value;
        EXPECT_EQ(math.DigitalRoot(c.value), c.root) << c.value;
    }

    struct PairCase
    {
        uint32_t a, b, gcd, lcm;
    };
    // A zero operand makes the GCD the other operand and the LCM zero. 65535 and 65537 are
    // coprime, and their product is exactly 2^32 - 1.
    const PairCase pairs[] = {
        {0, 12, 12, 0},
        {12, 0, 12, 0},
        {0, 0, 0, 0},
        {12, 18, 6, 36},
        {17, 5, 1, 85},
        {1u << 31, 1u << 20, 1u << 20, 1u << 31},
        {65536, 65536, 65536, 65536},
        {65535, 65537, 1, 4294967295u}, // the product fills 32 bits exactly
    };
    for (const PairCase& c : pairs) {
        EXPECT_EQ(math.GCD(c.a, c.b), c.gcd) << c.a << " " << c.b;
        EXPECT_EQ(math.LCM(c.a, c.b), c.lcm) << c.a << " " << c.b;
    }
    // The coprime pair 65536 and 65537 has the LCM 2^32 + 65536, which overflows 32 bits.
    EXPECT_THROW(math.LCM(65536, 65537), EIntOverflow);
    // An empty list gives 0 for both GCD and LCM, and a single element is returned unchanged.
    EXPECT_EQ(math.GCD(QList<uint32_t>{}), 0u);
    EXPECT_EQ(math.GCD(QList<uint32_t>{12, 18, 27}), 3u);
    EXPECT_EQ(math.GCD(QList<uint32_t>{5}), 5u);
    EXPECT_EQ(math.LCM(QList<uint32_t>{}), 0u);
    EXPECT_EQ(math.LCM(QList<uint32_t>{2, 3, 4}), 12u);

    struct PowCase
    {
        uint32_t value;
        bool isPow2;
        uint32_t rounded;
    };
    // RoundToPow2 rounds up to the next power of two, and 0 rounds to 1. Above 2^31 the next power
    // would be 2^32, which is why the call below raises EIntOverflow.
    const PowCase pows[] = {
        {0, false, 1},
        {1, true, 1},
        {5, false, 8},
        {8, true, 8},
        {3, false, 4},
        {(1u << 24) + 1, false, 1u << 25}, // single precision would give 2^24 here
        {1u << 31, true, 1u << 31},
    };
    for (const PowCase& c : pows) {
        EXPECT_EQ(math.IsPow2(c.value), c.isPow2) << c.value;
        EXPECT_EQ(math.RoundToPow2(c.value), c.rounded) << c.value;
    }
    EXPECT_THROW(math.RoundToPow2((1u << 31) + 1), EIntOverflow);
}

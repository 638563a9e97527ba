/*
 * Tests Format, a printf-style formatter, by comparing its output with expected text under the
 * German locale and by checking which bad format/argument pairs raise EConvertError. The
 * GermanLocale fixture switches the default QLocale in SetUp and puts the previous one back in
 * TearDown. German output shows in the comma decimal separator and the dot group separator.
 */
#include "UQxFormat.h"
#include "TestSupport.h"

#include <QLocale>

namespace {
struct GermanLocale : testing::Test
{
    // Default-constructed when the fixture object is built, before SetUp runs, so it holds the
    // locale that was in force before the switch to German.
    QLocale saved;
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(saved); }
};
} // namespace

TEST_F(GermanLocale, FormatsEveryTypeLikeTheRunTime)
{
    struct Case
    {
        QString expected;
        QString actual;
    };
    // Every Format call runs while the array is built, before any comparison. A throw from any
    // case therefore ends the whole test. The cases show that %.4d pads the digits and keeps the
    // sign in front, that %x and %u treat -1 as its 32-bit unsigned pattern, that %f and %n
    // default to two decimals, and that %* takes the width from the preceding argument.
    const Case cases[] = {
        {QStringLiteral("a 5 b"), Format(QStringLiteral("a %d b"), 5)},
        {QStringLiteral("-0042"), Format(QStringLiteral("%.4d"), -42)},
        {QStringLiteral("   7|"), Format(QStringLiteral("%4d|"), 7)},
        {QStringLiteral("7   |"), Format(QStringLiteral("%-4d|"), 7)},
        {QStringLiteral("00FF"), Format(QStringLiteral("%.4x"), 255)},
        {QStringLiteral("FFFFFFFF"), Format(QStringLiteral("%x"), -1)},
        {QStringLiteral("4294967295"), Format(QStringLiteral("%u"), -1)},
        {QStringLiteral("12,35"), Format(QStringLiteral("%.2f"), 12.345678)},
        {QStringLiteral("12,30"), Format(QStringLiteral("%f"), 12.3)},
        {QStringLiteral("1.234.567,0"), Format(QStringLiteral("%.1n"), 1234567.0)},
        {QStringLiteral("1,50000000000000E+003"), Format(QStringLiteral("%e"), 1500.0)},
        {QStringLiteral("0,1"), Format(QStringLiteral("%g"), 0.1)},
        {QStringLiteral("1E20"), Format(QStringLiteral("%g"), 1e20)},
        {QStringLiteral("abc"), Format(QStringLiteral("%.3s"), QStringLiteral("abcdef"))},
        {QStringLiteral("b a"), Format(QStringLiteral("%1:s %0:s"), QStringLiteral("a"), QStringLiteral("b"))},
        {QStringLiteral("   x"), Format(QStringLiteral("%*s"), 4, QStringLiteral("x"))},
        {QStringLiteral("100 %"), Format(QStringLiteral("%d %%"), 100)},
        {QStringLiteral("äö"), Format(QStringLiteral("%s"), "äö")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchedOrMissingArgumentsRaiseConvertError)
{
    // Mismatched argument types, too few arguments, a trailing lone % and an unknown conversion
    // letter all raise the same exception type; an int does not satisfy %f.
    EXPECT_THROW(Format(QStringLiteral("%d"), QStringLiteral("x")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%s %s"), QStringLiteral("x")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%f"), 1), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("abc %"), 1), EConvertError);
    // Checks the message text as well as the type; this test does not install the German fixture.
    EXPECT_QX_THROW_MSG(Format(QStringLiteral("%q"), 1), EConvertError,
                        QStringLiteral("Format \"%q\" ungültig oder nicht kompatibel mit Argument"));
}

/*
 * Tests the metric and binary prefix tables and the helpers that pick a prefix for a value. Each
 * table runs from the largest prefix down, with an entry of value 1 and no name for the plain
 * unit. AdequateMetricPrefix and AdequateBinaryPrefix take the value by reference, divide it by
 * the chosen prefix and return that prefix's symbol. The Ex variants produce locale-formatted text
 * with the symbol and unit appended.
 */
#include "UQxMeasurementUtils.h"
#include "TestSupport.h"

#include <QLocale>

TEST(QxMeasurementUtils, PrefixLists)
{
    const auto& metric = QxMeasurementUtils::MetricPrefixes();
    // Yotta down to Yokto with the plain unit at index 8 makes 17 entries, kilo being the one just
    // above it.
    ASSERT_EQ(metric.size(), 17);
    EXPECT_EQ(metric.first().Name, QStringLiteral("Yotta"));
    EXPECT_EQ(metric.first().Value, 1e24L);
    EXPECT_EQ(metric.at(7).Symbol, QStringLiteral("k"));
    EXPECT_EQ(metric.at(8).Name, QString());
    EXPECT_EQ(metric.at(8).Value, 1.0L);
    EXPECT_EQ(metric.at(10).Name, QStringLiteral("Mikro"));
    EXPECT_EQ(metric.at(10).Symbol, QString(QChar(0x00B5)));
    EXPECT_EQ(metric.last().Symbol, QStringLiteral("y"));
    EXPECT_EQ(metric.last().Value, 1.0L / 1e24L);

    const auto& binary = QxMeasurementUtils::BinaryPrefixes();
    // Yobi down to the plain unit in steps of 1024 makes 9 entries.
    ASSERT_EQ(binary.size(), 9);
    EXPECT_EQ(binary.first().Symbol, QStringLiteral("Yi"));
    EXPECT_EQ(binary.first().Value, 1208925819614629174706176.0L); // 2^80
    EXPECT_EQ(binary.at(6).Name, QStringLiteral("Mebi"));
    EXPECT_EQ(binary.last().Value, 1.0L);
}

TEST(QxMeasurementUtils, ChoosesThePrefixByTheValue)
{
    struct Case
    {
        bool binary;
        long double value;
        const char* symbol;
        long double scaled;
    };
    // The prefix chosen is the largest whose value does not exceed the value itself. Negative
    // values, zero and anything below the smallest prefix (1e-25 under Yokto) therefore keep no
    // prefix and are left unscaled. For binary prefixes the smallest entry is 1, so 0.5 stays as
    // it is.
    const Case cases[] = {
        {false, 0.0015L, "m", 1.5L}, {false, 999, "", 999},       {false, 1000, "k", 1},
        {false, -5000, "", -5000}, // the value itself is compared, not its magnitude
        {false, 0, "", 0},           {false, 1.5e24L, "Y", 1.5L}, {false, 2e-6L, "\u00B5", 2},
        {false, 1e-25L, "", 1e-25L}, // below Yokto
        {true, 1572864, "Mi", 1.5L}, {true, 1023, "", 1023},      {true, 1024, "Ki", 1},
        {true, 0.5L, "", 0.5L},
    };
    for (const Case& c : cases) {
        long double value = c.value;
        const QString symbol = c.binary ? QxMeasurementUtils::AdequateBinaryPrefix(value)
                                        : QxMeasurementUtils::AdequateMetricPrefix(value);
        EXPECT_EQ(symbol, QString::fromUtf8(c.symbol)) << double(c.value);
        // The tolerance is relative to the expected value, so a zero case must match exactly.
        EXPECT_NEAR(double(value), double(c.scaled), std::abs(double(c.scaled)) * 1e-15) << double(c.value);
    }
}

TEST(QxMeasurementUtils, FormatsInTheUserLocale)
{
    const QLocale saved;
    // This test has no fixture, so it saves the default locale above and restores it at its end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case
    {
        bool binary;
        long double value;
        int precision;
        const char* text;
    };
    // With precision -1 the number of decimals shrinks as the integer part grows, keeping three
    // digits: 1,50, then 15,0, then 150. An explicit precision fixes the number of decimals.
    const Case cases[] = {
        {true, 1572864, -1, "1,50 MiB"},
        {true, 0.5L, -1, "0,50 B"},
        {true, 15 * 1024, -1, "15,0 KiB"},
        {true, 150 * 1024, -1, "150 KiB"},
        {true, 1536 * 1024 * 1024.0L, -1, "1,50 GiB"},
        {false, 1234, 3, "1,234 kB"},
        {false, 0.00015L, -1, "150 \u00B5B"},
        {false, -2500, -1, "-2500 B"},        // no prefix for negative values
        {false, -1234567, 1, "-1234567,0 B"}, // no group separators
    };
    for (const Case& c : cases) {
        const QString text =
            c.binary ? QxMeasurementUtils::AdequateBinaryPrefixEx(c.value, QStringLiteral("B"), c.precision)
                     : QxMeasurementUtils::AdequateMetricPrefixEx(c.value, QStringLiteral("B"), c.precision);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    QLocale::setDefault(saved);
}

// SI and binary prefixes for measured values ("1,50 MiB").
#pragma once

#include <QList>
#include <QString>

class QxMeasurementUtils
{
public:
    struct TPrefix
    {
        QString Name;
        QString Symbol;
        long double Value = 1; // the factor of the prefix
    };
    using TPrefixList = QList<TPrefix>;

    // Yotta down to Yokto (base 1000), largest factor first.
    static const TPrefixList& MetricPrefixes();
    // Yobi down to the empty prefix (base 1024), largest factor first.
    static const TPrefixList& BinaryPrefixes();

    // Chooses the first prefix whose factor is not above AValue, divides AValue by it and
    // returns its symbol. When none fits (zero, negative values, values below one on the
    // binary list) the result is empty and AValue stays as it is.
    static QString AdequateMetricPrefix(long double& AValue);
    static QString AdequateBinaryPrefix(long double& AValue);

    // "%.*f %s%s" of the scaled value (user's locale), the symbol and AUnit. APrecision -1
    // picks 2 decimals below 10, 1 below 100, else 0.
    static QString AdequateMetricPrefixEx(long double AValue, const QString& AUnit, int APrecision);
    static QString AdequateBinaryPrefixEx(long double AValue, const QString& AUnit, int APrecision);

private:
    static QString AdequatePrefix(const TPrefixList& AList, long double& AValue);
    static QString AdequatePrefixEx(const TPrefixList& AList, long double AValue, const QString& AUnit,
                                    int APrecision);
};

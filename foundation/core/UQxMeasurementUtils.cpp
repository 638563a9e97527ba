/*
 * Builds two prefix tables, one of powers of 1000 and one of powers of 1024, and uses them to
 * rescale a value to the first prefix whose factor does not exceed it. Each table is a
 * function-local static built once, on first use, from name, symbol and exponent entries. The
 * selection walks a list from its first entry on, so the lists' largest-first order is what makes
 * the first match the largest fitting prefix. The Ex variants also choose a precision and format
 * the scaled value with the symbol and unit.
 */
#include "UQxMeasurementUtils.h"

#include "UQxFormat.h"

#include <cmath>

namespace {

// ABase to the power AExponent by repeated squaring; negative exponents as the reciprocal.
long double IntPower(long double ABase, int AExponent)
{
    // The exponent's magnitude is consumed one bit at a time, lowest first, while square runs
    // through ABase, ABase², ABase⁴ and so on. For example, base 1000 and exponent 3 give result
    // 1000, then square 10⁶ and result 10⁹.
    unsigned n = unsigned(AExponent < 0 ? -AExponent : AExponent);
    long double result = 1;
    long double square = ABase;
    while (n != 0) {
        if (n & 1)
            result *= square;
        square *= square;
        n >>= 1;
    }
    // A negative exponent takes the reciprocal at the end, so base 1000 and exponent -2 give
    // 1/10⁶.
    return AExponent < 0 ? 1.0L / result : result;
}

struct TPrefixDef
{
    const char* Name;
    const char16_t* Symbol;
    int Exponent;
};

// The output keeps the order of ADefs, which AdequatePrefix relies on.
QxMeasurementUtils::TPrefixList BuildList(long double ABase, const TPrefixDef* ADefs, int ACount)
{
    QxMeasurementUtils::TPrefixList list;
    for (int i = 0; i < ACount; ++i) {
        QxMeasurementUtils::TPrefix prefix;
        prefix.Name = QString::fromLatin1(ADefs[i].Name);
        prefix.Symbol = QString::fromUtf16(ADefs[i].Symbol);
        prefix.Value = IntPower(ABase, ADefs[i].Exponent);
        list << prefix;
    }
    return list;
}

} // namespace

const QxMeasurementUtils::TPrefixList& QxMeasurementUtils::MetricPrefixes()
{
    // The entries must stay ordered from the largest exponent down. The exponent-0 entry, with
    // empty name and symbol, catches values from 1 up to just below 1000.
    static const TPrefixDef defs[] = {
        {"Yotta", u"Y", 8},  {"Zetta", u"Z", 7},  {"Exa", u"E", 6},         {"Peta", u"P", 5},
        {"Tera", u"T", 4},   {"Giga", u"G", 3},   {"Mega", u"M", 2},        {"Kilo", u"k", 1},
        {"", u"", 0},        {"Milli", u"m", -1}, {"Mikro", u"\u00B5", -2}, {"Nano", u"n", -3},
        {"Piko", u"p", -4},  {"Femto", u"f", -5}, {"Atto", u"a", -6},       {"Zepto", u"z", -7},
        {"Yokto", u"y", -8},
    };
    // A function-local static is initialised once, even with concurrent first calls, so the
    // returned reference stays valid for the whole run.
    static const TPrefixList list = BuildList(1000, defs, int(std::size(defs)));
    return list;
}

const QxMeasurementUtils::TPrefixList& QxMeasurementUtils::BinaryPrefixes()
{
    static const TPrefixDef defs[] = {
        {"Yobi", u"Yi", 8}, {"Zebi", u"Zi", 7}, {"Exbi", u"Ei", 6}, {"Pebi", u"Pi", 5}, {"Tebi", u"Ti", 4},
        {"Gibi", u"Gi", 3}, {"Mebi", u"Mi", 2}, {"Kibi", u"Ki", 1}, {"", u"", 0},
    };
    // This list ends at the empty prefix with factor 1, so values below 1 match nothing here.
    static const TPrefixList list = BuildList(1024, defs, int(std::size(defs)));
    return list;
}

QString QxMeasurementUtils::AdequatePrefix(const TPrefixList& AList, long double& AValue)
{
    for (const TPrefix& prefix : AList) {
        // Because the list runs largest-first, the first hit is the largest fitting prefix. For
        // example, 1500 on the metric list skips Yotta through Mega, stops at Kilo (1000 ≤ 1500)
        // and leaves 1.5 with symbol "k". Zero and negative values are below every factor and
        // never match.
        if (prefix.Value <= AValue) {
            AValue /= prefix.Value;
            return prefix.Symbol;
        }
    }
    return QString();
}

QString QxMeasurementUtils::AdequatePrefixEx(const TPrefixList& AList, long double AValue,
                                             const QString& AUnit, int APrecision)
{
    long double value = AValue;
    const QString symbol = AdequatePrefix(AList, value);
    if (APrecision == -1) {
        const long double magnitude = std::fabs(value);
        // The choice uses the scaled value, so 1.5 gives 2 decimals, 42 gives 1 and 512 gives 0. A
        // negative value is not scaled, so -5000 stays -5000 and gets 0 decimals.
        APrecision = magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0;
    }
    return Format(QStringLiteral("%.*f %s%s"), APrecision, value, symbol, AUnit);
}

QString QxMeasurementUtils::AdequateMetricPrefix(long double& AValue)
{
    return AdequatePrefix(MetricPrefixes(), AValue);
}

QString QxMeasurementUtils::AdequateBinaryPrefix(long double& AValue)
{
    return AdequatePrefix(BinaryPrefixes(), AValue);
}

QString QxMeasurementUtils::AdequateMetricPrefixEx(long double AValue, const QString& AUnit, int APrecision)
{
    return AdequatePrefixEx(MetricPrefixes(), AValue, AUnit, APrecision);
}

QString QxMeasurementUtils::AdequateBinaryPrefixEx(long double AValue, const QString& AUnit, int APrecision)
{
    return AdequatePrefixEx(BinaryPrefixes(), AValue, AUnit, APrecision);
}

// Locale-independent number text, rounding half away from zero and small integer and
// power functions.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// The run time's number and date format settings.
struct TFormatSettings
{
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QChar ListSeparator;
    QString CurrencyString;
    int CurrencyDecimals = 2;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    QStringList ShortMonthNames; // 12 entries, January first
    QStringList LongMonthNames;
    QStringList ShortDayNames; // 7 entries, Sunday first
    QStringList LongDayNames;

    // The settings of the calling thread's locale (the user's default locale).
    static TFormatSettings FromLocale();
};

// The run time's fixed-point currency: a signed 64-bit count of ten-thousandths.
struct Currency
{
    int64_t Scaled = 0;

    static Currency FromScaled(int64_t AValue)
    {
        Currency c;
        c.Scaled = AValue;
        return c;
    }
    // The nearest multiple of 1/10000 (halves to the even neighbour); NaN, infinity and
    // values outside the currency's range raise EInvalidOp.
    static Currency FromFloat(long double AValue);
    long double ToFloat() const { return static_cast<long double>(Scaled) / 10000.0L; }

    friend bool operator==(Currency A, Currency B) { return A.Scaled == B.Scaled; }
};

class TQxMath
{
public:
    TQxMath();

    // Invariant format: decimal point ".", thousands separator ","; everything else is
    // the locale's.
    const TFormatSettings& UniFormatSettings() const { return FFormatSettings; }

    // Shortest text that reads back to the same double, with "." as decimal point.
    // Fixed notation for decimal exponents from -4 up to 14, else "E" notation ("1E15",
    // "1.5E-7"). NaN and infinity raise EInvalidOp.
    QString UniFloatToStr(double AValue) const;
    // Reads [blanks] [sign] digits [. digits] [E [sign] digits] [blanks] with "." as
    // decimal point. Invalid text, or a value beyond the range of a double, raises
    // EConvertError.
    double UniStrToFloat(const QString& AValue) const;
    double UniStrToFloatDef(const QString& AValue, double ADefault) const;
    bool UniTryStrToFloat(const QString& AValue, double& AResult) const;

    // Rounds halves away from zero, exactly. NaN, infinity and values outside the 64-bit
    // range raise EInvalidOp.
    int64_t SimpleRound(long double AValue) const;
    int64_t CurrSimpleRound(Currency AValue) const;
    // Rounds halves away from zero to a multiple of 10 to the power ADigit. ADigit below
    // -3 returns the value, above 14 returns 0. A result beyond the currency's range
    // raises EIntOverflow.
    Currency CurrSimpleRoundTo(Currency AValue, int ADigit) const;

    // Fast approximation of 10 to the power AValue (a few percent off).
    float Pow10Approx(float AValue) const;

    long double Square(long double AValue) const { return AValue * AValue; }
    long double Cube(long double AValue) const { return AValue * AValue * AValue; }
    // ABase to the power 1/AExponent. An undefined result (a negative base with a root
    // that is not an integer power) raises EInvalidOp.
    long double Root(long double ABase, long double AExponent) const;
    long double SquareRoot(long double AValue) const;
    long double CubeRoot(long double AValue) const;

    // n(n+1)/2; a result beyond 32 bits raises EIntOverflow.
    uint32_t TriangularNumber(uint32_t AValue) const;
    // Sum of the decimal digits, negative for a negative value.
    int32_t DigitSum(int32_t AValue) const;
    int32_t DigitalRoot(int32_t AValue) const;
    uint32_t GCD(uint32_t A, uint32_t B) const;
    uint32_t GCD(const QList<uint32_t>& AValues) const;
    // a·b / GCD(a, b); 0 when either is 0; a result beyond 32 bits raises EIntOverflow.
    uint32_t LCM(uint32_t A, uint32_t B) const;
    uint32_t LCM(const QList<uint32_t>& AValues) const;
    bool IsPow2(uint32_t AValue) const { return AValue != 0 && (AValue & (AValue - 1)) == 0; }
    // The smallest power of two not below AValue (1 for 0); above 2^31 raises
    // EIntOverflow.
    uint32_t RoundToPow2(uint32_t AValue) const;

private:
    TFormatSettings FFormatSettings;
};

// The process-wide instance, created on the first call.
TQxMath& QxMath();

/*
 * Parses and formats geographic coordinates and measures the distance between two of them.
 * FromString upper-cases the text and reads latitude and longitude as groups of up to three
 * numbers (degrees, minutes, seconds) through ReadGroup and ReadNumber, then applies the sign of
 * any S or W. ToString turns a ground precision in metres into a count of decimals and renders
 * each value through ValueText. Distance uses the spherical central angle for gdmFast; for
 * gdmExact it uses the same angle on reduced latitudes, corrected by the flattening.
 */
#include "UQxGeographic.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxMath.h"
#include "UQxResStrings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kMeanEarthRadius = 6371008.771415059;  // metres
constexpr double kEquatorRadius = 6378137.0;            // WGS84, metres
constexpr double kFlattening = 0.0016764053323737405;   // f / 2 of WGS84
constexpr double kAxisRatio = 0.9966471893352525;       // 1 - f of WGS84
constexpr double kMetresPerDegree = 111319.49079327357; // at the equator

// Decides where number tokens begin and end: only ASCII digits, signs and the point count, so
// letters such as E or N never start or continue a number.
bool IsNumberChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

qsizetype FirstNumberChar(const QString& AText, qsizetype AFrom = 0)
{
    for (qsizetype i = AFrom; i < AText.size(); ++i) {
        if (IsNumberChar(AText.at(i)))
            return i;
    }
    return -1;
}

// Reads the number at the start of ARest and the separator after it (up to the next
// number character, trimmed); both are removed from ARest.
bool ReadNumber(QString& ARest, double& AValue, QString& ASeparator)
{
    // A token is the longest run of number characters, so "48-51" is one token that the invariant
    // parser then rejects; an empty token fails as well.
    qsizetype end = 0;
    while (end < ARest.size() && IsNumberChar(ARest.at(end)))
        ++end;
    if (end == 0 || !QxMath().UniTryStrToFloat(ARest.left(end), AValue))
        return false;
    // The separator runs to the next number character, or to the end when none follows, and
    // everything up to there is removed. Example: from "48°51'N" the value is 48, the separator
    // "°" and the rest "51'N".
    qsizetype next = FirstNumberChar(ARest, end);
    if (next < 0)
        next = ARest.size();
    ASeparator = ARest.mid(end, next - end).trimmed();
    ARest.remove(0, next);
    return true;
}

bool EndsGroup(const QString& ASeparator)
{
    for (const QChar c : ASeparator) {
        if (c == QLatin1Char('N') || c == QLatin1Char('E') || c == QLatin1Char('S') ||
            c == QLatin1Char('W') || c == QLatin1Char(','))
            return true;
    }
    return false;
}

// Degrees with optional minutes and seconds.
bool ReadGroup(QString& ARest, double& AValue)
{
    QString separator;
    if (!ReadNumber(ARest, AValue, separator))
        return false;
    // At most two more numbers follow, as minutes and seconds, and a separator holding a direction
    // letter or a comma ends the group early. Example: "48.85, 2.35" reads 48.85 with separator
    // "," and stops, leaving "2.35" for the longitude; "48°51'24"N" adds 51/60 and 24/3600 to give
    // about 48.8567.
    for (const double divisor : {60.0, 3600.0}) {
        if (ARest.isEmpty() || EndsGroup(separator))
            break;
        double part;
        if (!ReadNumber(ARest, part, separator))
            return false;
        AValue += part / divisor;
    }
    return true;
}

QString Fixed(double AValue, int ADecimals)
{
    return QString::asprintf("%.*f", ADecimals, AValue);
}

QString ValueText(double AValue, TQxGeoStringNotation ANotation, int ADecimals, const QString& ASeparator,
                  bool ASkipLastUnit)
{
    // The sign is written once in front and only the magnitude is split, so -48.5 in minutes with
    // a space separator and no decimals gives "-48° 30′" rather than a negative minutes part.
    QString text;
    if (AValue < 0) {
        text = QStringLiteral("-");
        AValue = -AValue;
    }
    const QChar degree(0x00B0), minute(0x2032), second(0x2033);
    switch (ANotation) {
    case gsnDegrees:
        text += Fixed(AValue, ADecimals) + degree;
        break;
    case gsnMinutes: {
        const double whole = std::trunc(AValue);
        text += Fixed(whole, 0) + degree + ASeparator + Fixed((AValue - whole) * 60.0, ADecimals) + minute;
        break;
    }
    case gsnSeconds: {
        const double whole = std::trunc(AValue);
        // Example: 2.3522 gives whole degree 2, minutes 21.132, whole minutes 21 and seconds 7.92.
        const double minutes = (AValue - whole) * 60.0;
        const double wholeMinutes = std::trunc(minutes);
        text += Fixed(whole, 0) + degree + ASeparator + Fixed(wholeMinutes, 0) + minute + ASeparator +
                Fixed((minutes - wholeMinutes) * 60.0, ADecimals) + second;
        break;
    }
    }
    // Removes the last unit sign (degree, minute or second), which is always the final character
    // appended by the switch.
    if (ASkipLastUnit)
        text.chop(1);
    return text;
}

bool SameValue(double A, double B)
{
    // Tolerance is 1e-12 of the smaller magnitude, never below an absolute 1e-12: 50 and
    // 50.00000000001 differ by 1e-11 against an epsilon of 5e-11 and count as equal.
    const double epsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
    return std::fabs(A - B) <= epsilon;
}

// Central angle between two latitudes with the longitude difference ADeltaLambda.
double CentralAngle(double APhi1, double APhi2, double ADeltaLambda)
{
    // Spherical law of cosines on angles in radians; the result lies in 0..pi.
    const double cosine =
        std::sin(APhi1) * std::sin(APhi2) + std::cos(APhi1) * std::cos(APhi2) * std::cos(ADeltaLambda);
    // Rounding can push the cosine of (almost) equal points beyond 1.
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

} // namespace

TQxGeoCoord TQxGeoCoord::Create(TQxDecimalDegree ALatitude, TQxDecimalDegree ALongitude)
{
    TQxGeoCoord coord;
    coord.Latitude = ALatitude;
    coord.Longitude = ALongitude;
    return coord;
}

TQxGeoCoord TQxGeoCoord::Create(const QString& ACoord)
{
    TQxGeoCoord coord;
    // Unlike FromString, failure raises EConvertError with the text in the message, so a partly
    // set coordinate never reaches the caller.
    if (!coord.FromString(ACoord))
        throw EConvertError(Format(SQxInvalidCoordinate(), ACoord));
    return coord;
}

bool TQxGeoCoord::FromString(const QString& ACoord)
{
    // Any exception raised while parsing counts as unreadable text and gives false.
    try {
        // Upper-casing can change the length ("ß" becomes "SS"): the number is looked for
        // in the text that is parsed.
        const QString upper = ACoord.toUpper();
        const qsizetype first = FirstNumberChar(upper);
        if (first < 0)
            return false;
        // The direction letters are searched in the whole text, not per value, so one S makes the
        // latitude south wherever it stands; both factors are applied only after both groups were
        // read.
        const double latitudeFactor = upper.contains(QLatin1Char('S')) ? -1.0 : 1.0;
        const double longitudeFactor = upper.contains(QLatin1Char('W')) ? -1.0 : 1.0;
        // Parsing starts at the first number character, so leading text such as a label is
        // skipped.
        QString rest = upper.mid(first);
        if (!ReadGroup(rest, Latitude))
            return false;
        if (!ReadGroup(rest, Longitude))
            return false;
        Latitude *= latitudeFactor;
        Longitude *= longitudeFactor;
        return true;
    } catch (...) {
        return false;
    }
}

QString TQxGeoCoord::ToString(TQxGeoStringNotation ANotation, double APrecision,
                              TQxGeoStringOptions AOptions) const
{
    // With gsoCompact no space goes between units or before the direction letters; the ", "
    // between latitude and longitude stays.
    const QString separator = AOptions.testFlag(gsoCompact) ? QString() : QStringLiteral(" ");
    double latitude = Latitude, longitude = Longitude;
    QString latitudeDirection, longitudeDirection;
    // Directions replace the sign: absolute values are formatted and the letter carries the
    // hemisphere; with gsoNoDirections the minus sign stays in the text.
    if (!AOptions.testFlag(gsoNoDirections)) {
        latitudeDirection = separator + (latitude < 0 ? QStringLiteral("S") : QStringLiteral("N"));
        longitudeDirection = separator + (longitude < 0 ? QStringLiteral("W") : QStringLiteral("E"));
        latitude = std::fabs(latitude);
        longitude = std::fabs(longitude);
    }
    // Decimals follow from how many steps of APrecision metres fit into one unit of the last
    // field. Example: APrecision 1 with gsnDegrees gives log10(111319.49) ≈ 5.05, so 5 decimals;
    // with gsnSeconds the ratio is 111319.49 / 3600 ≈ 30.92, log10 ≈ 1.49, so 1 decimal. A ratio
    // below 1 gives 0 decimals.
    int decimals = 0;
    if (APrecision > 0) {
        double unit = APrecision;
        if (ANotation == gsnMinutes)
            unit *= 60.0;
        else if (ANotation == gsnSeconds)
            unit *= 3600.0;
        const double ratio = kMetresPerDegree / unit;
        decimals = int(QxMath().SimpleRound(std::log10(std::max(ratio, 1.0))));
    }
    const bool skip = AOptions.testFlag(gsoSkipLastUnit);
    return ValueText(latitude, ANotation, decimals, separator, skip) + latitudeDirection +
           QStringLiteral(", ") + ValueText(longitude, ANotation, decimals, separator, skip) +
           longitudeDirection;
}

bool TQxGeoCoord::Equals(const TQxGeoCoord& ACoord) const
{
    return SameValue(Latitude, ACoord.Latitude) && SameValue(Longitude, ACoord.Longitude);
}

double TQxGeoCoord::Distance(const TQxGeoCoord& ACoord, TQxGeoDistanceMethod AMethod) const
{
    // The arc cosine of a rounded cosine is not exactly 0 for equal positions.
    if (Latitude == ACoord.Latitude && Longitude == ACoord.Longitude)
        return 0;
    const double phi1 = Latitude * kDegToRad, phi2 = ACoord.Latitude * kDegToRad;
    // The longitude difference is not reduced to -180..180; the cosine in CentralAngle makes any
    // multiple of 360 irrelevant.
    const double deltaLambda = (ACoord.Longitude - Longitude) * kDegToRad;
    if (AMethod == gdmFast)
        return CentralAngle(phi1, phi2, deltaLambda) * kMeanEarthRadius;

    // gdmExact replaces geodetic latitudes with reduced latitudes on the ellipsoid, then corrects
    // the central angle with Lambert's two terms and scales by the equatorial radius.
    const double beta1 = std::atan(kAxisRatio * std::tan(phi1));
    const double beta2 = std::atan(kAxisRatio * std::tan(phi2));
    const double sigma = CentralAngle(beta1, beta2, deltaLambda);
    // Both correction terms divide by functions of sigma, so a zero angle returns before them.
    if (sigma == 0)
        return 0;
    const double p = (beta1 + beta2) / 2, q = (beta2 - beta1) / 2;
    const double sinP = std::sin(p), cosP = std::cos(p), sinQ = std::sin(q), cosQ = std::cos(q);
    const double cosHalf = std::cos(sigma / 2), sinHalf = std::sin(sigma / 2);
    // At antipodes the first correction's denominator vanishes; the term is left out.
    const double denominatorX = cosHalf * cosHalf, denominatorY = sinHalf * sinHalf;
    const double x =
        denominatorX == 0 ? 0 : (sigma - std::sin(sigma)) * sinP * sinP * cosQ * cosQ / denominatorX;
    const double y =
        denominatorY == 0 ? 0 : (sigma + std::sin(sigma)) * cosP * cosP * sinQ * sinQ / denominatorY;
    return kEquatorRadius * (sigma - kFlattening * (x + y));
}

// A position on the earth in decimal degrees: text in degrees, minutes and seconds with
// the directions N, S, E, W, and distances on a sphere or on the WGS84 ellipsoid.
#pragma once

#include <QFlags>
#include <QString>

using TQxDecimalDegree = double;

enum TQxGeoStringNotation
{
    gsnDegrees,
    gsnMinutes,
    gsnSeconds
};

enum TQxGeoStringOption
{
    gsoCompact = 0x1,
    gsoSkipLastUnit = 0x2,
    gsoNoDirections = 0x4
};
Q_DECLARE_FLAGS(TQxGeoStringOptions, TQxGeoStringOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxGeoStringOptions)

enum TQxGeoDistanceMethod
{
    gdmFast,
    gdmExact
};

struct TQxGeoCoord
{
    TQxDecimalDegree Latitude = 0;  // north positive
    TQxDecimalDegree Longitude = 0; // east positive

    static TQxGeoCoord Create(TQxDecimalDegree ALatitude, TQxDecimalDegree ALongitude);
    // Text that FromString cannot read raises EConvertError.
    static TQxGeoCoord Create(const QString& ACoord);

    // Reads latitude and longitude, each as degrees with optional minutes and seconds;
    // "S" and "W" anywhere in the text make the values south and west. False when the
    // text cannot be read (the fields may then be partly set).
    bool FromString(const QString& ACoord);
    // APrecision: the ground resolution in metres that the last unit should show (0: no
    // decimals).
    QString ToString(TQxGeoStringNotation ANotation, double APrecision,
                     TQxGeoStringOptions AOptions = {}) const;
    // Both fields equal within a relative tolerance of 1e-12.
    bool Equals(const TQxGeoCoord& ACoord) const;
    // Metres: gdmFast on a sphere of the earth's mean radius, gdmExact by Lambert's
    // formula on the WGS84 ellipsoid. Equal positions give 0.
    double Distance(const TQxGeoCoord& ACoord, TQxGeoDistanceMethod AMethod = gdmFast) const;
};

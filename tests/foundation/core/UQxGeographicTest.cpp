#include "UQxGeographic.h"
#include "TestSupport.h"
#include "UQxResStrings.h"

#include <QProcess>
#include <QRandomGenerator>

#include <cmath>
#include <vector>

namespace {

// Runs a Python program from Debian's interpreter with the given input; returns its
// output lines.
QStringList RunPython(const QString& AProgram, const QString& AInput)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c", AProgram});
    if (!python.waitForStarted(60000))
        return {};
    python.write(AInput.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(60000);
    if (python.exitCode() != 0)
        ADD_FAILURE() << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(TQxGeoCoord, FromString)
{
    struct Case
    {
        const char* text;
        bool ok;
        double latitude;
        double longitude;
    };
    const Case cases[] = {
        {"48°08'14\"S, 11°34'31\"W", true, -(48 + 8 / 60.0 + 14 / 3600.0), -(11 + 34 / 60.0 + 31 / 3600.0)},
        {"48°08'14\"N, 11°34'31\"E", true, 48 + 8 / 60.0 + 14 / 3600.0, 11 + 34 / 60.0 + 31 / 3600.0},
        {"N 48.137 E 11.575", true, 48.137, 11.575},
        {"-33.9, 18.4", true, -33.9, 18.4},
        {"48 30 n, 11 15 e", true, 48.5, 11.25},
        {"  52.52,13.405", true, 52.52, 13.405},
        // Upper-casing makes "ß" two letters: the number is found in the upper-cased text
        // (and its "S" makes the latitude south).
        {"Maßstab 48.5 N, 11.2 E", true, -48.5, 11.2},
        {"\xEF\xAC\x81x 48.5 N, 11.2 E", true, 48.5, 11.2}, // the ligature "fi" becomes "FI"
        {"48.5 11.2", false, 0, 0},                         // the blank does not end the latitude
        {"no numbers", false, 0, 0},
        {"48.1.2, 11", false, 0, 0}, // no valid number
        {"48,", false, 0, 0},        // no longitude
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        TQxGeoCoord coord;
        EXPECT_EQ(coord.FromString(QString::fromUtf8(c.text)), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(coord.Latitude, c.latitude, 1e-12) << c.text;
            EXPECT_NEAR(coord.Longitude, c.longitude, 1e-12) << c.text;
        }
    }
    EXPECT_QX_THROW_MSG(TQxGeoCoord::Create(QStringLiteral("48.5 11.2")), EConvertError,
                        "\"48.5 11.2\" ist keine gültige geographische Koordinate.");
    EXPECT_DOUBLE_EQ(TQxGeoCoord::Create(QStringLiteral("1, 2")).Longitude, 2);
}

TEST(TQxGeoCoord, ToString)
{
    struct Case
    {
        double latitude, longitude;
        TQxGeoStringNotation notation;
        double precision;
        TQxGeoStringOptions options;
        const char* expected;
    };
    const Case cases[] = {
        {48.1372, 11.5753, gsnSeconds, 30, {}, "48° 8′ 14″ N, 11° 34′ 31″ E"},
        {48.1372, 11.5753, gsnSeconds, 30, gsoCompact, "48°8′14″N, 11°34′31″E"},
        {48.1372, 11.5753, gsnSeconds, 30, gsoCompact | gsoSkipLastUnit, "48°8′14N, 11°34′31E"},
        {-33.9, 18.4, gsnDegrees, 0, gsoNoDirections, "-34°, 18°"},
        {-33.9, -18.4, gsnDegrees, 0, {}, "34° S, 18° W"},
        {-33.9, 18.4, gsnMinutes, 0, gsoNoDirections, "-33° 54′, 18° 24′"},
        // 1 m resolution: 111319 / 1 per degree -> 5 decimals; per minute 1855 -> 3.
        {48.1372, 11.5753, gsnDegrees, 1, gsoCompact, "48.13720°N, 11.57530°E"},
        {48.1372, 11.5753, gsnMinutes, 1, gsoCompact, "48°8.232′N, 11°34.518′E"},
        // A resolution coarser than the unit: no decimals.
        {48.1372, 11.5753, gsnDegrees, 500000, gsoCompact, "48°N, 12°E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TQxGeoCoord::Create(c.latitude, c.longitude).ToString(c.notation, c.precision, c.options),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
    // Text written with directions reads back.
    const TQxGeoCoord coord = TQxGeoCoord::Create(-12.3456, 98.7654);
    TQxGeoCoord back;
    ASSERT_TRUE(back.FromString(coord.ToString(gsnSeconds, 0.01, {})));
    EXPECT_NEAR(back.Latitude, coord.Latitude, 1e-6);
    EXPECT_NEAR(back.Longitude, coord.Longitude, 1e-6);
}

TEST(TQxGeoCoord, Equals)
{
    const TQxGeoCoord a = TQxGeoCoord::Create(48.1, 11.5);
    EXPECT_TRUE(a.Equals(TQxGeoCoord::Create(48.1 + 1e-14, 11.5)));
    EXPECT_FALSE(a.Equals(TQxGeoCoord::Create(48.1 + 1e-9, 11.5)));
    EXPECT_FALSE(a.Equals(TQxGeoCoord::Create(48.1, -11.5)));
    EXPECT_TRUE(TQxGeoCoord::Create(0, 0).Equals(TQxGeoCoord::Create(1e-13, -1e-13)));
}

TEST(TQxGeoCoord, DistanceOfEqualPositionsIsZero)
{
    for (const TQxGeoCoord& p : {TQxGeoCoord::Create(48.1372, 11.5753), TQxGeoCoord::Create(0, 0),
                                 TQxGeoCoord::Create(-89.9, 179.9), TQxGeoCoord::Create(0.1, 0.2)}) {
        EXPECT_EQ(p.Distance(p, gdmFast), 0) << p.Latitude;
        EXPECT_EQ(p.Distance(p, gdmExact), 0) << p.Latitude;
    }
    // Antipodes give a finite distance.
    EXPECT_TRUE(
        std::isfinite(TQxGeoCoord::Create(10, 20).Distance(TQxGeoCoord::Create(-10, -160), gdmExact)));
    EXPECT_NEAR(TQxGeoCoord::Create(0, 0).Distance(TQxGeoCoord::Create(0, 180), gdmFast),
                M_PI * 6371008.771415059, 1e-6);
}

// Lambert's formula against GeographicLib's geodesics on WGS84, and the spherical
// distance against the same within the sphere's error.
TEST(TQxGeoCoord, DistancesAgreeWithGeographicLib)
{
    std::vector<std::pair<TQxGeoCoord, TQxGeoCoord>> pairs = {
        {TQxGeoCoord::Create(48.1372, 11.5753), TQxGeoCoord::Create(52.5200, 13.4050)}, // Munich - Berlin
        {TQxGeoCoord::Create(51.4778, -0.0015),
         TQxGeoCoord::Create(40.7128, -74.0060)}, // Greenwich - New York
        {TQxGeoCoord::Create(-33.8688, 151.2093), TQxGeoCoord::Create(35.6762, 139.6503)}, // Sydney - Tokyo
        {TQxGeoCoord::Create(0, 0), TQxGeoCoord::Create(0, 1)},
        {TQxGeoCoord::Create(0, 0), TQxGeoCoord::Create(1, 0)},
        {TQxGeoCoord::Create(89, 0), TQxGeoCoord::Create(89, 180)},
        {TQxGeoCoord::Create(48.1, 11.5), TQxGeoCoord::Create(48.1001, 11.5001)},
    };
    QRandomGenerator random(20240607);
    for (int i = 0; i < 40; ++i) {
        const TQxGeoCoord a = TQxGeoCoord::Create(random.bounded(160.0) - 80, random.bounded(360.0) - 180);
        // Keep clear of antipodes, where Lambert's formula is not meant to be used.
        const TQxGeoCoord b =
            TQxGeoCoord::Create(std::clamp(a.Latitude + random.bounded(100.0) - 50, -80.0, 80.0),
                                a.Longitude + random.bounded(120.0) - 60);
        pairs.push_back({a, b});
    }
    QString input;
    for (const auto& [a, b] : pairs)
        input +=
            QString::asprintf("%.10f %.10f %.10f %.10f\n", a.Latitude, a.Longitude, b.Latitude, b.Longitude);
    const QStringList lines = RunPython("import sys\n"
                                        "from geographiclib.geodesic import Geodesic\n"
                                        "for line in sys.stdin:\n"
                                        "    a, b, c, d = map(float, line.split())\n"
                                        "    print(repr(Geodesic.WGS84.Inverse(a, b, c, d)['s12']))\n",
                                        input);
    ASSERT_EQ(lines.size(), qsizetype(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const double reference = lines[qsizetype(i)].toDouble();
        const auto& [a, b] = pairs[i];
        // Lambert: within 15 m and 1e-5 of the distance for the distances used here.
        EXPECT_NEAR(a.Distance(b, gdmExact), reference, std::max(15.0, reference * 1e-5))
            << a.Latitude << "," << a.Longitude << " -> " << b.Latitude << "," << b.Longitude;
        // A sphere is off by at most about half a percent.
        EXPECT_NEAR(a.Distance(b, gdmFast), reference, std::max(1.0, reference * 0.006)) << i;
    }
}

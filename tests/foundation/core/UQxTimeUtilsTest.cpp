/*
 * Tests date-time helpers on TDateTime day counts, where day 0 is 1899-12-30 and the fraction is
 * the time of day. The helpers cover Unix seconds, local-to-UTC conversion, bias text, whole years
 * between dates, runtime text, the moon phase, and sunrise and sunset. TTimeZone sets TZ for a
 * scope so local-time results are fixed. RunPython pipes input lines to python3 with the ephem
 * library and returns its output lines as reference values for the astronomical functions.
 */
#include "UQxTimeUtils.h"
#include "TestSupport.h"

#include <QProcess>

#include <cmath>
#include <ctime>

namespace {

// Runs the test with the process's local time zone set to AZone.
class TTimeZone
{
public:
    // The old TZ is saved, and tzset makes the C library read the new value.
    explicit TTimeZone(const char* AZone) : FOld(qgetenv("TZ"))
    {
        qputenv("TZ", AZone);
        tzset();
    }
    ~TTimeZone()
    {
        // A null saved value means TZ was unset, so it is unset again rather than set empty.
        if (FOld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", FOld);
        tzset();
    }

private:
    QByteArray FOld;
};

QStringList RunPython(const QString& AProgram, const QString& AInput)
{
    QProcess python;
    // If python3 cannot be started, an empty list is returned and the callers' size checks fail.
    python.start("/usr/bin/python3", {"-c", AProgram});
    if (!python.waitForStarted(60000))
        return {};
    python.write(AInput.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(60000);
    // A non-zero exit adds a failure carrying python's error output.
    if (python.exitCode() != 0)
        ADD_FAILURE() << python.readAllStandardError().toStdString();
    // Empty lines are skipped so that the final newline adds no entry.
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// One minute as a fraction of a day (1/1440).
constexpr double kMinute = 1.0 / 1440.0;

} // namespace

TEST(QxTimeUtils, DayCounts)
{
    // Day 25569 is 1970-01-01; 18:00 on day 0 is 0.75.
    EXPECT_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 18), 0.75);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6), -1.25); // the fraction counts forward
    EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC)), 36526.5);
    // -1.25 is day -1 plus 6 hours: -86400000 + 21600000 ms.
    EXPECT_EQ(DateTimeToMilliseconds(-1.25), -86400000 + 6 * 3600000);
    EXPECT_EQ(MillisecondsToDateTime(-86400000 + 6 * 3600000), -1.25);
    // NaN raises EInvalidOp, and an impossible date such as 30 February raises EConvertError.
    EXPECT_THROW(DateTimeToMilliseconds(std::nan("")), EInvalidOp);
    EXPECT_THROW(EncodeDateTime(2021, 2, 30), EConvertError);
}

TEST(QxTimeUtils, UnixSeconds)
{
    struct Case
    {
        TDateTime utc;
        int64_t unix;
    };
    // The list includes 2^31 seconds, just past the 32-bit signed range, and two dates before day
    // 0, so 64-bit values and negative day counts are both covered.
    const Case cases[] = {
        {EncodeDateTime(1970, 1, 1, 0, 0, 1), 1},
        {EncodeDateTime(1969, 12, 31, 23, 59, 59), -1},
        {EncodeDateTime(1970, 1, 2), 86400},
        {EncodeDateTime(2038, 1, 19, 3, 14, 8), 2147483648LL},
        {EncodeDateTime(1899, 12, 29, 6), -2209161600LL - 18 * 3600},
        {EncodeDateTime(1601, 1, 1), -11644473600LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QxTimeUtils::UTCTimeToUnix(c.utc), c.unix) << c.unix;
        EXPECT_EQ(QxTimeUtils::UnixToUTCTime(c.unix), c.utc) << c.unix;
    }
    // Parts of a second are cut towards the epoch.
    EXPECT_EQ(QxTimeUtils::UTCTimeToUnix(EncodeDateTime(1970, 1, 1, 0, 0, 1, 999)), 1);
    // 23:59:58.001 lies 1.999 s before the epoch and is cut to -1, not -2.
    EXPECT_EQ(QxTimeUtils::UTCTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 58, 1)), -1);
    // INT64_MAX seconds lies beyond the range of day counts, so it raises.
    EXPECT_THROW(QxTimeUtils::UnixToUTCTime(INT64_MAX), ERangeError);
}

TEST(QxTimeUtils, LocalTimeUsesTheOffsetOfTheDateConverted)
{
    TTimeZone zone("Europe/Berlin");
    struct Case
    {
        TDateTime local;
        TDateTime utc;
    };
    // Berlin is UTC+2 in summer and UTC+1 otherwise. 01:59 on the October change night is still
    // summer time, while 03:00 already uses the standard offset.
    const Case cases[] = {
        {EncodeDateTime(2021, 7, 1, 12), EncodeDateTime(2021, 7, 1, 10)}, // summer time
        {EncodeDateTime(2021, 1, 1, 12), EncodeDateTime(2021, 1, 1, 11)}, // standard time
        {EncodeDateTime(2021, 1, 1, 0, 30), EncodeDateTime(2020, 12, 31, 23, 30)},
        {EncodeDateTime(2021, 10, 31, 1, 59), EncodeDateTime(2021, 10, 30, 23, 59)},
        {EncodeDateTime(2021, 10, 31, 3, 0), EncodeDateTime(2021, 10, 31, 2, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(QxTimeUtils::LocalTimeToUTC(c.local), c.utc, 1e-9) << c.local;
        EXPECT_NEAR(QxTimeUtils::UTCToLocalTime(c.utc), c.local, 1e-9) << c.local;
        EXPECT_EQ(QxTimeUtils::LocalTimeToUnix(c.local), QxTimeUtils::UTCTimeToUnix(c.utc));
        EXPECT_NEAR(QxTimeUtils::UnixToLocalTime(QxTimeUtils::UTCTimeToUnix(c.utc)), c.local, 1e-9);
    }
    // 2021-07-01 12:00 in Berlin is 10:00 UTC, which is 1625133600 seconds.
    EXPECT_EQ(QxTimeUtils::LocalTimeToUnix(EncodeDateTime(2021, 7, 1, 12)), 1625133600);
    // A local time skipped by the clock change converts with the offset before it.
    EXPECT_NEAR(QxTimeUtils::LocalTimeToUTC(EncodeDateTime(2021, 3, 28, 2, 30)),
                EncodeDateTime(2021, 3, 28, 1, 30), 1e-9);

    // The bias for the current moment is +1 h or +2 h depending on the season the test runs in.
    const double now = QxTimeUtils::GetLocalUTCBias();
    EXPECT_TRUE(std::fabs(now - 1 / 24.0) < 1e-12 || std::fabs(now - 2 / 24.0) < 1e-12) << now;
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetLocalUTCBiasAt(EncodeDateTime(2021, 7, 1)), 2 / 24.0);

    // The nested zone is destroyed first, restoring Berlin before the outer object restores the
    // original TZ. Kolkata checks a half-hour offset of 5.5 h.
    TTimeZone india("Asia/Kolkata");
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetLocalUTCBias(), 5.5 / 24.0);
}

TEST(QxTimeUtils, UTCBiasToString)
{
    struct Case
    {
        double bias;
        const char* text;
    };
    // Only whole hours are shown, cut towards zero (5.5 gives +5 and -9.5 gives -9), and a zero
    // bias shows without a sign.
    for (const Case& c : {Case{0, "UTC"}, Case{-2 / 24.0, "UTC-2"}, Case{1 / 24.0, "UTC+1"},
                          Case{5.5 / 24.0, "UTC+5"}, Case{-9.5 / 24.0, "UTC-9"}, Case{14 / 24.0, "UTC+14"}})
        EXPECT_EQ(QxTimeUtils::UTCBiasToString(c.bias), c.text) << c.bias;
}

TEST(QxTimeUtils, YearsBetween)
{
    // Only full years count, whichever date comes first: one day short of ten years gives 9, the
    // time of day does not matter, and 2023-03-01 to 2024-02-28 gives 0.
    EXPECT_EQ(QxTimeUtils::YearsBetween(EncodeDateTime(2020, 3, 1), EncodeDateTime(2010, 3, 2)), 9);
    EXPECT_EQ(QxTimeUtils::YearsBetween(EncodeDateTime(2020, 3, 2), EncodeDateTime(2010, 3, 2)), 10);
    EXPECT_EQ(QxTimeUtils::YearsBetween(EncodeDateTime(2010, 3, 2), EncodeDateTime(2020, 3, 2, 23)), 10);
    EXPECT_EQ(QxTimeUtils::YearsBetween(EncodeDateTime(2024, 2, 28), EncodeDateTime(2023, 2, 28)), 1);
    EXPECT_EQ(QxTimeUtils::YearsBetween(EncodeDateTime(2024, 2, 28), EncodeDateTime(2023, 3, 1)), 0);
}

TEST(QxTimeUtils, SecondsToRuntimeString)
{
    struct Case
    {
        int64_t seconds;
        const char* text;
    };
    // Hours and minutes are shown once there is at least one hour, otherwise minutes and seconds.
    // Hours are not folded into days (25 h), a count of 1 takes the singular unit, and the minus
    // sign appears only on the first number.
    const Case cases[] = {
        {3725, "1 Stunde und 2 Minuten"},   {59, "0 Minuten und 59 Sekunden"},
        {90061, "25 Stunden und 1 Minute"}, {0, "0 Minuten und 0 Sekunden"},
        {61, "1 Minute und 1 Sekunde"},     {7200, "2 Stunden und 0 Minuten"},
        {-61, "-1 Minute und 1 Sekunde"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QxTimeUtils::SecondsToRuntimeString(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(QxTimeUtils, MoonPhase)
{
    // The phase times the step count is rounded and the top step wraps to 0: 0.97·8 = 7.76 rounds
    // to 8 and becomes 0, 0.0625·8 = 0.5 rounds to 1, and 0.3·4 = 1.2 gives 1. A step count of 0
    // raises EDivByZero.
    EXPECT_EQ(QxTimeUtils::ApproximateMoonPhase(0.97, 8), 0);
    EXPECT_EQ(QxTimeUtils::ApproximateMoonPhase(0.5, 8), 4);
    EXPECT_EQ(QxTimeUtils::ApproximateMoonPhase(0.0625, 8), 1); // halves away from zero
    EXPECT_EQ(QxTimeUtils::ApproximateMoonPhase(0.3, 4), 1);
    EXPECT_THROW(QxTimeUtils::ApproximateMoonPhase(0.3, 0), EDivByZero);

    TTimeZone zone("Europe/Berlin");
    // The reference new moon, given in local time.
    const double reference = QxTimeUtils::GetMoonPhase(QxTimeUtils::UTCToLocalTime(40133.8012268519));
    // The phase at the reference may land just above 0 or just below 1, so the distance to the
    // nearer end is checked.
    EXPECT_LT(std::min(reference, 1 - reference), 1e-9); // up to the millisecond of the day count
    // Half the mean synodic month of 29.530588 days after the reference, the phase must be 0.5.
    EXPECT_NEAR(QxTimeUtils::GetMoonPhase(QxTimeUtils::UTCToLocalTime(40133.8012268519 + 29.530588 / 2)), 0.5,
                1e-9);
    // Before the reference the fraction still lies in [0, 1).
    const double before = QxTimeUtils::GetMoonPhase(EncodeDateTime(1990, 5, 1));
    EXPECT_GE(before, 0);
    EXPECT_LT(before, 1);

    // Against PyEphem's new moons: the mean synodic month stays within a day of them.
    QString input;
    QList<TDateTime> dates;
    // Every fourth year from 1995 to 2035, in months 1, 6 and 11, with the day and hour varied by
    // year and month.
    for (int year = 1995; year <= 2035; year += 4) {
        for (int month = 1; month <= 12; month += 5) {
            const TDateTime utc = EncodeDateTime(year, month, 7 + year % 13, (year * month) % 24);
            dates << utc;
            input += DateTimeToQDateTime(utc, Qt::UTC).toString("yyyy/MM/dd HH:mm:ss\n");
        }
    }
    // Prints the fraction of the lunation elapsed since the previous new moon, the same quantity
    // GetMoonPhase returns.
    const QStringList phases = RunPython("import sys, ephem\n"
                                         "for line in sys.stdin:\n"
                                         "    d = ephem.Date(line.strip())\n"
                                         "    p = ephem.previous_new_moon(d)\n"
                                         "    n = ephem.next_new_moon(d)\n"
                                         "    print(repr((d - p) / (n - p)))\n",
                                         input);
    ASSERT_EQ(phases.size(), dates.size());
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const double ours = QxTimeUtils::GetMoonPhase(QxTimeUtils::UTCToLocalTime(dates[i]));
        double difference = std::fabs(ours - phases[i].toDouble());
        // Phases wrap at 1, so 0.99 and 0.01 are 0.02 apart.
        difference = std::min(difference, 1 - difference);
        // The bound 0.035 of a month is about 0.035 × 29.53 ≈ 1.03 days.
        EXPECT_LT(difference, 0.035) << DateTimeToQDateTime(dates[i]).toString().toStdString();
    }
}

TEST(QxTimeUtils, SunriseAndSunsetAgreeWithPyEphem)
{
    TTimeZone zone("Europe/Berlin");
    struct Place
    {
        double latitude, longitude;
    };
    // The places cover both hemispheres, the equator, and a latitude above 60°, which gets the
    // wider tolerance.
    const Place places[] = {{48.137, 11.575}, {53.55, 9.99},   {-0.18, -78.47}, {-33.87, 151.21},
                            {64.15, -21.94},  {40.71, -74.01}, {35.68, 139.65}, {0, 0}};
    QString input;
    QList<std::pair<Place, TDateTime>> cases;
    for (const Place& place : places) {
        for (int month = 1; month <= 12; month += 2) {
            const TDateTime date = EncodeDateTime(2024, month, 15);
            cases.append({place, date});
            input += QString::asprintf("%.6f %.6f 2024/%02d/15\n", place.latitude, place.longitude, month);
        }
    }
    // Rising and setting of the sun's upper limb with standard refraction around the
    // local noon, in days from 00:00 UTC of the date.
    const QStringList lines = RunPython("import sys, ephem\n"
                                        "for line in sys.stdin:\n"
                                        "    lat, lon, day = line.split()\n"
                                        "    o = ephem.Observer()\n"
                                        "    o.lat, o.lon = lat, lon\n"
                                        "    o.pressure = 0\n"
                                        "    o.horizon = '-0:50'\n"
                                        "    midnight = ephem.Date(day)\n"
                                        "    o.date = midnight + 0.5 - float(lon) / 360\n"
                                        "    s = ephem.Sun()\n"
                                        "    rise = o.previous_rising(s)\n"
                                        "    sett = o.next_setting(s)\n"
                                        "    print(repr(rise - midnight), repr(sett - midnight))\n",
                                        input);
    ASSERT_EQ(lines.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const auto& [place, date] = cases[i];
        // Field 0 is the rising and field 1 the setting, in days from 00:00 UTC of the date.
        const QStringList reference = lines[i].split(' ');
        const TQxGeoCoord coord = TQxGeoCoord::Create(place.latitude, place.longitude);
        // The functions return local times, so the bias at local noon of the date is subtracted to
        // compare in UTC.
        const double bias = QxTimeUtils::GetLocalUTCBiasAt(date + 0.5);
        const double sunrise = QxTimeUtils::GetSunriseTime(coord, date) - bias;
        const double sunset = QxTimeUtils::GetSunsetTime(coord, date) - bias;
        // The formula is an approximation: within a few minutes at these latitudes.
        const double tolerance = (std::fabs(place.latitude) > 60 ? 12 : 5) * kMinute;
        EXPECT_NEAR(sunrise, reference[0].toDouble(), tolerance) << place.latitude << " month " << i % 6;
        EXPECT_NEAR(sunset, reference[1].toDouble(), tolerance) << place.latitude << " month " << i % 6;
        // The day length must equal the sunset minus the sunrise computed above.
        EXPECT_NEAR(QxTimeUtils::GetDayLength(coord, date), sunset - sunrise, 1e-12);
    }
}

TEST(QxTimeUtils, SunInPolarDayAndNightAndAtTheEquinox)
{
    // With UTC as local time, results are compared without a bias.
    TTimeZone zone("UTC");
    const TQxGeoCoord tromso = TQxGeoCoord::Create(69.65, 0);
    const TDateTime summer = EncodeDateTime(2024, 6, 21), winter = EncodeDateTime(2024, 12, 21);
    // Polar day gives a day length of 1, with sunrise at the start and sunset at the end of the
    // date. Polar night gives length 0, with sunrise equal to sunset.
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetDayLength(tromso, summer), 1.0);
    EXPECT_NEAR(QxTimeUtils::GetSunriseTime(tromso, summer), 0, 5 * kMinute);
    EXPECT_NEAR(QxTimeUtils::GetSunsetTime(tromso, summer), 1, 5 * kMinute);
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetDayLength(tromso, winter), 0.0);
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetSunriseTime(tromso, winter), QxTimeUtils::GetSunsetTime(tromso, winter));
    // At the poles themselves.
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetDayLength(TQxGeoCoord::Create(90, 0), summer), 1.0);
    EXPECT_DOUBLE_EQ(QxTimeUtils::GetDayLength(TQxGeoCoord::Create(-90, 0), summer), 0.0);

    // Near the equinox at the equator the day lasts about 12 hours.
    EXPECT_NEAR(QxTimeUtils::GetDayLength(TQxGeoCoord::Create(0, 0), EncodeDateTime(2024, 3, 20)), 0.5,
                10 * kMinute);
}

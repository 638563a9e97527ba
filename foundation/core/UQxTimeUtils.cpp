#include "UQxTimeUtils.h"

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxMath.h"
#include "UQxResStrings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kEpochMs = 25569 * kMsPerDay;
constexpr double kDegToRad = 0.017453292519943295;
// About 3 million years either way: far beyond any calendar date, well within 64 bits
// of milliseconds.
constexpr int64_t kMaxUnixSeconds = int64_t(1e14);

QDate BaseDate()
{
    return QDate(1899, 12, 30);
}

int64_t FloorDiv(int64_t A, int64_t B)
{
    int64_t q = A / B;
    if ((A % B != 0) && ((A < 0) != (B < 0)))
        --q;
    return q;
}

int64_t Offset(const QDateTime& ADateTime)
{
    return int64_t(ADateTime.offsetFromUtc()) * 1000;
}

// Offset of local time from UTC in ms at the local wall-clock time AMs.
int64_t LocalOffsetAt(int64_t AMs)
{
    QDateTime local = DateTimeToQDateTime(MillisecondsToDateTime(AMs), Qt::LocalTime);
    if (!local.isValid()) {
        // A local time skipped by a clock change: the offset in force just before it.
        local = DateTimeToQDateTime(MillisecondsToDateTime(AMs - 3 * 3600 * 1000), Qt::LocalTime);
    }
    return Offset(local);
}

void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay)
{
    const QDate date = DateTimeToQDateTime(AValue).date();
    AYear = date.year();
    AMonth = date.month();
    ADay = date.day();
}

struct TSunDay
{
    double HalfDay;  // hours from sunrise to noon
    double Equation; // equation of time, hours
    double Shift;    // days to add to mean local time: longitude and local offset
};

TSunDay SunDay(const TQxGeoCoord& ACoord, TDateTime ADate)
{
    const QDate date = DateTimeToQDateTime(ADate).date();
    const double d = date.dayOfYear();
    const double b = ACoord.Latitude * kDegToRad;
    const double declination = 0.409526325277017 * std::sin(0.0169060504029192 * (d - 80.0856919827619));
    double argument = (std::sin(-0.014544410433286) - std::sin(b) * std::sin(declination)) /
                      (std::cos(b) * std::cos(declination));
    // Outside -1..1 the sun does not cross the horizon: below -1 it stays up (polar day),
    // above 1 it stays down (polar night).
    if (std::isnan(argument))
        argument = 0;
    argument = std::clamp(argument, -1.0, 1.0);
    TSunDay result;
    result.HalfDay = 12.0 * std::acos(argument) / M_PI;
    result.Equation = -0.170869921174742 * std::sin(0.0336997028793971 * d + 0.465419984181394) -
                      0.129890681040717 * std::sin(0.0178674832556871 * d - 0.167936777524864);
    // Local offset in force at noon of that day.
    const TDateTime noon = EncodeDateTime(date.year(), date.month(), date.day(), 12);
    result.Shift = -ACoord.Longitude / 15.0 / 24.0 + QxTimeUtils::GetLocalUTCBiasAt(noon);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Day counts

int64_t DateTimeToMilliseconds(TDateTime AValue)
{
    if (!std::isfinite(AValue) || std::fabs(AValue) > 1e9)
        throw EInvalidOp(SInvalidOp());
    const double days = std::trunc(AValue);
    const double time = std::fabs(AValue - days);
    return int64_t(days) * kMsPerDay + int64_t(std::llround(time * double(kMsPerDay)));
}

TDateTime MillisecondsToDateTime(int64_t AValue)
{
    const int64_t days = FloorDiv(AValue, kMsPerDay);
    const int64_t time = AValue - days * kMsPerDay;
    const double fraction = double(time) / double(kMsPerDay);
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                         int AMilliSecond)
{
    const QDate date(AYear, AMonth, ADay);
    if (!date.isValid())
        throw EConvertError(
            Format(SInvalidDate(), QStringLiteral("%1-%2-%3").arg(AYear).arg(AMonth).arg(ADay)));
    const int64_t days = BaseDate().daysTo(date);
    const int64_t time = ((int64_t(AHour) * 60 + AMinute) * 60 + ASecond) * 1000 + AMilliSecond;
    return MillisecondsToDateTime(days * kMsPerDay + time);
}

QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec)
{
    const int64_t ms = DateTimeToMilliseconds(AValue);
    const int64_t days = FloorDiv(ms, kMsPerDay);
    const int time = int(ms - days * kMsPerDay);
    return QDateTime(BaseDate().addDays(days), QTime::fromMSecsSinceStartOfDay(time), ASpec);
}

TDateTime QDateTimeToDateTime(const QDateTime& AValue)
{
    const int64_t days = BaseDate().daysTo(AValue.date());
    return MillisecondsToDateTime(days * kMsPerDay + AValue.time().msecsSinceStartOfDay());
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

// ---------------------------------------------------------------------------------------
// QxTimeUtils

TQxUTCBias QxTimeUtils::GetLocalUTCBias()
{
    return QDateTime::currentDateTime().offsetFromUtc() / 86400.0;
}

TQxUTCBias QxTimeUtils::GetLocalUTCBiasAt(TDateTime ALocalTime)
{
    return double(LocalOffsetAt(DateTimeToMilliseconds(ALocalTime))) / double(kMsPerDay);
}

QString QxTimeUtils::UTCBiasToString(TQxUTCBias ABias)
{
    const int64_t minutes = std::llround(ABias * 1440.0);
    if (minutes == 0)
        return QStringLiteral("UTC");
    return (minutes > 0 ? QStringLiteral("UTC+") : QStringLiteral("UTC-")) +
           QString::number(std::abs(minutes) / 60);
}

TQxUTCTime QxTimeUtils::LocalTimeToUTC(TDateTime ATime)
{
    const int64_t ms = DateTimeToMilliseconds(ATime);
    return MillisecondsToDateTime(ms - LocalOffsetAt(ms));
}

TDateTime QxTimeUtils::UTCToLocalTime(TQxUTCTime ATime)
{
    const int64_t ms = DateTimeToMilliseconds(ATime);
    const QDateTime utc = DateTimeToQDateTime(ATime, Qt::UTC);
    return MillisecondsToDateTime(ms + Offset(utc.toLocalTime()));
}

int64_t QxTimeUtils::UTCTimeToUnix(TQxUTCTime AValue)
{
    const int64_t ms = DateTimeToMilliseconds(AValue) - kEpochMs;
    const int64_t seconds = (ms < 0 ? -ms : ms) / 1000;
    return ms < 0 ? -seconds : seconds;
}

TQxUTCTime QxTimeUtils::UnixToUTCTime(int64_t AValue)
{
    if (AValue > kMaxUnixSeconds || AValue < -kMaxUnixSeconds)
        throw ERangeError(SRangeError());
    return MillisecondsToDateTime(kEpochMs + AValue * 1000);
}

int64_t QxTimeUtils::LocalTimeToUnix(TDateTime AValue)
{
    return UTCTimeToUnix(LocalTimeToUTC(AValue));
}

TDateTime QxTimeUtils::UnixToLocalTime(int64_t AValue)
{
    return UTCToLocalTime(UnixToUTCTime(AValue));
}

int QxTimeUtils::YearsBetween(TDateTime ANow, TDateTime AThen)
{
    int y1, m1, d1, y2, m2, d2;
    DecodeDate(ANow, y1, m1, d1);
    DecodeDate(AThen, y2, m2, d2);
    const int64_t difference = (int64_t(y1) * 10000 + m1 * 100 + d1) - (int64_t(y2) * 10000 + m2 * 100 + d2);
    return int((difference < 0 ? -difference : difference) / 10000);
}

TDateTime QxTimeUtils::GetSunriseTime(const TQxGeoCoord& ACoord, TDateTime ADate)
{
    const TSunDay day = SunDay(ACoord, ADate);
    return 0.5 - (day.HalfDay + day.Equation) / 24.0 + day.Shift;
}

TDateTime QxTimeUtils::GetSunriseTime(const TQxGeoCoord& ACoord)
{
    return GetSunriseTime(ACoord, Now());
}

TDateTime QxTimeUtils::GetSunsetTime(const TQxGeoCoord& ACoord, TDateTime ADate)
{
    const TSunDay day = SunDay(ACoord, ADate);
    return 0.5 + (day.HalfDay - day.Equation) / 24.0 + day.Shift;
}

TDateTime QxTimeUtils::GetSunsetTime(const TQxGeoCoord& ACoord)
{
    return GetSunsetTime(ACoord, Now());
}

TDateTime QxTimeUtils::GetDayLength(const TQxGeoCoord& ACoord, TDateTime ADate)
{
    return 2.0 * SunDay(ACoord, ADate).HalfDay / 24.0;
}

TDateTime QxTimeUtils::GetDayLength(const TQxGeoCoord& ACoord)
{
    return GetDayLength(ACoord, Now());
}

double QxTimeUtils::GetMoonPhase(TDateTime ADate)
{
    const double x = (LocalTimeToUTC(ADate) - 40133.8012268519) / 29.530588;
    const double fraction = x - std::trunc(x);
    return fraction < 0 ? 1.0 + fraction : fraction;
}

double QxTimeUtils::GetMoonPhase()
{
    return GetMoonPhase(Now());
}

int QxTimeUtils::ApproximateMoonPhase(double APhase, int ADivisions)
{
    if (ADivisions == 0)
        throw EDivByZero(SDivByZero());
    const int64_t step = QxMath().SimpleRound(static_cast<long double>(ADivisions) * APhase);
    return int(step % ADivisions);
}

QString QxTimeUtils::SecondsToRuntimeString(int64_t ASeconds)
{
    const bool negative = ASeconds < 0;
    const uint64_t total = negative ? uint64_t(0) - uint64_t(ASeconds) : uint64_t(ASeconds);
    const uint64_t hours = total / 3600;
    const uint64_t minutes = total / 60 % 60;
    const uint64_t seconds = total % 60;
    QStringList parts;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (hours > 0)
        parts << Format(QStringLiteral("%s%d %s"), sign, (long long)hours,
                        hours == 1 ? SQxHour() : SQxHours());
    parts << Format(QStringLiteral("%s%d %s"), hours > 0 ? QString() : sign, (long long)minutes,
                    minutes == 1 ? SQxMinute() : SQxMinutes());
    if (hours == 0)
        parts << Format(QStringLiteral("%d %s"), (long long)seconds,
                        seconds == 1 ? SQxSecond() : SQxSeconds());
    return parts.join(SQxAnd());
}

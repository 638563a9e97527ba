// Time-zone offsets, conversions between local time, UTC and Unix seconds, run-time text
// of a duration, and sunrise, sunset and moon phase.
//
// Date-times are day counts (TDateTime), as the program keeps them: whole days since
// 1899-12-30, the fraction is the time of day (for dates before 1899-12-30 the day count
// is negative and the fraction still counts forward from midnight, so -1.25 is
// 1899-12-29 06:00).
#pragma once

#include "UQxGeographic.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

using TDateTime = double;
using TQxUTCTime = TDateTime; // a date-time meant as UTC
using TQxUTCBias = double;    // local time minus UTC, in days

// Conversions between day counts and calendar dates (the run time's date functions).
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0, int ASecond = 0,
                         int AMilliSecond = 0);
// The wall-clock date and time of a day count (no time zone).
QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec = Qt::LocalTime);
// The wall-clock date and time of AValue as a day count (no time-zone conversion).
TDateTime QDateTimeToDateTime(const QDateTime& AValue);
// Milliseconds since 1899-12-30 00:00, rounded to the millisecond, and back.
int64_t DateTimeToMilliseconds(TDateTime AValue);
TDateTime MillisecondsToDateTime(int64_t AValue);
// Local date and time now.
TDateTime Now();

class QxTimeUtils
{
public:
    QxTimeUtils() = delete;

    static constexpr TDateTime UnixEpoch = 25569.0; // 1970-01-01 00:00

    // The offset of local time from UTC in force now (UTC+1 gives +1/24).
    static TQxUTCBias GetLocalUTCBias();
    // The offset in force at the local date-time ALocalTime.
    static TQxUTCBias GetLocalUTCBiasAt(TDateTime ALocalTime);
    // "UTC", or "UTC+"/"UTC-" with the whole hours of the offset.
    static QString UTCBiasToString(TQxUTCBias ABias);
    // Conversions use the offset in force at the date converted, so a summer date
    // converts with the summer offset also in winter.
    static TQxUTCTime LocalTimeToUTC(TDateTime ATime);
    static TDateTime UTCToLocalTime(TQxUTCTime ATime);
    // Whole seconds since 1970-01-01 00:00 UTC, negative before.
    static int64_t UTCTimeToUnix(TQxUTCTime AValue);
    static TQxUTCTime UnixToUTCTime(int64_t AValue);
    static int64_t LocalTimeToUnix(TDateTime AValue);
    static TDateTime UnixToLocalTime(int64_t AValue);
    // Completed years between the two dates.
    static int YearsBetween(TDateTime ANow, TDateTime AThen);

    // Local time of day of sunrise and sunset at the position on the date's day. In polar
    // day the sun rises at midnight and sets at the next midnight; in polar night both
    // are at noon (the day length is 0).
    static TDateTime GetSunriseTime(const TQxGeoCoord& ACoord, TDateTime ADate);
    static TDateTime GetSunriseTime(const TQxGeoCoord& ACoord);
    static TDateTime GetSunsetTime(const TQxGeoCoord& ACoord, TDateTime ADate);
    static TDateTime GetSunsetTime(const TQxGeoCoord& ACoord);
    // Sunset minus sunrise, in days.
    static TDateTime GetDayLength(const TQxGeoCoord& ACoord, TDateTime ADate);
    static TDateTime GetDayLength(const TQxGeoCoord& ACoord);
    // Phase of the moon at a local date-time in [0, 1): 0 new moon, 0.5 full moon.
    static double GetMoonPhase(TDateTime ADate);
    static double GetMoonPhase();
    // Index of the nearest of ADivisions equal phase steps; 0 is new moon.
    static int ApproximateMoonPhase(double APhase, int ADivisions);

    // "1 Stunde und 2 Minuten", "0 Minuten und 59 Sekunden".
    static QString SecondsToRuntimeString(int64_t ASeconds);
};

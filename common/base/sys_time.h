#pragma once
// SysTime has the layout of the Win32 SYSTEMTIME: eight 16-bit fields, local time.
#include <cstdint>

namespace vardel {

struct SysTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;  // 0 = Sunday
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;

  friend bool operator==(const SysTime& a, const SysTime& b) {
    return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.milliseconds == b.milliseconds;
  }
  friend bool operator!=(const SysTime& a, const SysTime& b) { return !(a == b); }
};
static_assert(sizeof(SysTime) == 16, "SysTime must match SYSTEMTIME");

// VARIANT_BOOL: -1 is true, 0 false; readers treat only -1 as true.
using VBool = int16_t;
constexpr VBool kVTrue = -1;
constexpr VBool kVFalse = 0;
constexpr bool IsVTrue(VBool v) { return v == kVTrue; }
constexpr VBool ToVBool(bool b) { return b ? kVTrue : kVFalse; }

}  // namespace vardel

#include <optional>

namespace vardel {

// What a SYSTEMTIME becomes after SystemTimeToVariantTime and back through
// VariantTimeToSystemTime, when year, month, day, hour, minute and second survive that trip
// unchanged: milliseconds 0 and the day of week recomputed. No value for a time that is not a
// real date between the years 100 and 9999.
std::optional<SysTime> OleDateRoundTrip(const SysTime& t);

// A local date and time; day of week and milliseconds 0.
constexpr SysTime MakeSysTime(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0) {
  SysTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint16_t>(month);
  t.day = static_cast<uint16_t>(day);
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  return t;
}

// Day of week (0 = Sunday) of a proleptic Gregorian date.
int DayOfWeek(int year, int month, int day);
int DaysInMonth(int year, int month);
// The day number (days since 1970-01-01) of a date.
int64_t DayNumber(int year, int month, int day);
// The date of a day number: year, month, day and day of week; the time of day 0.
SysTime DateOfDay(int64_t day);

}  // namespace vardel

/*
 * Does Gregorian calendar arithmetic on integers, with no time zone and no system calls. DayNumber
 * and DateOfDay both count years from 1 March, so a leap day comes last and the month lengths
 * before it follow one formula. OleDateRoundTrip checks the month before DayOfWeek uses it as a
 * table index.
 */
#include "common/base/sys_time.h"

namespace vardel {

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int DayOfWeek(int year, int month, int day) {
  // Sakamoto's method.
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, whose leap days are the ones already passed.
  // For 1970-01-01: (1969 + 492 - 19 + 4 + 0 + 1) % 7 = 4, Thursday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

int64_t DayNumber(int year, int month, int day) {
  // Days from civil (proleptic Gregorian), 1970-01-01 = 0.
  year -= month <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down and keep
  // yoe within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // March is month 0 here, so 1 January gives (153 * 10 + 2) / 5 + 0 = 306.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

SysTime DateOfDay(int64_t day) {
  // Civil from days (proleptic Gregorian), the inverse of DayNumber.
  const int64_t z = day + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the following calendar year, hence the added 1 when m <= 2.
  SysTime date = MakeSysTime(static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m),
                             static_cast<int>(d));
  // 1970-01-01 was a Thursday.
  date.dayOfWeek = static_cast<uint16_t>(((day + 4) % 7 + 7) % 7);
  return date;
}

std::optional<SysTime> OleDateRoundTrip(const SysTime& t) {
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  SysTime out = t;
  out.milliseconds = 0;
  out.dayOfWeek = static_cast<uint16_t>(DayOfWeek(t.year, t.month, t.day));
  return out;
}

}  // namespace vardel

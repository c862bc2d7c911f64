/*
 * Converts between broken-down local time and epoch seconds through the C library. LocalNow feeds
 * Now into CrtSecondsToLocal, so both readings come from std::time and have whole-second
 * resolution. The CrtClock overrides hold no state.
 */
#include "common/base/clock.h"

#include <ctime>

namespace vardel {

std::optional<int64_t> CrtLocalToSeconds(const SysTime& t) {
  if (t.year < 1900) return int64_t{0};
  // Day 31 passes for every month: mktime carries 31 April over to 1 May instead of failing.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  const std::time_t s = std::mktime(&tm);
  // mktime reports failure as -1, so the real instant one second before the epoch also gives no
  // value.
  if (s == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(s);
}

SysTime CrtSecondsToLocal(int64_t seconds) {
  const std::time_t s = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  if (localtime_s(&tm, &s) != 0) return SysTime{};
#else
  if (localtime_r(&s, &tm) == nullptr) return SysTime{};
#endif
  SysTime out;
  out.year = static_cast<uint16_t>(tm.tm_year + 1900);
  out.month = static_cast<uint16_t>(tm.tm_mon + 1);
  out.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  out.day = static_cast<uint16_t>(tm.tm_mday);
  out.hour = static_cast<uint16_t>(tm.tm_hour);
  out.minute = static_cast<uint16_t>(tm.tm_min);
  out.second = static_cast<uint16_t>(tm.tm_sec);
  out.milliseconds = 0;
  return out;
}

SysTime CrtClock::LocalNow() { return CrtSecondsToLocal(Now()); }

int64_t CrtClock::Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace vardel

#pragma once
// The Clock port: the local wall clock and the C library's local-time conversions.
#include <cstdint>
#include <optional>

#include "common/base/sys_time.h"

namespace vardel {

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time now (GetLocalTime on Windows).
  virtual SysTime LocalNow() = 0;
  // Seconds since the epoch (the C library's time()).
  virtual int64_t Now() = 0;
  // Local broken-down time to seconds, as mktime with the daylight-saving flag -1. Day of week
  // and milliseconds are ignored. A year below 1900 gives 0. A time with a field out of range
  // (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-59) or that the C library cannot
  // convert gives no value.
  virtual std::optional<int64_t> ToSeconds(const SysTime& t) = 0;
  // The local time of an instant, milliseconds 0.
  virtual SysTime FromSeconds(int64_t seconds) = 0;
};

// The C library's conversions in the process's time zone (TZ on Linux, the system's on Windows).
std::optional<int64_t> CrtLocalToSeconds(const SysTime& t);
SysTime CrtSecondsToLocal(int64_t seconds);

// The real clock over the C library; the Windows build reads LocalNow from GetLocalTime
// (common/base/win32/system.h).
class CrtClock : public Clock {
 public:
  SysTime LocalNow() override;
  int64_t Now() override;
  std::optional<int64_t> ToSeconds(const SysTime& t) override { return CrtLocalToSeconds(t); }
  SysTime FromSeconds(int64_t seconds) override { return CrtSecondsToLocal(seconds); }
};

}  // namespace vardel

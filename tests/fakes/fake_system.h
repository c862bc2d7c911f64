#pragma once
// Settable Clock and Machine for the native tests.
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/base/clock.h"
#include "common/base/machine.h"

namespace vardel::testing {

// A clock that stands still until moved; conversions use the C library in the process's
// time zone (see ScopedTimeZone).
class FakeClock : public CrtClock {
 public:
  int64_t now = 0;
  SysTime LocalNow() override { return FromSeconds(now); }
  int64_t Now() override { return now; }
  // Sets the clock to a local date and time.
  void SetLocal(int year, int month, int day, int hour, int minute, int second = 0);
  void Advance(int64_t seconds) { now += seconds; }
};

class FakeMachine : public Machine {
 public:
  WString name = u"KIDS-PC";
  bool fails = false;
  Win32Error lastError{0};
  bool ComputerName(WString* out) override {
    if (fails) return false;
    *out = name;
    return true;
  }
  Win32Error LastError() override { return lastError; }
};

// Puts the process in a time zone for one scope (POSIX TZ, e.g. "CET-1CEST,M3.5.0,M10.5.0/3").
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace vardel::testing

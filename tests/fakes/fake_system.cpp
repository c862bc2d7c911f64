/*
 * Sets a fake clock from a local date and swaps the process's TZ variable for one scope.
 */
#include "tests/fakes/fake_system.h"

namespace vardel::testing {

void FakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second) {
  now = ToSeconds(MakeSysTime(year, month, day, hour, minute, second)).value_or(0);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) {
    // Copied because setenv may invalidate the pointer getenv returned.
    old_ = old;
    hadOld_ = true;
  }
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadOld_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace vardel::testing

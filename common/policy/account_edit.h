#pragma once
// One change to an account's settings, written as words, as the administrator tool and the day
// simulator take it (and the settings page's model will):
//   limit weekday|weekend MINUTES|off      (MINUTES 0..1440)
//   window weekday|weekend HH:MM HH:MM | window weekday|weekend off
//   lock-mode shutdown|internet-off
#include <cstdint>
#include <string>
#include <vector>

#include "common/base/clock.h"
#include "common/policy/records.h"

namespace vardel::policy {

struct AccountEdit {
  enum class Kind { kLimit, kWindow, kLockMode };
  Kind kind = Kind::kLimit;
  bool weekday = true;
  bool off = false;       // the limit or the window switched off
  int32_t minutes = 0;    // the limit's minutes
  SysTime start, end;     // the window's times of day
  int32_t lockMode = kLockShutdown;
};

// Decimal digits only (at most 9) with a value from low to high.
bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t* value);

// "HH:MM" into the hour and minute of t (its seconds and milliseconds cleared, its date kept).
bool ParseHourMinute(const std::string& text, SysTime* t);

// Parses the setting ("limit", "window" or "lock-mode") and its values. On failure, false with
// a sentence saying what the words should be.
bool ParseAccountEdit(const std::string& setting, const std::vector<std::string>& values,
                      AccountEdit* edit, std::string* error);

// Applies the edit to the record. A window's new times keep the date parts stored with them.
void ApplyAccountEdit(const AccountEdit& edit, AccountRecord* record);

}  // namespace vardel::policy

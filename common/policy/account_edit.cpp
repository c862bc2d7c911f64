/*
 * Turns an account setting given as words into an AccountEdit, and writes such an edit into an
 * AccountRecord. Parsing works on a local edit and hands it over only when every word has passed,
 * so a failure leaves the caller's edit alone. Applying does no range checks of its own and relies
 * on an edit that was parsed or built with the same limits.
 */
#include "common/policy/account_edit.h"

#include <cstdlib>

namespace vardel::policy {

bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t* value) {
  // Nine digits give at most 999999999, which fits the 32-bit long of Windows, so strtol cannot
  // overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

namespace {

bool ParseDay(const std::string& text, bool* weekday) {
  if (text != "weekday" && text != "weekend") return false;
  *weekday = text == "weekday";
  return true;
}

}  // namespace

bool ParseHourMinute(const std::string& text, SysTime* t) {
  int32_t h = 0, m = 0;
  const size_t colon = text.find(':');
  // One digit is enough for either part: 7:5 is read as 07:05. 24:00 fails on the hour, and a
  // second colon fails as a non-digit in the minutes.
  if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), 0, 23, &h) ||
      !ParseNumber(text.substr(colon + 1), 0, 59, &m)) {
    return false;
  }
  t->hour = static_cast<uint16_t>(h);
  t->minute = static_cast<uint16_t>(m);
  t->second = 0;
  t->milliseconds = 0;
  return true;
}

bool ParseAccountEdit(const std::string& setting, const std::vector<std::string>& v,
                      AccountEdit* edit, std::string* error) {
  AccountEdit e;
  if (setting == "limit") {
    e.kind = AccountEdit::Kind::kLimit;
    if (v.size() != 2 || !ParseDay(v[0], &e.weekday)) {
      *error = "limit weekday|weekend MINUTES|off";
      return false;
    }
    e.off = v[1] == "off";
    if (!e.off && !ParseNumber(v[1], 0, 1440, &e.minutes)) {
      *error = "bad minutes " + v[1] + " (0 to 1440, or off)";
      return false;
    }
  } else if (setting == "window") {
    e.kind = AccountEdit::Kind::kWindow;
    // Two words are accepted only when the second is "off"; with three, the last two must both be
    // times.
    if ((v.size() != 2 && v.size() != 3) || !ParseDay(v[0], &e.weekday) ||
        (v.size() == 2 && v[1] != "off")) {
      *error = "window weekday|weekend HH:MM HH:MM | off";
      return false;
    }
    e.off = v.size() == 2;
    if (!e.off && (!ParseHourMinute(v[1], &e.start) || !ParseHourMinute(v[2], &e.end))) {
      *error = "bad window times (HH:MM HH:MM)";
      return false;
    }
  } else if (setting == "lock-mode") {
    e.kind = AccountEdit::Kind::kLockMode;
    if (v.size() != 1 || (v[0] != "shutdown" && v[0] != "internet-off")) {
      *error = "lock-mode is shutdown or internet-off";
      return false;
    }
    e.lockMode = v[0] == "shutdown" ? kLockShutdown : kLockInternetOff;
  } else {
    *error = "unknown account setting " + setting;
    return false;
  }
  *edit = e;
  return true;
}

void ApplyAccountEdit(const AccountEdit& e, AccountRecord* r) {
  switch (e.kind) {
    case AccountEdit::Kind::kLimit:
      (e.weekday ? r->weekdayLimitOn : r->weekendLimitOn) = e.off ? kVFalse : kVTrue;
      // Switching the limit off leaves the stored minutes as they were.
      if (!e.off) (e.weekday ? r->weekdayMinutes : r->weekendMinutes) = e.minutes;
      break;
    case AccountEdit::Kind::kWindow: {
      (e.weekday ? r->weekdayNonUseOn : r->weekendNonUseOn) = e.off ? kVFalse : kVTrue;
      if (e.off) break;
      SysTime& s = e.weekday ? r->weekdayNonUseStart : r->weekendNonUseStart;
      SysTime& end = e.weekday ? r->weekdayNonUseEnd : r->weekendNonUseEnd;
      // Set field by field, because assigning the whole SysTime would replace the stored date with
      // the edit's.
      s.hour = e.start.hour, s.minute = e.start.minute, s.second = 0, s.milliseconds = 0;
      end.hour = e.end.hour, end.minute = e.end.minute, end.second = 0, end.milliseconds = 0;
      break;
    }
    case AccountEdit::Kind::kLockMode:
      r->lockMode = e.lockMode;
      break;
  }
}

}  // namespace vardel::policy

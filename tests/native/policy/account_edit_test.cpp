/*
 * Checks the two steps of an account edit given as words: parsing a setting and its values into an
 * edit, then applying the edit to a record. The first test feeds the parser words it must refuse
 * with an error text and stops there. The second applies each parsed edit to a copy of one fixed
 * record and compares the result with an expected copy.
 */
#include "common/policy/account_edit.h"

#include <gtest/gtest.h>

namespace vardel::policy {
namespace {

TEST(AccountEditTest, WordsThatAreNoEditAreRefused) {
  struct Case {
    const char* setting;
    std::vector<std::string> values;
  } cases[] = {
      {"limit", {"weekday"}},
      {"limit", {"monday", "60"}},
      {"limit", {"weekday", "1441"}},
      {"limit", {"weekday", "-1"}},
      {"limit", {"weekday", "60x"}},
      {"limit", {"weekday", "9999999999"}},
      {"window", {"weekday", "22:00"}},
      {"window", {"weekday", "on"}},
      {"window", {"weekend", "24:00", "07:00"}},
      {"window", {"weekend", "22:60", "07:00"}},
      {"window", {"weekend", "22", "07:00"}},
      {"window", {"weekend", "22:00", "07:00", "08:00"}},
      {"lock-mode", {"reboot"}},
      {"lock-mode", {}},
      {"password", {"x"}},
  };
  // Several rows sit one past an edge: 1441 minutes is one more than a day's 1440, which the next
  // test accepts, and hour 24 and minute 60 are one past the last of a clock.
  for (const Case& c : cases) {
    AccountEdit edit;
    std::string error;
    EXPECT_FALSE(ParseAccountEdit(c.setting, c.values, &edit, &error)) << c.setting;
    EXPECT_FALSE(error.empty()) << c.setting;
  }
}

TEST(AccountEditTest, EditsChangeOnlyTheirFields) {
  AccountRecord base;
  base.weekdayMinutes = 90;
  base.weekendMinutes = 120;
  base.weekdayLimitOn = kVTrue;
  base.weekendNonUseOn = kVTrue;
  // The 15 seconds matter to the 22:05 row: a new time must clear them too.
  base.weekendNonUseStart = MakeSysTime(2026, 3, 4, 21, 30, 15);
  base.weekendNonUseEnd = MakeSysTime(2026, 3, 4, 6, 0);
  struct Case {
    const char* setting;
    std::vector<std::string> values;
    void (*change)(AccountRecord&);
  } cases[] = {
      {"limit", {"weekend", "45"},
       [](AccountRecord& r) {
         // The base has this limit off, so giving minutes must also turn it on. The weekday limit
         // is already on, so the 1440 row expects a change of minutes alone.
         r.weekendLimitOn = kVTrue;
         r.weekendMinutes = 45;
       }},
      {"limit", {"weekday", "off"}, [](AccountRecord& r) { r.weekdayLimitOn = kVFalse; }},
      {"limit", {"weekday", "1440"}, [](AccountRecord& r) { r.weekdayMinutes = 1440; }},
      {"window", {"weekend", "off"}, [](AccountRecord& r) { r.weekendNonUseOn = kVFalse; }},
      {"window", {"weekend", "22:05", "7:10"},
       [](AccountRecord& r) {
         // The times change; the dates stored with them stay.
         r.weekendNonUseStart = MakeSysTime(2026, 3, 4, 22, 5);
         r.weekendNonUseEnd = MakeSysTime(2026, 3, 4, 7, 10);
       }},
      {"window", {"weekday", "13:00", "14:00"},
       [](AccountRecord& r) {
         r.weekdayNonUseOn = kVTrue;
         // The base never sets the weekday times, so the parts are changed one by one and the
         // default date is left as it is.
         r.weekdayNonUseStart.hour = 13;
         r.weekdayNonUseEnd.hour = 14;
         r.weekdayNonUseStart.minute = r.weekdayNonUseEnd.minute = 0;
         r.weekdayNonUseStart.second = r.weekdayNonUseEnd.second = 0;
         r.weekdayNonUseStart.milliseconds = r.weekdayNonUseEnd.milliseconds = 0;
       }},
      {"lock-mode", {"internet-off"}, [](AccountRecord& r) { r.lockMode = kLockInternetOff; }},
  };
  for (const Case& c : cases) {
    AccountEdit edit;
    std::string error;
    ASSERT_TRUE(ParseAccountEdit(c.setting, c.values, &edit, &error)) << c.setting << error;
    AccountRecord edited = base;
    ApplyAccountEdit(edit, &edited);
    AccountRecord expected = base;
    c.change(expected);
    // Whole records are compared, so a field touched beyond those the row sets fails the row.
    EXPECT_TRUE(edited == expected) << c.setting << " " << c.values[0];
  }
}

}  // namespace
}  // namespace vardel::policy

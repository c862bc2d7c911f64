#pragma once
// HistoryModel: what the usage history window shows of this computer's account: the last 14 or
// 30 days as bars of minutes used against each day's allowance, with the extra time granted and
// the clock changes on them, today's sessions, and the sentences that name each of them (the
// window's accessible names and its message when there is nothing to show).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/base/text.h"
#include "common/policy/policy_component.h"
#include "common/policy/records.h"
#include "common/ui/language_file.h"
#include "common/ui/theme.h"

namespace vardel::settings {

constexpr int32_t kHistoryShortRange = 14;
constexpr int32_t kHistoryLongRange = 30;

// The window's sentences. Each may hold %1, %2 ... where its values go, so that each language
// orders them its own way.
struct HistoryTexts {
  WString noAccount;       // no account for this computer yet
  WString noUsage;         // an account, but no minute used in the range
  WString readFailed;      // %1: the error code
  WString dayUsed;         // %1: the date, %2: minutes used
  WString dayLimit;        // %1: the allowance in minutes
  WString dayNoLimit;      // a day without a limit
  WString dayExtra;        // %1: extra minutes granted
  WString dayClock;        // a day on which the clock was changed
  WString session;         // %1: start, %2: end, %3: minutes
  WString sessionRunning;  // %1: start, %2: minutes so far
  WString noSessions;
};

// Dates and times as the window's language writes them (the platform's locale formats).
class DateFormat {
 public:
  virtual ~DateFormat() = default;
  virtual WString LongDate(const SysTime& date) = 0;  // with the day of the week
  virtual WString DayLabel(const SysTime& date) = 0;  // short, under a bar
  virtual WString Time(const SysTime& time) = 0;      // hours and minutes
};

using ui::FillPlaceholders;  // common/ui/language_file.h

// The window's colours (COLORREF values) in a theme and backdrop: the backdrop, its text, the
// grid, the bars (the theme's accent), the allowance mark, the extra time above it and the
// clock-change mark.
struct HistoryColors {
  uint32_t background, text, grid, bar, limit, extra, clock;
};
HistoryColors HistoryPalette(int themeColor, int themeBackdrop);

class HistoryModel {
 public:
  enum class State { kNotRead, kNoAccount, kNoUsage, kShown, kFailed };

  HistoryModel(Clock& clock, Machine& machine) : clock_(clock), machine_(machine) {}

  // Reads the history of this computer's account over `days` days (14 or 30) through a new
  // component instance, released afterwards. Reading never makes an account.
  void Load(policy::ComponentFactory& factory, int32_t days);

  State state() const { return state_; }
  HResult failure() const { return failure_; }
  int32_t range() const { return range_; }
  // The days, oldest first (today last); empty unless read.
  const std::vector<policy::DayUsage>& days() const { return history_.days; }
  const std::vector<policy::SessionSpan>& sessions() const { return history_.todaysSessions; }

  // The top of the chart's scale in minutes: whole hours, at least one, at or above every bar
  // (minutes used) and every allowance mark (the allowance plus the extra time granted).
  int32_t ScaleMinutes() const;
  // The date of day i (its time of day 0).
  static SysTime DateOf(const policy::DayUsage& day);

  // The sentence for day i: its date, its minutes, its allowance, extra time and clock change.
  WString DayName(size_t i, const HistoryTexts& texts, DateFormat& format) const;
  // The line for today's session i.
  WString SessionLine(size_t i, const HistoryTexts& texts, DateFormat& format) const;
  // The sentence shown instead of the chart (no account, no usage, a failure); empty when shown.
  WString Message(const HistoryTexts& texts) const;

 private:
  Clock& clock_;
  Machine& machine_;
  State state_ = State::kNotRead;
  HResult failure_ = kSOk;
  int32_t range_ = kHistoryShortRange;
  policy::UsageHistory history_;
};

}  // namespace vardel::settings

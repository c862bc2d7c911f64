/*
 * Reads one account's usage through a policy client and turns it into what a chart window draws
 * and says: a state, a scale, colours and sentences. Load comes first, since it replaces the
 * state, the failure code and the history that the other methods read. The sentences are put
 * together from caller-supplied templates and a date formatter, so no wording is fixed here beyond
 * the "; " between parts.
 */
#include "settings/history_model.h"

#include <algorithm>
#include <cstdio>

#include "common/policy/policy_client.h"

namespace vardel::settings {

namespace {

WString Number(int64_t n) { return FromUtf8(std::to_string(n)); }

}  // namespace

HistoryColors HistoryPalette(int themeColor, int themeBackdrop) {
  const bool dark = ui::IsDarkBackdrop(themeBackdrop);
  HistoryColors c{};
  c.background = dark ? ui::Rgb(38, 40, 50) : ui::Rgb(248, 249, 251);
  c.text = dark ? ui::Rgb(232, 233, 238) : ui::Rgb(32, 33, 40);
  c.grid = dark ? ui::Rgb(74, 77, 92) : ui::Rgb(214, 217, 224);
  c.bar = ui::AccentColor(themeColor, true);
  c.limit = c.text;
  // The extra time: the accent, half-way to the backdrop.
  auto blend = [](uint32_t a, uint32_t b, int shift) {
    return ((((a & 0xFF) + (b & 0xFF)) / 2) & 0xFF) << shift;
  };
  // Each channel is shifted down to the low byte, averaged and put back in its place, so no carry
  // reaches its neighbour: 200 and 38 give 119.
  c.extra = blend(c.bar, c.background, 0) | blend(c.bar >> 8, c.background >> 8, 8) |
            blend(c.bar >> 16, c.background >> 16, 16);
  c.clock = dark ? ui::Rgb(255, 184, 64) : ui::Rgb(176, 92, 0);
  return c;
}

void HistoryModel::Load(policy::ComponentFactory& factory, int32_t days) {
  // Any count other than 30 falls back to 14.
  range_ = days == kHistoryLongRange ? kHistoryLongRange : kHistoryShortRange;
  // Cleared before the read, so that a failed reload leaves no days of an earlier range behind.
  history_ = {};
  failure_ = kSOk;
  policy::PolicyClient client(clock_, machine_, policy::ClientVariant::SettingsPage());
  HResult hr = client.Create(factory);
  int32_t id = 0;
  if (Succeeded(hr)) hr = client.FindThisComputer(&id);
  // An id below 1 is a normal answer, not an error: failure_ stays kSOk.
  if (Succeeded(hr) && id < 1) {
    state_ = State::kNoAccount;
    return;
  }
  policy::UsageHistory history;
  if (Succeeded(hr)) hr = client.component()->GetUsageHistory(id, range_, &history);
  // A successful read without a single day counts as a failure too, and gets kEUnexpected as its
  // code.
  if (Failed(hr) || history.days.empty()) {
    state_ = State::kFailed;
    failure_ = Failed(hr) ? hr : kEUnexpected;
    return;
  }
  history_ = std::move(history);
  const bool used = std::any_of(history_.days.begin(), history_.days.end(),
                                [](const policy::DayUsage& d) { return d.minutesUsed > 0; });
  // A session today counts as usage even while every day still has 0 minutes.
  state_ = used || !history_.todaysSessions.empty() ? State::kShown : State::kNoUsage;
}

int32_t HistoryModel::ScaleMinutes() const {
  int32_t top = 60;
  for (const policy::DayUsage& d : history_.days) {
    top = std::max(top, d.minutesUsed);
    // Extra time raises the scale only on days with a limit.
    if (d.allowance == policy::DayUsage::Allowance::kLimit) {
      top = std::max(top, d.allowanceMinutes + d.extraMinutesGranted);
    }
  }
  // Rounds up to whole hours: 150 gives 209 / 60 = 3, so 180, while 60 stays 60.
  return (top + 59) / 60 * 60;
}

SysTime HistoryModel::DateOf(const policy::DayUsage& day) { return DateOfDay(day.day); }

// An index past the last day throws, through at().
WString HistoryModel::DayName(size_t i, const HistoryTexts& texts, DateFormat& format) const {
  const policy::DayUsage& d = history_.days.at(i);
  WString name = FillPlaceholders(texts.dayUsed, {format.LongDate(DateOf(d)), Number(d.minutesUsed)});
  if (d.allowance == policy::DayUsage::Allowance::kLimit) {
    name += u"; " + FillPlaceholders(texts.dayLimit, {Number(d.allowanceMinutes)});
  } else if (d.allowance == policy::DayUsage::Allowance::kNoLimit) {
    name += u"; " + texts.dayNoLimit;
  }
  if (d.extraMinutesGranted > 0) {
    name += u"; " + FillPlaceholders(texts.dayExtra, {Number(d.extraMinutesGranted)});
  }
  if (d.clockChanged) name += u"; " + texts.dayClock;
  return name;
}

WString HistoryModel::SessionLine(size_t i, const HistoryTexts& texts, DateFormat& format) const {
  const policy::SessionSpan& s = history_.todaysSessions.at(i);
  if (s.running) {
    return FillPlaceholders(texts.sessionRunning, {format.Time(s.began), Number(s.minutes)});
  }
  return FillPlaceholders(texts.session,
                          {format.Time(s.began), format.Time(s.last), Number(s.minutes)});
}

WString HistoryModel::Message(const HistoryTexts& texts) const {
  switch (state_) {
    case State::kNoAccount:
      return texts.noAccount;
    case State::kNoUsage:
      return texts.noUsage;
    case State::kFailed: {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX",
                    static_cast<unsigned long>(static_cast<uint32_t>(failure_)));
      return FillPlaceholders(texts.readFailed, {FromUtf8(code)});
    }
    // kNotRead gives an empty text as well as kShown.
    default:
      return {};
  }
}

}  // namespace vardel::settings

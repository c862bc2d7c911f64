/*
 * Turns plain values into the decisions that the window and lock code act on: the start-up mode,
 * the clock lock's kind, the effect of an ended dialog, the corrected clock time and the tooltip
 * text. The functions keep no state between calls and work from their arguments. Cases without an
 * answer come back as std::nullopt or a default OutcomeEffect, not as errors.
 */
#include "runtime/wickmere_rules.h"

#include <algorithm>
#include <cstdio>

#include "kit/command_line_parser.h"

namespace vardel::runtime {

namespace {
constexpr size_t kCommandLineUnits = 260;
}

WString ParserCommandLine(const WString& programName, const WString& commandText) {
  WString line = programName + u".exe " + commandText;
  // The buffer holds 260 units with the terminating null.
  if (line.size() > kCommandLineUnits - 1) line.resize(kCommandLineUnits - 1);
  return line;
}

RuntimeMode ModeFromCommandLine(const WString& programName, const WString& commandText) {
  const kit::CCmdLineParser parser(ParserCommandLine(programName, commandText));
  return parser.HasKey(u"rs") ? RuntimeMode::kServiceCheck : RuntimeMode::kNormal;
}

std::optional<int32_t> ClockLockKind(int32_t clockStatus) {
  if (clockStatus == 1) return 2;
  if (clockStatus == -1) return 0;
  return std::nullopt;
}

OutcomeEffect EffectOfOutcome(const LockDialogOutcome& outcome) {
  OutcomeEffect e;
  if (!outcome.ran) return e;
  // Negative seconds count as 0, and the division drops a started minute: 119 seconds give 1.
  const int64_t minutes = std::max<int64_t>(0, outcome.remainingSeconds) / 60;
  switch (outcome.endCode) {
    case 1:
    case 2:
      e.action = OutcomeAction::kDialogClosed;
      // End code 2 forces 0 here, so a choice still held in the outcome is not passed on.
      e.choice = outcome.endCode == 1 ? outcome.extraTimeChoice : 0;
      // The seconds are 64-bit, so the minutes are capped before the narrowing cast.
      e.minutesLeft = static_cast<int32_t>(std::min<int64_t>(minutes, INT32_MAX));
      break;
    case 8:
      e.action = OutcomeAction::kLockActionDone;
      break;
    default:
      break;
  }
  return e;
}

bool ClockChangeStops(uint32_t threadExitCode) { return threadExitCode == kClockNotAccepted; }

SysTime ClockAfterAcceptance(Clock& clock, const SysTime& detected, int64_t remainingSeconds) {
  const int64_t base = clock.ToSeconds(detected).value_or(0);
  // 120 - remainingSeconds is how long the dialog was open: base 1000 with 90 seconds remaining
  // gives 1030.
  return clock.FromSeconds(base + 120 - remainingSeconds);
}

std::optional<int32_t> TimeLeftToday(const UsageState& state, bool restrictedToday) {
  if (!restrictedToday) return std::nullopt;
  // Every phase other than kPhaseAllowance reads the extra time. A negative balance becomes 0,
  // which stays distinct from nullopt, no limit today.
  const int32_t left =
      state.phase == kPhaseAllowance ? state.remainingMinutes : state.extraRemaining;
  return std::max(0, left);
}

WString FormatTimeLeft(const WString& format, int32_t minutes) {
  char amount[32];
  if (minutes >= 60) {
    std::snprintf(amount, sizeof amount, "%d h %02d min", minutes / 60, minutes % 60);
  } else {
    std::snprintf(amount, sizeof amount, "%d min", std::max(0, minutes));
  }
  const WString value = FromUtf8(amount);
  WString out = format;
  // "%1" takes the time, as in every text with a value; "%s", the placeholder of earlier
  // language files, too. A text without either gets it at the end.
  size_t at = out.find(u"%1");
  if (at == WString::npos) at = out.find(u"%s");
  if (at == WString::npos) return out + u" " + value;
  // Both placeholders are two units long, so one length fits either; only the first occurrence is
  // replaced.
  return out.replace(at, 2, value);
}

}  // namespace vardel::runtime

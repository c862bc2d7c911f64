#pragma once
// Decisions of the Wickmere program around the tick loop, without Windows: its mode from the
// command line, the clock-change lock for a clock status, what a lock-screen dialog's result
// means for the hidden window, and the notification-area tooltip.
#include <cstdint>
#include <optional>

#include "common/base/clock.h"
#include "common/base/text.h"
#include "runtime/usage_tracker.h"

namespace vardel::runtime {

enum class RuntimeMode { kNormal, kServiceCheck };

// The command line as the program hands it to the parser: "<program>.exe <text>", at most 260
// units (longer text is cut there). The key "rs" after '-' or '/', in any case, selects the
// start-up service check; anything else is the normal mode.
WString ParserCommandLine(const WString& programName, const WString& commandText);
RuntimeMode ModeFromCommandLine(const WString& programName, const WString& commandText);

// The clock-change lock's kind for a clock status: 2 for a clock moved forward (1), 0 for one
// moved back (-1); none for anything else (0, or a status the component should not give).
std::optional<int32_t> ClockLockKind(int32_t clockStatus);

// How a lock-screen dialog ended, as its thread writes it into the request block it was given.
// The hidden window reads it after the wait for that thread; nothing posted to the window can
// stand in for it.
struct LockDialogOutcome {
  bool ran = false;  // the thread ran the dialog to its end (false: no thread, or no result)
  int32_t endCode = 0;
  int32_t extraTimeChoice = 0;  // 1..8 after an unlock with a choice
  int64_t remainingSeconds = 0;
};

enum class OutcomeAction { kNone, kDialogClosed, kLockActionDone };

struct OutcomeEffect {
  OutcomeAction action = OutcomeAction::kNone;
  int32_t choice = 0;       // kDialogClosed: the extra-time choice, 0 when dismissed
  int32_t minutesLeft = 0;  // kDialogClosed: whole minutes left on the countdown
};

// End code 1: closed with the choice; 2: closed without one; 8: the lock action was carried
// out (the runtime ends); anything else, or a dialog that did not run: nothing.
OutcomeEffect EffectOfOutcome(const LockDialogOutcome& outcome);

// How a clock-change lock ended: the dialog did not run (no thread, no clock information), or
// the parent accepted the time, or not.
enum class ClockLockEnd { kNotShown, kAccepted, kNotAccepted };

// The clock-change dialog's thread ends with 0 when the parent accepted the time, 5 otherwise.
constexpr uint32_t kClockAccepted = 0;
constexpr uint32_t kClockNotAccepted = 5;
bool ClockChangeStops(uint32_t threadExitCode);
// Where the clock goes once the parent accepted the time on the wrong-time dialog: the time
// the change was detected plus the seconds the 120-second dialog was open (a detected time
// before 1900, or one that cannot be converted, counts as 0).
SysTime ClockAfterAcceptance(Clock& clock, const SysTime& detected, int64_t remainingSeconds);

// The notification-area tooltip: the minutes the PC may still be used today (the allowance
// left, or while the allowance is spent or the non-use window holds, the extra time left), or
// none when nothing limits today.
std::optional<int32_t> TimeLeftToday(const UsageState& state, bool restrictedToday);
// "Time left today: 1 h 05 min" from the text of the language file or string table ("%1"
// replaced by the hours and minutes, as every text takes its values; "%s" of earlier language
// files too); minutes below an hour are "45 min".
WString FormatTimeLeft(const WString& format, int32_t minutes);

}  // namespace vardel::runtime

#pragma once
// UsageTracker: the runtime's model of the current day. It counts the allowance and the extra
// time minute by minute on the 30-second ticks of the hidden window, reports the counted minutes
// to the policy component and decides whether the tick loop must warn or lock.
//
// Statuses are plain Win32 numbers: 0 success, 232 no account for this computer, 87 invalid
// argument, 5 refused, or the low 16 bits of a failing component call.
#include <cstdint>
#include <optional>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/policy/limit_rules.h"
#include "common/policy/policy_client.h"
#include "common/policy/policy_component.h"
#include "common/policy/records.h"

namespace vardel::runtime {

constexpr int32_t kPhaseAllowance = 0;     // the day's allowance is being counted
constexpr int32_t kPhaseLimitReached = 1;  // the allowance is spent; extra time may run
constexpr int32_t kPhaseNonUse = 2;        // the non-use window holds; extra time may run

constexpr int32_t kTickSeconds = 30;

// The accounting state; always copied as a whole.
struct UsageState {
  int32_t phase = kPhaseAllowance;
  int32_t allowanceRunning = 0;
  int32_t allowedMinutes = 0;
  int32_t remainingMinutes = 0;
  int32_t usedMinutes = 0;
  int32_t extraRunning = 0;
  int32_t extraGranted = 0;
  int32_t extraRemaining = 0;
  int32_t extraUsed = 0;

  friend bool operator==(const UsageState& a, const UsageState& b) {
    return a.phase == b.phase && a.allowanceRunning == b.allowanceRunning &&
           a.allowedMinutes == b.allowedMinutes && a.remainingMinutes == b.remainingMinutes &&
           a.usedMinutes == b.usedMinutes && a.extraRunning == b.extraRunning &&
           a.extraGranted == b.extraGranted && a.extraRemaining == b.extraRemaining &&
           a.extraUsed == b.extraUsed;
  }
};

enum class TickRequest { kNone, kWarn15, kWarn1, kLock };

struct TickResult {
  bool enableInternet = false;
  TickRequest request = TickRequest::kNone;
};

// What the request decision of an accounting tick looks at, gathered after the tick counted.
struct TickFacts {
  bool enforcing = false;       // the account's limits are enforced at all
  bool noAccount = false;       // the tick found no account for this computer
  bool restrictedToday = false;  // in the non-use window, or a limit is on today
  int32_t phase = kPhaseAllowance;
  int32_t value = 0;  // minutes left of what runs: the allowance, or the extra time
  bool pendingExtraToday = false;
  int32_t lockMode = policy::kLockModeUnknown;
  int32_t internetOn = 0;
  int32_t lastShownMinutes = 0;
};

struct TickDecision {
  TickResult result;
  int32_t lastShownMinutes = 0;  // the process-wide value after the tick
};

// The request of an accounting tick, from its facts alone.
TickDecision DecideTickRequest(const TickFacts& facts);

// The minute value of the last warning or lock the tick evaluation requested. One value for the
// whole process: the hidden window clears it when it shows a lock; tests reset it.
int32_t LastShownMinutes();
void SetLastShownMinutes(int32_t minutes);

// Minutes of an extra-time choice 1..8 of the unlock dialog (8 = the rest of the day, given as
// minutesToMidnight); 0 for any other number.
int32_t ExtraTimeChoiceMinutes(int32_t choice, int32_t minutesToMidnight);

// The day's rules are shared with the policy service (common/policy/limit_rules.h).
using policy::CompareTimeOfDay;
using policy::InWindow;
using policy::kLargestFixedGrant;
using policy::NonUseWindow;

class UsageTracker {
 public:
  UsageTracker(policy::ComponentFactory& factory, Clock& clock, Machine& machine);
  UsageTracker(const UsageTracker&) = delete;
  UsageTracker& operator=(const UsageTracker&) = delete;

  // Creates the component on first use, finds (or claims) this computer's account, reads it,
  // computes the state and begins a usage session.
  FoldedStatus Connect();
  // One accounting tick of the hidden window's timer 1000.
  TickResult RunAccountingTick(int32_t lockMode, int32_t internetOn);
  // Counts one tick and copies the state out.
  FoldedStatus Tick(UsageState* out);
  bool IsInNonUseWindowNow();
  bool IsLimitOnToday();
  // The account's limits are enforced: it has an id and at least one limit or window is on.
  bool Enforcing() { return Rules().Enforcing(); }
  // After a warning or lock dialog closed with minutesLeft whole minutes on its countdown.
  FoldedStatus SyncAfterDialog(int32_t minutesLeft);
  // Stores the extra time chosen on the lock screen (choice 1..8).
  FoldedStatus ApplyExtraTimeChoice(int32_t choice);
  UsageState GetState() const { return state_; }
  // After a clock change of kind 0 (clock status -1) or 2 (status +1) was accepted.
  FoldedStatus AfterClockChangeAccepted(int32_t kind);
  // Follows a change of this computer's settings made while the tracker runs. foundId is what
  // FindThisComputer answers now. When it differs from the answer at Connect, or the account
  // record (limits, windows, lock mode, grant) or the week layout differs from what the state
  // was computed from, the session ends and the state is computed afresh as at a start
  // (Reconnect); minutes counted and not yet told are told first. Returns the reconnect's
  // status, or none when nothing changed, the settings could not be read, or a clock change
  // waits for its lock (a new session would clear it).
  std::optional<FoldedStatus> FollowSettings(int32_t foundId);

  // While on, the component's answers about the day are asked once and kept (a window message
  // turns it on for its length, on a clock that stands still meanwhile); turning it on or off
  // forgets them.
  void KeepDayAnswers(bool on) {
    keepDayAnswers_ = on;
    dayAnswers_ = policy::DayAnswers();
  }

  // The hidden window and the lock sequence reach the component through the tracker's client.
  policy::PolicyClient& client() { return client_; }
  const policy::AccountRecord& account() const { return account_; }
  int32_t tickCount() const { return tickCount_; }
  // Allowance minutes counted in the current usage session (what SetSessionMinutes reports).
  int32_t sessionMinutes() const { return sessionMinutes_; }

  // Day selection, exposed for the tests.
  int32_t MinutesToMidnight() { return policy::MinutesToMidnight(clock_); }
  int32_t TodayLimitMinutes();
  NonUseWindow TodayNonUseWindow();
  bool PendingExtraTimeToday();

 private:
  policy::DayRules Rules() {
    return {client_.component(), clock_, account_, keepDayAnswers_ ? &dayAnswers_ : nullptr};
  }
  FoldedStatus ComputeAllowance(UsageState* state);
  FoldedStatus ComputeExtraTime(const policy::ExtraTimeRecord& grant, UsageState* state);
  // Starts a pending grant from today, stored as it will run (more than 180 minutes: the rest
  // of the day); the extra fields of state, when given, become the stored grant's.
  FoldedStatus StartPendingExtraTime(UsageState* state);
  FoldedStatus InitSession(UsageState* state);
  FoldedStatus TickAllowance(bool restricted);
  FoldedStatus ResumeExtraTime();
  FoldedStatus TickExtraTime();
  bool NormalTimeAvailableAgain(int32_t phase);
  // The component reports a clock change not yet accepted; a reconnect waits for it.
  bool ClockChangePending();
  FoldedStatus Reconnect();
  FoldedStatus ResyncSession();
  FoldedStatus RereadAccount();
  FoldedStatus BeginKeptSession();
  // Reports the session's minutes when the day is restricted; remembers what was reported.
  FoldedStatus ReportSessionMinutes(int32_t minutes);

  policy::ComponentFactory& factory_;
  Clock& clock_;
  policy::PolicyClient client_;
  int32_t tickCount_ = 0;  // counting ticks since the tracker was created; paces the minutes
  policy::AccountRecord account_;
  UsageState state_;
  // Allowance minutes counted in the current session, and how many of them the component was
  // told. Both start at 0 with every session the tracker keeps.
  int32_t sessionMinutes_ = 0;
  int32_t sessionReported_ = 0;
  // The local date (year * 10000 + month * 100 + day) the allowance was computed for.
  int32_t allowanceDate_ = 0;
  // What the last Connect found: FindThisComputer's answer (before any claim) and the week
  // layout (-1 when it could not be read).
  int32_t foundId_ = 0;
  int32_t weekLayout_ = -1;
  bool keepDayAnswers_ = false;
  policy::DayAnswers dayAnswers_;
};

// Merges the state from before a resynchronisation into the recomputed one. carriedMinutes are
// the allowance minutes counted before that the component has not been told of (the recomputed
// allowance already holds the ones it was told).
void MergeSessionState(const UsageState& old, UsageState* fresh, int32_t carriedMinutes);

}  // namespace vardel::runtime

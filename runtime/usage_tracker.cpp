#include "runtime/usage_tracker.h"

#include <algorithm>

namespace vardel::runtime {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

int32_t g_lastShownMinutes = 0;

FoldedStatus Fold(HResult hr) { return FoldStatus(hr); }

bool IsMinuteBoundary(int32_t tickCount) { return tickCount != 0 && tickCount % 2 == 0; }

}  // namespace

int32_t LastShownMinutes() { return g_lastShownMinutes; }
void SetLastShownMinutes(int32_t minutes) { g_lastShownMinutes = minutes; }

int32_t ExtraTimeChoiceMinutes(int32_t choice, int32_t minutesToMidnight) {
  static const int32_t kMinutes[] = {15, 30, 60, 90, 120, 150, 180};
  if (choice >= 1 && choice <= 7) return kMinutes[choice - 1];
  if (choice == 8) return minutesToMidnight;
  return 0;
}

void MergeSessionState(const UsageState& old, UsageState* fresh, int32_t carriedMinutes) {
  if (old.phase == kPhaseAllowance) {
    if (carriedMinutes > 0 && fresh->allowedMinutes > 0 &&
        fresh->allowedMinutes >= carriedMinutes) {
      fresh->remainingMinutes -= carriedMinutes;
      fresh->usedMinutes = carriedMinutes;
    }
    return;
  }
  if (old.phase != kPhaseLimitReached && old.phase != kPhaseNonUse) return;
  if (fresh->allowanceRunning == 1) {
    // Extra minutes used before the clock changed count against the new allowance; compared
    // with the minutes that are taken off, so the allowance never goes below zero.
    if (fresh->remainingMinutes > old.extraUsed) {
      fresh->remainingMinutes -= old.extraUsed;
      fresh->usedMinutes = old.extraUsed;
    } else {
      fresh->allowedMinutes = fresh->remainingMinutes = 1;
      fresh->usedMinutes = 0;
    }
  } else {
    fresh->extraRunning = old.extraRunning;
    fresh->extraGranted = old.extraGranted;
    fresh->extraRemaining = old.extraRemaining;
    fresh->extraUsed = old.extraUsed;
  }
}

UsageTracker::UsageTracker(policy::ComponentFactory& factory, Clock& clock, Machine& machine)
    : factory_(factory),
      clock_(clock),
      client_(clock, machine, policy::ClientVariant::RuntimeTracker()) {}

// --- Day selection ---------------------------------------------------------------------------

namespace {
int32_t LocalDate(const SysTime& t) { return t.year * 10000 + t.month * 100 + t.day; }
}  // namespace

int32_t UsageTracker::TodayLimitMinutes() { return Rules().TodayLimitMinutes(); }
NonUseWindow UsageTracker::TodayNonUseWindow() { return Rules().TodayNonUseWindow(); }
bool UsageTracker::IsLimitOnToday() { return Rules().IsLimitOnToday(); }
bool UsageTracker::IsInNonUseWindowNow() { return Rules().IsInNonUseWindowNow(); }
bool UsageTracker::PendingExtraTimeToday() { return Rules().PendingExtraTimeToday(); }

// --- Allowance and extra time ----------------------------------------------------------------

FoldedStatus UsageTracker::ComputeAllowance(UsageState* state) {
  int32_t used = 0;
  const HResult hr = client_.GetUsedMinutesToday(&used);
  if (Failed(hr)) return Fold(hr);
  const int32_t remaining = std::max(0, TodayLimitMinutes() - used);

  const NonUseWindow window = TodayNonUseWindow();
  const SysTime today = clock_.LocalNow();
  SysTime start = window.start;
  start.year = today.year;
  start.month = today.month;
  start.day = today.day;
  // A window start that is no time of day cannot cut the allowance; whether the window holds
  // is still judged by its times of day.
  const std::optional<int64_t> startSeconds = clock_.ToSeconds(start);
  const int64_t now = clock_.Now();

  int32_t allowed = remaining;
  if (IsInNonUseWindowNow()) {
    allowed = 0;
  } else if (window.CanHold() && startSeconds && now <= *startSeconds) {
    // A window whose start equals its end never holds, so it cuts nothing either.
    allowed = static_cast<int32_t>(std::min<int64_t>(remaining, (*startSeconds - now) / 60));
  }
  state->allowedMinutes = state->remainingMinutes = allowed;
  state->usedMinutes = 0;
  state->allowanceRunning = 0;
  allowanceDate_ = LocalDate(today);
  return kFoldedOk;
}

FoldedStatus UsageTracker::ComputeExtraTime(const policy::ExtraTimeRecord& grant,
                                            UsageState* state) {
  state->extraRunning = state->extraGranted = state->extraRemaining = state->extraUsed = 0;
  const int64_t now = clock_.Now();
  // A grant whose times cannot be read gives no extra time, as one from an earlier day.
  const auto grantedAt = clock_.ToSeconds(grant.extraGrantedAt);
  if (!grantedAt || (now - *grantedAt) / kSecondsPerDay >= 1) return kFoldedOk;
  const auto pending = Rules().GrantIsPending(grant);
  if (!pending) return kFoldedOk;

  state->extraGranted = grant.extraMinutes;
  if (*pending) {
    state->extraRemaining = grant.extraMinutes;
  } else if (*clock_.ToSeconds(grant.extraRunsUntil) > now) {
    int32_t left = 0;
    if (Succeeded(client_.GetExtraMinutesLeft(&left))) state->extraRemaining = left;
  }
  state->extraUsed = grant.extraMinutes - state->extraRemaining;
  return kFoldedOk;
}

FoldedStatus UsageTracker::StartPendingExtraTime(UsageState* state) {
  policy::ExtraTimeRecord grant;
  HResult hr = client_.GetExtraTime(&grant);
  if (Failed(hr)) return Fold(hr);
  // 0 minutes is no grant (a fresh record has equal times and 0 minutes): nothing to start.
  const auto pending = Rules().GrantIsPending(grant);
  if (grant.extraMinutes <= 0 || !pending || !*pending) return kFoldedOk;
  const int64_t now = clock_.Now();
  if ((now - *clock_.ToSeconds(grant.extraGrantedAt)) / kSecondsPerDay != 0) return kFoldedOk;

  if (grant.extraMinutes > kLargestFixedGrant) {
    // The rest of the day on which it starts (the grant may have been made the day before),
    // in real minutes.
    const SysTime today = clock_.LocalNow();
    grant.extraMinutes = MinutesToMidnight();
    grant.extraRunsUntil.year = today.year;
    grant.extraRunsUntil.month = today.month;
    grant.extraRunsUntil.dayOfWeek = today.dayOfWeek;
    grant.extraRunsUntil.day = today.day;
    grant.extraRunsUntil.hour = 23;
    grant.extraRunsUntil.minute = 59;
    grant.extraRunsUntil.second = 59;
  } else {
    grant.extraRunsUntil = clock_.FromSeconds(now + int64_t{grant.extraMinutes} * 60);
  }
  hr = client_.SetExtraTime(grant);
  if (Failed(hr)) return Fold(hr);
  if (state != nullptr) {
    // The grant runs as stored, not as it was granted.
    state->extraGranted = state->extraRemaining = grant.extraMinutes;
    state->extraUsed = 0;
  }
  hr = client_.EndSession();
  return Fold(hr);
}

// --- Sessions --------------------------------------------------------------------------------

FoldedStatus UsageTracker::RereadAccount() {
  policy::AccountRecord record;
  const HResult hr = client_.GetAccount(client_.accountId(), &record);
  if (Failed(hr)) return Fold(hr);
  account_ = std::move(record);
  return kFoldedOk;
}

FoldedStatus UsageTracker::BeginKeptSession() {
  int32_t id = 0;
  const HResult hr = client_.BeginSession(&id);
  if (Failed(hr)) return Fold(hr);
  client_.setSessionId(id);
  sessionMinutes_ = 0;
  sessionReported_ = 0;
  return kFoldedOk;
}

FoldedStatus UsageTracker::ReportSessionMinutes(int32_t minutes) {
  const HResult hr = client_.SetSessionMinutes(client_.sessionId(), minutes);
  if (Failed(hr)) return Fold(hr);
  sessionReported_ = minutes;
  return kFoldedOk;
}

FoldedStatus UsageTracker::Connect() {
  if (!client_.HasComponent()) {
    HResult hr = client_.Create(factory_);
    if (Failed(hr)) return Fold(hr);
    hr = client_.component()->KeepCalendar();
    if (Failed(hr)) {
      client_.Release();  // the next Connect starts over
      return Fold(hr);
    }
  }
  int32_t id = 0;
  // Claims account 1 when none is found; a failed claim leaves 0 and is not reported.
  HResult hr = client_.FindOrClaimThisComputer(&id, &foundId_);
  if (Failed(hr)) return Fold(hr);
  if (id == 0) {
    // The account may have been removed while the tracker ran: nothing of it is enforced.
    account_ = policy::AccountRecord();
    return Folded(kErrorNoAccount);
  }
  if (id < 0) return Folded(kErrorAccessDenied);

  hr = client_.PrepareUsage(id);
  if (Failed(hr)) return Fold(hr);
  if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;
  weekLayout_ = -1;
  client_.GetWeekLayout(&weekLayout_);  // unread, the next change of it is followed all the same
  if (const FoldedStatus status = InitSession(&state_); IsFailure(status)) return status;
  if (state_.extraRunning == 1 && state_.extraGranted > 0 &&
      state_.extraGranted == state_.extraRemaining) {
    // InitSession may have started a pending grant.
    if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;
  }
  return BeginKeptSession();
}

FoldedStatus UsageTracker::InitSession(UsageState* state) {
  const bool inWindow = IsInNonUseWindowNow();
  if (const FoldedStatus status = ComputeAllowance(state); IsFailure(status)) return status;
  if (const FoldedStatus status = ComputeExtraTime(account_.extraTime, state); IsFailure(status))
    return status;
  if (inWindow) {
    state->extraRunning = 1;
    if (state->extraGranted > 0 && state->extraRemaining > 0) {
      state->phase = kPhaseLimitReached;
      if (state->extraGranted == state->extraRemaining) StartPendingExtraTime(state);
    } else {
      state->phase = kPhaseNonUse;
    }
  } else if (state->allowedMinutes > 0) {
    state->phase = kPhaseAllowance;
    state->allowanceRunning = 1;
  } else {
    state->phase = kPhaseLimitReached;
    state->extraRunning = 1;
    // A grant still pending is started now: counting its minutes without starting it would
    // give them once more when it starts at the end of the count.
    if (state->extraGranted > 0 && state->extraGranted == state->extraRemaining) {
      StartPendingExtraTime(state);
    }
  }
  return kFoldedOk;
}

// --- Counting --------------------------------------------------------------------------------

FoldedStatus UsageTracker::Tick(UsageState* out) {
  if (out == nullptr) return Folded(kErrorInvalidParameter);
  if (client_.accountId() == 0) {
    *out = state_;
    return Folded(kErrorNoAccount);
  }
  const bool restricted = IsInNonUseWindowNow() || IsLimitOnToday();
  FoldedStatus status = Folded(kErrorInvalidParameter);
  switch (state_.phase) {
    case kPhaseAllowance:
      status = TickAllowance(restricted);
      break;
    case kPhaseLimitReached:
    case kPhaseNonUse:
      status = TickExtraTime();
      break;
    default:
      break;
  }
  *out = state_;
  return status;
}

FoldedStatus UsageTracker::TickAllowance(bool restricted) {
  if (client_.accountId() == 0) return Folded(kErrorNoAccount);
  if (state_.allowanceRunning == 0) {
    if (const FoldedStatus status = ResumeExtraTime(); IsFailure(status)) return status;
  } else if (state_.remainingMinutes <= 0) {
    // A report that failed is made up for before the session ends; its status does not hold
    // back the end of the allowance.
    if (restricted && sessionReported_ != sessionMinutes_) ReportSessionMinutes(sessionMinutes_);
    const HResult hr = client_.EndSession();
    if (Failed(hr)) return Fold(hr);
    state_.allowanceRunning = 0;
    if (const FoldedStatus status = StartPendingExtraTime(&state_); IsFailure(status))
      return status;
    if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;
    state_.phase = IsInNonUseWindowNow() ? kPhaseNonUse : kPhaseLimitReached;
    if (state_.extraGranted != 0) state_.extraRunning = 1;
  } else {
    // The minute is counted before it is reported: a report that fails (a busy or full store)
    // must not stop the count, and the next report, a running total, makes up for it.
    const bool minute = IsMinuteBoundary(tickCount_);
    if (minute && state_.remainingMinutes > 0) {
      ++state_.usedMinutes;
      --state_.remainingMinutes;
      ++sessionMinutes_;
    }
    ++tickCount_;
    if (IsInNonUseWindowNow()) {
      state_.usedMinutes += state_.remainingMinutes;
      state_.remainingMinutes = 0;
    }
    if (minute && restricted) {
      if (const FoldedStatus status = ReportSessionMinutes(sessionMinutes_); IsFailure(status))
        return status;
    }
  }
  return Fold(client_.UpdateSession());
}

FoldedStatus UsageTracker::ResumeExtraTime() {
  if (state_.extraGranted == 0 || state_.extraRunning == 0 || state_.remainingMinutes > 0 ||
      state_.allowanceRunning == 1) {
    return Folded(kErrorAccessDenied);
  }
  const HResult hr = client_.EndSession();
  if (Failed(hr)) return Fold(hr);
  if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;
  state_.phase = kPhaseLimitReached;
  return kFoldedOk;
}

FoldedStatus UsageTracker::TickExtraTime() {
  if (state_.extraRunning == 0) return Folded(kErrorAccessDenied);
  if (state_.extraRemaining > 0) {
    if (IsMinuteBoundary(tickCount_)) {
      ++state_.extraUsed;
      --state_.extraRemaining;
    }
    ++tickCount_;
  } else if (state_.extraRemaining == 0) {
    state_.extraRunning = 0;
    if (const FoldedStatus status = StartPendingExtraTime(nullptr); IsFailure(status))
      return status;
    if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;
    ComputeExtraTime(account_.extraTime, &state_);
    if (state_.extraGranted != 0) state_.extraRunning = 1;
  }
  return Fold(client_.UpdateSession());
}

// --- Tick evaluation -------------------------------------------------------------------------

bool UsageTracker::NormalTimeAvailableAgain(int32_t phase) {
  if (phase == kPhaseLimitReached) {
    if (IsInNonUseWindowNow()) return false;
    int32_t used = 0;
    if (Failed(client_.GetUsedMinutesToday(&used))) return false;
    return TodayLimitMinutes() - used > 0;
  }
  if (phase == kPhaseNonUse) return !IsInNonUseWindowNow();
  return false;
}

bool UsageTracker::ClockChangePending() {
  // A reconnect ends the session and begins a new one, and a session begun after one that
  // ended clears a clock change the component recorded: the wrong-time lock must see it first.
  int32_t status = 0;
  return Succeeded(client_.GetClockStatus(&status)) && status != 0;
}

std::optional<FoldedStatus> UsageTracker::FollowSettings(int32_t foundId) {
  bool changed = foundId != foundId_;
  if (!changed && client_.accountId() >= 1) {
    policy::AccountRecord record;
    if (Failed(client_.GetAccount(client_.accountId(), &record))) return std::nullopt;
    int32_t layout = -1;
    changed = !(record == account_) ||
              (Succeeded(client_.GetWeekLayout(&layout)) && layout != weekLayout_);
  }
  if (!changed || ClockChangePending()) return std::nullopt;
  // Minutes counted under the old settings and not yet told (a report failed) are told before
  // the session ends, judged by the settings they were counted under.
  if (state_.phase == kPhaseAllowance && sessionReported_ != sessionMinutes_ &&
      (IsInNonUseWindowNow() || IsLimitOnToday())) {
    ReportSessionMinutes(sessionMinutes_);
  }
  return Reconnect();
}

FoldedStatus UsageTracker::Reconnect() {
  const HResult hr = client_.EndSession();
  if (Failed(hr)) return Fold(hr);
  return Connect();
}

TickDecision DecideTickRequest(const TickFacts& f) {
  TickDecision d;
  d.lastShownMinutes = f.lastShownMinutes;
  TickResult& r = d.result;
  const bool networkOffInInternetOffMode =
      f.internetOn == 0 && f.lockMode == policy::kLockInternetOff;
  if (!f.enforcing) {
    r.enableInternet = networkOffInInternetOffMode;
    return d;
  }
  if (f.noAccount) return d;
  if (!f.restrictedToday) {
    r.enableInternet = networkOffInInternetOffMode;
    return d;
  }
  if (f.phase != kPhaseAllowance && f.phase != kPhaseLimitReached && f.phase != kPhaseNonUse) {
    return d;
  }
  if (f.phase == kPhaseAllowance) r.enableInternet = networkOffInInternetOffMode && f.value > 0;

  if (f.value == 0) {
    if (f.pendingExtraToday || networkOffInInternetOffMode) return d;
    d.lastShownMinutes = 0;
    r.request = TickRequest::kLock;
  } else if (f.value == 15 || f.value == 1) {
    if (f.pendingExtraToday) return d;
    if (f.lockMode == policy::kLockInternetOff && f.value == 15) return d;
    if (f.lastShownMinutes != 0 && f.lastShownMinutes == f.value) return d;
    d.lastShownMinutes = f.value;
    r.request = f.value == 15 ? TickRequest::kWarn15 : TickRequest::kWarn1;
  }
  return d;
}

TickResult UsageTracker::RunAccountingTick(int32_t lockMode, int32_t internetOn) {
  TickFacts f;
  f.lockMode = lockMode;
  f.internetOn = internetOn;
  f.lastShownMinutes = LastShownMinutes();
  f.enforcing = Rules().Enforcing();
  UsageState copy;
  if (!f.enforcing) {
    Tick(&copy);
  } else {
    if (state_.phase == kPhaseAllowance && LocalDate(clock_.LocalNow()) > allowanceDate_ &&
        !ClockChangePending()) {
      // A new day: the allowance counted so far was the previous day's (on a day without a
      // limit it ran to midnight). The new day's comes from the store, with its own limit and
      // window.
      Reconnect();
    }
    f.noAccount = Tick(&copy) == Folded(kErrorNoAccount);
    f.restrictedToday = !f.noAccount && (IsInNonUseWindowNow() || IsLimitOnToday());
    f.phase = copy.phase;
    if (f.restrictedToday) {
      if (f.phase == kPhaseLimitReached || f.phase == kPhaseNonUse) {
        f.value = copy.extraRemaining;
        if (f.value == 0 && NormalTimeAvailableAgain(f.phase) && !ClockChangePending() &&
            !IsFailure(Reconnect())) {
          // Judge the day by the new state: normal time that came back is not a reason to lock.
          f.phase = state_.phase;
          f.value = f.phase == kPhaseAllowance ? state_.remainingMinutes : state_.extraRemaining;
        }
      } else if (f.phase == kPhaseAllowance) {
        f.value = copy.remainingMinutes;
      }
      f.pendingExtraToday = PendingExtraTimeToday();
    }
  }
  const TickDecision d = DecideTickRequest(f);
  SetLastShownMinutes(d.lastShownMinutes);
  return d.result;
}

// --- Dialog results and clock changes --------------------------------------------------------

FoldedStatus UsageTracker::SyncAfterDialog(int32_t minutesLeft) {
  // The dialog counted down by itself; what it reports can only take minutes away.
  // Widened: the largest report must not overflow.
  const int64_t reported = std::max<int64_t>(0, minutesLeft) + 1;
  if (state_.phase == kPhaseAllowance && state_.remainingMinutes != 0) {
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(reported, std::max(0, state_.remainingMinutes)));
    const int32_t spent = std::max(0, state_.remainingMinutes - n);
    state_.usedMinutes += spent;
    state_.remainingMinutes = n;
    sessionMinutes_ += spent;
    // Told at once, so that a restart before the next minute loses none of them.
    if (spent > 0 && (IsInNonUseWindowNow() || IsLimitOnToday())) {
      ReportSessionMinutes(sessionMinutes_);
    }
  } else if ((state_.phase == kPhaseLimitReached || state_.phase == kPhaseNonUse) &&
             state_.extraRemaining != 0) {
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(reported, std::max(0, state_.extraRemaining)));
    state_.extraUsed += std::max(0, state_.extraRemaining - n);
    state_.extraRemaining = n;
  }
  return kFoldedOk;
}

FoldedStatus UsageTracker::ApplyExtraTimeChoice(int32_t choice) {
  const int32_t phase = state_.phase;
  if (phase != kPhaseAllowance && phase != kPhaseLimitReached && phase != kPhaseNonUse)
    return kFoldedOk;
  if (choice < 1 || choice > 8) return Folded(kErrorInvalidParameter);
  const int32_t minutes = ExtraTimeChoiceMinutes(choice, MinutesToMidnight());
  const int64_t now = clock_.Now();

  policy::ExtraTimeRecord grant;
  grant.extraMinutes = minutes;
  grant.extraGrantedAt = clock_.LocalNow();
  // A grant made while minutes are still left waits (pending) until they are spent.
  const bool wait =
      phase == kPhaseAllowance ? state_.remainingMinutes != 0 : state_.extraRemaining > 0;
  grant.extraRunsUntil =
      wait ? grant.extraGrantedAt : clock_.FromSeconds(now + int64_t{minutes} * 60);

  HResult hr = client_.SetExtraTime(grant);
  if (Failed(hr)) return Fold(hr);
  if (const FoldedStatus status = RereadAccount(); IsFailure(status)) return status;

  if (phase == kPhaseAllowance) {
    UsageState copy = state_;
    ComputeExtraTime(account_.extraTime, &copy);
    if (copy.allowanceRunning == 1 && copy.remainingMinutes == 0 && copy.extraRunning == 0 &&
        copy.extraRemaining > 0) {
      copy.allowanceRunning = 0;
      copy.extraRunning = 1;
    }
    state_ = copy;
    return kFoldedOk;
  }
  if (state_.extraRemaining > 0) return kFoldedOk;
  UsageState copy = state_;
  ComputeExtraTime(account_.extraTime, &copy);
  if (copy.extraRemaining > 0) copy.extraRunning = 1;
  state_ = copy;
  return kFoldedOk;
}

FoldedStatus UsageTracker::ResyncSession() {
  const UsageState old = state_;
  UsageState fresh = state_;
  if (const FoldedStatus status = InitSession(&fresh); IsFailure(status)) return status;
  MergeSessionState(old, &fresh, std::max(0, sessionMinutes_ - sessionReported_));
  state_ = fresh;
  int32_t id = 0;
  HResult hr = client_.BeginSession(&id);  // this session is not kept
  if (Failed(hr)) return Fold(hr);
  hr = client_.SetSessionMinutes(id, 0);
  return Fold(hr);
}

FoldedStatus UsageTracker::AfterClockChangeAccepted(int32_t kind) {
  if (kind == 0) {
    policy::ClockChangeRecord change;
    HResult hr = client_.GetClockChange(&change);  // its contents are not used
    if (Failed(hr)) return Fold(hr);
    hr = client_.AcceptClockChange(client_.accountId());
    if (Failed(hr)) return Fold(hr);
  } else if (kind == 2) {
    const HResult hr = client_.EndSession();
    if (Failed(hr)) return Fold(hr);
  } else {
    return Folded(kErrorInvalidParameter);
  }
  // Minutes counted that the component was not told of move to the new session; the ones it
  // was told stay with the sessions that reported them.
  const int32_t oldPhase = state_.phase;
  int32_t carried = std::max(0, sessionMinutes_ - sessionReported_);
  if (const FoldedStatus status = ResyncSession(); IsFailure(status)) return status;
  // Extra minutes used before the change that the merge charged to the new allowance are the
  // allowance's now: told too, or a restart would give them back.
  if (oldPhase != kPhaseAllowance && state_.allowanceRunning == 1) carried = state_.usedMinutes;
  if (const FoldedStatus status = BeginKeptSession(); IsFailure(status)) return status;
  sessionMinutes_ = carried;
  if ((IsInNonUseWindowNow() || IsLimitOnToday()) && state_.phase == kPhaseAllowance) {
    return ReportSessionMinutes(carried);
  }
  return kFoldedOk;
}

}  // namespace vardel::runtime

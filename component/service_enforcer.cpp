#include "component/service_enforcer.h"

#include <algorithm>

#include "common/policy/limit_rules.h"

namespace vardel::component {

namespace {

// The service's engine: as any other, but its clock question reads the recorded status (see
// ServiceEnforcer::Engines).
class ServiceEngine : public Engine {
 public:
  using Engine::Engine;
  HResult GetClockStatus(int32_t* status) override { return GetStoredClockStatus(status); }
};

constexpr int64_t kMinuteMs = 60 * 1000;

}  // namespace

HResult ServiceEnforcer::CoreNetwork::SetInternetEnabled(bool enabled) {
  // "On" is judged by the core as any caller's (refused while the limits lock the account out).
  return core_.OnControl(enabled ? kControlEnableInternet : kControlDisableInternet);
}

HResult ServiceEnforcer::CoreNetwork::IsInternetEnabled(bool* enabled) {
  bool off = false;
  VARDEL_RETURN_IF_FAILED(core_.InternetOff(&off));
  *enabled = !off;
  return kSOk;
}

HResult ServiceEnforcer::Engines::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  *component = std::make_unique<ServiceEngine>(path_, OpenMode::kCreateIfMissing, env_);
  return kSOk;
}

namespace {
EngineEnvironment WithNetwork(EngineEnvironment env, OsActions* network) {
  env.osActions = network;
  return env;
}
}  // namespace

ServiceEnforcer::ServiceEnforcer(std::string storePath, const EngineEnvironment& env,
                                 Machine& machine, PolicyServiceCore& core,
                                 ForcedShutdown& shutdown, SessionNotifier& notifier)
    : clock_(*env.clock),
      machine_(machine),
      core_(core),
      shutdown_(shutdown),
      notifier_(notifier),
      network_(core),
      engines_(std::move(storePath), WithNetwork(env, &network_)),
      own_(*env.clock, machine) {}

ServiceEnforcer::~ServiceEnforcer() {
  try {
    StepBack();
    EndWatch();
  } catch (...) {
  }
}

void ServiceEnforcer::OnBeat(int64_t nowMs, bool sessionActive, bool runtimeSilent,
                             uint32_t session) {
  const bool awake = lastBeatMs_ && nowMs - *lastBeatMs_ <= kBeatGapMs;
  lastBeatMs_ = nowMs;
  if (!awake) {
    // The service was away (sleep): what it watched before does not run on.
    awakeSinceMs_ = nowMs;
    EndWatch();
  }
  if (session != session_) {
    // Another user's session is the active one now, or none: what was done for the last ends.
    StepBack();
    EndWatch();
    shutdownDueMs_.reset();
    shutdownForced_ = false;
    session_ = session;
  }
  if (!runtimeSilent) {
    // A runtime answers: it has the session, with its own warnings and lock.
    StepBack();
    shutdownDueMs_.reset();
    shutdownForced_ = false;
  }
  FollowShutdown(nowMs);
  if (session == 0 || !sessionActive) {
    StepBack();
    EndWatch();
    return;
  }
  if (!runtimeSilent || (!loop_ && nowMs - awakeSinceMs_ + kBeatJitterMs < kRuntimeSilenceMs)) {
    // Waiting: either a runtime answers, or the service has not yet seen the whole silence
    // itself.
    if (!watchSinceMs_) BeginWatch(nowMs);
    return;
  }
  if (!loop_) StepIn(nowMs);
  Count(nowMs);
}

// --- Watching --------------------------------------------------------------------------------

HResult ServiceEnforcer::FindAccount(int32_t* accountId) {
  *accountId = 0;
  if (!own_.HasComponent()) VARDEL_RETURN_IF_FAILED(own_.Create(engines_));
  int32_t id = 0;
  VARDEL_RETURN_IF_FAILED(own_.FindThisComputer(&id));
  if (id >= 1) own_.setAccountId(id);
  *accountId = std::max(0, id);
  return kSOk;
}

void ServiceEnforcer::BeginWatch(int64_t nowMs) {
  int32_t id = 0;
  if (Failed(FindAccount(&id)) || id < 1) return;
  if (Failed(own_.BeginSession(&id))) return;
  own_.setSessionId(id);
  watchSinceMs_ = nowMs;
}

void ServiceEnforcer::EndWatch() {
  if (!watchSinceMs_) return;
  own_.EndSession();
  own_.setSessionId(0);
  watchSinceMs_.reset();
}

void ServiceEnforcer::CountWatchedSilence(int64_t nowMs) {
  if (!watchSinceMs_) return;
  const int32_t minutes =
      static_cast<int32_t>(std::min(kRuntimeSilenceMs, nowMs - *watchSinceMs_ + kBeatJitterMs) /
                           kMinuteMs);
  policy::AccountRecord account;
  if (minutes > 0 && Succeeded(own_.GetAccount(own_.accountId(), &account))) {
    // Only minutes the runtime would have counted: the allowance of a day with a limit, outside
    // the non-use window (the phases after it count no usage). The store takes no more than has
    // passed since the watch began and since the account's last counted minute.
    policy::DayRules rules(own_.component(), clock_, account);
    int32_t used = 0;
    if (rules.Enforcing() && !rules.IsInNonUseWindowNow() && rules.IsLimitOnToday() &&
        Succeeded(own_.GetUsedMinutesToday(&used))) {
      const int32_t n = std::min(minutes, rules.TodayLimitMinutes() - used);
      if (n > 0) own_.SetSessionMinutes(own_.sessionId(), n);
    }
  }
  EndWatch();
}

// --- Standing in -----------------------------------------------------------------------------

void ServiceEnforcer::StepIn(int64_t nowMs) {
  CountWatchedSilence(nowMs);
  // The loop's allowance is computed from the store, the silence just told included.
  loop_ = std::make_unique<runtime::TickLoop>(engines_, clock_, machine_);
  loop_->Start();
  lastCountMs_.reset();  // the beat that steps in counts and judges too
}

void ServiceEnforcer::StepBack() {
  if (!loop_) return;
  // The runtime's reports take over from the account's mark, which this session moved on.
  loop_->tracker().client().EndSession();
  loop_.reset();
}

void ServiceEnforcer::Count(int64_t nowMs) {
  // The runtime's minutes are paced by its beats: a second call within a beat counts nothing.
  if (lastCountMs_ && nowMs - *lastCountMs_ < kEnforcerBeatMs / 2) return;
  lastCountMs_ = nowMs;
  const runtime::WindowActions a = loop_->OnAccountingTimer();
  switch (a.show) {
    case runtime::Dialog::kWarn15:
    case runtime::Dialog::kWarn1:
      notifier_.Notify(session_, a.show == runtime::Dialog::kWarn15 ? SessionNotice::kWarn15
                                                                   : SessionNotice::kWarn1);
      loop_->OnDialogGaveNoResult();  // no dialog: the loop goes on at once
      break;
    case runtime::Dialog::kLock:
      Lock(nowMs);
      break;
    default:
      break;
  }
}

int32_t ServiceEnforcer::LockMode() {
  int32_t mode = policy::kLockModeUnknown;
  int32_t id = 0;
  if (Succeeded(FindAccount(&id)) && id >= 1) own_.GetLockMode(id, &mode);
  return mode;
}

void ServiceEnforcer::Lock(int64_t nowMs) {
  // The lock screen's rule (PolicyClient::ApplyLockAction): Shutdown mode shuts down, any
  // other answer (or none) turns the Internet off.
  if (LockMode() != policy::kLockShutdown) {
    if (Succeeded(core_.OnControl(kControlDisableInternet))) {
      notifier_.Notify(session_, SessionNotice::kInternetOff);
    }
    // The loop goes on: with the network off it asks for no second lock, it turns the network
    // back on when time is given again, and after a failed block it asks again next beat.
    loop_->OnDialogGaveNoResult();
    return;
  }
  // The loop stays in its lock (counting nothing) while the shutdown is announced; one
  // announced before a step-back keeps its time.
  if (shutdownDueMs_) return;
  notifier_.Notify(session_, SessionNotice::kShutdown);
  shutdownDueMs_ = nowMs + kShutdownNoticeMs;
}

bool ServiceEnforcer::LockedOut() {
  int32_t id = 0;
  // A store that cannot answer gives no time back; an account removed meanwhile does.
  if (Failed(FindAccount(&id))) return true;
  bool lockedOut = true;
  return id >= 1 && (Failed(policy::IsLockedOutNow(*own_.component(), clock_, id, &lockedOut)) ||
                     lockedOut);
}

void ServiceEnforcer::FollowShutdown(int64_t nowMs) {
  if (!shutdownDueMs_ || shutdownForced_) return;
  if (!LockedOut()) {
    // Time was given again: the loop counts on from this beat.
    shutdownDueMs_.reset();
    if (loop_) loop_->OnDialogGaveNoResult();
    return;
  }
  if (nowMs < *shutdownDueMs_) return;
  if (LockMode() == policy::kLockShutdown) {
    shutdownForced_ = Succeeded(shutdown_.Shutdown());  // a failure is tried again next beat
    return;
  }
  // The parent chose Internet Off meanwhile: that lock instead.
  shutdownDueMs_.reset();
  if (loop_) Lock(nowMs);
}

}  // namespace vardel::component

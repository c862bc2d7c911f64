#include "runtime/tick_loop.h"

namespace vardel::runtime {

void MessageClock::Freeze() {
  const int64_t now = base_.Now();
  frozen_ = now;
  frozenLocal_ = base_.FromSeconds(now);
}

SysTime MessageClock::LocalNow() { return frozen_ ? frozenLocal_ : base_.LocalNow(); }

int64_t MessageClock::Now() { return frozen_ ? *frozen_ : base_.Now(); }

bool TimersRestartAfterDialog(const UsageState& s) {
  return s.remainingMinutes == 0 && s.allowanceRunning == 0 && s.extraRemaining > 0 &&
         s.extraRunning == 1;
}

bool TimersRunAfterConnect(FoldedStatus status) {
  return !IsFailure(status) || status == Folded(kErrorNoAccount);
}

class TickLoop::Message {
 public:
  explicit Message(TickLoop& loop) : loop_(loop) {
    loop_.clock_.Freeze();
    loop_.tracker_->KeepDayAnswers(true);
  }
  ~Message() {
    loop_.tracker_->KeepDayAnswers(false);
    loop_.clock_.Thaw();
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

 private:
  TickLoop& loop_;
};

TickLoop::TickLoop(policy::ComponentFactory& factory, Clock& clock, Machine& machine)
    : clock_(clock), tracker_(std::make_unique<UsageTracker>(factory, clock_, machine)) {}

void TickLoop::NoteConnect(FoldedStatus status) {
  connected_ = TimersRunAfterConnect(status);
  noAccount_ = status == Folded(kErrorNoAccount);
}

WindowActions TickLoop::Start() {
  Message message(*this);
  WindowActions a;
  a.status = tracker_->Connect();
  NoteConnect(a.status);
  timersOn_ = true;
  a.setTimers = true;
  a.showConnectError = !connected_;
  UpdateTimeLeft();
  return a;
}

void TickLoop::UpdateTimeLeft() {
  if (!connected_ || !tracker_->Enforcing()) {
    timeLeft_.reset();
    return;
  }
  const bool restricted = tracker_->IsInNonUseWindowNow() || tracker_->IsLimitOnToday();
  timeLeft_ = TimeLeftToday(tracker_->GetState(), restricted);
}

WindowActions TickLoop::OnAccountingTimer() {
  WindowActions a;
  // The window waits for an open dialog: a beat that comes meanwhile is not handled.
  if (!timersOn_ || dialog_ != Dialog::kNone) return a;
  Message message(*this);
  const bool connecting = !connected_ || noAccount_;
  if (connecting) {
    a.status = tracker_->Connect();
    NoteConnect(a.status);
    storeAnswered_ = connected_;
    if (!connected_ || noAccount_) {
      UpdateTimeLeft();
      return a;
    }
  }
  policy::PolicyClient& client = tracker_->client();
  int32_t id = 0;
  int32_t lockMode = policy::kLockModeUnknown;
  storeAnswered_ = Succeeded(client.FindThisComputer(&id));
  if (storeAnswered_) {
    // Settings saved while the runtime runs count from this beat on.
    if (!connecting) {
      if (const std::optional<FoldedStatus> status = tracker_->FollowSettings(id)) {
        a.status = *status;
        NoteConnect(a.status);
        if (!connected_ || noAccount_) {
          UpdateTimeLeft();
          return a;
        }
      }
    }
    client.GetLockMode(id, &lockMode);
  }
  int32_t internetOn = 0;
  client.IsInternetEnabled(&internetOn);
  if (internetOn == 0 && lockMode == policy::kLockShutdown) client.EnableInternet();

  const TickResult r = tracker_->RunAccountingTick(lockMode, internetOn);
  if (r.enableInternet) client.EnableInternet();
  a.enableInternet = r.enableInternet;
  a.request = r.request;
  switch (r.request) {
    case TickRequest::kNone:
      break;
    case TickRequest::kWarn15:
      a.show = Dialog::kWarn15;
      break;
    case TickRequest::kWarn1:
      a.show = Dialog::kWarn1;
      break;
    case TickRequest::kLock:
      timersOn_ = false;
      a.killTimers = true;
      SetLastShownMinutes(0);
      a.show = Dialog::kLock;
      break;
  }
  dialog_ = a.show;
  UpdateTimeLeft();
  return a;
}

WindowActions TickLoop::OnDialogClosed(int32_t choice, int32_t minutesLeft) {
  WindowActions a;
  if (dialog_ == Dialog::kNone) {
    a.status = Folded(kErrorAccessDenied);
    return a;
  }
  Message message(*this);
  dialog_ = Dialog::kNone;
  tracker_->SyncAfterDialog(minutesLeft);
  if (choice != 0) {
    a.status = tracker_->ApplyExtraTimeChoice(choice);
    if (!timersOn_ && TimersRestartAfterDialog(tracker_->GetState())) {
      timersOn_ = true;
      a.setTimers = true;
    }
  }
  UpdateTimeLeft();
  return a;
}

WindowActions TickLoop::OnDialogGaveNoResult() {
  WindowActions a;
  dialog_ = Dialog::kNone;
  if (!timersOn_) {
    timersOn_ = true;
    a.setTimers = true;
  }
  return a;
}

WindowActions TickLoop::OnClockChangeAccepted(int32_t kind) {
  Message message(*this);
  WindowActions a;
  a.status = tracker_->AfterClockChangeAccepted(kind);
  UpdateTimeLeft();
  return a;
}

WindowActions TickLoop::OnClockTimer() {
  WindowActions a;
  if (!timersOn_ || !connected_ || dialog_ != Dialog::kNone) return a;
  // The lock mode and network part of the timer messages runs on the accounting beat only:
  // asked every second it cost the idle runtime more than everything else together (three
  // component calls, two of them store reads), and the network is turned back on within a
  // beat all the same. Nor is the clock frozen for this message: the clock status is the
  // component's answer, and reading the local time costs the C library's zone lookup.
  if (!tracker_->Enforcing()) return a;
  int32_t status = 0;
  const HResult hr = tracker_->client().GetClockStatus(&status);
  a.status = FoldStatus(hr);
  if (Failed(hr)) return a;
  const std::optional<int32_t> kind = ClockLockKind(status);
  if (!kind) return a;
  a.show = dialog_ = Dialog::kClockLock;
  a.clockKind = clockKind_ = *kind;
  return a;
}

WindowActions TickLoop::OnClockLockEnded(ClockLockEnd end) {
  WindowActions a;
  if (dialog_ != Dialog::kClockLock) {
    a.status = Folded(kErrorAccessDenied);
    return a;
  }
  dialog_ = Dialog::kNone;
  if (end == ClockLockEnd::kNotShown) return a;
  if (end == ClockLockEnd::kAccepted) {
    // Kinds 0 and 2 are the only ones shown.
    return OnClockChangeAccepted(clockKind_);
  }
  timersOn_ = false;
  a.killTimers = true;
  a.endRuntime = true;
  return a;
}

WindowActions TickLoop::OnLockActionDone() {
  WindowActions a;
  dialog_ = Dialog::kNone;
  a.endRuntime = true;
  return a;
}

}  // namespace vardel::runtime

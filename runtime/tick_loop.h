#pragma once
// TickLoop: the decisions of the runtime's hidden window, without the window. Each message the
// window receives (its start, the accounting timer, a dialog's result, an accepted clock change)
// is handed to the loop, which does the component calls and returns what the window must carry
// out: start or stop its timers, show a dialog or the connect error. The Win32 window and the
// day simulator both drive this one implementation.
//
// Every message reads the clock once: the tracker and its client see that one time for the
// whole message, and the component's answers about the day are asked once per message.
#include <cstdint>
#include <memory>
#include <optional>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/policy/policy_component.h"
#include "runtime/usage_tracker.h"
#include "runtime/wickmere_rules.h"

namespace vardel::runtime {

// A clock that a window message freezes: the wall clock is read once when the message begins,
// and every question until it ends is answered from that reading.
class MessageClock : public Clock {
 public:
  explicit MessageClock(Clock& base) : base_(base) {}
  void Freeze();
  void Thaw() { frozen_.reset(); }
  SysTime LocalNow() override;
  int64_t Now() override;
  std::optional<int64_t> ToSeconds(const SysTime& t) override { return base_.ToSeconds(t); }
  SysTime FromSeconds(int64_t seconds) override { return base_.FromSeconds(seconds); }

 private:
  Clock& base_;
  std::optional<int64_t> frozen_;
  SysTime frozenLocal_;
};

enum class Dialog { kNone, kWarn15, kWarn1, kLock, kClockLock };

// What the window carries out after a message, in this order: timers stopped or started, then
// the connect error box, then the dialog.
struct WindowActions {
  bool killTimers = false;
  bool setTimers = false;
  bool showConnectError = false;
  Dialog show = Dialog::kNone;
  FoldedStatus status = kFoldedOk;  // the message's status (the Connect status at a start)
  bool enableInternet = false;  // the accounting tick turned the network back on
  TickRequest request = TickRequest::kNone;  // an accounting tick's request
  int32_t clockKind = -1;  // Dialog::kClockLock: its kind, 0 (clock moved back) or 2 (forward)
  bool endRuntime = false;  // the hidden window ends, and with it the runtime

  friend bool operator==(const WindowActions& a, const WindowActions& b) {
    return a.killTimers == b.killTimers && a.setTimers == b.setTimers &&
           a.showConnectError == b.showConnectError && a.show == b.show && a.status == b.status &&
           a.enableInternet == b.enableInternet && a.request == b.request &&
           a.clockKind == b.clockKind && a.endRuntime == b.endRuntime;
  }
};

// The timer restart rule after a dialog's result: the timers run again when a grant now runs
// (nothing of the allowance left, the allowance not running, extra minutes left and running).
bool TimersRestartAfterDialog(const UsageState& s);

// The connect statuses that count as connected: 0, and 232 (no account for this computer: the
// ticks find none and request nothing).
bool TimersRunAfterConnect(FoldedStatus status);

class TickLoop {
 public:
  TickLoop(policy::ComponentFactory& factory, Clock& clock, Machine& machine);
  TickLoop(const TickLoop&) = delete;
  TickLoop& operator=(const TickLoop&) = delete;

  // The window was created: Connect and the timers. Any status but 0 and 232 also shows the
  // connect error, once; the timers run all the same, and each accounting beat tries Connect
  // again, quietly, until it succeeds (a store busy at logon would otherwise leave the whole
  // session unenforced).
  WindowActions Start();
  // Timer 1000: while not connected, or while this computer has no account yet (the parent
  // may make it while the runtime runs), Connect again first. Once connected: settings changed
  // since the state was computed are followed (UsageTracker::FollowSettings), then the common
  // part (lock mode, preset 2 when it cannot be read; the network turned back on in Shutdown
  // mode), then the accounting tick and its request. The beat that connects counts and judges
  // too, so the first lock after the parent's settings needs no second beat.
  WindowActions OnAccountingTimer();
  // A warning or lock dialog closed with its choice (0 dismissed, 1..8 extra time) and the
  // whole minutes left on its countdown.
  WindowActions OnDialogClosed(int32_t choice, int32_t minutesLeft);
  // The warning or lock dialog did not run or gave no result: nothing to take over; the window
  // waits no longer. Timers stopped for a lock run again, so the next beat asks again: a lock
  // that could not be shown must not leave the rest of the session unenforced.
  WindowActions OnDialogGaveNoResult();
  // A clock change of kind 0 or 2 was accepted.
  WindowActions OnClockChangeAccepted(int32_t kind);
  // Timer 1004: while connected and the account's limits are enforced, the clock status: a
  // change shows the clock-change lock of its kind (the timers keep running; the window waits
  // for the dialog meanwhile). Nothing else: the lock mode and the network are the accounting
  // beat's.
  WindowActions OnClockTimer();
  // The clock-change lock ended: accepted (the tracker follows the change), or not, which stops
  // the timers and ends the runtime; a lock that was not shown changes nothing (the next beat
  // asks again).
  WindowActions OnClockLockEnded(ClockLockEnd end);
  // The lock action was carried out: the runtime ends.
  WindowActions OnLockActionDone();

  // The minutes the PC may still be used today, as of the last message; none when nothing
  // limits today (or nothing is known yet).
  std::optional<int32_t> timeLeftToday() const { return timeLeft_; }

  bool timersOn() const { return timersOn_; }
  bool connected() const { return connected_; }
  // Whether the last accounting beat the loop handled reached the store (connected, and this
  // computer's account looked up). The runtime beats to the policy service only then: a runtime
  // that cannot reach the store enforces nothing, and the service, which stands in for a silent
  // one, must not take it for one that does.
  bool storeAnswered() const { return storeAnswered_; }
  Dialog openDialog() const { return dialog_; }
  UsageTracker& tracker() { return *tracker_; }
  Clock& clock() { return clock_; }

 private:
  // Freezes the clock and keeps the day's answers for one message.
  class Message;
  void UpdateTimeLeft();
  // Connected (0 or no account yet) or not, and whether this computer has an account.
  void NoteConnect(FoldedStatus status);

  MessageClock clock_;
  std::unique_ptr<UsageTracker> tracker_;
  bool timersOn_ = false;
  bool connected_ = false;
  bool storeAnswered_ = false;
  bool noAccount_ = false;
  Dialog dialog_ = Dialog::kNone;
  int32_t clockKind_ = -1;
  std::optional<int32_t> timeLeft_;
};

}  // namespace vardel::runtime

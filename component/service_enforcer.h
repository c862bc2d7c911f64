#pragma once
// The policy service's enforcement while no runtime answers in the active user session. The
// child can end or suspend the runtime (its own process) faster than the keeper starts it
// again; the service (LocalSystem) then counts the session's time itself and carries out the
// account's lock mode: Internet Off through its network filter, Shutdown with a notice to the
// session and the forced shutdown two minutes later, as the lock screen's countdown would.
//
// It counts with the runtime's own accounting (runtime::TickLoop over an engine of its own),
// in a usage session of its own, so the store's rules keep the minutes: a report never counts
// more than has passed since the account's mark, and the runtime's reports and the service's
// share that mark, so nothing is counted twice across the hand-overs. A runtime that answers
// keeps its own warnings and dialogs: the service steps back (ends its session) at the first
// beat at which one answers again.
//
// Driven by the service's main loop every kEnforcerBeatMs; never shows a window.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/policy/policy_client.h"
#include "component/engine.h"
#include "component/policy_service_core.h"
#include "component/seams.h"
#include "runtime/tick_loop.h"

namespace vardel::component {

// The service's beat, the runtime's accounting beat: OnBeat is called this often.
constexpr int64_t kEnforcerBeatMs = int64_t{runtime::kTickSeconds} * 1000;
// A runtime that has not beaten for this long in an active session is taken for gone (ended,
// suspended, or unable to connect): longer than the lock screen's countdown, during which a
// working runtime does not beat.
constexpr int64_t kRuntimeSilenceMs = 3 * 60 * 1000;
// A runtime ended from outside this long ago or less: the service counts (and locks) beside
// the one the keeper started again.
constexpr int64_t kRuntimeEndedRecentlyMs = 10 * 60 * 1000;
// From the Shutdown lock's notice to the forced shutdown: the lock screen's countdown.
constexpr int64_t kShutdownNoticeMs = 120 * 1000;
// How late a beat of the service's timer may come and still count as on time: the watched
// silence is judged and counted with this much slack, so a step-in due at the seventh beat is not
// put off to the eighth by a few milliseconds (the store counts no more than has passed).
constexpr int64_t kBeatJitterMs = 2000;
// Beats further apart than this mean the service itself was not running meanwhile (the
// computer slept or hibernated): the silence before them says nothing about the user.
constexpr int64_t kBeatGapMs = 2 * kEnforcerBeatMs + kEnforcerBeatMs / 2;

class ServiceEnforcer {
 public:
  // storePath and env: the store and the ports of the service's engines (clock, clock sense,
  // protector, store check); the engines this class opens reach the network through the core
  // instead of env's OsActions. machine gives this computer's name (its account).
  ServiceEnforcer(std::string storePath, const EngineEnvironment& env, Machine& machine,
                  PolicyServiceCore& core, ForcedShutdown& shutdown, SessionNotifier& notifier);
  ~ServiceEnforcer();  // ends the usage sessions it holds
  ServiceEnforcer(const ServiceEnforcer&) = delete;
  ServiceEnforcer& operator=(const ServiceEnforcer&) = delete;

  // Every kEnforcerBeatMs. nowMs: the monotonic clock (it counts through sleep). session: the
  // active user session (0 for none); sessionActive: that session is active, unlocked and has
  // a user; runtimeSilent: no runtime has beaten in it for kRuntimeSilenceMs.
  //  - A runtime answers: the service steps back (ends its usage session) and forgets any
  //    shutdown it announced; meanwhile it keeps a watch session open (no minutes) so that the
  //    store lets it count the silence it waits out, should the runtime fall silent.
  //  - Silent for kRuntimeSilenceMs, active, and the service itself awake all that time: it
  //    steps in. The silent minutes it watched (at most kRuntimeSilenceMs, only while the
  //    account's allowance was being counted) are told to the store first; then the runtime's
  //    accounting runs on its own session at every beat, and its requests are carried out:
  //    the warnings as notices, a lock by the lock mode.
  //  - A session locked or inactive, or another session: nothing is counted (the step-in and
  //    the watch end). A shutdown announced still comes, unless a runtime beats again, time is
  //    given again (a grant, a limit changed, the window's end), or another session becomes
  //    the active one.
  void OnBeat(int64_t nowMs, bool sessionActive, bool runtimeSilent, uint32_t session);

  bool steppedIn() const { return loop_ != nullptr; }
  // When the announced forced shutdown is due (monotonic ms), while one is.
  std::optional<int64_t> shutdownDueMs() const { return shutdownDueMs_; }

 private:
  // The network through the core (filter and kept state), for the engines this class opens:
  // the runtime's accounting asks the network state and turns it back on through these.
  class CoreNetwork : public OsActions {
   public:
    explicit CoreNetwork(PolicyServiceCore& core) : core_(core) {}
    HResult Shutdown() override { return kENotImpl; }  // the class forces it itself
    HResult SetInternetEnabled(bool enabled) override;
    HResult IsInternetEnabled(bool* enabled) override;

   private:
    PolicyServiceCore& core_;
  };
  // Engines whose clock question reads the status recorded in the store: the service runs the
  // clock check itself (PolicyServiceCore::OnTimeChange), and an engine that answered a change
  // takes its next EndSession as the parent's acceptance, which must never happen here.
  class Engines : public policy::ComponentFactory {
   public:
    Engines(std::string path, const EngineEnvironment& env) : path_(std::move(path)), env_(env) {}
    HResult Create(std::unique_ptr<policy::PolicyComponent>* component) override;

   private:
    std::string path_;
    EngineEnvironment env_;
  };

  void StepIn(int64_t nowMs);
  void StepBack();
  // One accounting beat of the runtime's loop and what it asks for.
  void Count(int64_t nowMs);
  void Lock(int64_t nowMs);
  // The announced shutdown: forgotten when time was given again, forced when due.
  void FollowShutdown(int64_t nowMs);
  bool LockedOut();
  int32_t LockMode();
  void BeginWatch(int64_t nowMs);
  // Tells the store the silent minutes watched before the step-in, then ends the watch.
  void CountWatchedSilence(int64_t nowMs);
  void EndWatch();
  // This computer's account through the service's own instance (0 when it has none); the
  // instance is made on first use.
  HResult FindAccount(int32_t* accountId);

  Clock& clock_;
  Machine& machine_;
  PolicyServiceCore& core_;
  ForcedShutdown& shutdown_;
  SessionNotifier& notifier_;
  CoreNetwork network_;
  Engines engines_;
  // The service's own instance: the watch session and the lock-out judgement.
  policy::PolicyClient own_;
  // The runtime's accounting while the service stands in for it.
  std::unique_ptr<runtime::TickLoop> loop_;

  uint32_t session_ = 0;
  std::optional<int64_t> lastBeatMs_;
  int64_t awakeSinceMs_ = 0;
  std::optional<int64_t> lastCountMs_;
  std::optional<int64_t> watchSinceMs_;  // while the watch session is open
  std::optional<int64_t> shutdownDueMs_;
  bool shutdownForced_ = false;
};

}  // namespace vardel::component

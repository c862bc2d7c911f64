#pragma once
// Keeping the runtime running: the policy service (LocalSystem) keeps the runtime's normal mode
// running in every active user session.
//
// The keeper knows the runtime by the process it started (it holds that process and is told
// when it ends), never by a name: a program named like the runtime changes nothing, and a
// runtime the keeper did not start does not count. The runtime beats every 30 seconds through
// the beat channel; a beat counts only when its sender is the process the keeper holds in that
// session (the Windows side matches the sender). A held runtime that has given no beat for
// freezeMs while its session is active and the channel listens is frozen (suspended, hung): the
// keeper ends it and starts another at once.
//
// A runtime that cannot be started, or that ends within stableMs of its start, is retried with a
// growing delay. A session that logged off gets nothing until its next logon; a disconnected
// session (fast user switching) gets nothing until it is active again.
//
// The keeper runs on events: facts go in (the session list, logon and logoff, a runtime's end,
// beats, the channel's state), Step carries out what they call for through SessionPlatform and
// answers when it must be called again without a new fact. Times are milliseconds of one
// monotonic clock that stands still while the machine sleeps (the Windows side: the unbiased
// interrupt time), so a sleep does not look like a frozen runtime.
//
// The facts and Step come from one thread (the service's keeper thread); the queries of
// RuntimeBeats may be asked from any thread meanwhile (the policy service's own enforcement).
// The Windows side: component/win32/runtime_keeper_service.*.
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "common/base/status.h"

namespace vardel::component {

// One session as the session list shows it (session 0, the services', is never listed).
struct SessionFacts {
  uint32_t id = 0;
  bool active = false;  // the user's session is the active one (WTSActive, logged on)
};

class SessionPlatform {
 public:
  virtual ~SessionPlatform() = default;
  // Starts the runtime's normal mode as the session's user, on its interactive desktop, and
  // holds its process; its end is reported through RuntimeKeeper::OnRuntimeEnded. mayAdopt: a
  // runtime of the installed file already running there may be held instead of starting
  // another (only for the sessions the service found when it started: a runtime started by an
  // earlier run of the service).
  virtual HResult StartRuntime(uint32_t session, bool mayAdopt) = 0;
  // Ends the held runtime of the session (frozen); its end is reported as any other.
  virtual void EndRuntime(uint32_t session) = 0;
};

// What the policy service may ask the keeper, from any thread, with times of the keeper's clock.
class RuntimeBeats {
 public:
  virtual ~RuntimeBeats() = default;
  // Whether a runtime the keeper held in the session beat within withinMs before nowMs. Beats of
  // a session that logged off or is gone are forgotten.
  virtual bool RuntimeBeatWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const = 0;
  // The same for beats of a runtime that had run kCountingAfterMs since its start: one that
  // counts minutes. A runtime counts its first minute on its third accounting beat, so one
  // ended again and again before that beats without ever counting, and only these beats show
  // that the day is being counted.
  virtual bool RuntimeCountedWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const = 0;
  // Whether a runtime the keeper held in the session ended within withinMs before nowMs without
  // the keeper ending it: ended from outside (its exit code says nothing, the ender chooses it),
  // crashed, or ended after its own lock action. A runtime ended again and again each time
  // after its first counted minute beats as one that counts, yet loses most of the time it
  // runs: the service counts beside it while such ends are recent.
  virtual bool RuntimeEndedWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const = 0;
  // Listed, active and logged on (not after its logoff).
  virtual bool SessionActive(uint32_t session) const = 0;
  virtual std::vector<uint32_t> ActiveSessions() const = 0;
};

struct KeeperTiming {
  // A runtime that ends within stableMs of its start counts as a failure. Both limits are kept
  // short: each delay is time the child may use the PC unlimited after ending the runtime.
  int64_t firstBackoffMs = 2000;  // after the first failure; doubled for each further one
  int64_t maxBackoffMs = 60000;
  int64_t stableMs = 10000;
  // Three of the runtime's 30-second beats missed.
  int64_t freezeMs = 90000;
};

// Three 30-second accounting beats: a runtime's first minute is counted on the third.
constexpr int64_t kCountingAfterMs = 90000;

class RuntimeKeeper : public RuntimeBeats {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  explicit RuntimeKeeper(KeeperTiming timing = KeeperTiming()) : timing_(timing) {}

  // Session notifications. A logon starts afresh (also for a session id used before); after a
  // logoff nothing is started in that session until the next logon.
  void OnLogon(uint32_t session);
  void OnLogoff(uint32_t session);
  // The session list now. A session no longer listed is forgotten once no runtime is held
  // there (a later session with the same id starts afresh). The first list may adopt.
  void OnSessions(int64_t nowMs, const std::vector<SessionFacts>& sessions);
  // The runtime held in the session has ended (on its own, ended by the user, or by EndRuntime).
  void OnRuntimeEnded(uint32_t session, int64_t nowMs);
  // A beat whose sender is the runtime held in the session.
  void OnBeat(uint32_t session, int64_t nowMs);
  // Whether the beat channel listens: while it does not, no runtime is judged frozen (no beat
  // could arrive); the silence is measured from the moment it listens again.
  void OnBeatChannel(bool listening, int64_t nowMs);

  // Starts runtimes and ends frozen ones as the facts call for. Answers when to call again if
  // no new fact comes first (kNever: not before one).
  int64_t Step(SessionPlatform& platform, int64_t nowMs);

  bool RuntimeBeatWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const override;
  bool RuntimeCountedWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const override;
  bool RuntimeEndedWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const override;
  bool SessionActive(uint32_t session) const override;
  std::vector<uint32_t> ActiveSessions() const override;

  // The delay before the next start after `failures` failures in a row.
  int64_t Backoff(int failures) const;
  int Failures(uint32_t session) const;

 private:
  enum class Held { kNone, kRunning, kEnding };
  struct State {
    bool listed = false;
    bool active = false;
    int64_t activeSinceMs = 0;
    bool loggedOff = false;
    bool mayAdopt = false;
    Held held = Held::kNone;
    int64_t startedMs = 0;
    bool beat = false;  // lastBeatMs holds a beat
    int64_t lastBeatMs = 0;
    bool countedBeat = false;  // lastCountedBeatMs holds a beat of a counting runtime
    int64_t lastCountedBeatMs = 0;
    bool endedUnasked = false;  // lastEndedUnaskedMs holds an end the keeper did not ask for
    int64_t lastEndedUnaskedMs = 0;
    int failures = 0;
    int64_t notBeforeMs = 0;
  };
  bool Eligible(const State& s) const { return s.listed && s.active && !s.loggedOff; }
  // A logon or logoff: the session's beats, failures and back-off are forgotten.
  void StartAfresh(uint32_t session, bool loggedOff);
  // When the held runtime of s is frozen without another beat; kNever when it is not judged.
  int64_t FrozenAtMs(const State& s) const;

  KeeperTiming timing_;
  mutable std::mutex mutex_;
  std::map<uint32_t, State> sessions_;
  bool firstList_ = true;
  bool listening_ = false;
  int64_t listeningSinceMs_ = 0;
};

}  // namespace vardel::component

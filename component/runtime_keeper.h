#pragma once
// Keeping the runtime running: the policy service (LocalSystem) starts the runtime's normal
// mode in each active user session where no runtime process runs (the start-up check "rs"
// counts as one, so the runtime's single-instance message never shows), at logon and again
// within a poll whenever it has ended there, e.g. because it was ended from the Task Manager.
// A runtime that cannot be started, or that ends again soon after its start, is retried with a
// growing delay. A session that logged off gets nothing until its next logon.
// The Windows calls (WTSEnumerateSessions, WTSQueryUserToken, CreateProcessAsUser, the process
// list) are behind SessionPlatform: component/win32/runtime_keeper_service.*.
#include <cstdint>
#include <map>
#include <vector>

#include "common/base/status.h"

namespace vardel::component {

// One session as a poll sees it.
struct SessionSnapshot {
  uint32_t id = 0;
  bool active = false;          // the user's session is the active one (WTSActive, logged on)
  bool runtimeRunning = false;  // a runtime process, in either mode, runs in it
};

class SessionPlatform {
 public:
  virtual ~SessionPlatform() = default;
  virtual HResult Sessions(std::vector<SessionSnapshot>* sessions) = 0;
  // Starts the runtime's normal mode as the session's user, on its interactive desktop.
  virtual HResult StartRuntime(uint32_t session) = 0;
};

// A runtime that ends within stableMs of its start counts as a failure. Both limits are kept
// short: each delay is time the child may use the PC unlimited after ending the runtime.
struct KeeperTiming {
  int64_t pollMs = 2000;          // how often the service looks
  int64_t firstBackoffMs = 2000;  // after the first failure; doubled for each further one
  int64_t maxBackoffMs = 60000;
  int64_t stableMs = 10000;
};

class RuntimeKeeper {
 public:
  explicit RuntimeKeeper(KeeperTiming timing = KeeperTiming()) : timing_(timing) {}

  // Session notifications. A logon starts afresh (also for a session id used before); after a
  // logoff nothing is started in that session until the next logon.
  void OnLogon(uint32_t session);
  void OnLogoff(uint32_t session);

  // The sessions in which to start the runtime now, from a poll's snapshot.
  std::vector<uint32_t> Decide(int64_t nowMs, const std::vector<SessionSnapshot>& sessions);
  // What became of a start Decide asked for.
  void Started(uint32_t session, int64_t nowMs, bool ok);

  // One poll: snapshot, decide, start. Answers the snapshot's failure (nothing is started).
  HResult Poll(SessionPlatform& platform, int64_t nowMs);

  // The delay before the next start after `failures` failures in a row.
  int64_t Backoff(int failures) const;
  int Failures(uint32_t session) const;

 private:
  struct State {
    bool loggedOff = false;
    bool startPending = false;  // started by us and not yet seen gone
    int64_t lastStartMs = 0;
    int failures = 0;
    int64_t notBeforeMs = 0;
  };
  KeeperTiming timing_;
  std::map<uint32_t, State> sessions_;
};

}  // namespace vardel::component

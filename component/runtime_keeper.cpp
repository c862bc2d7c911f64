#include "component/runtime_keeper.h"

#include <algorithm>
#include <set>

namespace vardel::component {

void RuntimeKeeper::OnLogon(uint32_t session) { sessions_[session] = State(); }

void RuntimeKeeper::OnLogoff(uint32_t session) {
  State& s = sessions_[session];
  s = State();
  s.loggedOff = true;
}

int64_t RuntimeKeeper::Backoff(int failures) const {
  if (failures <= 0) return 0;
  int64_t delay = timing_.firstBackoffMs;
  for (int i = 1; i < failures && delay < timing_.maxBackoffMs; ++i) delay *= 2;
  return std::min(delay, timing_.maxBackoffMs);
}

int RuntimeKeeper::Failures(uint32_t session) const {
  const auto it = sessions_.find(session);
  return it == sessions_.end() ? 0 : it->second.failures;
}

std::vector<uint32_t> RuntimeKeeper::Decide(int64_t nowMs,
                                            const std::vector<SessionSnapshot>& sessions) {
  std::vector<uint32_t> start;
  std::set<uint32_t> seen;
  for (const SessionSnapshot& snapshot : sessions) {
    seen.insert(snapshot.id);
    State& s = sessions_[snapshot.id];
    if (s.loggedOff || !snapshot.active) continue;
    if (snapshot.runtimeRunning) {
      if (s.startPending && nowMs - s.lastStartMs >= timing_.stableMs) {
        s.startPending = false;
        s.failures = 0;
      }
      continue;
    }
    if (s.startPending) {
      // The runtime we started has ended: soon after its start it counts as a failure.
      s.startPending = false;
      s.failures = nowMs - s.lastStartMs < timing_.stableMs ? s.failures + 1 : 0;
      s.notBeforeMs = s.lastStartMs + Backoff(s.failures);
    }
    if (nowMs >= s.notBeforeMs) start.push_back(snapshot.id);
  }
  // Sessions that are gone are forgotten; a new session with the same id starts afresh.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = seen.count(it->first) ? std::next(it) : sessions_.erase(it);
  }
  return start;
}

void RuntimeKeeper::Started(uint32_t session, int64_t nowMs, bool ok) {
  State& s = sessions_[session];
  s.lastStartMs = nowMs;
  if (ok) {
    s.startPending = true;
  } else {
    ++s.failures;
    s.notBeforeMs = nowMs + Backoff(s.failures);
  }
}

HResult RuntimeKeeper::Poll(SessionPlatform& platform, int64_t nowMs) {
  std::vector<SessionSnapshot> sessions;
  const HResult hr = platform.Sessions(&sessions);
  if (Failed(hr)) return hr;
  for (uint32_t session : Decide(nowMs, sessions)) {
    Started(session, nowMs, Succeeded(platform.StartRuntime(session)));
  }
  return kSOk;
}

}  // namespace vardel::component

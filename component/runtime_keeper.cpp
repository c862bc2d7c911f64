/*
 * Turns facts about sessions into starts and ends of their runtimes. The fact methods update a
 * per-session State under the mutex; Step reads those states, calls the platform and returns the
 * next time something falls due. held goes from kNone to kRunning when a start succeeds, to
 * kEnding when the silence has lasted too long, and back to kNone through OnRuntimeEnded, which
 * must arrive before a replacement can start.
 */
#include "component/runtime_keeper.h"

#include <algorithm>
#include <set>
#include <utility>

namespace vardel::component {

void RuntimeKeeper::OnLogon(uint32_t session) { StartAfresh(session, false); }

void RuntimeKeeper::OnLogoff(uint32_t session) { StartAfresh(session, true); }

// held and startedMs are kept, so a runtime still running when the session logs off stays known
// and its end is still taken in.
void RuntimeKeeper::StartAfresh(uint32_t session, bool loggedOff) {
  std::lock_guard<std::mutex> lock(mutex_);
  State& s = sessions_[session];
  s.loggedOff = loggedOff;
  s.mayAdopt = false;
  s.beat = s.countedBeat = s.endedUnasked = false;
  s.failures = 0;
  s.notBeforeMs = 0;
}

void RuntimeKeeper::OnSessions(int64_t nowMs, const std::vector<SessionFacts>& sessions) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<uint32_t> seen;
  for (const SessionFacts& facts : sessions) {
    seen.insert(facts.id);
    State& s = sessions_[facts.id];
    if (!s.listed && firstList_) s.mayAdopt = true;
    // Reads the old listed and active before they are overwritten below: the time is set on the
    // change to active, not again by a later list that still shows the session active.
    if (facts.active && !(s.listed && s.active)) s.activeSinceMs = nowMs;
    s.listed = true;
    s.active = facts.active;
  }
  firstList_ = false;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    State& s = it->second;
    if (seen.count(it->first)) {
      ++it;
    } else if (s.held != Held::kNone) {
      s.listed = s.active = false;  // forgotten when its runtime has ended
      ++it;
    } else {
      it = sessions_.erase(it);
    }
  }
}

void RuntimeKeeper::OnRuntimeEnded(uint32_t session, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  // An end reported twice, or for a session where nothing is held, changes nothing.
  if (it == sessions_.end() || it->second.held == Held::kNone) return;
  State& s = it->second;
  if (s.held == Held::kEnding) {
    // Ended here because it was frozen, after running for freezeMs: no failure, started again
    // at once.
    s.failures = 0;
    s.notBeforeMs = nowMs;
  } else {
    // Ended soon after its start: a failure.
    s.failures = nowMs - s.startedMs < timing_.stableMs ? s.failures + 1 : 0;
    // Counted from the start, not the end: with the default timing, a first failure that started
    // at 100000 and ended at 103000 may start again from 102000, so at once. After a stable run
    // Backoff gives 0.
    s.notBeforeMs = s.startedMs + Backoff(s.failures);
    s.endedUnasked = true;
    s.lastEndedUnaskedMs = nowMs;
  }
  s.held = Held::kNone;
  if (!s.listed) sessions_.erase(it);
}

void RuntimeKeeper::OnBeat(uint32_t session, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  if (it == sessions_.end() || it->second.held != Held::kRunning) return;
  State& s = it->second;
  s.beat = true;
  s.lastBeatMs = nowMs;
  // A runtime taken over at the service's start counts as one started then: 90 s of the
  // service's own watch, which waits longer than that before it steps in.
  if (nowMs - s.startedMs >= kCountingAfterMs) {
    s.countedBeat = true;
    s.lastCountedBeatMs = nowMs;
  }
}

void RuntimeKeeper::OnBeatChannel(bool listening, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listening && !listening_) listeningSinceMs_ = nowMs;
  listening_ = listening;
}

int64_t RuntimeKeeper::FrozenAtMs(const State& s) const {
  if (s.held != Held::kRunning || !Eligible(s) || !listening_) return kNever;
  // Silence counts only while the session is active and the channel listens.
  int64_t since = std::max({s.startedMs, s.activeSinceMs, listeningSinceMs_});
  // The beat can stem from an earlier runtime; the later startedMs then wins. With a start at 0,
  // the channel listening since then, a last beat at 60000 and the session active again at 200000,
  // the default deadline is 290000.
  if (s.beat) since = std::max(since, s.lastBeatMs);
  return since + timing_.freezeMs;
}

int64_t RuntimeKeeper::Step(SessionPlatform& platform, int64_t nowMs) {
  std::vector<std::pair<uint32_t, bool>> starts;  // session, may adopt
  std::vector<uint32_t> ends;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, s] : sessions_) {
      if (s.held == Held::kRunning && nowMs - s.startedMs >= timing_.stableMs) s.failures = 0;
      if (FrozenAtMs(s) <= nowMs) {
        // Marked before EndRuntime is called, so OnRuntimeEnded can tell this end from an unasked
        // one and a further Step does not end the runtime again.
        s.held = Held::kEnding;
        ends.push_back(id);
      } else if (s.held == Held::kNone && Eligible(s) && nowMs >= s.notBeforeMs) {
        starts.emplace_back(id, s.mayAdopt);
      }
    }
  }
  // The platform's calls run without the lock: the queries need not wait for a process start.
  for (uint32_t session : ends) platform.EndRuntime(session);
  std::vector<std::pair<uint32_t, bool>> started;
  for (const auto& [session, mayAdopt] : starts) {
    started.emplace_back(session, Succeeded(platform.StartRuntime(session, mayAdopt)));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [session, ok] : started) {
    // Looked up again because the lock was released during the platform's calls.
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) continue;
    State& s = it->second;
    s.mayAdopt = false;
    if (ok) {
      s.held = Held::kRunning;
      s.startedMs = nowMs;
    } else {
      ++s.failures;
      s.notBeforeMs = nowMs + Backoff(s.failures);
    }
  }
  // Becomes the earliest of a due retry, a silence deadline and the moment a running runtime's
  // failures can be cleared; with none of these it stays kNever.
  int64_t next = kNever;
  for (const auto& [id, s] : sessions_) {
    if (s.held == Held::kNone && Eligible(s)) next = std::min(next, s.notBeforeMs);
    next = std::min(next, FrozenAtMs(s));
    if (s.held == Held::kRunning && s.failures > 0) {
      next = std::min(next, s.startedMs + timing_.stableMs);
    }
  }
  return next;
}

bool RuntimeKeeper::RuntimeBeatWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  // The beat flag outlasts the runtime's end, so a recent beat still answers true while a
  // replacement is starting. A gap of exactly withinMs counts.
  return it != sessions_.end() && it->second.beat && nowMs - it->second.lastBeatMs <= withinMs;
}

bool RuntimeKeeper::RuntimeCountedWithin(uint32_t session, int64_t nowMs,
                                         int64_t withinMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  return it != sessions_.end() && it->second.countedBeat &&
         nowMs - it->second.lastCountedBeatMs <= withinMs;
}

bool RuntimeKeeper::RuntimeEndedWithin(uint32_t session, int64_t nowMs, int64_t withinMs) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  return it != sessions_.end() && it->second.endedUnasked &&
         nowMs - it->second.lastEndedUnaskedMs <= withinMs;
}

bool RuntimeKeeper::SessionActive(uint32_t session) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  return it != sessions_.end() && Eligible(it->second);
}

std::vector<uint32_t> RuntimeKeeper::ActiveSessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint32_t> active;
  for (const auto& [id, s] : sessions_) {
    if (Eligible(s)) active.push_back(id);
  }
  return active;
}

int64_t RuntimeKeeper::Backoff(int failures) const {
  if (failures <= 0) return 0;
  int64_t delay = timing_.firstBackoffMs;
  // Doubling stops once the maximum is reached, which also keeps a long run of failures from
  // overflowing. The defaults give 2000, 4000, 8000, 16000, 32000, then 60000.
  for (int i = 1; i < failures && delay < timing_.maxBackoffMs; ++i) delay *= 2;
  return std::min(delay, timing_.maxBackoffMs);
}

int RuntimeKeeper::Failures(uint32_t session) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = sessions_.find(session);
  return it == sessions_.end() ? 0 : it->second.failures;
}

}  // namespace vardel::component

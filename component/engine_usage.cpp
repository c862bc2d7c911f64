// The engine's sessions and usage: what the runtime reports and what the store counts.
#include "component/engine.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

namespace {
const char kRaiseHighWater[] =
    "UPDATE settings SET value = max(value, ?) WHERE key = 'wall_high_water'";
}

HResult Engine::BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) {
  if (!sessionId || !IsValidDateTime(now)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  const int64_t wall = env_.clock->Now();
  // The clock is checked against what the store remembers (the last recorded time, the zone),
  // which catches a clock put back or a zone moved while no program ran.
  int32_t clockStatus = 0;
  VARDEL_RETURN_IF_FAILED(ReconcileClockStatus(true, 0, &clockStatus));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "INSERT INTO sessions(account_id, began_local, last_local, last_wall, last_day,"
      " report_wall, state, reported) VALUES(?, ?, ?, ?, ?, ?, ?, 0)",
      &q));
  const std::string local = EncodeTime(now);
  q.Bind(0, accountId).Bind(1, local).Bind(2, local).Bind(3, wall).Bind(
      4, DayNumber(now.year, now.month, now.day)).Bind(5, wall).Bind(6, kSessionOpen);
  VARDEL_RETURN_IF_FAILED(q.Run());
  const int64_t id = store_.LastInsertId();
  if (id < 1 || id > INT32_MAX) return kEFail;
  // The runtime counts minutes only on a day it restricts (a limit or a non-use window): a day
  // on which no minute was counted keeps the allowance in force when its last session began.
  const int64_t today = Today(env_.clock);
  std::optional<int64_t> allowance;
  VARDEL_RETURN_IF_FAILED(AllowanceNow(accountId, today, &allowance));
  Statement day;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "INSERT INTO usage(account_id, day, minutes, seal, allowance_on, allowance_minutes)"
      " VALUES(?, ?, 0, ?, ?, ?) ON CONFLICT(account_id, day) DO UPDATE SET"
      " allowance_on = excluded.allowance_on, allowance_minutes = excluded.allowance_minutes"
      " WHERE minutes = 0",
      &day));
  day.Bind(0, accountId).Bind(1, today).Bind(2, UsageSeal(accountId, today, 0)).Bind(
      3, allowance ? 1 : 0);
  if (allowance) {
    day.Bind(4, *allowance);
  } else {
    day.BindNull(4);
  }
  VARDEL_RETURN_IF_FAILED(day.Run());
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  VARDEL_RETURN_IF_FAILED(tx.Commit());
  clockStatus_ = clockStatus;
  *sessionId = static_cast<int32_t>(id);
  return kSOk;
}

HResult Engine::AllowanceNow(int64_t accountId, int64_t day, std::optional<int64_t>* minutes) {
  int64_t layout = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("week_layout", 0, &layout));
  const bool weekday = IsWeekdayIn(layout, DateOfDay(day).dayOfWeek);
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      weekday ? "SELECT weekday_limit_on, weekday_minutes FROM accounts WHERE id = ?"
              : "SELECT weekend_limit_on, weekend_minutes FROM accounts WHERE id = ?",
      &q));
  q.Bind(0, accountId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Only VARIANT_BOOL true is on, as the runtime reads the flag.
  if (q.Int(0) == kVTrue) {
    *minutes = std::clamp<int64_t>(q.Int(1), 0, kMaxLimitMinutes);
  } else {
    *minutes = std::nullopt;
  }
  return kSOk;
}

HResult Engine::ReadUsage(int64_t accountId, int64_t day, int64_t* minutes) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("SELECT minutes, seal FROM usage WHERE account_id = ? AND day = ?", &q));
  q.Bind(0, accountId).Bind(1, day);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *minutes = 0;
  if (hr != kSOk) return kSOk;
  if (q.Int(1) != UsageSeal(accountId, day, q.Int(0))) return kEStoreCorrupt;
  *minutes = q.Int(0);
  return kSOk;
}

HResult Engine::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  if (sessionId < 1 || minutes < 0 || minutes > kMaxSessionMinutes) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  // Read once the lock is held: the wait for it may be longer than a minute, and another
  // session's report may move the account's mark meanwhile; a clock read before the wait would
  // find that mark ahead of it, ignore it and count the same minutes again.
  const int64_t wall = env_.clock->Now();
  Statement s;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT s.account_id, s.minutes, s.report_wall, s.reported, a.counted_wall"
      " FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE s.id = ?",
      &s));
  s.Bind(0, sessionId);
  HResult hr = s.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Stored numbers are held to sane ranges: the file is user-writable.
  const int64_t accountId = s.Int(0);
  const int64_t delta =
      static_cast<int64_t>(minutes) - std::clamp<int64_t>(s.Int(1), 0, kMaxSessionMinutes);
  const int64_t reportWall = SaneWall(s.Int(2));
  const bool firstReport = s.Int(3) == 0;
  const int64_t mark = SaneWall(s.Int(4));
  s.Reset();
  // The runtime reports a running count (its own, never reset, and after a clock change the
  // day's total), so a report counts the rise since the session's previous report. A smaller
  // report is a new starting point and takes nothing back. The rise is capped by the time that
  // has passed: since the session's previous report, and since the account's mark, the time up
  // to which minutes of any of its sessions have been counted (two runtimes on one account, with
  // fast user switching, share one clock). A mark ahead of the clock was set before the clock
  // went back and no longer measures anything.
  const int64_t accountMark = mark > wall + 60 ? 0 : mark;
  const int64_t from = std::max(reportWall, accountMark);
  // A clock set back inside the session allows one minute per report.
  const int64_t ownSeconds = wall < reportWall ? 60 : wall - std::min(from, wall);
  int64_t carriedSeconds = 0;
  std::vector<std::pair<int64_t, int64_t>> carriedFrom;  // session id, end of its run
  if (firstReport && delta > 0) {
    // A session's first report may carry minutes its runtime counted in the account's earlier
    // sessions and never reported (extra minutes charged to the allowance after an accepted
    // clock change; the runtime may begin more than one session while it resyncs): at most the
    // time those sessions ran after their last report and after the mark, measured on their own
    // clock.
    Statement p;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "SELECT id, report_wall, max(last_wall, report_wall) FROM sessions"
        " WHERE account_id = ? AND id < ? ORDER BY id DESC LIMIT 8",
        &p));
    p.Bind(0, accountId).Bind(1, sessionId);
    while ((hr = p.Step()) == kSOk) {
      const int64_t end = SaneWall(p.Int(2));
      const int64_t ran = end - std::max(SaneWall(p.Int(1)), mark);
      if (ran <= 0) continue;
      carriedSeconds += ran;
      carriedFrom.emplace_back(p.Int(0), end);
    }
    if (Failed(hr)) return hr;
  }
  const int64_t allowed = (ownSeconds + carriedSeconds + 59) / 60;
  const int64_t counted = delta <= 0 ? 0 : std::min(delta, allowed);
  if (counted > 0) {
    // Minutes belong to the local day on which they are reported.
    const int64_t today = Today(env_.clock);
    int64_t used = 0;
    VARDEL_RETURN_IF_FAILED(ReadUsage(accountId, today, &used));
    // With them the allowance in force now: the day's last counted minute leaves the one that
    // applied then.
    std::optional<int64_t> allowance;
    VARDEL_RETURN_IF_FAILED(AllowanceNow(accountId, today, &allowance));
    Statement u;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "INSERT INTO usage(account_id, day, minutes, seal, allowance_on, allowance_minutes)"
        " VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(account_id, day) DO UPDATE SET"
        " minutes = excluded.minutes, seal = excluded.seal,"
        " allowance_on = excluded.allowance_on, allowance_minutes = excluded.allowance_minutes",
        &u));
    u.Bind(0, accountId).Bind(1, today).Bind(2, used + counted).Bind(
        3, UsageSeal(accountId, today, used + counted)).Bind(4, allowance ? 1 : 0);
    if (allowance) {
      u.Bind(5, *allowance);
    } else {
      u.BindNull(5);
    }
    VARDEL_RETURN_IF_FAILED(u.Run());
    // The mark moves over the minutes counted, carried ones first.
    const int64_t ownUsed = std::max<int64_t>(0, counted * 60 - carriedSeconds);
    Statement a;
    VARDEL_RETURN_IF_FAILED(store_.Prepare("UPDATE accounts SET counted_wall = ? WHERE id = ?", &a));
    a.Bind(0, wall < reportWall ? wall : from + ownUsed).Bind(1, accountId);
    VARDEL_RETURN_IF_FAILED(a.Run());
    // What the earlier sessions ran is counted now: it cannot be carried twice.
    for (const auto& [id, end] : carriedFrom) {
      Statement c;
      VARDEL_RETURN_IF_FAILED(
          store_.Prepare("UPDATE sessions SET report_wall = ? WHERE id = ?", &c));
      c.Bind(0, end).Bind(1, id);
      VARDEL_RETURN_IF_FAILED(c.Run());
    }
  }
  Statement m;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE sessions SET minutes = ?, report_wall = ?, reported = 1 WHERE id = ?", &m));
  m.Bind(0, minutes).Bind(1, wall).Bind(2, sessionId);
  VARDEL_RETURN_IF_FAILED(m.Run());
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  return tx.Commit();
}

HResult Engine::PrepareUsage(int32_t accountId, int32_t days) {
  if (days < 1 || days > kMaxHistoryDays) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  // Sessions still open and idle belong to a runtime that ended without EndSession: close them.
  // A session touched lately is another runtime's on this account (another user logged on with
  // fast user switching) and stays open.
  const int64_t wall = env_.clock->Now();
  Statement close;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE sessions SET state = ? WHERE account_id = ? AND state = ?"
      " AND max(last_wall, report_wall) < ?",
      &close));
  close.Bind(0, kSessionClosedAfterCrash).Bind(1, accountId).Bind(2, kSessionOpen).Bind(
      3, wall - kSessionIdleSeconds);
  VARDEL_RETURN_IF_FAILED(close.Run());
  // Keep today and the `days` days before it.
  const int64_t oldest = Today(env_.clock) - days;
  Statement dropUsage;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("DELETE FROM usage WHERE account_id = ? AND day < ?", &dropUsage));
  dropUsage.Bind(0, accountId).Bind(1, oldest);
  VARDEL_RETURN_IF_FAILED(dropUsage.Run());
  Statement dropSessions;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "DELETE FROM sessions WHERE account_id = ? AND state <> ? AND last_day < ?",
      &dropSessions));
  dropSessions.Bind(0, accountId).Bind(1, kSessionOpen).Bind(2, oldest);
  VARDEL_RETURN_IF_FAILED(dropSessions.Run());
  return tx.Commit();
}

HResult Engine::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  if (!minutes || accountId < 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t value = 0;
  VARDEL_RETURN_IF_FAILED(ReadUsage(accountId, Today(env_.clock), &value));
  if (value == 0) VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  *minutes = static_cast<int32_t>(value);
  return kSOk;
}

HResult Engine::GetUsageByDay(int32_t accountId,
                              std::vector<std::pair<int64_t, int32_t>>* days) {
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("SELECT day, minutes, seal FROM usage WHERE account_id = ? ORDER BY day", &q));
  q.Bind(0, accountId);
  std::vector<std::pair<int64_t, int32_t>> out;
  HResult hr;
  while ((hr = q.Step()) == kSOk) {
    if (q.Int(2) != UsageSeal(accountId, q.Int(0), q.Int(1))) return kEStoreCorrupt;
    // A day kept for a session, a grant or a clock change that counted no minute.
    if (q.Int(1) != 0) out.emplace_back(q.Int(0), static_cast<int32_t>(q.Int(1)));
  }
  if (Failed(hr)) return hr;
  *days = std::move(out);
  return kSOk;
}

HResult Engine::GetUsageHistory(int32_t accountId, int32_t days, std::vector<DayUsage>* history) {
  if (!history || days < 1 || days > kMaxUsageHistoryDays) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  const int64_t last = Today(env_.clock);
  const int64_t first = last - days + 1;
  std::vector<DayUsage> out(static_cast<size_t>(days));
  for (int32_t i = 0; i < days; ++i) out[i].day = first + i;
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT day, minutes, seal, allowance_on, allowance_minutes, extra_granted, clock_change"
      " FROM usage WHERE account_id = ? AND day BETWEEN ? AND ?",
      &q));
  q.Bind(0, accountId).Bind(1, first).Bind(2, last);
  HResult hr;
  while ((hr = q.Step()) == kSOk) {
    const int64_t day = q.Int(0);
    if (q.Int(2) != UsageSeal(accountId, day, q.Int(1))) return kEStoreCorrupt;
    // The range's rows only; a key the search answered outside it would be damage.
    if (day < first || day > last) return kEStoreCorrupt;
    DayUsage& d = out[static_cast<size_t>(day - first)];
    // Stored numbers are held to sane ranges: the file is user-writable.
    d.minutesUsed = static_cast<int32_t>(std::clamp<int64_t>(q.Int(1), 0, kMaxSessionMinutes));
    if (!q.IsNull(3) && q.Int(3) == 0) {
      d.allowance = DayUsage::Allowance::kNoLimit;
    } else if (!q.IsNull(3) && !q.IsNull(4)) {
      d.allowance = DayUsage::Allowance::kLimit;
      d.allowanceMinutes =
          static_cast<int32_t>(std::clamp<int64_t>(q.Int(4), 0, kMaxLimitMinutes));
    }
    d.extraMinutesGranted =
        static_cast<int32_t>(std::clamp<int64_t>(q.Int(5), 0, kMaxSessionMinutes));
    d.clockChanged = q.Int(6) != 0;
  }
  if (Failed(hr)) return hr;
  *history = std::move(out);
  return kSOk;
}

HResult Engine::GetUsageHistory(int32_t accountId, int32_t days, policy::UsageHistory* history) {
  if (!history) return kEInvalidArg;
  policy::UsageHistory out;
  Transaction tx(&store_);  // the days and the sessions from one reading of the store
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  VARDEL_RETURN_IF_FAILED(tx.BeginRead());
  VARDEL_RETURN_IF_FAILED(GetUsageHistory(accountId, days, &out.days));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT began_local, last_local, minutes, state FROM sessions"
      " WHERE account_id = ? AND last_day = ? ORDER BY id",
      &q));
  q.Bind(0, accountId).Bind(1, out.days.back().day);
  HResult hr;
  while ((hr = q.Step()) == kSOk) {
    policy::SessionSpan span;
    span.began = DecodeTime(q.Blob(0));
    span.last = DecodeTime(q.Blob(1));
    span.minutes = static_cast<int32_t>(std::clamp<int64_t>(q.Int(2), 0, kMaxSessionMinutes));
    span.running = q.Int(3) == 0;
    out.todaysSessions.push_back(span);
  }
  if (Failed(hr)) return hr;
  *history = std::move(out);
  return kSOk;
}

HResult Engine::GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) {
  if (sessionId < 1 || !record) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT account_id, minutes, state, began_local, last_local FROM sessions WHERE id = ?",
      &q));
  q.Bind(0, sessionId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Bytes 0-39: session id, account id, minutes, state (int32 each), the local start time.
  std::string data;
  PutLe(&data, static_cast<uint32_t>(sessionId), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(0)), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(1)), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(2)), 4);
  data += EncodeTime(DecodeTime(q.Blob(3)));
  data.resize(40, '\0');
  policy::SessionRecord r;
  std::memcpy(r.componentData.data(), data.data(), 40);
  r.sessionLastTime = DecodeTime(q.Blob(4));
  *record = r;
  return kSOk;
}

HResult Engine::WriteSessionTime(int32_t sessionId, const SysTime& now, bool end) {
  if (sessionId < 1 || !IsValidDateTime(now)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  const int64_t wall = env_.clock->Now();  // under the lock, as in SetSessionMinutes
  Statement q;
  // An ended session still takes its last time: the runtime goes on updating it while it
  // counts extra time.
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      end ? "UPDATE sessions SET last_local = ?, last_wall = ?, last_day = ?, state = ?"
            " WHERE id = ?"
          : "UPDATE sessions SET last_local = ?, last_wall = ?, last_day = ? WHERE id = ?",
      &q));
  q.Bind(0, EncodeTime(now)).Bind(1, wall).Bind(2, DayNumber(now.year, now.month, now.day));
  if (end) {
    q.Bind(3, kSessionEnded).Bind(4, sessionId);
  } else {
    q.Bind(3, sessionId);
  }
  VARDEL_RETURN_IF_FAILED(q.Run());
  if (store_.Changes() == 0) return kEInvalidArg;
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  return tx.Commit();
}

HResult Engine::UpdateSession(int32_t sessionId, const SysTime& now) {
  return WriteSessionTime(sessionId, now, false);
}

HResult Engine::EndSession(int32_t sessionId, const SysTime& now) {
  VARDEL_RETURN_IF_FAILED(WriteSessionTime(sessionId, now, true));
  if (!answeredChange_) return kSOk;
  // The runtime answers a forward change (status 1) that the parent accepted on the wrong-time
  // lock by ending its session, not with AcceptClockChange: an instance that reported a change
  // takes its EndSession as that acceptance.
  return AcceptClockChangeNow();
}

HResult Engine::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  if (!minutes) return kEInvalidArg;
  policy::ExtraTimeRecord grant;
  VARDEL_RETURN_IF_FAILED(GetExtraTime(accountId, &grant));
  int32_t left = 0;
  int64_t granted = 0, until = 0;
  const bool known = IsValidDateTime(grant.extraGrantedAt) &&
                     IsValidDateTime(grant.extraRunsUntil);
  if (known) {
    granted = env_.clock->ToSeconds(grant.extraGrantedAt).value_or(0);
    until = env_.clock->ToSeconds(grant.extraRunsUntil).value_or(0);
  }
  // A started grant (its end differs from its start) that has not ended yet: the whole minutes
  // to its end, a started minute counting as one, at most the minutes granted.
  if (grant.extraMinutes > 0 && known && granted != until) {
    const int64_t now = env_.clock->Now();
    if (now < until) {
      const int64_t whole = (until - now + 59) / 60;
      left = static_cast<int32_t>(whole < grant.extraMinutes ? whole : grant.extraMinutes);
    }
  }
  *minutes = left;
  return kSOk;
}

}  // namespace vardel::component

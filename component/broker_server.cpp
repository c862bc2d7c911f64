/*
 * Decides for each request whether the caller may make the call, then runs it on the engine that
 * belongs to that connection. Handle reads the header, Dispatch picks the input and output types
 * of the method, and Serve decodes the inputs, runs the gated call and encodes the reply. The
 * access table gives the rule for a method and Gate judges it; where the rule depends on the
 * arguments, the call makes a second check before it reaches the engine. Connections share the
 * ports and the mutex-guarded session map of the server, while the password proof stays with one
 * connection.
 */
#include "component/broker_server.h"

#include <cstdlib>
#include <tuple>
#include <type_traits>

#include "common/policy/limit_rules.h"

namespace vardel::component::broker {

namespace {

// Who may make each call: the one table the service asks.
constexpr struct {
  Method method;
  Access access;
} kAccessTable[] = {
    {Method::kAddAccount, Access::kSettingsWrite},
    {Method::kUpdateAccount, Access::kAccountClaim},
    {Method::kFindAccount, Access::kAnyCaller},
    {Method::kGetAccount, Access::kAnyCaller},
    {Method::kGetPassword, Access::kRefused},
    {Method::kSetPassword, Access::kSettingsWrite},
    {Method::kGetPasswordHint, Access::kAnyCaller},
    {Method::kGetLockMode, Access::kAnyCaller},
    {Method::kSetPasswordAndHint, Access::kSettingsWrite},
    {Method::kGetExtraTime, Access::kAnyCaller},
    {Method::kSetExtraTime, Access::kGrantStart},
    {Method::kGetWeekLayout, Access::kAnyCaller},
    {Method::kSetWeekLayout, Access::kSettingsWrite},
    {Method::kIsWeekday, Access::kAnyCaller},
    {Method::kFollowsWeekday, Access::kAnyCaller},
    {Method::kFollowsWeekend, Access::kAnyCaller},
    {Method::kBeginSession, Access::kSessionReport},
    {Method::kSetSessionMinutes, Access::kSessionReport},
    {Method::kPrepareUsage, Access::kSessionReport},
    {Method::kGetUsedMinutesToday, Access::kAnyCaller},
    {Method::kGetSessionInfo, Access::kAnyCaller},
    {Method::kUpdateSession, Access::kSessionReport},
    {Method::kEndSession, Access::kSessionReport},
    {Method::kGetExtraMinutesLeft, Access::kAnyCaller},
    {Method::kGetClockStatus, Access::kAnyCaller},
    {Method::kAcceptClockChange, Access::kSettingsWrite},
    {Method::kGetClockChange, Access::kAnyCaller},
    {Method::kEnableInternet, Access::kAnyCaller},
    {Method::kDisableInternet, Access::kAnyCaller},
    {Method::kIsInternetEnabled, Access::kAnyCaller},
    {Method::kShutdownComputer, Access::kShutdown},
    {Method::kStartPolicyService, Access::kAnyCaller},
    {Method::kStopPolicyService, Access::kAdministrator},
    {Method::kGetPolicyServiceStatus, Access::kAnyCaller},
    {Method::kHasPassword, Access::kAnyCaller},
    {Method::kVerifyPassword, Access::kAnyCaller},
    {Method::kGetUsageHistory, Access::kAnyCaller},
};
// Only the number of rows is compared, not which methods they name. A new method needs a higher
// kLastMethod and a row of its own; one left without a row is answered kRefused by AccessOf.
static_assert(sizeof kAccessTable / sizeof kAccessTable[0] == kLastMethod,
              "every method has its row");

// In and Out are empty tags: they carry two type lists into Serve, so that it can deduce both
// packs from its arguments.
template <typename... T>
struct In {};
template <typename... T>
struct Out {};

// Reads the inputs, runs the call with them and the outputs, and makes the reply.
template <typename... I, typename... O, typename Fn>
std::string Serve(Method method, WireReader& body, In<I...>, Out<O...>, Fn&& call) {
  const auto id = static_cast<uint16_t>(method);
  std::tuple<I...> in;
  if (!std::apply([&body](auto&... v) { return ReadAll(body, &v...); }, in)) {
    return EncodeReply(id, kEWireMalformed);
  }
  // The tuple value-initializes its elements, so numbers start at 0 and flags at false, and a call
  // that is refused before it writes anything still leaves defined values for the encoder.
  std::tuple<O...> out;
  // Unpacks both tuples into one argument list, inputs first and then pointers to the outputs:
  // In<int32_t, SysTime> with Out<int32_t> becomes call(id, now, &session).
  const HResult hr = std::apply(
      [&](auto&... i) { return std::apply([&](auto&... o) { return call(i..., &o...); }, out); },
      in);
  return std::apply([&](const auto&... o) { return EncodeReply(id, hr, o...); }, out);
}

// Milliseconds are cut off, not rounded: 10:15:30.120 and 10:15:30.870 are the same second,
// 10:15:30.990 and 10:15:31.010 are not.
bool SameSecond(const SysTime& a, const SysTime& b) {
  SysTime x = a, y = b;
  x.milliseconds = y.milliseconds = 0;
  return x == y;
}

}  // namespace

Access AccessOf(Method method) {
  for (const auto& row : kAccessTable) {
    if (row.method == method) return row.access;
  }
  // A method without a row is closed to everyone, administrators included.
  return Access::kRefused;
}

// A grant counts as pending while its end still equals the time it was made, to the second. Once a
// start has been stored with a later end, the same grant no longer passes here, so it cannot be
// started again to gain more time. The grant time in the request must match the stored one in
// full, milliseconds included.
bool StartsStoredGrant(const policy::ExtraTimeRecord& stored,
                       const policy::ExtraTimeRecord& asked, Clock& clock) {
  // Only a pending grant starts, and only the grant as it was made.
  if (stored.extraMinutes <= 0 || !SameSecond(stored.extraGrantedAt, stored.extraRunsUntil) ||
      !(asked.extraGrantedAt == stored.extraGrantedAt)) {
    return false;
  }
  // An end time that the clock cannot convert gives no value and is refused.
  const std::optional<int64_t> until = clock.ToSeconds(asked.extraRunsUntil);
  if (!until) return false;
  const int64_t now = clock.Now();
  // The tracker read the clock a moment before the request arrived.
  constexpr int64_t kSlackSeconds = 120;
  if (stored.extraMinutes <= policy::kLargestFixedGrant) {
    // The minutes must be the stored ones, and the end must lie that far from now, give or take
    // the slack. With 30 minutes and now at 1,000,000 the expected end is 1,001,800, so 1,001,680
    // to 1,001,920 passes. The minutes are widened to 64 bits before the multiplication, so a
    // large number cannot overflow.
    return asked.extraMinutes == stored.extraMinutes &&
           std::llabs(*until - (now + int64_t{asked.extraMinutes} * 60)) <= kSlackSeconds;
  }
  // A larger grant must end at 23:59:59 of the current local day, and its minutes are measured
  // against the time left until midnight, not against the stored number. If MinutesToMidnight
  // gives 180, a request for 178 to 182 passes. A request made just before midnight but judged
  // after it names yesterday and is refused.
  const SysTime today = clock.LocalNow();
  const SysTime& u = asked.extraRunsUntil;
  return u.year == today.year && u.month == today.month && u.day == today.day && u.hour == 23 &&
         u.minute == 59 && u.second == 59 &&
         std::abs(asked.extraMinutes - policy::MinutesToMidnight(clock)) <= 2;
}

// Copies the request, puts the stored values back into the three fields a claim may change, and
// compares the whole record. Any other difference, such as weekdayMinutes going from 60 to 90,
// makes the records unequal and the claim fails. A field that a claim may change has to be
// restored here as well.
bool ClaimsAccountOne(int32_t accountId, const policy::AccountRecord& stored,
                      const policy::AccountRecord& asked, const WString& computerName) {
  policy::AccountRecord same = asked;
  same.computerName = stored.computerName;
  same.reservedText1 = stored.reservedText1;
  same.reservedText2 = stored.reservedText2;
  return accountId == 1 && same == stored && asked.computerName == computerName;
}

HResult BrokerServer::Connect(const Caller& caller, std::unique_ptr<BrokerConnection>* connection) {
  if (!connection || !ports_.factory) return kEInvalidArg;
  std::unique_ptr<policy::PolicyComponent> engine;
  const HResult hr = ports_.factory->Create(&engine);
  if (Failed(hr)) return hr;
  // A factory that reports success without an engine is turned away here, because Dispatch
  // dereferences the engine without a check.
  if (!engine) return kEUnexpected;
  // The constructor is private and open to BrokerServer as a friend, which std::make_unique is
  // not, hence the plain new. The connection keeps a bare pointer to this server, so the server
  // must outlive it.
  connection->reset(new BrokerConnection(this, caller, std::move(engine)));
  return kSOk;
}

HResult BrokerServer::BindOrCheckSession(int32_t sessionId, uint32_t windowsSession, bool begin) {
  // The lock covers the lookup and the insertion together. Otherwise two connections reporting the
  // same unseen id at once could both find it unbound and both be accepted.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sessions_.find(sessionId);
  // A begin replaces whatever the map held for the id, since the engine has just handed it out.
  // After session 7 begins in Windows session 2, a report on 7 from Windows session 3 gets
  // kEAccessDenied.
  if (begin || found == sessions_.end()) {
    sessions_[sessionId] = windowsSession;
    return kSOk;
  }
  return found->second == windowsSession ? kSOk : kEAccessDenied;
}

bool BrokerConnection::IsAdministrator() const {
  return caller_.kind == CallerKind::kSystem || caller_.kind == CallerKind::kElevatedAdministrator;
}

// Administrators need no proof. For anyone else the password must have matched on this connection,
// and without a monotonic clock the age of the proof cannot be told, so the answer is no.
bool BrokerConnection::MayWriteSettings() {
  if (IsAdministrator()) return true;
  ClockSense* sense = server_->ports_.clockSense;
  if (!provedAtMs_ || !sense) return false;
  // The age comes from the monotonic clock, so setting the wall clock back does not lengthen a
  // proof.
  const int64_t age = sense->MonotonicMilliseconds() - *provedAtMs_;
  // The limit is 5 * 60 * 1000 = 300,000 ms: a proof exactly that old still counts, one a
  // millisecond older does not. A negative age counts as no proof.
  return age >= 0 && age <= kPasswordProofSeconds * 1000;
}

// The same rule as the runtime's lock: this computer's account is in Shutdown mode and locked
// out by its limits now (policy::IsLockedOutNow).
bool BrokerConnection::ShutdownIsDue() {
  Clock* clock = server_->ports_.clock;
  Machine* machine = server_->ports_.machine;
  // Without a clock or a machine the lock cannot be judged and counts as not due, which leaves
  // shutdown to administrators.
  return clock && machine &&
         policy::LockIsDueNow(*engine_, *clock, *machine, policy::kLockShutdown);
}

HResult BrokerConnection::Gate(Access access) {
  switch (access) {
    case Access::kAnyCaller:
    case Access::kSessionReport:  // the call checks its session (CheckSession)
    case Access::kGrantStart:     // the call checks its grant (StartGrantOnly)
    case Access::kAccountClaim:   // the call checks its record (ClaimOnly)
      return kSOk;
    case Access::kSettingsWrite:
      return MayWriteSettings() ? kSOk : kEAccessDenied;
    case Access::kShutdown:
      // The administrator test comes first, so the lock rule, which works on the engine, is
      // evaluated just for other callers.
      return IsAdministrator() || ShutdownIsDue() ? kSOk : kEAccessDenied;
    case Access::kAdministrator:
      return IsAdministrator() ? kSOk : kEAccessDenied;
    case Access::kRefused:
      break;
  }
  // kRefused ends up here, and so would an Access value added to the enum without a case: the
  // default is denial.
  return kEAccessDenied;
}

// An administrator passes without touching the session map, so a report from one does not bind an
// unseen session id to the administrator's Windows session.
HResult BrokerConnection::CheckSession(int32_t sessionId) {
  if (IsAdministrator()) return kSOk;
  return server_->BindOrCheckSession(sessionId, caller_.windowsSession, false);
}

// A caller who may write settings can store any record. For others the request is compared with
// the grant the engine holds now, and if that cannot be read the answer is kEAccessDenied, not the
// engine's own error.
HResult BrokerConnection::StartGrantOnly(int32_t accountId, const policy::ExtraTimeRecord& asked) {
  if (MayWriteSettings()) return kSOk;
  policy::ExtraTimeRecord stored;
  if (!server_->ports_.clock || Failed(engine_->GetExtraTime(accountId, &stored))) {
    return kEAccessDenied;
  }
  return StartsStoredGrant(stored, asked, *server_->ports_.clock) ? kSOk : kEAccessDenied;
}

// The computer name is asked of the service's own Machine, not taken from the request, so a caller
// cannot choose which name counts as this computer's. If the name or the stored account cannot be
// read, the claim is denied.
HResult BrokerConnection::ClaimOnly(int32_t accountId, const policy::AccountRecord& asked) {
  if (MayWriteSettings()) return kSOk;
  policy::AccountRecord stored;
  WString name;
  Machine* machine = server_->ports_.machine;
  if (!machine || !machine->ComputerName(&name) ||
      Failed(engine_->GetAccount(accountId, &stored))) {
    return kEAccessDenied;
  }
  return ClaimsAccountOne(accountId, stored, asked, name) ? kSOk : kEAccessDenied;
}

std::string BrokerConnection::Handle(const std::string& request) {
  Method method{};
  uint16_t raw = 0;
  WireReader body;
  const HResult hr = ReadRequestHeader(request, &method, &raw, &body);
  // raw is still 0 when the size, the magic or the version is wrong, so such a reply carries
  // method 0; an unknown method is answered under the number it was sent with.
  if (Failed(hr)) return EncodeReply(raw, hr);
  return Dispatch(method, body);
}

// Values travel without type tags, so the types listed in In and Out must stand in the order in
// which the client writes its inputs and reads its outputs. A changed list here needs the same
// change on the client's side.
std::string BrokerConnection::Dispatch(Method m, WireReader& body) {
  using policy::AccountRecord;
  using policy::ClockChangeRecord;
  using policy::ExtraTimeRecord;
  using policy::ServiceStatusRecord;
  using policy::SessionRecord;
  policy::PolicyComponent& e = *engine_;
  // Decoded first (a malformed request is answered as such), then asked of the table.
  const Access access = AccessOf(m);
  // Wraps a call so that Gate runs right before it, and a refusal returns without running the
  // call. The lambdas capture locals by reference, which holds because Serve finishes with them
  // before Dispatch returns.
  auto gated = [this, access](auto call) {
    return [this, access, call](auto&&... args) -> HResult {
      VARDEL_RETURN_IF_FAILED(Gate(access));
      return call(args...);
    };
  };
  switch (m) {
    case Method::kAddAccount:
      return Serve(m, body, In<AccountRecord>{}, Out<int32_t>{},
                   gated([&](const AccountRecord& r, int32_t* id) { return e.AddAccount(r, id); }));
    case Method::kUpdateAccount:
      return Serve(m, body, In<int32_t, AccountRecord>{}, Out<>{},
                   gated([&](int32_t id, const AccountRecord& r) {
                     // Gate lets every caller through for this method, so this check is what keeps
                     // others from rewriting the account. It has to come before the engine call.
                     VARDEL_RETURN_IF_FAILED(ClaimOnly(id, r));
                     return e.UpdateAccount(id, r);
                   }));
    case Method::kFindAccount:
      return Serve(m, body, In<WString>{}, Out<int32_t>{},
                   gated([&](const WString& n, int32_t* id) { return e.FindAccount(n, id); }));
    case Method::kGetAccount:
      return Serve(m, body, In<int32_t>{}, Out<AccountRecord>{},
                   gated([&](int32_t id, AccountRecord* r) { return e.GetAccount(id, r); }));
    // The table refuses this method to everyone, so the lambda is not reached: a well-formed
    // request gets kEAccessDenied, even from SYSTEM.
    case Method::kGetPassword:
      return Serve(m, body, In<int32_t>{}, Out<NullableWString>{},
                   gated([&](int32_t id, NullableWString* p) { return e.GetPassword(id, p); }));
    case Method::kSetPassword:
      return Serve(m, body, In<int32_t, WString>{}, Out<>{},
                   gated([&](int32_t id, const WString& p) { return e.SetPassword(id, p); }));
    case Method::kGetPasswordHint:
      return Serve(m, body, In<int32_t>{}, Out<NullableWString>{},
                   gated([&](int32_t id, NullableWString* h) { return e.GetPasswordHint(id, h); }));
    case Method::kGetLockMode:
      return Serve(m, body, In<int32_t>{}, Out<int32_t>{},
                   gated([&](int32_t id, int32_t* mode) { return e.GetLockMode(id, mode); }));
    case Method::kSetPasswordAndHint:
      return Serve(m, body, In<int32_t, WString, WString>{}, Out<>{},
                   gated([&](int32_t id, const WString& p, const WString& h) {
                     return e.SetPasswordAndHint(id, p, h);
                   }));
    case Method::kGetExtraTime:
      return Serve(m, body, In<int32_t>{}, Out<ExtraTimeRecord>{},
                   gated([&](int32_t id, ExtraTimeRecord* r) { return e.GetExtraTime(id, r); }));
    case Method::kSetExtraTime:
      return Serve(m, body, In<int32_t, ExtraTimeRecord>{}, Out<>{},
                   gated([&](int32_t id, const ExtraTimeRecord& r) {
                     // As with the account claim, Gate has not judged the caller yet; the record
                     // must be checked before it is stored.
                     VARDEL_RETURN_IF_FAILED(StartGrantOnly(id, r));
                     return e.SetExtraTime(id, r);
                   }));
    case Method::kGetWeekLayout:
      return Serve(m, body, In<>{}, Out<int32_t>{},
                   gated([&](int32_t* layout) { return e.GetWeekLayout(layout); }));
    case Method::kSetWeekLayout:
      return Serve(m, body, In<int32_t>{}, Out<>{},
                   gated([&](int32_t layout) { return e.SetWeekLayout(layout); }));
    case Method::kIsWeekday:
      return Serve(m, body, In<int32_t>{}, Out<bool>{},
                   gated([&](int32_t day, bool* a) { return e.IsWeekday(day, a); }));
    case Method::kFollowsWeekday:
      return Serve(m, body, In<int32_t>{}, Out<bool>{},
                   gated([&](int32_t day, bool* a) { return e.FollowsWeekday(day, a); }));
    case Method::kFollowsWeekend:
      return Serve(m, body, In<int32_t>{}, Out<bool>{},
                   gated([&](int32_t day, bool* a) { return e.FollowsWeekend(day, a); }));
    case Method::kBeginSession:
      return Serve(m, body, In<int32_t, SysTime>{}, Out<int32_t>{},
                   gated([&](int32_t id, const SysTime& now, int32_t* session) {
                     // The id exists only once the engine has begun the session, so the binding
                     // follows the call. If the engine fails, nothing is bound.
                     VARDEL_RETURN_IF_FAILED(e.BeginSession(id, now, session));
                     return server_->BindOrCheckSession(*session, caller_.windowsSession, true);
                   }));
    case Method::kSetSessionMinutes:
      return Serve(m, body, In<int32_t, int32_t>{}, Out<>{},
                   gated([&](int32_t session, int32_t minutes) {
                     VARDEL_RETURN_IF_FAILED(CheckSession(session));
                     return e.SetSessionMinutes(session, minutes);
                   }));
    case Method::kPrepareUsage:
      return Serve(m, body, In<int32_t, int32_t>{}, Out<>{},
                   gated([&](int32_t id, int32_t days) { return e.PrepareUsage(id, days); }));
    case Method::kGetUsedMinutesToday:
      return Serve(m, body, In<int32_t>{}, Out<int32_t>{},
                   gated([&](int32_t id, int32_t* n) { return e.GetUsedMinutesToday(id, n); }));
    case Method::kGetSessionInfo:
      return Serve(m, body, In<int32_t>{}, Out<SessionRecord>{},
                   gated([&](int32_t session, SessionRecord* r) {
                     return e.GetSessionInfo(session, r);
                   }));
    case Method::kUpdateSession:
      return Serve(m, body, In<int32_t, SysTime>{}, Out<>{},
                   gated([&](int32_t session, const SysTime& now) {
                     VARDEL_RETURN_IF_FAILED(CheckSession(session));
                     return e.UpdateSession(session, now);
                   }));
    case Method::kEndSession:
      return Serve(m, body, In<int32_t, SysTime>{}, Out<>{},
                   gated([&](int32_t session, const SysTime& now) {
                     // The binding stays in the map after the session ends, so a later report on
                     // the same id is still held to the Windows session that owned it.
                     VARDEL_RETURN_IF_FAILED(CheckSession(session));
                     return e.EndSession(session, now);
                   }));
    case Method::kGetExtraMinutesLeft:
      return Serve(m, body, In<int32_t>{}, Out<int32_t>{},
                   gated([&](int32_t id, int32_t* n) { return e.GetExtraMinutesLeft(id, n); }));
    case Method::kGetClockStatus:
      return Serve(m, body, In<>{}, Out<int32_t>{},
                   gated([&](int32_t* status) { return e.GetClockStatus(status); }));
    case Method::kAcceptClockChange:
      return Serve(m, body, In<int32_t>{}, Out<>{},
                   gated([&](int32_t id) { return e.AcceptClockChange(id); }));
    case Method::kGetClockChange:
      return Serve(m, body, In<int32_t>{}, Out<ClockChangeRecord>{},
                   gated([&](int32_t id, ClockChangeRecord* r) { return e.GetClockChange(id, r); }));
    case Method::kEnableInternet:
      return Serve(m, body, In<>{}, Out<>{}, gated([&]() { return e.EnableInternet(); }));
    case Method::kDisableInternet:
      return Serve(m, body, In<>{}, Out<>{}, gated([&]() { return e.DisableInternet(); }));
    case Method::kIsInternetEnabled:
      return Serve(m, body, In<>{}, Out<bool>{},
                   gated([&](bool* enabled) { return e.IsInternetEnabled(enabled); }));
    case Method::kShutdownComputer:
      return Serve(m, body, In<>{}, Out<>{}, gated([&]() { return e.ShutdownComputer(); }));
    case Method::kStartPolicyService:
      return Serve(m, body, In<>{}, Out<>{}, gated([&]() { return e.StartPolicyService(); }));
    case Method::kStopPolicyService:
      return Serve(m, body, In<>{}, Out<>{}, gated([&]() { return e.StopPolicyService(); }));
    case Method::kGetPolicyServiceStatus:
      return Serve(m, body, In<>{}, Out<ServiceStatusRecord>{},
                   gated([&](ServiceStatusRecord* s) { return e.GetPolicyServiceStatus(s); }));
    case Method::kHasPassword:
      return Serve(m, body, In<int32_t>{}, Out<bool>{},
                   gated([&](int32_t id, bool* has) { return e.HasPassword(id, has); }));
    case Method::kGetUsageHistory:
      return Serve(m, body, In<int32_t, int32_t>{}, Out<policy::UsageHistory>{},
                   gated([&](int32_t id, int32_t days, policy::UsageHistory* h) {
                     return e.GetUsageHistory(id, days, h);
                   }));
    case Method::kVerifyPassword:
      return Serve(m, body, In<int32_t, WString>{}, Out<bool>{},
                   gated([&](int32_t id, const WString& typed, bool* matches) {
                     // A failed check returns here, before the match flag is read.
                     VARDEL_RETURN_IF_FAILED(e.VerifyPassword(id, typed, matches));
                     // A match proves the password on this connection for a while.
                     ClockSense* sense = server_->ports_.clockSense;
                     // A new match restarts the five minutes, and a wrong password leaves an
                     // earlier proof standing.
                     if (*matches && sense) provedAtMs_ = sense->MonotonicMilliseconds();
                     return kSOk;
                   }));
  }
  // Handle has already turned away numbers outside the known range, so this answers for a Method
  // value that has no case above.
  return EncodeReply(static_cast<uint16_t>(m), kEWireUnknownMethod);
}

}  // namespace vardel::component::broker

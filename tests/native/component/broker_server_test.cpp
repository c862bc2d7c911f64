// Who may make which call through the service, over a real engine: each method for each kind
// of caller, the session binding, the runtime's grant start, the password's proof and its age.
#include <gtest/gtest.h>

#include <functional>

#include "tests/native/component/broker_fixture.h"

namespace vardel::component::broker {
namespace {

using policy::AccountRecord;
using policy::ExtraTimeRecord;

constexpr uint32_t kChildSession = 1;

class BrokerServerTest : public BrokerTest {
 protected:
  BrokerServerTest() {
    account = AddKidsPc();
    EXPECT_EQ(engine->SetPasswordAndHint(account, u"pw", u"hint"), kSOk);
    EXPECT_EQ(engine->BeginSession(account, clock.LocalNow(), &session), kSOk);
    // The session as the child's runtime began it through the service.
    auto runtime = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 10, u"rt.exe"});
    EXPECT_EQ(runtime->BeginSession(account, clock.LocalNow(), &session), kSOk);
  }

  // The status of one request from a new connection of this caller, after proving the password
  // on it first when asked to.
  HResult Ask(const Caller& caller, bool prove, const std::string& request) {
    std::unique_ptr<BrokerConnection> connection;
    EXPECT_EQ(server.Connect(caller, &connection), kSOk);
    if (prove) {
      bool matches = false;
      EXPECT_EQ(DecodeReply(connection->Handle(EncodeRequest(Method::kVerifyPassword, account,
                                                             WString(u"pw"))),
                            Method::kVerifyPassword, &matches),
                kSOk);
      EXPECT_TRUE(matches);
    }
    const std::string reply = connection->Handle(request);
    WireReader r(&reply, kHeaderBytes);
    return r.I32();
  }

  int32_t account = 0;
  int32_t session = 0;
};

// Columns: SYSTEM, elevated administrator, the child, the child after proving the password on
// the connection, the child's program in another Windows session. 'y' = allowed (any answer
// but E_ACCESSDENIED from the table), 'n' = refused.
TEST_F(BrokerServerTest, OneTableSaysWhoMayMakeEachCall) {
  const struct {
    Caller caller;
    bool prove;
  } callers[] = {
      {{CallerKind::kSystem, 0, 4, u"svc.exe"}, false},
      {{CallerKind::kElevatedAdministrator, 2, 20, u"brenmoor.exe"}, false},
      {{CallerKind::kInteractiveUser, kChildSession, 30, u"any.exe"}, false},
      {{CallerKind::kInteractiveUser, kChildSession, 31, u"lockdlg.exe"}, true},
      {{CallerKind::kInteractiveUser, 2, 40, u"other.exe"}, false},
  };
  const SysTime now = clock.LocalNow();
  const ExtraTimeRecord grant{60, now, clock.FromSeconds(clock.Now() + 3600)};
  AccountRecord r, claim;
  ASSERT_EQ(engine->GetAccount(account, &r), kSOk);
  r.weekdayMinutes += 30;
  claim = r;  // after the administrators' rows wrote r
  machine.name = u"RENAMED-PC";
  claim.computerName = machine.name;
  const int32_t a = account;
  const struct {
    std::function<std::string()> request;
    const char* allowed;
  } rows[] = {
      {[&] { return EncodeRequest(Method::kAddAccount, policy::DefaultAccountRecord(now, u"B")); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kUpdateAccount, a, r); }, "yynyn"},
      // The runtime's claim of account 1 for this computer (PolicyClient::ClaimAccountOne).
      {[&] { return EncodeRequest(Method::kUpdateAccount, a, claim); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kFindAccount, WString(u"KIDS-PC")); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetAccount, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetPassword, a); }, "nnnnn"},
      {[&] { return EncodeRequest(Method::kSetPassword, a, WString(u"pw")); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kGetPasswordHint, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetLockMode, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kSetPasswordAndHint, a, WString(u"pw"), WString(u"h")); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kGetExtraTime, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kSetExtraTime, a, grant); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kGetWeekLayout); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kSetWeekLayout, int32_t{1}); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kIsWeekday, int32_t{1}); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kFollowsWeekday, int32_t{1}); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kFollowsWeekend, int32_t{1}); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kBeginSession, a, now); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kSetSessionMinutes, session, int32_t{0}); }, "yyyyn"},
      {[&] { return EncodeRequest(Method::kPrepareUsage, a, int32_t{30}); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetUsedMinutesToday, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetSessionInfo, session); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kUpdateSession, session, now); }, "yyyyn"},
      {[&] { return EncodeRequest(Method::kGetExtraMinutesLeft, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kGetClockStatus); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kAcceptClockChange, a); }, "yynyn"},
      {[&] { return EncodeRequest(Method::kGetClockChange, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kEnableInternet); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kDisableInternet); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kIsInternetEnabled); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kShutdownComputer); }, "yynnn"},
      {[&] { return EncodeRequest(Method::kStartPolicyService); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kStopPolicyService); }, "yynnn"},
      {[&] { return EncodeRequest(Method::kGetPolicyServiceStatus); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kHasPassword, a); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kVerifyPassword, a, WString(u"no")); }, "yyyyy"},
      {[&] { return EncodeRequest(Method::kEndSession, session, now); }, "yyyyn"},
      {[&] { return EncodeRequest(Method::kGetUsageHistory, a, int32_t{14}); }, "yyyyy"},
  };
  static_assert(sizeof rows / sizeof rows[0] > kLastMethod, "a row for every method");
  for (const auto& row : rows) {
    const std::string request = row.request();
    SCOPED_TRACE(MethodName(static_cast<Method>(uint8_t(request[6]))));
    for (size_t c = 0; c < 5; ++c) {
      const HResult hr = Ask(callers[c].caller, callers[c].prove, request);
      EXPECT_EQ(hr != kEAccessDenied, row.allowed[c] == 'y') << "caller " << c << " got " << std::hex << hr;
    }
  }
}

TEST_F(BrokerServerTest, AProofHoldsOnItsOwnConnectionForFiveMinutes) {
  auto child = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 30, u"dlg.exe"});
  auto other = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 31, u"x.exe"});
  bool matches = true;
  ASSERT_EQ(child->VerifyPassword(account, u"wrong", &matches), kSOk);
  EXPECT_FALSE(matches);
  EXPECT_EQ(child->SetWeekLayout(1), kEAccessDenied);  // a wrong password proves nothing
  ASSERT_EQ(child->VerifyPassword(account, u"pw", &matches), kSOk);
  ASSERT_TRUE(matches);
  EXPECT_EQ(child->SetWeekLayout(1), kSOk);
  EXPECT_EQ(other->SetWeekLayout(1), kEAccessDenied);
  Pass(kPasswordProofSeconds);
  EXPECT_EQ(child->AcceptClockChange(account), kSOk);
  Pass(1);
  EXPECT_EQ(child->AcceptClockChange(account), kEAccessDenied);
}

// The runtime starts a pending grant without the password, exactly as its tracker does it
// (runtime/usage_tracker.cpp); any other grant needs the password.
TEST_F(BrokerServerTest, TheRuntimeMayOnlyStartTheStoredPendingGrant) {
  auto runtime = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 10, u"rt.exe"});
  const SysTime grantedAt = clock.LocalNow();
  auto startsAt = [&](int32_t minutes, int64_t runsFor) {
    return ExtraTimeRecord{minutes, grantedAt, clock.FromSeconds(clock.Now() + runsFor)};
  };
  SysTime otherTime = grantedAt;
  otherTime.minute += 1;
  const struct {
    const char* name;
    int32_t storedMinutes;
    ExtraTimeRecord asked;
    bool allowed;
  } cases[] = {
      {"starts it", 30, startsAt(30, 30 * 60), true},
      {"starts it a minute late", 30, startsAt(30, 31 * 60), true},
      {"more minutes", 30, startsAt(60, 60 * 60), false},
      {"runs longer than its minutes", 30, startsAt(30, 90 * 60), false},
      {"another grant time", 30, ExtraTimeRecord{30, otherTime, startsAt(30, 1800).extraRunsUntil},
       false},
      {"a new pending grant", 30, ExtraTimeRecord{30, grantedAt, grantedAt}, false},
      {"no grant stored", 0, startsAt(30, 30 * 60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(engine->SetExtraTime(account, ExtraTimeRecord{c.storedMinutes, grantedAt, grantedAt}),
              kSOk);
    EXPECT_EQ(runtime->SetExtraTime(account, c.asked) != kEAccessDenied, c.allowed);
  }
  // The rest of the day for a grant larger than the fixed ones: until 23:59:59 today.
  ASSERT_EQ(engine->SetExtraTime(account, ExtraTimeRecord{1000, grantedAt, grantedAt}), kSOk);
  ExtraTimeRecord restOfDay{14 * 60, grantedAt, grantedAt};  // 10:00 to midnight
  restOfDay.extraRunsUntil.hour = 23;
  restOfDay.extraRunsUntil.minute = restOfDay.extraRunsUntil.second = 59;
  EXPECT_EQ(runtime->SetExtraTime(account, restOfDay), kSOk);
}

TEST_F(BrokerServerTest, TheForcedShutdownIsAnyonesOnlyWhileAShutdownLockIsDue) {
  auto child = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 30, u"rt.exe"});
  EXPECT_EQ(child->ShutdownComputer(), kEAccessDenied);  // no limit: nothing is due
  AccountRecord r;
  ASSERT_EQ(engine->GetAccount(account, &r), kSOk);
  r.weekdayNonUseOn = kVTrue;  // 09:00 to 11:00 on a Monday at 10:00
  r.weekdayNonUseStart = SysTime{0, 0, 0, 0, 9, 0, 0, 0};
  r.weekdayNonUseEnd = SysTime{0, 0, 0, 0, 11, 0, 0, 0};
  r.lockMode = policy::kLockInternetOff;
  ASSERT_EQ(engine->UpdateAccount(account, r), kSOk);
  EXPECT_EQ(child->ShutdownComputer(), kEAccessDenied);  // due, but the lock is Internet Off
  r.lockMode = policy::kLockShutdown;
  ASSERT_EQ(engine->UpdateAccount(account, r), kSOk);
  EXPECT_EQ(child->ShutdownComputer(), kSOk);
  EXPECT_EQ(actions.Requests(), std::vector<std::string>{"Shutdown"});
}

// A session id the service has not seen since it started belongs to the first Windows session
// that reports it; from then on to that one only.
TEST_F(BrokerServerTest, SessionsTheServiceDidNotSeeBegunAreBoundOnFirstReport) {
  int32_t before = 0;  // begun straight on the store, as before the service restarted
  ASSERT_EQ(engine->BeginSession(account, clock.LocalNow(), &before), kSOk);
  auto mine = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 10, u"rt.exe"});
  auto theirs = Connect(Caller{CallerKind::kInteractiveUser, 2, 11, u"rt.exe"});
  EXPECT_EQ(mine->UpdateSession(before, clock.LocalNow()), kSOk);
  EXPECT_EQ(theirs->EndSession(before, clock.LocalNow()), kEAccessDenied);
  EXPECT_EQ(theirs->SetSessionMinutes(session, 0), kEAccessDenied);
  EXPECT_EQ(mine->EndSession(before, clock.LocalNow()), kSOk);
}

// The runtime's clock check every second: while nothing moved the client answers it without a
// round trip; a jump, another zone or a minute since the service's last answer asks the
// service, which judges and records; while a change is pending every check asks.
TEST_F(BrokerServerTest, TheClockCheckAsksTheServiceOnlyWhenTheClockMayHaveMoved) {
  auto runtime = Connect(Caller{CallerKind::kInteractiveUser, kChildSession, 10, u"rt.exe"});
  runtime->WatchClock(&clock, &sense);
  int32_t status = -9;
  const auto asked = [&] {
    const int before = runtime->channel().transacts;
    EXPECT_EQ(runtime->GetClockStatus(&status), kSOk);
    return runtime->channel().transacts - before;
  };
  EXPECT_EQ(asked(), 1);  // the first
  EXPECT_EQ(status, 0);
  for (int second = 1; second < 60; ++second) {
    Pass(1);
    ASSERT_EQ(asked(), 0) << second;
    ASSERT_EQ(status, 0);
  }
  Pass(1);
  EXPECT_EQ(asked(), 1) << "a minute since the service's answer";
  sense.zone.id = "Another zone";  // the same bias: the service only follows it
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(status, 0);
  Pass(1);
  EXPECT_EQ(asked(), 0);
  clock.Advance(30);  // within the tolerance: let pass here, as the service lets it pass
  EXPECT_EQ(asked(), 0);
  clock.Advance(2 * 3600);
  EXPECT_EQ(asked(), 1);
  EXPECT_EQ(status, 1);
  Pass(1);
  EXPECT_EQ(asked(), 1) << "a pending change is asked about every time";
  EXPECT_EQ(status, 1);
  int32_t stored = 0;
  ASSERT_EQ(engine->GetStoredClockStatus(&stored), kSOk);
  EXPECT_EQ(stored, 1);  // recorded by the service's engine
}

TEST_F(BrokerServerTest, ALostChannelFailsEveryCallAndWritesNothing) {
  auto client = Connect(Caller{CallerKind::kElevatedAdministrator, 1, 20, u"brenmoor.exe"});
  client->channel().broken = true;
  int32_t id = 5;
  AccountRecord record;
  record.accountId = 9;
  bool flag = true;
  EXPECT_EQ(client->FindAccount(u"KIDS-PC", &id), kEBrokerDisconnected);
  EXPECT_EQ(client->GetAccount(account, &record), kEBrokerDisconnected);
  EXPECT_EQ(client->HasPassword(account, &flag), kEBrokerDisconnected);
  EXPECT_EQ(client->SetWeekLayout(1), kEBrokerDisconnected);
  EXPECT_EQ(client->ShutdownComputer(), kEBrokerDisconnected);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(record.accountId, 9);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(actions.Requests().empty());
  int32_t layout = -1;
  ASSERT_EQ(engine->GetWeekLayout(&layout), kSOk);
  EXPECT_EQ(layout, 0);
}

TEST_F(BrokerServerTest, MalformedRequestsAreAnsweredWithTheirStatus) {
  std::unique_ptr<BrokerConnection> connection;
  ASSERT_EQ(server.Connect(Caller{}, &connection), kSOk);
  const std::string good = EncodeRequest(Method::kGetAccount, account);
  const struct {
    std::string request;
    HResult status;
  } cases[] = {
      {"", kEWireMalformed},
      {good.substr(0, good.size() - 1), kEWireMalformed},
      {good + "x", kEWireMalformed},
      {[&] { std::string m = good; m[6] = 0x7F; return m; }(), kEWireUnknownMethod},
      {[&] { std::string m = good; m[4] = 3; return m; }(), kEWireVersion},
  };
  for (const auto& c : cases) {
    const std::string reply = connection->Handle(c.request);
    WireReader r(&reply, kHeaderBytes);
    EXPECT_EQ(r.I32(), c.status);
    EXPECT_TRUE(r.AtEnd());
  }
  AccountRecord record;
  EXPECT_EQ(DecodeReply(connection->Handle(good), Method::kGetAccount, &record), kSOk);
  EXPECT_EQ(record.computerName, u"KIDS-PC");
}

}  // namespace
}  // namespace vardel::component::broker

// The engine's semantics over a real SQLite store.
#include <sys/wait.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>

#include "tests/native/component/engine_fixture.h"

namespace vardel::component {
namespace {

using policy::AccountRecord;
using policy::ExtraTimeRecord;

SysTime Local(int y, int mo, int d, int h, int mi, int s = 0) {
  return MakeSysTime(y, mo, d, h, mi, s);
}

TEST_F(EngineTest, AccountsComeBackAsStoredWithTheGrantFromSetExtraTime) {
  AccountRecord r = policy::DefaultAccountRecord(clock.LocalNow(), u"KIDS-PC");
  r.lockMode = policy::kLockInternetOff;
  r.weekdayLimitOn = 1;  // not -1: stored and returned as it is
  r.weekdayMinutes = 90;
  r.reservedText2 = u"\u00e9t\u00e9";
  int32_t first = 0, second = 0;
  ASSERT_EQ(engine->AddAccount(r, &first), kSOk);
  ASSERT_EQ(engine->AddAccount(r, &second), kSOk);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  AccountRecord got;
  ASSERT_EQ(engine->GetAccount(1, &got), kSOk);
  AccountRecord expected = r;
  expected.accountId = 1;
  EXPECT_EQ(got, expected);

  // UpdateAccount stores everything but the grant, which stays SetExtraTime's.
  ExtraTimeRecord grant{30, Local(2026, 3, 2, 10, 0), Local(2026, 3, 2, 10, 30)};
  ASSERT_EQ(engine->SetExtraTime(1, grant), kSOk);
  AccountRecord changed = got;
  changed.weekendMinutes = 240;
  changed.extraTime = ExtraTimeRecord{};
  ASSERT_EQ(engine->UpdateAccount(1, changed), kSOk);
  ASSERT_EQ(engine->GetAccount(1, &got), kSOk);
  changed.extraTime = grant;
  EXPECT_EQ(got, changed);
  ExtraTimeRecord gotGrant;
  ASSERT_EQ(engine->GetExtraTime(1, &gotGrant), kSOk);
  EXPECT_EQ(gotGrant, grant);
  int32_t mode = 7;
  ASSERT_EQ(engine->GetLockMode(1, &mode), kSOk);
  EXPECT_EQ(mode, policy::kLockInternetOff);
}

TEST_F(EngineTest, FindAccountIgnoresCase) {
  AddKidsPc();
  const struct {
    const char16_t* name;
    int32_t id;
  } cases[] = {{u"KIDS-PC", 1}, {u"kids-pc", 1}, {u"Kids-Pc", 1}, {u"KIDS-PC2", 0},
               {u"", 0},        {u"OTHER", 0}};
  for (const auto& c : cases) {
    int32_t id = -5;
    ASSERT_EQ(engine->FindAccount(c.name, &id), kSOk);
    EXPECT_EQ(id, c.id) << ToUtf8(c.name);
  }
}

TEST_F(EngineTest, BadInputIsInvalidArgAndChangesNothing) {
  const int32_t id = AddKidsPc();
  AccountRecord good;
  ASSERT_EQ(engine->GetAccount(id, &good), kSOk);
  auto with = [&](auto change) {
    AccountRecord r = good;
    change(r);
    return r;
  };
  const AccountRecord bad[] = {
      with([](AccountRecord& r) { r.lockMode = 2; }),
      with([](AccountRecord& r) { r.weekdayMinutes = -1; }),
      with([](AccountRecord& r) { r.weekendMinutes = 1441; }),
      with([](AccountRecord& r) { r.weekdayNonUseStart.hour = 24; }),
      with([](AccountRecord& r) { r.weekendNonUseEnd.minute = 60; }),
      with([](AccountRecord& r) { r.extraTime.extraMinutes = -15; }),
      with([](AccountRecord& r) { r.extraTime.extraGrantedAt.month = 13; }),
  };
  for (const auto& r : bad) {
    int32_t newId = 0;
    EXPECT_EQ(engine->AddAccount(r, &newId), kEInvalidArg);
    EXPECT_EQ(engine->UpdateAccount(id, r), kEInvalidArg);
  }
  EXPECT_EQ(engine->UpdateAccount(99, good), kEInvalidArg);
  EXPECT_EQ(engine->GetAccount(0, &good), kEInvalidArg);
  EXPECT_EQ(engine->GetAccount(99, &good), kEInvalidArg);
  ExtraTimeRecord notADate{15, Local(2026, 2, 30, 10, 0), Local(2026, 2, 30, 10, 0)};
  EXPECT_EQ(engine->SetExtraTime(id, notADate), kEInvalidArg);
  int32_t session = 0;
  EXPECT_EQ(engine->BeginSession(id, Local(2026, 13, 1, 0, 0), &session), kEInvalidArg);
  EXPECT_EQ(engine->BeginSession(99, clock.LocalNow(), &session), kEInvalidArg);
  EXPECT_EQ(engine->SetSessionMinutes(99, 1), kEInvalidArg);
  EXPECT_EQ(engine->UpdateSession(99, clock.LocalNow()), kEInvalidArg);
  EXPECT_EQ(engine->PrepareUsage(id, 0), kEInvalidArg);
  EXPECT_EQ(engine->PrepareUsage(99, 30), kEInvalidArg);
  AccountRecord after;
  ASSERT_EQ(engine->GetAccount(id, &after), kSOk);
  EXPECT_EQ(after, good);
  std::vector<int32_t> ids;
  ASSERT_EQ(engine->ListAccounts(&ids), kSOk);
  EXPECT_EQ(ids, std::vector<int32_t>{id});
}

// The password is kept only as its one-way record: it is checked, never handed out.
TEST_F(EngineTest, PasswordsAreVerifiedNeverHandedOutAndNotKeptInTheClear) {
  const int32_t id = AddKidsPc();
  NullableWString password = u"x";
  EXPECT_EQ(engine->GetPassword(id, &password), kEAccessDenied);
  EXPECT_EQ(password, NullableWString(u"x"));
  bool has = true, matches = true;
  ASSERT_EQ(engine->HasPassword(id, &has), kSOk);
  EXPECT_FALSE(has);
  EXPECT_EQ(engine->VerifyPassword(id, u"", &matches), kEFail);  // never set
  NullableWString hint = u"x";
  ASSERT_EQ(engine->GetPasswordHint(id, &hint), kSOk);
  EXPECT_FALSE(hint.has_value());

  const struct {
    const char* name;
    WString password;
    bool has;
    std::vector<std::pair<WString, bool>> typed;
  } cases[] = {
      {"empty", u"", false, {{u"", true}, {u"a", false}}},
      {"text", u"Zq9!x", true, {{u"Zq9!x", true}, {u"zq9!x", false}, {u"Zq9!", false},
                               {u"Zq9!xx", false}, {u"", false}}},
      {"outside the BMP", u"p\U0001F600w", true, {{u"p\U0001F600w", true}, {u"pw", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(engine->SetPasswordAndHint(id, c.password, u"the dog"), kSOk);
    ASSERT_EQ(engine->HasPassword(id, &has), kSOk);
    EXPECT_EQ(has, c.has);
    for (const auto& [typed, expected] : c.typed) {
      ASSERT_EQ(engine->VerifyPassword(id, typed, &matches), kSOk);
      EXPECT_EQ(matches, expected) << ToUtf8(typed);
    }
  }
  ASSERT_EQ(engine->SetPassword(id, u"Zq9!x"), kSOk);
  ASSERT_EQ(engine->GetPasswordHint(id, &hint), kSOk);
  EXPECT_EQ(hint, NullableWString(u"the dog"));
  EXPECT_EQ(engine->SetPassword(id, WString(kMaxPasswordUnits + 1, u'a')), kEInvalidArg);
  EXPECT_EQ(engine->HasPassword(id + 1, &has), kEInvalidArg);

  Engine::PasswordState state = Engine::PasswordState::kNeverSet;
  WString record;
  ASSERT_EQ(engine->ReadPasswordState(id, &state, &record), kSOk);
  EXPECT_EQ(state, Engine::PasswordState::kSet);
  policy::PasswordHash parsed;
  ASSERT_TRUE(policy::ParsePasswordHash(record, &parsed)) << ToUtf8(record);
  EXPECT_EQ(parsed.iterations, policy::kPasswordHashIterations);

  engine.reset();  // close the connection so that the WAL is folded into the file
  std::ifstream file(StorePath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  const char16_t plain[] = u"Zq9!x";
  const std::string utf16(reinterpret_cast<const char*>(plain), 10);
  EXPECT_EQ(bytes.find(utf16), std::string::npos);
  EXPECT_EQ(bytes.find("Zq9!x"), std::string::npos);
}

// A sealed password from before version 4 that cannot be turned into its record yet (here: no
// key derivation) stays and is checked as it is; the next writer that can turns it and removes
// the sealed bytes. One that cannot be unsealed answers the protector's failure.
TEST_F(EngineTest, ASealedPasswordIsCheckedUntilAWriterTurnsItIntoItsRecord) {
  const int32_t id = AddKidsPc();
  const char16_t secret[] = u"Old9pw";
  std::string sealed;
  ASSERT_EQ(protector.Protect(std::string(reinterpret_cast<const char*>(secret), 12), &sealed),
            kSOk);
  engine.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE accounts SET password = ?", -1, &q, nullptr), SQLITE_OK);
  sqlite3_bind_blob(q, 1, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(q), SQLITE_DONE);
  sqlite3_finalize(q);
  sqlite3_close(db);
  auto sealedInFile = [&] { return FilesHolding(sealed) > 0; };

  const EngineEnvironment full = env;
  env.deriveKey = nullptr;
  engine = NewEngine();
  bool has = false, matches = false;
  ASSERT_EQ(engine->HasPassword(id, &has), kSOk);
  EXPECT_TRUE(has);
  ASSERT_EQ(engine->VerifyPassword(id, u"Old9pw", &matches), kSOk);
  EXPECT_TRUE(matches);
  ASSERT_EQ(engine->VerifyPassword(id, u"Old9p", &matches), kSOk);
  EXPECT_FALSE(matches);
  engine.reset();
  EXPECT_TRUE(sealedInFile());

  class BrokenProtector : public PasswordProtector {
   public:
    HResult Protect(const std::string&, std::string*) override { return kEFail; }
    HResult Unprotect(const std::string&, std::string*) override { return kEUnexpected; }
  } broken;
  env = full;
  env.protector = &broken;
  engine = NewEngine();
  EXPECT_EQ(engine->HasPassword(id, &has), kEUnexpected);
  engine.reset();
  EXPECT_TRUE(sealedInFile());

  env = full;
  engine = NewEngine();
  engine.reset();
  EXPECT_FALSE(sealedInFile());
  engine = NewEngine();
  ASSERT_EQ(engine->VerifyPassword(id, u"Old9pw", &matches), kSOk);
  EXPECT_TRUE(matches);
  Engine::PasswordState state{};
  WString record;
  ASSERT_EQ(engine->ReadPasswordState(id, &state, &record), kSOk);
  EXPECT_EQ(state, Engine::PasswordState::kSet);
}

// A password change, and the administrator's reset, leave the old password's record neither in
// the write-ahead log nor in the file's free space, while the connection stays open.
TEST_F(EngineTest, AnOldPasswordRecordIsGoneFromTheStoreFilesAfterAChange) {
  const int32_t id = AddKidsPc();
  const WString old = u"Old9pw";
  std::string sealed;  // the old record's key, as it sits in the file
  auto inFiles = [&] { return FilesHolding(sealed); };
  const struct {
    const char* name;
    std::function<HResult()> change;
  } changes[] = {
      {"SetPassword", [&] { return engine->SetPassword(id, u"New1"); }},
      {"SetPasswordAndHint", [&] { return engine->SetPasswordAndHint(id, u"New2", u"h"); }},
      {"reset", [&] { return engine->ClearPassword(id); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(engine->SetPasswordAndHint(id, old, u"hint"), kSOk);
    Engine::PasswordState state{};
    WString record;
    ASSERT_EQ(engine->ReadPasswordState(id, &state, &record), kSOk);
    sealed = ToUtf8(record).substr(ToUtf8(record).rfind('$') + 1);
    ASSERT_EQ(inFiles(), 1);
    // Some traffic after the password write, as the runtime makes it.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(engine->SetWeekLayout(i % 2), kSOk);
    ASSERT_EQ(c.change(), kSOk);
    EXPECT_EQ(inFiles(), 0);
  }
}

TEST_F(EngineTest, DayTestsFollowTheWeekLayout) {
  // Day 0 = Sunday. Expected answers for days 0..6.
  const struct {
    int32_t layout;
    const char* weekday;
    const char* followsWeekday;
  } cases[] = {
      {0, "0111110", "0011111"},
      {1, "1111100", "0111110"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(engine->SetWeekLayout(c.layout), kSOk);
    int32_t layout = -1;
    ASSERT_EQ(engine->GetWeekLayout(&layout), kSOk);
    EXPECT_EQ(layout, c.layout);
    for (int32_t day = 0; day < 7; ++day) {
      bool a = false, b = false, w = false;
      ASSERT_EQ(engine->IsWeekday(day, &a), kSOk);
      ASSERT_EQ(engine->FollowsWeekday(day, &b), kSOk);
      ASSERT_EQ(engine->FollowsWeekend(day, &w), kSOk);
      EXPECT_EQ(a, c.weekday[day] == '1') << c.layout << " day " << day;
      EXPECT_EQ(b, c.followsWeekday[day] == '1') << c.layout << " day " << day;
      EXPECT_EQ(w, !b);
    }
  }
  bool answer = true;
  EXPECT_EQ(engine->IsWeekday(7, &answer), kEInvalidArg);
  EXPECT_EQ(engine->FollowsWeekday(-1, &answer), kEInvalidArg);
  EXPECT_EQ(engine->SetWeekLayout(2), kEInvalidArg);
}

TEST_F(EngineTest, MinutesGoToTheDayTheyWereReportedOnAndAreNotCountedTwice) {
  const int32_t id = AddKidsPc();
  auto used = [&] {
    int32_t minutes = -1;
    EXPECT_EQ(engine->GetUsedMinutesToday(id, &minutes), kSOk);
    return minutes;
  };
  // One report a minute, as the runtime makes them, across midnight.
  clock.SetLocal(2026, 3, 2, 23, 50);
  int32_t s1 = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s1), kSOk);
  for (int32_t m = 1; m <= 20; ++m) {
    Pass(60);
    ASSERT_EQ(engine->SetSessionMinutes(s1, m), kSOk);
    ASSERT_EQ(engine->SetSessionMinutes(s1, m), kSOk);  // the same report again adds nothing
  }
  EXPECT_EQ(used(), 11);  // 00:00 to 00:10
  std::vector<std::pair<int64_t, int32_t>> days;
  ASSERT_EQ(engine->GetUsageByDay(id, &days), kSOk);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0], std::make_pair(DayNumber(2026, 3, 2), 9));
  EXPECT_EQ(days[1], std::make_pair(DayNumber(2026, 3, 3), 11));

  // The runtime's count is its own and runs on into the next session; a jump counts no more
  // minutes than have passed since the session's last report.
  ASSERT_EQ(engine->EndSession(s1, clock.LocalNow()), kSOk);
  Pass(8 * 3600);
  int32_t s2 = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s2), kSOk);
  Pass(30);
  ASSERT_EQ(engine->SetSessionMinutes(s2, 500), kSOk);
  EXPECT_EQ(used(), 12);
  Pass(60);
  ASSERT_EQ(engine->SetSessionMinutes(s2, 501), kSOk);
  EXPECT_EQ(used(), 13);

  // After a clock change the runtime reports the day's total to a session it has just begun:
  // nothing has passed, nothing is counted again.
  int32_t s3 = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s3), kSOk);
  ASSERT_EQ(engine->SetSessionMinutes(s3, 13), kSOk);
  EXPECT_EQ(used(), 13);
  Pass(60);
  ASSERT_EQ(engine->SetSessionMinutes(s3, 14), kSOk);
  EXPECT_EQ(used(), 14);

  // A smaller report is a new starting point and takes nothing back.
  Pass(60);
  ASSERT_EQ(engine->SetSessionMinutes(s3, 2), kSOk);
  EXPECT_EQ(used(), 14);
  Pass(60);
  ASSERT_EQ(engine->SetSessionMinutes(s3, 3), kSOk);
  EXPECT_EQ(used(), 15);
  EXPECT_EQ(engine->SetSessionMinutes(s3, -1), kEInvalidArg);
}

// Two runtimes on one account (two users logged on with fast user switching) each report their
// own minutes: the account is charged no more minutes than have passed, and the second start
// leaves the first runtime's session open.
TEST_F(EngineTest, TwoRuntimesOnOneAccountAreChargedTheMinutesThatPassedOnce) {
  const int32_t id = AddKidsPc();
  auto second = NewEngine();
  int32_t a = 0, b = 0;
  ASSERT_EQ(engine->PrepareUsage(id, 30), kSOk);
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &a), kSOk);
  Pass(90);
  ASSERT_EQ(engine->SetSessionMinutes(a, 1), kSOk);
  ASSERT_EQ(second->PrepareUsage(id, 30), kSOk);
  ASSERT_EQ(second->BeginSession(id, clock.LocalNow(), &b), kSOk);
  policy::SessionRecord info;
  ASSERT_EQ(engine->GetSessionInfo(a, &info), kSOk);
  int32_t state = -1;
  std::memcpy(&state, info.componentData.data() + 12, 4);
  EXPECT_EQ(state, 0);  // still open
  for (int32_t m = 1; m <= 120; ++m) {
    Pass(20);
    ASSERT_EQ(engine->SetSessionMinutes(a, m + 1), kSOk);
    Pass(40);
    ASSERT_EQ(second->SetSessionMinutes(b, m), kSOk);
    ASSERT_EQ(engine->UpdateSession(a, clock.LocalNow()), kSOk);
  }
  int32_t used = 0;
  ASSERT_EQ(engine->GetUsedMinutesToday(id, &used), kSOk);
  // 121.5 minutes have passed since the first session began.
  EXPECT_GE(used, 120);
  EXPECT_LE(used, 123);
}

// A clock that tells whether it was read under the store's write lock: a probe connection
// tries the lock at each reading. A reading taken while the lock is free is what a call sees
// when it reads the clock and then waits for the lock (up to the busy timeout, longer on a
// loaded machine or a suspended process): whileWaiting runs then, as what happens meanwhile.
class LockProbingClock : public CrtClock {
 public:
  LockProbingClock(testing::FakeClock* time, const std::string& storePath) : time_(time) {
    EXPECT_EQ(probe_.Open(storePath, OpenMode::kExisting, 0), kSOk);
  }
  int64_t Now() override {
    const int64_t now = time_->Now();
    Probe();
    return now;
  }
  SysTime LocalNow() override {
    const SysTime now = time_->LocalNow();
    Probe();
    return now;
  }
  std::function<void()> whileWaiting;  // runs once
  int readsOutsideLock = 0;

 private:
  void Probe() {
    if (Failed(probe_.Begin())) return;  // the call holds the lock
    probe_.Rollback();
    ++readsOutsideLock;
    if (whileWaiting) std::exchange(whileWaiting, nullptr)();
  }
  testing::FakeClock* time_;
  Store probe_;
};

// Every write that records the clock reads it once it holds the write lock. A report that read
// the clock and then waited over a minute for the lock, while the other runtime on the account
// reported, found the account's mark ahead of its stale clock, took the mark for one set before
// the clock went back and counted the same minutes again (42 minutes charged in 22).
TEST_F(EngineTest, WritesReadTheClockOnceTheyHoldTheWriteLock) {
  const struct {
    const char* name;
    std::function<HResult(Engine&, int32_t account, int32_t session)> call;
  } cases[] = {
      {"SetSessionMinutes", [](Engine& e, int32_t, int32_t s) { return e.SetSessionMinutes(s, 20); }},
      {"UpdateSession",
       [this](Engine& e, int32_t, int32_t s) { return e.UpdateSession(s, clock.LocalNow()); }},
      {"EndSession",
       [this](Engine& e, int32_t, int32_t s) { return e.EndSession(s, clock.LocalNow()); }},
      {"BeginSession",
       [this](Engine& e, int32_t id, int32_t) {
         int32_t s = 0;
         return e.BeginSession(id, clock.LocalNow(), &s);
       }},
      {"PrepareUsage", [](Engine& e, int32_t id, int32_t) { return e.PrepareUsage(id, 30); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = AddKidsPc();
    int32_t waiting = 0, other = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &waiting), kSOk);
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &other), kSOk);
    Pass(20 * 60);
    LockProbingClock probing(&clock, StorePath());
    EngineEnvironment probed = env;
    probed.clock = &probing;
    Engine e(StorePath(), OpenMode::kExisting, probed);
    ASSERT_EQ(e.Open(), kSOk);
    probing.whileWaiting = [&] {
      Pass(120);
      EXPECT_EQ(engine->SetSessionMinutes(other, 22), kSOk);
    };
    EXPECT_EQ(c.call(e, id, waiting), kSOk);
    EXPECT_EQ(probing.readsOutsideLock, 0);
    int32_t used = 0;
    ASSERT_EQ(engine->GetUsedMinutesToday(id, &used), kSOk);
    EXPECT_LE(used, 22) << "minutes charged in the 22 that passed";
  }
}

// After an accepted clock change the runtime reports, to a session it has just begun, the
// minutes it counted in the session before the change and never reported (extra minutes it now
// charges to the allowance). Those minutes ran in the earlier session, after its last report:
// they count, once, whichever way the clock moved.
TEST_F(EngineTest, MinutesCarriedFromTheSessionBeforeAnAcceptedClockChangeCountOnce) {
  for (int64_t move : {int64_t{0}, int64_t{2 * 3600}, int64_t{-2 * 3600}, int64_t{-26 * 3600}}) {
    SCOPED_TRACE(move);
    clock.SetLocal(2026, 3, 2, 10, 0);
    engine.reset();
    std::remove(StorePath().c_str());
    engine = NewEngine();
    const int32_t id = AddKidsPc();
    auto used = [&] {
      int32_t minutes = -1;
      EXPECT_EQ(engine->GetUsedMinutesToday(id, &minutes), kSOk);
      return minutes;
    };
    int32_t s1 = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s1), kSOk);
    for (int32_t m = 1; m <= 10; ++m) {
      Pass(60);
      ASSERT_EQ(engine->SetSessionMinutes(s1, m), kSOk);
    }
    // 20 minutes of extra time: the session is kept up to date, no minutes are reported.
    for (int i = 0; i < 20; ++i) {
      Pass(60);
      ASSERT_EQ(engine->UpdateSession(s1, clock.LocalNow()), kSOk);
    }
    clock.Advance(move);
    ASSERT_EQ(engine->AcceptClockChange(id), kSOk);
    const int32_t before = used();
    int32_t s2 = 0, s3 = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s2), kSOk);
    ASSERT_EQ(engine->SetSessionMinutes(s2, 20), kSOk);
    EXPECT_EQ(used(), before + 20);
    // The same minutes told again to the next new session are not counted again.
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s3), kSOk);
    ASSERT_EQ(engine->SetSessionMinutes(s3, 20), kSOk);
    EXPECT_EQ(used(), before + 20);
    Pass(60);
    ASSERT_EQ(engine->SetSessionMinutes(s3, 21), kSOk);
    EXPECT_EQ(used(), before + 21);
  }
}

TEST_F(EngineTest, SessionInfoCarriesTheLastRecordedTimeAndCrashedSessionsAreClosed) {
  const int32_t id = AddKidsPc();
  int32_t s = 0;
  ASSERT_EQ(engine->BeginSession(id, Local(2026, 3, 2, 10, 0), &s), kSOk);
  Pass(240);
  ASSERT_EQ(engine->SetSessionMinutes(s, 4), kSOk);
  ASSERT_EQ(engine->UpdateSession(s, Local(2026, 3, 2, 10, 5, 30)), kSOk);
  policy::SessionRecord r;
  ASSERT_EQ(engine->GetSessionInfo(s, &r), kSOk);
  EXPECT_EQ(r.sessionLastTime, Local(2026, 3, 2, 10, 5, 30));
  auto word = [&](int offset) {
    int32_t v;
    std::memcpy(&v, r.componentData.data() + offset, 4);
    return v;
  };
  EXPECT_EQ(word(0), s);
  EXPECT_EQ(word(4), id);
  EXPECT_EQ(word(8), 4);
  EXPECT_EQ(word(12), 0);  // open

  // The runtime dies; a start after the session has been idle for ten minutes prepares usage
  // and finds it closed.
  engine = NewEngine();
  Pass(10 * 60 + 1);
  ASSERT_EQ(engine->PrepareUsage(id, 30), kSOk);
  ASSERT_EQ(engine->GetSessionInfo(s, &r), kSOk);
  EXPECT_EQ(word(12), 2);  // closed after a crash
  int32_t used = 0;
  ASSERT_EQ(engine->GetUsedMinutesToday(id, &used), kSOk);
  EXPECT_EQ(used, 4);
  EXPECT_EQ(engine->GetSessionInfo(999, &r), kEInvalidArg);
}

TEST_F(EngineTest, PrepareUsageKeepsTodayAndTheGivenNumberOfDaysBefore) {
  const int32_t id = AddKidsPc();
  for (int day = 1; day <= 40; ++day) {
    clock.SetLocal(2026, 1, day <= 31 ? day : day - 31, 12, 0);
    if (day > 31) clock.SetLocal(2026, 2, day - 31, 12, 0);
    int32_t s = 0;
    ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
    clock.Advance(day * 60);
    ASSERT_EQ(engine->SetSessionMinutes(s, day), kSOk);
    ASSERT_EQ(engine->EndSession(s, clock.LocalNow()), kSOk);
  }
  // Now 2026-02-09; keep 2026-01-10 .. 2026-02-09.
  ASSERT_EQ(engine->PrepareUsage(id, 30), kSOk);
  std::vector<std::pair<int64_t, int32_t>> days;
  ASSERT_EQ(engine->GetUsageByDay(id, &days), kSOk);
  ASSERT_EQ(days.size(), 31u);
  EXPECT_EQ(days.front().first, DayNumber(2026, 1, 10));
  EXPECT_EQ(days.back(), std::make_pair(DayNumber(2026, 2, 9), 40));
  policy::SessionRecord r;
  EXPECT_EQ(engine->GetSessionInfo(1, &r), kEInvalidArg);  // its day is gone too
  EXPECT_EQ(engine->GetSessionInfo(10, &r), kSOk);
}

TEST_F(EngineTest, ExtraMinutesLeftOfAStartedGrantRoundUp) {
  const int32_t id = AddKidsPc();
  clock.SetLocal(2026, 3, 2, 10, 0, 0);
  const SysTime at = clock.LocalNow();
  const struct {
    ExtraTimeRecord grant;
    int64_t after;  // seconds after 10:00:00
    int32_t left;
  } cases[] = {
      {{30, at, Local(2026, 3, 2, 10, 30)}, 0, 30},
      {{30, at, Local(2026, 3, 2, 10, 30)}, 1, 30},     // 29:59 left counts as 30
      {{30, at, Local(2026, 3, 2, 10, 30)}, 60, 29},
      {{30, at, Local(2026, 3, 2, 10, 30)}, 1799, 1},
      {{30, at, Local(2026, 3, 2, 10, 30)}, 1800, 0},   // ended
      {{30, at, at}, 60, 0},                            // pending: not started
      {{0, at, Local(2026, 3, 2, 10, 30)}, 0, 0},       // no grant
      {{15, at, Local(2026, 3, 2, 10, 30)}, 0, 15},     // never more than granted
  };
  for (const auto& c : cases) {
    clock.SetLocal(2026, 3, 2, 10, 0, 0);
    clock.Advance(c.after);
    ASSERT_EQ(engine->SetExtraTime(id, c.grant), kSOk);
    int32_t left = -1;
    ASSERT_EQ(engine->GetExtraMinutesLeft(id, &left), kSOk);
    EXPECT_EQ(left, c.left) << c.grant.extraMinutes << " after " << c.after;
  }
}

TEST_F(EngineTest, ClockStatusFollowsTheWallClockAgainstTheMonotonicClock) {
  const int32_t id = AddKidsPc();
  int32_t status = 9;
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);
  Pass(3600);
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);
  clock.Advance(8 * 3600);  // sleep: the monotonic clock counts it too
  sense.monotonicMs += 8 * 3600 * 1000;
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);
  clock.Advance(30);  // a small correction is no change
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);

  clock.Advance(2 * 3600);  // set forward
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 1);
  Pass(1);
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 1);  // stays until accepted

  // Another instance sees it too, and the record says what happened.
  auto other = NewEngine();
  int32_t seen = 0;
  ASSERT_EQ(other->GetClockStatus(&seen), kSOk);
  EXPECT_EQ(seen, 1);
  policy::ClockChangeRecord change;
  ASSERT_EQ(other->GetClockChange(id, &change), kSOk);
  int32_t recorded;
  int64_t expected, actual;
  std::memcpy(&recorded, change.bytes.data(), 4);
  std::memcpy(&expected, change.bytes.data() + 4, 8);
  std::memcpy(&actual, change.bytes.data() + 12, 8);
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(actual - expected, 2 * 3600 + 30);

  ASSERT_EQ(other->AcceptClockChange(id), kSOk);
  ASSERT_EQ(other->GetClockStatus(&seen), kSOk);
  EXPECT_EQ(seen, 0);
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);  // accepted by the other instance

  clock.Advance(-3 * 3600);  // set back
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, -1);
  ASSERT_EQ(engine->AcceptClockChange(id), kSOk);
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);
}

TEST_F(EngineTest, ATimeZoneChangeIsAClockChangeAndDaylightSavingIsNot) {
  AddKidsPc();
  int32_t status = 9;
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  sense.zone = {"east", -60, -60};  // another zone, east: local time one hour later
  ASSERT_EQ(engine->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 1);

  // The host's zone keeps its id across a daylight-saving transition; its bias in force moves,
  // its standard bias does not.
  const int64_t winter = DayNumber(2026, 1, 15) * 86400, summer = DayNumber(2026, 7, 15) * 86400;
  const struct {
    const char* tz;
    int32_t standard, summerBias;
  } zones[] = {{"CET-1CEST,M3.5.0,M10.5.0/3", -60, -120}, {"EST5EDT,M3.2.0,M11.1.0", 300, 240}};
  for (const auto& z : zones) {
    testing::ScopedTimeZone tz(z.tz);
    const TimeZoneState inWinter = ProcessTimeZone(winter), inSummer = ProcessTimeZone(summer);
    EXPECT_EQ(inWinter.id, z.tz);
    EXPECT_EQ(inSummer.id, z.tz);
    EXPECT_EQ(inWinter.biasMinutes, z.standard);
    EXPECT_EQ(inSummer.biasMinutes, z.summerBias);
    EXPECT_EQ(inWinter.standardBiasMinutes, z.standard);
    EXPECT_EQ(inSummer.standardBiasMinutes, z.standard);
  }
}

TEST_F(EngineTest, MachineActionsGoThroughThePorts) {
  bool enabled = false;
  ASSERT_EQ(engine->IsInternetEnabled(&enabled), kSOk);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(engine->DisableInternet(), kSOk);
  ASSERT_EQ(engine->IsInternetEnabled(&enabled), kSOk);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(engine->EnableInternet(), kSOk);
  ASSERT_EQ(engine->ShutdownComputer(), kSOk);
  EXPECT_EQ(actions.Requests(),
            (std::vector<std::string>{"DisableInternet", "EnableInternet", "Shutdown"}));

  policy::ServiceStatusRecord st;
  ASSERT_EQ(engine->StartPolicyService(), kSOk);
  ASSERT_EQ(engine->GetPolicyServiceStatus(&st), kSOk);
  EXPECT_EQ(st.currentState, policy::kServiceRunning);
  ASSERT_EQ(engine->StopPolicyService(), kSOk);
  ASSERT_EQ(engine->GetPolicyServiceStatus(&st), kSOk);
  EXPECT_EQ(st.currentState, policy::kServiceStopped);
}

TEST_F(EngineTest, TwoConnectionsWriteAtOnce) {
  // Two accounts, so that each writer's minutes are its own: one account's sessions together
  // are never charged more than the time that passed (see the test of two runtimes above).
  const int32_t ids[2] = {AddKidsPc(), AddKidsPc()};
  constexpr int kReports = 150;
  auto writer = [&](int32_t id, int32_t* failures) {
    // Each thread its own engine and connection, as each dialog thread has its component,
    // and a clock of its own that it moves a minute per report.
    testing::FakeClock threadClock;
    threadClock.now = clock.now;
    EngineEnvironment threadEnv = env;
    threadEnv.clock = &threadClock;
    Engine e(StorePath(), OpenMode::kExisting, threadEnv);
    int32_t s = 0;
    if (e.BeginSession(id, threadClock.LocalNow(), &s) != kSOk) ++*failures;
    for (int m = 1; m <= kReports; ++m) {
      threadClock.Advance(60);
      if (e.SetSessionMinutes(s, m) != kSOk) ++*failures;
      if (e.UpdateSession(s, threadClock.LocalNow()) != kSOk) ++*failures;
    }
  };
  int32_t failuresA = 0, failuresB = 0;
  std::thread a(writer, ids[0], &failuresA);
  std::thread b(writer, ids[1], &failuresB);
  a.join();
  b.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
  int32_t total = 0;
  for (int32_t id : ids) {
    std::vector<std::pair<int64_t, int32_t>> days;
    ASSERT_EQ(engine->GetUsageByDay(id, &days), kSOk);
    for (const auto& d : days) total += d.second;
  }
  EXPECT_EQ(total, 2 * kReports);
}

TEST_F(EngineTest, AWriterKilledInTheMiddleOfATransactionLosesOnlyThatWrite) {
  const int32_t id = AddKidsPc();
  int32_t s = 0;
  ASSERT_EQ(engine->BeginSession(id, clock.LocalNow(), &s), kSOk);
  Pass(20 * 60);
  ASSERT_EQ(engine->SetSessionMinutes(s, 20), kSOk);
  Pass(5 * 60);
  engine.reset();

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Engine e(StorePath(), OpenMode::kExisting, env);
    if (e.Open() != kSOk) _exit(2);
    e.SetSessionMinutes(s, 25);  // committed
    e.store().Begin();
    e.store().Exec("UPDATE usage SET minutes = 999");
    e.store().Exec("DELETE FROM accounts");
    raise(SIGKILL);  // dies holding the write lock with the transaction open
    _exit(3);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFSIGNALED(wstatus));

  engine = NewEngine();
  int32_t used = 0;
  ASSERT_EQ(engine->GetUsedMinutesToday(id, &used), kSOk);
  EXPECT_EQ(used, 25);
  AccountRecord r;
  EXPECT_EQ(engine->GetAccount(id, &r), kSOk);
  Pass(60);
  EXPECT_EQ(engine->SetSessionMinutes(s, 26), kSOk);  // the lock died with the writer
}

}  // namespace
}  // namespace vardel::component

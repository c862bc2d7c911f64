/*
 * Runs the policy client against a scripted component whose shared state holds accounts, failures
 * by method name and a log of calls. A test sets up that state, makes a client for one variant,
 * calls it, then checks three things: the returned code, the output argument and the calls that
 * reached the component. Outputs start with odd values such as 77 or -1, so an untouched output
 * can be told from a written one. The last tests cover the service client, which folds codes to 16
 * bits, and the folding functions themselves.
 */
#include "common/policy/policy_client.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_system.h"
#include "tests/fakes/scripted_component.h"

namespace vardel::policy {
namespace {

using testing::FakeClock;
using testing::FakeMachine;

// The clock, machine and state belong to the fixture and outlive the clients, which are locals of
// the tests. Changes made to them after a client exists are seen by its next call.
class PolicyClientTest : public ::testing::Test {
 protected:
  // Attaches the component directly, with no factory, so the call log starts without creation
  // entries.
  PolicyClient MakeClient(ClientVariant variant = {}) {
    PolicyClient client(clock_, machine_, variant);
    client.Attach(std::make_unique<ScriptedComponent>(state_));
    return client;
  }
  // Stores under the given id and returns a copy, which a test can keep as the record from before
  // a change. The two reserved texts are filled so that clearing them shows.
  AccountRecord StoredAccount(int32_t id, const WString& name) {
    AccountRecord r = DefaultAccountRecord(clock_.LocalNow(), name);
    r.accountId = id;
    r.reservedText1 = u"r1";
    r.reservedText2 = u"r2";
    r.weekdayMinutes = 90;
    state_.accounts[id] = r;
    return r;
  }

  FakeClock clock_;
  FakeMachine machine_;
  ScriptedState state_;
};

TEST_F(PolicyClientTest, EveryOperationWithoutComponentIsEPointer) {
  // Nothing is attached here, unlike in MakeClient, so each operation has to stop at the missing
  // component and leave its output as it was.
  PolicyClient client(clock_, machine_);
  int32_t out = 77;
  AccountRecord record;
  ExtraTimeRecord extra;
  WString text = u"kept";
  EXPECT_EQ(client.GetLockMode(1, &out), kEPointer);
  EXPECT_EQ(client.IsWeekday(1, &out), kEPointer);
  EXPECT_EQ(client.BeginSession(&out), kEPointer);
  EXPECT_EQ(client.GetAccount(1, &record), kEPointer);
  EXPECT_EQ(client.GetExtraTime(&extra), kEPointer);
  EXPECT_EQ(client.GetPasswordHint(1, &text), kEPointer);
  EXPECT_EQ(client.FindThisComputer(&out), kEPointer);
  EXPECT_EQ(client.HasPassword(1, &out), kEPointer);
  EXPECT_EQ(client.CheckPassword(1, u"x", &out), kEPointer);
  EXPECT_EQ(client.ShutdownComputer(), kEPointer);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(text, u"kept");
}

TEST_F(PolicyClientTest, FailingCallsPassTheCodeAndLeaveOutputs) {
  auto client = MakeClient();
  const HResult kCode = static_cast<HResult>(0x8007001Fu);
  for (const char* m : {"GetLockMode", "GetUsedMinutesToday", "IsWeekday", "IsInternetEnabled",
                        "GetPasswordHint", "GetClockStatus"}) {
    // The state looks failures up by the component's method name, so one entry makes that method
    // fail on each call until it is erased.
    state_.failures[m] = kCode;
  }
  StoredAccount(1, u"KIDS-PC");
  // GetUsedMinutesToday takes no account argument and asks for the one held by the client.
  client.setAccountId(1);
  int32_t out = 77;
  WString hint = u"kept";
  EXPECT_EQ(client.GetLockMode(1, &out), kCode);
  EXPECT_EQ(client.GetUsedMinutesToday(&out), kCode);
  EXPECT_EQ(client.IsWeekday(3, &out), kCode);
  EXPECT_EQ(client.IsInternetEnabled(&out), kCode);
  EXPECT_EQ(client.GetClockStatus(&out), kCode);
  EXPECT_EQ(client.GetPasswordHint(1, &hint), kCode);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(hint, u"kept");
}

TEST_F(PolicyClientTest, FlagsAndHolderValues) {
  auto client = MakeClient();
  client.setAccountId(4);
  client.setSessionId(9);
  clock_.SetLocal(2026, 12, 15, 7, 30, 5);
  // 5 is neither answer, so both 1 for day 2 and 0 for day 0 must have been written.
  int32_t answer = 5;
  ASSERT_EQ(client.component()->KeepCalendar(), kSOk);
  EXPECT_EQ(client.IsWeekday(2, &answer), kSOk);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(client.IsWeekday(0, &answer), kSOk);
  EXPECT_EQ(answer, 0);
  state_.internetEnabled = false;
  EXPECT_EQ(client.IsInternetEnabled(&answer), kSOk);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(client.PrepareUsage(4), kSOk);
  EXPECT_EQ(client.UpdateSession(), kSOk);
  int32_t minutes = 0;
  EXPECT_EQ(client.GetUsedMinutesToday(&minutes), kSOk);
  EXPECT_EQ(state_.calls.back(), "GetUsedMinutesToday(4)");
  // The caller gives only the account; the client adds the 30 itself.
  EXPECT_EQ(state_.CallsStartingWith("PrepareUsage"), std::vector<std::string>{"PrepareUsage(4,30)"});
  // Session 9 comes from setSessionId and the time from the clock's local time, since
  // UpdateSession has no arguments.
  EXPECT_EQ(state_.CallsStartingWith("UpdateSession"),
            std::vector<std::string>{"UpdateSession(9,2026-12-15 07:30:05)"});
}

TEST_F(PolicyClientTest, HintNullBecomesEmpty) {
  auto client = MakeClient();
  WString hint = u"old";
  // Account 1 has no hint stored. That is a success which overwrites the old text, unlike a
  // failing call, which leaves it.
  EXPECT_EQ(client.GetPasswordHint(1, &hint), kSOk);
  EXPECT_EQ(hint, u"");
  state_.hints[1] = u"the cat";
  EXPECT_EQ(client.GetPasswordHint(1, &hint), kSOk);
  EXPECT_EQ(hint, u"the cat");
}

// One row of the password table. The stored value may be null, which is not the same as an empty
// text: HasPassword answers 0 for both, but CheckPassword fails on null and compares with empty.
struct PasswordCase {
  const char* name;
  NullableWString stored;
  WString typed;
  int32_t has;
  HResult checkStatus;
  int32_t matches;  // -1: output untouched
};

TEST_F(PolicyClientTest, HasAndCheckPasswordTable) {
  // The comparison takes the whole text and minds case: abc12 is matched neither by ABC12, nor by
  // its prefix abc1, nor by the longer abc123.
  const PasswordCase cases[] = {
      {"null", std::nullopt, u"", 0, kEFail, -1},
      {"empty", WString(), u"", 0, kSOk, 1},
      {"empty typed text", WString(), u"a", 0, kSOk, 0},
      {"exact", WString(u"abc12"), u"abc12", 1, kSOk, 1},
      {"case", WString(u"abc12"), u"ABC12", 1, kSOk, 0},
      {"prefix", WString(u"abc12"), u"abc1", 1, kSOk, 0},
      {"longer", WString(u"abc12"), u"abc123", 1, kSOk, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh state drops the previous row's passwords and calls.
    state_ = ScriptedState();
    auto client = MakeClient();
    state_.passwords[2] = c.stored;
    int32_t has = -1;
    EXPECT_EQ(client.HasPassword(2, &has), kSOk);
    EXPECT_EQ(has, c.has);
    int32_t matches = -1;
    EXPECT_EQ(client.CheckPassword(2, c.typed, &matches), c.checkStatus);
    // The null row expects -1 here: a check that fails with E_FAIL must not leave an answer that
    // could be read as a match or a mismatch.
    EXPECT_EQ(matches, c.matches);
  }
}

TEST_F(PolicyClientTest, HasPasswordBelowOneAsksNothing) {
  auto client = MakeClient();
  // A password is stored under 0, so the answer 0 comes from the id being below 1 and not from an
  // empty store.
  state_.passwords[0] = WString(u"x");
  int32_t has = 7;
  EXPECT_EQ(client.HasPassword(0, &has), kSOk);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(client.HasPassword(-3, &has), kSOk);
  // Both calls are answered by the client alone, without reaching the component.
  EXPECT_TRUE(state_.calls.empty());
}

TEST(IsValidPasswordTest, Table) {
  // One to six characters pass and a comma makes a text invalid. The rows stand at the edges: 1
  // and 6 characters are valid, 0 and 7 are not. Six spaces are valid, and so are characters
  // outside ASCII.
  const struct {
    WString text;
    int32_t valid;
  } cases[] = {{u"", 0},        {u"a", 1},       {u"abcdef", 1}, {u"abcdefg", 0},
               {u"ab,c", 0},    {u",", 0},       {u"\u5bc6\u7801", 1}, {u"      ", 1}};
  for (const auto& c : cases) {
    int32_t valid = -1;
    // An invalid text is no error: the status is S_OK and the verdict is in the output.
    EXPECT_EQ(IsValidPassword(c.text, &valid), kSOk);
    EXPECT_EQ(valid, c.valid) << ToUtf8(c.text);
  }
}

TEST_F(PolicyClientTest, ApplyLockActionByMode) {
  // Mode 0 shuts the computer down. Mode 1, an unknown mode such as 7 and a mode that cannot be
  // read all turn the Internet off.
  const struct {
    const char* name;
    bool known;
    int32_t mode;
    HResult lockModeFailure;
    const char* action;
  } cases[] = {
      {"shutdown", true, 0, kSOk, "ShutdownComputer()"},
      {"internet off", true, 1, kSOk, "DisableInternet()"},
      {"odd mode", true, 7, kSOk, "DisableInternet()"},
      {"lock mode fails", true, 0, kEFail, "DisableInternet()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = ScriptedState();
    auto client = MakeClient();
    StoredAccount(1, u"KIDS-PC");
    state_.accounts[1].lockMode = c.mode;
    if (c.lockModeFailure != kSOk) state_.failures["GetLockMode"] = c.lockModeFailure;
    // The result is that of the action, so the row whose lock mode cannot be read still expects
    // S_OK.
    EXPECT_EQ(client.ApplyLockAction(1), kSOk);
    EXPECT_EQ(state_.calls.back(), c.action);
  }
  // The state is still the last row's, in which GetLockMode fails. That leads to DisableInternet
  // although the stored mode is 0, and this failure is then returned. A shutdown row placed last
  // would break the check.
  state_.failures["DisableInternet"] = kEAccessDenied;
  auto client = MakeClient();
  EXPECT_EQ(client.ApplyLockAction(1), kEAccessDenied);
}

TEST_F(PolicyClientTest, FindThisComputer) {
  auto client = MakeClient();
  StoredAccount(3, u"KIDS-PC");
  int32_t id = -9;
  EXPECT_EQ(client.FindThisComputer(&id), kSOk);
  EXPECT_EQ(id, 3);
  // The name searched for is the machine's own, KIDS-PC in the fake.
  EXPECT_EQ(state_.calls.back(), "FindAccount(KIDS-PC)");

  machine_.fails = true;
  machine_.lastError = Win32Error{5};
  id = -9;
  // Win32 error 5 becomes 0x80070005, with the number in the low 16 bits.
  EXPECT_EQ(client.FindThisComputer(&id), static_cast<HResult>(0x80070005u));
  EXPECT_EQ(id, -9);

  machine_.lastError = Win32Error{0};  // failed without a reason: 0, output untouched, no call
  state_.calls.clear();
  EXPECT_EQ(client.FindThisComputer(&id), kSOk);
  EXPECT_EQ(id, -9);
  EXPECT_TRUE(state_.calls.empty());
}

TEST_F(PolicyClientTest, ClaimAccountOneTakesOverAccountOne) {
  // Both variants write this computer's name into account 1 and clear the first reserved text.
  // They differ in the second: the runtime's keeps r2 and the settings page's clears it.
  const struct {
    const char* name;
    ClientVariant variant;
    WString reserved2;
  } cases[] = {{"runtime", ClientVariant::RuntimeTracker(), u"r2"},
               {"settings", ClientVariant::SettingsPage(), u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = ScriptedState();
    auto client = MakeClient(c.variant);
    const AccountRecord before = StoredAccount(1, u"OLD-PC");
    int32_t id = -1;
    EXPECT_EQ(client.ClaimAccountOne(&id), kSOk);
    EXPECT_EQ(id, 1);
    AccountRecord expected = before;
    expected.computerName = u"KIDS-PC";
    expected.reservedText1 = u"";
    expected.reservedText2 = c.reserved2;
    // The other fields must survive, for the record is read, changed and written back whole.
    EXPECT_EQ(state_.accounts[1], expected);
    // One read and then one write, with no search by name before them.
    EXPECT_EQ(state_.calls, (std::vector<std::string>{"GetAccount(1)", "UpdateAccount(1)"}));
  }
}

TEST_F(PolicyClientTest, ClaimAccountOneFailures) {
  auto client = MakeClient(ClientVariant::RuntimeTracker());
  int32_t id = -1;
  // No account 1: the read fails, output 0, its code returned.
  EXPECT_EQ(client.ClaimAccountOne(&id), kEInvalidArg);
  EXPECT_EQ(id, 0);
  // The update fails: output stays 0.
  StoredAccount(1, u"OLD-PC");
  state_.failures["UpdateAccount"] = kEAccessDenied;
  id = -1;
  EXPECT_EQ(client.ClaimAccountOne(&id), kEAccessDenied);
  EXPECT_EQ(id, 0);
  // A record whose id is below 1 is not taken over.
  state_.failures.clear();
  // The map still holds the record under 1, so the read succeeds and only the id inside it is 0.
  // The call then ends with S_OK and without an update.
  state_.accounts[1].accountId = 0;
  state_.calls.clear();
  EXPECT_EQ(client.ClaimAccountOne(&id), kSOk);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(state_.calls, std::vector<std::string>{"GetAccount(1)"});
  // The computer name cannot be read.
  machine_.fails = true;
  machine_.lastError = Win32Error{5};
  // The record's id is still 0, which gave S_OK just above. The error returned now shows that the
  // name failure counts before that id does.
  EXPECT_EQ(client.ClaimAccountOne(&id), static_cast<HResult>(0x80070005u));
}

// The search by name comes first. When it finds nothing, the variant decides: leave the computer
// without an account, claim account 1 or add a new one.
TEST_F(PolicyClientTest, FindOrClaimThisComputerPerVariant) {
  const HResult kCode = static_cast<HResult>(0x8007001Fu);
  const std::string find = "FindAccount(KIDS-PC)";
  const std::string claim[] = {"GetAccount(1)", "UpdateAccount(1)"};
  const std::string add = "AddAccount(KIDS-PC)";
  const std::string layout = "SetWeekLayout(0)";
  const ClientVariant tracker = ClientVariant::RuntimeTracker();
  const ClientVariant lockDialog = ClientVariant::RuntimeLockDialog();
  const ClientVariant lockDialogLeaving = ClientVariant::RuntimeLockDialog(false);
  const ClientVariant page = ClientVariant::SettingsPage();
  // The settings password dialog's lookup: the page's client, adding an account.
  ClientVariant passwordDialog = ClientVariant::SettingsPage();
  // Only this field is changed, so the other settings stay the page's.
  passwordDialog.accountless = AccountlessComputer::kAddAccount;
  // Account 1 belongs to another computer; account 3 is this one's when it has one. The client
  // holds 9 and *foundId is -7 before each call.
  const struct {
    const char* name;
    ClientVariant variant;
    bool hasAccount;
    // One call fails per row, which shows which steps still run after it and whether its code is
    // returned or dropped.
    const char* failing;  // the component call made to fail, if any
    HResult result;
    int32_t id;     // *accountId
    // Changes when the lookup ends with an id, 0 included. It stays 9 when the search or the
    // adding fails, and becomes 4 when only the week layout fails, for the account exists by then.
    int32_t held;   // the client's account id afterwards
    // The result of the search alone: 0 when no account has the name, even if one is then claimed
    // or added, and still -7 when the search itself fails.
    int32_t found;  // *foundId
    std::vector<std::string> calls;
  } cases[] = {
      {"found, claiming", tracker, true, nullptr, kSOk, 3, 3, 3, {find}},
      {"found, adding", passwordDialog, true, nullptr, kSOk, 3, 3, 3, {find}},
      {"none, left", lockDialogLeaving, false, nullptr, kSOk, 0, 0, 0, {find}},
      {"none, claimed", page, false, nullptr, kSOk, 1, 1, 0, {find, claim[0], claim[1]}},
      {"none, added", passwordDialog, false, nullptr, kSOk, 4, 4, 0, {find, add, layout}},
      {"find fails", lockDialog, false, "FindAccount", kCode, 0, 9, -7, {find}},
      {"claim fails, ignored", tracker, false, "UpdateAccount", kSOk, 0, 0, 0,
       {find, claim[0], claim[1]}},
      {"add fails, returned", passwordDialog, false, "AddAccount", kCode, 0, 9, 0, {find, add}},
      {"week layout fails, returned", passwordDialog, false, "SetWeekLayout", kCode, 4, 4, 0,
       {find, add, layout}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = ScriptedState();
    // An added account gets 4, which cannot be mistaken for the stored 1 or 3.
    state_.nextAccountId = 4;
    StoredAccount(1, u"OLD-PC");
    if (c.hasAccount) StoredAccount(3, u"KIDS-PC");
    if (c.failing) state_.failures[c.failing] = kCode;
    auto client = MakeClient(c.variant);
    client.setAccountId(9);
    int32_t id = -1;
    int32_t found = -7;
    EXPECT_EQ(client.FindOrClaimThisComputer(&id, &found), c.result);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(client.accountId(), c.held);
    EXPECT_EQ(found, c.found);
    // The full log is compared, so an extra call fails the row as much as a missing one. In the
    // row "none, added", the search is followed by the adding and then by the week layout.
    EXPECT_EQ(state_.calls, c.calls);
  }
}

TEST_F(PolicyClientTest, VariantsFixAccountsAndLayout) {
  StoredAccount(1, u"A");
  StoredAccount(2, u"B");
  AccountRecord r;
  {
    auto client = MakeClient(ClientVariant::RuntimeTracker());
    // The tracker's client writes to account 1 even when given 2, but reads the account it is
    // given.
    EXPECT_EQ(client.UpdateAccount(2, state_.accounts[2]), kSOk);
    EXPECT_EQ(state_.calls.back(), "UpdateAccount(1)");
    EXPECT_EQ(client.GetAccount(2, &r), kSOk);
    EXPECT_EQ(state_.calls.back(), "GetAccount(2)");
  }
  {
    auto client = MakeClient(ClientVariant::RuntimeLockDialog());
    // The lock dialog's client reads account 1 whatever id it is given.
    EXPECT_EQ(client.GetAccount(2, &r), kSOk);
    EXPECT_EQ(state_.calls.back(), "GetAccount(1)");
  }
  {
    auto client = MakeClient(ClientVariant::SettingsPage());
    state_.calls.clear();
    // The settings page's client refuses ids below 1 and a null output itself, so the log stays
    // empty.
    EXPECT_EQ(client.GetAccount(0, &r), kEInvalidArg);
    EXPECT_EQ(client.GetAccount(1, nullptr), kEInvalidArg);
    EXPECT_EQ(client.UpdateAccount(-1, r), kEInvalidArg);
    EXPECT_TRUE(state_.calls.empty());
    EXPECT_EQ(client.SetWeekLayout(1), kSOk);
    EXPECT_EQ(state_.weekLayout, 1);
  }
}

TEST_F(PolicyClientTest, AddAccountSendsTheDefaultRecord) {
  clock_.SetLocal(2026, 12, 15, 16, 45, 12);
  auto client = MakeClient(ClientVariant::SettingsPage());
  int32_t id = 0;
  EXPECT_EQ(client.AddAccount(&id), kSOk);
  EXPECT_EQ(id, 1);
  const AccountRecord& r = state_.accounts[1];
  // The caller passes no record: the name comes from the machine, the times from the clock and the
  // rest from the defaults.
  EXPECT_EQ(r.computerName, u"KIDS-PC");
  EXPECT_EQ(r.lockMode, 0);
  EXPECT_EQ(r.weekdayMinutes, 120);
  EXPECT_EQ(r.weekendMinutes, 360);
  EXPECT_FALSE(IsVTrue(r.weekdayLimitOn) || IsVTrue(r.weekendLimitOn) ||
               IsVTrue(r.weekdayNonUseOn) || IsVTrue(r.weekendNonUseOn));
  EXPECT_EQ(r.extraTime.extraMinutes, 0);
  // With 0 minutes and both times equal to the moment of creation, no extra time is pending or
  // running.
  EXPECT_EQ(r.extraTime.extraGrantedAt, r.extraTime.extraRunsUntil);
  EXPECT_EQ(r.extraTime.extraGrantedAt, (SysTime{2026, 12, 2, 15, 16, 45, 12, 0}));
  for (const SysTime* t : {&r.weekdayNonUseStart, &r.weekendNonUseStart}) {
    // The default window runs from 22:00 to 07:00. It carries the date of creation, with seconds
    // and milliseconds 0.
    EXPECT_EQ(*t, (SysTime{2026, 12, 2, 15, 22, 0, 0, 0}));
  }
  for (const SysTime* t : {&r.weekdayNonUseEnd, &r.weekendNonUseEnd}) {
    EXPECT_EQ(*t, (SysTime{2026, 12, 2, 15, 7, 0, 0, 0}));
  }
  machine_.fails = true;
  machine_.lastError = Win32Error{1332};
  // 1332 is 0x534, so the result is 0x80070534.
  EXPECT_EQ(client.AddAccount(&id), static_cast<HResult>(0x80070534u));
  // A name that cannot be read without an error number is still a failure: E_FAIL, not S_FALSE
  // (the settings program would go on without an account).
  machine_.lastError = Win32Error{0};
  id = 77;
  EXPECT_EQ(client.AddAccount(&id), kEFail);
  EXPECT_EQ(id, 77);
}

TEST_F(PolicyClientTest, GetSessionTimeWritesOnlyValidDates) {
  auto client = MakeClient();
  client.setSessionId(5);
  // No field is 0 and the date is none of the rows', so a write of even one part would show.
  const SysTime preset{2001, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    const char* name;
    SysTime stored;
    bool written;
  } cases[] = {
      {"all zero", SysTime{}, false},
      {"valid", SysTime{2026, 12, 0, 15, 21, 5, 9, 450}, true},
      {"Feb 30", SysTime{2026, 2, 0, 30, 10, 0, 0, 0}, false},
      {"hour 24", SysTime{2026, 3, 0, 1, 24, 0, 0, 0}, false},
      {"year 99", SysTime{99, 3, 0, 1, 1, 0, 0, 0}, false},
      {"leap day", SysTime{2028, 2, 0, 29, 0, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.sessionLastTimes[5] = c.stored;
    SysTime out = preset;
    // An invalid stored date is no failure: the call succeeds and the output keeps the preset, so
    // a caller must fill it in beforehand.
    EXPECT_EQ(client.GetSessionTime(&out), kFoldedOk);
    if (c.written) {
      SysTime expected = c.stored;
      // The milliseconds are dropped, 450 to 0 in the valid row, and the day of the week is worked
      // out from the date: the stored 0 becomes 2 for 15 December 2026, a Tuesday.
      expected.milliseconds = 0;
      expected.dayOfWeek = static_cast<uint16_t>(DayOfWeek(c.stored.year, c.stored.month, c.stored.day));
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_EQ(out, preset);
    }
  }
  state_.failures["GetSessionInfo"] = kEAccessDenied;
  SysTime out = preset;
  // Unlike in the rows above, the failure shows in the status: access denied, 0x80070005, folds to
  // 5.
  EXPECT_EQ(client.GetSessionTime(&out), FoldedStatus{5});
  EXPECT_EQ(out, preset);
}

TEST(PolicyServiceClientTest, FoldsCodesToLow16) {
  ScriptedState state;
  ScriptedFactory factory(state);
  PolicyServiceClient service;
  EXPECT_EQ(service.Start(), FoldedStatus{0x4003});  // no instance yet: E_POINTER folded
  ASSERT_EQ(service.Create(factory), kFoldedOk);
  EXPECT_EQ(service.Start(), kFoldedOk);
  ServiceStatusRecord status;
  EXPECT_EQ(service.Status(&status), kFoldedOk);
  EXPECT_EQ(status.currentState, kServiceRunning);
  state.failures["StopPolicyService"] = kEAccessDenied;
  EXPECT_EQ(service.Stop(), FoldedStatus{5});
  state.failures["KeepService"] = kENoInterface;
  // Create fails while keeping the service interface, and E_NOINTERFACE, 0x80004002, folds to
  // 0x4002. The instance that worked before is no longer used, as the next call shows.
  EXPECT_EQ(service.Create(factory), FoldedStatus{0x4002});
  EXPECT_EQ(service.Start(), FoldedStatus{0x4003});  // the service interface was never kept
}

TEST(PolicyServiceClientTest, StartOnceUsesItsOwnInstance) {
  ScriptedState state;
  ScriptedFactory factory(state);
  EXPECT_EQ(StartPolicyServiceOnce(factory), kFoldedOk);
  // The helper makes an instance, keeps the service interface and starts the service, in that
  // order.
  EXPECT_EQ(state.calls,
            (std::vector<std::string>{"Create()", "KeepService()", "StartPolicyService()"}));
  state.calls.clear();
  state.failures["Create"] = static_cast<HResult>(0x80040154u);  // class not registered
  EXPECT_EQ(StartPolicyServiceOnce(factory), FoldedStatus{0x0154});
  // A failed creation ends the sequence, and its code is the one folded: 0x80040154 to 0x0154.
  EXPECT_EQ(state.calls, std::vector<std::string>{"Create()"});
  state.failures.clear();
  state.failures["StartPolicyService"] = kEAccessDenied;
  EXPECT_EQ(StartPolicyServiceOnce(factory), FoldedStatus{5});
}

TEST(StatusTest, Win32AndFolding) {
  EXPECT_EQ(HResultFromWin32(Win32Error{5}), static_cast<HResult>(0x80070005u));
  // Only the low 16 bits are kept: 0x12345 loses its leading 1 and becomes 0x2345 under 0x8007.
  EXPECT_EQ(HResultFromWin32(Win32Error{0x12345}), static_cast<HResult>(0x80072345u));
  // Zero and negative numbers pass through unchanged, so an HRESULT given by mistake is not
  // wrapped again.
  EXPECT_EQ(HResultFromWin32(Win32Error{0}), 0);
  EXPECT_EQ(HResultFromWin32(Win32Error{-7}), -7);
  // E_INVALIDARG is 0x80070057, and 0x57 is 87.
  EXPECT_EQ(Low16(kEInvalidArg), FoldedStatus{87});
  EXPECT_EQ(FoldStatus(kEAccessDenied), FoldedStatus{5});
  // S_FALSE has low bits 1 but counts as success, so it folds to 0 and not to 1.
  EXPECT_EQ(FoldStatus(kSFalse), kFoldedOk);
  // A failure whose low 16 bits are zero folds to ERROR_INTERNAL_ERROR, never to success.
  EXPECT_EQ(FoldStatus(static_cast<HResult>(0x800A0000u)), Folded(kErrorInternalError));
  EXPECT_EQ(FoldStatus(static_cast<HResult>(0x80000000u)), FoldedStatus{1359});
}

}  // namespace
}  // namespace vardel::policy

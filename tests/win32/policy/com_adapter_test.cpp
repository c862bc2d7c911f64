// The COM adapter against a component written without the contract header: calls land at the
// right vtable positions, records cross by value intact, every BSTR is freed, and failures give
// the right codes and leave outputs untouched.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/policy/policy_client.h"
#include "common/policy/win32/com_policy_component.h"
#include "tests/fakes/scripted_component.h"
#include "tests/win32/policy/raw_component.h"

namespace vardel {
namespace {

using testing::RawComponent;

// Counts the BSTRs the adapter makes and frees; can refuse to make them.
struct BstrLedger {
  // Multisets, because the system may give a freed string's address to a later one, so the same
  // pointer can rightly turn up more than once in a test.
  static std::multiset<BSTR> made;
  static std::multiset<BSTR> freed;
  static bool refuse;
  static BSTR Allocate(const OLECHAR* text, UINT length) {
    // A refused allocation returns before anything is recorded, so it leaves no string in made
    // that would have to be matched by a free.
    if (refuse) return nullptr;
    BSTR s = ::SysAllocStringLen(text, length);
    made.insert(s);
    return s;
  }
  // Records the pointer value before the string goes. The value is only compared later, never read
  // through. Strings that the component allocated pass through here too, although Allocate never
  // saw them.
  static void Free(BSTR s) {
    freed.insert(s);
    const win::Bstr given(s);  // freed as it goes out of scope
  }
  // The members are static and outlive a single test, so without this a refusal or a leftover
  // pointer would carry over into the next one.
  static void Reset() {
    made.clear();
    freed.clear();
    refuse = false;
  }
};
std::multiset<BSTR> BstrLedger::made;
std::multiset<BSTR> BstrLedger::freed;
bool BstrLedger::refuse = false;
// Neither function takes a context argument, which is why the ledger keeps its state in statics.
const wire::BstrApi kLedgerApi{&BstrLedger::Allocate, &BstrLedger::Free};

class ComAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { BstrLedger::Reset(); }
  // Runs after each test body, so every test here also checks references and strings, whatever
  // else it is about. The adapter goes first because it may still hold kept interfaces until it is
  // destroyed. The one reference left is the one raw_ starts with.
  void TearDown() override {
    adapter_.reset();
    EXPECT_EQ(raw_.refs, 1) << "the adapter must release every interface it asked for";
    // Every string made for a call, and every string the component handed back, was freed once.
    std::multiset<BSTR> expected = BstrLedger::made;
    // Strings come from two sides: made holds those the adapter allocated, returned those the
    // component handed out. Comparing the sum with freed catches both mistakes: a leak leaves
    // freed one short, a double free makes it one too long.
    expected.insert(raw_.returned.begin(), raw_.returned.end());
    EXPECT_EQ(BstrLedger::freed, expected);
  }
  // Builds the adapter on first use. The adapter takes over one reference, so it is added here
  // beforehand; otherwise its release would eat into raw_'s own count and TearDown would not find
  // 1. A test that never calls this leaves adapter_ null, and resetting it is harmless.
  win::ComPolicyComponent& Adapter() {
    if (!adapter_) {
      raw_.Unknown()->AddRef();
      adapter_ = std::make_unique<win::ComPolicyComponent>(raw_.Unknown(), kLedgerApi);
    }
    return *adapter_;
  }

  // Declared before adapter_ so that it is destroyed after it: the adapter holds pointers into
  // this object.
  RawComponent raw_;
  std::unique_ptr<win::ComPolicyComponent> adapter_;
};

// The third field, the day of the week, is 3 for every date rather than worked out from it. It
// shows up as "(3)" in the component's log, so a changed weekday would be noticed.
SysTime Time(int y, int mo, int d, int h, int mi, int s, int ms) {
  return SysTime{uint16_t(y), uint16_t(mo), 3, uint16_t(d), uint16_t(h), uint16_t(mi),
                 uint16_t(s), uint16_t(ms)};
}

// Neighbouring fields mostly hold different values, so that a shifted or swapped field shows up in
// a comparison.
policy::AccountRecord SampleAccount() {
  policy::AccountRecord r;
  r.accountId = 5;
  r.lockMode = 1;
  r.computerName = u"KIDS-PC";
  r.reservedText1 = u"";
  // Characters outside Latin-1 would be damaged by any detour through a narrow string.
  r.reservedText2 = u"\u4e2d\u6587";
  r.weekdayLimitOn = kVTrue;
  r.weekdayMinutes = 150;
  r.weekendLimitOn = 1;  // not -1: counts as off, but must cross unchanged
  r.weekendMinutes = 480;
  r.weekdayNonUseOn = kVTrue;
  r.weekdayNonUseStart = Time(2026, 12, 15, 22, 0, 0, 0);
  r.weekdayNonUseEnd = Time(2026, 12, 15, 7, 0, 0, 0);
  r.weekendNonUseOn = kVFalse;
  // Seconds and milliseconds are set and differ from each other and from those of the end time, so
  // a dropped or exchanged part cannot go unnoticed.
  r.weekendNonUseStart = Time(2026, 12, 15, 23, 30, 1, 2);
  r.weekendNonUseEnd = Time(2026, 12, 15, 8, 15, 3, 4);
  r.extraTime.extraMinutes = 200;
  r.extraTime.extraGrantedAt = Time(2026, 12, 15, 20, 10, 0, 0);
  r.extraTime.extraRunsUntil = Time(2026, 12, 15, 20, 10, 0, 0);
  return r;
}

// Compares field by field, since the wire record holds BSTR pointers where the portable one holds
// strings. It returns void because the ASSERT inside needs that; a failure there ends this helper
// but not the calling test.
void ExpectWireEquals(const wire::AccountRecord& w, const policy::AccountRecord& r) {
  EXPECT_EQ(w.accountId, r.accountId);
  EXPECT_EQ(w.lockMode, r.lockMode);
  // wchar_t is 16 bits wide on Windows, so the text can be viewed as char16_t and read up to its
  // terminator.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w.computerName)), r.computerName);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(w.reservedText2)), r.reservedText2);
  // SysStringLen also gives 0 for a null BSTR, so the length check alone could not tell null from
  // empty.
  ASSERT_NE(w.reservedText1, nullptr);  // empty strings are allocated, not null
  EXPECT_EQ(::SysStringLen(w.reservedText1), 0u);
  EXPECT_EQ(w.weekdayLimitOn, r.weekdayLimitOn);
  EXPECT_EQ(w.weekdayMinutes, r.weekdayMinutes);
  EXPECT_EQ(w.weekendLimitOn, r.weekendLimitOn);
  EXPECT_EQ(w.weekendMinutes, r.weekendMinutes);
  EXPECT_EQ(w.weekdayNonUseOn, r.weekdayNonUseOn);
  EXPECT_EQ(w.weekendNonUseOn, r.weekendNonUseOn);
  EXPECT_EQ(wire::FromWire(w.weekdayNonUseStart), r.weekdayNonUseStart);
  EXPECT_EQ(wire::FromWire(w.weekdayNonUseEnd), r.weekdayNonUseEnd);
  EXPECT_EQ(wire::FromWire(w.weekendNonUseStart), r.weekendNonUseStart);
  EXPECT_EQ(wire::FromWire(w.weekendNonUseEnd), r.weekendNonUseEnd);
  EXPECT_EQ(wire::FromWire(w.extraTime), r.extraTime);
}

TEST_F(ComAdapterTest, RecordsCrossByValueIntact) {
  const policy::AccountRecord sample = SampleAccount();
  int32_t id = 0;
  ASSERT_EQ(Adapter().AddAccount(sample, &id), kSOk);
  EXPECT_EQ(id, 42);
  ExpectWireEquals(raw_.lastAccount, sample);
  // The id 9 differs from the record's accountId 5 on purpose: the log must show the argument,
  // while AddAccount, which has no id argument, logs the 5 from the record.
  ASSERT_EQ(Adapter().UpdateAccount(9, sample), kSOk);
  // The strings given to the component were freed after the call: compare before that happened
  // through the record captured by value, then check the log.
  EXPECT_EQ(raw_.log, (std::vector<std::string>{"AddAccount(5)", "UpdateAccount(9)"}));

  ASSERT_EQ(Adapter().SetExtraTime(4, sample.extraTime), kSOk);
  EXPECT_EQ(wire::FromWire(raw_.lastExtra), sample.extraTime);

  // GetAccount hands its strings to the caller.
  raw_.account = wire::AccountRecord{};
  raw_.account.accountId = 7;
  raw_.account.weekendMinutes = 330;
  raw_.account.weekdayNonUseEnd = wire::ToWire(Time(2026, 1, 2, 7, 5, 6, 7));
  raw_.account.extraTime = wire::ToWire(sample.extraTime);
  policy::AccountRecord got;
  ASSERT_EQ(Adapter().GetAccount(7, &got), kSOk);
  EXPECT_EQ(got.accountId, 7);
  EXPECT_EQ(got.weekendMinutes, 330);
  EXPECT_EQ(got.computerName, u"KIDS-PC");
  EXPECT_EQ(got.reservedText2, u"two");
  EXPECT_EQ(got.weekdayNonUseEnd, Time(2026, 1, 2, 7, 5, 6, 7));
  EXPECT_EQ(got.extraTime, sample.extraTime);
}

// The component logs the name of whichever method is really entered. If a slot in the interface
// declaration were off by one, a neighbour's name would appear in the log, even where the call
// itself still returned success.
TEST_F(ComAdapterTest, EveryMethodLandsAtItsPosition) {
  auto& a = Adapter();
  int32_t n = 0;
  bool b = false;
  NullableWString text;
  policy::ExtraTimeRecord extra;
  policy::SessionRecord session;
  policy::ClockChangeRecord change;
  policy::ServiceStatusRecord status;
  const SysTime now = Time(2026, 12, 15, 9, 8, 7, 6);
  // The calendar and service calls further down work on interfaces kept beforehand and fail with
  // kEPointer without them.
  ASSERT_EQ(a.KeepCalendar(), kSOk);
  ASSERT_EQ(a.KeepService(), kSOk);
  EXPECT_EQ(a.FindAccount(u"Kids-PC", &n), kSOk);
  EXPECT_EQ(a.GetPassword(2, &text), kSOk);
  bool flag = false;
  EXPECT_EQ(a.HasPassword(2, &flag), kSOk);
  EXPECT_TRUE(flag);
  EXPECT_EQ(a.VerifyPassword(2, u"secret", &flag), kSOk);
  EXPECT_TRUE(flag);
  // Differs from the right password only in the case of its last letter. The call still succeeds;
  // only the flag says no.
  EXPECT_EQ(a.VerifyPassword(2, u"secreT", &flag), kSOk);
  EXPECT_FALSE(flag);
  EXPECT_EQ(a.SetPassword(2, u"abc"), kSOk);
  EXPECT_EQ(a.GetPasswordHint(2, &text), kSOk);
  EXPECT_EQ(a.GetLockMode(2, &n), kSOk);
  EXPECT_EQ(a.SetPasswordAndHint(2, u"pw", u"hint"), kSOk);
  EXPECT_EQ(a.GetExtraTime(2, &extra), kSOk);
  EXPECT_EQ(a.GetWeekLayout(&n), kSOk);
  EXPECT_EQ(a.SetWeekLayout(1), kSOk);
  EXPECT_EQ(a.IsWeekday(1, &b), kSOk);
  EXPECT_EQ(a.FollowsWeekday(2, &b), kSOk);
  EXPECT_EQ(a.FollowsWeekend(3, &b), kSOk);
  EXPECT_EQ(a.BeginSession(2, now, &n), kSOk);
  EXPECT_EQ(a.SetSessionMinutes(77, 14), kSOk);
  EXPECT_EQ(a.PrepareUsage(2, 30), kSOk);
  EXPECT_EQ(a.GetUsedMinutesToday(2, &n), kSOk);
  EXPECT_EQ(a.GetSessionInfo(77, &session), kSOk);
  EXPECT_EQ(a.UpdateSession(77, now), kSOk);
  EXPECT_EQ(a.EndSession(77, now), kSOk);
  EXPECT_EQ(a.GetExtraMinutesLeft(2, &n), kSOk);
  EXPECT_EQ(a.GetClockStatus(&n), kSOk);
  EXPECT_EQ(a.AcceptClockChange(2), kSOk);
  EXPECT_EQ(a.GetClockChange(2, &change), kSOk);
  EXPECT_EQ(a.EnableInternet(), kSOk);
  EXPECT_EQ(a.DisableInternet(), kSOk);
  EXPECT_EQ(a.IsInternetEnabled(&b), kSOk);
  EXPECT_EQ(a.ShutdownComputer(), kSOk);
  EXPECT_EQ(a.StartPolicyService(), kSOk);
  EXPECT_EQ(a.StopPolicyService(), kSOk);
  EXPECT_EQ(a.GetPolicyServiceStatus(&status), kSOk);
  // The component's own time format: year-month-day(weekday) hour:minute:second.millisecond,
  // without padding. All eight numbers are visible, so a misplaced time field breaks the match.
  const std::string t = "2026-12-15(3) 9:8:7.6";
  // Order and count matter as well as names. The two Keep calls leave no entry, and VerifyPassword
  // appears twice for its two calls.
  EXPECT_EQ(raw_.log, (std::vector<std::string>{
                          "FindAccount()", "GetPassword(2)", "HasPassword(2)",
                          "VerifyPassword(2)", "VerifyPassword(2)", "SetPassword(2)",
                          "GetPasswordHint(2)",
                          "GetLockMode(2)", "SetPasswordAndHint(2)", "GetExtraTime(2)",
                          "GetWeekLayout()", "SetWeekLayout(1)", "IsWeekday(1)",
                          "FollowsWeekday(2)", "FollowsWeekend(3)", "BeginSession(2," + t + ")",
                          "SetSessionMinutes(77,14)", "PrepareUsage(2,30)",
                          "GetUsedMinutesToday(2)", "GetSessionInfo(77)",
                          "UpdateSession(77," + t + ")", "EndSession(77," + t + ")",
                          "GetExtraMinutesLeft(2)", "GetClockStatus()", "AcceptClockChange(2)",
                          "GetClockChange(2)", "EnableInternet()", "DisableInternet()",
                          "IsInternetEnabled()", "ShutdownComputer()", "StartPolicyService()",
                          "StopPolicyService()", "GetPolicyServiceStatus()"}));
  EXPECT_EQ(raw_.lastName, L"Kids-PC");
  // SetPassword stored "abc" earlier; "pw" shows that SetPasswordAndHint came later and passed its
  // two strings in the right order.
  EXPECT_EQ(raw_.lastPassword, L"pw");
  EXPECT_EQ(raw_.lastHint, L"hint");
}

TEST_F(ComAdapterTest, OutputsAreCopiedWhole) {
  auto& a = Adapter();
  raw_.session.sessionLastTime = wire::ToWire(Time(2026, 12, 15, 21, 5, 9, 450));
  // Each byte holds its index plus one, so the last, at index 39, is 40. None is zero, so a copy
  // that stops short is caught by checking the last byte alone.
  for (int i = 0; i < 40; ++i) raw_.session.componentData[i] = BYTE(i + 1);
  for (int i = 0; i < 20; ++i) raw_.clockChange.bytes[i] = BYTE(0xA0 + i);
  raw_.service.componentData = 0xDEADBEEF;
  // In SERVICE_STATUS order: 4 is the current state, 7 the check point and 3000 the wait hint,
  // which are the three read back below.
  raw_.service.status = SERVICE_STATUS{0x10, 4, 1, 0, 0, 7, 3000};
  policy::SessionRecord session;
  policy::ClockChangeRecord change;
  policy::ServiceStatusRecord status;
  ASSERT_EQ(a.KeepService(), kSOk);
  ASSERT_EQ(a.GetSessionInfo(1, &session), kSOk);
  ASSERT_EQ(a.GetClockChange(1, &change), kSOk);
  ASSERT_EQ(a.GetPolicyServiceStatus(&status), kSOk);
  EXPECT_EQ(session.sessionLastTime, Time(2026, 12, 15, 21, 5, 9, 450));
  EXPECT_EQ(session.componentData[39], 40);
  EXPECT_EQ(change.bytes[19], 0xA0 + 19);
  EXPECT_EQ(status.componentData, 0xDEADBEEFu);
  EXPECT_EQ(status.currentState, 4u);
  EXPECT_EQ(status.checkPoint, 7u);
  EXPECT_EQ(status.waitHint, 3000u);
}

TEST_F(ComAdapterTest, FlagsAreTrueOnlyForMinusOne) {
  auto& a = Adapter();
  ASSERT_EQ(a.KeepCalendar(), kSOk);
  for (const VARIANT_BOOL v : {VARIANT_TRUE, VARIANT_FALSE, VARIANT_BOOL(1), VARIANT_BOOL(2)}) {
    raw_.flag = v;
    // Both outputs start as the opposite of the expected answer. For v = 1 they start true and
    // must become false; for VARIANT_TRUE they start false and must become true. An adapter that
    // wrote nothing would fail either way.
    bool weekday = !(v == VARIANT_TRUE), internet = weekday;
    ASSERT_EQ(a.IsWeekday(2, &weekday), kSOk);
    ASSERT_EQ(a.IsInternetEnabled(&internet), kSOk);
    EXPECT_EQ(weekday, v == VARIANT_TRUE) << v;
    EXPECT_EQ(internet, v == VARIANT_TRUE) << v;
  }
}

TEST_F(ComAdapterTest, FailuresPassThroughAndLeaveOutputs) {
  auto& a = Adapter();
  const HRESULT kCode = HRESULT(0x8007001F);
  for (const char* m : {"GetLockMode", "GetAccount", "GetPassword", "GetExtraTime", "BeginSession",
                        "GetSessionInfo", "IsInternetEnabled", "GetPolicyServiceStatus"}) {
    raw_.failures[m] = kCode;
  }
  // Without a kept service interface, GetPolicyServiceStatus could not reach the component to
  // receive its failure code.
  ASSERT_EQ(a.KeepService(), kSOk);
  // From here each output gets a recognisable value before its call, so that clearing or partly
  // filling it on failure would show.
  int32_t n = 55;
  bool b = true;
  NullableWString pw = WString(u"kept");
  policy::AccountRecord account = SampleAccount();
  policy::ExtraTimeRecord extra = account.extraTime;
  policy::SessionRecord session;
  session.sessionLastTime = Time(2001, 1, 1, 1, 1, 1, 1);
  policy::ServiceStatusRecord status;
  status.currentState = 9;
  EXPECT_EQ(a.GetLockMode(1, &n), kCode);
  EXPECT_EQ(a.GetAccount(1, &account), kCode);
  EXPECT_EQ(a.GetPassword(1, &pw), kCode);
  EXPECT_EQ(a.GetExtraTime(1, &extra), kCode);
  EXPECT_EQ(a.BeginSession(1, SysTime{}, &n), kCode);
  EXPECT_EQ(a.GetSessionInfo(1, &session), kCode);
  EXPECT_EQ(a.IsInternetEnabled(&b), kCode);
  EXPECT_EQ(a.GetPolicyServiceStatus(&status), kCode);
  EXPECT_EQ(n, 55);
  EXPECT_TRUE(b);
  EXPECT_EQ(pw, WString(u"kept"));
  EXPECT_EQ(account, SampleAccount());
  EXPECT_EQ(extra, SampleAccount().extraTime);
  EXPECT_EQ(session.sessionLastTime, Time(2001, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(status.currentState, 9u);
}

TEST_F(ComAdapterTest, InterfaceQueryFailures) {
  auto& a = Adapter();
  int32_t n = 55;
  // A refused query returns its own code to the caller, whereas an interface that comes back null,
  // as set up below, is reported as kEPointer.
  raw_.failures["QI:IPolicyAccounts"] = E_NOINTERFACE;
  EXPECT_EQ(a.GetLockMode(1, &n), E_NOINTERFACE);
  raw_.nullInterfaces.insert("IPolicyUsage");
  EXPECT_EQ(a.GetClockStatus(&n), kEPointer);
  raw_.nullInterfaces.insert("IPolicyCalendar");
  EXPECT_EQ(a.KeepCalendar(), kEPointer);
  bool b = false;
  EXPECT_EQ(a.IsWeekday(1, &b), kEPointer);  // nothing kept
  EXPECT_EQ(a.StartPolicyService(), kEPointer);  // service interface never kept
  EXPECT_EQ(n, 55);
  // No call got as far as a component method.
  EXPECT_TRUE(raw_.log.empty());
}

TEST_F(ComAdapterTest, KeptInterfacesAreAskedForOnce) {
  auto& a = Adapter();
  ASSERT_EQ(a.KeepCalendar(), kSOk);
  ASSERT_EQ(a.KeepService(), kSOk);
  // Taken after both Keep calls, so that their own queries are not counted below.
  const int queries = raw_.queries;
  bool b = false;
  policy::ServiceStatusRecord status;
  for (int day = 0; day < 7; ++day) ASSERT_EQ(a.FollowsWeekend(day, &b), kSOk);
  ASSERT_EQ(a.GetPolicyServiceStatus(&status), kSOk);
  EXPECT_EQ(raw_.queries, queries);
  int32_t n = 0;
  ASSERT_EQ(a.GetClockStatus(&n), kSOk);  // a thin operation asks per call
  EXPECT_EQ(raw_.queries, queries + 1);
}

// With nothing made and nothing returned, TearDown expects freed to be empty as well. The adapter
// must therefore not pass the null from a refused allocation on to Free.
TEST_F(ComAdapterTest, StringAllocationFailureIsOutOfMemory) {
  auto& a = Adapter();
  BstrLedger::refuse = true;
  int32_t n = 55;
  EXPECT_EQ(a.FindAccount(u"KIDS-PC", &n), kEOutOfMemory);
  EXPECT_EQ(a.SetPasswordAndHint(1, u"a", u"b"), kEOutOfMemory);
  EXPECT_EQ(a.AddAccount(SampleAccount(), &n), kEOutOfMemory);
  EXPECT_EQ(a.UpdateAccount(1, SampleAccount()), kEOutOfMemory);
  EXPECT_EQ(n, 55);
  EXPECT_TRUE(raw_.log.empty());
}

TEST_F(ComAdapterTest, NoComponentIsEPointer) {
  // Does not go through Adapter(), so raw_ takes no part and its count stays at 1.
  win::ComPolicyComponent empty(nullptr, kLedgerApi);
  int32_t n = 55;
  EXPECT_EQ(empty.GetLockMode(1, &n), kEPointer);
  EXPECT_EQ(empty.KeepCalendar(), kEPointer);
  EXPECT_EQ(empty.ShutdownComputer(), kEPointer);
  EXPECT_EQ(n, 55);
}

TEST_F(ComAdapterTest, ProceduresThroughTheAdapter) {
  win::SystemClock clock;
  win::SystemMachine machine;
  policy::PolicyClient client(clock, machine);
  // The client owns an adapter of its own, which needs a reference just as the one in Adapter()
  // does; the fixture's adapter_ stays null here.
  raw_.Unknown()->AddRef();
  client.Attach(std::make_unique<win::ComPolicyComponent>(raw_.Unknown(), kLedgerApi));
  int32_t answer = -1;
  EXPECT_EQ(client.CheckPassword(2, u"secret", &answer), kSOk);
  EXPECT_EQ(answer, 1);
  // No password is a different answer from a wrong one: CheckPassword fails and leaves answer at
  // -1, even for empty input, while HasPassword succeeds and answers 0.
  raw_.password = nullptr;  // a null BSTR: no password at all
  answer = -1;
  EXPECT_EQ(client.CheckPassword(2, u"", &answer), kEFail);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(client.HasPassword(2, &answer), kSOk);
  EXPECT_EQ(answer, 0);
  // Lock mode 1 turns the Internet off.
  EXPECT_EQ(client.ApplyLockAction(2), kSOk);
  EXPECT_EQ(raw_.log.back(), "DisableInternet()");
  // The computer name comes from GetComputerNameW.
  EXPECT_EQ(client.FindThisComputer(&answer), kSOk);
  EXPECT_EQ(answer, 3);
  wchar_t name[260];
  // Goes in as the buffer's capacity and comes back as the length without the terminator, so it
  // can serve directly as the string length below.
  DWORD size = 260;
  ASSERT_TRUE(::GetComputerNameW(name, &size));
  EXPECT_EQ(raw_.lastName, std::wstring(name, size));
  client.Release();
}

TEST(ComFactoryTest, UnregisteredClassFails) {
  // Declared first so that COM is initialised before the factory is used and stays so until the
  // factory and component are gone.
  const win::ComApartment apartment(COINIT_MULTITHREADED);
  ASSERT_TRUE(apartment.Initialised());
  win::ComComponentFactory factory;
  std::unique_ptr<policy::PolicyComponent> component;
  EXPECT_EQ(factory.Create(&component), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(component, nullptr);
  // REGDB_E_CLASSNOTREG is 0x80040154, and the folded status carries its low 16 bits.
  EXPECT_EQ(policy::StartPolicyServiceOnce(factory), FoldedStatus{0x0154});
}

// The portable OLE-date trip agrees with the system's conversions.
TEST(OleDateTest, AgreesWithTheSystem) {
  // Valid dates mixed with ones just past an edge: 30 February, 29 February in a leap and a common
  // year, hour 24, minute and second 60, month 13, day 0, and years on both sides of 100 and of
  // 9999. 30 December 1899 is day zero of OLE dates.
  const SysTime cases[] = {
      {}, {2026, 12, 0, 15, 21, 5, 9, 450}, {2026, 2, 0, 30, 10, 0, 0, 0},
      {2026, 3, 0, 1, 24, 0, 0, 0},       {99, 3, 0, 1, 1, 0, 0, 0},       {100, 1, 0, 1, 0, 0, 0, 0},
      {2028, 2, 0, 29, 0, 0, 0, 0},       {2027, 2, 0, 29, 0, 0, 0, 0},    {9999, 12, 0, 31, 23, 59, 59, 0},
      {10000, 1, 0, 1, 0, 0, 0, 0},       {2026, 13, 0, 1, 0, 0, 0, 0},    {2026, 1, 0, 0, 0, 0, 0, 0},
      {2026, 6, 0, 15, 12, 60, 0, 0},     {2026, 6, 0, 15, 12, 0, 60, 0},  {1899, 12, 0, 30, 0, 0, 0, 0},
      {2026, 4, 0, 31, 8, 0, 0, 0},
  };
  for (const SysTime& t : cases) {
    SYSTEMTIME in = wire::ToWire(t);
    DOUBLE date = 0;
    SYSTEMTIME back{};
    // Success of both calls is not enough: a conversion that moved 30 February into March would
    // succeed but return another date, so the fields must also come back as they went in.
    // Milliseconds and weekday are left out, so the 450 ms in the second case does not by itself
    // make it invalid.
    const bool systemValid = ::SystemTimeToVariantTime(&in, &date) &&
                             ::VariantTimeToSystemTime(date, &back) && back.wYear == in.wYear &&
                             back.wMonth == in.wMonth && back.wDay == in.wDay &&
                             back.wHour == in.wHour && back.wMinute == in.wMinute &&
                             back.wSecond == in.wSecond;
    const auto ours = OleDateRoundTrip(t);
    EXPECT_EQ(ours.has_value(), systemValid) << policy::FormatSysTime(t);
    // EXPECT_EQ does not stop the loop on a mismatch, so ours has to be checked again before it is
    // dereferenced.
    if (ours && systemValid) {
      EXPECT_EQ(*ours, wire::FromWire(back)) << policy::FormatSysTime(t);
    }
  }
}

}  // namespace
}  // namespace vardel

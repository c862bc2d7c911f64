/*
 * Implements a fake COM component by hand for tests: one object answers through seven interface
 * pointers, each a small record holding a function table and a link back to the shared
 * RawComponent. Unknown() builds those records on first use, and QueryInterface then hands out the
 * others by interface id. Nearly every policy method goes the same way: find the owner, store
 * incoming values there, pass a log entry through Enter, and write the output only if Enter
 * reports success. Tests therefore steer and inspect everything through the RawComponent's public
 * fields. The contract header is used here for its interface ids alone, while the method positions
 * are spelled out in the tables below.
 */
#include "tests/win32/policy/raw_component.h"

#include <cstdio>
#include <cstring>

#include "common/policy/win32/policy_contract.h"

namespace vardel::testing {
namespace {

// These values index both Faces::face and the tables array in Unknown(), so the two orders must
// stay the same. kFaces is the count and must stay last.
enum FaceIndex { kUnknownFace, kAccounts, kCalendar, kUsage, kNetwork, kPower, kService, kFaces };

// The address of a Face is the interface pointer a client holds. COM reads the function table
// pointer from the start of the object, so vtbl must stay the first member; owner is invisible to
// the client.
struct Face {
  void* const* vtbl;
  RawComponent* owner;
};

// Each object owns its faces; the face array is found from the owner.
struct Faces {
  Face face[kFaces];
};
// Keyed by the component's address, so a copied RawComponent shares no faces with its source and
// gets its own on its first Unknown() call.
std::map<RawComponent*, Faces*> g_faces;

// Valid only for a self that points at a Face, which holds for each pointer given out by Unknown()
// or QueryInterfaceFn.
RawComponent* Owner(void* self) { return static_cast<Face*>(self)->owner; }

// Logs first, so a call that is made to fail still shows in the log. The failure key is the text
// before the first parenthesis: "GetAccount(3)" is looked up as "GetAccount", so a failure applies
// whatever the arguments are.
HRESULT Enter(void* self, const std::string& entry) {
  RawComponent* c = Owner(self);
  c->log.push_back(entry);
  const std::string name = entry.substr(0, entry.find('('));
  const auto it = c->failures.find(name);
  return it == c->failures.end() ? S_OK : it->second;
}

std::string Num(long v) { return std::to_string(v); }
// Fields are not zero-padded: five past nine is written 9:5:0.0, and expected log strings must
// match that. Eight 16-bit values of at most five digits plus eight separators need 48 characters,
// so 64 is enough.
std::string Time(const SYSTEMTIME& t) {
  char b[64];
  std::snprintf(b, sizeof b, "%u-%u-%u(%u) %u:%u:%u.%u", t.wYear, t.wMonth, t.wDay, t.wDayOfWeek,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return b;
}
// Makes a new BSTR per call and notes its address in returned. By COM's rule for output strings
// the caller frees it, so entries in returned may point to freed memory and serve only for
// comparing addresses.
BSTR Hand(RawComponent* c, const wchar_t* text) {
  BSTR s = ::SysAllocString(text);
  c->returned.push_back(s);
  return s;
}

// IUnknown
HRESULT STDMETHODCALLTYPE QueryInterfaceFn(void* self, REFIID iid, void** out) {
  RawComponent* c = Owner(self);
  // Counted even when the query fails; queries do not appear in the log.
  ++c->queries;
  static const struct {
    const IID* iid;
    FaceIndex face;
    const char* name;
  } kMap[] = {{&IID_IUnknown, kUnknownFace, "IUnknown"},
              {&contract::kIidPolicyAccounts, kAccounts, "IPolicyAccounts"},
              {&contract::kIidPolicyCalendar, kCalendar, "IPolicyCalendar"},
              {&contract::kIidPolicyUsage, kUsage, "IPolicyUsage"},
              {&contract::kIidPolicyNetwork, kNetwork, "IPolicyNetwork"},
              {&contract::kIidPolicyPower, kPower, "IPolicyPower"},
              {&contract::kIidPolicyService, kService, "IPolicyService"}};
  *out = nullptr;
  // IDispatch has no entry here, so asking for it gives E_NOINTERFACE although the tables carry
  // its four slots.
  for (const auto& m : kMap) {
    if (!IsEqualIID(iid, *m.iid)) continue;
    // Query failures use their own keys, such as "QI:IPolicyUsage", and win over nullInterfaces,
    // whose names have no prefix.
    const auto f = c->failures.find(std::string("QI:") + m.name);
    if (f != c->failures.end()) return f->second;
    // Success with a null pointer takes no reference, since the client has nothing to release.
    if (c->nullInterfaces.count(m.name)) return S_OK;
    *out = &g_faces[c]->face[m.face];
    ++c->refs;
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE AddRefFn(void* self) { return ++Owner(self)->refs; }
// Reaching zero destroys nothing: the test owns the RawComponent and can read refs afterwards to
// check that the client's references balance.
ULONG STDMETHODCALLTYPE ReleaseFn(void* self) { return --Owner(self)->refs; }
HRESULT STDMETHODCALLTYPE DispatchFn(void*) { return E_NOTIMPL; }
// The comma discards Enter's result, so the call is logged as "PLACEHOLDER()" and answers
// E_UNEXPECTED whatever failures holds.
HRESULT STDMETHODCALLTYPE PlaceholderFn(void* self) { return Enter(self, "PLACEHOLDER()"), E_UNEXPECTED; }

// IPolicyAccounts
HRESULT STDMETHODCALLTYPE AddAccountFn(void* self, wire::AccountRecord r, LONG* id) {
  // Stored before Enter, so the test can see what arrived even when the call is set to fail. The
  // other methods that keep their input do the same.
  Owner(self)->lastAccount = r;
  const HRESULT hr = Enter(self, "AddAccount(" + Num(r.accountId) + ")");
  if (SUCCEEDED(hr)) *id = 42;
  return hr;
}
HRESULT STDMETHODCALLTYPE UpdateAccountFn(void* self, LONG id, wire::AccountRecord r) {
  Owner(self)->lastAccount = r;
  return Enter(self, "UpdateAccount(" + Num(id) + ")");
}
HRESULT STDMETHODCALLTYPE FindAccountFn(void* self, BSTR name, LONG* id) {
  // The length comes from the BSTR's own prefix, not from a terminator, so embedded null
  // characters are kept.
  Owner(self)->lastName.assign(name, ::SysStringLen(name));
  const HRESULT hr = Enter(self, "FindAccount()");
  if (SUCCEEDED(hr)) *id = 3;
  return hr;
}
HRESULT STDMETHODCALLTYPE GetAccountFn(void* self, LONG id, wire::AccountRecord* r) {
  RawComponent* c = Owner(self);
  const HRESULT hr = Enter(self, "GetAccount(" + Num(id) + ")");
  if (FAILED(hr)) return hr;
  *r = c->account;
  // Replaces three string fields of the copied record. The empty one is a real zero-length BSTR,
  // distinct from null, and has to be freed like the others. With accountStrings off, the fields
  // keep what account holds.
  if (c->accountStrings) {
    r->computerName = Hand(c, L"KIDS-PC");
    r->reservedText1 = Hand(c, L"");
    r->reservedText2 = Hand(c, L"two");
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetPasswordFn(void* self, LONG id, BSTR* out) {
  RawComponent* c = Owner(self);
  const HRESULT hr = Enter(self, "GetPassword(" + Num(id) + ")");
  if (SUCCEEDED(hr)) *out = c->password ? Hand(c, c->password) : nullptr;
  return hr;
}
HRESULT STDMETHODCALLTYPE HasPasswordFn(void* self, LONG id, VARIANT_BOOL* out) {
  RawComponent* c = Owner(self);
  const HRESULT hr = Enter(self, "HasPassword(" + Num(id) + ")");
  // A null password and an empty one both count as having none, while GetPasswordFn tells them
  // apart: null BSTR against empty BSTR.
  if (SUCCEEDED(hr)) *out = c->password && *c->password ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}
HRESULT STDMETHODCALLTYPE VerifyPasswordFn(void* self, LONG id, BSTR typed, VARIANT_BOOL* out) {
  RawComponent* c = Owner(self);
  const HRESULT hr = Enter(self, "VerifyPassword(" + Num(id) + ")");
  if (FAILED(hr)) return hr;
  // With no password set, verification fails as a call, after being logged, instead of answering
  // VARIANT_FALSE.
  if (!c->password) return E_FAIL;
  *out = std::wstring(typed, ::SysStringLen(typed)) == c->password ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetPasswordFn(void* self, LONG id, BSTR pw) {
  Owner(self)->lastPassword.assign(pw, ::SysStringLen(pw));
  return Enter(self, "SetPassword(" + Num(id) + ")");
}
HRESULT STDMETHODCALLTYPE GetPasswordHintFn(void* self, LONG id, BSTR* out) {
  RawComponent* c = Owner(self);
  const HRESULT hr = Enter(self, "GetPasswordHint(" + Num(id) + ")");
  if (SUCCEEDED(hr)) *out = Hand(c, L"the cat");
  return hr;
}
HRESULT STDMETHODCALLTYPE GetLockModeFn(void* self, LONG id, LONG* mode) {
  const HRESULT hr = Enter(self, "GetLockMode(" + Num(id) + ")");
  if (SUCCEEDED(hr)) *mode = 1;
  return hr;
}
HRESULT STDMETHODCALLTYPE SetPasswordAndHintFn(void* self, LONG id, BSTR pw, BSTR hint) {
  Owner(self)->lastPassword.assign(pw, ::SysStringLen(pw));
  Owner(self)->lastHint.assign(hint, ::SysStringLen(hint));
  return Enter(self, "SetPasswordAndHint(" + Num(id) + ")");
}
HRESULT STDMETHODCALLTYPE GetExtraTimeFn(void* self, LONG id, wire::ExtraTimeRecord* r) {
  const HRESULT hr = Enter(self, "GetExtraTime(" + Num(id) + ")");
  if (SUCCEEDED(hr)) *r = Owner(self)->extra;
  return hr;
}
HRESULT STDMETHODCALLTYPE SetExtraTimeFn(void* self, LONG id, wire::ExtraTimeRecord r) {
  Owner(self)->lastExtra = r;
  return Enter(self, "SetExtraTime(" + Num(id) + ")");
}

// IPolicyCalendar
HRESULT STDMETHODCALLTYPE GetWeekLayoutFn(void* self, LONG* layout) {
  const HRESULT hr = Enter(self, "GetWeekLayout()");
  if (SUCCEEDED(hr)) *layout = 1;
  return hr;
}
HRESULT STDMETHODCALLTYPE SetWeekLayoutFn(void* self, LONG layout) {
  return Enter(self, "SetWeekLayout(" + Num(layout) + ")");
}
// One body serves three calendar methods; kWhich only selects the logged name, and the answer is
// flag for each of them.
template <int kWhich>
HRESULT STDMETHODCALLTYPE DayFn(void* self, LONG day, VARIANT_BOOL* answer) {
  static const char* kNames[] = {"IsWeekday", "FollowsWeekday", "FollowsWeekend"};
  const HRESULT hr = Enter(self, std::string(kNames[kWhich]) + "(" + Num(day) + ")");
  if (SUCCEEDED(hr)) *answer = Owner(self)->flag;
  return hr;
}

// IPolicyUsage
HRESULT STDMETHODCALLTYPE BeginSessionFn(void* self, LONG id, SYSTEMTIME now, LONG* session) {
  Owner(self)->lastTime = now;
  const HRESULT hr = Enter(self, "BeginSession(" + Num(id) + "," + Time(now) + ")");
  if (SUCCEEDED(hr)) *session = 77;
  return hr;
}
HRESULT STDMETHODCALLTYPE SetSessionMinutesFn(void* self, LONG session, LONG minutes) {
  return Enter(self, "SetSessionMinutes(" + Num(session) + "," + Num(minutes) + ")");
}
HRESULT STDMETHODCALLTYPE PrepareUsageFn(void* self, LONG id, LONG days) {
  return Enter(self, "PrepareUsage(" + Num(id) + "," + Num(days) + ")");
}
template <int kWhich>
HRESULT STDMETHODCALLTYPE LongOutFn(void* self, LONG id, LONG* out) {
  static const char* kNames[] = {"GetUsedMinutesToday", "GetExtraMinutesLeft"};
  const HRESULT hr = Enter(self, std::string(kNames[kWhich]) + "(" + Num(id) + ")");
  // The two methods answer different numbers, so a call landing in the wrong one shows in the
  // result as well as in the log.
  if (SUCCEEDED(hr)) *out = kWhich == 0 ? 95 : 12;
  return hr;
}
HRESULT STDMETHODCALLTYPE GetSessionInfoFn(void* self, LONG session, wire::SessionRecord* r) {
  const HRESULT hr = Enter(self, "GetSessionInfo(" + Num(session) + ")");
  if (SUCCEEDED(hr)) *r = Owner(self)->session;
  return hr;
}
template <int kWhich>
HRESULT STDMETHODCALLTYPE SessionTimeFn(void* self, LONG session, SYSTEMTIME now) {
  Owner(self)->lastTime = now;
  return Enter(self, std::string(kWhich == 0 ? "UpdateSession" : "EndSession") + "(" +
                         Num(session) + "," + Time(now) + ")");
}
HRESULT STDMETHODCALLTYPE GetClockStatusFn(void* self, LONG* status) {
  const HRESULT hr = Enter(self, "GetClockStatus()");
  if (SUCCEEDED(hr)) *status = -1;
  return hr;
}
HRESULT STDMETHODCALLTYPE AcceptClockChangeFn(void* self, LONG id) {
  return Enter(self, "AcceptClockChange(" + Num(id) + ")");
}
HRESULT STDMETHODCALLTYPE GetClockChangeFn(void* self, LONG id, wire::ClockChangeRecord* r) {
  const HRESULT hr = Enter(self, "GetClockChange(" + Num(id) + ")");
  if (SUCCEEDED(hr)) *r = Owner(self)->clockChange;
  return hr;
}

// IPolicyNetwork, IPolicyPower, IPolicyService
template <int kWhich>
HRESULT STDMETHODCALLTYPE NoArgFn(void* self) {
  static const char* kNames[] = {"EnableInternet", "DisableInternet", "ShutdownComputer",
                                 "StartPolicyService", "StopPolicyService"};
  return Enter(self, std::string(kNames[kWhich]) + "()");
}
HRESULT STDMETHODCALLTYPE IsInternetEnabledFn(void* self, VARIANT_BOOL* enabled) {
  const HRESULT hr = Enter(self, "IsInternetEnabled()");
  if (SUCCEEDED(hr)) *enabled = Owner(self)->flag;
  return hr;
}
HRESULT STDMETHODCALLTYPE GetPolicyServiceStatusFn(void* self, wire::ServiceStatusRecord* r) {
  const HRESULT hr = Enter(self, "GetPolicyServiceStatus()");
  if (SUCCEEDED(hr)) *r = Owner(self)->service;
  return hr;
}

// A vtable: IUnknown, four IDispatch entries, then own methods by position; unlisted positions
// hold a placeholder that logs its call.
struct Table {
  // Seven inherited entries plus room for 16 own methods, so positions run from 0 to 15; a larger
  // one would write past the array.
  void* slot[7 + 16];
  explicit Table(std::initializer_list<std::pair<int, void*>> own) {
    slot[0] = reinterpret_cast<void*>(&QueryInterfaceFn);
    slot[1] = reinterpret_cast<void*>(&AddRefFn);
    slot[2] = reinterpret_cast<void*>(&ReleaseFn);
    for (int i = 3; i < 7; ++i) slot[i] = reinterpret_cast<void*>(&DispatchFn);
    for (int i = 7; i < 23; ++i) slot[i] = reinterpret_cast<void*>(&PlaceholderFn);
    // Must come after the placeholder loop, which would otherwise overwrite the real methods.
    // Position 10 lands in slot 17, for example.
    for (const auto& [position, fn] : own) slot[7 + position] = fn;
  }
};

// The cast to void* drops the signature, so the compiler cannot notice a function whose parameters
// differ from those the client passes at that position.
#define FN(f) reinterpret_cast<void*>(&f)
const Table kUnknownTable({});
// Position 9 is left out on purpose of the numbering: slot 16 keeps the placeholder, and
// GetLockMode stays at 10. Closing such a gap would shift the methods after it.
const Table kAccountsTable({{0, FN(AddAccountFn)}, {1, FN(UpdateAccountFn)},
                            {2, FN(HasPasswordFn)}, {3, FN(VerifyPasswordFn)}, {4, FN(FindAccountFn)},
                            {5, FN(GetAccountFn)}, {6, FN(GetPasswordFn)}, {7, FN(SetPasswordFn)},
                            {8, FN(GetPasswordHintFn)}, {10, FN(GetLockModeFn)},
                            {11, FN(SetPasswordAndHintFn)}, {12, FN(GetExtraTimeFn)},
                            {13, FN(SetExtraTimeFn)}});
const Table kCalendarTable({{0, FN(GetWeekLayoutFn)}, {1, FN(SetWeekLayoutFn)}, {3, FN(DayFn<0>)},
                            {5, FN(DayFn<1>)}, {6, FN(DayFn<2>)}});
const Table kUsageTable({{0, FN(BeginSessionFn)}, {2, FN(SetSessionMinutesFn)},
                         {5, FN(PrepareUsageFn)}, {7, FN(LongOutFn<0>)}, {8, FN(GetSessionInfoFn)},
                         {9, FN(SessionTimeFn<0>)}, {10, FN(SessionTimeFn<1>)},
                         {11, FN(LongOutFn<1>)}, {12, FN(GetClockStatusFn)},
                         {13, FN(AcceptClockChangeFn)}, {14, FN(GetClockChangeFn)}});
const Table kNetworkTable({{0, FN(NoArgFn<0>)}, {1, FN(NoArgFn<1>)}, {2, FN(IsInternetEnabledFn)}});
const Table kPowerTable({{1, FN(NoArgFn<2>)}});
const Table kServiceTable({{0, FN(NoArgFn<3>)}, {1, FN(NoArgFn<4>)},
                           {2, FN(GetPolicyServiceStatusFn)}});
#undef FN

}  // namespace

// Repeated calls return the same pointer, which is also what a query for IUnknown yields, as COM's
// identity rule requires. The tables and the map are set up during static initialization, so this
// must not be called from another file's static initializer.
IUnknown* RawComponent::Unknown() {
  auto& faces = g_faces[this];
  if (!faces) {
    faces = new Faces;
    const Table* tables[kFaces] = {&kUnknownTable, &kAccountsTable, &kCalendarTable, &kUsageTable,
                                   &kNetworkTable, &kPowerTable, &kServiceTable};
    for (int i = 0; i < kFaces; ++i) faces->face[i] = Face{tables[i]->slot, this};
  }
  return reinterpret_cast<IUnknown*>(&faces->face[kUnknownFace]);
}

// Interface pointers still held by a client dangle from here on, so clients must let go first. If
// Unknown() was never called, the lookup inserts a null entry, deleting null does nothing, and
// erase removes the entry again.
RawComponent::~RawComponent() {
  delete g_faces[this];
  g_faces.erase(this);
}

}  // namespace vardel::testing

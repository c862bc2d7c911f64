/*
 * Turns COM calls into calls on a policy component and its answers back into COM types. A method
 * checks its output pointers, then enters Guard, which holds the object's lock and turns
 * exceptions into error codes; inside, the arguments are converted, engine_ is called, and results
 * are written to the caller once it has succeeded. CreatePolicyObject builds each object around a
 * ServiceClient. Objects have their own lock and actions but share one channel to the service, one
 * service control, one clock and one clock sense for the life of the module.
 */
#include "component/win32/policy_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/policy/win32/record_conversion.h"
#include "component/win32/broker_pipe.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

// Read by DllCanUnloadNow, which lets the DLL go only at zero. References to the class factory and
// LockServer calls are counted here too.
std::atomic<long> gModuleReferences{0};

namespace {

// Takes the length from the BSTR rather than from a terminator, so embedded nulls survive. A null
// BSTR becomes an empty string: past this point the two cannot be told apart.
WString BstrText(BSTR s) {
  return s ? WString(reinterpret_cast<const char16_t*>(s), ::SysStringLen(s)) : WString();
}

// Copies by length and returns a BSTR the receiver must free. Empty text still gives a real,
// zero-length BSTR, so a null result means the allocation failed.
BSTR MakeBstr(const WString& text) {
  return ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
}

// A returned record: its strings become the caller's. Nothing is written on failure.
HRESULT AccountToWire(const policy::AccountRecord& r, wire::AccountRecord* out) {
  // The strings are gathered in w first, and Release hands them over only after Assign has
  // succeeded, so the caller never gets a half-filled record.
  wire::WireAccount w;
  const HResult hr = w.Assign(r, wire::SystemBstrApi());
  if (Failed(hr)) return hr;
  *out = w.Release();
  return S_OK;
}

// Keeps "never set" apart from "set to nothing": the first is S_OK with a null BSTR, the second
// S_OK with a BSTR of length 0. Callers must therefore accept null on success.
HRESULT NullableToBstr(const NullableWString& text, BSTR* out) {
  if (!text) {
    *out = nullptr;  // never set: a null string, unlike an empty one
    return S_OK;
  }
  BSTR s = MakeBstr(*text);
  // The null case was answered above, so a null here can only be a failed allocation.
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace

// The object owns both because the component may call the actions through a raw pointer, as the
// ServiceClient from CreatePolicyObject does. The actions must stay alive as long as the component
// can use them.
PolicyObject::PolicyObject(std::unique_ptr<OsActions> actions,
                           std::unique_ptr<policy::PolicyComponent> component)
    : actions_(std::move(actions)), engine_(std::move(component)) {}

PolicyObject::~PolicyObject() = default;

// Runs body under the object's lock, so one engine call and the writing of its outputs finish
// before the next begins. The mutex is not recursive: a body that called another guarded method of
// the same object would deadlock. The lock is taken inside the try, so a failure to lock also
// becomes an error code; no exception may cross a COM boundary.
template <typename F>
HRESULT PolicyObject::Guard(F&& body) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT PolicyObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // COM compares IUnknown pointers to tell whether two interfaces belong to one object, so
  // IUnknown must give the same address each time. With several interface bases the object has
  // several candidates, and the accounts interface is the fixed choice. The casts matter: each
  // base has its own address within the object, and a plain this would point at the wrong method
  // table.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == contract::kIidPolicyAccounts) {
    *out = static_cast<contract::IPolicyAccounts*>(this);
  } else if (iid == contract::kIidPolicyCalendar) {
    *out = static_cast<contract::IPolicyCalendar*>(this);
  } else if (iid == contract::kIidPolicyUsage) {
    *out = static_cast<contract::IPolicyUsage*>(this);
  } else if (iid == contract::kIidPolicyNetwork) {
    *out = static_cast<contract::IPolicyNetwork*>(this);
  } else if (iid == contract::kIidPolicyPower) {
    *out = static_cast<contract::IPolicyPower*>(this);
  } else if (iid == contract::kIidPolicyService) {
    *out = static_cast<contract::IPolicyService*>(this);
  } else if (iid == contract::kIidPolicyHistory) {
    *out = static_cast<contract::IPolicyHistory*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // Reached only when an interface matched; an unknown iid leaves *out null and takes no
  // reference.
  AddRef();
  return S_OK;
}

ULONG PolicyObject::AddRef() { return ++references_; }

ULONG PolicyObject::Release() {
  // The count is kept in a local because the object no longer exists after delete this, and
  // reading references_ then would touch freed memory.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Zero means no type information. Together with the E_NOTIMPL answers below, this rules out
// late-bound calls by name: clients must use the interfaces' own methods.
HRESULT PolicyObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT PolicyObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT PolicyObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT PolicyObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                             UINT*) {
  return E_NOTIMPL;
}

// ---- IPolicyAccounts

HRESULT PolicyObject::AddAccount(wire::AccountRecord record, LONG* accountId) {
  if (!accountId) return E_POINTER;
  return Guard([&]() -> HRESULT {
    // The engine fills a local, copied out only on success, so a failed call leaves the caller's
    // variable as it was. The local is also needed because LONG is a long, a different type from
    // int32_t even at the same size. The other methods that return a number follow the same
    // pattern.
    int32_t id = 0;
    const HResult hr = engine_->AddAccount(wire::CopyAccount(record), &id);
    if (SUCCEEDED(hr)) *accountId = id;
    return hr;
  });
}

HRESULT PolicyObject::UpdateAccount(LONG accountId, wire::AccountRecord record) {
  return Guard([&] { return engine_->UpdateAccount(accountId, wire::CopyAccount(record)); });
}

HRESULT PolicyObject::FindAccount(BSTR computerName, LONG* accountId) {
  if (!accountId) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t id = 0;
    const HResult hr = engine_->FindAccount(BstrText(computerName), &id);
    if (SUCCEEDED(hr)) *accountId = id;
    return hr;
  });
}

// Outputs that carry strings are cleared first, so that a failure hands back null strings: a
// caller that frees the outputs after any call (as COM allows) must not free its own garbage.
HRESULT PolicyObject::GetAccount(LONG accountId, wire::AccountRecord* record) {
  if (!record) return E_POINTER;
  // Cleared before Guard, so the strings are null even when the lock or an allocation fails before
  // the engine is reached.
  std::memset(record, 0, sizeof *record);
  return Guard([&]() -> HRESULT {
    policy::AccountRecord r;
    const HResult hr = engine_->GetAccount(accountId, &r);
    if (FAILED(hr)) return hr;
    return AccountToWire(r, record);
  });
}

HRESULT PolicyObject::GetPassword(LONG accountId, BSTR* password) {
  if (!password) return E_POINTER;
  *password = nullptr;
  return Guard([&]() -> HRESULT {
    NullableWString text;
    const HResult hr = engine_->GetPassword(accountId, &text);
    if (FAILED(hr)) return hr;
    return NullableToBstr(text, password);
  });
}

HRESULT PolicyObject::HasPassword(LONG accountId, VARIANT_BOOL* hasPassword) {
  if (!hasPassword) return E_POINTER;
  return Guard([&]() -> HRESULT {
    bool value = false;
    const HResult hr = engine_->HasPassword(accountId, &value);
    // VARIANT_TRUE is -1, not 1. Storing the bool directly would give 1, which a caller comparing
    // with VARIANT_TRUE would take for not true.
    if (SUCCEEDED(hr)) *hasPassword = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

HRESULT PolicyObject::VerifyPassword(LONG accountId, BSTR typed, VARIANT_BOOL* matches) {
  if (!matches) return E_POINTER;
  return Guard([&]() -> HRESULT {
    bool value = false;
    const HResult hr = engine_->VerifyPassword(accountId, BstrText(typed), &value);
    // On failure *matches keeps its old value, so a caller must look at the result code before
    // trusting the answer.
    if (SUCCEEDED(hr)) *matches = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

// A null BSTR reaches the engine as an empty password, so the "never set" that GetPassword can
// report cannot be passed in here. The same holds for both strings of SetPasswordAndHint.
HRESULT PolicyObject::SetPassword(LONG accountId, BSTR password) {
  return Guard([&] { return engine_->SetPassword(accountId, BstrText(password)); });
}

HRESULT PolicyObject::GetPasswordHint(LONG accountId, BSTR* hint) {
  if (!hint) return E_POINTER;
  *hint = nullptr;
  return Guard([&]() -> HRESULT {
    NullableWString text;
    const HResult hr = engine_->GetPasswordHint(accountId, &text);
    if (FAILED(hr)) return hr;
    return NullableToBstr(text, hint);
  });
}

HRESULT PolicyObject::GetLockMode(LONG accountId, LONG* lockMode) {
  if (!lockMode) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t mode = 0;
    const HResult hr = engine_->GetLockMode(accountId, &mode);
    if (SUCCEEDED(hr)) *lockMode = mode;
    return hr;
  });
}

HRESULT PolicyObject::SetPasswordAndHint(LONG accountId, BSTR password, BSTR hint) {
  return Guard([&] {
    return engine_->SetPasswordAndHint(accountId, BstrText(password), BstrText(hint));
  });
}

HRESULT PolicyObject::GetExtraTime(LONG accountId, wire::ExtraTimeRecord* record) {
  if (!record) return E_POINTER;
  return Guard([&]() -> HRESULT {
    policy::ExtraTimeRecord r;
    const HResult hr = engine_->GetExtraTime(accountId, &r);
    if (SUCCEEDED(hr)) *record = wire::ToWire(r);
    return hr;
  });
}

HRESULT PolicyObject::SetExtraTime(LONG accountId, wire::ExtraTimeRecord record) {
  return Guard([&] { return engine_->SetExtraTime(accountId, wire::FromWire(record)); });
}

// ---- IPolicyCalendar

HRESULT PolicyObject::GetWeekLayout(LONG* weekLayout) {
  if (!weekLayout) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t layout = 0;
    const HResult hr = engine_->GetWeekLayout(&layout);
    if (SUCCEEDED(hr)) *weekLayout = layout;
    return hr;
  });
}

HRESULT PolicyObject::SetWeekLayout(LONG weekLayout) {
  return Guard([&] { return engine_->SetWeekLayout(weekLayout); });
}

// Defines a COM method and calls the engine method of the same name: VARDEL_DAY_TEST(IsWeekday)
// makes PolicyObject::IsWeekday, which asks engine_->IsWeekday. The day's range is not checked
// here but left to the engine.
#define VARDEL_DAY_TEST(Name)                                      \
  HRESULT PolicyObject::Name(LONG day, VARIANT_BOOL* answer) {     \
    if (!answer) return E_POINTER;                                 \
    return Guard([&]() -> HRESULT {                                \
      bool value = false;                                          \
      const HResult hr = engine_->Name(day, &value);               \
      if (SUCCEEDED(hr)) *answer = value ? VARIANT_TRUE : VARIANT_FALSE; \
      return hr;                                                   \
    });                                                            \
  }
VARDEL_DAY_TEST(IsWeekday)
VARDEL_DAY_TEST(FollowsWeekday)
VARDEL_DAY_TEST(FollowsWeekend)
#undef VARDEL_DAY_TEST

// ---- IPolicyUsage

HRESULT PolicyObject::BeginSession(LONG accountId, SYSTEMTIME now, LONG* sessionId) {
  // The id handed back is what the session methods below take. The time comes from the caller and
  // is converted, not read from a clock here.
  if (!sessionId) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t id = 0;
    const HResult hr = engine_->BeginSession(accountId, wire::FromWire(now), &id);
    if (SUCCEEDED(hr)) *sessionId = id;
    return hr;
  });
}

HRESULT PolicyObject::SetSessionMinutes(LONG sessionId, LONG minutes) {
  return Guard([&] { return engine_->SetSessionMinutes(sessionId, minutes); });
}

HRESULT PolicyObject::PrepareUsage(LONG accountId, LONG days) {
  return Guard([&] { return engine_->PrepareUsage(accountId, days); });
}

HRESULT PolicyObject::GetUsedMinutesToday(LONG accountId, LONG* minutes) {
  if (!minutes) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t value = 0;
    const HResult hr = engine_->GetUsedMinutesToday(accountId, &value);
    if (SUCCEEDED(hr)) *minutes = value;
    return hr;
  });
}

HRESULT PolicyObject::GetSessionInfo(LONG sessionId, wire::SessionRecord* record) {
  if (!record) return E_POINTER;
  return Guard([&]() -> HRESULT {
    policy::SessionRecord r;
    const HResult hr = engine_->GetSessionInfo(sessionId, &r);
    if (FAILED(hr)) return hr;
    wire::SessionRecord w{};
    // The wire field's size sets how much is copied, so the engine's array must be at least that
    // long. Building w first means the caller's record is replaced whole or not at all.
    std::memcpy(w.componentData, r.componentData.data(), sizeof w.componentData);
    w.sessionLastTime = wire::ToWire(r.sessionLastTime);
    *record = w;
    return hr;
  });
}

HRESULT PolicyObject::UpdateSession(LONG sessionId, SYSTEMTIME now) {
  return Guard([&] { return engine_->UpdateSession(sessionId, wire::FromWire(now)); });
}

HRESULT PolicyObject::EndSession(LONG sessionId, SYSTEMTIME now) {
  return Guard([&] { return engine_->EndSession(sessionId, wire::FromWire(now)); });
}

HRESULT PolicyObject::GetExtraMinutesLeft(LONG accountId, LONG* minutes) {
  if (!minutes) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t value = 0;
    const HResult hr = engine_->GetExtraMinutesLeft(accountId, &value);
    if (SUCCEEDED(hr)) *minutes = value;
    return hr;
  });
}

HRESULT PolicyObject::GetClockStatus(LONG* status) {
  if (!status) return E_POINTER;
  return Guard([&]() -> HRESULT {
    int32_t value = 0;
    const HResult hr = engine_->GetClockStatus(&value);
    if (SUCCEEDED(hr)) *status = value;
    return hr;
  });
}

HRESULT PolicyObject::AcceptClockChange(LONG accountId) {
  return Guard([&] { return engine_->AcceptClockChange(accountId); });
}

HRESULT PolicyObject::GetClockChange(LONG accountId, wire::ClockChangeRecord* record) {
  if (!record) return E_POINTER;
  return Guard([&]() -> HRESULT {
    policy::ClockChangeRecord r;
    const HResult hr = engine_->GetClockChange(accountId, &r);
    // The bytes are passed on as they are. The wire record's size decides the count, so r.bytes
    // must not be shorter.
    if (SUCCEEDED(hr)) std::memcpy(record->bytes, r.bytes.data(), sizeof record->bytes);
    return hr;
  });
}

// ---- IPolicyNetwork, IPolicyPower, IPolicyService

HRESULT PolicyObject::EnableInternet() { return Guard([&] { return engine_->EnableInternet(); }); }
HRESULT PolicyObject::DisableInternet() {
  return Guard([&] { return engine_->DisableInternet(); });
}
HRESULT PolicyObject::IsInternetEnabled(VARIANT_BOOL* enabled) {
  if (!enabled) return E_POINTER;
  return Guard([&]() -> HRESULT {
    bool value = false;
    const HResult hr = engine_->IsInternetEnabled(&value);
    if (SUCCEEDED(hr)) *enabled = value ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}
HRESULT PolicyObject::ShutdownComputer() {
  return Guard([&] { return engine_->ShutdownComputer(); });
}
HRESULT PolicyObject::StartPolicyService() {
  return Guard([&] { return engine_->StartPolicyService(); });
}
HRESULT PolicyObject::StopPolicyService() {
  return Guard([&] { return engine_->StopPolicyService(); });
}
HRESULT PolicyObject::GetPolicyServiceStatus(wire::ServiceStatusRecord* status) {
  if (!status) return E_POINTER;
  return Guard([&]() -> HRESULT {
    policy::ServiceStatusRecord r;
    const HResult hr = engine_->GetPolicyServiceStatus(&r);
    if (FAILED(hr)) return hr;
    // Copied field by field into the Windows structure, so the engine's record need not share its
    // layout.
    wire::ServiceStatusRecord w{};
    w.componentData = 0;
    w.status.dwServiceType = r.serviceType;
    w.status.dwCurrentState = r.currentState;
    w.status.dwControlsAccepted = r.controlsAccepted;
    w.status.dwWin32ExitCode = r.win32ExitCode;
    w.status.dwServiceSpecificExitCode = r.serviceSpecificExitCode;
    w.status.dwCheckPoint = r.checkPoint;
    w.status.dwWaitHint = r.waitHint;
    *status = w;
    return hr;
  });
}

// ---- IPolicyHistory

HRESULT PolicyObject::GetUsageHistory(LONG accountId, LONG days, wire::UsageDay* dayRecords,
                                      LONG sessionCapacity, wire::SessionSpan* sessions,
                                      LONG* sessionCount) {
  // dayRecords must have room for days entries. sessions may be null when sessionCapacity is 0,
  // which asks for the days and the number of sessions only. A negative capacity is refused here
  // because it is cast to an unsigned size below.
  if (!dayRecords || !sessionCount || sessionCapacity < 0 || (sessionCapacity > 0 && !sessions)) {
    return E_POINTER;
  }
  return Guard([&]() -> HRESULT {
    policy::UsageHistory history;
    const HResult hr = engine_->GetUsageHistory(accountId, days, &history);
    if (FAILED(hr)) return hr;
    // The caller's array holds exactly days entries: a longer history would run past its end and a
    // shorter one would leave entries unwritten. Asked for 7 days and given 6, the call fails with
    // nothing written. A negative days becomes a huge unsigned number and cannot match either.
    if (history.days.size() != static_cast<size_t>(days)) return E_UNEXPECTED;
    for (size_t i = 0; i < history.days.size(); ++i) {
      const policy::DayUsage& d = history.days[i];
      wire::UsageDay w{};
      w.day = static_cast<LONG>(d.day);
      w.minutesUsed = d.minutesUsed;
      w.allowance = static_cast<LONG>(d.allowance);
      w.allowanceMinutes = d.allowanceMinutes;
      w.extraMinutesGranted = d.extraMinutesGranted;
      w.clockChanged = d.clockChanged ? VARIANT_TRUE : VARIANT_FALSE;
      dayRecords[i] = w;
    }
    // Writes no more than fits, while sessionCount gets the full number. With 5 sessions and room
    // for 3, the first 3 are written and the count is 5, so the caller can tell that some are
    // missing and ask again with more room.
    const size_t fill = std::min(history.todaysSessions.size(), static_cast<size_t>(sessionCapacity));
    for (size_t i = 0; i < fill; ++i) {
      const policy::SessionSpan& s = history.todaysSessions[i];
      wire::SessionSpan w{};
      w.began = wire::ToWire(s.began);
      w.last = wire::ToWire(s.last);
      w.minutes = s.minutes;
      w.running = s.running ? VARIANT_TRUE : VARIANT_FALSE;
      sessions[i] = w;
    }
    *sessionCount = static_cast<LONG>(history.todaysSessions.size());
    return S_OK;
  });
}

HRESULT CreatePolicyObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    // Made anew for each object, with the store folder looked up each time, unlike the clock sense
    // below.
    auto actions = MakeOsActions(StoreFolder());
    // One connection per process: a password proved on it counts for every object here (the
    // lock dialog checks the password on one object and writes the grant on another).
    static BrokerPipeChannel channel;
    static ScmServiceControl service;  // stateless
    static vardel::win::SystemClock clock;
    // Statics are made once, on the first call that gets here, even if several threads arrive
    // together. The clock sense therefore keeps the store folder of that first call. They outlive
    // the call, which the raw pointers given to each client rely on.
    static const std::unique_ptr<ClockSense> sense = MakeClockSense(StoreFolder());
    // The client gets the raw pointer before the unique_ptr is moved into the object below. The
    // move changes the owner, not the address, so the pointer stays valid.
    auto client = std::make_unique<ServiceClient>(&channel, actions.get(), &service);
    client->WatchClock(&clock, sense.get());
    // Made with one reference, this one's; the result holds its own.
    vardel::win::ComPtr<PolicyObject> object;
    object.reset(new PolicyObject(std::move(actions), std::move(client)));
    // On success the count goes to 2 and drops to 1, the caller's, when object goes out of scope.
    // For an unknown iid it goes from 1 to 0, and the new object is destroyed on the way out.
    return object->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace vardel::component::win

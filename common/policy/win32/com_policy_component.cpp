/*
 * Carries each PolicyComponent call across to an in-process COM server: inputs become wire records
 * and BSTRs, the interface method is called, and its answers are converted back after success.
 * With queries the wanted interface for a single call, while the three day tests and the service
 * operations use interfaces that KeepCalendar and KeepService must have fetched before.
 * ComComponentFactory::Create finds the server in the registry, loads it and asks its class
 * factory for the object. The adapters share ownership of the loaded module, so the DLL stays
 * mapped while one of them can still call into it.
 */
#include "common/policy/win32/com_policy_component.h"

#include <mutex>
#include <new>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "common/base/win32/wide.h"
#include "common/policy/inproc_server.h"

namespace vardel::win {

using contract::IidOf;
using contract::IPolicyAccounts;
using contract::IPolicyCalendar;
using contract::IPolicyHistory;
using contract::IPolicyNetwork;
using contract::IPolicyPower;
using contract::IPolicyService;
using contract::IPolicyUsage;

// Owns one BSTR for the length of a call, so that an early return through VARDEL_RETURN_IF_FAILED
// still frees it. Copying is deleted because two owners would free the same string twice.
class ComPolicyComponent::CallString {
 public:
  explicit CallString(const wire::BstrApi& api) : api_(api) {}
  CallString(const CallString&) = delete;
  CallString& operator=(const CallString&) = delete;
  ~CallString() {
    if (s_) api_.free(s_);
  }
  BSTR get() const { return s_; }
  // Takes ownership of s. It must not be the string already held, since that one is freed first.
  void reset(BSTR s) {
    if (s_) api_.free(s_);
    s_ = s;
  }

 private:
  const wire::BstrApi& api_;
  BSTR s_ = nullptr;
};

ComPolicyComponent::ComPolicyComponent(IUnknown* unknown, const wire::BstrApi& bstrs,
                                       std::shared_ptr<const void> server)
    : server_(std::move(server)), bstrs_(bstrs) {
  // Takes over the caller's reference without adding one, so the caller must give up its own
  // afterwards, as Create does with unknown.release().
  unknown_.reset(unknown);
}

template <typename I, typename Call>
HResult ComPolicyComponent::With(Call&& call) {
  if (!unknown_) return kEPointer;
  ComPtr<I> itf;
  const HRESULT hr = unknown_->QueryInterface(IidOf<I>(), itf.put_void());
  if (FAILED(hr)) return hr;
  if (!itf) return kEPointer;
  return call(itf.get());
}

template <typename I>
HResult ComPolicyComponent::Keep(ComPtr<I>* kept) {
  // The old interface is dropped before the query, so after a failed Keep the operations that
  // depend on it answer kEPointer instead of using an earlier one.
  kept->reset();
  if (!unknown_) return kEPointer;
  ComPtr<I> itf;
  const HRESULT hr = unknown_->QueryInterface(IidOf<I>(), itf.put_void());
  if (FAILED(hr)) return hr;
  if (!itf) return kEPointer;
  *kept = std::move(itf);
  return kSOk;
}

HResult ComPolicyComponent::KeepCalendar() { return Keep(&calendar_); }
HResult ComPolicyComponent::KeepService() { return Keep(&service_); }

HResult ComPolicyComponent::MakeBstr(const WString& text, CallString* out) {
  out->reset(bstrs_.allocate(Wide(text), static_cast<UINT>(text.size())));
  return out->get() ? kSOk : kEOutOfMemory;
}

HResult ComPolicyComponent::AddAccount(const policy::AccountRecord& record, int32_t* accountId) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    wire::WireAccount w;
    VARDEL_RETURN_IF_FAILED(w.Assign(record, bstrs_));
    // LONG and int32_t are distinct types although both have 32 bits on Windows, so the server
    // writes to a local. This also leaves *accountId as it was when the call fails.
    LONG id = 0;
    VARDEL_RETURN_IF_FAILED(p->AddAccount(w.record(), &id));
    *accountId = id;
    return kSOk;
  });
}

HResult ComPolicyComponent::UpdateAccount(int32_t accountId, const policy::AccountRecord& record) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    wire::WireAccount w;
    VARDEL_RETURN_IF_FAILED(w.Assign(record, bstrs_));
    VARDEL_RETURN_IF_FAILED(p->UpdateAccount(accountId, w.record()));
    // Success codes other than S_OK, such as S_FALSE, are flattened to kSOk here and in the other
    // calls that end this way.
    return kSOk;
  });
}

HResult ComPolicyComponent::FindAccount(const WString& computerName, int32_t* accountId) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    CallString name(bstrs_);
    VARDEL_RETURN_IF_FAILED(MakeBstr(computerName, &name));
    LONG id = 0;
    VARDEL_RETURN_IF_FAILED(p->FindAccount(name.get(), &id));
    *accountId = id;
    return kSOk;
  });
}

HResult ComPolicyComponent::GetAccount(int32_t accountId, policy::AccountRecord* record) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    // Zeroed first, so a call that fails without writing leaves null strings for TakeAccount to
    // collect.
    wire::AccountRecord w{};
    const HRESULT hr = p->GetAccount(accountId, &w);
    policy::AccountRecord got = wire::TakeAccount(&w, bstrs_);  // the strings are ours either way
    if (FAILED(hr)) return hr;
    *record = std::move(got);
    return kSOk;
  });
}

namespace {
// Runs ask on a local VARIANT_BOOL and writes answer only after success. Just VARIANT_TRUE, which
// is -1, counts as true: a server that stored 1 would be read as false. Starting at VARIANT_FALSE
// gives false when the call succeeds without writing.
template <typename Ask>
HResult AskFlag(Ask ask, bool* answer) {
  VARIANT_BOOL v = VARIANT_FALSE;
  VARDEL_RETURN_IF_FAILED(ask(&v));
  *answer = v == VARIANT_TRUE;
  return kSOk;
}
}  // namespace

HResult ComPolicyComponent::HasPassword(int32_t accountId, bool* hasPassword) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    return AskFlag([&](VARIANT_BOOL* v) { return p->HasPassword(accountId, v); }, hasPassword);
  });
}

HResult ComPolicyComponent::VerifyPassword(int32_t accountId, const WString& typed,
                                           bool* matches) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    CallString s(bstrs_);
    VARDEL_RETURN_IF_FAILED(MakeBstr(typed, &s));
    return AskFlag([&](VARIANT_BOOL* v) { return p->VerifyPassword(accountId, s.get(), v); },
                   matches);
  });
}

HResult ComPolicyComponent::GetPassword(int32_t accountId, NullableWString* password) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    BSTR s = nullptr;
    const HRESULT hr = p->GetPassword(accountId, &s);
    // Taken over before hr is tested, so a string stored by a call that then failed is still
    // released.
    NullableWString got = wire::TakeString(s, bstrs_);
    if (FAILED(hr)) return hr;
    *password = std::move(got);
    return kSOk;
  });
}

HResult ComPolicyComponent::SetPassword(int32_t accountId, const WString& password) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    CallString s(bstrs_);
    VARDEL_RETURN_IF_FAILED(MakeBstr(password, &s));
    VARDEL_RETURN_IF_FAILED(p->SetPassword(accountId, s.get()));
    return kSOk;
  });
}

HResult ComPolicyComponent::GetPasswordHint(int32_t accountId, NullableWString* hint) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    BSTR s = nullptr;
    const HRESULT hr = p->GetPasswordHint(accountId, &s);
    NullableWString got = wire::TakeString(s, bstrs_);
    if (FAILED(hr)) return hr;
    *hint = std::move(got);
    return kSOk;
  });
}

HResult ComPolicyComponent::GetLockMode(int32_t accountId, int32_t* lockMode) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    LONG mode = 0;
    VARDEL_RETURN_IF_FAILED(p->GetLockMode(accountId, &mode));
    *lockMode = mode;
    return kSOk;
  });
}

HResult ComPolicyComponent::SetPasswordAndHint(int32_t accountId, const WString& password,
                                               const WString& hint) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    // Both strings are made before the component is called, so running out of memory on the hint
    // changes neither value; the password copy is then freed by its destructor.
    CallString s(bstrs_), h(bstrs_);
    VARDEL_RETURN_IF_FAILED(MakeBstr(password, &s));
    VARDEL_RETURN_IF_FAILED(MakeBstr(hint, &h));
    VARDEL_RETURN_IF_FAILED(p->SetPasswordAndHint(accountId, s.get(), h.get()));
    return kSOk;
  });
}

HResult ComPolicyComponent::GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    wire::ExtraTimeRecord w{};
    VARDEL_RETURN_IF_FAILED(p->GetExtraTime(accountId, &w));
    *record = wire::FromWire(w);
    return kSOk;
  });
}

HResult ComPolicyComponent::SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->SetExtraTime(accountId, wire::ToWire(record)));
    return kSOk;
  });
}

// Unlike the day tests below, the two layout calls query the calendar for themselves and work
// without KeepCalendar.
HResult ComPolicyComponent::GetWeekLayout(int32_t* weekLayout) {
  return With<IPolicyCalendar>([&](IPolicyCalendar* p) -> HResult {
    LONG layout = 0;
    VARDEL_RETURN_IF_FAILED(p->GetWeekLayout(&layout));
    *weekLayout = layout;
    return kSOk;
  });
}

HResult ComPolicyComponent::SetWeekLayout(int32_t weekLayout) {
  return With<IPolicyCalendar>([&](IPolicyCalendar* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->SetWeekLayout(weekLayout));
    return kSOk;
  });
}


HResult ComPolicyComponent::IsWeekday(int32_t day, bool* answer) {
  // The day tests do not query on demand: without an earlier successful KeepCalendar they stop
  // here and answer stays as it was.
  if (!calendar_) return kEPointer;
  return AskFlag([&](VARIANT_BOOL* v) { return calendar_->IsWeekday(day, v); }, answer);
}

HResult ComPolicyComponent::FollowsWeekday(int32_t day, bool* answer) {
  if (!calendar_) return kEPointer;
  return AskFlag([&](VARIANT_BOOL* v) { return calendar_->FollowsWeekday(day, v); }, answer);
}

HResult ComPolicyComponent::FollowsWeekend(int32_t day, bool* answer) {
  if (!calendar_) return kEPointer;
  return AskFlag([&](VARIANT_BOOL* v) { return calendar_->FollowsWeekend(day, v); }, answer);
}

// The id answered here is the one that SetSessionMinutes, GetSessionInfo, UpdateSession and
// EndSession take; those calls are not given the account.
HResult ComPolicyComponent::BeginSession(int32_t accountId, const SysTime& now,
                                         int32_t* sessionId) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    LONG id = 0;
    VARDEL_RETURN_IF_FAILED(p->BeginSession(accountId, wire::ToWire(now), &id));
    *sessionId = id;
    return kSOk;
  });
}

HResult ComPolicyComponent::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->SetSessionMinutes(sessionId, minutes));
    return kSOk;
  });
}

HResult ComPolicyComponent::PrepareUsage(int32_t accountId, int32_t days) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->PrepareUsage(accountId, days));
    return kSOk;
  });
}

HResult ComPolicyComponent::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    LONG m = 0;
    VARDEL_RETURN_IF_FAILED(p->GetUsedMinutesToday(accountId, &m));
    *minutes = m;
    return kSOk;
  });
}

HResult ComPolicyComponent::GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    wire::SessionRecord w{};
    VARDEL_RETURN_IF_FAILED(p->GetSessionInfo(sessionId, &w));
    *record = wire::FromWire(w);
    return kSOk;
  });
}

HResult ComPolicyComponent::UpdateSession(int32_t sessionId, const SysTime& now) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->UpdateSession(sessionId, wire::ToWire(now)));
    return kSOk;
  });
}

HResult ComPolicyComponent::EndSession(int32_t sessionId, const SysTime& now) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->EndSession(sessionId, wire::ToWire(now)));
    return kSOk;
  });
}

HResult ComPolicyComponent::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    LONG m = 0;
    VARDEL_RETURN_IF_FAILED(p->GetExtraMinutesLeft(accountId, &m));
    *minutes = m;
    return kSOk;
  });
}

HResult ComPolicyComponent::GetClockStatus(int32_t* status) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    LONG s = 0;
    VARDEL_RETURN_IF_FAILED(p->GetClockStatus(&s));
    *status = s;
    return kSOk;
  });
}

HResult ComPolicyComponent::AcceptClockChange(int32_t accountId) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->AcceptClockChange(accountId));
    return kSOk;
  });
}

HResult ComPolicyComponent::GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) {
  return With<IPolicyUsage>([&](IPolicyUsage* p) -> HResult {
    wire::ClockChangeRecord w{};
    VARDEL_RETURN_IF_FAILED(p->GetClockChange(accountId, &w));
    *record = wire::FromWire(w);
    return kSOk;
  });
}

HResult ComPolicyComponent::EnableInternet() {
  return With<IPolicyNetwork>([&](IPolicyNetwork* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->EnableInternet());
    return kSOk;
  });
}

HResult ComPolicyComponent::DisableInternet() {
  return With<IPolicyNetwork>([&](IPolicyNetwork* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->DisableInternet());
    return kSOk;
  });
}

HResult ComPolicyComponent::IsInternetEnabled(bool* enabled) {
  return With<IPolicyNetwork>([&](IPolicyNetwork* p) -> HResult {
    return AskFlag([&](VARIANT_BOOL* v) { return p->IsInternetEnabled(v); }, enabled);
  });
}

HResult ComPolicyComponent::ShutdownComputer() {
  return With<IPolicyPower>([&](IPolicyPower* p) -> HResult {
    VARDEL_RETURN_IF_FAILED(p->ShutdownComputer());
    return kSOk;
  });
}

HResult ComPolicyComponent::StartPolicyService() {
  // Same rule as for the day tests, with KeepService as the step that has to come first.
  if (!service_) return kEPointer;
  VARDEL_RETURN_IF_FAILED(service_->StartPolicyService());
  return kSOk;
}

HResult ComPolicyComponent::StopPolicyService() {
  if (!service_) return kEPointer;
  VARDEL_RETURN_IF_FAILED(service_->StopPolicyService());
  return kSOk;
}

HResult ComPolicyComponent::GetPolicyServiceStatus(policy::ServiceStatusRecord* status) {
  if (!service_) return kEPointer;
  wire::ServiceStatusRecord w{};
  VARDEL_RETURN_IF_FAILED(service_->GetPolicyServiceStatus(&w));
  *status = wire::FromWire(w);
  return kSOk;
}

// Has the server fill flat arrays of day records and today's sessions, then rebuilds them as a
// UsageHistory. The result is assembled in a local and moved out at the end, so *history is
// untouched on failure.
HResult ComPolicyComponent::GetUsageHistory(int32_t accountId, int32_t days,
                                            policy::UsageHistory* history) {
  if (!history) return kEPointer;
  // Checked before days sizes the array below: a negative value cast to size_t would ask for a
  // huge allocation. Both 1 and 366 are accepted.
  if (days < 1 || days > 366) return kEInvalidArg;
  return With<IPolicyHistory>([&](IPolicyHistory* itf) -> HResult {
    // One slot per requested day. The call passes no separate length for this array, so its size
    // has to equal days.
    std::vector<wire::UsageDay> dayRecords(static_cast<size_t>(days));
    std::vector<wire::SessionSpan> sessions(16);
    LONG count = 0;
    // Asked again with room when today had more sessions than the first guess.
    for (int attempt = 0; attempt < 3; ++attempt) {
      VARDEL_RETURN_IF_FAILED(itf->GetUsageHistory(accountId, days, dayRecords.data(),
                                                   static_cast<LONG>(sessions.size()),
                                                   sessions.data(), &count));
      // A negative count has to be caught before the casts to size_t below, which would turn -1
      // into an enormous number.
      if (count < 0) return kEUnexpected;
      if (static_cast<size_t>(count) <= sessions.size()) break;
      sessions.resize(static_cast<size_t>(count));
    }
    if (static_cast<size_t>(count) > sessions.size()) return kEUnexpected;
    policy::UsageHistory out;
    for (const wire::UsageDay& w : dayRecords) {
      policy::DayUsage d;
      d.day = w.day;
      d.minutesUsed = w.minutesUsed;
      // 2 is a limit and 1 is no limit; 0, or a value this code does not know, becomes kUnknown
      // rather than a guess at an allowance.
      d.allowance = w.allowance == 2   ? policy::DayUsage::Allowance::kLimit
                    : w.allowance == 1 ? policy::DayUsage::Allowance::kNoLimit
                                       : policy::DayUsage::Allowance::kUnknown;
      d.allowanceMinutes = w.allowanceMinutes;
      d.extraMinutesGranted = w.extraMinutesGranted;
      d.clockChanged = w.clockChanged == VARIANT_TRUE;
      out.days.push_back(d);
    }
    // The array may be longer than the answer: with 3 sessions in the 16 slots, only entries 0 to
    // 2 are copied.
    for (LONG i = 0; i < count; ++i) {
      policy::SessionSpan s;
      s.began = wire::FromWire(sessions[i].began);
      s.last = wire::FromWire(sessions[i].last);
      s.minutes = sessions[i].minutes;
      s.running = sessions[i].running == VARIANT_TRUE;
      out.todaysSessions.push_back(s);
    }
    *history = std::move(out);
    return kSOk;
  });
}

namespace {

// One reference to the loaded server, shared by the instances made from it.
class ServerModule {
 public:
  ServerModule(HMODULE module, WString path) : module_(module), path_(std::move(path)) {}
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;
  // The last instance is gone: the module is freed when it says nothing of it lives any more,
  // otherwise it stays loaded.
  ~ServerModule() {
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    const auto canUnload = reinterpret_cast<CanUnloadNow>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "DllCanUnloadNow")));
    // release gives up the handle without freeing it, so the DLL stays mapped; otherwise module_'s
    // own destructor frees it. Unloading while an object still lived would leave its vtable
    // pointing at unmapped code.
    if (canUnload == nullptr || canUnload() != S_OK) module_.release();
  }
  HMODULE get() const { return module_.get(); }
  const WString& path() const { return path_; }

 private:
  UniqueModule module_;
  WString path_;
};

// The registered server's path: the InprocServer32 default value under HKLM, in the view of
// this process's bitness.
HResult RegisteredServerPath(WString* path) {
  // A GUID in braces is 38 characters plus the terminator, so 40 is enough; 0 would mean that the
  // buffer was too small.
  wchar_t clsid[40] = {};
  if (StringFromGUID2(contract::kClsidPolicyComponent, clsid, 40) == 0) return kEFail;
  const std::wstring key = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + clsid + L"\\InprocServer32";
  constexpr REGSAM kView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  UniqueHKey server;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | kView,
                             server.put());
  // A missing key, and below a missing default value, both mean the class is not registered; other
  // errors keep their own code.
  if (rc == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  DWORD type = 0;
  DWORD bytes = 0;
  // This first query has no buffer and gets the size in bytes; the second reads the text. A value
  // that grew in between makes the second fail with ERROR_MORE_DATA, which is returned.
  rc = RegQueryValueExW(server.get(), nullptr, nullptr, &type, nullptr, &bytes);
  if (rc == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  // One character more than the whole ones in the value: 60 bytes give 30 + 1. An odd count rounds
  // down in the division, so for 61 bytes the extra character keeps the read inside the buffer.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  rc = RegQueryValueExW(server.get(), nullptr, nullptr, &type,
                        reinterpret_cast<BYTE*>(text.data()), &bytes);
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<Win32Error>(rc));
  text.resize(bytes / sizeof(wchar_t));
  const policy::RegisteredText kind = type == REG_SZ          ? policy::RegisteredText::kString
                                      : type == REG_EXPAND_SZ ? policy::RegisteredText::kExpandString
                                                              : policy::RegisteredText::kOther;
  std::optional<WString> file = policy::InprocServerPath(kind, FromWide(text.c_str(), text.size()));
  if (!file) return CO_E_BAD_PATH;
  *path = std::move(*file);
  return kSOk;
}

// The server at path, loaded or taken from the instances that still live.
HResult LoadServer(const WString& path, std::shared_ptr<ServerModule>* server) {
  // The mutex covers the whole look-up and load, so two threads creating at once share one
  // ServerModule.
  static std::mutex lock;
  // Weak, so this cache does not itself keep the DLL loaded; once the last adapter is gone, lock()
  // returns null and the next call loads again.
  static std::weak_ptr<ServerModule> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  std::shared_ptr<ServerModule> current = loaded.lock();
  // A changed registration loads the new file while older instances keep their own module. The
  // comparison is exact, so a path differing only in case also takes this branch.
  if (!current || current->path() != path) {
    // The full path, and the DLL's own folder for what it loads.
    UniqueModule module(LoadLibraryExW(Wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) return LastErrorResult();
    auto* made = new (std::nothrow) ServerModule(module.get(), path);
    if (made == nullptr) return kEOutOfMemory;
    module.release();  // now the ServerModule's
    current.reset(made);
    loaded = current;
  }
  *server = std::move(current);
  return kSOk;
}

}  // namespace

// Makes the object without CoCreateInstance: the DLL named in the registry is loaded and its
// DllGetClassObject called directly, so COM puts no proxy in between and the registered
// ThreadingModel is not consulted. A std::bad_alloc thrown on the way becomes kEOutOfMemory.
HResult ComComponentFactory::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  try {
    WString path;
    VARDEL_RETURN_IF_FAILED(RegisteredServerPath(&path));
    std::shared_ptr<ServerModule> server;
    VARDEL_RETURN_IF_FAILED(LoadServer(path, &server));
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(server->get(), "DllGetClassObject")));
    if (getClassObject == nullptr) return CO_E_ERRORINDLL;
    // Declared after server, so a failing return releases the object before the module reference;
    // the other order could run its Release in an unloaded DLL.
    ComPtr<IUnknown> unknown;
    {
      ComPtr<IClassFactory> factory;
      HRESULT hr = getClassObject(contract::kClsidPolicyComponent, IID_IClassFactory,
                                  factory.put_void());
      if (FAILED(hr)) return hr;
      if (!factory) return kEPointer;
      hr = factory->CreateInstance(nullptr, IID_IUnknown, unknown.put_void());
      if (FAILED(hr)) return hr;
    }
    if (!unknown) return kEPointer;
    // The module reference moves into the adapter, which keeps the DLL loaded for the object it
    // wraps.
    auto* made = new (std::nothrow)
        ComPolicyComponent(unknown.get(), wire::SystemBstrApi(), std::move(server));
    if (!made) return kEOutOfMemory;  // the reference is released with `unknown`
    unknown.release();                // now the adapter's
    component->reset(made);
    return kSOk;
  } catch (const std::bad_alloc&) {
    return kEOutOfMemory;
  }
}

}  // namespace vardel::win

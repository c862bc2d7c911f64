#include "common/policy/win32/com_policy_component.h"

#include <new>

#include "common/base/win32/wide.h"

namespace vardel::win {

using contract::IidOf;
using contract::IPolicyAccounts;
using contract::IPolicyCalendar;
using contract::IPolicyNetwork;
using contract::IPolicyPower;
using contract::IPolicyService;
using contract::IPolicyUsage;

class ComPolicyComponent::CallString {
 public:
  explicit CallString(const wire::BstrApi& api) : api_(api) {}
  CallString(const CallString&) = delete;
  CallString& operator=(const CallString&) = delete;
  ~CallString() {
    if (s_) api_.free(s_);
  }
  BSTR get() const { return s_; }
  void reset(BSTR s) {
    if (s_) api_.free(s_);
    s_ = s;
  }

 private:
  const wire::BstrApi& api_;
  BSTR s_ = nullptr;
};

ComPolicyComponent::ComPolicyComponent(IUnknown* unknown, const wire::BstrApi& bstrs)
    : bstrs_(bstrs) {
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
    wire::AccountRecord w{};
    const HRESULT hr = p->GetAccount(accountId, &w);
    policy::AccountRecord got = wire::TakeAccount(&w, bstrs_);  // the strings are ours either way
    if (FAILED(hr)) return hr;
    *record = std::move(got);
    return kSOk;
  });
}

HResult ComPolicyComponent::GetPassword(int32_t accountId, NullableWString* password) {
  return With<IPolicyAccounts>([&](IPolicyAccounts* p) -> HResult {
    BSTR s = nullptr;
    const HRESULT hr = p->GetPassword(accountId, &s);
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

namespace {
template <typename Ask>
HResult AskFlag(Ask ask, bool* answer) {
  VARIANT_BOOL v = VARIANT_FALSE;
  VARDEL_RETURN_IF_FAILED(ask(&v));
  *answer = v == VARIANT_TRUE;
  return kSOk;
}
}  // namespace

HResult ComPolicyComponent::IsWeekday(int32_t day, bool* answer) {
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

HResult ComComponentFactory::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  ComPtr<IUnknown> unknown;
  const HRESULT hr = ::CoCreateInstance(contract::kClsidPolicyComponent, nullptr,
                                        CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.put_void());
  if (FAILED(hr)) return hr;
  if (!unknown) return kEPointer;
  auto* made = new (std::nothrow) ComPolicyComponent(unknown.get());
  if (!made) return kEOutOfMemory;  // the reference is released with `unknown`
  unknown.release();                // now the adapter's
  component->reset(made);
  return kSOk;
}

}  // namespace vardel::win

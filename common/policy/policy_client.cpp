/*
 * Wraps a PolicyComponent for the programs. Many PolicyClient methods forward a single call, some
 * of them with the remembered account or session id, and answer E_POINTER while there is no
 * component. FindOrClaimThisComputer looks the computer up by name, claims or adds an account when
 * told to, and remembers the id in accountId_; the password, extra-time and usage calls that take
 * no id depend on it. PolicyServiceClient holds a component of its own to control the service and
 * folds the results into FoldedStatus.
 */
#include "common/policy/policy_client.h"

#include <utility>

namespace vardel::policy {

AccountRecord DefaultAccountRecord(const SysTime& localNow, const WString& computerName) {
  AccountRecord r;
  r.accountId = 0;
  r.lockMode = kLockShutdown;
  r.computerName = computerName;
  r.weekdayLimitOn = kVFalse;
  r.weekdayMinutes = 120;
  r.weekendLimitOn = kVFalse;
  r.weekendMinutes = 360;

  // Both bounds carry today's date, but InWindow compares only times of day, so 22:00 to 07:00
  // runs across midnight. The switches are off, so these times have no effect until one is turned
  // on.
  SysTime now = localNow;
  now.milliseconds = 0;
  SysTime start = now;
  start.hour = 22;
  start.minute = 0;
  start.second = 0;
  SysTime end = now;
  end.hour = 7;
  end.minute = 0;
  end.second = 0;

  r.weekdayNonUseOn = kVFalse;
  r.weekdayNonUseStart = start;
  r.weekdayNonUseEnd = end;
  r.weekendNonUseOn = kVFalse;
  r.weekendNonUseStart = start;
  r.weekendNonUseEnd = end;
  r.extraTime.extraMinutes = 0;
  // Equal times are the mark of a pending grant; the 0 minutes above keep PendingExtraTimeToday
  // from counting this one.
  r.extraTime.extraGrantedAt = now;
  r.extraTime.extraRunsUntil = now;
  return r;
}

PolicyClient::PolicyClient(Clock& clock, Machine& machine, ClientVariant variant)
    : clock_(clock), machine_(machine), variant_(variant) {}

HResult PolicyClient::Create(ComponentFactory& factory) {
  // The old component is released before a new one is made, so after a failed Create the client
  // has none.
  component_.reset();
  std::unique_ptr<PolicyComponent> created;
  const HResult hr = factory.Create(&created);
  if (Failed(hr)) return hr;
  if (!created) return kEPointer;
  component_ = std::move(created);
  return kSOk;
}

// Runs one thin operation: E_POINTER without a component, else the call itself.
#define VARDEL_CALL(expr)                    \
  do {                                       \
    if (!component_) return kEPointer;       \
    return component_->expr;                 \
  } while (0)

HResult PolicyClient::AddAccount(int32_t* newAccountId) {
  if (!component_) return kEPointer;
  WString name;
  const HResult hr = ComputerName(&name);
  // No name and no error number: nothing was added, so the answer is a failure, unlike the
  // lookups, whose callers take "0, no account" for it.
  if (hr == kSFalse) return kEFail;
  if (hr != kSOk) return hr;
  return component_->AddAccount(DefaultAccountRecord(clock_.LocalNow(), name), newAccountId);
}

HResult PolicyClient::UpdateAccount(int32_t accountId, const AccountRecord& record) {
  // Replaced before the check below, so in this variant an id of 0 passes and account 1 is
  // written.
  if (variant_.updateWritesAccountOne) accountId = 1;
  if (variant_.checksAccountIds && accountId < 1) return kEInvalidArg;
  VARDEL_CALL(UpdateAccount(accountId, record));
}

HResult PolicyClient::GetAccount(int32_t accountId, AccountRecord* record) {
  if (variant_.getReadsAccountOne) accountId = 1;
  // A null record is refused only in the checking variants; in the others the pointer goes on to
  // the component as it is.
  if (variant_.checksAccountIds && (accountId < 1 || record == nullptr)) return kEInvalidArg;
  VARDEL_CALL(GetAccount(accountId, record));
}

HResult PolicyClient::SetPassword(const WString& password) {
  VARDEL_CALL(SetPassword(accountId_, password));
}

HResult PolicyClient::SetPasswordAndHint(const WString& password, const WString& hint) {
  VARDEL_CALL(SetPasswordAndHint(accountId_, password, hint));
}

HResult PolicyClient::GetPasswordHint(int32_t accountId, WString* hint) {
  if (!component_) return kEPointer;
  // The component can answer that there is no hint; the caller gets an empty string then and
  // cannot tell the two apart.
  NullableWString got;
  const HResult hr = component_->GetPasswordHint(accountId, &got);
  if (Failed(hr)) return hr;
  *hint = got.value_or(WString());
  return kSOk;
}

HResult PolicyClient::GetLockMode(int32_t accountId, int32_t* lockMode) {
  VARDEL_CALL(GetLockMode(accountId, lockMode));
}

HResult PolicyClient::GetExtraTime(ExtraTimeRecord* record) {
  VARDEL_CALL(GetExtraTime(accountId_, record));
}

HResult PolicyClient::SetExtraTime(const ExtraTimeRecord& record) {
  VARDEL_CALL(SetExtraTime(accountId_, record));
}

HResult PolicyClient::GetWeekLayout(int32_t* weekLayout) { VARDEL_CALL(GetWeekLayout(weekLayout)); }

HResult PolicyClient::SetWeekLayout(int32_t weekLayout) {
  VARDEL_CALL(SetWeekLayout(weekLayout));
}

namespace {
// Asks a yes/no question and writes 1 or 0 only when the call succeeds.
template <typename Ask>
HResult AnswerAsInt(Ask ask, int32_t* out) {
  bool answer = false;
  const HResult hr = ask(&answer);
  if (Succeeded(hr)) *out = answer ? 1 : 0;
  return hr;
}
}  // namespace

HResult PolicyClient::IsWeekday(int32_t day, int32_t* answer) {
  // Checked here because the lambda uses component_ without a check; the same holds for the other
  // yes/no questions.
  if (!component_) return kEPointer;
  return AnswerAsInt([&](bool* b) { return component_->IsWeekday(day, b); }, answer);
}

HResult PolicyClient::FollowsWeekday(int32_t day, int32_t* answer) {
  if (!component_) return kEPointer;
  return AnswerAsInt([&](bool* b) { return component_->FollowsWeekday(day, b); }, answer);
}

HResult PolicyClient::FollowsWeekend(int32_t day, int32_t* answer) {
  if (!component_) return kEPointer;
  return AnswerAsInt([&](bool* b) { return component_->FollowsWeekend(day, b); }, answer);
}

HResult PolicyClient::BeginSession(int32_t* sessionId) {
  // The new id is written only through the pointer. UpdateSession and EndSession use sessionId_,
  // which this method does not set itself.
  VARDEL_CALL(BeginSession(accountId_, clock_.LocalNow(), sessionId));
}

HResult PolicyClient::UpdateSession() { VARDEL_CALL(UpdateSession(sessionId_, clock_.LocalNow())); }

HResult PolicyClient::EndSession() { VARDEL_CALL(EndSession(sessionId_, clock_.LocalNow())); }

HResult PolicyClient::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  VARDEL_CALL(SetSessionMinutes(sessionId, minutes));
}

HResult PolicyClient::PrepareUsage(int32_t accountId) {
  VARDEL_CALL(PrepareUsage(accountId, kPrepareUsageDays));
}

HResult PolicyClient::GetUsedMinutesToday(int32_t* minutes) {
  VARDEL_CALL(GetUsedMinutesToday(accountId_, minutes));
}

HResult PolicyClient::GetExtraMinutesLeft(int32_t* minutes) {
  VARDEL_CALL(GetExtraMinutesLeft(accountId_, minutes));
}

HResult PolicyClient::GetClockStatus(int32_t* status) { VARDEL_CALL(GetClockStatus(status)); }

HResult PolicyClient::GetClockChange(ClockChangeRecord* record) {
  VARDEL_CALL(GetClockChange(accountId_, record));
}

HResult PolicyClient::AcceptClockChange(int32_t accountId) {
  VARDEL_CALL(AcceptClockChange(accountId));
}

HResult PolicyClient::IsInternetEnabled(int32_t* enabled) {
  if (!component_) return kEPointer;
  return AnswerAsInt([&](bool* b) { return component_->IsInternetEnabled(b); }, enabled);
}

HResult PolicyClient::EnableInternet() { VARDEL_CALL(EnableInternet()); }
HResult PolicyClient::DisableInternet() { VARDEL_CALL(DisableInternet()); }
HResult PolicyClient::ShutdownComputer() { VARDEL_CALL(ShutdownComputer()); }

#undef VARDEL_CALL

HResult PolicyClient::ComputerName(WString* name) {
  if (machine_.ComputerName(name)) return kSOk;
  // Read straight after the failed call, before another one can replace the error number.
  const HResult hr = HResultFromWin32(machine_.LastError());
  // A failure that left no error number answers 0 and the caller goes no further.
  return hr == kSOk ? kSFalse : hr;
}

HResult PolicyClient::FindThisComputer(int32_t* accountId) {
  WString name;
  const HResult hr = ComputerName(&name);
  // Answers success without writing accountId, so the caller has to set it to 0 beforehand, as
  // FindOrClaimThisComputer does.
  if (hr == kSFalse) return kSOk;
  if (hr != kSOk) return hr;
  if (!component_) return kEPointer;
  return component_->FindAccount(name, accountId);
}

HResult PolicyClient::ClaimAccountOne(int32_t* accountId) {
  *accountId = 0;
  WString name;
  HResult hr = ComputerName(&name);
  if (hr == kSFalse) return kSOk;
  if (hr != kSOk) return hr;
  AccountRecord record;
  hr = GetAccount(1, &record);
  // A read can succeed with an id below 1. Nothing is claimed then, and the success is returned
  // with accountId still 0.
  if (Succeeded(hr) && record.accountId >= 1) {
    // The record that was read is changed and written back whole, so the account keeps its limits
    // and windows under the new name.
    record.computerName = name;
    record.reservedText1.clear();
    if (variant_.emptiesReservedText2) record.reservedText2.clear();
    hr = UpdateAccount(1, record);
    if (Succeeded(hr)) *accountId = record.accountId;
  }
  return hr;
}

HResult PolicyClient::FindOrClaimThisComputer(int32_t* accountId, int32_t* foundId) {
  return FindOrClaimThisComputer(variant_.accountless, accountId, foundId);
}

HResult PolicyClient::FindOrClaimThisComputer(AccountlessComputer accountless, int32_t* accountId,
                                              int32_t* foundId) {
  *accountId = 0;
  int32_t id = 0;
  HResult hr = FindThisComputer(&id);
  // A failed lookup gives the caller 0 but leaves accountId_ at its earlier value.
  if (Failed(hr)) return hr;
  // Reports the lookup alone, so the caller can tell an account that was found from one claimed or
  // added below.
  if (foundId) *foundId = id;
  if (id < 1) {
    switch (accountless) {
      case AccountlessComputer::kLeaveWithout:
        break;
      case AccountlessComputer::kClaimAccountOne:
        // The result is dropped and the method goes on to succeed, so the caller sees a failed
        // claim only as account 0.
        ClaimAccountOne(&id);  // a failure leaves 0
        break;
      case AccountlessComputer::kAddAccount:
        hr = AddAccount(&id);
        if (Failed(hr)) return hr;
        *accountId = accountId_ = id;
        // The new id is already stored at this point, so if this call fails the caller and the
        // client still know the added account.
        hr = SetWeekLayout(0);
        if (Failed(hr)) return hr;
        break;
    }
  }
  *accountId = accountId_ = id;
  return kSOk;
}

HResult PolicyClient::HasPassword(int32_t accountId, int32_t* hasPassword) {
  // An id below 1 stands for no account, which has no password. This is answered before the
  // component check and so works without a component.
  if (accountId < 1) {
    *hasPassword = 0;
    return kSOk;
  }
  if (!component_) return kEPointer;
  bool has = false;
  const HResult hr = component_->HasPassword(accountId, &has);
  if (Failed(hr)) return hr;
  *hasPassword = has ? 1 : 0;
  return kSOk;
}

HResult PolicyClient::CheckPassword(int32_t accountId, const WString& typed, int32_t* matches) {
  if (!component_) return kEPointer;
  bool same = false;
  const HResult hr = component_->VerifyPassword(accountId, typed, &same);
  if (Failed(hr)) return hr;  // E_FAIL: no password was ever set
  *matches = same ? 1 : 0;
  return kSOk;
}

HResult PolicyClient::ApplyLockAction(int32_t accountId) {
  int32_t lockMode = kLockModeUnknown;
  GetLockMode(accountId, &lockMode);  // a failure keeps the preset: the Internet goes off
  // Any mode other than shutdown ends in DisableInternet, not just kLockInternetOff.
  return lockMode == kLockShutdown ? ShutdownComputer() : DisableInternet();
}

FoldedStatus PolicyClient::GetSessionTime(SysTime* sessionLastTime) {
  if (!component_) return Low16(kEPointer);
  SessionRecord record;
  const HResult hr = component_->GetSessionInfo(sessionId_, &record);
  if (Failed(hr)) return FoldStatus(hr);
  // A time that does not survive the round trip leaves sessionLastTime as it was, yet the call
  // succeeds, so the caller should preset it.
  if (const auto valid = OleDateRoundTrip(record.sessionLastTime)) *sessionLastTime = *valid;
  return kFoldedOk;
}

// The verdict is in valid; the return value is S_OK either way. The length counts UTF-16 units, so
// a character stored as a surrogate pair counts as two, and a comma at any place makes the text
// invalid.
HResult IsValidPassword(const WString& text, int32_t* valid) {
  *valid = 0;
  if (!text.empty() && text.size() <= kMaxPasswordLength && text.find(u',') == WString::npos) {
    *valid = 1;
  }
  return kSOk;
}

FoldedStatus PolicyServiceClient::Create(ComponentFactory& factory) {
  component_.reset();
  std::unique_ptr<PolicyComponent> created;
  HResult hr = factory.Create(&created);
  // A factory that succeeds without giving an instance is turned into a failure, so that
  // component_ is never used while null below.
  if (Succeeded(hr) && !created) hr = kEPointer;
  if (Failed(hr)) return FoldStatus(hr);
  component_ = std::move(created);
  // The component is already stored when KeepService runs. If that fails, Create reports the
  // failure but the client still holds the component.
  return FoldStatus(component_->KeepService());
}

FoldedStatus PolicyServiceClient::Start() {
  return component_ ? FoldStatus(component_->StartPolicyService()) : Low16(kEPointer);
}

FoldedStatus PolicyServiceClient::Stop() {
  return component_ ? FoldStatus(component_->StopPolicyService()) : Low16(kEPointer);
}

FoldedStatus PolicyServiceClient::Status(ServiceStatusRecord* status) {
  return component_ ? FoldStatus(component_->GetPolicyServiceStatus(status)) : Low16(kEPointer);
}

// The client is local, so its component is released on return whether or not the service started.
// Start is tried only when Create, with its KeepService call, has succeeded.
FoldedStatus StartPolicyServiceOnce(ComponentFactory& factory) {
  PolicyServiceClient service;
  const FoldedStatus status = service.Create(factory);
  if (IsFailure(status)) return status;
  return service.Start();
}

}  // namespace vardel::policy

/*
 * Wraps a policy component so that calls to it leave a text trace while their effects and results
 * stay those of the wrapped one. The factory creates an inner component, hands it over to a
 * wrapper and passes on its own log, where creations are recorded too. From then on a call adds
 * one entry first and is then forwarded with its arguments unchanged, and the inner HResult goes
 * straight back to the caller. Entries therefore stand in call order and include calls that fail,
 * but they hold neither results nor output values.
 */
#include "tools/day_simulator/logging_component.h"

#include "tests/fakes/scripted_component.h"

namespace vardel::simulator {

using policy::CallArgs;

// Joins the name and the ready-made argument text into one entry: "GetAccount" with "7" becomes
// "GetAccount(7)". The name is a literal typed in each caller, so renaming a method does not
// change its entry; keep the two in step, since readers of the log see only this text.
void LoggingComponent::Log(const char* method, const std::string& args) {
  log_.push_back(std::string(method) + "(" + args + ")");
}

// inner_ is dereferenced without a check here and in the methods below, so a wrapper must be built
// around a non-null component.
HResult LoggingComponent::KeepCalendar() {
  Log("KeepCalendar", CallArgs());
  return inner_->KeepCalendar();
}

HResult LoggingComponent::KeepService() {
  Log("KeepService", CallArgs());
  return inner_->KeepService();
}

// Only the computer name of the record is logged. The new id is written to accountId by the inner
// call, after the entry was made, so it does not show up in this entry.
HResult LoggingComponent::AddAccount(const policy::AccountRecord& record, int32_t* accountId) {
  Log("AddAccount", CallArgs(record.computerName));
  return inner_->AddAccount(record, accountId);
}

// The entry tells which account was updated but not what changed; two updates with different
// records look the same in the log.
HResult LoggingComponent::UpdateAccount(int32_t accountId, const policy::AccountRecord& record) {
  Log("UpdateAccount", CallArgs(accountId));
  return inner_->UpdateAccount(accountId, record);
}

HResult LoggingComponent::FindAccount(const WString& computerName, int32_t* accountId) {
  Log("FindAccount", CallArgs(computerName));
  return inner_->FindAccount(computerName, accountId);
}

HResult LoggingComponent::GetAccount(int32_t accountId, policy::AccountRecord* record) {
  Log("GetAccount", CallArgs(accountId));
  return inner_->GetAccount(accountId, record);
}

// The password comes back through the output pointer alone and is not part of the entry.
HResult LoggingComponent::GetPassword(int32_t accountId, NullableWString* password) {
  Log("GetPassword", CallArgs(accountId));
  return inner_->GetPassword(accountId, password);
}

HResult LoggingComponent::HasPassword(int32_t accountId, bool* hasPassword) {
  Log("HasPassword", CallArgs(accountId));
  return inner_->HasPassword(accountId, hasPassword);
}

// The typed text is left out of the entry, and so is the answer: a right and a wrong attempt on
// account 7 both log the same line.
HResult LoggingComponent::VerifyPassword(int32_t accountId, const WString& typed, bool* matches) {
  Log("VerifyPassword", CallArgs(accountId));
  return inner_->VerifyPassword(accountId, typed, matches);
}

HResult LoggingComponent::SetPassword(int32_t accountId, const WString& password) {
  Log("SetPassword", CallArgs(accountId));
  return inner_->SetPassword(accountId, password);
}

HResult LoggingComponent::GetPasswordHint(int32_t accountId, NullableWString* hint) {
  Log("GetPasswordHint", CallArgs(accountId));
  return inner_->GetPasswordHint(accountId, hint);
}

HResult LoggingComponent::GetLockMode(int32_t accountId, int32_t* lockMode) {
  Log("GetLockMode", CallArgs(accountId));
  return inner_->GetLockMode(accountId, lockMode);
}

// Logged under its own name and forwarded as one call, so it adds no SetPassword entry. Neither
// the password nor the hint appears in the log.
HResult LoggingComponent::SetPasswordAndHint(int32_t accountId, const WString& password,
                                             const WString& hint) {
  Log("SetPasswordAndHint", CallArgs(accountId));
  return inner_->SetPasswordAndHint(accountId, password, hint);
}

HResult LoggingComponent::GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) {
  Log("GetExtraTime", CallArgs(accountId));
  return inner_->GetExtraTime(accountId, record);
}

// Unlike the other calls that take a record, this one logs the values being written, so the log
// shows the grant itself: its minutes, when it was granted and until when it runs.
HResult LoggingComponent::SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) {
  Log("SetExtraTime",
      CallArgs(accountId, record.extraMinutes, record.extraGrantedAt, record.extraRunsUntil));
  return inner_->SetExtraTime(accountId, record);
}

HResult LoggingComponent::GetWeekLayout(int32_t* layout) {
  Log("GetWeekLayout", CallArgs());
  return inner_->GetWeekLayout(layout);
}

HResult LoggingComponent::SetWeekLayout(int32_t layout) {
  Log("SetWeekLayout", CallArgs(layout));
  return inner_->SetWeekLayout(layout);
}

HResult LoggingComponent::IsWeekday(int32_t day, bool* answer) {
  Log("IsWeekday", CallArgs(day));
  return inner_->IsWeekday(day, answer);
}

HResult LoggingComponent::FollowsWeekday(int32_t day, bool* answer) {
  Log("FollowsWeekday", CallArgs(day));
  return inner_->FollowsWeekday(day, answer);
}

HResult LoggingComponent::FollowsWeekend(int32_t day, bool* answer) {
  Log("FollowsWeekend", CallArgs(day));
  return inner_->FollowsWeekend(day, answer);
}

// Logs the account, not the session: the id is known only once the inner call has returned. To
// link this entry to later ones, which carry a session id, go by their order.
HResult LoggingComponent::BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) {
  Log("BeginSession", CallArgs(accountId, now));
  return inner_->BeginSession(accountId, now, sessionId);
}

HResult LoggingComponent::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  Log("SetSessionMinutes", CallArgs(sessionId, minutes));
  return inner_->SetSessionMinutes(sessionId, minutes);
}

HResult LoggingComponent::PrepareUsage(int32_t accountId, int32_t days) {
  Log("PrepareUsage", CallArgs(accountId, days));
  return inner_->PrepareUsage(accountId, days);
}

HResult LoggingComponent::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  Log("GetUsedMinutesToday", CallArgs(accountId));
  return inner_->GetUsedMinutesToday(accountId, minutes);
}

HResult LoggingComponent::GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) {
  Log("GetSessionInfo", CallArgs(sessionId));
  return inner_->GetSessionInfo(sessionId, record);
}

// The time logged is the caller's, the same value the inner component receives; no clock is read
// here.
HResult LoggingComponent::UpdateSession(int32_t sessionId, const SysTime& now) {
  Log("UpdateSession", CallArgs(sessionId, now));
  return inner_->UpdateSession(sessionId, now);
}

HResult LoggingComponent::EndSession(int32_t sessionId, const SysTime& now) {
  Log("EndSession", CallArgs(sessionId, now));
  return inner_->EndSession(sessionId, now);
}

HResult LoggingComponent::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  Log("GetExtraMinutesLeft", CallArgs(accountId));
  return inner_->GetExtraMinutesLeft(accountId, minutes);
}

HResult LoggingComponent::GetClockStatus(int32_t* status) {
  Log("GetClockStatus", CallArgs());
  return inner_->GetClockStatus(status);
}

HResult LoggingComponent::AcceptClockChange(int32_t accountId) {
  Log("AcceptClockChange", CallArgs(accountId));
  return inner_->AcceptClockChange(accountId);
}

HResult LoggingComponent::GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) {
  Log("GetClockChange", CallArgs(accountId));
  return inner_->GetClockChange(accountId, record);
}

HResult LoggingComponent::EnableInternet() {
  Log("EnableInternet", CallArgs());
  return inner_->EnableInternet();
}

HResult LoggingComponent::DisableInternet() {
  Log("DisableInternet", CallArgs());
  return inner_->DisableInternet();
}

HResult LoggingComponent::IsInternetEnabled(bool* enabled) {
  Log("IsInternetEnabled", CallArgs());
  return inner_->IsInternetEnabled(enabled);
}

// Logging does not hold the action back: what happens to the computer is up to the inner
// component.
HResult LoggingComponent::ShutdownComputer() {
  Log("ShutdownComputer", CallArgs());
  return inner_->ShutdownComputer();
}

HResult LoggingComponent::StartPolicyService() {
  Log("StartPolicyService", CallArgs());
  return inner_->StartPolicyService();
}

HResult LoggingComponent::StopPolicyService() {
  Log("StopPolicyService", CallArgs());
  return inner_->StopPolicyService();
}

HResult LoggingComponent::GetPolicyServiceStatus(policy::ServiceStatusRecord* status) {
  Log("GetPolicyServiceStatus", CallArgs());
  return inner_->GetPolicyServiceStatus(status);
}

// On success the caller owns the wrapper, and the wrapper owns the inner component.
HResult LoggingFactory::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  // Logged before the attempt, so a failed creation leaves an entry as well.
  log_.push_back("Create()");
  std::unique_ptr<policy::PolicyComponent> inner;
  const HResult hr = inner_.Create(&inner);
  // The inner error code is returned as it is, and *component keeps whatever it held before the
  // call.
  if (Failed(hr)) return hr;
  *component = std::make_unique<LoggingComponent>(std::move(inner), log_);
  return kSOk;
}

}  // namespace vardel::simulator

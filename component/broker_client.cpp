/*
 * Carries out policy operations by passing them to Call, each as a Method value, a tuple of the
 * input arguments and, where there is an answer, a pointer for it. The HResult from Call goes back
 * to the caller unchanged. The exception is GetClockStatus, which can answer by itself for a while
 * after a consistent result, using quietMark_ and ClockQuietSince. The tuples hold references to
 * the parameters, not copies, so they must not be kept beyond the call. Tuple order is part of a
 * request, and neighbours of the same type can be swapped without a compile error.
 */
#include "component/broker_client.h"

#include "component/engine.h"

namespace vardel::component::broker {

using policy::AccountRecord;
using policy::ClockChangeRecord;
using policy::ExtraTimeRecord;
using policy::ServiceStatusRecord;
using policy::SessionRecord;

// accountId is the answer here, so it stays outside the tuple; in most other methods the id is an
// input and goes inside.
HResult BrokerClient::AddAccount(const AccountRecord& record, int32_t* accountId) {
  return Call(Method::kAddAccount, std::forward_as_tuple(record), accountId);
}

HResult BrokerClient::UpdateAccount(int32_t accountId, const AccountRecord& record) {
  return Call(Method::kUpdateAccount, std::forward_as_tuple(accountId, record));
}

HResult BrokerClient::FindAccount(const WString& computerName, int32_t* accountId) {
  return Call(Method::kFindAccount, std::forward_as_tuple(computerName), accountId);
}

HResult BrokerClient::GetAccount(int32_t accountId, AccountRecord* record) {
  return Call(Method::kGetAccount, std::forward_as_tuple(accountId), record);
}

HResult BrokerClient::GetPassword(int32_t accountId, NullableWString* password) {
  return Call(Method::kGetPassword, std::forward_as_tuple(accountId), password);
}

HResult BrokerClient::HasPassword(int32_t accountId, bool* hasPassword) {
  return Call(Method::kHasPassword, std::forward_as_tuple(accountId), hasPassword);
}

// The comparison's result arrives in matches, apart from the HResult, so a caller has to look at
// both: a successful call can still mean a wrong password.
HResult BrokerClient::VerifyPassword(int32_t accountId, const WString& typed, bool* matches) {
  return Call(Method::kVerifyPassword, std::forward_as_tuple(accountId, typed), matches);
}

HResult BrokerClient::GetUsageHistory(int32_t accountId, int32_t days,
                                      policy::UsageHistory* history) {
  return Call(Method::kGetUsageHistory, std::forward_as_tuple(accountId, days), history);
}

HResult BrokerClient::SetPassword(int32_t accountId, const WString& password) {
  return Call(Method::kSetPassword, std::forward_as_tuple(accountId, password));
}

HResult BrokerClient::GetPasswordHint(int32_t accountId, NullableWString* hint) {
  return Call(Method::kGetPasswordHint, std::forward_as_tuple(accountId), hint);
}

HResult BrokerClient::GetLockMode(int32_t accountId, int32_t* lockMode) {
  return Call(Method::kGetLockMode, std::forward_as_tuple(accountId), lockMode);
}

// Password and hint travel in one request. Both are WString, so keep this order: a swap would
// compile and send the hint as the password.
HResult BrokerClient::SetPasswordAndHint(int32_t accountId, const WString& password, const WString& hint) {
  return Call(Method::kSetPasswordAndHint, std::forward_as_tuple(accountId, password, hint));
}

HResult BrokerClient::GetExtraTime(int32_t accountId, ExtraTimeRecord* record) {
  return Call(Method::kGetExtraTime, std::forward_as_tuple(accountId), record);
}

HResult BrokerClient::SetExtraTime(int32_t accountId, const ExtraTimeRecord& record) {
  return Call(Method::kSetExtraTime, std::forward_as_tuple(accountId, record));
}

HResult BrokerClient::GetWeekLayout(int32_t* weekLayout) {
  return Call(Method::kGetWeekLayout, std::forward_as_tuple(), weekLayout);
}

HResult BrokerClient::SetWeekLayout(int32_t weekLayout) {
  return Call(Method::kSetWeekLayout, std::forward_as_tuple(weekLayout));
}

HResult BrokerClient::IsWeekday(int32_t day, bool* answer) {
  return Call(Method::kIsWeekday, std::forward_as_tuple(day), answer);
}

HResult BrokerClient::FollowsWeekday(int32_t day, bool* answer) {
  return Call(Method::kFollowsWeekday, std::forward_as_tuple(day), answer);
}

HResult BrokerClient::FollowsWeekend(int32_t day, bool* answer) {
  return Call(Method::kFollowsWeekend, std::forward_as_tuple(day), answer);
}

// The caller supplies the time. The id received in sessionId is what SetSessionMinutes,
// UpdateSession, GetSessionInfo and EndSession take afterwards.
HResult BrokerClient::BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) {
  return Call(Method::kBeginSession, std::forward_as_tuple(accountId, now), sessionId);
}

HResult BrokerClient::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  return Call(Method::kSetSessionMinutes, std::forward_as_tuple(sessionId, minutes));
}

HResult BrokerClient::PrepareUsage(int32_t accountId, int32_t days) {
  return Call(Method::kPrepareUsage, std::forward_as_tuple(accountId, days));
}

HResult BrokerClient::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  return Call(Method::kGetUsedMinutesToday, std::forward_as_tuple(accountId), minutes);
}

HResult BrokerClient::GetSessionInfo(int32_t sessionId, SessionRecord* record) {
  return Call(Method::kGetSessionInfo, std::forward_as_tuple(sessionId), record);
}

HResult BrokerClient::UpdateSession(int32_t sessionId, const SysTime& now) {
  return Call(Method::kUpdateSession, std::forward_as_tuple(sessionId, now));
}

HResult BrokerClient::EndSession(int32_t sessionId, const SysTime& now) {
  return Call(Method::kEndSession, std::forward_as_tuple(sessionId, now));
}

HResult BrokerClient::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  return Call(Method::kGetExtraMinutesLeft, std::forward_as_tuple(accountId), minutes);
}

// True while the wall clock has kept pace with the monotonic counter since the mark. If the
// counter advanced 20000 ms and the wall clock 23 s, the drift is 3000 ms. Uses clock_ and sense_
// unchecked, which holds because a mark is made only when both are set.
bool BrokerClient::ClockQuietSince(const ClockMark& mark) {
  const int64_t sinceMs = sense_->MonotonicMilliseconds() - mark.monotonicMs;
  // A counter below the mark's cannot be compared with it, and a mark that has reached the recheck
  // age is too old; both send the caller back to a real request.
  if (sinceMs < 0 || sinceMs >= kClockRecheckSeconds * 1000) return false;
  // Now counts in seconds and the counter in milliseconds, hence the factor. Positive drift means
  // the wall clock ran ahead, negative that it fell behind.
  const int64_t driftMs = (clock_->Now() - mark.wall) * 1000 - sinceMs;
  // The tolerance applies in both directions and includes its limit. A changed time zone ends the
  // quiet period even without drift.
  return driftMs <= kClockToleranceSeconds * 1000 && driftMs >= -kClockToleranceSeconds * 1000 &&
         sense_->TimeZone() == mark.zone;
}

// Only a status of 0 is ever answered locally. After a failure or a moved clock no mark remains,
// so the next call asks again.
HResult BrokerClient::GetClockStatus(int32_t* status) {
  // The mark is not renewed here, so the recheck period runs from the last real request and
  // frequent callers cannot stretch it.
  if (status && quietMark_ && ClockQuietSince(*quietMark_)) {
    *status = 0;
    return kSOk;
  }
  // Dropped before the request, so that a failure or a non-zero status cannot leave an old mark
  // behind.
  quietMark_.reset();
  const HResult hr = Call(Method::kGetClockStatus, std::forward_as_tuple(), status);
  // status is read only after success. Without a clock and a sense no mark is made, and each call
  // becomes a request.
  if (Succeeded(hr) && *status == 0 && clock_ && sense_) {
    quietMark_ = ClockMark{clock_->Now(), sense_->MonotonicMilliseconds(), sense_->TimeZone()};
  }
  return hr;
}

// quietMark_ needs no reset here: once GetClockStatus has reported a change there is no mark, so
// its next call makes a real request.
HResult BrokerClient::AcceptClockChange(int32_t accountId) {
  return Call(Method::kAcceptClockChange, std::forward_as_tuple(accountId));
}

HResult BrokerClient::GetClockChange(int32_t accountId, ClockChangeRecord* record) {
  return Call(Method::kGetClockChange, std::forward_as_tuple(accountId), record);
}

// This and the next two take no account id: the internet switch is not addressed per account.
HResult BrokerClient::EnableInternet() {
  return Call(Method::kEnableInternet, std::forward_as_tuple());
}

HResult BrokerClient::DisableInternet() {
  return Call(Method::kDisableInternet, std::forward_as_tuple());
}

HResult BrokerClient::IsInternetEnabled(bool* enabled) {
  return Call(Method::kIsInternetEnabled, std::forward_as_tuple(), enabled);
}

HResult BrokerClient::ShutdownComputer() {
  return Call(Method::kShutdownComputer, std::forward_as_tuple());
}

HResult BrokerClient::StartPolicyService() {
  return Call(Method::kStartPolicyService, std::forward_as_tuple());
}

HResult BrokerClient::StopPolicyService() {
  return Call(Method::kStopPolicyService, std::forward_as_tuple());
}

HResult BrokerClient::GetPolicyServiceStatus(ServiceStatusRecord* status) {
  return Call(Method::kGetPolicyServiceStatus, std::forward_as_tuple(), status);
}

}  // namespace vardel::component::broker

/*
 * Restarts the policy service in steps driven by a timer and works out how the run ended. OnTick
 * sends the stop, then the start once the service is seen stopped, and counts towards the last
 * query. Each way of ending goes through End, which keeps the reason for the caller and readies
 * the model for another run.
 */
#include "settings/service_progress_model.h"

namespace vardel::settings {

// Leaves failure_ and failedStep_ alone: End calls this after setting them, and the caller reads
// them afterwards.
void ServiceProgressModel::Start() {
  ticks_ = 0;
  stopIssued_ = false;
  startIssued_ = false;
  cancelled_ = false;
  stopAnswer_ = kFoldedOk;
  startAnswer_ = kFoldedOk;
}

void ServiceProgressModel::IssueStart() {
  startAnswer_ = service_.Start();
  startIssued_ = true;
}

std::optional<int> ServiceProgressModel::OnTick() {
  if (!stopIssued_) {
    stopAnswer_ = service_.Stop();  // its answer does not end the run
    stopIssued_ = true;
  }
  policy::ServiceStatusRecord status;
  const bool seen = !IsFailure(service_.Status(&status));
  if (seen && status.currentState == policy::kServiceStopped && !startIssued_) {
    IssueStart();
  } else if (cancelled_ && startIssued_ && seen &&
             status.currentState == policy::kServiceRunning) {
    // Dismissed, and the restart is done: no need to wait for the last tick.
    return End(kProgressEndRunning, RestartStep::kNone, kSOk);
  }
  // With 100 steps the 99th tick still returns no end code and the 100th goes on to the last
  // query.
  if (++ticks_ < steps_) return std::nullopt;
  // The service was never seen stopped: it may still stop, and must not stay down.
  if (!startIssued_) IssueStart();
  return EndAfterLastQuery();
}

// A running service ends the run with 1 whatever the requests answered. Otherwise the earliest
// refused request is blamed, as a refused stop can be why the later steps failed too.
int ServiceProgressModel::EndAfterLastQuery() {
  policy::ServiceStatusRecord last;
  const FoldedStatus answer = service_.Status(&last);
  if (!IsFailure(answer) && last.currentState == policy::kServiceRunning) {
    return End(kProgressEndRunning, RestartStep::kNone, kSOk);
  }
  if (IsFailure(stopAnswer_)) {
    return End(kProgressEndNotRunning, RestartStep::kStop,
               HResultFromWin32(AsWin32Error(stopAnswer_)));
  }
  if (IsFailure(startAnswer_)) {
    return End(kProgressEndNotRunning, RestartStep::kStart,
               HResultFromWin32(AsWin32Error(startAnswer_)));
  }
  return End(kProgressEndNotRunning, RestartStep::kFinalStatus,
             IsFailure(answer) ? HResultFromWin32(AsWin32Error(answer)) : kServiceNotRunning);
}

std::optional<int> ServiceProgressModel::OnEscape() {
  if (!stopIssued_) return End(kProgressEndDismissed, RestartStep::kNone, kRestartCancelled);
  cancelled_ = true;
  return std::nullopt;
}

int ServiceProgressModel::End(int endCode, RestartStep step, HResult failure) {
  failedStep_ = step;
  failure_ = failure;
  Start();
  return endCode;
}

}  // namespace vardel::settings

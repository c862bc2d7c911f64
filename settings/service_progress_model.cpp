#include "settings/service_progress_model.h"

namespace vardel::settings {

void ServiceProgressModel::Start() {
  ticks_ = 0;
  stopIssued_ = false;
  startIssued_ = false;
}

std::optional<int> ServiceProgressModel::OnTick() {
  if (!stopIssued_) {
    service_.Stop();  // its answer does not end the run
    stopIssued_ = true;
  }
  policy::ServiceStatusRecord status;
  if (service_.Status(&status) == 0 && status.currentState == policy::kServiceStopped &&
      !startIssued_) {
    service_.Start();
    startIssued_ = true;
  }
  if (++ticks_ < steps_) return std::nullopt;
  policy::ServiceStatusRecord last;
  const int32_t answer = service_.Status(&last);
  Start();
  if (answer == 0 && last.currentState == policy::kServiceRunning) {
    failure_ = kSOk;
    return kProgressEndRunning;
  }
  failure_ = answer != 0 ? HResultFromWin32(answer) : kServiceNotRunning;
  return kProgressEndNotRunning;
}

int ServiceProgressModel::OnEscape() {
  Start();
  failure_ = kRestartCancelled;
  return kProgressEndDismissed;
}

}  // namespace vardel::settings

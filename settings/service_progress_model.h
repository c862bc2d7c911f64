#pragma once
// CServiceProgressDlg's restart run: 100 ticks of 100 ms; the stop request at the first tick, the
// start request at the first tick that sees the service stopped, and the end code from one last
// status query. A last query that fails ends the run with 3: nothing says that the service runs.
#include <cstdint>
#include <optional>

#include "common/policy/policy_client.h"

namespace vardel::settings {

constexpr int kProgressEndRunning = 1;
constexpr int kProgressEndDismissed = 2;
constexpr int kProgressEndNotRunning = 3;

// ERROR_SERVICE_NOT_ACTIVE and ERROR_CANCELLED as status codes.
constexpr HResult kServiceNotRunning = static_cast<HResult>(0x80070426u);
constexpr HResult kRestartCancelled = static_cast<HResult>(0x800704C7u);

class ServiceProgressModel {
 public:
  explicit ServiceProgressModel(policy::PolicyServiceClient& service, int steps = 100)
      : service_(service), steps_(steps) {}

  // A run starts afresh: tick count 0, neither request issued.
  void Start();
  // One timer tick; the end code once the last tick has run (the timer is then to be stopped).
  std::optional<int> OnTick();
  // Esc: ends the run with 2.
  int OnEscape();
  // After a run that did not end with 1: a status code that says why (the restart was
  // dismissed, the last status query failed with its code, or the service is not running).
  HResult FailureCode() const { return failure_; }

  int ticks() const { return ticks_; }
  bool stopIssued() const { return stopIssued_; }
  bool startIssued() const { return startIssued_; }

 private:
  policy::PolicyServiceClient& service_;
  int steps_;
  int ticks_ = 0;
  bool stopIssued_ = false;
  bool startIssued_ = false;
  HResult failure_ = kSOk;
};

}  // namespace vardel::settings

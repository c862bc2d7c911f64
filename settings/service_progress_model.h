#pragma once
// CServiceProgressDlg's restart run: 100 ticks of 100 ms; the stop request at the first tick, the
// start request at the first tick that sees the service stopped, and the end code from one last
// status query. A last query that fails ends the run with 3: nothing says that the service runs.
//
// Once the stop request went out the start request always follows: Esc (or the close box) then
// no longer ends the run but lets it finish the restart, ending as soon as the service is seen
// running again after its start; a run that reaches its last tick without having seen the
// service stopped sends the start there. Only Esc before the first tick ends with 2, with
// nothing sent.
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

// The step of the restart that a run ending with 3 blames: the first one that failed.
enum class RestartStep {
  kNone,
  kStop,         // the stop request was refused
  kStart,        // the start request was refused
  kFinalStatus,  // the last status query failed, or says the service does not run
};

class ServiceProgressModel {
 public:
  explicit ServiceProgressModel(policy::PolicyServiceClient& service, int steps = 100)
      : service_(service), steps_(steps) {}

  // A run starts afresh: tick count 0, neither request issued.
  void Start();
  // One timer tick; the end code once the run is over (the timer is then to be stopped).
  std::optional<int> OnTick();
  // Esc or the close box: before the stop request the run ends with 2; after it the run goes
  // on until the restart is finished (no end code yet).
  std::optional<int> OnEscape();
  // The stop request went out and the run has not ended: the dialog must not go away without
  // finishing it.
  bool RestartUnderWay() const { return stopIssued_; }

  // After a run that did not end with 1: a status code that says why (ERROR_CANCELLED for Esc
  // before the stop, the failing request's or status query's code, or ERROR_SERVICE_NOT_ACTIVE)
  // and the step it belongs to.
  HResult FailureCode() const { return failure_; }
  RestartStep FailedStep() const { return failedStep_; }

  int ticks() const { return ticks_; }
  bool stopIssued() const { return stopIssued_; }
  bool startIssued() const { return startIssued_; }
  bool cancelled() const { return cancelled_; }

 private:
  void IssueStart();
  int End(int endCode, RestartStep step, HResult failure);
  int EndAfterLastQuery();

  policy::PolicyServiceClient& service_;
  int steps_;
  int ticks_ = 0;
  bool stopIssued_ = false;
  bool startIssued_ = false;
  bool cancelled_ = false;
  FoldedStatus stopAnswer_ = kFoldedOk;
  FoldedStatus startAnswer_ = kFoldedOk;
  HResult failure_ = kSOk;
  RestartStep failedStep_ = RestartStep::kNone;
};

}  // namespace vardel::settings

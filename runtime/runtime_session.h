#pragma once
// RuntimeSession: what the runtime's hidden window and its lock dialogs share for their access
// to the policy component, made once by the program's entry from the clock, the machine and the
// component factory it made: the tick loop with its usage tracker (this computer's account and
// its counting, on the hidden window's connection) and the connections of the lock dialogs.
//
// A lock dialog runs on a thread of its own and gets a connection of its own from the session,
// released with the dialog: a password proven on a connection opens that connection's writes
// for a while, and the hidden window's connection, which lasts as long as the runtime, must
// never hold a parent's proof.
#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/policy/policy_client.h"
#include "runtime/tick_loop.h"

namespace vardel::runtime {

class RuntimeSession {
 public:
  RuntimeSession(policy::ComponentFactory& factory, Clock& clock, Machine& machine)
      : factory_(factory), clock_(clock), machine_(machine), loop_(factory, clock, machine) {}
  RuntimeSession(const RuntimeSession&) = delete;
  RuntimeSession& operator=(const RuntimeSession&) = delete;

  Clock& clock() { return clock_; }
  Machine& machine() { return machine_; }
  TickLoop& loop() { return loop_; }
  UsageTracker& tracker() { return loop_.tracker(); }

  // A lock dialog's connection: a component instance of its own for the client, made on the
  // calling thread.
  HResult OpenDialogConnection(policy::PolicyClient* client) { return client->Create(factory_); }
  // Starts the policy service through an instance made and released for it; not reported.
  FoldedStatus StartService() { return policy::StartPolicyServiceOnce(factory_); }
  // The service's state and controls for the start-up check, through an instance of its own.
  FoldedStatus OpenServiceClient(policy::PolicyServiceClient* service) {
    return service->Create(factory_);
  }
  // Ends the hidden window's connection (before COM goes).
  void Close() { loop_.tracker().client().Release(); }

 private:
  policy::ComponentFactory& factory_;
  Clock& clock_;
  Machine& machine_;
  TickLoop loop_;
};

}  // namespace vardel::runtime

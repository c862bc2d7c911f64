#pragma once
// What the policy service does, apart from the service control manager's plumbing
// (component/win32/policy_service_main.cpp): it applies the Internet-off state through the
// network filter and keeps it across restarts, and it runs the clock check when the system
// time changes (and once a minute), so that a change is in the store even while no program
// runs.
#include <cstdint>
#include <mutex>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "component/engine.h"
#include "component/seams.h"

namespace vardel::component {

// The service's custom controls (128-255 are for services' own use).
constexpr uint32_t kControlDisableInternet = 200;
constexpr uint32_t kControlEnableInternet = 201;
// Asked by the component's ShutdownComputer: the service (LocalSystem) forces the shutdown, only
// while a Shutdown lock is due (ShutdownIsDue): interactive users may send the service's
// controls, and no other user's work may be ended on a child's say.
constexpr uint32_t kControlShutdown = 202;

// What the control handler answers the service control manager for a control's result (the
// sender's ControlService fails with it as its last error): 0 for success, the Win32 error of a
// FACILITY_WIN32 HRESULT, ERROR_INTERNAL_ERROR for any other failure (a WFP FWP_E_* code, say,
// has no Win32 meaning).
uint32_t ControlResultToWin32(HResult hr);

class PolicyServiceCore {
 public:
  // With a clock and this computer's name the core judges "Internet on" (see OnControl);
  // without them it obeys every control.
  PolicyServiceCore(NetworkFilter* filter, InternetStateStore* state, Engine* engine,
                    Clock* clock = nullptr, Machine* machine = nullptr,
                    ForcedShutdown* shutdown = nullptr)
      : filter_(filter), state_(state), engine_(engine), clock_(clock), machine_(machine),
        shutdown_(shutdown) {}

  // At start: the filters are made to match the state kept (blocked stays blocked, also after
  // a reboot; "on" removes any filters of ours left behind), and the clock is checked.
  HResult OnStart();
  // A custom control; codes other than the three above answer E_NOTIMPL. When the new state
  // cannot be kept, the filter change is undone and the write's failure answered. "Internet
  // on" is refused with E_ACCESSDENIED while RefusesInternetOn holds, the shutdown unless
  // ShutdownIsDue.
  HResult OnControl(uint32_t control);
  // This computer's account is in Shutdown mode and locked out by its limits now. False without
  // a clock, a machine or an account, or with a store that cannot be read.
  bool ShutdownIsDue();
  // This computer's account is in Internet Off mode and locked out by its limits now
  // (policy::IsLockedOutNow, the runtime's own rules): the network stays off until the limits
  // give time again (a new day's allowance, the end of the non-use window, a parent's grant).
  // Shutdown mode refuses nothing: there the network is never left off. No account, or a
  // store that cannot be read, refuses nothing either.
  bool RefusesInternetOn();
  // On a system time change and once a minute.
  HResult OnTimeChange();
  // The Internet state the service keeps (off: its filters block), as the component reads it.
  HResult InternetOff(bool* off);

 private:
  std::mutex mutex_;  // controls arrive on the dispatcher thread, ticks on the service's
  NetworkFilter* filter_;
  InternetStateStore* state_;
  Engine* engine_;
  Clock* clock_;
  Machine* machine_;
  ForcedShutdown* shutdown_;
};

}  // namespace vardel::component

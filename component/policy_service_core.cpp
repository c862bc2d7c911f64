#include "component/policy_service_core.h"

#include "common/policy/limit_rules.h"

namespace vardel::component {

uint32_t ControlResultToWin32(HResult hr) {
  if (Succeeded(hr)) return 0;
  const uint32_t bits = static_cast<uint32_t>(hr);
  const uint32_t error = bits & 0xFFFFu;
  return (bits & 0xFFFF0000u) == 0x80070000u && error != 0 ? error : static_cast<uint32_t>(kErrorInternalError);
}

HResult PolicyServiceCore::OnStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool off = false;
  HResult hr = state_->ReadOff(&off);
  // Both directions: filters left behind while the state says "on" (a state write that failed,
  // a state value deleted) are removed; Unblock of nothing is a success.
  if (Succeeded(hr)) hr = off ? filter_->Block() : filter_->Unblock();
  int32_t status = 0;
  if (engine_) engine_->GetClockStatus(&status);  // a store problem must not stop the service
  return hr;
}

HResult PolicyServiceCore::OnControl(uint32_t control) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (control == kControlShutdown) {
    if (!shutdown_) return kENotImpl;
    return ShutdownIsDue() ? shutdown_->Shutdown() : kEAccessDenied;
  }
  if (control != kControlDisableInternet && control != kControlEnableInternet) return kENotImpl;
  const bool off = control == kControlDisableInternet;
  if (!off && RefusesInternetOn()) return kEAccessDenied;
  const HResult hr = off ? filter_->Block() : filter_->Unblock();
  if (Failed(hr)) return hr;
  const HResult written = state_->WriteOff(off);
  // A state that cannot be kept is not applied either: otherwise the filters would outlive
  // what OnStart and the programs know of them.
  if (Failed(written)) off ? filter_->Unblock() : filter_->Block();
  return written;
}

bool PolicyServiceCore::ShutdownIsDue() {
  return engine_ && clock_ && machine_ &&
         policy::LockIsDueNow(*engine_, *clock_, *machine_, policy::kLockShutdown);
}

bool PolicyServiceCore::RefusesInternetOn() {
  return engine_ && clock_ && machine_ &&
         policy::LockIsDueNow(*engine_, *clock_, *machine_, policy::kLockInternetOff);
}

HResult PolicyServiceCore::OnTimeChange() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!engine_) return kSOk;
  int32_t status = 0;
  return engine_->GetClockStatus(&status);
}

HResult PolicyServiceCore::InternetOff(bool* off) {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_->ReadOff(off);
}

}  // namespace vardel::component

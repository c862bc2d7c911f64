#include "component/policy_service_core.h"

namespace vardel::component {

HResult PolicyServiceCore::OnStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool off = false;
  HResult hr = state_->ReadOff(&off);
  if (Succeeded(hr)) hr = off ? filter_->Block() : kSOk;
  int32_t status = 0;
  if (engine_) engine_->GetClockStatus(&status);  // a store problem must not stop the service
  return hr;
}

HResult PolicyServiceCore::OnControl(uint32_t control) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (control != kControlDisableInternet && control != kControlEnableInternet) return kENotImpl;
  const bool off = control == kControlDisableInternet;
  const HResult hr = off ? filter_->Block() : filter_->Unblock();
  if (Failed(hr)) return hr;
  return state_->WriteOff(off);
}

HResult PolicyServiceCore::OnTimeChange() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!engine_) return kSOk;
  int32_t status = 0;
  return engine_->GetClockStatus(&status);
}

}  // namespace vardel::component

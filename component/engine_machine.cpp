// The engine's machine actions and service controls, through its ports.
#include "component/engine.h"

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

HResult Engine::EnableInternet() {
  // The port is optional: without one the call reports kENotImpl, otherwise the port's own result
  // goes back unchanged.
  return env_.osActions ? env_.osActions->SetInternetEnabled(true) : kENotImpl;
}
HResult Engine::DisableInternet() {
  return env_.osActions ? env_.osActions->SetInternetEnabled(false) : kENotImpl;
}
HResult Engine::IsInternetEnabled(bool* enabled) {
  // The pointer is checked before the port, so null gives kEInvalidArg even where no port is set.
  if (!enabled) return kEInvalidArg;
  return env_.osActions ? env_.osActions->IsInternetEnabled(enabled) : kENotImpl;
}
HResult Engine::ShutdownComputer() {
  return env_.osActions ? env_.osActions->Shutdown() : kENotImpl;
}
HResult Engine::StartPolicyService() { return env_.service ? env_.service->Start() : kENotImpl; }
HResult Engine::StopPolicyService() { return env_.service ? env_.service->Stop() : kENotImpl; }
HResult Engine::GetPolicyServiceStatus(policy::ServiceStatusRecord* status) {
  if (!status) return kEInvalidArg;
  // Without a service port the caller's record is left unwritten, so it may be read only after
  // success.
  return env_.service ? env_.service->Query(status) : kENotImpl;
}

}  // namespace vardel::component

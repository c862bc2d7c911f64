// The keeper's timing in the service's test build (VardelPolicyServiceTest), which keeps
// WickmereTest, the runtime's test build that beats every 5 seconds: four beats missed (20 s) are
// a frozen runtime, where the product waits for three of its 30-second beats. The rest is the
// product's. Chosen when the service is linked; no switch, file or registry value changes it.
#include "component/win32/runtime_keeper_service.h"

namespace vardel::component::win {

KeeperTiming ServiceKeeperTiming() {
  KeeperTiming timing;
  timing.freezeMs = 20000;
  return timing;
}

}  // namespace vardel::component::win

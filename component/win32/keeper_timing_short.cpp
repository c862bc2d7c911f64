// The keeper's timing in the service's test builds: VARDEL_KEEPER_FREEZE_MS of silence is a
// frozen runtime, where the product waits for three of the runtime's 30-second beats (90 s).
// VardelPolicyServiceTest takes 20 s (four beats of WickmereTest, which beats every 5 s); the
// keeper's own test build 6 s (its stand-in beats every second). The rest is the product's.
// Chosen when each is built; no switch, file or registry value changes it, and no package
// installs the keeper's test build.
#include "component/win32/runtime_keeper_service.h"

namespace vardel::component::win {

KeeperTiming ServiceKeeperTiming() {
  KeeperTiming timing;
  timing.freezeMs = VARDEL_KEEPER_FREEZE_MS;
  return timing;
}

}  // namespace vardel::component::win

// The keeper's timing in the keeper test's own build of the policy service (keeper_test_service,
// built and run by that test only, never installed by a package): 6 s of silence is a frozen
// runtime, so that the test's stand-in, which beats every second, shows it without the
// product's 90 s. The rest is the product's.
#include "component/win32/runtime_keeper_service.h"

namespace vardel::component::win {

KeeperTiming ServiceKeeperTiming() {
  KeeperTiming timing;
  timing.freezeMs = 6000;
  return timing;
}

}  // namespace vardel::component::win

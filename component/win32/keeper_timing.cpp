// The keeper's timing in the product: the defaults of
// KeeperTiming (component/runtime_keeper.h). No switch, file or registry value changes it.
#include "component/win32/runtime_keeper_service.h"

namespace vardel::component::win {

KeeperTiming ServiceKeeperTiming() { return KeeperTiming(); }

}  // namespace vardel::component::win

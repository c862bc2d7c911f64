// The product's periods: a 30-second beat and the lock's 2-minute countdown.
#include "runtime/win32/runtime_timing.h"

#include "runtime/lock_dialog_model.h"
#include "runtime/usage_tracker.h"

namespace vardel::runtime::win {

RuntimeTiming ProgramTiming() {
  return {static_cast<uint32_t>(kTickSeconds) * 1000, kLockPhaseSeconds};
}

}  // namespace vardel::runtime::win

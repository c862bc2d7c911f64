// The test flavour's periods (WickmereTest only; the product links runtime_timing.cpp): a
// 5-second beat and a 20-second usage lock countdown. Minutes are still counted by the clock, so
// a minute of use is a minute here too; only the waits for a beat and for the countdown shrink.
#include "runtime/win32/runtime_timing.h"

namespace vardel::runtime::win {

RuntimeTiming ProgramTiming() { return {5000, 20}; }

}  // namespace vardel::runtime::win

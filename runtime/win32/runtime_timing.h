#pragma once
// The runtime's periods: how often it counts and beats, and how long the usage lock's countdown
// runs. The product's are in runtime_timing.cpp; WickmereTest links runtime_timing_short.cpp
// instead, so that its Windows tests wait seconds where the product waits minutes. The choice is
// made when the program is linked: no switch, file or registry value changes it.
#include <cstdint>

namespace vardel::runtime::win {

struct RuntimeTiming {
  uint32_t beatMs;           // the accounting beat (and the beat to the policy service)
  int64_t lockPhaseSeconds;  // the usage lock's countdown
};

RuntimeTiming ProgramTiming();

}  // namespace vardel::runtime::win

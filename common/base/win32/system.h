#pragma once
// The real Clock and Machine of a Windows process.
#include "common/base/clock.h"
#include "common/base/machine.h"

namespace vardel::win {

class SystemClock : public CrtClock {
 public:
  SysTime LocalNow() override;  // GetLocalTime
};

class SystemMachine : public Machine {
 public:
  bool ComputerName(WString* name) override;  // GetComputerNameW, 260 units
  Win32Error LastError() override;
};

}  // namespace vardel::win

#pragma once
// The Machine port: this computer's name, asked the way GetComputerNameW answers.
#include <cstdint>

#include "common/base/status.h"
#include "common/base/text.h"

namespace vardel {

class Machine {
 public:
  virtual ~Machine() = default;
  // Fills name (at most 260 UTF-16 units) and answers true, or answers false and leaves the
  // reason to LastError().
  virtual bool ComputerName(WString* name) = 0;
  // The thread's last Win32 error number after a failed call.
  virtual Win32Error LastError() = 0;
};

}  // namespace vardel

#pragma once
// The settings program's single-instance guard: a named 4-byte page-file mapping that holds the
// running copy's main window handle.
#include <windows.h>

#include "common/base/win32/raii.h"

namespace vardel::settings::win {

class InstanceMapping {
 public:
  // When a mapping of this name exists, another copy runs: its window (when the stored handle
  // still names one) is restored, brought to the top and made the foreground window, and the
  // answer is true (this process ends with 0). Otherwise the mapping is created holding 0 and
  // kept until this object goes; when it cannot be created the program runs unguarded.
  bool AnotherCopyRuns(const wchar_t* name);
  // Written once the main window exists.
  void Publish(HWND window);
  bool Guarding() const { return static_cast<bool>(mapping_); }

 private:
  vardel::win::UniqueHandle mapping_;
};

// Restores window (also from minimized), brings it to the top and gives it the foreground.
void BringForward(HWND window);

}  // namespace vardel::settings::win

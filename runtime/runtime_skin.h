#pragma once
// The runtime's images for each skin: every per-theme and per-backdrop choice of its windows,
// written once here (the ones its message dialog shares are ui::kRuntimeImages).
#include "common/ui/skin.h"

namespace vardel::runtime {

// The notification-area icon: the runtime's icon in the theme's colour (148 without a theme).
int TrayIconImage(const ui::Skin& skin);

// The lock dialogs' pill buttons: none without a theme (the system's buttons show).
struct LockButtonImages {
  bool shown = false;
  int hover = 0;  // black is transparent
  int face = 0;   // white is transparent
};
LockButtonImages LockButtons(const ui::Skin& skin);

}  // namespace vardel::runtime

/*
 * Chooses image ids for the tray icon and lock buttons from the skin's theme and backdrop.
 */
#include "runtime/runtime_skin.h"

#include "resources/runtime/resource_ids.h"

namespace vardel::runtime {

int TrayIconImage(const ui::Skin& skin) {
  static const int icons[4] = {WICKMERE_IDI_APP, WICKMERE_IDI_APP_ORANGE, WICKMERE_IDI_APP_GREEN,
                               WICKMERE_IDI_APP_RED};
  return skin.Pick(icons);
}

LockButtonImages LockButtons(const ui::Skin& skin) {
  // Without a theme, shown stays false and both ids stay 0.
  if (!skin.Themed()) return {};
  return {true, skin.Pick(ui::kRuntimeImages.buttonHover),
          skin.Dark() ? ui::kRuntimeImages.faceDark : ui::kRuntimeImages.faceLight};
}

}  // namespace vardel::runtime

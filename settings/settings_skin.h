#pragma once
// The settings program's images for each skin: every per-theme and per-backdrop choice of its
// windows, written once here (the ones its message dialog shares are ui::kSettingsImages).
#include <cstdint>

#include "common/ui/skin.h"

namespace vardel::settings {

int WindowIcon(const ui::Skin& skin);        // 184, 185, 150, 198
int MainBackground(const ui::Skin& skin);    // 166 ... 216
int ButtonHoverImage(const ui::Skin& skin);  // 170, 163, 171, 193
int ButtonFaceImage(const ui::Skin& skin);   // 162 dark, 199 light
struct PadlockImages {
  int normal, hover;
  uint32_t transparent;  // of the normal image
};
PadlockImages Padlock(const ui::Skin& skin, bool lockedLook);

int PageBackground(const ui::Skin& skin);
// The page's switches: grey (off, or not editable) and in the theme's colour (on).
int NeutralSwitchImage(const ui::Skin& skin);
int ColouredSwitchImage(const ui::Skin& skin);

// The password dialog: the message dialog's background, the window's hover image, the white
// face on either backdrop.
int PasswordBackground(const ui::Skin& skin);
int PasswordButtonFace();

}  // namespace vardel::settings

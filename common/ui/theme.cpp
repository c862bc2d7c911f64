/*
 * Turns stored theme values into usable ones and maps a theme to its accent colour.
 */
#include "common/ui/theme.h"

namespace vardel::ui {

int ThemeColorOrDefault(HResult readStatus, uint32_t value) {
  // Only 4 is replaced: a stored 7 comes back as 7, which IsThemed rejects and AccentColor paints
  // blue.
  if (Failed(readStatus) || value == 4) return kThemeBlue;
  return static_cast<int>(value);
}

int ThemeBackdropOrDefault(HResult readStatus, uint32_t value) {
  if (Failed(readStatus) || value == 2) return kBackdropLight;
  return static_cast<int>(value);
}

uint32_t AccentColor(int themeColor, bool controlsEnabled) {
  if (!controlsEnabled) return kDisabledGrey;
  switch (themeColor) {
    case kThemeOrange: return Rgb(255, 100, 0);
    case kThemeGreen: return Rgb(0, 200, 0);
    case kThemeRed: return Rgb(255, 0, 0);
    default: return Rgb(0, 110, 255);
  }
}

}  // namespace vardel::ui

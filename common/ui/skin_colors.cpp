/*
 * Holds the text shades of the themes; a theme outside 0..3 falls to the default case and takes
 * blue.
 */
#include "common/ui/skin_colors.h"

namespace vardel::ui {

uint32_t TitleTextColor(int themeColor, int themeBackdrop) {
  const bool dark = IsDarkBackdrop(themeBackdrop);
  switch (themeColor) {
    case kThemeOrange: return dark ? Rgb(255, 140, 60) : Rgb(194, 72, 0);
    case kThemeGreen: return dark ? Rgb(40, 200, 40) : Rgb(0, 122, 0);
    case kThemeRed: return dark ? Rgb(255, 96, 96) : Rgb(204, 0, 0);
    default: return dark ? Rgb(90, 160, 255) : Rgb(0, 88, 214);
  }
}

// Green, for example, gives Rgb(0, 122, 0) here on either backdrop.
uint32_t HeaderButtonColor(int themeColor) { return TitleTextColor(themeColor, kBackdropLight); }

}  // namespace vardel::ui

#pragma once
// The colours the programs draw their texts in, over the skins' images and backdrops (the
// images themselves are drawn from resources/bitmaps.table). The contrast test
// (tests/native/ui/contrast_test.cpp) checks every one against the image it is drawn on.
#include <cstdint>

#include "common/ui/theme.h"

namespace vardel::ui {

// Texts over the coloured and dark images: the pill buttons, the lock dialogs' captions and
// countdown, the message dialog's text, the password dialog's labels.
constexpr uint32_t kTextOnImage = Rgb(255, 255, 255);
// A disabled pill button's label: lighter than the face, dimmer than an enabled label.
constexpr uint32_t kDisabledButtonText = Rgb(196, 200, 208);

// The small labels of the settings window and its page (hint, lock mode, slider ends, captions).
constexpr uint32_t LabelTextColor(int themeBackdrop) {
  return IsDarkBackdrop(themeBackdrop) ? Rgb(170, 174, 184) : Rgb(88, 92, 102);
}

// The page's titles: the theme's hue, darker on the light backdrop and lighter on the dark one
// (the accent itself is too light for text on white and too dark on the dark backdrop).
uint32_t TitleTextColor(int themeColor, int themeBackdrop);
// The settings window's usage history button on its coloured header: filled with this deep
// shade of the theme under white text (the header's own colours are too light for it), and
// white with text of this shade while pressed.
uint32_t HeaderButtonColor(int themeColor);

// Windows' high-contrast mode: the programs draw with the user's system colours instead of the
// skins (no background images, no skin colours). What each kind of drawing takes then, as the
// platform's system colour numbers (GetSysColor).
struct HighContrastColors {
  int backdrop = 5;       // the window colour: dialog and page backgrounds
  int text = 8;           // the window text colour: labels, titles, captions
  int disabledText = 17;  // the grey text colour
  int buttonFace = 15;    // buttons with a text: a system push button
  int buttonText = 18;
  int accent = 13;        // the highlight colour: slider thumbs, frames of image-only buttons
};
inline constexpr HighContrastColors kHighContrast{};

// The combo box's field and list on the dark backdrop.
constexpr uint32_t kDarkFieldText = Rgb(230, 230, 235);
constexpr uint32_t kDarkFieldBackground = Rgb(52, 54, 66);

}  // namespace vardel::ui

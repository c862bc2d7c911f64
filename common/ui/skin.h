#pragma once
// Skin: the look a program's windows share, the theme colour and the backdrop, read once by the
// program's entry (ui::win::CurrentSkin; the settings window reads it again when the shared
// settings change) and handed to every window. The windows ask it for their colours and, through
// their program's tables (settings/settings_skin.h, runtime/runtime_skin.h, and ProgramImages
// below for the images the message dialog shares), for their images; theme.h and skin_colors.h
// stay the tables of the colours.
#include <cstdint>

#include "common/ui/skin_colors.h"
#include "common/ui/theme.h"

namespace vardel::ui {

class Skin {
 public:
  // The defaults: blue on the light backdrop.
  constexpr Skin() = default;
  constexpr Skin(int themeColor, int themeBackdrop) : color_(themeColor), backdrop_(themeBackdrop) {}

  constexpr int themeColor() const { return color_; }
  constexpr int themeBackdrop() const { return backdrop_; }
  // A colour outside 0..3 is no theme: the windows that can show none leave their images out.
  constexpr bool Themed() const { return IsThemed(color_); }
  // The theme whose images show: its own, or blue without one.
  constexpr int ImageTheme() const { return ThemeOrBlue(color_); }
  constexpr bool Dark() const { return IsDarkBackdrop(backdrop_); }

  // The entry of a table per theme (blue, orange, green, red) for the theme whose images show.
  constexpr int Pick(const int (&byTheme)[4]) const { return byTheme[ImageTheme()]; }
  // The same from the table of this backdrop.
  constexpr int Pick(const int (&dark)[4], const int (&light)[4]) const {
    return Dark() ? Pick(dark) : Pick(light);
  }

  uint32_t Accent(bool controlsEnabled) const { return AccentColor(color_, controlsEnabled); }
  constexpr uint32_t LabelText() const { return LabelTextColor(backdrop_); }
  uint32_t TitleText() const { return TitleTextColor(color_, backdrop_); }
  uint32_t HeaderButton() const { return HeaderButtonColor(color_); }

  friend constexpr bool operator==(const Skin& a, const Skin& b) {
    return a.color_ == b.color_ && a.backdrop_ == b.backdrop_;
  }

 private:
  int color_ = kThemeBlue;
  int backdrop_ = kBackdropLight;
};

// The images a program shows both in its message dialog and in its other windows (the numbers
// differ between the programs, the message dialog serves both).
struct ProgramImages {
  int messageBackground[4];  // per theme: the message dialog's, also the settings password dialog's
  int buttonHover[4];        // per theme: a pill button under the pointer
  int faceLight;             // a pill button's white face
  int faceDark;              // its face on the dark backdrop
};
extern const ProgramImages kRuntimeImages;
extern const ProgramImages kSettingsImages;

}  // namespace vardel::ui

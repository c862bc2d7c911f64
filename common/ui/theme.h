#pragma once
// Theme colour and backdrop: defaults applied after reading, accent colours.
#include <cstdint>

#include "common/base/status.h"
#include "common/base/window_messages.h"  // kWmSettingsChanged, posted by the watcher

namespace vardel::ui {

constexpr int kThemeBlue = 0;
constexpr int kThemeOrange = 1;
constexpr int kThemeGreen = 2;
constexpr int kThemeRed = 3;

constexpr int kBackdropDark = 0;
constexpr int kBackdropLight = 1;

// Value the number readers preset their output to.
constexpr uint32_t kUnreadThemeValue = 4;

// Color read with this status: 0 when the read failed or the value is 4, else the value (which
// may lie outside 0..3: no theme).
int ThemeColorOrDefault(HResult readStatus, uint32_t value);
// Bg read with this status: 1 when the read failed or the value is 2, else the value.
int ThemeBackdropOrDefault(HResult readStatus, uint32_t value);

constexpr bool IsThemed(int themeColor) { return themeColor >= 0 && themeColor <= 3; }
// The theme whose images a window shows: its own, or blue for one outside 0..3.
constexpr int ThemeOrBlue(int themeColor) { return IsThemed(themeColor) ? themeColor : kThemeBlue; }
constexpr bool IsDarkBackdrop(int themeBackdrop) { return themeBackdrop == 0; }

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

constexpr uint32_t kDisabledGrey = Rgb(125, 125, 125);  // 0x007D7D7D

// The accent colour of the theme as a COLORREF; grey while the controls are disabled. A theme
// outside 0..3 takes the blue of the default theme.
uint32_t AccentColor(int themeColor, bool controlsEnabled);

}  // namespace vardel::ui

#pragma once
// Windows' high-contrast mode, as the kit's drawing asks for it each time it draws: while it is
// on, dialogs, labels, buttons and sliders draw with the system colours that
// ui::kHighContrast names instead of their skins. A dialog repaints itself and its children when
// the mode or the system colours change (WM_SETTINGCHANGE, WM_SYSCOLORCHANGE).
#include <windows.h>

namespace vardel::kit {

bool HighContrastOn();
// The system colour of one of ui::kHighContrast's members.
COLORREF HighContrastColor(int systemColor);
// Whether the scheme's window colour is light (a white scheme): the skins' white glyphs (the
// caption buttons') need a dark ground there.
bool HighContrastBackdropIsLight();

// Wine keeps no high-contrast mode (SPI_SETHIGHCONTRAST fails, SPI_GETHIGHCONTRAST always says
// off), so its tests force the answer: 1 on, 0 off, -1 (the default) the system's.
void ForceHighContrast(int mode);

}  // namespace vardel::kit

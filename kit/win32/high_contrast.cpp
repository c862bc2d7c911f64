/*
 * Reads a forced mode first and the system's setting second, and asks Windows afresh at each call,
 * so a changed scheme shows at the next drawing.
 */
#include "kit/win32/high_contrast.h"

#include <atomic>

#include "common/ui/skin_colors.h"

namespace vardel::kit {
namespace {
std::atomic<int> gForced{-1};  // set by a test's thread, read by the window's
}

bool HighContrastOn() {
  const int forced = gForced.load();
  if (forced >= 0) return forced == 1;
  HIGHCONTRASTW state = {};
  state.cbSize = sizeof state;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof state, &state, 0) != FALSE &&
         (state.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

COLORREF HighContrastColor(int systemColor) { return GetSysColor(systemColor); }

bool HighContrastBackdropIsLight() {
  const COLORREF c = HighContrastColor(ui::kHighContrast.backdrop);
  // Integer luma with weights that sum to 1000: white gives 255000, above the 128000 threshold,
  // and black gives 0.
  return 299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c) > 128 * 1000;
}

void ForceHighContrast(int mode) { gForced.store(mode); }

}  // namespace vardel::kit

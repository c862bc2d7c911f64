#pragma once
// CMySliderControl: a trackbar whose thumb and channel the kit draws through the custom-draw
// notification its parent hands on (OnCustomDraw): the thumb an octagon in the slider's colour,
// the channel a sunken edge over the parent's background, which is captured once and kept, so
// the skin shows through and a repaint never asks the parent to draw. Tick marks are the
// trackbar's own. The control never erases its background.
#include <windows.h>
#include <commctrl.h>

#include "common/base/win32/raii.h"

namespace vardel::kit {

class CMySliderControl {
 public:
  CMySliderControl() = default;
  CMySliderControl(const CMySliderControl&) = delete;
  CMySliderControl& operator=(const CMySliderControl&) = delete;
  ~CMySliderControl();

  bool SubclassDlgItem(HWND dialog, int id);
  HWND Hwnd() const { return hwnd_; }

  // The thumb's colour: first normally, second while it is dragged. 0 means the system's
  // button-face colour (first) or button-highlight colour (second).
  void SetColors(COLORREF first, COLORREF second);
  // Drops the kept background (the parent's skin changed); the next paint captures it again.
  void ResetBackground();

  // The answer to the NM_CUSTOMDRAW notification the parent received from this control.
  LRESULT OnCustomDraw(const NMCUSTOMDRAW& draw);

  // The octagon of a thumb rectangle, in drawing order.
  static void ThumbOutline(const RECT& thumb, POINT points[8]);

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data);
  void DrawThumb(const NMCUSTOMDRAW& draw) const;
  void DrawChannel(const NMCUSTOMDRAW& draw);

  HWND hwnd_ = nullptr;
  COLORREF first_ = 0;
  COLORREF second_ = 0;
  vardel::win::UniqueHBitmap kept_;  // the parent's background under the control
  SIZE keptSize_ = {0, 0};
};

}  // namespace vardel::kit

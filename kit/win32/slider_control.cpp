/*
 * Answers a trackbar's custom-draw stages, drawing the thumb and channel itself and leaving the
 * rest to the control. The parent has to pass each notification to OnCustomDraw and return its
 * result, or the system's look remains. DrawChannel works from a kept picture of the parent's
 * background, which it takes again after a size change or ResetBackground. The object does not own
 * the window; the subclass ties them until either one ends.
 */
#include "kit/win32/slider_control.h"

#include "common/ui/skin_colors.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/high_contrast.h"

namespace vardel::kit {

CMySliderControl::~CMySliderControl() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Procedure and id together name a subclass, so the 1 must match the one given in
    // SubclassDlgItem.
    RemoveWindowSubclass(hwnd_, &CMySliderControl::SubclassProc, 1);
  }
}

bool CMySliderControl::SubclassDlgItem(HWND dialog, int id) {
  HWND slider = GetDlgItem(dialog, id);
  if (slider == nullptr) return false;
  hwnd_ = slider;
  SetWindowSubclass(slider, &CMySliderControl::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
  return true;
}

void CMySliderControl::SetColors(COLORREF first, COLORREF second) {
  first_ = first;
  second_ = second;
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CMySliderControl::ResetBackground() {
  kept_.reset();
  keptSize_ = {0, 0};
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, FALSE);
}

// Runs from the top left down the left side, along the bottom and up the right. The right side
// stays three pixels inside the rectangle's edge: left 10, top 0, right 21, bottom 20 give (12,0),
// (10,2), (10,17), (12,19), (16,19), (18,17), (18,2), (16,0).
void CMySliderControl::ThumbOutline(const RECT& t, POINT p[8]) {
  const LONG l = t.left, r = t.right, top = t.top, b = t.bottom;
  p[0] = {l + 2, top};
  p[1] = {l, top + 2};
  p[2] = {l, b - 3};
  p[3] = {l + 2, b - 1};
  p[4] = {r - 5, b - 1};
  p[5] = {r - 3, b - 3};
  p[6] = {r - 3, top + 2};
  p[7] = {r - 5, top};
}

LRESULT CMySliderControl::OnCustomDraw(const NMCUSTOMDRAW& draw) {
  switch (draw.dwDrawStage) {
    case CDDS_PREPAINT:
      // Without this answer the trackbar sends no notifications for its single parts, and the
      // cases below would not be reached.
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      if (draw.dwItemSpec == TBCD_THUMB) {
        DrawThumb(draw);
        return CDRF_SKIPDEFAULT;
      }
      if (draw.dwItemSpec == TBCD_CHANNEL && !HighContrastOn()) {  // else the system's
        DrawChannel(draw);
        return CDRF_SKIPDEFAULT;
      }
      return CDRF_DODEFAULT;  // the tick marks
    default:
      return CDRF_DODEFAULT;
  }
}

void CMySliderControl::DrawThumb(const NMCUSTOMDRAW& draw) const {
  const bool dragged = (draw.uItemState & CDIS_SELECTED) != 0;
  COLORREF colour = dragged ? second_ : first_;
  // Since 0 selects the system colour, pure black cannot be chosen as a thumb colour.
  if (colour == 0) colour = GetSysColor(dragged ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE);
  if (HighContrastOn()) {
    colour = HighContrastColor(IsWindowEnabled(hwnd_) ? ui::kHighContrast.accent
                                                      : ui::kHighContrast.disabledText);
  }
  POINT points[8];
  ThumbOutline(draw.rc, points);
  // Restoring the DC takes the brush out of it before the brush is deleted at the end of the
  // function.
  const int saved = SaveDC(draw.hdc);
  const vardel::win::UniqueHBrush brush(CreateSolidBrush(colour));
  SelectObject(draw.hdc, brush.get());
  // Fills with the brush, outlines with the pen already in the DC and closes the shape from the
  // last point to the first.
  Polygon(draw.hdc, points, 8);
  RestoreDC(draw.hdc, saved);
}

void CMySliderControl::DrawChannel(const NMCUSTOMDRAW& draw) {
  HDC dc = draw.hdc;
  RECT client;
  GetClientRect(hwnd_, &client);
  const int w = client.right, h = client.bottom;
  if (!kept_ || keptSize_.cx != w || keptSize_.cy != h) {
    // Captured once: the parent's background under the control.
    kept_.reset(CreateCompatibleBitmap(dc, w, h));
    keptSize_ = {w, h};
    const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
    const vardel::win::SelectedObject selected(memory.get(), kept_.get());
    PaintParentBackground(hwnd_, memory.get());
  }
  const vardel::win::UniqueHdc saved(CreateCompatibleDC(dc));
  const vardel::win::UniqueHBitmap content(CreateCompatibleBitmap(dc, w, h));
  const vardel::win::UniqueHdc keptDc(CreateCompatibleDC(dc));
  if (saved && content && keptDc) {
    const vardel::win::SelectedObject selectedContent(saved.get(), content.get());
    const vardel::win::SelectedObject selectedKept(keptDc.get(), kept_.get());
    // Lays the background under what the DC already holds: save that content, copy the background
    // over it, then AND the content back. A white pixel (0xFFFFFF) over 0x336699 leaves 0x336699,
    // and a black one stays black, so dark marks survive on the skin.
    BitBlt(saved.get(), 0, 0, w, h, dc, 0, 0, SRCCOPY);
    BitBlt(dc, 0, 0, w, h, keptDc.get(), 0, 0, SRCCOPY);
    BitBlt(dc, 0, 0, w, h, saved.get(), 0, 0, SRCAND);
  }
  RECT channel = draw.rc;
  const bool vertical = (GetWindowLongPtrW(hwnd_, GWL_STYLE) & TBS_VERT) != 0;
  // A channel 4 pixels across becomes 6 when vertical and 2 when horizontal.
  if (vertical) {
    channel.left -= 1;
    channel.right += 1;
  } else {
    channel.top += 1;
    channel.bottom -= 1;
  }
  // BF_RECT draws the four edges without filling the middle, so the background just copied shows
  // inside the channel.
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
}

LRESULT CALLBACK CMySliderControl::SubclassProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<CMySliderControl*>(data);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &CMySliderControl::SubclassProc, 1);
      // Keeps the destructor and the setters from using the handle once the window is gone.
      self->hwnd_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace vardel::kit

/*
 * Turns a static control into an owner-drawn one and paints it from the stored settings. The
 * setters record a value and invalidate the window, and Draw reads the settings together at the
 * next paint. Size and weight also pass through RebuildFont, which builds a font only for an
 * attached control, so SubclassDlgItem has to come before them. Until a font is built, Draw uses
 * the dialog's.
 */
#include "kit/win32/label.h"

#include "common/ui/skin_colors.h"
#include "kit/win32/dialog_sk.h"
#include "kit/win32/high_contrast.h"

namespace vardel::kit {

bool CLabel::SubclassDlgItem(HWND dialog, int id) {
  HWND label = GetDlgItem(dialog, id);
  if (label == nullptr) return false;
  Attach(label);
  // The alignment must be read before SS_OWNERDRAW goes in below: both are values of the same type
  // field, so the change wipes it out.
  const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: align_ = DT_CENTER; break;
    case SS_RIGHT: align_ = DT_RIGHT; break;
    default: align_ = DT_LEFT; break;
  }
  // Attaching sets the text colour anew, so SetTextColor takes effect only when called afterwards.
  textColour_ = GetSysColor(COLOR_WINDOWTEXT);
  SetWindowLongPtrW(label, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW);
  InvalidateRect(label, nullptr, TRUE);
  return true;
}

void CLabel::SetTransparent(bool on) {
  transparent_ = on;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::SetTextColor(COLORREF colour) {
  textColour_ = colour;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::SetBkColor(COLORREF colour) {
  backColour_ = colour;
  hasBackColour_ = true;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::SetFitToWidth(bool on) {
  fit_ = on;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::SetFontSize(int points) {
  points_ = points;
  RebuildFont();
}

void CLabel::SetFontWeight(int weight) {
  weight_ = weight;
  RebuildFont();
}

void CLabel::RebuildFont() {
  if (hwnd_ == nullptr) return;
  LOGFONTW logFont = {};
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd_), WM_GETFONT, 0, 0));
  // WM_GETFONT answers null for a dialog that uses the system font; the stock GUI font then
  // supplies the face and size.
  if (dialogFont == nullptr || GetObjectW(dialogFont, sizeof logFont, &logFont) == 0) {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof logFont, &logFont);
  }
  if (points_ > 0) {
    const vardel::win::WindowDc dc(hwnd_);
    // A negative height asks for the character height without internal leading. 12 points at 96
    // dots per inch give -MulDiv(12, 96, 72) = -16.
    logFont.lfHeight = -MulDiv(points_, GetDeviceCaps(dc.get(), LOGPIXELSY), 72);
  }
  logFont.lfWeight = weight_;
  logFont.lfQuality = CLEARTYPE_QUALITY;
  font_.reset(CreateFontIndirectW(&logFont));
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::SetAccelerator(bool on) {
  accelerator_ = on;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void CLabel::Draw(const DRAWITEMSTRUCT& item) {
  DrawBuffered(item, [&](HDC dc, RECT rect) {
    if (transparent_) {
      PaintParentBackground(item.hwndItem, dc);
    } else if (hasBackColour_) {
      const vardel::win::UniqueHBrush brush(CreateSolidBrush(backColour_));
      FillRect(dc, &rect, brush.get());
    } else {
      FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    }
    // Holds 1023 characters and the terminator; GetWindowTextW cuts off a longer text.
    wchar_t text[1024] = {};
    GetWindowTextW(item.hwndItem, text, 1024);
    HFONT font = font_ ? font_.get()
                       : reinterpret_cast<HFONT>(SendMessageW(GetParent(item.hwndItem), WM_GETFONT, 0, 0));
    // Declared outside the fitting block so that the smaller font lives through the drawing;
    // selectedFont, declared later, is destroyed before it.
    vardel::win::UniqueHFont fitted;
    const UINT prefix = !accelerator_ ? DT_NOPREFIX
                        : (SendMessageW(item.hwndItem, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0
                            ? DT_HIDEPREFIX
                            : 0;
    if (fit_) {
      const vardel::win::SelectedObject measureFont(dc, font);
      RECT needed = rect;
      // DT_CALCRECT only measures. The prefix flag is the one used for drawing, so an "&" counts
      // towards the width just when it will be seen.
      DrawTextW(dc, text, -1, &needed, DT_SINGLELINE | prefix | DT_CALCRECT);
      const int width = needed.right - needed.left;
      const int room = rect.right - rect.left;
      LOGFONTW logFont = {};
      if (width > room && room > 0 && GetObjectW(font, sizeof logFont, &logFont) != 0) {
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        // Scales the character height by room over width: a 16-pixel font whose text needs 200
        // pixels in a room of 150 becomes MulDiv(16, 150, 200) = 12 pixels high. The room > 0 test
        // above keeps the height from becoming 0, which would mean a default size.
        logFont.lfHeight = -MulDiv(metrics.tmHeight - metrics.tmInternalLeading, room, width);
        // Zero lets the font mapper pick the width that suits the new height.
        logFont.lfWidth = 0;
        fitted.reset(CreateFontIndirectW(&logFont));
        if (fitted) font = fitted.get();
      }
    }
    const vardel::win::SelectedObject selectedFont(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const bool enabled = IsWindowEnabled(item.hwndItem) != FALSE;
    ::SetTextColor(dc, HighContrastOn()
                           ? HighContrastColor(enabled ? ui::kHighContrast.text
                                                       : ui::kHighContrast.disabledText)
                       : enabled ? textColour_
                                 : GetSysColor(COLOR_GRAYTEXT));
    // Owner drawing ignores the static's extended styles; honour the reading-order ones.
    const LONG_PTR exStyle = GetWindowLongPtrW(item.hwndItem, GWL_EXSTYLE);
    UINT format = align_ | prefix | (fit_ ? DT_SINGLELINE : DT_WORDBREAK);
    if (exStyle & WS_EX_RTLREADING) format |= DT_RTLREADING;
    if ((exStyle & WS_EX_RIGHT) && align_ == DT_LEFT) format |= DT_RIGHT;  // DT_LEFT is 0
    DrawTextW(dc, text, -1, &rect, format);
  });
}

}  // namespace vardel::kit

#include "kit/win32/bitmap_button.h"

#include "common/ui/skin_colors.h"
#include "kit/win32/accessible.h"
#include "kit/win32/high_contrast.h"
#include "kit/win32/dialog_sk.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vardel::kit {
namespace {

HBITMAP LoadSized(HINSTANCE module, int id, int width, int height) {
  if (id == 0) return nullptr;
  return static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, width, height,
                                         LR_CREATEDIBSECTION));
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  return {info.bmWidth, info.bmHeight};
}

void DrawImage(HDC dc, HBITMAP image, COLORREF transparent, int x, int y) {
  const SIZE size = BitmapSize(image);
  const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
  const vardel::win::SelectedObject selected(memory.get(), image);
  TransparentBlt(dc, x, y, size.cx, size.cy, memory.get(), 0, 0, size.cx, size.cy, transparent);
}

// Distance from (x, y) to the edge of a rounded rectangle, negative inside.
double RoundedRectDistance(double x, double y, double left, double top, double right,
                           double bottom, double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double qx = std::fabs(x - cx) - ((right - left) / 2 - radius);
  const double qy = std::fabs(y - cy) - ((bottom - top) / 2 - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// A pill image drawn smooth: the image was loaded scaled to the button, which blends its key
// colour into the pixels of the round ends (a fringe once keyed). Instead the pill's outline is
// computed at the button's size, every pixel inside takes the image's colour (near either end
// the colour of its row two heights in from that end), and the outline's pixels are blended over the
// background by how much of them the pill covers. False when the image cannot be read.
bool DrawPill(HDC dc, HBITMAP image, COLORREF transparent, int x0, int y0) {
  const SIZE size = BitmapSize(image);
  const int w = size.cx, h = size.cy;
  if (w <= 2 || h <= 2) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> source(static_cast<size_t>(w) * h);
  const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
  if (!memory || GetDIBits(memory.get(), image, 0, h, source.data(), &info, DIB_RGB_COLORS) != h) {
    return false;
  }
  void* bits = nullptr;
  const vardel::win::UniqueHBitmap pill(
      CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!pill || bits == nullptr) return false;
  auto* out = static_cast<uint32_t*>(bits);
  const uint32_t key = (GetRValue(transparent) << 16) | (GetGValue(transparent) << 8) |
                       GetBValue(transparent);
  const double radius = (h - 1) / 2.0;
  auto distance = [&](int x, int y) {
    return RoundedRectDistance(x + 0.5, y + 0.5, 0.5, 0.5, w - 0.5, h - 0.5, radius);
  };
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = &source[static_cast<size_t>(y) * w];
    // Scaled wider, the image's round ends became long half-ellipses with the key blended into
    // them: within two heights of either end the row takes the colour it has there.
    const int end = std::min(2 * h, w / 2);
    const uint32_t leftColour = row[end];
    const uint32_t rightColour = row[w - 1 - end];
    for (int x = 0; x < w; ++x) {
      const double d = distance(x, y);
      const double coverage = std::clamp(0.5 - d, 0.0, 1.0);
      const uint32_t colour = x < end ? leftColour : x > w - 1 - end ? rightColour : row[x];
      if ((colour & 0xFFFFFFu) == key || coverage <= 0.0) {
        out[static_cast<size_t>(y) * w + x] = 0;
        continue;
      }
      const uint32_t a = static_cast<uint32_t>(std::lround(coverage * 255));
      const uint32_t r = ((colour >> 16) & 0xFF) * a / 255, g = ((colour >> 8) & 0xFF) * a / 255,
                     b = (colour & 0xFF) * a / 255;
      out[static_cast<size_t>(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  GdiFlush();
  const vardel::win::SelectedObject selected(memory.get(), pill.get());
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return AlphaBlend(dc, x0, y0, w, h, memory.get(), 0, 0, w, h, blend) != FALSE;
}

}  // namespace

CButtonST::~CButtonST() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, &CButtonST::SubclassProc, 1);
}

bool CButtonST::SubclassDlgItem(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return false;
  Attach(button);
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
  SetWindowSubclass(button, &CButtonST::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
  // Owner drawing leaves the standard object without a button role; named by its text.
  DescribeAccessible(button, [](AccessibleFacts& facts) { facts.role = ROLE_SYSTEM_PUSHBUTTON; });
  InvalidateRect(button, nullptr, TRUE);
  return true;
}

bool CButtonST::SetBitmaps(HINSTANCE module, int hoverId, COLORREF hoverTransparent, int normalId,
                           COLORREF normalTransparent) {
  if (hwnd_ == nullptr) return false;
  RECT rect;
  GetClientRect(hwnd_, &rect);
  hoverImage_.reset(LoadSized(module, hoverId, rect.right, rect.bottom));
  normalImage_.reset(LoadSized(module, normalId, rect.right, rect.bottom));
  hoverTransparent_ = hoverTransparent;
  normalTransparent_ = normalTransparent;
  InvalidateRect(hwnd_, nullptr, TRUE);
  return (hoverId == 0 || hoverImage_) && (normalId == 0 || normalImage_);
}

void CButtonST::SizeToContent() {
  HBITMAP image = normalImage_ ? normalImage_.get() : hoverImage_.get();
  if (hwnd_ == nullptr || image == nullptr) return;
  const SIZE size = BitmapSize(image);
  SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CButtonST::Draw(const DRAWITEMSTRUCT& item) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  wchar_t text[256] = {};
  GetWindowTextW(item.hwndItem, text, 256);
  // In high contrast a button with a text is a system push button; one that shows only an image
  // (the padlock, a switch, the caption buttons) keeps it, framed in the highlight colour, on
  // the window text colour in a light scheme (the caption buttons' glyphs are white).
  const bool highContrast = HighContrastOn();
  const bool images = (hoverImage_ || normalImage_) && !(highContrast && text[0] != L'\0');
  DrawBuffered(item, [&](HDC dc, RECT rect) {
    PaintParentBackground(item.hwndItem, dc);
    const int shift = pressed ? pressedOffset_ : 0;
    if (images && highContrast) {
      if (HighContrastBackdropIsLight()) {
        const vardel::win::UniqueHBrush ground(
            CreateSolidBrush(HighContrastColor(ui::kHighContrast.text)));
        FillRect(dc, &rect, ground.get());
      }
      const vardel::win::UniqueHBrush frame(
          CreateSolidBrush(HighContrastColor(disabled ? ui::kHighContrast.disabledText
                                                      : ui::kHighContrast.accent)));
      FrameRect(dc, &rect, frame.get());
    }
    if (images) {
      const bool showHover = hover_ && hoverImage_ && !disabled;
      HBITMAP image = showHover ? hoverImage_.get() : normalImage_.get();
      const COLORREF key = showHover ? hoverTransparent_ : normalTransparent_;
      if (image != nullptr && !(pill_ && DrawPill(dc, image, key, 0, shift))) {
        DrawImage(dc, image, key, 0, shift);
      }
    } else {
      DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    const vardel::win::SelectedObject selectedFont(dc, font);
    SetBkMode(dc, TRANSPARENT);
    COLORREF colour = highContrast    ? HighContrastColor(ui::kHighContrast.buttonText)
                      : hasTextColour_ ? textColour_
                      : images         ? vardel::ui::kTextOnImage
                                       : GetSysColor(COLOR_BTNTEXT);
    if (disabled) {
      colour = highContrast ? HighContrastColor(ui::kHighContrast.disabledText)
               : images     ? vardel::ui::kDisabledButtonText
                            : GetSysColor(COLOR_GRAYTEXT);
    }
    ::SetTextColor(dc, colour);
    RECT textRect = rect;
    OffsetRect(&textRect, 0, shift);
    const bool rtlReading = (GetWindowLongPtrW(item.hwndItem, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
    // "&" marks the Alt accelerator, underlined while the window shows keyboard cues.
    const bool acceleratorsHidden =
        (item.itemState & ODS_NOACCEL) != 0 ||
        (SendMessageW(item.hwndItem, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0;
    DrawTextW(dc, text, -1, &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | (rtlReading ? DT_RTLREADING : 0) |
                  (acceleratorsHidden ? DT_HIDEPREFIX : 0));
    // The keyboard focus cue, unless the window hides cues until the keyboard is used.
    // (Asked of the window too: Wine does not pass the hidden-cue state to owner drawing.)
    const bool cuesHidden =
        (item.itemState & ODS_NOFOCUSRECT) != 0 ||
        (SendMessageW(item.hwndItem, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    if ((item.itemState & ODS_FOCUS) != 0 && !cuesHidden) {
      RECT focus = rect;
      InflateRect(&focus, -3, -3);
      ::SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));
      DrawFocusRect(dc, &focus);
    }
  });
}

LRESULT CALLBACK CButtonST::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<CButtonST*>(data);
  switch (message) {
    case WM_MOUSEMOVE:
      if (!self->hover_) {
        self->hover_ = true;
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      self->hover_ = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      return 1;  // drawn whole in Draw
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &CButtonST::SubclassProc, 1);
      self->Detach();
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace vardel::kit

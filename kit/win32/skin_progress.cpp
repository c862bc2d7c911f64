/*
 * Puts a child window of its own class in the placeholder's rectangle and paints it from the
 * position and range. Create hands the object to the window through the creation parameter, and
 * WindowProc keeps it in the window's user data to reach Paint. The setters clamp or store their
 * values and invalidate, so drawing happens only in WM_PAINT. Window and object may end in either
 * order: the destructor destroys a window that still exists, and WM_NCDESTROY clears the object's
 * handle.
 */
#include "kit/win32/skin_progress.h"

#include "kit/win32/dialog_sk.h"

namespace vardel::kit {
namespace {
constexpr wchar_t kClassName[] = L"VardelSkinProgress";

COLORREF Lighter(COLORREF c, int percent) {
  // Moves a channel the given percentage of its way to 255: at 35 percent, 0 becomes 89 and 110
  // becomes 160, while 255 stays.
  auto up = [percent](int v) { return v + (255 - v) * percent / 100; };
  return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}
}  // namespace

CSkinProgress::~CSkinProgress() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool CSkinProgress::Create(HWND placeholder, int range) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  // The class is registered by the first bar; later ones find it and go straight to creating their
  // window.
  if (!GetClassInfoW(module, kClassName, &windowClass)) {
    windowClass.lpfnWndProc = &CSkinProgress::WindowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass)) return false;
  }
  HWND parent = GetParent(placeholder);
  RECT rect;
  GetWindowRect(placeholder, &rect);
  // Treats the rectangle as two points and maps them from the screen to the parent, whose
  // coordinates a child window is created in.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, module, this);
  if (hwnd_ == nullptr) return false;
  // Hidden only once the bar exists, so a failed creation leaves the placeholder on view.
  ShowWindow(placeholder, SW_HIDE);
  SetRange(range);
  return true;
}

void CSkinProgress::SetRange(int range) {
  // Paint divides by the range, so it is kept at 1 or more.
  range_ = range > 0 ? range : 1;
  if (pos_ > range_) pos_ = range_;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CSkinProgress::SetPos(int pos) {
  pos_ = pos < 0 ? 0 : (pos > range_ ? range_ : pos);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

int CSkinProgress::StepIt() {
  const int previous = pos_;
  SetPos(pos_ + 1);
  return previous;
}

void CSkinProgress::SetColors(COLORREF bar, COLORREF track) {
  bar_ = bar;
  track_ = track;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void CSkinProgress::Paint(HDC dc, const RECT& rect) const {
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));  // for a parent that is not ours
  PaintParentBackground(hwnd_, dc);
  // Used as the corner ellipse's width and height, so the full bar height gives half-round ends.
  const int radius = rect.bottom - rect.top;
  const vardel::win::UniqueHBrush track(CreateSolidBrush(track_));
  const vardel::win::SelectedObject pen(dc, GetStockObject(NULL_PEN));
  const vardel::win::SelectedObject brush(dc, track.get());
  // With the null pen the shape comes out one pixel short at the right and bottom, which the added
  // 1 makes up for.
  RoundRect(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1, radius, radius);
  // Multiplied in 64 bits so that a large position cannot overflow. A 200-pixel bar at 25 of 100
  // fills 50 pixels; fractions are dropped.
  const int width = static_cast<int>((static_cast<long long>(rect.right - rect.left) * pos_) / range_);
  if (width > 0) {
    // The filled part: a vertical blend from a lighter top to the bar colour.
    const int h = rect.bottom - rect.top;
    // The rows below are plain rectangles; this region gives the filled part its round ends.
    const vardel::win::UniqueHRgn clip(
        CreateRoundRectRgn(rect.left, rect.top, rect.left + width + 1, rect.bottom + 1, radius, radius));
    SelectClipRgn(dc, clip.get());  // the DC keeps a copy of the region
    for (int y = 0; y < h; ++y) {
      // The lightening falls from 35 percent in the top row to 0 in the last: with 21 rows, row 10
      // gets 35 - 17 = 18. A bar one row high divides by 1 instead of 0.
      const vardel::win::UniqueHBrush line(
          CreateSolidBrush(Lighter(bar_, 35 - 35 * y / (h > 1 ? h - 1 : 1))));
      RECT row = {rect.left, rect.top + y, rect.left + width, rect.top + y + 1};
      FillRect(dc, &row, line.get());
    }
    SelectClipRgn(dc, nullptr);
  }
}

LRESULT CALLBACK CSkinProgress::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    // Messages that arrive before this one find no object, hence the null checks below.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CSkinProgress*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the erasing as done: WM_PAINT covers the whole client area in one copy, and a
      // separate erase would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT rect;
      GetClientRect(hwnd, &rect);
      {
        const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
        const vardel::win::UniqueHBitmap bitmap(CreateCompatibleBitmap(dc, rect.right, rect.bottom));
        const vardel::win::SelectedObject selected(memory.get(), bitmap.get());
        if (self != nullptr && memory && bitmap) {
          self->Paint(memory.get(), rect);
          BitBlt(dc, 0, 0, rect.right, rect.bottom, memory.get(), 0, 0, SRCCOPY);
        }
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      // The parent may destroy the window first; the setters and the destructor then see null and
      // leave the dead handle alone.
      if (self != nullptr) self->hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace vardel::kit

#include "kit/win32/dialog_sk.h"

#include "common/ui/skin_colors.h"
#include "kit/win32/high_contrast.h"
#include "kit/win32/kit_control.h"

namespace vardel::kit {

void PaintParentBackground(HWND child, HDC dc) {
  HWND parent = GetParent(child);
  if (parent == nullptr) return;
  SendMessageW(parent, kWmPaintParentBackground, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(child));
}

namespace {

// Draws the bitmap unscaled from the top-left corner. Where the window is larger than the bitmap
// (a template measured in dialog units comes out wider with some fonts) the bitmap's last
// kEdge columns and rows move to the window's edges and the strip before them is stretched
// over the gap, so the skin's frame stays whole instead of leaving a bare band.
void DrawFromTopLeft(HDC dc, HDC memory, SIZE bitmap, SIZE client) {
  constexpr int kEdge = 12;
  if ((client.cx <= bitmap.cx && client.cy <= bitmap.cy) || bitmap.cx <= 2 * kEdge ||
      bitmap.cy <= 2 * kEdge) {
    BitBlt(dc, 0, 0, bitmap.cx, bitmap.cy, memory, 0, 0, SRCCOPY);
    return;
  }
  const int cw = client.cx > bitmap.cx ? client.cx : bitmap.cx;
  const int ch = client.cy > bitmap.cy ? client.cy : bitmap.cy;
  // Source and destination spans per axis: body, stretched strip, edge.
  const int sx[3][2] = {{0, bitmap.cx - kEdge}, {bitmap.cx - kEdge - 1, 1}, {bitmap.cx - kEdge, kEdge}};
  const int dx[3][2] = {{0, bitmap.cx - kEdge}, {bitmap.cx - kEdge, cw - bitmap.cx}, {cw - kEdge, kEdge}};
  const int sy[3][2] = {{0, bitmap.cy - kEdge}, {bitmap.cy - kEdge - 1, 1}, {bitmap.cy - kEdge, kEdge}};
  const int dy[3][2] = {{0, bitmap.cy - kEdge}, {bitmap.cy - kEdge, ch - bitmap.cy}, {ch - kEdge, kEdge}};
  SetStretchBltMode(dc, COLORONCOLOR);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (dx[i][1] <= 0 || dy[j][1] <= 0) continue;
      StretchBlt(dc, dx[i][0], dy[j][0], dx[i][1], dy[j][1], memory, sx[i][0], sy[j][0], sx[i][1],
                 sy[j][1], SRCCOPY);
    }
  }
}

}  // namespace

CDialogSK::~CDialogSK() {
  // A modeless dialog still open goes with its object; it must no longer reach this object,
  // whose derived parts are gone already.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    DestroyWindow(hwnd_);
  }
}

INT_PTR CDialogSK::DoModal(HWND owner) {
  if (owner == nullptr) {
    HWND active = GetActiveWindow();
    if (active != nullptr && IsWindowEnabled(active) && IsWindowVisible(active)) owner = active;
  }
  modeless_ = false;
  return DialogBoxParamW(module_, MAKEINTRESOURCEW(templateId_), owner, &CDialogSK::DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

HWND CDialogSK::Create(HWND parent) {
  if (hwnd_ != nullptr) return nullptr;  // one window per object
  modeless_ = true;
  return CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId_), parent, &CDialogSK::DialogProc,
                            reinterpret_cast<LPARAM>(this));
}

void CDialogSK::Destroy() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void CDialogSK::EndDialog(INT_PTR code) {
  if (modeless_) {
    Destroy();
  } else {
    ::EndDialog(hwnd_, code);
  }
}

void CDialogSK::SetControlColors(COLORREF text, COLORREF background) {
  controlBrush_.reset(CreateSolidBrush(background));
  controlText_ = text;
  controlBack_ = background;
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CDialogSK::CenterWindow() {
  RECT window;
  GetWindowRect(hwnd_, &window);
  RECT area;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    area = monitor.rcWork;
  }
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  // A window larger than the area keeps its top-left corner inside it.
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CDialogSK::SetBitmap(int bitmapId) {
  stretched_.reset();
  background_.reset();
  backgroundSize_ = {0, 0};
  if (bitmapId != 0) {
    background_.reset(static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!background_) return false;
    BITMAP info = {};
    GetObjectW(background_.get(), sizeof info, &info);
    backgroundSize_ = {info.bmWidth, info.bmHeight};
  }
  ApplyBitmapSize();
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
  return true;
}

void CDialogSK::SetBackgroundStyle(BackgroundStyle style) {
  style_ = style;
  ApplyBitmapSize();
  if (hwnd_ != nullptr) InvalidateRect(hwnd_, nullptr, TRUE);
}

void CDialogSK::ApplyBitmapSize() {
  if (hwnd_ == nullptr || style_ != BackgroundStyle::kResizeToBitmap || !background_) return;
  RECT rect = {0, 0, backgroundSize_.cx, backgroundSize_.cy};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CDialogSK::EnableColorKey(COLORREF key) {
  using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setLayered = user32 == nullptr
                        ? nullptr
                        : reinterpret_cast<SetLayeredFn>(reinterpret_cast<void*>(
                              GetProcAddress(user32, "SetLayeredWindowAttributes")));
  if (setLayered == nullptr || hwnd_ == nullptr) return false;
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
  return setLayered(hwnd_, key, 255, LWA_COLORKEY) != FALSE;
}

void CDialogSK::PaintBackground(HDC dc, const RECT& area) {
  RECT client;
  GetClientRect(hwnd_, &client);
  if (HighContrastOn()) {
    FillRect(dc, &area, GetSysColorBrush(ui::kHighContrast.backdrop));
    return;
  }
  if (!background_) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
  if (!memory) return;
  if (style_ == BackgroundStyle::kStretch) {
    // Stretched once per client size and copied from there: the dialog and each transparent
    // control (which paint with shifted origins) then get the very same pixels, where separate
    // stretches differ at their edges.
    if (!stretched_ || stretchedSize_.cx != client.right || stretchedSize_.cy != client.bottom) {
      stretched_.reset(CreateCompatibleBitmap(dc, client.right, client.bottom));
      stretchedSize_ = {client.right, client.bottom};
      const vardel::win::UniqueHdc source(CreateCompatibleDC(dc));
      const vardel::win::SelectedObject sourceBitmap(source.get(), background_.get());
      const vardel::win::SelectedObject target(memory.get(), stretched_.get());
      SetStretchBltMode(memory.get(), HALFTONE);
      SetBrushOrgEx(memory.get(), 0, 0, nullptr);
      StretchBlt(memory.get(), 0, 0, client.right, client.bottom, source.get(), 0, 0,
                 backgroundSize_.cx, backgroundSize_.cy, SRCCOPY);
    }
    const vardel::win::SelectedObject selected(memory.get(), stretched_.get());
    BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
    return;
  }
  const vardel::win::SelectedObject selected(memory.get(), background_.get());
  DrawFromTopLeft(dc, memory.get(), backgroundSize_, {client.right, client.bottom});
}

INT_PTR CALLBACK CDialogSK::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialogSK* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialogSK*>(lParam);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<CDialogSK*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  bool handled = false;
  INT_PTR result = 0;
  // No exception may unwind through the system's frames: a handler that throws (an allocation
  // failing, say) leaves the message to the default handling.
  try {
    result = self->Dispatch(message, wParam, lParam, &handled);
  } catch (...) {
    handled = false;
  }
  if (message == WM_NCDESTROY) self->hwnd_ = nullptr;
  if (!handled) return FALSE;
  // Messages whose answer is not the procedure's return value go through DWLP_MSGRESULT.
  switch (message) {
    case WM_INITDIALOG: case WM_CTLCOLORSTATIC: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_COMPAREITEM: case WM_VKEYTOITEM:
    case WM_CHARTOITEM: case WM_QUERYDRAGICON:
      return result;
    default:
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

INT_PTR CDialogSK::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  INT_PTR result = OnMessage(message, wParam, lParam, handled);
  if (*handled) return result;
  switch (message) {
    case WM_INITDIALOG: {
      *handled = true;
      RECT before;
      GetWindowRect(hwnd_, &before);
      result = OnInitDialog();
      ApplyBitmapSize();
      RECT after;
      // A dialog that placed itself stays there; a child page stays where its parent put it.
      if (!modeless_ && GetWindowRect(hwnd_, &after) && after.left == before.left &&
          after.top == before.top) {
        CenterWindow();
      }
      return result;
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      *handled = true;
      if (OnCommand(id, HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
      if ((id == IDOK || id == IDCANCEL) && !modeless_) EndDialog(id);
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (!controlBrush_ || HighContrastOn()) return 0;  // the system's colours
      *handled = true;
      ::SetTextColor(reinterpret_cast<HDC>(wParam), controlText_);
      SetBkColor(reinterpret_cast<HDC>(wParam), controlBack_);
      return reinterpret_cast<INT_PTR>(controlBrush_.get());
    case WM_TIMER:
      *handled = true;
      OnTimer(wParam);
      return 0;
    case WM_SETTINGCHANGE:
    case WM_SYSCOLORCHANGE: {
      // High contrast switched, or the system colours changed: only top-level windows hear of
      // it, so the children (a page, the common controls) are told too; then all is drawn anew.
      for (HWND child = GetWindow(hwnd_, GW_CHILD); child != nullptr;
           child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, message, wParam, lParam);
      }
      RedrawWindow(hwnd_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
      return 0;
    }
    case WM_ERASEBKGND: {
      *handled = true;
      RECT client;
      GetClientRect(hwnd_, &client);
      PaintBackground(reinterpret_cast<HDC>(wParam), client);
      return 1;
    }
    case kWmPaintParentBackground: {
      *handled = true;
      HDC dc = reinterpret_cast<HDC>(wParam);
      HWND child = reinterpret_cast<HWND>(lParam);
      RECT childRect;
      GetWindowRect(child, &childRect);
      MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&childRect), 2);
      POINT oldOrigin;
      OffsetViewportOrgEx(dc, -childRect.left, -childRect.top, &oldOrigin);
      RECT client;
      GetClientRect(hwnd_, &client);
      PaintBackground(dc, client);
      SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
      return 1;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (KitControl* control = KitControl::From(item->hwndItem)) {
        *handled = true;
        control->Draw(*item);
        return TRUE;
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (easyMove_) {
        *handled = true;
        ReleaseCapture();
        SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace vardel::kit

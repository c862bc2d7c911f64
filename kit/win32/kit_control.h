#pragma once
// The kit's owner-drawn controls: the dialog finds the object behind a control by a window
// property and lets it draw itself.
#include <windows.h>

#include "common/base/win32/raii.h"

namespace vardel::kit {

class KitControl {
 public:
  virtual ~KitControl();
  virtual void Draw(const DRAWITEMSTRUCT& item) = 0;
  static KitControl* From(HWND control);
  HWND Hwnd() const { return hwnd_; }

 protected:
  // Ties this object to control (a control of a CDialogSK) until Detach, destruction, or the
  // control's destruction (WM_NCDESTROY), whichever comes first: the window property goes with
  // the tie, so a destroyed control never keeps one and a property never outlives its object.
  void Attach(HWND control);
  void Detach();
  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK DetachProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR data);
};

// Runs draw(memoryDc) into an off-screen copy of the control's rectangle, starting from the
// parent's background, then copies it to the screen in one piece.
template <typename F>
void DrawBuffered(const DRAWITEMSTRUCT& item, F draw) {
  const RECT& r = item.rcItem;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const vardel::win::UniqueHdc memory(CreateCompatibleDC(item.hDC));
  const vardel::win::UniqueHBitmap bitmap(CreateCompatibleBitmap(item.hDC, w, h));
  if (!memory || !bitmap) return;
  const vardel::win::SelectedObject selected(memory.get(), bitmap.get());
  draw(memory.get(), RECT{0, 0, w, h});
  BitBlt(item.hDC, r.left, r.top, w, h, memory.get(), 0, 0, SRCCOPY);
}

}  // namespace vardel::kit

/*
 * Keeps the object's pointer in a window property, where From finds it, and adds a subclass
 * procedure that watches for the window's end. Attach and Detach set and undo both together, so an
 * object serves one control at a time.
 */
#include "kit/win32/kit_control.h"

#include <commctrl.h>

namespace vardel::kit {
namespace {
constexpr wchar_t kProperty[] = L"VardelKitControl";
constexpr UINT_PTR kDetachSubclass = 0x4B43;  // the controls' own subclasses use other ids
}

KitControl::~KitControl() { Detach(); }

KitControl* KitControl::From(HWND control) {
  return control == nullptr ? nullptr : static_cast<KitControl*>(GetPropW(control, kProperty));
}

void KitControl::Attach(HWND control) {
  // Frees the control held before, whose property would otherwise still point here.
  Detach();
  hwnd_ = control;
  if (hwnd_ == nullptr) return;
  SetPropW(hwnd_, kProperty, this);
  SetWindowSubclass(hwnd_, &KitControl::DetachProc, kDetachSubclass,
                    reinterpret_cast<DWORD_PTR>(this));
}

void KitControl::Detach() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    RemoveWindowSubclass(hwnd_, &KitControl::DetachProc, kDetachSubclass);
    RemovePropW(hwnd_, kProperty);
  }
  hwnd_ = nullptr;
}

LRESULT CALLBACK KitControl::DetachProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR data) {
  // Detach clears hwnd_ too, so the destructor later finds nothing to undo.
  if (message == WM_NCDESTROY) reinterpret_cast<KitControl*>(data)->Detach();
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace vardel::kit

#include "kit/win32/kit_control.h"

namespace vardel::kit {
namespace {
constexpr wchar_t kProperty[] = L"VardelKitControl";
}

KitControl::~KitControl() { Detach(); }

KitControl* KitControl::From(HWND control) {
  return control == nullptr ? nullptr : static_cast<KitControl*>(GetPropW(control, kProperty));
}

void KitControl::Attach(HWND control) {
  Detach();
  hwnd_ = control;
  if (hwnd_ != nullptr) SetPropW(hwnd_, kProperty, this);
}

void KitControl::Detach() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) RemovePropW(hwnd_, kProperty);
  hwnd_ = nullptr;
}

}  // namespace vardel::kit

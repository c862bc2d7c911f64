#pragma once
// CButtonST: an owner-drawn push button showing one image while the pointer is over it and
// another otherwise, each with its own transparent colour, its text drawn over the image, its
// content shifted down while pressed, no border, and the dotted focus rectangle while it has the
// keyboard focus. Without images it draws a plain push button. It paints over its parent's
// background, so it looks transparent on a skinned dialog.
#include <windows.h>

#include "common/base/win32/raii.h"
#include "kit/win32/kit_control.h"

namespace vardel::kit {

class CButtonST : public KitControl {
 public:
  CButtonST() = default;
  CButtonST(const CButtonST&) = delete;
  CButtonST& operator=(const CButtonST&) = delete;
  ~CButtonST() override;

  // Takes over the dialog's button id (the kit then draws it).
  bool SubclassDlgItem(HWND dialog, int id);

  // Loads both images from module at the button's current size in pixels; 0 removes an image.
  bool SetBitmaps(HINSTANCE module, int hoverId, COLORREF hoverTransparent, int normalId,
                  COLORREF normalTransparent);
  // The images show a pill (a rounded bar with round ends, as the buttons of the skins): drawn
  // from the images' colours with smooth ends blended over the background, instead of keyed.
  void SetPill(bool pill) { pill_ = pill; }
  // Resizes the button to its normal image, keeping its top-left corner.
  void SizeToContent();
  void SetPressedOffset(int pixels) { pressedOffset_ = pixels; }
  // The text colour; by default white over images, the system's button text colour without.
  void SetTextColor(COLORREF colour) {
    textColour_ = colour;
    hasTextColour_ = true;
  }
  bool Hovering() const { return hover_; }

  void Draw(const DRAWITEMSTRUCT& item) override;

 private:
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR data);
  vardel::win::UniqueHBitmap hoverImage_;
  vardel::win::UniqueHBitmap normalImage_;
  COLORREF hoverTransparent_ = 0;
  COLORREF normalTransparent_ = 0;
  COLORREF textColour_ = 0;
  bool hasTextColour_ = false;
  int pressedOffset_ = 2;
  bool hover_ = false;
  bool pill_ = false;
};

}  // namespace vardel::kit

#pragma once
// CLabel: an owner-drawn static text with its own colour, point size and weight, drawn over the
// parent's background when transparent. Keeps the static's left, centre or right alignment.
#include <windows.h>

#include "common/base/win32/raii.h"
#include "kit/win32/kit_control.h"

namespace vardel::kit {

class CLabel : public KitControl {
 public:
  bool SubclassDlgItem(HWND dialog, int id);

  void SetTransparent(bool on);
  void SetTextColor(COLORREF colour);
  void SetBkColor(COLORREF colour);
  void SetFontSize(int points);
  void SetFontBold(bool bold) { SetFontWeight(bold ? FW_BOLD : FW_NORMAL); }
  void SetFontWeight(int weight);
  void SetText(const wchar_t* text) { SetWindowTextW(hwnd_, text); }
  // One line, never wrapped: a text wider than the label is drawn in a font made smaller until
  // it fits (a caption beside a field, whose width was chosen for another font).
  void SetFitToWidth(bool on);
  // "&" marks the label's Alt accelerator: underlined (while the window shows keyboard cues)
  // instead of drawn. Off by default: a message may hold a literal "&".
  void SetAccelerator(bool on);

  COLORREF TextColor() const { return textColour_; }
  int FontPoints() const { return points_; }
  int FontWeight() const { return weight_; }

  void Draw(const DRAWITEMSTRUCT& item) override;

 private:
  void RebuildFont();
  UINT align_ = DT_LEFT;
  bool transparent_ = false;
  COLORREF textColour_ = 0;
  COLORREF backColour_ = 0;
  bool hasBackColour_ = false;
  int points_ = 0;  // 0: the dialog's font size
  int weight_ = FW_NORMAL;
  bool fit_ = false;
  bool accelerator_ = false;
  vardel::win::UniqueHFont font_;
};

}  // namespace vardel::kit

#include "common/ui/text_direction.h"

namespace vardel::ui {
namespace {

enum class Strength { kNone, kLeft, kRight };

Strength StrengthOf(char16_t c) {
  if (c == 0x200E) return Strength::kLeft;   // left-to-right mark
  if (c == 0x200F) return Strength::kRight;  // right-to-left mark
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return Strength::kLeft;
  if (c < 0x00C0) return Strength::kNone;  // digits, blanks, ASCII and Latin-1 punctuation
  // Arabic-Indic and extended Arabic-Indic digits take the direction of their surroundings.
  if ((c >= 0x0660 && c <= 0x066C) || (c >= 0x06F0 && c <= 0x06F9)) return Strength::kNone;
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
    return Strength::kRight;
  }
  // General punctuation, symbols, CJK punctuation, variation selectors and full-width ASCII
  // punctuation have no strong direction.
  if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE6F) ||
      (c >= 0xFF00 && c <= 0xFF20) || (c >= 0xD800 && c <= 0xDFFF)) {
    return Strength::kNone;
  }
  return Strength::kLeft;  // the letters of every other script read left to right
}

}  // namespace

bool IsRightToLeftText(const WString& text) {
  for (char16_t c : text) {
    const Strength strength = StrengthOf(c);
    if (strength != Strength::kNone) return strength == Strength::kRight;
  }
  return false;
}

}  // namespace vardel::ui

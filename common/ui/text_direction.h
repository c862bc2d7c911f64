#pragma once
// The reading direction of a text, for the controls that show texts from the language files.
#include "common/base/text.h"

namespace vardel::ui {

// True when the first character with a strong direction is right-to-left (Hebrew, Arabic,
// Persian and the other scripts written from the right, or a right-to-left mark); digits,
// blanks and punctuation have no direction of their own and are passed over. A text without
// any strong character reads left to right.
bool IsRightToLeftText(const WString& text);

}  // namespace vardel::ui

#pragma once
// Alt accelerators ("&" before a letter, or "(&S)" after a Chinese, Japanese or Korean text)
// in the language files: which keys label a control of which window, reading them from a text,
// and the text without them where it is shown elsewhere (a combo entry).
#include <vector>

#include "common/base/text.h"

namespace vardel::ui {

// A window and the keys of the texts that label its buttons and controls. A key shown in two
// windows is in both; within one window no two of its keys may share an accelerator. The
// settings page's "Allowed Time" and "Non-Use Time" stand twice in one window, so the section
// titles carry the accelerators of their sections instead.
struct AcceleratorWindow {
  const char* name;
  std::vector<const char16_t*> keys;
};
const std::vector<AcceleratorWindow>& AcceleratorWindows();

// The accelerator characters of a text, in order ("&&" is a literal "&", not one).
std::vector<char16_t> AcceleratorsOf(const WString& text);

// The text as shown without accelerators: "(&S)" after the text goes, "&x" becomes "x",
// "&&" becomes "&".
WString StripAccelerator(const WString& text);

}  // namespace vardel::ui

/*
 * Lists the text keys that appear together in each window, and finds or removes the "&" marks in a
 * text. The table is built on the first call and handed out by reference afterwards.
 */
#include "common/ui/accelerators.h"

namespace vardel::ui {

const std::vector<AcceleratorWindow>& AcceleratorWindows() {
  static const std::vector<AcceleratorWindow> windows = {
      {"lock dialog", {u"SAVE", u"CANCEL", u"SHUTDOWN", u"MSG_INTERNET_OFF", u"PASSWORD", u"EXTRA_TIME"}},
      {"settings window",
       {u"SAVE", u"EXIT", u"MSG_LOCK_MODE", u"WEEKDAY_TITLE", u"WEEKEND_TITLE", u"WEEKDAY1_TITLE",
        u"WEEKEND1_TITLE", u"HISTORY"}},
      {"usage history window", {u"HISTORY_14_DAYS", u"HISTORY_30_DAYS", u"HISTORY_TODAY", u"CLOSE"}},
      {"password dialog",
       {u"OK", u"CANCEL", u"CHANGE", u"HINT", u"PASSWORD", u"CURRENT_PASSWORD", u"NEW_PASSWORD",
        u"CONFIRM_NEW_PASSWORD", u"PASSWORD_HINT"}},
      {"message dialog", {u"OK", u"CANCEL"}},
  };
  return windows;
}

std::vector<char16_t> AcceleratorsOf(const WString& text) {
  std::vector<char16_t> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') found.push_back(text[i + 1]);
    // Steps over the marked unit as well, so in "&&S" the second "&" does not start a mark and S
    // is not reported.
    ++i;
  }
  return found;
}

WString StripAccelerator(const WString& text) {
  WString s = text;
  // "(&S)" at the end (before a colon or the like the programs may add after it).
  const size_t open = s.rfind(u"(&");
  if (open != WString::npos && open + 3 < s.size() && s[open + 3] == u')' &&
      s[open + 2] != u'&') {
    // Drops exactly "(&S)", so "Save(&S):" becomes "Save:". Returning here leaves any other "&"
    // untouched.
    s.erase(open, 4);
    return s;
  }
  WString out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An "&" that ends the text has nothing to mark and is kept.
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

}  // namespace vardel::ui

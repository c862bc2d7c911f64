#pragma once
// wchar_t is 16 bits on Windows: the programs' WString and the Win32 wide strings share units.
#include <string>

#include "common/base/text.h"

namespace vardel::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

inline const wchar_t* Wide(const WString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline WString FromWide(const wchar_t* s, size_t n) {
  return WString(reinterpret_cast<const char16_t*>(s), n);
}
inline WString FromWide(const wchar_t* s) {
  return s ? FromWide(s, std::char_traits<wchar_t>::length(s)) : WString();
}

}  // namespace vardel::win

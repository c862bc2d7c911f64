#pragma once
// Windows path text, without Windows.
#include <string_view>

namespace vardel {

// A full path names one file wherever the program runs: "X:\..." or "\\server\..." (also
// "\\?\X:\..."). "X:name", "\name" and "name" depend on the current drive or folder.
bool IsFullPath(std::u16string_view path);

}  // namespace vardel

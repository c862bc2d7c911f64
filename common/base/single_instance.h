#pragma once
// The single-instance decision of the programs, without Windows. A program claims a named
// 4-byte mapping that holds its main window's handle; any program of the session can make a
// mapping of that name first, so what a start finds there proves nothing by itself. The start
// leaves the work to a running copy only when the stored window belongs to a process whose image
// is this program's own file.
#include <cstdint>
#include <string_view>

#include "common/base/text.h"

namespace vardel {

// What a start found under the program's single-instance name.
struct FirstCopyFacts {
  bool mappingExists = false;
  uint32_t storedWindow = 0;  // the 4 bytes in the mapping (0: none yet, or unreadable)
  bool windowAlive = false;   // the stored value names a window now
  WString windowImage;        // the full image path of that window's process; empty: unknown
  WString ownImage;           // the full path of this program's file; empty: unknown
};

// True when a copy of this very program runs and owns the stored window: the start hands over
// to it and ends. Otherwise the start runs and takes the guard over.
bool TrustFirstCopy(const FirstCopyFacts& facts);

// The same file by its full path: "\\?\" and "\??\" prefixes (and "\\?\UNC\" for "\\") left
// out, '/' taken as '\', letters compared without case (ASCII here; the Windows side gives
// both paths in the long form, upper-cased with the system's table). An empty or relative path
// is nobody's.
bool SameImagePath(std::u16string_view a, std::u16string_view b);

}  // namespace vardel

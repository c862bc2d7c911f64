#pragma once
// The programs' single-instance guard: a named 4-byte page-file mapping that holds the running
// copy's main window handle. Any program of the session can make that name first, so a start
// believes what it finds only when the stored window belongs to a process of this program's own
// file (TrustFirstCopy); otherwise it runs and takes the guard over.
#include <windows.h>

#include "common/base/single_instance.h"
#include "common/base/win32/raii.h"

namespace vardel::win {

class SingleInstance {
 public:
  // Returns the window of a running copy of this program when one is there: the caller hands
  // over to it and ends. Otherwise null, and this object holds the guard: the mapping made here,
  // or the one found under the name that proved nothing, set to 0 (none when neither can be
  // opened for writing: the program then runs unguarded).
  HWND Claim(const wchar_t* name);
  // Stores the main window once it exists.
  void Publish(HWND window);
  bool Guarding() const { return static_cast<bool>(mapping_); }

 private:
  UniqueHandle mapping_;
};

// The facts Claim decides on for what exists under name (whether it exists included).
FirstCopyFacts FactsOfFirstCopy(const wchar_t* name);
// The full path of the image of window's process, in the form SameImagePath compares; empty
// when it cannot be read.
WString ImagePathOfWindow(HWND window);
// The same for this process.
WString OwnImagePath();

}  // namespace vardel::win

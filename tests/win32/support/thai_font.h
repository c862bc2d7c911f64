#pragma once
// Thai texts in the screenshots.
//
// Wine without its own Tahoma draws "MS Shell Dlg" (substituted by Tahoma) in DejaVu Sans, which
// has no Thai letters, and it shapes Thai with the main font alone: a font link to a Thai face
// is not used for it, so Thai shows as boxes. Windows' Tahoma has Thai letters. A test that shows
// Thai therefore runs itself again in a child process that sees "Tahoma" replaced by Loma (Latin
// and Thai letters). Wine reads its font list when a process starts, so the replacement holds for
// that child only; it is removed again before this process goes on, and the other tests keep
// their layout.
#include <windows.h>

namespace vardel::testing {

// Whether the dialogs' font ("MS Shell Dlg") of this process has a glyph for a Thai letter.
bool DialogFontHasThai();

// True in the child that RunWithThaiDialogFont started.
bool IsThaiFontChild();

// Runs the test `suiteDotName` of this executable in a child process that sees "Tahoma" replaced
// by a face with Thai letters; returns its exit code (0: the test passed), or 0xFFFFFFFF when it
// could not start. The child's output goes to this process's output.
DWORD RunWithThaiDialogFont(const wchar_t* suiteDotName);

}  // namespace vardel::testing

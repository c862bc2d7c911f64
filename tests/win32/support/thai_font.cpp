/*
 * Looks for a Thai glyph in the dialog font and, for a process without one, runs a single test
 * again in a child that starts under a font replacement in the registry. The replacement and the
 * marking variable are set before the child starts, because it takes both in at its start, and are
 * removed afterwards even when it could not start. The variable lets the test see that it already
 * is the child, so it need not start another.
 */
#include "tests/win32/support/thai_font.h"

#include <string>

#include "common/base/win32/raii.h"

namespace vardel::testing {
namespace {

constexpr wchar_t kReplacementsKey[] = L"Software\\Wine\\Fonts\\Replacements";
constexpr wchar_t kChildVariable[] = L"VARDEL_THAI_FONT_CHILD";
constexpr wchar_t kThaiFace[] = L"Loma";  // fonts-tlwg-loma-ttf

}  // namespace

bool DialogFontHasThai() {
  const win::WindowDc dc(nullptr);
  const win::UniqueHFont font(CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                          DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg"));
  const win::SelectedObject selected(dc.get(), font.get());
  // The start value equals the mark for a missing glyph, so a failed call also counts as no Thai.
  WORD glyph = 0xFFFF;
  const wchar_t koKai = 0x0E01;
  GetGlyphIndicesW(dc.get(), &koKai, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
  return glyph != 0xFFFF;
}

// With no buffer the call returns the size needed, terminator included: 2 for "1", and 0 when the
// variable is not set.
bool IsThaiFontChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

DWORD RunWithThaiDialogFont(const wchar_t* suiteDotName) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + suiteDotName;
  RegSetKeyValueW(HKEY_CURRENT_USER, kReplacementsKey, L"Tahoma", REG_SZ, kThaiFace, sizeof kThaiFace);
  SetEnvironmentVariableW(kChildVariable, L"1");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  DWORD code = 0xFFFFFFFF;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    const win::ProcessHandles child(pi);
    // A child still running after 100 s gives 259 (STILL_ACTIVE) as its code, which a caller
    // expecting 0 takes as a failure.
    WaitForSingleObject(child.process.get(), 100000);
    GetExitCodeProcess(child.process.get(), &code);
  }
  SetEnvironmentVariableW(kChildVariable, nullptr);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kReplacementsKey, L"Tahoma");
  return code;
}

}  // namespace vardel::testing

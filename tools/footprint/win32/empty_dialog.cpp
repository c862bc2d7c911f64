// The floor of the footprint benchmark: a Win32 program with one hidden, empty dialog and a
// message loop, built like the products. What it costs under Wine is what any windowed program
// costs; the benchmark reports the runtime's figures above it. With the argument "timer" the
// dialog also gets a 1-second timer that does nothing: what a timer message alone costs.
#include <windows.h>

namespace {

INT_PTR CALLBACK EmptyProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  // A dialog template in memory: no controls, never shown.
  struct {
    DLGTEMPLATE header;
    WORD menu, windowClass, title;
  } form = {};
  form.header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  form.header.cx = 100;
  form.header.cy = 60;
  HWND dialog = CreateDialogIndirectParamW(instance, &form.header, nullptr, EmptyProc, 0);
  if (dialog == nullptr) return 1;
  if (lstrcmpiW(commandLine, L"timer") == 0) SetTimer(dialog, 1, 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}

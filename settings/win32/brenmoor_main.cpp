// Brenmoor.exe, the settings program.
#include <windows.h>

#include "settings/win32/brenmoor_dlg.h"

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  return vardel::settings::win::RunBrenmoor(module);
}

#include "component/win32/wts_session_notifier.h"

#include <windows.h>
#include <wtsapi32.h>

#include <string>

namespace vardel::component::win {

namespace {

// The service has no language of the session's user; the notices are short and in English.
const wchar_t* NoticeText(SessionNotice notice) {
  switch (notice) {
    case SessionNotice::kWarn15:
      return L"15 minutes of computer time are left.";
    case SessionNotice::kWarn1:
      return L"1 minute of computer time is left.";
    case SessionNotice::kInternetOff:
      return L"Computer time is over for now. The Internet is off.";
    case SessionNotice::kShutdown:
      break;
  }
  return L"Computer time is over for now. The computer shuts down in 2 minutes: save your "
         L"work now.";
}

}  // namespace

HResult WtsSessionNotifier::Notify(uint32_t session, SessionNotice notice) {
  // WTSSendMessageW takes writable buffers and their lengths in bytes.
  std::wstring title = L"Vardel";
  std::wstring text = NoticeText(notice);
  DWORD response = 0;
  // bWait FALSE: the call returns at once (IDASYNC); the box stays until its user closes it.
  const BOOL ok = ::WTSSendMessageW(
      WTS_CURRENT_SERVER_HANDLE, session, &title[0],
      static_cast<DWORD>(title.size() * sizeof(wchar_t)), &text[0],
      static_cast<DWORD>(text.size() * sizeof(wchar_t)),
      MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND, 0, &response, FALSE);
  return ok ? kSOk : HResultFromWin32(static_cast<Win32Error>(::GetLastError()));
}

}  // namespace vardel::component::win

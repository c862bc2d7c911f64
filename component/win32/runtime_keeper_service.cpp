#include "component/win32/runtime_keeper_service.h"

#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

namespace vardel::component::win {

namespace {

constexpr wchar_t kRuntimeName[] = L"Wickmere.exe";

HResult LastError() {
  const DWORD error = ::GetLastError();
  return HResultFromWin32(static_cast<int32_t>(error ? error : ERROR_INTERNAL_ERROR));
}

// The sessions that run a process named Wickmere.exe.
std::vector<DWORD> SessionsWithRuntime() {
  std::vector<DWORD> sessions;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return sessions;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    DWORD session = 0;
    if (::lstrcmpiW(entry.szExeFile, kRuntimeName) == 0 &&
        ::ProcessIdToSessionId(entry.th32ProcessID, &session)) {
      sessions.push_back(session);
    }
  }
  ::CloseHandle(snapshot);
  return sessions;
}

bool HasUser(DWORD session) {
  wchar_t* user = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &user,
                                     &bytes)) {
    return false;
  }
  const bool has = user && user[0] != L'\0';
  ::WTSFreeMemory(user);
  return has;
}

}  // namespace

std::wstring RuntimeBesideThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\') + 1) + kRuntimeName;
}

HResult WtsSessionPlatform::Sessions(std::vector<SessionSnapshot>* sessions) {
  WTS_SESSION_INFOW* info = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) {
    return LastError();
  }
  // Taken after the session list: a runtime that starts in between is seen at the next poll.
  const std::vector<DWORD> withRuntime = SessionsWithRuntime();
  sessions->clear();
  const auto add = [&](DWORD id, bool active) {
    if (id == 0) return;  // the services' session
    SessionSnapshot s;
    s.id = id;
    s.active = active && HasUser(id);
    for (DWORD other : withRuntime) s.runtimeRunning = s.runtimeRunning || other == id;
    sessions->push_back(s);
  };
  bool consoleListed = false;
  const DWORD console = ::WTSGetActiveConsoleSessionId();  // 0xFFFFFFFF while attaching
  for (DWORD i = 0; i < count; ++i) {
    add(info[i].SessionId, info[i].State == WTSActive);
    consoleListed = consoleListed || info[i].SessionId == console;
  }
  // The session attached to the console is active by definition. Windows always lists it;
  // Wine's enumeration lists no session at all.
  if (!consoleListed && console != 0xFFFFFFFF) add(console, true);
  ::WTSFreeMemory(info);
  return kSOk;
}

HResult WtsSessionPlatform::StartRuntime(uint32_t session) {
  if (runtimePath_.empty()) return HResultFromWin32(ERROR_FILE_NOT_FOUND);
  HANDLE token = nullptr;
  if (!::WTSQueryUserToken(session, &token)) return LastError();
  void* environment = nullptr;
  if (!::CreateEnvironmentBlock(&environment, token, FALSE)) environment = nullptr;
  std::wstring command = L"\"" + runtimePath_ + L"\"";  // no option: the normal mode
  const std::wstring folder = runtimePath_.substr(0, runtimePath_.rfind(L'\\') + 1);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpDesktop = const_cast<wchar_t*>(L"winsta0\\default");
  PROCESS_INFORMATION pi{};
  const BOOL ok = ::CreateProcessAsUserW(
      token, runtimePath_.c_str(), command.data(), nullptr, nullptr, FALSE,
      CREATE_UNICODE_ENVIRONMENT, environment, folder.c_str(), &si, &pi);
  const HResult hr = ok ? kSOk : LastError();
  if (environment) ::DestroyEnvironmentBlock(environment);
  ::CloseHandle(token);
  if (ok) {
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  }
  return hr;
}

RuntimeKeeperThread::RuntimeKeeperThread(SessionPlatform* platform)
    : platform_(platform), wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  thread_ = std::thread([this] { Run(); });
}

RuntimeKeeperThread::~RuntimeKeeperThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (wake_) ::SetEvent(wake_);
  thread_.join();
  if (wake_) ::CloseHandle(wake_);
}

void RuntimeKeeperThread::OnSessionChange(DWORD event, DWORD session) {
  if (event != WTS_SESSION_LOGON && event != WTS_SESSION_LOGOFF) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event, session);
  }
  if (wake_) ::SetEvent(wake_);
}

void RuntimeKeeperThread::Run() {
  const DWORD pollMs = static_cast<DWORD>(KeeperTiming().pollMs);
  for (;;) {
    std::vector<std::pair<DWORD, DWORD>> events;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      events.swap(events_);
    }
    for (const auto& [event, session] : events) {
      if (event == WTS_SESSION_LOGON) keeper_.OnLogon(session);
      if (event == WTS_SESSION_LOGOFF) keeper_.OnLogoff(session);
    }
    keeper_.Poll(*platform_, static_cast<int64_t>(::GetTickCount64()));
    if (wake_) {
      ::WaitForSingleObject(wake_, pollMs);
    } else {
      ::Sleep(pollMs);
    }
  }
}

}  // namespace vardel::component::win

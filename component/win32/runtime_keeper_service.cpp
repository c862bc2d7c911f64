/*
 * Keeps a runtime process going in user sessions from one thread that owns the beat channel and
 * waits on everything at once. Session notifications are queued under a mutex by OnSessionChange
 * and taken by Run, which passes them to the RuntimeKeeper, lists sessions when needed and calls
 * Step with the platform that starts and ends processes. Beats reach the keeper through
 * KeeperSink, which maps a process id to a held session. When a held process handle is signalled,
 * the platform lets it go and the keeper is told. The platform's map of held runtimes has no lock
 * of its own, so it is left to that thread.
 */
#include "component/win32/runtime_keeper_service.h"

#include <tlhelp32.h>
#include <userenv.h>
#include <wtsapi32.h>

#include <algorithm>

#include "component/win32/runtime_beat_channel.h"

namespace vardel::component::win {

using vardel::win::UniqueEnvironment;
using vardel::win::UniqueHandle;
using vardel::win::UniqueSnapshot;
using vardel::win::UniqueWtsPtr;

namespace {

constexpr wchar_t kRuntimeName[] = L"Wickmere.exe";
// Waiting for a runtime ended before a start, so that its single-instance guard is gone.
constexpr DWORD kEndWaitMs = 2000;

// To be called straight after the failing call, before another one overwrites the error. A last
// error of 0 becomes ERROR_INTERNAL_ERROR, so that a failure cannot turn into a success code.
HResult LastError() {
  const DWORD error = ::GetLastError();
  return HResultFromWin32(static_cast<Win32Error>(error ? error : ERROR_INTERNAL_ERROR));
}

bool HasUser(DWORD session) {
  UniqueWtsPtr<wchar_t> user;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, user.put(),
                                     &bytes)) {
    return false;
  }
  // A session at the logon screen exists but has an empty user name.
  return user && user.get()[0] != L'\0';
}

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::wstring FileName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

}  // namespace

std::wstring RuntimeBesideThisProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short. The empty string makes StartRuntime answer
  // ERROR_FILE_NOT_FOUND.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\') + 1) + kRuntimeName;
}

int64_t KeeperNowMs() {
  ULONGLONG hundredNs = 0;
  ::QueryUnbiasedInterruptTime(&hundredNs);
  // The counter runs in units of 100 ns, 10000 to the millisecond: 25000000 gives 2500.
  return static_cast<int64_t>(hundredNs / 10000);
}

// --- WtsSessionPlatform --------------------------------------------------------------------------

HResult WtsSessionPlatform::ListSessions(std::vector<SessionFacts>* sessions) {
  UniqueWtsPtr<WTS_SESSION_INFOW> info;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, info.put(), &count)) {
    return LastError();
  }
  // Cleared only once the enumeration has succeeded, so a failure leaves the caller's list as it
  // was.
  sessions->clear();
  const auto add = [&](DWORD id, bool active) {
    if (id == 0) return;  // the services' session
    sessions->push_back({id, active && HasUser(id)});
  };
  bool consoleListed = false;
  const DWORD console = ::WTSGetActiveConsoleSessionId();  // 0xFFFFFFFF while attaching
  for (DWORD i = 0; i < count; ++i) {
    add(info.get()[i].SessionId, info.get()[i].State == WTSActive);
    consoleListed = consoleListed || info.get()[i].SessionId == console;
  }
  // The session attached to the console is active by definition. Windows always lists it;
  // Wine's enumeration lists no session at all.
  if (!consoleListed && console != 0xFFFFFFFF) add(console, true);
  return kSOk;
}

bool WtsSessionPlatform::IsRuntimeImage(HANDLE process) const {
  wchar_t path[MAX_PATH * 2];
  // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
  // which the comparison below uses. A failed query counts as no match, and the process is left
  // alone.
  DWORD size = MAX_PATH * 2;
  return ::QueryFullProcessImageNameW(process, 0, path, &size) &&
         ::CompareStringOrdinal(path, static_cast<int>(size), runtimePath_.c_str(),
                                static_cast<int>(runtimePath_.size()), TRUE) == CSTR_EQUAL;
}

// Goes through the processes of one session that run the runtime's file and are not held yet. With
// adopt and nothing held, the first match is kept and later ones are ended: of two strays, one is
// held and one terminated. Without a snapshot it does nothing and StartRuntime goes on.
void WtsSessionPlatform::EndOrAdoptOthers(uint32_t session, bool adopt) {
  const UniqueSnapshot snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  const std::wstring name = FileName(runtimePath_);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // The name only narrows the search; the image path decides.
    DWORD where = 0;
    if (::lstrcmpiW(entry.szExeFile, name.c_str()) != 0 || SessionOf(entry.th32ProcessID) ||
        !::ProcessIdToSessionId(entry.th32ProcessID, &where) || where != session) {
      continue;
    }
    UniqueHandle process(::OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
        entry.th32ProcessID));
    // The image is asked of the opened handle, because the id in the snapshot may belong to
    // another process by now.
    if (!process || !IsRuntimeImage(process.get())) continue;
    if (adopt && held_.count(session) == 0) {
      held_[session] = HeldRuntime{std::move(process), entry.th32ProcessID};
      continue;
    }
    ::TerminateProcess(process.get(), kOtherRuntimeExitCode);
    ::WaitForSingleObject(process.get(), kEndWaitMs);
  }
}

// Answers kSOk for a new process and kSFalse when the session has one already, held before or just
// adopted. Others are ended before the start, and a failure after that leaves the session with
// nothing held.
HResult WtsSessionPlatform::StartRuntime(uint32_t session, bool mayAdopt) {
  if (runtimePath_.empty()) return HResultFromWin32(static_cast<Win32Error>(ERROR_FILE_NOT_FOUND));
  if (held_.count(session)) return kSFalse;
  EndOrAdoptOthers(session, mayAdopt);
  if (held_.count(session)) return kSFalse;  // adopted
  UniqueHandle token;
  if (!::WTSQueryUserToken(session, token.put())) return LastError();
  UniqueEnvironment environment;
  // The user's environment is wanted but not required: with a null block the process gets this
  // service's environment.
  if (!::CreateEnvironmentBlock(environment.put(), token.get(), FALSE)) environment.reset();
  // CreateProcessAsUserW may write into the command line, so it needs a buffer of its own. The
  // quotes keep a path with spaces in one piece.
  std::wstring command = L"\"" + runtimePath_ + L"\"";  // no option: the normal mode
  const std::wstring folder = runtimePath_.substr(0, runtimePath_.rfind(L'\\') + 1);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Names the interactive desktop of the token's session, so that the runtime's windows can appear
  // to the user.
  si.lpDesktop = const_cast<wchar_t*>(L"winsta0\\default");
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessAsUserW(token.get(), runtimePath_.c_str(), command.data(), nullptr,
                              nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, environment.get(),
                              folder.c_str(), &si, &pi)) {
    return LastError();
  }
  const UniqueHandle thread(pi.hThread);
  held_[session] = HeldRuntime{UniqueHandle(pi.hProcess), pi.dwProcessId};
  return kSOk;
}

void WtsSessionPlatform::EndRuntime(uint32_t session) {
  const auto it = held_.find(session);
  // The entry stays in held_: the process's end signals its handle, and Run then releases it and
  // tells the keeper.
  if (it != held_.end()) ::TerminateProcess(it->second.process.get(), kFrozenRuntimeExitCode);
}

// The handles are borrowed and are good until Release or the platform's end closes them.
std::vector<std::pair<uint32_t, HANDLE>> WtsSessionPlatform::Held() const {
  std::vector<std::pair<uint32_t, HANDLE>> held;
  for (const auto& [session, runtime] : held_) held.emplace_back(session, runtime.process.get());
  return held;
}

std::optional<uint32_t> WtsSessionPlatform::SessionOf(DWORD processId) const {
  // A held process's id cannot be reused while its handle is open.
  for (const auto& [session, runtime] : held_) {
    if (runtime.id == processId) return session;
  }
  return std::nullopt;
}

// --- RuntimeKeeperThread -------------------------------------------------------------------------

namespace {

// The channel's side of the keeper: a beat counts when its sender is a held runtime.
class KeeperSink : public BeatChannel::Sink {
 public:
  KeeperSink(WtsSessionPlatform& platform, RuntimeKeeper& keeper)
      : platform_(platform), keeper_(keeper) {}
  bool Holds(DWORD processId) override { return platform_.SessionOf(processId).has_value(); }
  void Beat(DWORD processId, int64_t nowMs) override {
    // Looked up again because the runtime may have ended and been released between its connect and
    // the end of the read.
    if (const auto session = platform_.SessionOf(processId)) keeper_.OnBeat(*session, nowMs);
  }

 private:
  WtsSessionPlatform& platform_;
  RuntimeKeeper& keeper_;
};

bool ChangesSessions(DWORD event) {
  switch (event) {
    case WTS_CONSOLE_CONNECT:
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_CONNECT:
    case WTS_REMOTE_DISCONNECT:
    case WTS_SESSION_LOGON:
    case WTS_SESSION_LOGOFF:
      return true;
    default:
      return false;
  }
}

}  // namespace

RuntimeKeeperThread::RuntimeKeeperThread(WtsSessionPlatform* platform, KeeperTiming timing)
    : platform_(platform), keeper_(timing), wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  thread_ = std::thread([this] { Run(); });
}

RuntimeKeeperThread::~RuntimeKeeperThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the event, so that the woken thread finds it. Without an event, Run still looks
    // at it after at most two seconds of waiting.
    stop_ = true;
  }
  if (wake_) ::SetEvent(wake_.get());
  thread_.join();
}

void RuntimeKeeperThread::OnSessionChange(DWORD event, DWORD session) {
  if (!ChangesSessions(event)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(event, session);
  }
  if (wake_) ::SetEvent(wake_.get());
}

void RuntimeKeeperThread::Run() {
  BeatChannel channel;
  KeeperSink sink(*platform_, keeper_);
  // Zero makes the first pass list the sessions and open the channel at once.
  int64_t nextCheckMs = 0;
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
    int64_t now = KeeperNowMs();
    bool listSessions = !events.empty();
    if (now >= nextCheckMs) {
      listSessions = true;
      // Asked only while an instance is closed. Listen answers true as long as at least one is
      // open.
      if (!channel.full()) keeper_.OnBeatChannel(channel.Listen(), now);
      nextCheckMs = now + kSafetyCheckMs;
    }
    if (listSessions) {
      std::vector<SessionFacts> sessions;
      // After a failed listing the keeper goes on with what it knew.
      if (Succeeded(platform_->ListSessions(&sessions))) keeper_.OnSessions(now, sessions);
    }
    // Expire may close an instance and Step may start a runtime, so both run before the handles
    // are gathered.
    const int64_t next =
        std::min({keeper_.Step(*platform_, now), channel.Expire(now), nextCheckMs});

    // One wait for everything: the wake event, the channel's instances, the held runtimes (as
    // many as a wait takes; on a machine with more sessions than that, the rest are looked at
    // after each wait, at least every two seconds).
    std::vector<HANDLE> handles;
    if (wake_) handles.push_back(wake_.get());
    const size_t channelAt = handles.size();
    for (HANDLE event : channel.Events()) handles.push_back(event);
    const size_t heldAt = handles.size();
    const std::vector<std::pair<uint32_t, HANDLE>> held = platform_->Held();
    // With the wake event and four instances, heldAt is 5 and 64 - 5 = 59 runtimes fit into the
    // wait.
    const size_t waited = std::min(held.size(), size_t{MAXIMUM_WAIT_OBJECTS} - heldAt);
    for (size_t i = 0; i < waited; ++i) handles.push_back(held[i].second);
    // A due time already past gives 0, a wait that returns at once.
    int64_t timeoutMs = std::clamp<int64_t>(next - now, 0, kSafetyCheckMs);
    if (waited < held.size() || !wake_) timeoutMs = std::min<int64_t>(timeoutMs, 2000);
    const DWORD w = handles.empty() ? (::Sleep(static_cast<DWORD>(timeoutMs)), WAIT_TIMEOUT)
                                    : ::WaitForMultipleObjects(
                                          static_cast<DWORD>(handles.size()), handles.data(),
                                          FALSE, static_cast<DWORD>(timeoutMs));
    now = KeeperNowMs();
    const auto ended = [&](uint32_t session) {
      // Released first, because StartRuntime answers kSFalse for a session that still has an
      // entry.
      platform_->Release(session);
      keeper_.OnRuntimeEnded(session, now);
    };
    // The wait reports the lowest signalled index. Channel events and ended processes stay
    // signalled, so those passed over come up in a later pass.
    if (w >= WAIT_OBJECT_0 + channelAt && w < WAIT_OBJECT_0 + heldAt) {
      channel.OnSignalled(w - WAIT_OBJECT_0 - channelAt, sink, now);
    } else if (w >= WAIT_OBJECT_0 + heldAt && w < WAIT_OBJECT_0 + handles.size()) {
      ended(held[w - WAIT_OBJECT_0 - heldAt].first);
    } else if (w == WAIT_FAILED) {
      ::Sleep(100);  // never a busy loop
    }
    for (size_t i = waited; i < held.size(); ++i) {
      if (::WaitForSingleObject(held[i].second, 0) == WAIT_OBJECT_0) ended(held[i].first);
    }
  }
}

}  // namespace vardel::component::win

#pragma once
// The policy service's keeper of the runtime: a thread that waits -- on the runtime processes
// it holds, the beat channel, session notifications and its stop -- and feeds RuntimeKeeper
// (component/runtime_keeper.h). Nothing polls: a slow safety check (kSafetyCheckMs) lists the
// sessions again and opens what is closed of the beat channel, because Wine sends no session
// notifications and an instance that failed is made again there.
// The Windows side of SessionPlatform: WTSEnumerateSessionsW, WTSQueryUserToken +
// CreateProcessAsUserW on the session's winsta0\default, the process handles it holds.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/base/win32/raii.h"
#include "component/runtime_keeper.h"

namespace vardel::component::win {

// Exit codes the keeper ends runtimes with: one frozen (ERROR_TIMEOUT), and one of the
// runtime's file that it did not start, ended before its own start (ERROR_ALREADY_EXISTS).
constexpr UINT kFrozenRuntimeExitCode = ERROR_TIMEOUT;
constexpr UINT kOtherRuntimeExitCode = ERROR_ALREADY_EXISTS;

class WtsSessionPlatform : public SessionPlatform {
 public:
  // runtimePath: Wickmere.exe beside the service.
  explicit WtsSessionPlatform(std::wstring runtimePath) : runtimePath_(std::move(runtimePath)) {}

  // The user sessions (session 0 left out): WTSEnumerateSessionsW, plus the console's session
  // when the list lacks it; active = WTSActive (or the console's) with a user.
  HResult ListSessions(std::vector<SessionFacts>* sessions);
  // Processes of the runtime's file (by their full image path, never by name) in the session
  // that the keeper does not hold are ended first (a runtime the user started, e.g. the start-up
  // check of the Run value at logon, would otherwise make the new one exit as a second
  // instance). With mayAdopt the first of them is held instead and nothing is started (S_FALSE).
  HResult StartRuntime(uint32_t session, bool mayAdopt) override;
  void EndRuntime(uint32_t session) override;

  // The held runtimes' processes, for the wait, and their sessions.
  std::vector<std::pair<uint32_t, HANDLE>> Held() const;
  // Lets the held runtime of the session go (it has ended).
  void Release(uint32_t session) { held_.erase(session); }
  // The session whose held runtime has this process id.
  std::optional<uint32_t> SessionOf(DWORD processId) const;

 private:
  struct HeldRuntime {
    vardel::win::UniqueHandle process;
    DWORD id = 0;
  };
  bool IsRuntimeImage(HANDLE process) const;
  void EndOrAdoptOthers(uint32_t session, bool adopt);

  std::wstring runtimePath_;
  std::map<uint32_t, HeldRuntime> held_;
};

// The runtime's path beside this program.
std::wstring RuntimeBesideThisProgram();

// The keeper's clock: milliseconds of the unbiased interrupt time, which stands still while
// the machine sleeps or hibernates. The times given to the RuntimeBeats queries are of it.
int64_t KeeperNowMs();

// The keeper's timing of this build: the product's in component/win32/keeper_timing.cpp; only a
// test's own build of the service links another.
KeeperTiming ServiceKeeperTiming();

class RuntimeKeeperThread {
 public:
  static constexpr int64_t kSafetyCheckMs = 60000;

  RuntimeKeeperThread(WtsSessionPlatform* platform, KeeperTiming timing);
  ~RuntimeKeeperThread();  // stops and joins the thread; the runtimes go on running
  RuntimeKeeperThread(const RuntimeKeeperThread&) = delete;
  RuntimeKeeperThread& operator=(const RuntimeKeeperThread&) = delete;

  // SERVICE_CONTROL_SESSIONCHANGE: logon, logoff, console and remote connect and disconnect.
  void OnSessionChange(DWORD event, DWORD session);
  // For the service's own enforcement, from any thread (times: KeeperNowMs).
  const RuntimeBeats& Beats() const { return keeper_; }

 private:
  void Run();

  WtsSessionPlatform* platform_;
  RuntimeKeeper keeper_;
  std::mutex mutex_;  // guards events_ and stop_
  std::vector<std::pair<DWORD, DWORD>> events_;
  bool stop_ = false;
  vardel::win::UniqueHandle wake_;
  std::thread thread_;
};

}  // namespace vardel::component::win

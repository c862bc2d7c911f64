#pragma once
// The policy service's keeper of the runtime: a thread that polls the sessions every two
// seconds (and at once on a logon) through RuntimeKeeper, and the Windows side of its
// SessionPlatform: WTSEnumerateSessionsW, the process list (Wickmere.exe in either mode), and
// WTSQueryUserToken + CreateProcessAsUserW on the session's winsta0\default.
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/runtime_keeper.h"

namespace vardel::component::win {

class WtsSessionPlatform : public SessionPlatform {
 public:
  // runtimePath: Wickmere.exe beside the service.
  explicit WtsSessionPlatform(std::wstring runtimePath) : runtimePath_(std::move(runtimePath)) {}
  HResult Sessions(std::vector<SessionSnapshot>* sessions) override;
  HResult StartRuntime(uint32_t session) override;

 private:
  std::wstring runtimePath_;
};

// The runtime's path beside this program.
std::wstring RuntimeBesideThisProgram();

class RuntimeKeeperThread {
 public:
  explicit RuntimeKeeperThread(SessionPlatform* platform);
  ~RuntimeKeeperThread();  // stops and joins the thread
  RuntimeKeeperThread(const RuntimeKeeperThread&) = delete;
  RuntimeKeeperThread& operator=(const RuntimeKeeperThread&) = delete;

  // SERVICE_CONTROL_SESSIONCHANGE: WTS_SESSION_LOGON / WTS_SESSION_LOGOFF; others are ignored.
  void OnSessionChange(DWORD event, DWORD session);

 private:
  void Run();

  SessionPlatform* platform_;
  RuntimeKeeper keeper_;
  std::mutex mutex_;  // guards events_ and stop_
  std::vector<std::pair<DWORD, DWORD>> events_;
  bool stop_ = false;
  HANDLE wake_ = nullptr;
  std::thread thread_;
};

}  // namespace vardel::component::win

// The policy service: the service control manager's plumbing around PolicyServiceCore, the
// broker pipe through which the programs reach the store (component/win32/broker_pipe.h), the
// runtime keeper (component/win32/runtime_keeper_service.h) and the enforcement while no
// runtime answers (component/service_enforcer.h), and its installation.
//   VardelPolicyService.exe            run by the service control manager
//   VardelPolicyService.exe install    create (or repoint) the service, with its permissions
//   VardelPolicyService.exe uninstall  stop it, remove its network filters and the state it
//                                      kept, then delete it (an uninstall while the Internet
//                                      is off must not leave the machine offline)
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "common/policy/win32/runtime_beat_pipe.h"
#include "component/policy_service_core.h"
#include "component/service_enforcer.h"
#include "component/broker_server.h"
#include "component/win32/broker_pipe.h"
#include "component/win32/network_filter_choice.h"
#include "component/win32/runtime_keeper_service.h"
#include "component/win32/service_security.h"
#include "common/policy/win32/password_hash_bcrypt.h"
#include "component/win32/windows_seams.h"

namespace {

using namespace vardel::component;
using vardel::win::UniqueService;

SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
SERVICE_STATUS gStatus{};
// Guards everything below and gStatus: the handler runs on the dispatcher thread and holds it
// for the whole call, so ServiceMain can take the core (and the events) away safely.
std::mutex gMutex;
vardel::win::UniqueHandle gStopEvent;
vardel::win::UniqueHandle gTimeChangeEvent;
PolicyServiceCore* gCore = nullptr;
win::RuntimeKeeperThread* gKeeper = nullptr;

void Report(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0) {
  gStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  gStatus.dwCurrentState = state;
  gStatus.dwWin32ExitCode = exitCode;
  gStatus.dwWaitHint = waitHint;
  gStatus.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                     SERVICE_ACCEPT_TIMECHANGE | SERVICE_ACCEPT_SESSIONCHANGE
                               : 0;
  gStatus.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED
                             ? 0
                             : gStatus.dwCheckPoint + 1;
  ::SetServiceStatus(gStatusHandle, &gStatus);
}

void ReportLocked(DWORD state, DWORD exitCode = NO_ERROR, DWORD waitHint = 0) {
  std::lock_guard<std::mutex> lock(gMutex);
  Report(state, exitCode, waitHint);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID eventData, LPVOID) {
  std::lock_guard<std::mutex> lock(gMutex);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      Report(SERVICE_STOP_PENDING, NO_ERROR, 3000);
      if (gStopEvent) ::SetEvent(gStopEvent.get());
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_TIMECHANGE:
      if (gTimeChangeEvent) ::SetEvent(gTimeChangeEvent.get());
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      if (gKeeper && eventData) {
        gKeeper->OnSessionChange(eventType,
                                 static_cast<WTSSESSION_NOTIFICATION*>(eventData)->dwSessionId);
      }
      return NO_ERROR;
    default:
      if (gCore && (control == kControlDisableInternet || control == kControlEnableInternet ||
                    control == kControlShutdown)) {
        try {
          const vardel::HResult hr = gCore->OnControl(control);
          return static_cast<DWORD>(ControlResultToWin32(hr));
        } catch (...) {
          return ERROR_INTERNAL_ERROR;
        }
      }
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// Makes the core and the runtime keeper reachable from the handler for their lifetime;
// declared after them, so the handler loses them (under the lock) before they and what they
// use are destroyed, also when an exception unwinds ServiceMain.
class CoreRegistration {
 public:
  CoreRegistration(PolicyServiceCore* core, win::RuntimeKeeperThread* keeper) {
    std::lock_guard<std::mutex> lock(gMutex);
    gCore = core;
    gKeeper = keeper;
  }
  ~CoreRegistration() {
    std::lock_guard<std::mutex> lock(gMutex);
    gCore = nullptr;
    gKeeper = nullptr;
  }
  CoreRegistration(const CoreRegistration&) = delete;
  CoreRegistration& operator=(const CoreRegistration&) = delete;
};

// ---- The enforcement while no runtime answers: what it is told each beat ----
// The active user session as the keeper sees it: its id (0 for none), whether it is active,
// unlocked and has a user, and whether a counting runtime beat in it within kRuntimeSilenceMs.
struct ActiveSession {
  uint32_t id = 0;
  bool activeUnlocked = false;
  bool runtimeBeat = true;
};
// The keeper's first active session (a console, or one remote session at a time: the runtime
// is kept in each, the service stands in for one). A locked workstation counts as active.
ActiveSession QueryActiveSession(const RuntimeBeats& beats) {
  ActiveSession s;
  const std::vector<uint32_t> active = beats.ActiveSessions();
  if (active.empty()) return s;
  s.id = active.front();
  s.activeUnlocked = true;
  // Beats of a runtime that counts: one ended every minute, before its first counted minute,
  // still beats at every start, yet counts nothing. And while a runtime there was ended from
  // outside not long ago the service counts beside its successor (the store's mark keeps the
  // two from counting a minute twice): one ended every couple of minutes beats as one that
  // counts, yet loses most of its time to its restarts.
  const int64_t now = win::KeeperNowMs();
  s.runtimeBeat = beats.RuntimeCountedWithin(s.id, now, kRuntimeSilenceMs) &&
                  !beats.RuntimeEndedWithin(s.id, now, kRuntimeEndedRecentlyMs);
  return s;
}

void EnforceBeat(ServiceEnforcer& enforcer, win::RuntimeKeeperThread& keeper) {
  try {
    const int64_t nowMs = static_cast<int64_t>(::GetTickCount64());
    const ActiveSession s = QueryActiveSession(keeper.Beats());
    enforcer.OnBeat(nowMs, s.activeUnlocked, !s.runtimeBeat, s.id);
  } catch (...) {
    // A beat that failed (out of memory) is tried again at the next one; the service stays up.
  }
}

constexpr DWORD kPipeRetryMs = 1000;

void CloseEvents() {
  std::lock_guard<std::mutex> lock(gMutex);
  gStopEvent.reset();
  gTimeChangeEvent.reset();
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(win::kServiceName, Handler, nullptr);
  if (!gStatusHandle) return;
  ReportLocked(SERVICE_START_PENDING, NO_ERROR, 3000);
  DWORD error = NO_ERROR;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gStopEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!gStopEvent) error = ::GetLastError();
    gTimeChangeEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!gTimeChangeEvent && error == NO_ERROR) error = ::GetLastError();
  }
  if (!gStopEvent || !gTimeChangeEvent) {
    CloseEvents();
    ReportLocked(SERVICE_STOPPED, error ? error : ERROR_INTERNAL_ERROR);
    return;
  }
  DWORD exitCode = NO_ERROR;
  try {
    const std::wstring folder = win::StoreFolder();
    // The store is the service's alone; an older installation's is re-permissioned here. A
    // folder that is a link is left as it is (the engines refuse it themselves).
    win::SecureStoreFolder(folder, true);
    vardel::win::SystemClock clock;
    const auto sense = win::MakeClockSense(folder);
    win::DpapiProtector protector;
    EngineEnvironment env;
    env.clock = &clock;
    env.clockSense = sense.get();
    env.protector = &protector;
    env.deriveKey = vardel::policy::win::BCryptDerive;
    env.randomBytes = vardel::policy::win::BCryptRandom;
    env.checkStoreLocation = [&folder] { return win::CheckStoreFolder(folder); };
    Engine engine(win::StorePathUtf8(folder), OpenMode::kCreateIfMissing, env);
    auto filter = win::MakeNetworkFilter(folder);
    auto shutdown = win::MakeForcedShutdown(folder);
    win::RegistryInternetState state;
    vardel::win::SystemMachine machine;
    PolicyServiceCore core(filter.get(), &state, &engine, &clock, &machine, shutdown.get());
    core.OnStart();  // a failure is retried by the next control; the service stays up
    // The runtime's normal mode in every active user session (Wickmere.exe beside this
    // program), started again when it ends or stops beating.
    win::WtsSessionPlatform sessions(win::RuntimeBesideThisProgram());
    win::RuntimeKeeperThread keeper(&sessions, win::ServiceKeeperTiming());
    // Counts and locks in the active session while no runtime answers there, with engines of
    // its own over the store.
    auto notifier = win::MakeSessionNotifier(folder);
    ServiceEnforcer enforcer(win::StorePathUtf8(folder), env, machine, core, *shutdown,
                             *notifier);
    // The programs' access to the store: each connection an engine of its own, each call judged
    // by the broker's table. A name someone else took while the service was stopped is tried
    // again every kPipeRetryMs (the programs do not talk to a pipe that is not the service's).
    EngineFactory engines(win::StorePathUtf8(folder), env, OpenMode::kCreateIfMissing, false);
    broker::BrokerServer broker({&engines, &clock, sense.get(), &machine});
    win::BrokerPipeServer pipe(&broker, win::kBrokerPipeName, win::MakeCallerFilter(folder));
    bool serving = pipe.Start();
    CoreRegistration registration(&core, &keeper);
    ReportLocked(SERVICE_RUNNING);
    HANDLE events[] = {gStopEvent.get(), gTimeChangeEvent.get()};
    // A beat every kEnforcerBeatMs on the monotonic clock (the runtime's pace, which the
    // enforcer's count relies on), the clock check at every other one and at each time change.
    ULONGLONG nextBeat = ::GetTickCount64() + kEnforcerBeatMs;
    bool checkClock = false;
    for (;;) {
      const ULONGLONG now = ::GetTickCount64();
      DWORD wait = now >= nextBeat ? 0 : static_cast<DWORD>(nextBeat - now);
      if (!serving && wait > kPipeRetryMs) wait = kPipeRetryMs;
      const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, wait);
      if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;
      if (w == WAIT_OBJECT_0 + 1) {
        core.OnTimeChange();
        continue;
      }
      if (!serving) serving = pipe.Start();
      if (::GetTickCount64() < nextBeat) continue;
      // After a sleep the beats start again from now; none is made up.
      const ULONGLONG beat = ::GetTickCount64();
      nextBeat = beat < nextBeat + kEnforcerBeatMs ? nextBeat + kEnforcerBeatMs
                                                   : beat + kEnforcerBeatMs;
      checkClock = !checkClock;
      if (!checkClock) core.OnTimeChange();
      EnforceBeat(enforcer, keeper);
    }
  } catch (...) {
    exitCode = ERROR_INTERNAL_ERROR;
  }
  CloseEvents();
  ReportLocked(SERVICE_STOPPED, exitCode);
}

int Fail(const char* what) {
  std::fprintf(stderr, "VardelPolicyService: %s failed (error %lu)\n", what, ::GetLastError());
  return 1;
}

int Install() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Fail("GetModuleFileName");
  const std::wstring command = L"\"" + std::wstring(path) + L"\"";
  const UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Fail("OpenSCManager");
  UniqueService service(::CreateServiceW(
      manager.get(), win::kServiceName, L"Vardel Policy Service", SERVICE_ALL_ACCESS,
      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
      nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
    service.reset(::OpenServiceW(manager.get(), win::kServiceName, SERVICE_ALL_ACCESS));
    if (service) {
      ::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                             SERVICE_NO_CHANGE, command.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
    }
  }
  if (!service) return Fail("CreateService");
  vardel::win::UniqueLocal sd;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win::kServiceSddl, SDDL_REVISION_1,
                                                               sd.put(), nullptr) ||
      !::SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, sd.get())) {
    return Fail("SetServiceObjectSecurity");
  }
  return 0;
}

// Waits up to five seconds for the service to stop, so that it does not re-apply the filters
// after they are removed.
void WaitStopped(SC_HANDLE service) {
  SERVICE_STATUS status{};
  for (int i = 0; i < 50; ++i) {
    if (!::QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED) {
      return;
    }
    ::Sleep(100);
  }
}

// Removes the filters, and the provider and sublayer that hold them, through the same network
// filter the service uses (deleting what is not there is a success), and forgets the kept
// state and the beat channel's last name.
int RemoveFilters() {
  const std::wstring folder = win::StoreFolder();
  auto filter = win::MakeNetworkFilter(folder);
  const vardel::HResult hr = filter->Remove();
  if (vardel::Failed(hr)) {
    std::fprintf(stderr, "VardelPolicyService: removing the network filters failed (0x%08lX)\n",
                 static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    return 1;
  }
  vardel::win::UniqueHKey key;
  if (win::OpenSettingsKey(KEY_SET_VALUE, false, &key) == ERROR_SUCCESS) {
    const LSTATUS rc = ::RegDeleteValueW(key.get(), win::kInternetOffValue);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
      ::SetLastError(static_cast<DWORD>(rc));
      return Fail("RegDeleteValue");
    }
    ::RegDeleteValueW(key.get(), vardel::win::kBeatPipeValue);  // the beat channel's last name
  }
  return 0;
}

int Uninstall() {
  const UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return Fail("OpenSCManager");
  const UniqueService service(::OpenServiceW(manager.get(), win::kServiceName,
                                             SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!service) {
    return ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? RemoveFilters()
                                                            : Fail("OpenService");
  }
  SERVICE_STATUS status{};
  if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) WaitStopped(service.get());
  int rc = RemoveFilters();
  if (rc == 0 && !::DeleteService(service.get()) &&
      ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    rc = Fail("DeleteService");
  }
  return rc;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"install") return Install();
  if (argc == 2 && std::wstring(argv[1]) == L"uninstall") return Uninstall();
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(win::kServiceName), ServiceMain},
                                  {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) return Fail("StartServiceCtrlDispatcher");
  return 0;
}

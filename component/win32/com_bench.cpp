// Measures the component side by side in one run, over a store in a temporary folder that the
// administrator setting points to: an engine in this process on the store (how every program
// reached it before the policy service kept it), then the DLL, loaded directly (no
// registration), through the recording service installed and started for the run. Pass the
// product DLL: it then reads the system's clocks as the engine does, and nothing here makes a
// machine call (the service it reaches is the recording build). Prints the median cost of one
// accounting beat's calls and of one clock check, and this process's committed memory after
// each; "engine" or "service" as a third argument runs only that one (the memory of each alone).
//   component_com_bench PATH\TO\VardelPolicy.dll PATH\TO\VardelPolicyServiceTest.exe [which]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/policy/win32/com_policy_component.h"
#include "common/policy/win32/record_conversion.h"
#include "common/base/win32/system.h"
#include "common/policy/win32/password_hash_bcrypt.h"
#include "component/engine.h"
#include "component/win32/broker_pipe.h"
#include "component/win32/windows_seams.h"

namespace {

template <typename F>
double MedianMicros(int rounds, F&& body) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body(i);
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[rounds / 2];
}

vardel::SysTime LocalNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return vardel::wire::FromWire(st);
}

double CommittedMegabytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
}

// One accounting beat's calls (the runtime's tick) and the 1-second clock check.
bool Measure(vardel::policy::PolicyComponent& c, const char* how) {
  using namespace vardel;
  int32_t id = 0, session = 0;
  if (c.AddAccount(policy::DefaultAccountRecord(LocalNow(), u"BENCH"), &id) != kSOk ||
      c.BeginSession(id, LocalNow(), &session) != kSOk) {
    std::fprintf(stderr, "component_com_bench: %s: the calls fail\n", how);
    return false;
  }
  const double beat = MedianMicros(2000, [&](int i) {
    int32_t mode = 0;
    bool answer = false;
    c.GetLockMode(id, &mode);
    c.IsWeekday(1, &answer);
    c.FollowsWeekday(1, &answer);
    c.FollowsWeekend(1, &answer);
    c.SetSessionMinutes(session, i / 2);
    c.UpdateSession(session, LocalNow());
  });
  int32_t status = 0;
  c.GetClockStatus(&status);
  const double clock = MedianMicros(5000, [&](int) { c.GetClockStatus(&status); });
  std::printf("%-28s accounting beat (6 calls) %8.1f us   clock check %7.1f us   committed %6.1f MB\n",
              how, beat, clock, CommittedMegabytes());
  return true;
}

void Clean(vardel::win::UniqueHKey& key, const std::wstring& folder) {
  ::RegDeleteValueW(key.get(), vardel::component::win::kStoreFolderValue);
  key.reset();
  for (const wchar_t* name : {L"policy.db", L"policy.db-wal", L"policy.db-shm"}) {
    ::DeleteFileW((folder + L"\\" + name).c_str());
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace vardel;
  const std::wstring which = argc == 4 ? argv[3] : L"";
  if (argc < 3 || argc > 4 || (argc == 4 && which != L"engine" && which != L"service")) {
    std::fprintf(stderr, "usage: component_com_bench PATH\\VardelPolicy.dll "
                         "PATH\\VardelPolicyServiceTest.exe [engine|service]\n");
    return 1;
  }
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"vardel-bench-" +
                              std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);
  win::UniqueHKey key;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, component::win::kComponentSettingsKey, 0, nullptr, 0,
                        KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "component_com_bench: needs administrator rights\n");
    return 1;
  }
  ::RegSetValueExW(key.get(), component::win::kStoreFolderValue, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  // COM and the DLL's image in both runs: what differs is the store's connection in this
  // process against the channel to the service.
  ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE dll = ::LoadLibraryW(argv[1]);
  std::printf("%-28s %45s committed %6.1f MB\n", "at start", "", CommittedMegabytes());
  int rc = 0;
  if (which != L"service") {
    win::SystemClock clock;
    component::win::WinClockSense sense;
    component::EngineEnvironment env;
    env.clock = &clock;
    env.clockSense = &sense;
    env.deriveKey = policy::win::BCryptDerive;
    env.randomBytes = policy::win::BCryptRandom;
    component::Engine engine(component::win::StorePathUtf8(folder),
                             component::OpenMode::kCreateIfMissing, env);
    if (!Measure(engine, "in this process (engine)")) rc = 1;
  }
  if (which == L"engine") {
    Clean(key, folder);
    return rc;
  }
  const std::wstring service = L"\"" + std::wstring(argv[2]) + L"\" ";
  const auto run = [](const std::wstring& command) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring line = command;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
      return;
    }
    const win::UniqueHandle thread(pi.hThread), process(pi.hProcess);
    ::WaitForSingleObject(process.get(), 60000);
  };
  run(service + L"install");
  {
    win::UniqueService started;
    if (Succeeded(component::win::OpenPolicyService(SERVICE_START, &started))) {
      ::StartServiceW(started.get(), 0, nullptr);
    }
    for (int i = 0; i < 100 && component::win::PolicyServiceProcessId() == 0; ++i) ::Sleep(50);
  }
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = dll ? reinterpret_cast<GetClassObject>(
                       reinterpret_cast<void*>(::GetProcAddress(dll, "DllGetClassObject")))
                 : nullptr;
  win::ComPtr<IClassFactory> factory;
  IUnknown* unknown = nullptr;
  if (get && SUCCEEDED(get(contract::kClsidPolicyComponent, IID_IClassFactory,
                           factory.put_void())) &&
      SUCCEEDED(factory->CreateInstance(nullptr, IID_IUnknown,
                                        reinterpret_cast<void**>(&unknown)))) {
    win::ComPolicyComponent c(unknown);
    if (!Measure(c, "through the service (DLL)")) rc = 1;
  } else {
    std::fprintf(stderr, "component_com_bench: cannot load the component\n");
    rc = 1;
  }
  factory.reset();
  run(service + L"uninstall");
  Clean(key, folder);
  return rc;
}

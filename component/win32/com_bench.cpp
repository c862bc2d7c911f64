// Measures the component through the COM boundary: the test build of the DLL, loaded directly
// (no registration), over a store in a temporary folder that the administrator setting points
// to for the run. Prints the median cost of one accounting tick's calls and of GetClockStatus.
//   component_com_bench PATH\TO\VardelPolicyTest.dll
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/policy/win32/com_policy_component.h"
#include "common/policy/win32/record_conversion.h"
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace vardel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: component_com_bench PATH\\VardelPolicyTest.dll\n");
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
  ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int rc = 1;
  HMODULE dll = ::LoadLibraryW(argv[1]);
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
    int32_t id = 0, session = 0;
    if (c.KeepCalendar() == kSOk &&
        c.AddAccount(policy::DefaultAccountRecord(LocalNow(), u"BENCH"), &id) == kSOk &&
        c.BeginSession(id, LocalNow(), &session) == kSOk) {
      const double tick = MedianMicros(2000, [&](int i) {
        int32_t mode = 0;
        bool answer = false;
        c.GetLockMode(id, &mode);
        c.IsInternetEnabled(&answer);
        c.IsWeekday(1, &answer);
        c.FollowsWeekday(1, &answer);
        c.FollowsWeekend(1, &answer);
        c.SetSessionMinutes(session, i / 2);
        c.UpdateSession(session, LocalNow());
      });
      const double reads = MedianMicros(2000, [&](int) {
        int32_t mode = 0;
        bool answer = false;
        c.GetLockMode(id, &mode);
        c.IsInternetEnabled(&answer);
        c.IsWeekday(1, &answer);
        c.FollowsWeekday(1, &answer);
        c.FollowsWeekend(1, &answer);
      });
      const double update =
          MedianMicros(2000, [&](int) { c.UpdateSession(session, LocalNow()); });
      std::printf("through COM: the 5 reading calls %.1f us, one UpdateSession %.1f us\n", reads,
                  update);
      int32_t status = 0;
      c.GetClockStatus(&status);
      const double clock = MedianMicros(20000, [&](int) { c.GetClockStatus(&status); });
      std::printf("through COM: median accounting tick (7 calls): %.1f us; "
                  "median GetClockStatus: %.2f us\n",
                  tick, clock);
      rc = 0;
    }
  } else {
    std::fprintf(stderr, "component_com_bench: cannot load the component\n");
  }
  factory.reset();
  ::RegDeleteValueW(key.get(), component::win::kStoreFolderValue);
  key.reset();
  for (const wchar_t* name : {L"policy.db", L"policy.db-wal", L"policy.db-shm"}) {
    ::DeleteFileW((folder + L"\\" + name).c_str());
  }
  ::RemoveDirectoryW(folder.c_str());
  return rc;
}

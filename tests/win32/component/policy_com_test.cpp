// The real COM server (test build) registered with regsvr32 and called through
// win::ComPolicyComponent, the adapter the programs use, with the recording policy service
// running: the component reaches the store through it.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/policy/win32/com_policy_component.h"
#include "common/policy/win32/policy_contract.h"
#include "common/policy/win32/record_conversion.h"
#include "component/win32/service_security.h"
#include "tests/win32/support/programs.h"

namespace vardel {
namespace {

using testing::HostPath;
using testing::RunProgram;

constexpr wchar_t kClsidKey[] =
    L"Software\\Classes\\CLSID\\{BC606F5F-F67C-4D21-9C94-604CD2068092}";
constexpr wchar_t kComponentSettingsKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";

// The component's test build, as Wine sees its path.
std::wstring DllPath() { return HostPath(VARDEL_TEST_DLL); }

std::wstring ReadString(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer;
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return L"<none>";
  }
  return buffer;
}

SysTime LocalNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return wire::FromWire(st);
}

std::wstring gStoreFolder;

// Points the component at a fresh store folder (the administrator setting), registers the DLL
// and starts the recording service, once for the whole program.
class ComponentEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gStoreFolder = testing::NewTempFolderName(L"vardel-com-");
    ::CreateDirectoryW(gStoreFolder.c_str(), nullptr);
    win::UniqueHKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, 0, nullptr, 0, KEY_WRITE,
                                nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(key.get(), L"StoreFolder", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(gStoreFolder.c_str()),
                     static_cast<DWORD>((gStoreFolder.size() + 1) * sizeof(wchar_t)));
    key.reset();
    ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + DllPath() + L"\""), 0u);
    ASSERT_TRUE(testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE)));
  }
  // Leaves the shared Wine prefix as it was: other tests expect the class unregistered.
  void TearDown() override {
    testing::UninstallPolicyService(HostPath(VARDEL_SERVICE_EXE));
    RunProgram(L"regsvr32 /u /s \"" + DllPath() + L"\"");
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder");
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"InternetOff");
    for (const wchar_t* name : {L"policy.db", L"policy.db-wal", L"policy.db-shm",
                                L"os-requests.txt", L"network-filter.txt",
                                L"service-shutdown.txt"}) {
      ::DeleteFileW((gStoreFolder + L"\\" + name).c_str());
    }
    ::RemoveDirectoryW(gStoreFolder.c_str());
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ComponentEnvironment);

class PolicyComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apartment_.emplace(COINIT_MULTITHREADED);
    ASSERT_TRUE(apartment_->Initialised());
    ASSERT_EQ(factory_.Create(&component_), kSOk);
  }
  void TearDown() override {
    component_.reset();
    apartment_.reset();
  }
  policy::AccountRecord NewRecord(const char16_t* name) {
    return policy::DefaultAccountRecord(LocalNow(), name);
  }
  std::string Requests() {
    std::ifstream in(ToUtf8(win::FromWide((gStoreFolder + L"\\os-requests.txt").c_str())));
    std::string all, line;
    while (std::getline(in, line)) all += line + ";";
    return all;
  }

  std::optional<win::ComApartment> apartment_;
  win::ComComponentFactory factory_;
  std::unique_ptr<policy::PolicyComponent> component_;
};

TEST(PolicyComRegistration, Regsvr32WritesTheClassUnderHklmWithThreadingModelBoth) {
  const std::wstring server = std::wstring(kClsidKey) + L"\\InprocServer32";
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, server.c_str(), nullptr), DllPath());
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, server.c_str(), L"ThreadingModel"), L"Both");

  ASSERT_EQ(RunProgram(L"regsvr32 /u /s \"" + DllPath() + L"\""), 0u);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, server.c_str(), nullptr), L"<none>");
  ASSERT_EQ(RunProgram(L"regsvr32 /s \"" + DllPath() + L"\""), 0u);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, server.c_str(), nullptr), DllPath());
}

// The programs' factory loads the file registered under HKLM, also when a per-user
// registration of the class names another file (Windows prefers that one for CoCreateInstance
// in a process that is not elevated; Wine ignores per-user classes, so here it shows that the
// HKLM file is the one loaded). The module stays while an instance lives and goes with the last.
TEST(PolicyComFactory, LoadsTheHklmFileAndFreesItWithTheLastInstance) {
  const std::wstring decoy = gStoreFolder + L"\\VardelDecoy.dll";
  ASSERT_TRUE(::CopyFileW(DllPath().c_str(), decoy.c_str(), FALSE));
  const std::wstring userClass = std::wstring(kClsidKey) + L"\\InprocServer32";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, userClass.c_str(), nullptr, REG_SZ, decoy.c_str(),
                              static_cast<DWORD>((decoy.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  win::ScopeExit cleanUp([&] {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kClsidKey);
    ::DeleteFileW(decoy.c_str());
  });
  win::ComApartment apartment;
  ASSERT_TRUE(apartment.Initialised());
  win::ComComponentFactory factory;
  std::unique_ptr<policy::PolicyComponent> first, second;
  ASSERT_EQ(factory.Create(&first), kSOk);
  ASSERT_EQ(factory.Create(&second), kSOk);
  HMODULE dll = ::GetModuleHandleW(L"VardelPolicyTest.dll");
  ASSERT_NE(dll, nullptr);
  wchar_t loaded[MAX_PATH] = {};
  ::GetModuleFileNameW(dll, loaded, MAX_PATH);
  EXPECT_EQ(::lstrcmpiW(loaded, DllPath().c_str()), 0) << loaded;
  EXPECT_EQ(::GetModuleHandleW(L"VardelDecoy.dll"), nullptr);

  first.reset();
  int32_t layout = -1;
  EXPECT_EQ(second->GetWeekLayout(&layout), kSOk) << "the module went with an instance alive";
  second.reset();
  EXPECT_EQ(::GetModuleHandleW(L"VardelPolicyTest.dll"), nullptr) << "kept after the last instance";
}

TEST_F(PolicyComTest, RecordsGoThroughTheRealDllByValueAndComeBackAsStored) {
  policy::AccountRecord r = NewRecord(u"WINE-PC");
  r.lockMode = policy::kLockInternetOff;
  r.weekdayLimitOn = kVTrue;
  r.weekdayMinutes = 150;
  int32_t id = 0;
  ASSERT_EQ(component_->AddAccount(r, &id), kSOk);
  ASSERT_GE(id, 1);
  int32_t found = 0;
  ASSERT_EQ(component_->FindAccount(u"wine-pc", &found), kSOk);
  EXPECT_EQ(found, id);
  policy::AccountRecord got;
  ASSERT_EQ(component_->GetAccount(id, &got), kSOk);
  r.accountId = id;
  EXPECT_TRUE(got == r);
  int32_t mode = 2;
  ASSERT_EQ(component_->GetLockMode(id, &mode), kSOk);
  EXPECT_EQ(mode, 1);

  policy::ExtraTimeRecord grant = r.extraTime;
  grant.extraMinutes = 30;
  grant.extraRunsUntil.hour = static_cast<uint16_t>((grant.extraRunsUntil.hour + 1) % 24);
  ASSERT_EQ(component_->SetExtraTime(id, grant), kSOk);
  policy::ExtraTimeRecord gotGrant;
  ASSERT_EQ(component_->GetExtraTime(id, &gotGrant), kSOk);
  EXPECT_TRUE(gotGrant == grant);

  // The password never leaves the component: it is checked (BCrypt's PBKDF2 behind the call).
  NullableWString password = u"x";
  EXPECT_EQ(component_->GetPassword(id, &password), kEAccessDenied);
  EXPECT_EQ(password, NullableWString(u"x"));
  bool has = true, matches = true;
  ASSERT_EQ(component_->HasPassword(id, &has), kSOk);
  EXPECT_FALSE(has);
  EXPECT_EQ(component_->VerifyPassword(id, u"", &matches), kEFail);
  ASSERT_EQ(component_->SetPasswordAndHint(id, u"", u"hint"), kSOk);
  ASSERT_EQ(component_->HasPassword(id, &has), kSOk);
  EXPECT_FALSE(has);
  ASSERT_EQ(component_->SetPassword(id, u"abc123"), kSOk);
  ASSERT_EQ(component_->HasPassword(id, &has), kSOk);
  EXPECT_TRUE(has);
  ASSERT_EQ(component_->VerifyPassword(id, u"abc123", &matches), kSOk);
  EXPECT_TRUE(matches);
  ASSERT_EQ(component_->VerifyPassword(id, u"abc12", &matches), kSOk);
  EXPECT_FALSE(matches);
  // Kept as its one-way record: the text is in neither the store nor its write-ahead log.
  const std::string sealedText(reinterpret_cast<const char*>(u"abc123"), 12);
  for (const wchar_t* name : {L"\\policy.db", L"\\policy.db-wal"}) {
    std::ifstream file(ToUtf8(win::FromWide((gStoreFolder + name).c_str())), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes.find(sealedText), std::string::npos);
    EXPECT_EQ(bytes.find("abc123"), std::string::npos);
  }

  EXPECT_EQ(component_->GetAccount(9999, &got), kEInvalidArg);
  r.weekendMinutes = -5;
  EXPECT_EQ(component_->UpdateAccount(id, r), kEInvalidArg);
}

TEST_F(PolicyComTest, UsageCalendarClockAndMachineActions) {
  int32_t id = 0;
  ASSERT_EQ(component_->AddAccount(NewRecord(u"USAGE-PC"), &id), kSOk);
  ASSERT_EQ(component_->KeepCalendar(), kSOk);
  ASSERT_EQ(component_->SetWeekLayout(1), kSOk);
  bool answer = false;
  ASSERT_EQ(component_->IsWeekday(0, &answer), kSOk);
  EXPECT_TRUE(answer);
  EXPECT_EQ(component_->IsWeekday(7, &answer), kEInvalidArg);
  ASSERT_EQ(component_->SetWeekLayout(0), kSOk);

  const SysTime now = LocalNow();
  ASSERT_EQ(component_->PrepareUsage(id, 30), kSOk);
  int32_t session = 0;
  ASSERT_EQ(component_->BeginSession(id, now, &session), kSOk);
  ASSERT_EQ(component_->SetSessionMinutes(session, 7), kSOk);
  ASSERT_EQ(component_->UpdateSession(session, now), kSOk);
  // The report is kept; no minute has passed since the session began, so none is counted.
  int32_t used = -1;
  ASSERT_EQ(component_->GetUsedMinutesToday(id, &used), kSOk);
  EXPECT_EQ(used, 0);
  policy::SessionRecord info;
  ASSERT_EQ(component_->GetSessionInfo(session, &info), kSOk);
  EXPECT_TRUE(info.sessionLastTime == now);
  int32_t reported = 0;
  std::memcpy(&reported, info.componentData.data() + 8, 4);
  EXPECT_EQ(reported, 7);
  int32_t status = 9;
  ASSERT_EQ(component_->GetClockStatus(&status), kSOk);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(component_->EndSession(session, now), kSOk);

  ASSERT_EQ(component_->DisableInternet(), kSOk);
  bool enabled = true;
  ASSERT_EQ(component_->IsInternetEnabled(&enabled), kSOk);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(component_->EnableInternet(), kSOk);
  ASSERT_EQ(component_->ShutdownComputer(), kSOk);
  EXPECT_NE(Requests().find("DisableInternet;EnableInternet;Shutdown;"), std::string::npos);
}

TEST_F(PolicyComTest, IDispatchPlaceholdersAndFailedCallsAnswerSafely) {
  IUnknown* unknown = nullptr;
  ASSERT_EQ(::CoCreateInstance(contract::kClsidPolicyComponent, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IUnknown, reinterpret_cast<void**>(&unknown)),
            S_OK);
  win::ComPtr<IUnknown> owner;
  owner.reset(unknown);
  win::ComPtr<contract::IPolicyPower> power;
  ASSERT_EQ(unknown->QueryInterface(contract::kIidPolicyPower, power.put_void()), S_OK);
  UINT count = 7;
  EXPECT_EQ(power->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(power->Unused0(), E_NOTIMPL);
  win::ComPtr<contract::IPolicyAccounts> accounts;
  ASSERT_EQ(unknown->QueryInterface(contract::kIidPolicyAccounts, accounts.put_void()), S_OK);
  EXPECT_EQ(accounts->GetAccount(1, nullptr), E_POINTER);
  win::ComPtr<IUnknown> none;
  EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, none.put_void()), E_NOINTERFACE);

  // A caller that frees string outputs after every call must get null strings from a failure,
  // never its own (here: garbage) values back.
  BSTR const garbage = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x1234));
  BSTR text = garbage;
  EXPECT_EQ(accounts->GetPassword(9999, &text), E_ACCESSDENIED);
  EXPECT_EQ(text, nullptr);
  text = garbage;
  EXPECT_EQ(accounts->GetPasswordHint(9999, &text), E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
  wire::AccountRecord record;
  std::memset(&record, 0xAB, sizeof record);
  EXPECT_EQ(accounts->GetAccount(9999, &record), E_INVALIDARG);
  EXPECT_EQ(record.computerName, nullptr);
  EXPECT_EQ(record.reservedText1, nullptr);
  EXPECT_EQ(record.reservedText2, nullptr);
}

TEST_F(PolicyComTest, AdminToolReadsTheSameStoreAndResetsThePassword) {
  int32_t id = 0;
  ASSERT_EQ(component_->AddAccount(NewRecord(u"TOOL-PC"), &id), kSOk);
  ASSERT_EQ(component_->SetPassword(id, u"forgot"), kSOk);
  const std::wstring tool = L"\"" + HostPath(VARDEL_ADMIN_EXE) + L"\" ";
  EXPECT_EQ(RunProgram(tool + L"show"), 0u);
  EXPECT_EQ(RunProgram(tool + L"set-limit " + std::to_wstring(id) + L" weekend 60"), 0u);
  EXPECT_EQ(RunProgram(tool + L"reset-password " + std::to_wstring(id)), 0u);
  EXPECT_EQ(RunProgram(tool + L"set-limit 9999 weekend 60"), 2u);
  policy::AccountRecord r;
  ASSERT_EQ(component_->GetAccount(id, &r), kSOk);
  EXPECT_EQ(r.weekendLimitOn, kVTrue);
  EXPECT_EQ(r.weekendMinutes, 60);
  bool has = true;
  ASSERT_EQ(component_->HasPassword(id, &has), kSOk);
  EXPECT_FALSE(has);
}

std::string ReadFileText(const std::wstring& path) {
  std::ifstream in(ToUtf8(win::FromWide(path.c_str())));
  std::string all, line;
  while (std::getline(in, line)) all += line + ";";
  return all;
}

bool SendControl(DWORD control) {
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const win::UniqueService service(
      manager ? ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_USER_DEFINED_CONTROL)
              : nullptr);
  SERVICE_STATUS status{};
  return service && ::ControlService(service.get(), control, &status);
}

uint32_t WaitForState(policy::PolicyComponent* component, uint32_t state) {
  policy::ServiceStatusRecord status;
  for (int i = 0; i < 100; ++i) {
    if (component->GetPolicyServiceStatus(&status) == kSOk && status.currentState == state) break;
    ::Sleep(50);
  }
  return status.currentState;
}

// The command line the service control manager runs for VardelPolicy, or "<none>".
std::wstring InstalledServiceBinary() {
  const win::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const win::UniqueService service(
      manager ? ::OpenServiceW(manager.get(), L"VardelPolicy", SERVICE_QUERY_CONFIG) : nullptr);
  std::wstring binary = L"<none>";
  DWORD needed = 0;
  if (service && !::QueryServiceConfigW(service.get(), nullptr, 0, &needed) &&
      ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (::QueryServiceConfigW(service.get(), config, needed, &needed) && config->lpBinaryPathName) {
      binary = config->lpBinaryPathName;
    }
  }
  return binary;
}

// The test process stays alive throughout: Wine ends services once no ordinary process runs.
TEST_F(PolicyComTest, ServiceIsInstalledStartedQueriedControlledAndStopped) {
  const std::wstring service = L"\"" + HostPath(VARDEL_SERVICE_EXE) + L"\" ";
  ASSERT_EQ(RunProgram(service + L"install"), 0u);
  win::ScopeExit uninstall([&] { RunProgram(service + L"uninstall"); });
  ASSERT_EQ(component_->KeepService(), kSOk);
  ASSERT_EQ(component_->StartPolicyService(), kSOk);
  EXPECT_EQ(WaitForState(component_.get(), policy::kServiceRunning), policy::kServiceRunning);
  EXPECT_EQ(component_->StartPolicyService(), kSOk);  // already running is fine

  // Internet off and on through the real DLL's machine actions, which ask the service (the
  // installed one is the test build, whose filter only records). Only the network calls are
  // made: the real DLL is loaded directly, never registered, and never asked to shut down.
  ASSERT_EQ(InstalledServiceBinary(), service.substr(0, service.size() - 1))
      << "the real DLL may only talk to the recording service";
  HMODULE real = ::LoadLibraryW(HostPath(VARDEL_REAL_DLL).c_str());
  ASSERT_NE(real, nullptr);
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto getClassObject =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(::GetProcAddress(real, "DllGetClassObject")));
  ASSERT_NE(getClassObject, nullptr);
  // An instance of the real DLL, as its class factory makes one (null when it cannot).
  const auto realInstance = [getClassObject]() -> IUnknown* {
    win::ComPtr<IClassFactory> factory;
    IUnknown* unknown = nullptr;
    if (getClassObject(contract::kClsidPolicyComponent, IID_IClassFactory, factory.put_void()) ==
        S_OK) {
      factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    }
    return unknown;
  };
  {
    IUnknown* unknown = realInstance();
    ASSERT_NE(unknown, nullptr);
    win::ComPolicyComponent network(unknown);
    ASSERT_EQ(network.DisableInternet(), kSOk);
    bool enabled = true;
    ASSERT_EQ(network.IsInternetEnabled(&enabled), kSOk);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(network.EnableInternet(), kSOk);
    ASSERT_EQ(network.IsInternetEnabled(&enabled), kSOk);
    EXPECT_TRUE(enabled);
  }
  // The service's start removes filters left behind while the state is on (Unblock first).
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\network-filter.txt"), "Unblock;Block;Unblock;");
  EXPECT_TRUE(SendControl(200));  // what an interactive user may send, straight to the service
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\network-filter.txt"),
            "Unblock;Block;Unblock;Block;");
  // The component's ShutdownComputer asks the service to force the shutdown, which it does
  // only while a Shutdown lock is due (below); the test build of the service only records it.
  SendControl(202);
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\service-shutdown.txt"), "");

  // This computer's account in Internet Off mode, inside a non-use window that holds all day
  // and without extra time: locked out by its limits. The service refuses "Internet on", sent
  // straight to it or through the real DLL, and leaves the filters; after a parent's grant it
  // obeys again. (Wine's service manager does not hand the handler's refusal back to
  // ControlService, so the refusal shows in the filters and the kept state only; on Windows the
  // sender's call fails with ERROR_ACCESS_DENIED, see policy_service_core_test.)
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(::GetComputerNameW(name, &length));
  policy::AccountRecord locked = NewRecord(win::FromWide(name, length).c_str());
  locked.lockMode = policy::kLockInternetOff;
  locked.weekdayNonUseOn = locked.weekendNonUseOn = kVTrue;
  SysTime dayStart = LocalNow();
  dayStart.hour = dayStart.minute = dayStart.second = dayStart.milliseconds = 0;
  SysTime dayEnd = dayStart;
  dayEnd.hour = 23;
  dayEnd.minute = dayEnd.second = 59;
  locked.weekdayNonUseStart = locked.weekendNonUseStart = dayStart;
  locked.weekdayNonUseEnd = locked.weekendNonUseEnd = dayEnd;
  int32_t lockedId = 0;
  ASSERT_EQ(component_->AddAccount(locked, &lockedId), kSOk);
  int32_t found = 0;
  ASSERT_EQ(component_->FindAccount(locked.computerName, &found), kSOk);
  ASSERT_EQ(found, lockedId) << "an earlier test's account has this computer's name";
  SendControl(201);
  {
    IUnknown* unknown = realInstance();
    ASSERT_NE(unknown, nullptr);
    win::ComPolicyComponent network(unknown);
    network.EnableInternet();
    bool enabled = true;
    ASSERT_EQ(network.IsInternetEnabled(&enabled), kSOk);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(ReadFileText(gStoreFolder + L"\\network-filter.txt"),
              "Unblock;Block;Unblock;Block;");
    policy::ExtraTimeRecord grant;  // 30 minutes granted now, waiting to be used
    grant.extraMinutes = 30;
    grant.extraGrantedAt = grant.extraRunsUntil = LocalNow();
    grant.extraGrantedAt.milliseconds = grant.extraRunsUntil.milliseconds = 0;
    ASSERT_EQ(component_->SetExtraTime(lockedId, grant), kSOk);
    ASSERT_EQ(network.EnableInternet(), kSOk);
    ASSERT_EQ(network.IsInternetEnabled(&enabled), kSOk);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(network.DisableInternet(), kSOk);  // off again for the uninstall below
  }
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\network-filter.txt"),
            "Unblock;Block;Unblock;Block;Unblock;Block;");
  // The same account in Shutdown mode, its grant used up: the shutdown is due, and obeyed.
  locked.lockMode = policy::kLockShutdown;
  ASSERT_EQ(component_->UpdateAccount(lockedId, locked), kSOk);
  ASSERT_EQ(component_->SetExtraTime(lockedId, policy::ExtraTimeRecord{}), kSOk);
  SendControl(202);
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\service-shutdown.txt"), "ForcedShutdown;");

  ASSERT_EQ(component_->StopPolicyService(), kSOk);
  EXPECT_EQ(WaitForState(component_.get(), policy::kServiceStopped), policy::kServiceStopped);

  // Uninstalling while the Internet is off removes the filters (with our WFP provider and
  // sublayer) and the kept state.
  ASSERT_EQ(RunProgram(service + L"uninstall"), 0u);
  EXPECT_EQ(ReadFileText(gStoreFolder + L"\\network-filter.txt"),
            "Unblock;Block;Unblock;Block;Unblock;Block;Remove;");
  DWORD off = 0;
  DWORD size = sizeof off;
  EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"InternetOff", RRF_RT_REG_DWORD,
                           nullptr, &off, &size),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

// Wine's service manager does not keep a service's security descriptor, so the descriptor the
// installer sets is checked here: interactive users may start, query and control the service,
// but not stop it.
TEST(PolicyServiceSecurity, InteractiveUsersMayStartQueryAndControlButNotStop) {
  win::UniqueLocal sd;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      component::win::kServiceSddl, SDDL_REVISION_1, sd.put(), nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
  BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sidBuffer;
  ASSERT_TRUE(::CreateWellKnownSid(WinInteractiveSid, nullptr, sidBuffer, &sidSize));
  ACCESS_MASK interactive = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    if (::EqualSid(&ace->SidStart, sidBuffer)) interactive |= ace->Mask;
  }
  sd.reset();
  const ACCESS_MASK needed = SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                             SERVICE_USER_DEFINED_CONTROL;
  EXPECT_EQ(interactive & needed, needed);
  EXPECT_EQ(interactive & (SERVICE_STOP | SERVICE_CHANGE_CONFIG | DELETE | WRITE_DAC), 0u);
}

// Wine accepts but does not keep a folder's access list either (the environment's folder
// existed before registration, which applied the list and succeeded; the other tests use the
// store under it), so the list is checked here: the store is SYSTEM's and administrators'
// alone, and no owner of the folder or of a file in it may rewrite the list.
TEST(StoreFolderSecurity, OnlySystemAndAdministratorsOpenTheStoreAndNoOwnerRepermissionsIt) {
  win::UniqueLocal sd;
  const std::wstring sddl = std::wstring(L"O:SY") + component::win::kStoreFolderDacl;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(),
                                                                      SDDL_REVISION_1, sd.put(),
                                                                      nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(sd.get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing inherited from above
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
  const auto sid = [](WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> buffer(SECURITY_MAX_SID_SIZE);
    DWORD size = SECURITY_MAX_SID_SIZE;
    ::CreateWellKnownSid(type, nullptr, buffer.data(), &size);
    return buffer;
  };
  const std::vector<BYTE> system = sid(WinLocalSystemSid), admins = sid(WinBuiltinAdministratorsSid),
                          ownerRights = sid(WinCreatorOwnerRightsSid);
  const BYTE both = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  int full = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID who = &ace->SidStart;
    EXPECT_EQ(ace->Header.AceFlags & both, both) << "folder, files and subfolders alike";
    if (::EqualSid(who, const_cast<BYTE*>(system.data())) ||
        ::EqualSid(who, const_cast<BYTE*>(admins.data()))) {
      EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
      ++full;
    } else if (::EqualSid(who, const_cast<BYTE*>(ownerRights.data()))) {
      EXPECT_EQ(ace->Mask & (WRITE_DAC | WRITE_OWNER | DELETE | FILE_WRITE_DATA |
                             FILE_APPEND_DATA | FILE_DELETE_CHILD),
                0u);
    } else {
      ADD_FAILURE() << "an entry for someone else: users may not open the store";
    }
  }
  EXPECT_EQ(full, 2);
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  ASSERT_TRUE(::GetSecurityDescriptorOwner(sd.get(), &owner, &ownerDefaulted));
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(::EqualSid(owner, const_cast<BYTE*>(system.data())));
}

void SetStoreFolder(const std::wstring& folder) {
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kComponentSettingsKey, L"StoreFolder", REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

TEST_F(PolicyComTest, ADamagedOrMissingStoreFailsTheCallsAndIsLeftAsItIs) {
  const std::wstring damaged = gStoreFolder + L"-damaged";
  ::CreateDirectoryW(damaged.c_str(), nullptr);
  const std::string garbage(3000, 'g');
  std::ofstream(ToUtf8(win::FromWide((damaged + L"\\policy.db").c_str())), std::ios::binary)
      << garbage;
  // The service finds its store when it starts.
  const auto restartService = [] {
    testing::UninstallPolicyService(HostPath(VARDEL_SERVICE_EXE));
    return testing::InstallAndStartPolicyService(HostPath(VARDEL_SERVICE_EXE));
  };
  SetStoreFolder(damaged);
  ASSERT_TRUE(restartService());
  win::ScopeExit restore([&] {
    SetStoreFolder(gStoreFolder);
    ::DeleteFileW((damaged + L"\\policy.db").c_str());
    ::RemoveDirectoryW(damaged.c_str());
  });
  std::unique_ptr<policy::PolicyComponent> c;
  ASSERT_EQ(factory_.Create(&c), kSOk);  // the store opens on the first call that needs it
  int32_t id = 77;
  EXPECT_EQ(c->FindAccount(u"PC", &id), static_cast<HResult>(0x80070570));
  EXPECT_EQ(id, 77);
  EXPECT_EQ(c->AddAccount(NewRecord(u"PC"), &id), static_cast<HResult>(0x80070570));
  const std::wstring tool = L"\"" + HostPath(VARDEL_ADMIN_EXE) + L"\" ";
  EXPECT_EQ(RunProgram(tool + L"show"), 2u);
  std::ifstream in(ToUtf8(win::FromWide((damaged + L"\\policy.db").c_str())), std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(after == garbage);

  SetStoreFolder(damaged + L"\\missing");
  ASSERT_TRUE(restartService());
  std::unique_ptr<policy::PolicyComponent> m;
  ASSERT_EQ(factory_.Create(&m), kSOk);
  EXPECT_EQ(m->FindAccount(u"PC", &id), static_cast<HResult>(0x80070003));
}

// The programs never open the store: after calls of every kind through the DLL, no handle in
// this process (a program's, with the DLL loaded) names policy.db or its -wal or -shm, while a
// file this test opens beside it is seen by the same scan.
TEST_F(PolicyComTest, AProgramsProcessHoldsNoHandleToTheStore) {
  int32_t id = 0, session = 0, status = 0;
  ASSERT_EQ(component_->AddAccount(NewRecord(u"HANDLES-PC"), &id), kSOk);
  ASSERT_EQ(component_->BeginSession(id, LocalNow(), &session), kSOk);
  ASSERT_EQ(component_->SetSessionMinutes(session, 1), kSOk);
  ASSERT_EQ(component_->GetClockStatus(&status), kSOk);
  const std::wstring probe = gStoreFolder + L"\\probe.txt";
  win::UniqueFileHandle probeFile(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(probeFile);
  bool probeSeen = false;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    const HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!::GetHandleInformation(h, &flags) || ::GetFileType(h) != FILE_TYPE_DISK) continue;
    wchar_t path[1024] = {};
    if (!::GetFinalPathNameByHandleW(h, path, 1024, 0)) continue;
    const std::wstring name(path);
    probeSeen = probeSeen || name.find(L"probe.txt") != std::wstring::npos;
    EXPECT_EQ(name.find(L"policy.db"), std::wstring::npos) << ToUtf8(win::FromWide(path));
  }
  EXPECT_TRUE(probeSeen) << "the scan does not see this process's files";
}

TEST_F(PolicyComTest, InstancesOnTwoThreadsShareTheStore) {
  int32_t id = 0;
  ASSERT_EQ(component_->AddAccount(NewRecord(u"THREADS-PC"), &id), kSOk);
  auto worker = [id](int32_t* failures) {
    const win::ComApartment apartment(COINIT_MULTITHREADED);
    if (!apartment.Initialised()) {
      ++*failures;
      return;
    }
    {
      win::ComComponentFactory factory;
      std::unique_ptr<policy::PolicyComponent> c;
      if (factory.Create(&c) != kSOk) {
        ++*failures;
      } else {
        const SysTime now = LocalNow();
        int32_t session = 0;
        if (c->BeginSession(id, now, &session) != kSOk) ++*failures;
        for (int m = 1; m <= 20; ++m) {
          if (c->SetSessionMinutes(session, m) != kSOk) ++*failures;
        }
        policy::SessionRecord info;
        int32_t reported = 0;
        if (c->GetSessionInfo(session, &info) != kSOk) ++*failures;
        std::memcpy(&reported, info.componentData.data() + 8, 4);
        if (reported != 20) ++*failures;
      }
    }
  };
  int32_t failuresA = 0, failuresB = 0;
  std::thread a(worker, &failuresA);
  std::thread b(worker, &failuresB);
  a.join();
  b.join();
  EXPECT_EQ(failuresA, 0);
  EXPECT_EQ(failuresB, 0);
}

}  // namespace
}  // namespace vardel

// The DLL's entry points: the class factory, unloading, and registration under
// HKLM\Software\Classes (Wine ignores per-user classes; the component serves every user).
#include <windows.h>

#include <new>
#include <string>

#include "common/base/win32/raii.h"
#include "common/policy/win32/policy_contract.h"
#include "component/win32/policy_object.h"
#include "component/win32/windows_seams.h"

using vardel::component::win::CreatePolicyObject;
using vardel::component::win::gModuleReferences;

namespace {

// Set when the DLL is loaded, so that RegisterServer can ask for this module's own path. A null
// handle would give the path of the program that loaded it, such as regsvr32.exe.
HMODULE gModule = nullptr;
constexpr wchar_t kClsidKey[] =
    L"Software\\Classes\\CLSID\\{BC606F5F-F67C-4D21-9C94-604CD2068092}";

class ClassFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static: its references only keep the module loaded.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++gModuleReferences); }
  // The count returned is the whole module's: LockServer moves the same counter, so a caller
  // cannot read it as the factory's own.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--gModuleReferences); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The policy object answers QueryInterface and counts its references itself, with no outer
    // object to pass them on to, so it cannot be aggregated.
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreatePolicyObject(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++gModuleReferences;
    } else {
      --gModuleReferences;
    }
    return S_OK;
  }
};

ClassFactory gFactory;

// Writes a string value; a null name sets the key's default value. The registry wants the size in
// bytes with the terminating null, so "Both" is (4 + 1) * 2 = 10 bytes.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    ::DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != vardel::contract::kClsidPolicyComponent) return CLASS_E_CLASSNOTAVAILABLE;
  // On success this takes the reference the caller must release; until then DllCanUnloadNow
  // answers S_FALSE.
  return gFactory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return gModuleReferences.load() == 0 ? S_OK : S_FALSE;
}

namespace {
// Writes the class key, then its InprocServer32 subkey, and secures the store folder last; the
// first failing step ends it. Existing keys are opened and their values overwritten, so
// registering again is harmless to them.
HRESULT RegisterServer() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(gModule, path, MAX_PATH);
  // A path that does not fit is cut and the buffer size returned, so n == MAX_PATH means a
  // truncated path, which COM could not load.
  if (n == 0 || n >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  HKEY raw = nullptr;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClsidKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &raw, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  // Takes ownership before raw is reused for the subkey; otherwise this handle would be lost.
  vardel::win::UniqueHKey clsid(raw);
  rc = SetString(clsid.get(), nullptr, L"Vardel Policy Component");
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  rc = ::RegCreateKeyExW(clsid.get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &raw,
                         nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  vardel::win::UniqueHKey server(raw);
  rc = SetString(server.get(), nullptr, path);
  // "Both" lets COM create the object in either kind of apartment and call it directly from
  // several threads, which is why PolicyObject::Guard takes a lock.
  if (rc == ERROR_SUCCESS) rc = SetString(server.get(), L"ThreadingModel", L"Both");
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  return static_cast<HRESULT>(
      vardel::component::win::SecureStoreFolder(vardel::component::win::StoreFolder(), false));
}
}  // namespace

// No exception may leave the DLL (the strings above may fail to allocate).
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  try {
    return RegisterServer();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  const LSTATUS rc = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClsidKey);
  // A key that is already gone counts as success, so unregistering twice works.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
  return S_OK;  // the store stays: usage and settings outlive a re-registration
}

#pragma once
// Small move-only owners of Win32 and COM resources, and GetLastError as a status. Every close,
// free or release call of the programs and tests is made here (tools/check-handles.sh).
#include <windows.h>
#include <bcrypt.h>
#include <fwpmu.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>
#include <userenv.h>
#include <winsvc.h>
#include <wtsapi32.h>

#include <cstdint>
#include <utility>

#include "common/base/status.h"

namespace vardel::win {

// Owns a handle-like value and closes it once with Close; move-only. kInvalidBits is the
// value's "none" (0, or -1 for file handles).
template <typename T, auto Close, intptr_t kInvalidBits = 0>
class UniqueAny {
  static T Invalid() { return reinterpret_cast<T>(kInvalidBits); }

 public:
  UniqueAny() = default;
  explicit UniqueAny(T value) : value_(value) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueAny() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid(); }
  T release() { return std::exchange(value_, Invalid()); }
  void reset() { reset(Invalid()); }
  void reset(T value) {
    const T old = std::exchange(value_, value);
    if (old != Invalid()) Close(old);
  }
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Invalid();
};

inline void CloseHandleValue(HANDLE h) { ::CloseHandle(h); }
inline void CloseKey(HKEY k) { ::RegCloseKey(k); }
inline void CloseDesktopValue(HDESK d) { ::CloseDesktop(d); }
inline void CloseServiceValue(SC_HANDLE s) { ::CloseServiceHandle(s); }
inline void DeleteGdiObject(HGDIOBJ o) { ::DeleteObject(o); }
inline void DeleteDcValue(HDC dc) { ::DeleteDC(dc); }
inline void DestroyIconValue(HICON i) { ::DestroyIcon(i); }
inline void UnmapView(void* p) { ::UnmapViewOfFile(p); }
inline void UnhookValue(HHOOK h) { ::UnhookWindowsHookEx(h); }
inline void FreeModuleValue(HMODULE m) { ::FreeLibrary(m); }
inline void DestroyEnvironmentValue(void* e) { ::DestroyEnvironmentBlock(e); }
template <typename T>
void FreeWtsMemory(T* p) {
  ::WTSFreeMemory(p);
}
template <typename T>
void FreeLocal(T* p) {
  ::LocalFree(p);
}
template <typename T>
void FreeCoTaskMemory(T* p) {
  ::CoTaskMemFree(p);
}
inline void FreeSidValue(PSID sid) { ::FreeSid(sid); }
inline void CloseAlgorithmValue(BCRYPT_ALG_HANDLE a) { ::BCryptCloseAlgorithmProvider(a, 0); }
inline void CloseFwpmEngineValue(HANDLE e) { ::FwpmEngineClose0(e); }
template <typename T>
void FreeFwpmMemory(T* p) {
  ::FwpmFreeMemory0(reinterpret_cast<void**>(&p));
}

using UniqueHandle = UniqueAny<HANDLE, CloseHandleValue>;
using UniqueFileHandle = UniqueAny<HANDLE, CloseHandleValue, -1>;
using UniqueHKey = UniqueAny<HKEY, CloseKey>;
using UniqueHDesk = UniqueAny<HDESK, CloseDesktopValue>;
// A service or service control manager handle (OpenSCManager, OpenService, CreateService).
using UniqueService = UniqueAny<SC_HANDLE, CloseServiceValue>;
// Any GDI object of type T (HBITMAP, HFONT, HBRUSH, HPEN, HRGN), deleted with DeleteObject. It
// must not be selected into a DC when it goes: declare it before the SelectedObject that selects
// it, so the selection is undone first.
template <typename T>
using UniqueGdi = UniqueAny<T, DeleteGdiObject>;
using UniqueHBitmap = UniqueGdi<HBITMAP>;
using UniqueHFont = UniqueGdi<HFONT>;
using UniqueHBrush = UniqueGdi<HBRUSH>;
using UniqueHPen = UniqueGdi<HPEN>;
using UniqueHRgn = UniqueGdi<HRGN>;
// A DC made by CreateCompatibleDC or CreateDC (DeleteDC); GetDC's DCs are WindowDc's.
using UniqueHdc = UniqueAny<HDC, DeleteDcValue>;
using UniqueHIcon = UniqueAny<HICON, DestroyIconValue>;  // LoadImage icons, not shared ones
using UniqueView = UniqueAny<void*, UnmapView>;
using UniqueHHook = UniqueAny<HHOOK, UnhookValue>;  // SetWindowsHookEx
// A module loaded with LoadLibrary(Ex); release() keeps it loaded for the process's life.
using UniqueModule = UniqueAny<HMODULE, FreeModuleValue>;
// A process's environment block from CreateEnvironmentBlock (userenv).
using UniqueEnvironment = UniqueAny<void*, DestroyEnvironmentValue>;
// What the WTS functions allocated for the caller (WTSEnumerateSessionsW's list,
// WTSQuerySessionInformationW's buffer), given back with WTSFreeMemory (wtsapi32).
template <typename T>
using UniqueWtsPtr = UniqueAny<T*, &FreeWtsMemory<T>>;
// A Toolhelp snapshot (CreateToolhelp32Snapshot fails with INVALID_HANDLE_VALUE).
using UniqueSnapshot = UniqueAny<HANDLE, CloseHandleValue, -1>;
// Memory the system allocated for the caller to LocalFree: FormatMessage's buffer, a DPAPI
// blob, a security descriptor from ConvertStringSecurityDescriptorToSecurityDescriptor.
template <typename T>
using UniqueLocalPtr = UniqueAny<T*, &FreeLocal<T>>;
using UniqueLocal = UniqueLocalPtr<void>;
// Memory a COM or shell function allocated for the caller (SHGetKnownFolderPath's path).
template <typename T>
using UniqueCoTaskPtr = UniqueAny<T*, &FreeCoTaskMemory<T>>;
// A SID from AllocateAndInitializeSid.
using UniqueSid = UniqueAny<PSID, FreeSidValue>;
// A CNG algorithm provider (BCryptOpenAlgorithmProvider; bcrypt).
using UniqueAlgorithm = UniqueAny<BCRYPT_ALG_HANDLE, CloseAlgorithmValue>;
// A session with the filter engine (FwpmEngineOpen0) and what its functions allocated for the
// caller (FwpmProviderGetByKey0's record...); fwpuclnt.
using UniqueFwpmEngine = UniqueAny<HANDLE, CloseFwpmEngineValue>;
template <typename T>
using UniqueFwpmPtr = UniqueAny<T*, &FreeFwpmMemory<T>>;
// Closes h now; false when the system refused (the handle is given up either way).
inline bool CloseNow(UniqueHandle& h) { return ::CloseHandle(h.release()) != FALSE; }
// The process and thread handles CreateProcess gives back, owned from the start on.
struct ProcessHandles {
  ProcessHandles() = default;
  explicit ProcessHandles(const PROCESS_INFORMATION& pi)
      : process(pi.hProcess), thread(pi.hThread) {}
  UniqueHandle process;
  UniqueHandle thread;
};

// GetLastError as an HRESULT (E_FAIL when no error was set).
inline HResult LastErrorResult() {
  const DWORD e = ::GetLastError();
  return e ? HResultFromWin32(static_cast<Win32Error>(e)) : kEFail;
}

// A window's DC from GetDC (nullptr: the screen's), given back with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a DC for the scope and puts the DC's previous object back at its end.
// A null object or DC selects nothing.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (old_ != nullptr && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// COM initialised on this thread for its scope (the multithreaded apartment unless told),
// uninitialised at the end when the start succeeded (S_FALSE, already initialised, included).
// A thread in another apartment already gets RPC_E_CHANGED_MODE, and nothing to undo.
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_MULTITHREADED)
      : hr_(::CoInitializeEx(nullptr, model)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  HRESULT Result() const { return hr_; }
  bool Initialised() const { return SUCCEEDED(hr_); }

 private:
  HRESULT hr_;
};

// Owns one COM interface reference.
template <typename I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Takes over a reference the caller already holds.
  void reset(I* p = nullptr) {
    I* old = std::exchange(p_, p);
    if (old) old->Release();
  }
  I* release() { return std::exchange(p_, nullptr); }
  I** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  I* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR s) : s_(s) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.s_, nullptr));
    return *this;
  }
  ~Bstr() { reset(); }

  BSTR get() const { return s_; }
  BSTR release() { return std::exchange(s_, nullptr); }
  void reset(BSTR s = nullptr) {
    BSTR old = std::exchange(s_, s);
    if (old) ::SysFreeString(old);
  }
  BSTR* put() {
    reset();
    return &s_;
  }

 private:
  BSTR s_ = nullptr;
};

// Owns one VARIANT: cleared (its string or interface given back) at the end.
class Variant {
 public:
  Variant() { ::VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { ::VariantClear(&v_); }
  VARIANT* get() { return &v_; }
  const VARIANT* operator->() const { return &v_; }
  VARIANT* operator->() { return &v_; }

 private:
  VARIANT v_;
};

// Runs a function when the scope ends, unless released.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) f_();
  }
  void release() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace vardel::win

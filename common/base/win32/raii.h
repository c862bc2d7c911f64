#pragma once
// Small move-only owners of Win32 and COM resources.
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstdint>
#include <utility>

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
inline void DeleteGdiObject(HGDIOBJ o) { ::DeleteObject(o); }
inline void UnmapView(void* p) { ::UnmapViewOfFile(p); }

using UniqueHandle = UniqueAny<HANDLE, CloseHandleValue>;
using UniqueFileHandle = UniqueAny<HANDLE, CloseHandleValue, -1>;
using UniqueHKey = UniqueAny<HKEY, CloseKey>;
using UniqueHDesk = UniqueAny<HDESK, CloseDesktopValue>;
using UniqueHBitmap = UniqueAny<HBITMAP, DeleteGdiObject>;
using UniqueHFont = UniqueAny<HFONT, DeleteGdiObject>;
using UniqueHBrush = UniqueAny<HBRUSH, DeleteGdiObject>;
using UniqueView = UniqueAny<void*, UnmapView>;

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

#define VARDEL_RETURN_IF_FAILED(expr)      \
  do {                                     \
    const HRESULT vardel_hr_ = (expr);     \
    if (FAILED(vardel_hr_)) return vardel_hr_; \
  } while (0)

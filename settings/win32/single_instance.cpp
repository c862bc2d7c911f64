/*
 * Lets a second copy find the window of the first through a small named mapping. The first copy
 * creates it with a null handle and fills it in with Publish; a later copy opens it, reads the
 * handle and raises that window.
 */
#include "settings/win32/single_instance.h"

#include <cstdint>
#include <cstring>

namespace vardel::settings::win {

namespace {
constexpr DWORD kMappingBytes = 4;

// The handle travels as 32 bits (the mapping's size); window handles fit in 32 bits on 64-bit
// Windows too.
HWND ReadWindow(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMappingBytes);
  // A failed view reads the same as a handle not yet published: null.
  if (view == nullptr) return nullptr;
  uint32_t value = 0;
  memcpy(&value, view, sizeof value);
  UnmapViewOfFile(view);
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

bool WriteWindow(HANDLE mapping, HWND window) {
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kMappingBytes);
  if (view == nullptr) return false;
  const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  memcpy(view, &value, sizeof value);
  UnmapViewOfFile(view);
  return true;
}
}  // namespace

void BringForward(HWND window) {
  ShowWindow(window, SW_RESTORE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
}

bool InstanceMapping::AnotherCopyRuns(const wchar_t* name) {
  if (HANDLE existing = OpenFileMappingW(FILE_MAP_READ, FALSE, name)) {
    HWND window = ReadWindow(existing);
    CloseHandle(existing);
    // The other copy may not have published its window yet. Then nothing is raised, but the answer
    // is still true.
    if (window != nullptr && IsWindow(window)) BringForward(window);
    return true;
  }
  mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    kMappingBytes, name));
  // A mapping that could not be initialised is dropped, after which Guarding is false and Publish
  // does nothing.
  if (mapping_ && !WriteWindow(mapping_.get(), nullptr)) mapping_.reset();
  return false;
}

void InstanceMapping::Publish(HWND window) {
  if (mapping_) WriteWindow(mapping_.get(), window);
}

}  // namespace vardel::settings::win

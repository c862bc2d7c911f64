/*
 * Keeps a window handle in a named shared mapping so that a later start can find the running copy.
 * Claim comes first: it gathers facts, lets TrustFirstCopy judge them, and either returns the
 * other copy's window or takes the mapping and zeroes it. Publish then writes the real handle
 * through mapping_, and does nothing if Claim left that empty. The handle stays open in the object
 * because the system removes a named mapping once its last reference is gone.
 */
#include "common/base/win32/single_instance.h"

#include <cstring>
#include <vector>

#include "common/base/win32/wide.h"

namespace vardel::win {

namespace {

constexpr DWORD kMappingBytes = 4;
constexpr DWORD kLongestPath = 32768;

// The long form (no 8.3 names), upper-cased with the system's table, so that two spellings of
// one file compare equal.
WString ComparablePath(const wchar_t* path) {
  std::vector<wchar_t> longer(kLongestPath);
  const DWORD n = GetLongPathNameW(path, longer.data(), kLongestPath);
  // GetLongPathNameW returns 0 on failure and the needed size when the buffer is too small; both
  // cases fall back to the path as given.
  const wchar_t* text = n > 0 && n < kLongestPath ? longer.data() : path;
  const int length = static_cast<int>(wcslen(text));
  std::vector<wchar_t> upper(static_cast<size_t>(length) + 1);
  // The length passed leaves out the terminator, so the output has none counted and m is the exact
  // number of characters to convert.
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text, length, upper.data(),
                              length + 1, nullptr, nullptr, 0);
  return m > 0 ? FromWide(upper.data(), static_cast<size_t>(m)) : FromWide(text);
}

// The handle travels as 32 bits (the mapping's size); window handles fit in 32 bits on 64-bit
// Windows too.
bool ReadWindow(HANDLE mapping, uint32_t* value) {
  UniqueView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kMappingBytes));
  if (!view) return false;
  memcpy(value, view.get(), sizeof *value);
  return true;
}

bool WriteWindow(HANDLE mapping, HWND window) {
  UniqueView view(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kMappingBytes));
  if (!view) return false;
  const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  memcpy(view.get(), &value, sizeof value);
  return true;
}

HWND AsWindow(uint32_t value) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

}  // namespace

WString ImagePathOfWindow(HWND window) {
  DWORD pid = 0;
  if (GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) return {};
  // The limited right is enough for QueryFullProcessImageNameW and is granted for more processes
  // than the full query right.
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::vector<wchar_t> path(kLongestPath);
  DWORD size = kLongestPath;
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return {};
  return ComparablePath(path.data());
}

WString OwnImagePath() {
  std::vector<wchar_t> path(kLongestPath);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  // A truncated name is reported as the buffer size, so n equal to kLongestPath means a cut path
  // and gives an empty result.
  if (n == 0 || n >= kLongestPath) return {};
  return ComparablePath(path.data());
}

FirstCopyFacts FactsOfFirstCopy(const wchar_t* name) {
  FirstCopyFacts facts;
  UniqueHandle existing(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
  if (!existing) return facts;
  facts.mappingExists = true;
  // A failed read counts as 0, which AsWindow turns into null, so windowAlive stays false.
  if (!ReadWindow(existing.get(), &facts.storedWindow)) facts.storedWindow = 0;
  const HWND window = AsWindow(facts.storedWindow);
  facts.windowAlive = window != nullptr && IsWindow(window);
  if (facts.windowAlive) {
    facts.windowImage = ImagePathOfWindow(window);
    facts.ownImage = OwnImagePath();
  }
  return facts;
}

HWND SingleInstance::Claim(const wchar_t* name) {
  // Drops this object's own handle first, or a repeated Claim could find the mapping it holds
  // itself.
  mapping_.reset();
  const FirstCopyFacts facts = FactsOfFirstCopy(name);
  if (TrustFirstCopy(facts)) return AsWindow(facts.storedWindow);
  // Made here, or opened when it exists (its content is then no copy's: ours from now on).
  mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    kMappingBytes, name));
  // Zeroing clears a handle left by whoever made the mapping. If that fails the mapping is given
  // up, so Guarding() answers false.
  if (mapping_ && !WriteWindow(mapping_.get(), nullptr)) mapping_.reset();
  return nullptr;
}

void SingleInstance::Publish(HWND window) {
  if (mapping_) WriteWindow(mapping_.get(), window);
}

}  // namespace vardel::win

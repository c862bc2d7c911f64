#include "common/policy/win32/runtime_beat_pipe.h"

#include "common/base/win32/raii.h"
#include "common/policy/runtime_beat.h"

namespace vardel::win {

namespace {

constexpr DWORD kBusyWaitMs = 200;
constexpr DWORD kWriteWaitMs = 500;
constexpr size_t kMaxNameLength = 128;

// Write access only (CreateFile adds SYNCHRONIZE and FILE_READ_ATTRIBUTES): the pipe's access
// list grants interactive users no more. Identification only: the server learns who wrote, it
// cannot act as the runtime's user.
UniqueFileHandle OpenBeatPipe(const std::wstring& name) {
  return UniqueFileHandle(::CreateFileW(
      name.c_str(), FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

}  // namespace

std::wstring PublishedBeatPipe() {
  // The 64-bit view, as the service writes it, also from the 32-bit runtime.
  UniqueHKey key;
  wchar_t name[kMaxNameLength + 1] = {};
  DWORD bytes = sizeof name;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBeatPipeKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS ||
      ::RegGetValueW(key.get(), nullptr, kBeatPipeValue, RRF_RT_REG_SZ, nullptr, name, &bytes) !=
          ERROR_SUCCESS) {
    return std::wstring();
  }
  const std::wstring published(name);
  return published.rfind(kRuntimeBeatPipePrefix, 0) == 0 ? published : std::wstring();
}

bool SendRuntimeBeat() {
  const std::wstring name = PublishedBeatPipe();
  if (name.empty()) return false;
  UniqueFileHandle pipe = OpenBeatPipe(name);
  if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY &&
      ::WaitNamedPipeW(name.c_str(), kBusyWaitMs)) {
    pipe = OpenBeatPipe(name);
  }
  if (!pipe) return false;
  const UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return false;
  const policy::RuntimeBeatMessage beat = policy::EncodeRuntimeBeat();
  OVERLAPPED overlapped{};
  overlapped.hEvent = done.get();
  // Overlapped with a time-out: a server that never reads (a program that took the name while
  // no service ran) must not hold the runtime's main thread.
  if (!::WriteFile(pipe.get(), beat.data(), static_cast<DWORD>(beat.size()), nullptr,
                   &overlapped) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  DWORD written = 0;
  if (::WaitForSingleObject(done.get(), kWriteWaitMs) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe.get(), &overlapped);
    ::GetOverlappedResult(pipe.get(), &overlapped, &written, TRUE);  // the buffer outlives it
    return false;
  }
  return ::GetOverlappedResult(pipe.get(), &overlapped, &written, FALSE) &&
         written == beat.size();
}

}  // namespace vardel::win

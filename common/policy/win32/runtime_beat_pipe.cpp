#include "common/policy/win32/runtime_beat_pipe.h"

#include "common/base/win32/raii.h"
#include "common/policy/runtime_beat.h"

namespace vardel::win {

namespace {

constexpr DWORD kBusyWaitMs = 200;
constexpr DWORD kWriteWaitMs = 500;

// Write access only (CreateFile adds SYNCHRONIZE and FILE_READ_ATTRIBUTES): the pipe's access
// list grants interactive users no more. Identification only: the server learns who wrote, it
// cannot act as the runtime's user.
UniqueFileHandle OpenBeatPipe() {
  return UniqueFileHandle(::CreateFileW(
      kRuntimeBeatPipe, FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

}  // namespace

bool SendRuntimeBeat() {
  UniqueFileHandle pipe = OpenBeatPipe();
  if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY &&
      ::WaitNamedPipeW(kRuntimeBeatPipe, kBusyWaitMs)) {
    pipe = OpenBeatPipe();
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

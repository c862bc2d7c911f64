/*
 * Serves a single named-pipe instance on a background thread and records one Beat per connection.
 * The constructor creates the pipe, publishes its name in the registry and starts Run; the
 * destructor withdraws the name, sets stop_ and connects once itself to wake the thread before
 * joining it. mutex_ guards beats_ and stop_, which both threads use.
 */
#include "tests/win32/support/beat_listener.h"

#include <string>

#include "common/policy/runtime_beat.h"
#include "common/policy/win32/runtime_beat_pipe.h"

namespace vardel::testing {

// The process id keeps the names of parallel test programs apart, and
// FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already taken.
BeatListener::BeatListener()
    : name_(std::wstring(win::kRuntimeBeatPipePrefix) + L"test-" +
            std::to_wstring(::GetCurrentProcessId())),
      pipe_(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 64, 0,
                               nullptr)) {
  if (!pipe_) return;
  // The size is in bytes and includes the terminating null, as REG_SZ requires.
  published_ = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, win::kBeatPipeKey, win::kBeatPipeValue,
                                 REG_SZ, name_.c_str(),
                                 static_cast<DWORD>((name_.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
  thread_ = std::thread([this] { Run(); });
}

BeatListener::~BeatListener() {
  if (published_) ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, win::kBeatPipeKey, win::kBeatPipeValue);
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The thread waits in ConnectNamedPipe: a client of our own lets it see the stop.
  const win::UniqueFileHandle wake(
      ::CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  thread_.join();
}

std::vector<BeatListener::Beat> BeatListener::From(DWORD pid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Beat> from;
  for (const Beat& beat : beats_) {
    if (beat.pid == pid) from.push_back(beat);
  }
  return from;
}

void BeatListener::Run() {
  for (;;) {
    // ERROR_PIPE_CONNECTED means a client got in before this call; it is connected all the same.
    const bool connected =
        ::ConnectNamedPipe(pipe_.get(), nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    {
      // Checked before reading, so the destructor's own connection is not recorded as a beat.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    if (connected) {
      Beat beat;
      beat.at = std::chrono::steady_clock::now();
      ULONG pid = 0;
      ::GetNamedPipeClientProcessId(pipe_.get(), &pid);
      beat.pid = pid;
      uint8_t buffer[64];
      DWORD read = 0;
      // One message is read per connection. One longer than 64 bytes makes ReadFile fail, and a
      // client that leaves without writing does too; both are recorded as not valid.
      beat.valid = ::ReadFile(pipe_.get(), buffer, sizeof buffer, &read, nullptr) &&
                   policy::IsRuntimeBeat(buffer, read);
      std::lock_guard<std::mutex> lock(mutex_);
      beats_.push_back(beat);
    }
    ::DisconnectNamedPipe(pipe_.get());
  }
}

}  // namespace vardel::testing

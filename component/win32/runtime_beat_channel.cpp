/*
 * Takes short messages from runtimes over overlapped named pipe instances and passes the valid
 * ones to a sink. Listen creates the instances and publishes their name, Accept leaves an instance
 * waiting for a client, OnSignalled moves it from connect to read to result, and Restart sends it
 * back to Accept. The caller waits on the handles from Events and hands back an index, so Listen
 * and Expire must not run between those two steps: either may change which instances are open.
 * Nothing here locks, so the calls belong on one thread.
 */
#include "component/win32/runtime_beat_channel.h"

#include <sddl.h>

#include "common/policy/runtime_beat.h"
#include "common/policy/win32/runtime_beat_pipe.h"
#include "component/win32/service_security.h"
#include "component/win32/windows_seams.h"

namespace vardel::component::win {

using vardel::win::UniqueFileHandle;
using vardel::win::UniqueHandle;
using vardel::win::UniqueHKey;
using vardel::win::UniqueLocal;

// The state tells whether an operation may be pending: kConnecting waits for a client and kReading
// for its message, while kClosed and kConnected have nothing under way.
struct BeatChannel::Instance {
  enum class State { kClosed, kConnecting, kConnected, kReading };
  UniqueFileHandle pipe;
  UniqueHandle event;  // manual reset, the overlapped operations'
  OVERLAPPED overlapped{};
  State state = State::kClosed;
  DWORD client = 0;
  int64_t readDeadlineMs = 0;
  // Larger than a beat: a longer message fails with ERROR_MORE_DATA and is no beat.
  uint8_t buffer[2 * policy::kRuntimeBeatSize] = {};

  // Cancels what is pending and waits for it, so that nothing writes into the buffer or the
  // OVERLAPPED afterwards.
  void Cancel() {
    if (state != State::kConnecting && state != State::kReading) return;
    DWORD ignored = 0;
    // ERROR_NOT_FOUND means the operation had already finished, so there is nothing to wait for.
    if (::CancelIoEx(pipe.get(), &overlapped) || ::GetLastError() != ERROR_NOT_FOUND) {
      ::GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
    }
  }
  void Begin() {
    // The event is manual reset and stays signalled after a wait, so it is cleared before the next
    // operation. The previous one must have ended, since its OVERLAPPED is overwritten here.
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    ::ResetEvent(event.get());
  }
};

BeatChannel::BeatChannel() {
  // Held by pointer so that the OVERLAPPED and the buffer keep their addresses while Windows works
  // on them.
  for (int i = 0; i < kInstances; ++i) instances_.push_back(std::make_unique<Instance>());
}

BeatChannel::~BeatChannel() { Close(); }

void BeatChannel::Close() {
  for (auto& instance : instances_) {
    // Cancel goes first: it reads the state and needs the pipe handle, and the next two lines take
    // both away.
    instance->Cancel();
    instance->state = Instance::State::kClosed;
    instance->pipe.reset();
  }
}

bool BeatChannel::Create(Instance& instance, bool first) {
  UniqueLocal descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kBeatPipeSddl, SDDL_REVISION_1,
                                                               descriptor.put(), nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  instance.pipe.reset(::CreateNamedPipeW(
      name_.c_str(),
      PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kInstances, 0, static_cast<DWORD>(sizeof instance.buffer), 0, &security));
  if (instance.pipe && !instance.event) {
    instance.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  if (!instance.pipe || !instance.event) {
    instance.pipe.reset();
    return false;
  }
  Accept(instance);
  return instance.state != Instance::State::kClosed;
}

bool BeatChannel::Listen() {
  const bool opening = !listening();
  if (opening) {
    GUID id{};
    // A GUID as text takes 38 characters and a terminator, 39 of these 40.
    wchar_t text[40] = {};
    if (FAILED(::CoCreateGuid(&id)) || ::StringFromGUID2(id, text, 40) == 0) return false;
    name_ = std::wstring(vardel::win::kRuntimeBeatPipePrefix) + text;
    if (!Create(*instances_[0], true)) return false;
  }
  for (auto& instance : instances_) {
    // A failure is tolerated: the instance stays closed, full() stays false and the next Listen
    // tries again. The first-instance flag is left out because creation with it fails while
    // another instance of the name exists.
    if (instance->state == Instance::State::kClosed) Create(*instance, false);
  }
  if (!opening) return true;
  UniqueHKey key;
  if (OpenSettingsKey(KEY_SET_VALUE, true, &key) != ERROR_SUCCESS ||
      ::RegSetValueExW(key.get(), vardel::win::kBeatPipeValue, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(name_.c_str()),
                       static_cast<DWORD>((name_.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
    Close();
    return false;
  }
  return true;
}

bool BeatChannel::listening() const { return !Open().empty(); }

bool BeatChannel::full() const { return Open().size() == instances_.size(); }

// Keeps the order of instances_ but skips the closed ones: with the second of four closed, index 1
// means the third.
std::vector<BeatChannel::Instance*> BeatChannel::Open() const {
  std::vector<Instance*> open;
  for (const auto& instance : instances_) {
    if (instance->state != Instance::State::kClosed) open.push_back(instance.get());
  }
  return open;
}

std::vector<HANDLE> BeatChannel::Events() const {
  std::vector<HANDLE> events;
  for (Instance* instance : Open()) events.push_back(instance->event.get());
  return events;
}

void BeatChannel::Accept(Instance& instance) {
  // Twice at most: a client that came and went before the connect leaves ERROR_NO_DATA, which a
  // disconnect clears.
  for (int attempt = 0; attempt < 2; ++attempt) {
    instance.Begin();
    ::ConnectNamedPipe(instance.pipe.get(), &instance.overlapped);  // overlapped: answers FALSE
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      instance.state = Instance::State::kConnecting;
      return;
    }
    if (error == ERROR_PIPE_CONNECTED) {  // connected in between: nothing is pending
      // No completion will signal the event, so it is set by hand and the next wait brings the
      // instance to OnSignalled.
      instance.state = Instance::State::kConnected;
      ::SetEvent(instance.event.get());
      return;
    }
    ::DisconnectNamedPipe(instance.pipe.get());
  }
  instance.state = Instance::State::kClosed;  // opened again by the next Listen
  instance.pipe.reset();
}

void BeatChannel::Restart(Instance& instance) {
  ::DisconnectNamedPipe(instance.pipe.get());
  Accept(instance);
}

void BeatChannel::OnSignalled(size_t index, Sink& sink, int64_t nowMs) {
  const std::vector<Instance*> open = Open();
  if (index >= open.size()) return;
  Instance& instance = *open[index];
  DWORD bytes = 0;
  switch (instance.state) {
    case Instance::State::kClosed:
      return;
    case Instance::State::kConnecting:
      if (!::GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &bytes, FALSE)) {
        Restart(instance);
        return;
      }
      [[fallthrough]];
    case Instance::State::kConnected: {
      ULONG client = 0;
      if (!::GetNamedPipeClientProcessId(instance.pipe.get(), &client) || !sink.Holds(client)) {
        Restart(instance);  // not a runtime the keeper holds: nothing of it is read
        return;
      }
      instance.client = client;
      instance.Begin();
      if (!::ReadFile(instance.pipe.get(), instance.buffer, sizeof instance.buffer, nullptr,
                      &instance.overlapped) &&
          ::GetLastError() != ERROR_IO_PENDING) {
        Restart(instance);  // a message too long, or the client gone
        return;
      }
      // Done or pending, the event tells.
      instance.state = Instance::State::kReading;
      // With kReadWaitMs at 2000, a read begun at 10000 is dropped by an Expire at 12000 or later.
      instance.readDeadlineMs = nowMs + kReadWaitMs;
      return;
    }
    case Instance::State::kReading:
      // A connection carries one beat: whether it was valid or not, the instance is restarted and
      // the client has to connect again.
      if (::GetOverlappedResult(instance.pipe.get(), &instance.overlapped, &bytes, FALSE) &&
          policy::IsRuntimeBeat(instance.buffer, bytes)) {
        sink.Beat(instance.client, nowMs);
      }
      Restart(instance);
      return;
  }
}

int64_t BeatChannel::Expire(int64_t nowMs) {
  int64_t next = kNever;
  for (Instance* instance : Open()) {
    if (instance->state != Instance::State::kReading) continue;
    if (nowMs >= instance->readDeadlineMs) {
      // The pending read must be over before Restart, which reuses the OVERLAPPED for the next
      // connect.
      instance->Cancel();
      Restart(*instance);
    } else if (instance->readDeadlineMs < next) {
      next = instance->readDeadlineMs;
    }
  }
  return next;
}

}  // namespace vardel::component::win

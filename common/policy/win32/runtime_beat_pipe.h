#pragma once
// The beat channel: the message-mode named pipe \\.\pipe\VardelRuntimeBeat. The policy service
// creates it (component/win32/runtime_beat_channel.*) before any session starts, with an access
// list that lets interactive users only connect and write (not create instances of it); the
// runtime connects, writes one beat (common/policy/runtime_beat.h) and closes.
#include <windows.h>

namespace vardel::win {

constexpr wchar_t kRuntimeBeatPipe[] = L"\\\\.\\pipe\\VardelRuntimeBeat";

// Sends one beat. False when it could not be sent: no service listens, every instance stayed
// busy for 200 ms, or the server did not take the message within 500 ms. The caller goes on
// either way: a beat that is not sent changes nothing in the runtime, and the main thread is
// never held longer than that.
bool SendRuntimeBeat();

}  // namespace vardel::win

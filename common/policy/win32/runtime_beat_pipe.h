#pragma once
// The beat channel: a message-mode named pipe that the policy service creates at each start
// under a name of its own, \\.\pipe\VardelRuntimeBeat-{random GUID}, with an access list that
// lets interactive users only connect and write (not create instances of it), and then
// publishes as BeatPipe (REG_SZ) under HKLM\SOFTWARE\Vardel\PolicyComponent (64-bit view),
// which only administrators and SYSTEM can write. A user's program cannot take the name first:
// it is not known before the service holds it, and a new one is made when the service starts
// again. The runtime reads the name at each beat, connects, writes one beat
// (common/policy/runtime_beat.h) and closes.
#include <windows.h>

#include <string>

namespace vardel::win {

constexpr wchar_t kRuntimeBeatPipePrefix[] = L"\\\\.\\pipe\\VardelRuntimeBeat-";
constexpr wchar_t kBeatPipeKey[] = L"SOFTWARE\\Vardel\\PolicyComponent";
constexpr wchar_t kBeatPipeValue[] = L"BeatPipe";

// The published name; empty when none is published or the value is not a beat pipe's name.
std::wstring PublishedBeatPipe();

// Sends one beat. False when it could not be sent: no name published, no service listens,
// every instance stayed busy for 200 ms, or the server did not take the message within 500 ms.
// The caller goes on either way: a beat that is not sent changes nothing in the runtime, and
// the main thread is never held longer than that.
bool SendRuntimeBeat();

}  // namespace vardel::win

#pragma once
// The runtime's beat to the policy service: one small message per accounting beat, sent by the
// runtime through the beat channel (common/policy/win32/runtime_beat_pipe.h), read by the
// service's keeper of the runtime. The message says only "alive", and who sent it is what
// counts: the service takes the sender from the channel itself (its process id), never from
// the message, so the message carries no session, process or time.
//
// Layout, 8 bytes, little-endian: "VRBT" (the bytes 56 52 42 54), version (uint16, 1), zero
// (uint16, reserved). Anything else (another length, magic or version, a reserved field that
// is not zero) is not a beat.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vardel::policy {

constexpr size_t kRuntimeBeatSize = 8;
constexpr uint16_t kRuntimeBeatVersion = 1;

using RuntimeBeatMessage = std::array<uint8_t, kRuntimeBeatSize>;

RuntimeBeatMessage EncodeRuntimeBeat();
bool IsRuntimeBeat(const uint8_t* bytes, size_t size);

}  // namespace vardel::policy

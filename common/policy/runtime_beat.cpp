/*
 * Builds the fixed beat message and recognises it by comparing a received buffer with a freshly
 * built one, so both sides share one definition.
 */
#include "common/policy/runtime_beat.h"

namespace vardel::policy {

namespace {
constexpr uint8_t kMagic[4] = {'V', 'R', 'B', 'T'};
}

RuntimeBeatMessage EncodeRuntimeBeat() {
  return {kMagic[0], kMagic[1], kMagic[2], kMagic[3],
          static_cast<uint8_t>(kRuntimeBeatVersion & 0xFF),
          static_cast<uint8_t>(kRuntimeBeatVersion >> 8), 0, 0};
}

bool IsRuntimeBeat(const uint8_t* bytes, size_t size) {
  // The size is settled first, so the loop cannot read past a shorter buffer.
  if (bytes == nullptr || size != kRuntimeBeatSize) return false;
  const RuntimeBeatMessage beat = EncodeRuntimeBeat();
  for (size_t i = 0; i < kRuntimeBeatSize; ++i) {
    if (bytes[i] != beat[i]) return false;
  }
  return true;
}

}  // namespace vardel::policy

// libFuzzer entry point: the input is an input replay buffer, compressed here as a saved replay
// is, after the first byte (when that byte is odd, the rest is loaded as it is, to reach the
// decompression's refusals).
// Loading and playing it back to its end must never read outside the buffer, leak a buffer, or
// leave playback running once the frames are spent. The input also goes through the raw frame
// reader, whose values must come out in range.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/io_state.h"
#include "input/input_hooks.h"
#include "input/input_record.h"
#include "input/input_replay.h"
#include "platform/console.h"

namespace {

// Each step plays at least four bytes, so a replay ends within this many steps of its size.
constexpr int32_t kMaxSteps = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pDebugConsole = &quiet;
  g_InputHooks.queueTypeEvent = nullptr;
  InputReplay_Reset();
  g_InputState = InputState{};
  if (size == 0) return 0;
  const std::span<const uint8_t> payload(data + 1, size - 1);
  if ((data[0] & 1) != 0) {
    InputReplay_LoadBytes(payload, "fuzz");
  } else {
    uLongf packedSize = compressBound(static_cast<uLong>(payload.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, payload.data(), static_cast<uLong>(payload.size())) !=
        Z_OK) {
      return 0;
    }
    InputReplay_LoadBytes(std::span(packed.data(), packedSize), "fuzz");
  }
  InputReplay_StartPlayback();
  int32_t steps = 0;
  while (InputReplay_IsPlaying()) {
    InputReplay_Update();
    if (++steps > kMaxSteps) __builtin_trap();
  }
  if (payload.size() >= static_cast<size_t>(kRawInputFrameBytes)) {
    RawInputFrame_Read(payload.data(), &g_InputState);
    if (g_InputState.keyboardKey >= kKeyCount || g_InputState.keyDown[0] > 1 ||
        g_InputState.keyboardString[kKeyboardStringMax] != 0) {
      __builtin_trap();
    }
  }
  InputReplay_Reset();
  return 0;
}

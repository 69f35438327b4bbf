// Input files for the recording and replay tests, written from the byte layouts the runner reads
// (independently of its own writers, so a layout slip on either side shows):
// - raw frames for "-playback": one 5,146-byte little-endian image of an InputState's frame fields
//   per step, no header;
// - input replay buffers (version 20817): the generator state, frame count, flags, note and the
//   frames the flags choose, plain or zlib-compressed as vnx_save_input_playback writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/io_state.h"

namespace test {

// ---- Raw frames ----
constexpr size_t kRawFrameBytes = 5146;

// One frame's bytes.
std::string RawInputFrameBytes(const InputState& state);
// The frames one after another: the file "-playback" reads.
std::string RawInputFile(const std::vector<InputState>& frames);

// A state with 'down' held, 'pressed' and 'released' flagged this step and 'key' as
// keyboard_key (all key codes 0..255).
InputState KeyState(std::initializer_list<int32_t> down,
                    std::initializer_list<int32_t> pressed = {},
                    std::initializer_list<int32_t> released = {}, uint32_t key = 0);

// ---- Replay buffers ----
struct ReplayBufferDef {
  int32_t version = 20817;
  uint32_t seed = 0;
  uint32_t stateIndex = 0;
  uint32_t stateWords[16] = {};
  int32_t reserved = 0;
  int32_t frameCount = -1;  // -1: the number of frames
  int32_t flags = 4;
  std::string note = "\x04";  // written with its terminator
  std::vector<InputState> frames;
};

// The decompressed buffer.
std::string ReplayBufferBytes(const ReplayBufferDef& replay);
// 'bytes' zlib-compressed, as a saved replay file holds them.
std::string Compressed(const std::string& bytes);

}  // namespace test

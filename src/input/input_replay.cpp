// The input replay recorder (see the header). Its two buffers are owned byte vectors: the one
// being recorded grows by appends, and the loaded one is read only through a bounded reader, so
// a hostile file can end playback but never make a read leave the buffer. Loading a new replay
// replaces the old play buffer, and every temporary block dies with its scope.
#include "input/input_replay.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/io_state.h"
#include "input/input_hooks.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/random.h"

namespace {

// The first output block of a decompression (it grows by this size, or by twice the input).
constexpr size_t kInflateBlockBytes = 8192;
// The largest replay a file may decompress to. An hour of every device and the keyboard at 60
// steps a second is about 850 MB; a file that inflates past this is refused, not followed.
constexpr size_t kMaxReplayBytes = size_t{1} << 30;
// Playback ends when fewer bytes than this are left (the buffer's end margin).
constexpr int32_t kEndMargin = 16;
// The note of a replay that has none.
constexpr char kNoNote[] = "\x04";

struct InputReplay {
  std::string note = kNoNote;
  int32_t reserved = 0;
  std::optional<std::vector<uint8_t>> recordBuffer;
  std::optional<std::vector<uint8_t>> playBuffer;
  uint64_t playPosition = 0;
  int32_t frameCount = 0;
  size_t countPosition = 0;
  int32_t playSize = 0;
  int32_t flags = 0;
  int32_t framesDone = 0;
  bool playing = false;
  bool recording = false;
};

InputReplay g_replay;

void Print(const char* text) { g_pDebugConsole->Output("%s", text); }

// ---- Writing ----

void PutI32(std::vector<uint8_t>* b, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  b->insert(b->end(), bytes, bytes + 4);
}
void PutU32(std::vector<uint8_t>* b, uint32_t v) { PutI32(b, static_cast<int32_t>(v)); }
void PutFlag(std::vector<uint8_t>* b, uint8_t flag) { PutI32(b, flag != 0 ? 1 : 0); }

// Devices a frame of 'flags' holds.
int32_t DeviceCount(int32_t flags) {
  if ((flags & kReplayFlagAllDevices) != 0) return kMouseDeviceCount;
  return (flags & kReplayFlagDevice0) != 0 ? 1 : 0;
}

// Bytes of one frame of 'flags'.
int32_t FrameBytes(int32_t flags) {
  return DeviceCount(flags) * kReplayDeviceBytes +
         ((flags & kReplayFlagKeyboard) != 0 ? kReplayKeyboardBytes : 0);
}

void WriteHeader(std::vector<uint8_t>* b) {
  RandomStateRecord random;
  Random_SaveState(&random);
  PutI32(b, kInputReplayVersion);
  PutU32(b, random.seed);
  PutU32(b, random.index);
  for (uint32_t word : random.words) PutU32(b, word);
  PutI32(b, g_replay.reserved);
  g_replay.countPosition = b->size();
  PutI32(b, 0);
  PutI32(b, g_replay.flags);
  b->insert(b->end(), g_replay.note.begin(), g_replay.note.end());
  b->push_back(0);
}

void WriteFrame(std::vector<uint8_t>* b, const InputState& s) {
  for (int32_t d = 0; d < DeviceCount(g_replay.flags); ++d) {
    PutI32(b, s.deviceX[d]);
    PutI32(b, s.deviceY[d]);
    PutU32(b, s.mouseLastButton[d]);
    PutU32(b, s.mouseButton[d]);
    for (int32_t n = 0; n < kMouseButtonCount; ++n) {
      PutFlag(b, s.mouseDown[d][n]);
      PutFlag(b, s.mouseReleased[d][n]);
      PutFlag(b, s.mousePressed[d][n]);
    }
    PutFlag(b, s.wheelUp[d]);
    PutFlag(b, s.wheelDown[d]);
  }
  if ((g_replay.flags & kReplayFlagKeyboard) == 0) return;
  PutI32(b, s.keyboardLastKey);
  PutU32(b, s.keyboardKey);
  for (int32_t k = 0; k < kKeyCount; ++k) {
    PutFlag(b, s.keyDown[k]);
    PutFlag(b, s.keyReleased[k]);
    PutFlag(b, s.keyPressed[k]);
  }
  PutFlag(b, s.anyKeyPressed);
  PutFlag(b, s.anyKeyReleased);
  PutFlag(b, s.anyKeyHeld);
}

// ---- Reading ----

uint8_t Flag(ChunkReader& r) { return r.I32() != 0 ? 1 : 0; }
uint32_t Button(ChunkReader& r) {
  const uint32_t b = r.U32();
  return b <= static_cast<uint32_t>(kMouseButtonCount) ? b : 0;
}

// Reads one frame over 's'. The frame's size is checked first, so a frame is applied whole or not
// at all; false when it runs past the buffer.
bool ReadFrame(ChunkReader& r, InputState* s) {
  const int32_t devices = DeviceCount(g_replay.flags);
  const bool keyboard = (g_replay.flags & kReplayFlagKeyboard) != 0;
  if (!r.Fits(1, FrameBytes(g_replay.flags))) return false;
  for (int32_t d = 0; d < devices; ++d) {
    s->deviceX[d] = r.I32();
    s->deviceY[d] = r.I32();
    s->mouseLastButton[d] = Button(r);
    s->mouseButton[d] = Button(r);
    for (int32_t n = 0; n < kMouseButtonCount; ++n) {
      s->mouseDown[d][n] = Flag(r);
      s->mouseReleased[d][n] = Flag(r);
      s->mousePressed[d][n] = Flag(r);
    }
    s->wheelUp[d] = Flag(r);
    s->wheelDown[d] = Flag(r);
  }
  if (!keyboard) return true;
  s->keyboardLastKey = r.I32();
  const uint32_t key = r.U32();
  s->keyboardKey = key < static_cast<uint32_t>(kKeyCount) ? key : 0;
  for (int32_t k = 0; k < kKeyCount; ++k) {
    s->keyDown[k] = Flag(r);
    s->keyReleased[k] = Flag(r);
    s->keyPressed[k] = Flag(r);
  }
  s->anyKeyPressed = Flag(r);
  s->anyKeyReleased = Flag(r);
  s->anyKeyHeld = Flag(r);
  return !r.Failed();
}

// The inflated bytes of a zlib stream; none (after the console line) when the stream is broken,
// truncated or would inflate past kMaxReplayBytes.
std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> in) {
  if (in.empty()) return std::nullopt;
  z_stream z{};
  const int init = inflateInit(&z);
  if (init != Z_OK) {
    g_pDebugConsole->Output("inflateInit failed with error:%d\n", init);
    return std::nullopt;
  }
  const size_t step = std::max(kInflateBlockBytes, 2 * in.size());
  std::vector<uint8_t> out(std::min(step, kMaxReplayBytes));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  int result = Z_OK;
  while (result == Z_OK) {
    if (z.total_out == out.size()) {
      if (out.size() >= kMaxReplayBytes) {
        result = Z_MEM_ERROR;
        break;
      }
      out.resize(std::min(out.size() + step, kMaxReplayBytes));
    }
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    result = inflate(&z, Z_NO_FLUSH);
  }
  const size_t total = z.total_out;
  if (result != Z_STREAM_END) {
    g_pDebugConsole->Output("inflate failed with error:%d %s\n", result,
                            z.msg != nullptr ? z.msg : "");
    inflateEnd(&z);
    return std::nullopt;
  }
  inflateEnd(&z);
  out.resize(total);
  return out;
}

// Reads the header of the play buffer: the generator's state goes straight into the generator
// (its index masked into the 16 words), the rest into the recorder. False, after the console
// line, for a header that is cut short or of another version.
bool ReadHeader(ChunkReader& r, const char* name) {
  const int32_t version = r.I32();
  if (r.Failed()) {
    g_pDebugConsole->Output("Input playback: %s is too short for its header\n", name);
    return false;
  }
  if (version != kInputReplayVersion) {
    g_pDebugConsole->Output("Version mismatch in input playback %d to %d \n", version,
                            kInputReplayVersion);
    return false;
  }
  RandomStateRecord random;
  random.seed = r.U32();
  random.index = r.U32() & 15;
  for (uint32_t& word : random.words) word = r.U32();
  r.I32();  // reserved
  const int32_t frameCount = r.I32();
  const int32_t flags = r.I32();
  const uint64_t noteStart = r.Position();
  const auto* noteBegin = r.Data() + noteStart;
  const void* terminator = r.Failed() ? nullptr : std::memchr(noteBegin, 0, r.Left());
  if (terminator == nullptr) {
    g_pDebugConsole->Output("Input playback: %s is too short for its header\n", name);
    return false;
  }
  const auto* noteEnd = static_cast<const uint8_t*>(terminator);
  r.Skip(static_cast<uint64_t>(noteEnd - noteBegin) + 1);
  Random_RestoreState(&random);
  g_replay.frameCount = frameCount;
  g_replay.flags = flags;
  g_replay.note.assign(noteBegin, noteEnd);
  return true;
}

// Ends playback: the console line and the asynchronous event games wait for.
void EndPlayback() {
  g_pDebugConsole->Output("Ending playback as we have reached the end of the buffer %d\n",
                          g_replay.playSize);
  g_replay.playing = false;
  if (g_InputHooks.queueTypeEvent != nullptr) {
    g_InputHooks.queueTypeEvent("ReplayPlaybackStopped", kReplayStoppedEventKind);
  }
}

}  // namespace

// ---- Script entry points ----

void InputReplay_StartRecording(int32_t flags) {
  if (g_replay.playing) return Print("Input already playing back, can't record\n");
  if (g_replay.recording) return Print("Input already recording, can't record\n");
  if (g_replay.recordBuffer) return Print("Record buffer already set, can't record\n");
  g_replay.recordBuffer.emplace();
  g_replay.recordBuffer->reserve(1024);
  g_replay.recording = true;
  g_replay.flags = flags;
  WriteHeader(&*g_replay.recordBuffer);
  g_replay.framesDone = 0;
  g_replay.frameCount = 0;
}

void InputReplay_Save(const char* fileName) {
  g_replay.recording = false;
  if (!g_replay.recordBuffer) return Print("Unable to find RecordBuffer, can't save recording\n");
  std::vector<uint8_t>& b = *g_replay.recordBuffer;
  const auto count = static_cast<uint32_t>(g_replay.frameCount);
  for (int i = 0; i < 4; ++i) {
    b[g_replay.countPosition + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  uLongf size = compressBound(static_cast<uLong>(b.size()));
  std::vector<uint8_t> packed(size);
  if (b.empty() || compress(packed.data(), &size, b.data(), static_cast<uLong>(b.size())) != Z_OK ||
      size == 0) {
    return Print("Unable to Compress buffer\n");
  }
  if (!SaveWholeFile(fileName, packed.data(), size)) {
    // The recording stays, so a later save can still write it.
    g_pDebugConsole->Output("Input recording: unable to write %s\n", fileName);
    return;
  }
  g_replay.recordBuffer.reset();
}

void InputReplay_LoadBytes(std::span<const uint8_t> bytes, const char* name) {
  g_replay.playBuffer.reset();
  g_replay.playPosition = 0;
  g_replay.playSize = 0;
  std::optional<std::vector<uint8_t>> plain = Decompress(bytes);
  if (!plain) {
    g_pDebugConsole->Output("Input playback: unable to decompress %s\n", name);
    return;
  }
  if (plain->size() > static_cast<size_t>(INT32_MAX)) return;
  ChunkReader r(plain->data(), plain->size());
  if (!ReadHeader(r, name)) return;
  g_replay.playPosition = r.Position();
  g_replay.playSize = static_cast<int32_t>(plain->size());
  g_replay.framesDone = 0;
  g_replay.playBuffer = std::move(plain);
  g_pDebugConsole->Output("Found input playback of %d frames \n", g_replay.frameCount);
}

void InputReplay_Load(const char* fileName) {
  size_t size = 0;
  uint8_t* block = LoadFileRead(fileName, &size);
  if (block == nullptr) block = LoadFileWrite(fileName, &size);
  if (block == nullptr) {
    g_pDebugConsole->Output("Unable to load file unable to playback input %s\n", fileName);
    return;
  }
  InputReplay_LoadBytes({block, size}, fileName);
  MemoryManager::Free(block);
}

void InputReplay_StartPlayback() {
  if (g_replay.playing) return Print("Input already playing back\n");
  if (g_replay.recording) return Print("Input already recording, can't playback\n");
  g_replay.playing = true;
}

// ---- Per step ----

void InputReplay_RecordFrame() {
  if (!g_replay.recording) return Print("Not recording, can't record frame\n");
  if (!g_replay.recordBuffer) return Print("Unable to find RecordBuffer, can't record frame\n");
  ++g_replay.frameCount;
  ++g_replay.framesDone;
  WriteFrame(&*g_replay.recordBuffer, g_InputState);
}

void InputReplay_PlayFrame() {
  if (g_replay.recording) return Print("Recording, can't playback frame\n");
  if (!g_replay.playBuffer) {
    // Said once: playback of a replay that never loaded ends here.
    g_replay.playing = false;
    return Print("Unable to find PlayBuffer, can't playback frame\n");
  }
  const std::vector<uint8_t>& b = *g_replay.playBuffer;
  if (static_cast<int64_t>(g_replay.playPosition) >= int64_t{g_replay.playSize} - kEndMargin) {
    return EndPlayback();
  }
  ChunkReader r(b.data(), b.size());
  r.Seek(g_replay.playPosition);
  // A frame cut short by the end of the file ends playback as the end of the buffer does, and so
  // does a replay whose frames hold nothing (its position would never move).
  if (FrameBytes(g_replay.flags) == 0 || !ReadFrame(r, &g_InputState)) {
    g_replay.playPosition = b.size();
    return EndPlayback();
  }
  ++g_replay.framesDone;
  g_replay.playPosition = r.Position();
}

void InputReplay_Update() {
  if (g_replay.recording) {
    InputReplay_RecordFrame();
  } else if (g_replay.playing) {
    InputReplay_PlayFrame();
  }
}

// ---- State ----

bool InputReplay_IsRecording() { return g_replay.recording; }
bool InputReplay_IsPlaying() { return g_replay.playing; }
int32_t InputReplay_FrameCount() { return g_replay.frameCount; }
void InputReplay_Reset() { g_replay = InputReplay{}; }

// Raw input frames: the frame image of InputState and the "-record" / "-playback" file.
// A played file is untrusted input: a frame is applied only when all of it was read, and every
// value read is brought into its range before any reader of the state sees it.
#include "input/input_record.h"

#include <cstdio>
#include <cstring>

#include "host/io_state.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace {

// Frame offsets, in the order the fields follow each other.
constexpr int32_t kStringBytes = (kKeyboardStringMax + 1) * 4;
constexpr int32_t kMouseTableBytes = kMouseDeviceCount * kMouseButtonCount;

struct RawFile {
  FILE* file = nullptr;
  bool record = false;
  bool playback = false;
  bool ended = false;  // playback reached the end of the file (or a partial frame)
};

RawFile g_raw;

// Sequential little-endian writes into a frame.
struct FrameWriter {
  uint8_t* p;
  void Bytes(const void* bytes, size_t n) {
    std::memcpy(p, bytes, n);
    p += n;
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
};

// Sequential little-endian reads from a whole frame.
struct FrameReader {
  const uint8_t* p;
  uint32_t U32() {
    const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    p += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint8_t Flag() { return *p++ != 0 ? 1 : 0; }
};

uint32_t ButtonInRange(uint32_t button) { return button <= kMouseButtonCount ? button : 0; }

void ReadFlags(FrameReader& r, uint8_t* flags, int32_t count) {
  for (int32_t i = 0; i < count; ++i) flags[i] = r.Flag();
}

void ReadDeviceTable(FrameReader& r, DeviceButtonFlags* table) {
  for (auto& device : *table) ReadFlags(r, device.data(), kMouseButtonCount);
}

}  // namespace

// ---- Frame image ----

void RawInputFrame_Write(const InputState& s, uint8_t* out) {
  FrameWriter w{out};
  w.U32(s.keyboardLastChar);
  for (uint32_t c : s.keyboardString) w.U32(c);
  w.I32(s.keyboardLastKey);
  w.U32(s.keyboardKey);
  w.Bytes(s.keyDown.data(), kKeyCount);
  w.Bytes(s.keyReleased.data(), kKeyCount);
  w.Bytes(s.keyPressed.data(), kKeyCount);
  for (uint32_t b : s.mouseLastButton) w.U32(b);
  for (uint32_t b : s.mouseButton) w.U32(b);
  for (const auto& d : s.mouseDown) w.Bytes(d.data(), kMouseButtonCount);
  for (const auto& d : s.mouseReleased) w.Bytes(d.data(), kMouseButtonCount);
  for (const auto& d : s.mousePressed) w.Bytes(d.data(), kMouseButtonCount);
  w.Bytes(s.wheelUp.data(), kMouseDeviceCount);
  w.Bytes(s.wheelDown.data(), kMouseDeviceCount);
  w.I32(s.cursor.x);
  w.I32(s.cursor.y);
  w.I32(s.rawMouseX);
  w.I32(s.rawMouseY);
  static_assert(4 + kStringBytes + 8 + 3 * kKeyCount + 80 + 3 * kMouseTableBytes + 20 + 16 ==
                kRawInputFrameBytes);
}

void RawInputFrame_Read(const uint8_t* in, InputState* s) {
  FrameReader r{in};
  s->keyboardLastChar = r.U32();
  int32_t length = -1;
  for (int32_t i = 0; i <= kKeyboardStringMax; ++i) {
    s->keyboardString[i] = r.U32();
    if (s->keyboardString[i] == 0 && length < 0) length = i;
  }
  // The terminator is the last word whatever the frame held, so the text stays a text.
  s->keyboardString[kKeyboardStringMax] = 0;
  s->keyboardStringLength = length < 0 ? kKeyboardStringMax : length;
  s->keyboardLastKey = r.I32();
  const uint32_t key = r.U32();
  s->keyboardKey = key < static_cast<uint32_t>(kKeyCount) ? key : 0;
  ReadFlags(r, s->keyDown.data(), kKeyCount);
  ReadFlags(r, s->keyReleased.data(), kKeyCount);
  ReadFlags(r, s->keyPressed.data(), kKeyCount);
  for (uint32_t& b : s->mouseLastButton) b = ButtonInRange(r.U32());
  for (uint32_t& b : s->mouseButton) b = ButtonInRange(r.U32());
  ReadDeviceTable(r, &s->mouseDown);
  ReadDeviceTable(r, &s->mouseReleased);
  ReadDeviceTable(r, &s->mousePressed);
  ReadFlags(r, s->wheelUp.data(), kMouseDeviceCount);
  ReadFlags(r, s->wheelDown.data(), kMouseDeviceCount);
  s->cursor.x = r.I32();
  s->cursor.y = r.I32();
  s->rawMouseX = r.I32();
  s->rawMouseY = r.I32();
}

// ---- The file of a run ----

void InputRecord_Open(bool record, bool playback, const char* fileName) {
  InputRecord_Close();
  if (playback) record = false;
  g_raw.record = record;
  g_raw.playback = playback;
  if ((!record && !playback) || fileName == nullptr || fileName[0] == '\0') return;
  g_raw.file = fopen_utf8(fileName, playback ? "rb" : "w+b");
  if (g_raw.file != nullptr) std::setvbuf(g_raw.file, nullptr, _IONBF, 0);
}

bool InputRecord_IsPlaying() { return g_raw.playback; }

void InputRecord_PlayFrame() {
  if (!g_raw.playback || g_raw.file == nullptr || g_raw.ended) return;
  uint8_t frame[kRawInputFrameBytes];
  if (std::fread(frame, 1, sizeof frame, g_raw.file) != sizeof frame) {
    g_raw.ended = true;
    return;
  }
  RawInputFrame_Read(frame, &g_InputState);
}

void InputRecord_WriteFrame() {
  if (!g_raw.record || g_raw.file == nullptr) return;
  uint8_t frame[kRawInputFrameBytes];
  RawInputFrame_Write(g_InputState, frame);
  if (std::fwrite(frame, 1, sizeof frame, g_raw.file) != sizeof frame ||
      std::fflush(g_raw.file) != 0) {
    // A full disk: said once, and the frames already written stay whole frames' worth or less.
    g_pDebugConsole->Output("Input recording: unable to write a frame, recording stops\n");
    std::fclose(g_raw.file);
    g_raw.file = nullptr;
  }
}

void InputRecord_Close() {
  if (g_raw.file != nullptr) std::fclose(g_raw.file);
  g_raw = RawFile{};
}

// Raw input frames and input replay buffers, byte by byte at the layouts' offsets.
#include "support/input_frames.h"

#include <zlib.h>

#include <cstring>

namespace test {
namespace {

// Stores the low byte first: 0x11223344 becomes 44 33 22 11. The string must already reach to at +
// 4.
void Put32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>(v >> (8 * i));
}
void Append32(std::string* out, uint32_t v) {
  out->resize(out->size() + 4);
  Put32(out, out->size() - 4, v);
}
void Put8(std::string* out, size_t at, uint8_t v) { (*out)[at] = static_cast<char>(v); }

}  // namespace

// Fills a zeroed frame of fixed size, in which each array starts where the previous one ends: the
// 1025 string words from offset 4 take 4100 bytes, so the last key lies at 4104. An added or
// resized field shifts all the offsets after it.
std::string RawInputFrameBytes(const InputState& s) {
  std::string f(kRawFrameBytes, '\0');
  Put32(&f, 0, s.keyboardLastChar);
  for (int i = 0; i < 1025; ++i) Put32(&f, 4 + 4 * i, s.keyboardString[i]);
  Put32(&f, 4104, static_cast<uint32_t>(s.keyboardLastKey));
  Put32(&f, 4108, s.keyboardKey);
  for (int k = 0; k < 256; ++k) {
    Put8(&f, 4112 + k, s.keyDown[k]);
    Put8(&f, 4368 + k, s.keyReleased[k]);
    Put8(&f, 4624 + k, s.keyPressed[k]);
  }
  for (int d = 0; d < 10; ++d) {
    Put32(&f, 4880 + 4 * d, s.mouseLastButton[d]);
    Put32(&f, 4920 + 4 * d, s.mouseButton[d]);
    for (int b = 0; b < 5; ++b) {
      // Five buttons per device, one byte each: device 3, button 2 is at 4960 + 15 + 2 = 4977.
      Put8(&f, 4960 + 5 * d + b, s.mouseDown[d][b]);
      Put8(&f, 5010 + 5 * d + b, s.mouseReleased[d][b]);
      Put8(&f, 5060 + 5 * d + b, s.mousePressed[d][b]);
    }
    Put8(&f, 5110 + d, s.wheelUp[d]);
    Put8(&f, 5120 + d, s.wheelDown[d]);
  }
  Put32(&f, 5130, static_cast<uint32_t>(s.cursor.x));
  Put32(&f, 5134, static_cast<uint32_t>(s.cursor.y));
  Put32(&f, 5138, static_cast<uint32_t>(s.rawMouseX));
  Put32(&f, 5142, static_cast<uint32_t>(s.rawMouseY));
  return f;
}

// There is no header or count: frame n starts at n * kRawFrameBytes.
std::string RawInputFile(const std::vector<InputState>& frames) {
  std::string out;
  for (const InputState& s : frames) out += RawInputFrameBytes(s);
  return out;
}

// The three lists are independent: a key listed only in 'pressed' is not marked as down.
InputState KeyState(std::initializer_list<int32_t> down, std::initializer_list<int32_t> pressed,
                    std::initializer_list<int32_t> released, uint32_t key) {
  InputState s;
  for (int32_t k : down) s.keyDown[k] = 1;
  for (int32_t k : pressed) s.keyPressed[k] = 1;
  for (int32_t k : released) s.keyReleased[k] = 1;
  s.keyboardKey = key;
  return s;
}

// Unlike the raw frame, this layout grows by appending, and stores button and key states as full
// 32-bit words. The flags decide which parts each frame has.
std::string ReplayBufferBytes(const ReplayBufferDef& r) {
  std::string b;
  Append32(&b, static_cast<uint32_t>(r.version));
  Append32(&b, r.seed);
  Append32(&b, r.stateIndex);
  for (uint32_t w : r.stateWords) Append32(&b, w);
  Append32(&b, static_cast<uint32_t>(r.reserved));
  // A negative frameCount means "count the frames"; any other value is written as it is, even when
  // it differs from the number of frames that follow.
  Append32(&b, static_cast<uint32_t>(r.frameCount >= 0 ? r.frameCount
                                                       : static_cast<int32_t>(r.frames.size())));
  Append32(&b, static_cast<uint32_t>(r.flags));
  b += r.note;
  b.push_back('\0');
  // Flag 2 wins over flag 1, so flags 3 give ten devices. Each device takes 4 + 15 + 2 = 21 words,
  // or 84 bytes.
  const int devices = (r.flags & 2) != 0 ? 10 : (r.flags & 1) != 0 ? 1 : 0;
  for (const InputState& s : r.frames) {
    for (int d = 0; d < devices; ++d) {
      Append32(&b, static_cast<uint32_t>(s.deviceX[d]));
      Append32(&b, static_cast<uint32_t>(s.deviceY[d]));
      Append32(&b, s.mouseLastButton[d]);
      Append32(&b, s.mouseButton[d]);
      for (int n = 0; n < 5; ++n) {
        Append32(&b, s.mouseDown[d][n]);
        Append32(&b, s.mouseReleased[d][n]);
        Append32(&b, s.mousePressed[d][n]);
      }
      Append32(&b, s.wheelUp[d]);
      Append32(&b, s.wheelDown[d]);
    }
    // Without flag 4 the frame ends here. With it 2 + 768 + 3 = 773 words follow, so a frame with
    // flags 5 takes 84 + 3092 = 3176 bytes.
    if ((r.flags & 4) == 0) continue;
    Append32(&b, static_cast<uint32_t>(s.keyboardLastKey));
    Append32(&b, s.keyboardKey);
    for (int k = 0; k < 256; ++k) {
      Append32(&b, s.keyDown[k]);
      Append32(&b, s.keyReleased[k]);
      Append32(&b, s.keyPressed[k]);
    }
    Append32(&b, s.anyKeyPressed);
    Append32(&b, s.anyKeyReleased);
    Append32(&b, s.anyKeyHeld);
  }
  return b;
}

std::string Compressed(const std::string& bytes) {
  // compressBound gives the worst case; compress then overwrites 'size' with the length really
  // used, and the string is cut to that.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

}  // namespace test

// The texture blob codec: "fioq" blobs hold an op stream of runs, a 64-entry colour index and
// small signed colour differences; "2zoq" blobs hold a whole "fioq" blob compressed with bzip2.
// The decoder writes only inside the block it allocated for the header's width x height: a run
// that would pass the last pixel, a stream that ends early or an inner header whose size differs
// from the outer one refuses the blob, so every returned image is complete.
#include "sprite/image_decode.h"

#include "platform/chunk_reader.h"
#include "platform/memory_manager.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMagicFioq = 0x716F6966;  // "fioq"
constexpr uint32_t kMagicTwoZoq = 0x716F7A32;  // "2zoq"
constexpr uint32_t kHeaderBytes = 12;
constexpr uint32_t kMaxOpBytes = 5;  // the longest op (colour with four channels) writes one pixel
constexpr uint32_t kMaxRunPixels = 8224;  // no op writes more pixels than the longest run

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The two's-complement value of the low 'bits' bits of 'v'.
int32_t Signed(uint32_t v, int bits) {
  const int32_t half = 1 << (bits - 1);
  return (static_cast<int32_t>(v & ((1u << bits) - 1)) ^ half) - half;
}

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  uint32_t Word() const {
    return r | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
  }
  int Hash() const { return (r ^ g ^ b ^ a) & 63; }
};

void AddDifference(Pixel& p, int32_t dr, int32_t dg, int32_t db, int32_t da) {
  p.r = static_cast<uint8_t>(p.r + dr);
  p.g = static_cast<uint8_t>(p.g + dg);
  p.b = static_cast<uint8_t>(p.b + db);
  p.a = static_cast<uint8_t>(p.a + da);
}

// Decodes the op stream 'ops' (length 'size') into 'out', exactly 'count' pixels. False when the
// stream ends before the last pixel, an op's extra bytes are missing or a run passes the end.
bool DecodeOps(const uint8_t* ops, uint32_t size, uint32_t* out, uint32_t count) {
  uint32_t index[64] = {};
  Pixel current;
  uint32_t pos = 0;
  uint32_t written = 0;
  while (written < count) {
    if (pos >= size) return false;
    const uint8_t b1 = ops[pos++];
    if ((b1 & 0xC0) == 0x00) {  // index
      const uint32_t w = index[b1 & 63];
      current = Pixel{static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                      static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 24)};
      out[written++] = w;
      continue;
    }
    if ((b1 & 0xC0) == 0x40) {  // runs
      uint32_t n = (b1 & 0x1F) + 1u;
      if (b1 & 0x20) {
        if (pos >= size) return false;
        n = ((static_cast<uint32_t>(b1 & 0x1F) << 8) | ops[pos++]) + 33u;
      }
      if (n > count - written) return false;
      std::fill_n(out + written, n, current.Word());
      written += n;
      continue;
    }
    if ((b1 & 0xC0) == 0x80) {  // small difference
      AddDifference(current, Signed(b1 >> 4, 2), Signed(b1 >> 2, 2), Signed(b1, 2), 0);
    } else if ((b1 & 0xE0) == 0xC0) {  // medium difference
      if (size - pos < 1) return false;
      const uint8_t b2 = ops[pos++];
      AddDifference(current, Signed(b1, 5), Signed(b2 >> 4, 4), Signed(b2, 4), 0);
    } else if ((b1 & 0xF0) == 0xE0) {  // large difference
      if (size - pos < 2) return false;
      const uint8_t b2 = ops[pos];
      const uint8_t b3 = ops[pos + 1];
      pos += 2;
      AddDifference(current, Signed(((b1 & 15u) << 1) | (b2 >> 7), 5), Signed(b2 >> 2, 5),
                    Signed(((b2 & 3u) << 3) | (b3 >> 5), 5), Signed(b3, 5));
    } else {  // colour: one byte per set bit, R G B A
      uint8_t* channels[4] = {&current.r, &current.g, &current.b, &current.a};
      for (int bit = 0; bit < 4; ++bit) {
        if (!(b1 & (8 >> bit))) continue;
        if (pos >= size) return false;
        *channels[bit] = ops[pos++];
      }
    }
    const uint32_t w = current.Word();
    index[current.Hash()] = w;
    out[written++] = w;
  }
  return true;
}

// Decompresses a "2zoq" body into a new block; null when the declared size is implausible for the
// image or bzip2 fails. '*bodyLength' receives the bytes actually produced.
uint8_t* DecompressBody(const uint8_t* blob, uint32_t length, uint64_t pixelCount,
                        uint32_t* bodyLength) {
  const uint32_t declared = ReadLE32(blob + 8);
  if (declared < kHeaderBytes || declared > kHeaderBytes + kMaxOpBytes * pixelCount) return nullptr;
  auto* body = static_cast<uint8_t*>(MemoryManager::Alloc(declared, __FILE__, __LINE__, false));
  if (body == nullptr) return nullptr;
  unsigned int produced = declared;
  const int rc = BZ2_bzBuffToBuffDecompress(
      reinterpret_cast<char*>(body), &produced,
      const_cast<char*>(reinterpret_cast<const char*>(blob + kHeaderBytes)), length - kHeaderBytes,
      1 /* small-memory mode */, 0 /* verbosity */);
  if (rc != BZ_OK) {
    MemoryManager::Free(body);
    return nullptr;
  }
  *bodyLength = produced;
  return body;
}

}  // namespace

bool QOITexture_GetInfo(const uint8_t* blob, uint32_t length, int32_t* width, int32_t* height) {
  const bool whole = blob != nullptr && length >= 8;
  *width = whole ? ReadU16(blob + 4) : 0;
  *height = whole ? ReadU16(blob + 6) : 0;
  return true;
}

uint32_t* Image_DecodeCompressedTexture(const uint8_t* blob, uint32_t length, int32_t* width,
                                        int32_t* height) {
  if (blob == nullptr || length < kHeaderBytes) return nullptr;
  const uint32_t magic = ReadLE32(blob);
  if (magic != kMagicFioq && magic != kMagicTwoZoq) return nullptr;
  const int32_t w = ReadU16(blob + 4);
  const int32_t h = ReadU16(blob + 6);
  if (w == 0 || h == 0 || w > kImageMaxSide || h > kImageMaxSide) return nullptr;
  const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);

  const uint8_t* body = blob;
  uint32_t bodyLength = length;
  uint8_t* decompressed = nullptr;
  if (magic == kMagicTwoZoq) {
    decompressed = DecompressBody(blob, length, count, &bodyLength);
    if (decompressed == nullptr) return nullptr;
    body = decompressed;
  }
  uint32_t* out = nullptr;
  // A stream too short to reach the last pixel even if every byte began a longest run is
  // refused before the output is allocated.
  const bool bodyOk = bodyLength >= kHeaderBytes && ReadLE32(body) == kMagicFioq &&
                      ReadU16(body + 4) == w && ReadU16(body + 6) == h &&
                      static_cast<uint64_t>(bodyLength - kHeaderBytes) * kMaxRunPixels >= count;
  if (bodyOk) {
    // Not cleared: a decode either writes every pixel or is refused.
    out = static_cast<uint32_t*>(MemoryManager::Alloc(count * 4, __FILE__, __LINE__, false));
  }
  if (out != nullptr &&
      !DecodeOps(body + kHeaderBytes, bodyLength - kHeaderBytes, out, static_cast<uint32_t>(count))) {
    MemoryManager::Free(out);
    out = nullptr;
  }
  MemoryManager::Free(decompressed);
  if (out != nullptr) {
    *width = w;
    *height = h;
  }
  return out;
}

void Image_FreeBuffer(void* pixels) { MemoryManager::Free(pixels); }

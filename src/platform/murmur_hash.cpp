// MurmurHash3, x86 32-bit variant, as published: 4-byte blocks read little-endian, a tail
// of 1 to 3 bytes, then the final avalanche mixed with the length.
#include "platform/hash.h"

#include <cstring>

namespace {

constexpr uint32_t kC1 = 0xCC9E2D51u;
constexpr uint32_t kC2 = 0x1B873593u;

// 'n' must stay within 1 to 31; 0 would shift right by 32, which is undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so 'p' may be unaligned and the host's byte order does not matter.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t MixKey(uint32_t k) {
  k *= kC1;
  k = Rotl(k, 15);
  return k * kC2;
}

}  // namespace

uint32_t MurmurHash3_x86_32(const void* bytes, uint32_t length, uint32_t seed) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Null counts as empty input, so neither the loop nor the tail reads through it.
  if (p == nullptr) length = 0;
  uint32_t h = seed;

  const uint32_t blockCount = length / 4;
  for (uint32_t i = 0; i < blockCount; ++i) {
    h ^= MixKey(LoadLe32(p + 4 * i));
    h = Rotl(h, 13);
    h = h * 5 + 0xE6546B64u;
  }

  const uint8_t* tail = p + 4 * blockCount;
  uint32_t k = 0;
  // Length 7 is one block and a tail of 3: the cases fall through, gathering bytes 6, 5 and 4 into
  // 'k' before it is mixed once.
  switch (length & 3u) {
    case 3: k ^= uint32_t{tail[2]} << 16; [[fallthrough]];
    case 2: k ^= uint32_t{tail[1]} << 8; [[fallthrough]];
    case 1: k ^= tail[0]; h ^= MixKey(k);
  }

  // Zero bytes in the tail leave 'k' unchanged; the length tells such inputs apart.
  h ^= length;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

uint32_t StringHash(const char* text) {
  // Gives 0, as "" does: the avalanche keeps a zero state at zero.
  if (text == nullptr) return MurmurHash3_x86_32(nullptr, 0, 0);
  return MurmurHash3_x86_32(text, static_cast<uint32_t>(std::strlen(text)), 0);
}

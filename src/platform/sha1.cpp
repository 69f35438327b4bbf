// SHA-1 as published in RFC 3174: 64-byte blocks, big-endian words, padding with 0x80 and
// zeros up to 56 bytes, then the 64-bit big-endian bit length. A context that gets input
// after its result, or whose length passes 64 bits, is corrupted and yields no result.
#include "platform/hash.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Word t of the message schedule, kept as a rolling window of 16 words.
inline uint32_t ScheduleWord(uint32_t w[16], int t) {
  if (t < 16) return w[t];
  uint32_t& slot = w[t & 15];
  slot = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ slot, 1);
  return slot;
}

// One step of round group 0..3: 'e' becomes the new 'a' and 'b' is rotated; the caller
// renames the five words instead of moving them.
template <int kGroup>
inline void Step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t word) {
  uint32_t f;
  uint32_t k;
  if constexpr (kGroup == 0) {
    f = d ^ (b & (c ^ d));
    k = 0x5A827999u;
  } else if constexpr (kGroup == 1) {
    f = b ^ c ^ d;
    k = 0x6ED9EBA1u;
  } else if constexpr (kGroup == 2) {
    f = (b & c) | (d & (b | c));
    k = 0x8F1BBCDCu;
  } else {
    f = b ^ c ^ d;
    k = 0xCA62C1D6u;
  }
  e += Rotl(a, 5) + f + k + word;
  b = Rotl(b, 30);
}

// The 20 steps of one round group, five at a time so the renaming comes back round.
template <int kGroup>
inline void Group(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t w[16]) {
  for (int t = 20 * kGroup; t < 20 * kGroup + 20; t += 5) {
    Step<kGroup>(a, b, c, d, e, ScheduleWord(w, t));
    Step<kGroup>(e, a, b, c, d, ScheduleWord(w, t + 1));
    Step<kGroup>(d, e, a, b, c, ScheduleWord(w, t + 2));
    Step<kGroup>(c, d, e, a, b, ScheduleWord(w, t + 3));
    Step<kGroup>(b, c, d, e, a, ScheduleWord(w, t + 4));
  }
}

// Compresses one block into the five chaining words.
void Compress(uint32_t h[5], const uint8_t* block) {
  uint32_t w[16];
  for (int t = 0; t < 16; ++t) w[t] = LoadBe32(block + 4 * t);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  Group<0>(a, b, c, d, e, w);
  Group<1>(a, b, c, d, e, w);
  Group<2>(a, b, c, d, e, w);
  Group<3>(a, b, c, d, e, w);
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// Appends 0x80, zeros and the bit length, compressing one or two final blocks.
void PadMessage(SHA1Context* context) {
  SHA1Context& c = *context;
  c.messageBlock[c.messageBlockIndex++] = 0x80;
  if (c.messageBlockIndex > 56) {
    std::memset(c.messageBlock + c.messageBlockIndex, 0, 64 - c.messageBlockIndex);
    SHA1ProcessMessageBlock(context);
  }
  std::memset(c.messageBlock + c.messageBlockIndex, 0, 56 - c.messageBlockIndex);
  for (int i = 0; i < 4; ++i) {
    c.messageBlock[56 + i] = static_cast<uint8_t>(c.lengthHigh >> (24 - 8 * i));
    c.messageBlock[60 + i] = static_cast<uint8_t>(c.lengthLow >> (24 - 8 * i));
  }
  SHA1ProcessMessageBlock(context);
}

}  // namespace

void SHA1Reset(SHA1Context* context) {
  context->intermediateHash[0] = 0x67452301u;
  context->intermediateHash[1] = 0xEFCDAB89u;
  context->intermediateHash[2] = 0x98BADCFEu;
  context->intermediateHash[3] = 0x10325476u;
  context->intermediateHash[4] = 0xC3D2E1F0u;
  context->lengthLow = 0;
  context->lengthHigh = 0;
  std::memset(context->messageBlock, 0, sizeof context->messageBlock);
  context->messageBlockIndex = 0;
  context->computed = false;
  context->corrupted = false;
}

void SHA1ProcessMessageBlock(SHA1Context* context) {
  Compress(context->intermediateHash, context->messageBlock);
  context->messageBlockIndex = 0;
}

void SHA1Input(SHA1Context* context, const void* bytes, uint32_t length) {
  if (length == 0 || bytes == nullptr) return;
  if (context->computed || context->corrupted) {
    context->corrupted = true;
    return;
  }
  uint64_t bits = uint64_t{context->lengthHigh} << 32 | context->lengthLow;
  uint64_t added = uint64_t{length} << 3;
  if (added > UINT64_MAX - bits) {
    context->corrupted = true;
    return;
  }
  bits += added;
  context->lengthLow = static_cast<uint32_t>(bits);
  context->lengthHigh = static_cast<uint32_t>(bits >> 32);

  // Whole blocks are compressed straight from the input; only the remainders are copied.
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (context->messageBlockIndex != 0) {
    uint32_t take = 64u - static_cast<uint32_t>(context->messageBlockIndex);
    if (length < take) take = length;
    std::memcpy(context->messageBlock + context->messageBlockIndex, p, take);
    context->messageBlockIndex = static_cast<int16_t>(context->messageBlockIndex + take);
    p += take;
    length -= take;
    if (context->messageBlockIndex < 64) return;
    SHA1ProcessMessageBlock(context);
  }
  for (; length >= 64; p += 64, length -= 64) Compress(context->intermediateHash, p);
  std::memcpy(context->messageBlock, p, length);
  context->messageBlockIndex = static_cast<int16_t>(length);
}

int SHA1Result(SHA1Context* context) {
  if (context->corrupted) return 0;
  if (!context->computed) {
    PadMessage(context);
    // The message is no longer needed; clear it as the published code does.
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->computed = true;
  }
  return 1;
}

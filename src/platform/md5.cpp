// MD5 message digest as published in RFC 1321: 64-byte blocks, little-endian words,
// padding with 0x80 and zeros up to 56 bytes, then the 64-bit little-endian bit length.
#include "platform/hash.h"

#include <cstring>

namespace {

// Computes a 16-byte digest of a byte stream that may arrive in pieces of any size. MD5Init must
// come first, then any number of MD5Update calls, then one MD5Final. MD5Update sends full blocks
// to MD5Transform and keeps the remainder in the context's block, while MD5Final feeds its padding
// through that same path. The bit count also tells how full the block is, so it has to stay in
// step with the bytes taken in.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p) {
  // Widening each byte first keeps the shift by 24 out of signed int. Assembling by bytes works at
  // any alignment and host byte order: 78 56 34 12 gives 0x12345678.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Bitwise choice: where x has a 1 the result is y, where it has a 0 it is z.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice with z as the selector: x where z has a 1, y elsewhere.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One round operation: a = b + ((a + f(b, c, d) + word + constant) <<< shift).
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Round(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t constant,
                  int shift) {
  // The additions wrap modulo 2^32. Shifts passed in run from 4 to 23, so Rotl never shifts by 0
  // or 32; the latter would be undefined.
  a = b + Rotl(a + Fn(b, c, d) + word + constant, shift);
}

}  // namespace

void MD5Init(MD5Context* context) {
  context->bitCount[0] = 0;
  context->bitCount[1] = 0;
  context->state[0] = 0x67452301u;
  context->state[1] = 0xEFCDAB89u;
  context->state[2] = 0x98BADCFEu;
  context->state[3] = 0x10325476u;
  std::memset(context->block, 0, sizeof context->block);
  std::memset(context->digest, 0, sizeof context->digest);
}

// Folds one block into state. The block may lie at any address, which lets MD5Update pass the
// caller's memory directly.
void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Instead of moving values between variables, the argument order rotates: the variable just
  // written is the next step's b. Each step depends on the one before, so they can't be reordered.
  Round<F>(a, b, c, d, x[0], 0xD76AA478u, 7);
  Round<F>(d, a, b, c, x[1], 0xE8C7B756u, 12);
  Round<F>(c, d, a, b, x[2], 0x242070DBu, 17);
  Round<F>(b, c, d, a, x[3], 0xC1BDCEEEu, 22);
  Round<F>(a, b, c, d, x[4], 0xF57C0FAFu, 7);
  Round<F>(d, a, b, c, x[5], 0x4787C62Au, 12);
  Round<F>(c, d, a, b, x[6], 0xA8304613u, 17);
  Round<F>(b, c, d, a, x[7], 0xFD469501u, 22);
  Round<F>(a, b, c, d, x[8], 0x698098D8u, 7);
  Round<F>(d, a, b, c, x[9], 0x8B44F7AFu, 12);
  Round<F>(c, d, a, b, x[10], 0xFFFF5BB1u, 17);
  Round<F>(b, c, d, a, x[11], 0x895CD7BEu, 22);
  Round<F>(a, b, c, d, x[12], 0x6B901122u, 7);
  Round<F>(d, a, b, c, x[13], 0xFD987193u, 12);
  Round<F>(c, d, a, b, x[14], 0xA679438Eu, 17);
  Round<F>(b, c, d, a, x[15], 0x49B40821u, 22);

  // Word indices now advance by 5 modulo 16: 1, 6, 11, 0, and so on.
  Round<G>(a, b, c, d, x[1], 0xF61E2562u, 5);
  Round<G>(d, a, b, c, x[6], 0xC040B340u, 9);
  Round<G>(c, d, a, b, x[11], 0x265E5A51u, 14);
  Round<G>(b, c, d, a, x[0], 0xE9B6C7AAu, 20);
  Round<G>(a, b, c, d, x[5], 0xD62F105Du, 5);
  Round<G>(d, a, b, c, x[10], 0x02441453u, 9);
  Round<G>(c, d, a, b, x[15], 0xD8A1E681u, 14);
  Round<G>(b, c, d, a, x[4], 0xE7D3FBC8u, 20);
  Round<G>(a, b, c, d, x[9], 0x21E1CDE6u, 5);
  Round<G>(d, a, b, c, x[14], 0xC33707D6u, 9);
  Round<G>(c, d, a, b, x[3], 0xF4D50D87u, 14);
  Round<G>(b, c, d, a, x[8], 0x455A14EDu, 20);
  Round<G>(a, b, c, d, x[13], 0xA9E3E905u, 5);
  Round<G>(d, a, b, c, x[2], 0xFCEFA3F8u, 9);
  Round<G>(c, d, a, b, x[7], 0x676F02D9u, 14);
  Round<G>(b, c, d, a, x[12], 0x8D2A4C8Au, 20);

  // Here they start at 5 and advance by 3 modulo 16.
  Round<H>(a, b, c, d, x[5], 0xFFFA3942u, 4);
  Round<H>(d, a, b, c, x[8], 0x8771F681u, 11);
  Round<H>(c, d, a, b, x[11], 0x6D9D6122u, 16);
  Round<H>(b, c, d, a, x[14], 0xFDE5380Cu, 23);
  Round<H>(a, b, c, d, x[1], 0xA4BEEA44u, 4);
  Round<H>(d, a, b, c, x[4], 0x4BDECFA9u, 11);
  Round<H>(c, d, a, b, x[7], 0xF6BB4B60u, 16);
  Round<H>(b, c, d, a, x[10], 0xBEBFBC70u, 23);
  Round<H>(a, b, c, d, x[13], 0x289B7EC6u, 4);
  Round<H>(d, a, b, c, x[0], 0xEAA127FAu, 11);
  Round<H>(c, d, a, b, x[3], 0xD4EF3085u, 16);
  Round<H>(b, c, d, a, x[6], 0x04881D05u, 23);
  Round<H>(a, b, c, d, x[9], 0xD9D4D039u, 4);
  Round<H>(d, a, b, c, x[12], 0xE6DB99E5u, 11);
  Round<H>(c, d, a, b, x[15], 0x1FA27CF8u, 16);
  Round<H>(b, c, d, a, x[2], 0xC4AC5665u, 23);

  // The last sixteen start at 0 and advance by 7 modulo 16.
  Round<I>(a, b, c, d, x[0], 0xF4292244u, 6);
  Round<I>(d, a, b, c, x[7], 0x432AFF97u, 10);
  Round<I>(c, d, a, b, x[14], 0xAB9423A7u, 15);
  Round<I>(b, c, d, a, x[5], 0xFC93A039u, 21);
  Round<I>(a, b, c, d, x[12], 0x655B59C3u, 6);
  Round<I>(d, a, b, c, x[3], 0x8F0CCC92u, 10);
  Round<I>(c, d, a, b, x[10], 0xFFEFF47Du, 15);
  Round<I>(b, c, d, a, x[1], 0x85845DD1u, 21);
  Round<I>(a, b, c, d, x[8], 0x6FA87E4Fu, 6);
  Round<I>(d, a, b, c, x[15], 0xFE2CE6E0u, 10);
  Round<I>(c, d, a, b, x[6], 0xA3014314u, 15);
  Round<I>(b, c, d, a, x[13], 0x4E0811A1u, 21);
  Round<I>(a, b, c, d, x[4], 0xF7537E82u, 6);
  Round<I>(d, a, b, c, x[11], 0xBD3AF235u, 10);
  Round<I>(c, d, a, b, x[2], 0x2AD7D2BBu, 15);
  Round<I>(b, c, d, a, x[9], 0xEB86D391u, 21);

  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Update(MD5Context* context, const void* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Bytes already waiting in block, taken before the count moves on. After 70 bytes the count is
  // 560 bits; 560 >> 3 is 70, and 70 & 63 leaves 6. The high word can't affect this.
  uint32_t used = (context->bitCount[0] >> 3) & 63u;

  // The bit length wraps modulo 2^64, as the algorithm defines.
  uint64_t bits = (uint64_t{context->bitCount[1]} << 32 | context->bitCount[0]) + (uint64_t{length} << 3);
  context->bitCount[0] = static_cast<uint32_t>(bits);
  context->bitCount[1] = static_cast<uint32_t>(bits >> 32);

  if (used != 0) {
    uint32_t take = 64 - used;
    // Too little to complete the block, so it only gets fuller. With 60 bytes waiting and 10
    // arriving, take is 4 instead: the block is transformed and 6 bytes go on below.
    if (length < take) {
      std::memcpy(context->block + used, p, length);
      return;
    }
    std::memcpy(context->block + used, p, take);
    MD5Transform(context->state, context->block);
    p += take;
    length -= take;
  }
  for (; length >= 64; p += 64, length -= 64) MD5Transform(context->state, p);
  // Fewer than 64 bytes remain, and they start a new partial block at offset 0.
  std::memcpy(context->block, p, length);
}

void MD5Final(MD5Context* context) {
  uint8_t lengthBytes[8];
  // The message length must be saved before padding, because MD5Update counts the padding bytes
  // too.
  StoreLe32(lengthBytes, context->bitCount[0]);
  StoreLe32(lengthBytes + 4, context->bitCount[1]);

  uint32_t used = (context->bitCount[0] >> 3) & 63u;
  // Pads to 56 modulo 64, always by 1 to 64 bytes so the 0x80 is included. With 3 bytes used, 53
  // are added; with 56 used there is no room left for the length, so 64 are added and a further
  // block results.
  uint32_t padLength = used < 56 ? 56 - used : 120 - used;
  static constexpr uint8_t kPadding[64] = {0x80};
  MD5Update(context, kPadding, padLength);
  // These 8 bytes fill the block exactly, which makes MD5Update transform it before the digest is
  // read from state.
  MD5Update(context, lengthBytes, 8);

  for (int i = 0; i < 4; ++i) StoreLe32(context->digest + 4 * i, context->state[i]);
}

// Checksums and hashes computed by the runner itself: CRC-32 (map keys, buffer checksums,
// datagram checks), MD5 and SHA-1 (digest built-ins), MurmurHash3 (text keys of the
// open-addressing maps) and a multiplicative hash for integer keys.
// All are the published algorithms, with one departure: the CRC-32 here is never finally
// inverted, so every CRC result is the bitwise complement of the usual CRC-32.
#pragma once

#include <cstdint>

// ---- CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion) ----

// Marks the table as built; the table itself is constant data, valid before any call.
void Crc32_InitTable();
// Recomputes every table entry and reports whether the table in use matches.
bool Crc32_CheckTable();

// CRC of 'length' bytes.
uint32_t Crc32_Block(const void* bytes, uint32_t length);
// CRC of a NUL-terminated text (terminator excluded); null counts as the empty text.
uint32_t Crc32_String(const char* text);
// 0xFFFFFFFF for null, else Crc32_String.
uint32_t Crc32_StringOrNull(const char* text);
// CRC of the value's four bytes, least significant first.
uint32_t Crc32_UInt32(uint32_t value);
// CRC of the value's eight bytes, least significant first (pointer keys).
uint32_t Crc32_UInt64(uint64_t value);
// Continue a running CRC register over more bytes; no start value, no finishing step.
uint32_t Crc32_UpdateBlock(const void* bytes, uint32_t length, uint32_t crc);
uint32_t Crc32_UpdateString(const char* text, uint32_t crc);

// ---- MD5 (RFC 1321) ----

struct MD5Context {
  uint32_t bitCount[2];      // message length in bits, low word first
  uint32_t state[4];         // chaining words A, B, C, D
  uint8_t block[64];         // partial input block
  uint8_t digest[16];        // filled by MD5Final
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* bytes, uint32_t length);
// Pads, appends the bit length and writes the digest into context->digest.
void MD5Final(MD5Context* context);
// Compresses one 64-byte block into the four chaining words.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// ---- SHA-1 (RFC 3174) ----

struct SHA1Context {
  uint32_t intermediateHash[5];  // chaining words H0..H4; the digest once computed
  uint32_t lengthLow;            // message length in bits, low word
  uint32_t lengthHigh;           // message length in bits, high word
  uint8_t messageBlock[64];
  int16_t messageBlockIndex;     // bytes held in 'messageBlock'
  bool computed;                 // SHA1Result has run
  bool corrupted;                // input after the result, or a length overflow
};

void SHA1Reset(SHA1Context* context);
// Ignores a length of 0; input to a computed or corrupted context, or input that takes the
// length past 64 bits, marks the context corrupted.
void SHA1Input(SHA1Context* context, const void* bytes, uint32_t length);
// 0 for a corrupted context; else finishes the digest (once) and returns 1. The digest is
// 'intermediateHash', each word written out most significant byte first.
int SHA1Result(SHA1Context* context);
// Compresses the context's full message block.
void SHA1ProcessMessageBlock(SHA1Context* context);

// ---- MurmurHash3 and key hashes ----

// MurmurHash3 x86 32-bit; blocks read as little-endian words.
uint32_t MurmurHash3_x86_32(const void* bytes, uint32_t length, uint32_t seed);

// MurmurHash3_x86_32 of a NUL-terminated text with seed 0; null counts as the empty text.
uint32_t StringHash(const char* text);

// Multiplicative hash of an integer key; maps mask the result with 0x7FFFFFFF.
inline uint32_t IntKeyHash(uint32_t key) { return key * 0x9E3779B1u + 1u; }

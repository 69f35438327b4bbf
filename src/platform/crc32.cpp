// CRC-32 over the reflected polynomial 0xEDB88320 (the table of zlib and PNG), started at
// 0xFFFFFFFF and returned without the final inversion: results are the raw register.
// The table is computed at compile time, so it is valid before start-up code runs and no
// caller can see it half built.
#include "platform/hash.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr uint32_t TableEntry(uint32_t i) {
  uint32_t c = i;
  for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
  return c;
}

constexpr std::array<uint32_t, 256> BuildTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) table[i] = TableEntry(i);
  return table;
}

constexpr std::array<uint32_t, 256> kTable = BuildTable();

// Slicing tables: kSlices[k][i] is the register change of byte i followed by k zero bytes, so
// eight bytes fold in with eight independent lookups (map keys hash a real's eight bytes on
// every access).
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;
constexpr SliceTables BuildSlices() {
  SliceTables t{};
  t[0] = kTable;
  for (size_t k = 1; k < t.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kTable[t[k - 1][i] & 0xFFu];
  }
  return t;
}
constexpr SliceTables kSlices = BuildSlices();
bool g_crcTableBuilt = false;

inline uint32_t Step(uint32_t crc, uint8_t b) { return (crc >> 8) ^ kTable[(crc ^ b) & 0xFFu]; }

}  // namespace

void Crc32_InitTable() { g_crcTableBuilt = true; }

bool Crc32_CheckTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    if (kTable[i] != TableEntry(i)) return false;
  }
  return true;
}

uint32_t Crc32_UpdateBlock(const void* bytes, uint32_t length, uint32_t crc) {
  if (bytes == nullptr) return crc;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < length; ++i) crc = Step(crc, p[i]);
  return crc;
}

uint32_t Crc32_UpdateString(const char* text, uint32_t crc) {
  if (text == nullptr) return crc;
  for (const char* p = text; *p != '\0'; ++p) crc = Step(crc, static_cast<uint8_t>(*p));
  return crc;
}

uint32_t Crc32_Block(const void* bytes, uint32_t length) {
  return Crc32_UpdateBlock(bytes, length, 0xFFFFFFFFu);
}

uint32_t Crc32_String(const char* text) { return Crc32_UpdateString(text, 0xFFFFFFFFu); }

uint32_t Crc32_StringOrNull(const char* text) {
  return text == nullptr ? 0xFFFFFFFFu : Crc32_String(text);
}

namespace {

// CRC of the low 'byteCount' bytes of 'value' in little-endian order, whatever the host order.
uint32_t LittleEndianCrc(uint64_t value, int byteCount) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < byteCount; ++i) crc = Step(crc, static_cast<uint8_t>(value >> (8 * i)));
  return crc;
}

}  // namespace

uint32_t Crc32_UInt32(uint32_t value) { return LittleEndianCrc(value, 4); }

uint32_t Crc32_UInt64(uint64_t value) {
  const uint64_t x = value ^ 0xFFFFFFFFu;  // the start register over the first four bytes
  return kSlices[7][x & 0xFFu] ^ kSlices[6][(x >> 8) & 0xFFu] ^ kSlices[5][(x >> 16) & 0xFFu] ^
         kSlices[4][(x >> 24) & 0xFFu] ^ kSlices[3][(x >> 32) & 0xFFu] ^
         kSlices[2][(x >> 40) & 0xFFu] ^ kSlices[1][(x >> 48) & 0xFFu] ^ kSlices[0][x >> 56];
}

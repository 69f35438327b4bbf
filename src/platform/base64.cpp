// Base64 encoding with the standard alphabet and "=" padding, and decoding that stops at the
// first character outside the alphabet and never writes past the caller's buffer.
#include "platform/base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character to 6-bit value; -1 for every character outside the alphabet ("=" included).
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

int SextetOf(char c) { return kDecode[static_cast<uint8_t>(c)]; }

}  // namespace

void Base64_Encode(const void* bytes, int32_t length, char* output) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  char* out = output;
  int32_t i = 0;
  for (; length - i >= 3; i += 3) {
    uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  int32_t rest = length - i;
  if (rest > 0) {
    uint32_t group = uint32_t{in[i]} << 16;
    if (rest == 2) group |= uint32_t{in[i + 1]} << 8;
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  *out = '\0';
}

int32_t Base64_DecodedLength(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  int64_t n = 0;
  while (text[n] != '\0') ++n;
  int64_t groupsEnd = (n + 3) / 4 * 4;
  // The last group's first character carries no whole byte; each later alphabet character of it
  // completes one. 'groupsEnd - 3' is at most n, so the scan starts inside the text or on its
  // terminator.
  int64_t count = 0;
  for (int64_t p = groupsEnd - 3; p < n && SextetOf(text[p]) >= 0; ++p) ++count;
  int64_t total = (groupsEnd - 4) / 4 * 3 + count;
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void Base64_Decode(const char* text, void* output, int32_t outputSize, bool terminate) {
  auto* out = static_cast<uint8_t*>(output);
  int64_t room = outputSize > 0 ? outputSize : 0;
  if (terminate && room > 0) --room;  // keep the terminator's byte
  int64_t written = 0;
  auto put = [&](uint32_t byte) {
    if (written < room) out[written++] = static_cast<uint8_t>(byte);
  };

  uint32_t bits = 0;
  int sextets = 0;
  for (const char* p = text; p != nullptr && written < room; ++p) {
    int v = SextetOf(*p);
    if (v < 0) break;  // "=", the terminator or any other character ends the text
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++sextets == 4) {
      put(bits >> 16);
      put(bits >> 8);
      put(bits);
      bits = 0;
      sextets = 0;
    }
  }
  if (sextets >= 2) put(bits >> (sextets * 6 - 8));
  if (sextets == 3) put(bits >> 2);
  if (terminate && outputSize > 0) out[written] = 0;
}

// UTF-8 decoding, encoding, measuring, comparing and searching. The decoder takes a sequence's
// length from its first byte and never validates, so every routine is safe on any bytes: each
// one stops at the terminating NUL, even inside a sequence. The word-at-a-time loops only
// shortcut runs of ASCII bytes, where every rule here gives one code point per byte.
#include "platform/utf8.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// 1-byte lower case of the C locale: only A..Z fold.
int32_t FoldAscii(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

// ---- Decoding and encoding ----

int32_t Utf8_DecodeNext(const char** cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
  const uint32_t lead = *p;
  if (lead == 0) return 0;  // the terminator is never stepped over
  ++p;
  int32_t extra = Utf8_SequenceSize(static_cast<uint8_t>(lead)) - 1;
  static constexpr uint32_t kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
  uint32_t cp = lead & kLeadMask[extra];
  // Continuation bytes are taken as they come, but a NUL ends the sequence early.
  for (; extra > 0 && *p != 0; --extra, ++p) cp = (cp << 6) | (*p & 0x3Fu);
  *cursor = reinterpret_cast<const char*>(p);
  return static_cast<int32_t>(cp);
}

int32_t Utf8_DecodeAt(const char* text) { return Utf8_DecodeNext(&text); }

void Utf8_PutChar(char** cursor, uint32_t c) {
  auto* p = reinterpret_cast<unsigned char*>(*cursor);
  if (c < 0x80) {
    *p++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
    *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<unsigned char>(0xF0 | ((c >> 18) & 7));
    *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  *cursor = reinterpret_cast<char*>(p);
}

int32_t Utf8_CodePointSize(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return c < 0x10000 ? 3 : 4;
}

// ---- Measuring ----

int32_t Utf8_Length(const char* text) { return Utf8_LengthBytes(text, std::strlen(text)); }

int32_t Utf8_LengthBytes(const char* text, size_t bytes) {
  size_t continuations = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    // A continuation byte has bit 7 set and bit 6 clear. The flags, moved to bit 0 of each
    // byte, are summed by one multiply (no population-count instruction in the base ISA).
    const uint64_t w = LoadWord(text + i);
    const uint64_t flags = (w & ~(w << 1) & kHighBits) >> 7;
    continuations += static_cast<size_t>((flags * 0x0101010101010101ull) >> 56);
  }
  for (; i < bytes; ++i) continuations += IsContinuation(static_cast<uint8_t>(text[i])) ? 1 : 0;
  return static_cast<int32_t>(bytes - continuations);
}

bool Utf8_IsAscii(const char* text, size_t bytes) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) high |= LoadWord(text + i);
  for (; i < bytes; ++i) high |= static_cast<uint8_t>(text[i]);
  return (high & kHighBits) == 0;
}

const char* Utf8_Skip(const char* text, size_t bytes, int64_t count) {
  const char* p = text;
  const char* end = text + bytes;
  while (count > 0 && p < end) {
    if (end - p >= 8) {
      // The ASCII bytes that open the next word are as many code points.
      const uint64_t high = LoadWord(p) & kHighBits;
      const int64_t ascii = high == 0 ? 8 : std::countr_zero(high) / 8;
      if (ascii > 0) {
        const int64_t step = ascii < count ? ascii : count;
        p += step;
        count -= step;
        continue;
      }
    }
    Utf8_DecodeNext(&p);
    --count;
  }
  return p;
}

size_t Utf8_WellFormedLength(const char* text, size_t bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < bytes) {
    if (i + 8 <= bytes) {
      const uint64_t high = LoadWord(text + i) & kHighBits;
      if (high == 0) {
        i += 8;
        continue;
      }
      i += static_cast<size_t>(std::countr_zero(high) / 8);  // the ASCII bytes before it
    }
    const unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t size;
    unsigned char secondMin = 0x80;  // the shortest-form limits on the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      size = 2;
    } else if ((b & 0xF0) == 0xE0) {
      size = 3;
      if (b == 0xE0) secondMin = 0xA0;
    } else if (b >= 0xF0 && b <= 0xF7) {
      size = 4;
      if (b == 0xF0) secondMin = 0x90;
    } else {
      break;  // a continuation byte, an overlong 2-byte lead or 0xF8..0xFF
    }
    if (bytes - i < size || s[i + 1] < secondMin) break;
    bool whole = true;
    for (size_t k = 1; k < size; ++k) whole = whole && IsContinuation(s[i + k]);
    if (!whole) break;
    i += size;
  }
  return i;
}

// ---- Comparing and searching ----

int32_t Utf8_Compare(const char* a, const char* b) {
  for (;;) {
    const int32_t ca = Utf8_DecodeNext(&a);
    const int32_t cb = Utf8_DecodeNext(&b);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int32_t Utf8_CompareN(const char* a, const char* b, int32_t n) {
  for (; n > 0; --n) {
    const int32_t ca = Utf8_DecodeNext(&a);
    const int32_t cb = Utf8_DecodeNext(&b);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

int32_t Utf8_CompareNoCase(const char* a, const char* b) {
  for (;;) {
    const int32_t ca = Utf8_DecodeNext(&a);
    const int32_t cb = Utf8_DecodeNext(&b);
    if (ca != cb && FoldAscii(ca) != FoldAscii(cb)) return ca - cb;
    if (ca == 0) return 0;
  }
}

const char* Utf8_Find(const char* text, const char* pattern) {
  const int32_t n = Utf8_Length(pattern);
  if (n == 0) return text;
  for (const char* p = text; *p != '\0'; Utf8_DecodeNext(&p)) {
    if (Utf8_CompareN(p, pattern, n) == 0) return p;
  }
  return nullptr;
}

const char* Utf8_FindLast(const char* text, int32_t c1, int32_t c2) {
  const char* p = text + std::strlen(text);
  while (p > text) {
    --p;
    while (p > text && IsContinuation(static_cast<uint8_t>(*p))) --p;
    const int32_t c = Utf8_DecodeAt(p);
    if (c == c1 || c == c2) return p;
  }
  return nullptr;
}

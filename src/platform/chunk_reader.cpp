// The bounded chunk reader: sequential and offset reads that check what is left before every
// copy, keep the first failure, and read multi-byte fields unaligned through memcpy.
#include "platform/chunk_reader.h"

#include <cstring>

// A position equal to size_ is accepted and leaves nothing to read. Keeping pos_ at or below size_
// is what stops Left() from wrapping. Success does not clear an earlier failure.
bool ChunkReader::Seek(uint64_t position) {
  if (position > size_) {
    failed_ = true;
    return false;
  }
  pos_ = position;
  return true;
}

bool ChunkReader::Skip(uint64_t bytes) {
  if (bytes > Left()) {
    failed_ = true;
    return false;
  }
  pos_ += bytes;
  return true;
}

bool ChunkReader::Take(void* out, uint64_t bytes) {
  // failed_ is shared with the offset reads, so a failed TakeAt also stops every later sequential
  // read.
  if (failed_ || bytes > Left()) {
    failed_ = true;
    // The callers pass uninitialised locals and ignore the result, so this zeroing is what makes a
    // failed read return 0.
    std::memset(out, 0, bytes);
    return false;
  }
  std::memcpy(out, p_ + pos_, bytes);
  pos_ += bytes;
  return true;
}

uint8_t ChunkReader::U8() {
  uint8_t v;
  Take(&v, 1);
  return v;
}

uint16_t ChunkReader::U16() {
  uint8_t b[2];
  Take(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ChunkReader::U32() {
  uint8_t b[4];
  Take(b, 4);
  return ReadLE32(b);
}

uint64_t ChunkReader::U64() {
  // Separate statements fix the order, low word first. With only four bytes left, lo is consumed,
  // hi becomes 0 and the reader is marked failed.
  const uint64_t lo = U32();
  const uint64_t hi = U32();
  return lo | hi << 32;
}

float ChunkReader::F32() {
  const uint32_t bits = U32();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool ChunkReader::TakeAt(uint64_t offset, void* out, uint64_t bytes) {
  // Unlike Take, this ignores an earlier failure, so offset reads inside the range still deliver
  // data afterwards.
  if (p_ == nullptr || !Has(offset, bytes)) {
    failed_ = true;
    std::memset(out, 0, bytes);
    return false;
  }
  std::memcpy(out, p_ + offset, bytes);
  return true;
}

uint32_t ChunkReader::U32At(uint64_t offset) {
  uint8_t b[4];
  TakeAt(offset, b, 4);
  return ReadLE32(b);
}

float ChunkReader::F32At(uint64_t offset) {
  const uint32_t bits = U32At(offset);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool ChunkReader::U32At(uint64_t offset, uint32_t* out, const char* what) {
  uint8_t b[4];
  const bool ok = TakeAt(offset, b, 4);
  *out = ReadLE32(b);
  return ok || Fail(what, offset);
}

bool ChunkReader::I32At(uint64_t offset, int32_t* out, const char* what) {
  uint32_t v = 0;
  const bool ok = U32At(offset, &v, what);
  *out = static_cast<int32_t>(v);
  return ok;
}

bool ChunkReader::F32At(uint64_t offset, float* out, const char* what) {
  uint32_t bits = 0;
  const bool ok = U32At(offset, &bits, what);
  std::memcpy(out, &bits, 4);
  return ok;
}

bool ChunkReader::TableAt(uint64_t offset, uint64_t count, const char* what) {
  // The division guards the product: a count of 2^62 times 4 would wrap to 0 and pass Has.
  if (count <= UINT64_MAX / 4 && Has(offset, count * 4)) return true;
  failed_ = true;
  return Fail(what, offset);
}

const char* ChunkReader::TextAt(uint64_t offset) const {
  if (p_ == nullptr || offset == 0 || offset >= size_) return nullptr;
  // The search stops at the end of the range, so unterminated text yields null instead of a read
  // beyond it.
  const void* end = std::memchr(p_ + offset, 0, size_ - offset);
  return end != nullptr ? reinterpret_cast<const char*>(p_ + offset) : nullptr;
}

bool ChunkReader::Fail(const char* what, uint64_t offset) {
  failed_ = true;
  // Later failures keep the first text. Sequential reads never come here, so Failed() can be true
  // while Error() is empty.
  if (error_.empty()) {
    error_ = std::string(what) + " runs past the data file (offset " + std::to_string(offset) + ")";
  }
  return false;
}

uint32_t ReadLE32(const uint8_t* p) {
  // Each byte is widened before shifting; 0x80 << 24 would not fit a signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

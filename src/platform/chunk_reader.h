// The bounded reader every parser of the game data file (and its parts) reads through: a chunk
// as it is handed to a loader, a reader whose every field read first checks what is left, and
// unaligned little-endian word access. Nothing here reads or writes outside the range it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// A tag's four letters as the one little-endian word the passes compare.
constexpr uint32_t ChunkTag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// A loader's refusal: 'text' goes to *error when the caller asked for it, and the result is false.
inline bool ChunkRefuse(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// One chunk as it is handed to its loader. The payload lies wholly inside the image.
struct GameChunk {
  uint32_t tag = 0;
  const uint8_t* image = nullptr;  // the image start
  uint64_t imageSize = 0;
  uint64_t payloadOffset = 0;      // from the image start
  uint64_t payloadSize = 0;
  uint8_t* Payload() const { return const_cast<uint8_t*>(image) + payloadOffset; }
};

// The one bounded little-endian reader of the data file image (or a part of it). Fields are read
// through memcpy, so no alignment is assumed, and every read first checks what is left.
// Sequential reads (U8..F32) move a position; a failed one sets 'failed', gives 0 and makes every
// later sequential read fail too, so a parser can read a record and check once.
// Reads at an offset (the ...At calls) leave the position alone; a failed one gives 0 (or false)
// and sets 'failed', and the calls that name 'what' keep the first failure as Error() text.
class ChunkReader {
 public:
  ChunkReader(const uint8_t* begin, uint64_t size) : p_(begin), size_(size) {}
  const uint8_t* Data() const { return p_; }
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return pos_; }
  uint64_t Left() const { return size_ - pos_; }
  bool Failed() const { return failed_; }
  // True when 'count' records of 'bytes' each fit in what is left (overflow-safe).
  bool Fits(uint64_t count, uint64_t bytes) const {
    return bytes == 0 || count <= Left() / bytes;
  }
  bool Seek(uint64_t position);
  bool Skip(uint64_t bytes);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64();
  float F32();

  // True when 'bytes' bytes from 'offset' lie inside the reader's range.
  bool Has(uint64_t offset, uint64_t bytes) const {
    return offset <= size_ && bytes <= size_ - offset;
  }
  uint32_t U32At(uint64_t offset);
  int32_t I32At(uint64_t offset) { return static_cast<int32_t>(U32At(offset)); }
  float F32At(uint64_t offset);
  // As above, false (with 'what' kept as the error) when the field runs past the range.
  bool U32At(uint64_t offset, uint32_t* out, const char* what);
  bool I32At(uint64_t offset, int32_t* out, const char* what);
  bool F32At(uint64_t offset, float* out, const char* what);
  // True when a table of 'count' u32 entries at 'offset' fits; else false with 'what' kept.
  bool TableAt(uint64_t offset, uint64_t count, const char* what);
  // The NUL-terminated text at 'offset' when its terminator lies inside the range; null for 0 or
  // a bad offset.
  const char* TextAt(uint64_t offset) const;
  // Records "<what> runs past the data file (offset N)" unless an error is kept already; false.
  bool Fail(const char* what, uint64_t offset);
  const std::string& Error() const { return error_; }

 private:
  bool Take(void* out, uint64_t bytes);
  bool TakeAt(uint64_t offset, void* out, uint64_t bytes);
  const uint8_t* p_;
  uint64_t size_;
  uint64_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
};

// Unaligned little-endian word access inside the image (callers check the bounds).
uint32_t ReadLE32(const uint8_t* p);
void WriteLE32(uint8_t* p, uint32_t value);

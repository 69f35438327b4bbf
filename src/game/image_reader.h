// Bounded reads of the data file image for the object and timeline loaders. The image is
// untrusted: every field is read with memcpy (no alignment assumed) after checking that it lies
// wholly inside the image, and the first failed check keeps a message naming what was wrong.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct ImageReader {
  const uint8_t* image;
  uint64_t size;
  std::string error;

  // Whether 'bytes' bytes from file offset 'offset' lie inside the image.
  bool Fits(uint64_t offset, uint64_t bytes) const {
    return offset <= size && bytes <= size - offset;
  }
  // The u32 at 'offset'; false (and 'what' kept as the error) when it runs past the image.
  bool U32(uint64_t offset, uint32_t* out, const char* what) {
    if (!Fits(offset, 4)) return Fail(what, offset);
    std::memcpy(out, image + offset, 4);
    return true;
  }
  bool I32(uint64_t offset, int32_t* out, const char* what) {
    uint32_t v = 0;
    if (!U32(offset, &v, what)) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  bool F32(uint64_t offset, float* out, const char* what) {
    if (!Fits(offset, 4)) return Fail(what, offset);
    std::memcpy(out, image + offset, 4);
    return true;
  }
  // The NUL-terminated text at 'offset' when the terminator lies inside the image, else null.
  const char* Text(uint64_t offset) const {
    if (offset == 0 || offset >= size) return nullptr;
    const void* end = std::memchr(image + offset, 0, size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
  }
  // A table of 'count' u32 entries at 'offset' fits inside the image.
  bool TableFits(uint64_t offset, uint32_t count, const char* what) {
    if (!Fits(offset, uint64_t{count} * 4)) return Fail(what, offset);
    return true;
  }
  bool Fail(const char* what, uint64_t offset) {
    if (error.empty()) {
      error = std::string(what) + " runs past the data file (offset " + std::to_string(offset) + ")";
    }
    return false;
  }
};

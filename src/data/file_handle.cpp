// File handles: whole files in memory, read at open and written back through the atomic writer
// at close.
#include "data/file_handle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/file_io.h"

namespace {

constexpr int64_t kMaxHandleBytes = std::numeric_limits<int32_t>::max();
// A number's text is never longer than this; longer digit runs are cut (strtod reads a copy).
constexpr size_t kMaxNumberText = 512;

bool HasLetter(const char* mode, char c) { return std::strchr(mode, c) != nullptr; }

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the whole file at 'path' into 'out' (straight into the handle's bytes: a large file is
// copied once); false when it doesn't open. A file past the int32 range is cut there.
bool ReadWhole(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen_utf8(path, "rb");
  if (f == nullptr) return false;
  struct stat st {};
  const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  out->clear();
  if (regular) {
    const auto size = static_cast<size_t>(std::clamp<int64_t>(st.st_size, 0, kMaxHandleBytes));
    out->resize(size);
    out->resize(size > 0 ? std::fread(out->data(), 1, size, f) : 0);
  } else {
    // A pipe or device has no size: read what it gives, up to the limit.
    uint8_t chunk[65536];
    size_t n = 0;
    while (out->size() < static_cast<size_t>(kMaxHandleBytes) &&
           (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      out->insert(out->end(), chunk, chunk + std::min(n, static_cast<size_t>(kMaxHandleBytes) - out->size()));
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace

LoadSaveF* LoadSaveFOpen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  auto f = std::make_unique<LoadSaveF>();
  bool made = false;
  if (HasLetter(mode, 'r') || HasLetter(mode, 'a')) made = ReadWhole(path, &f->buffer);
  if (made && HasLetter(mode, 't') && f->buffer.size() > 2 && f->buffer[0] == 0xEF &&
      f->buffer[1] == 0xBB && f->buffer[2] == 0xBF) {
    f->position = 3;
  }
  if (HasLetter(mode, 'w') || HasLetter(mode, 'a') || HasLetter(mode, '+')) {
    // "w" alone starts empty; "w+" keeps nothing either, as the C library's "w" truncates.
    if (!HasLetter(mode, 'r') && !HasLetter(mode, 'a')) f->buffer.clear();
    if (HasLetter(mode, 'a')) f->position = static_cast<int32_t>(f->buffer.size());
    f->name = path;
    f->writeOnClose = 1;
    made = true;
  }
  if (!made) return nullptr;
  f->textMode = HasLetter(mode, 't') ? 1 : 0;
  return f.release();
}

LoadSaveF* LoadSaveFFromBytes(const void* bytes, size_t length) {
  auto f = std::make_unique<LoadSaveF>();
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (p != nullptr) f->buffer.assign(p, p + std::min(length, static_cast<size_t>(kMaxHandleBytes)));
  return f.release();
}

bool LoadSaveFClose(LoadSaveF* f) {
  if (f == nullptr) return true;
  std::unique_ptr<LoadSaveF> owned(f);
  if (f->writeOnClose != 1 || f->name.empty()) return true;
  File_CreateParentDirectories(f->name.c_str());
  return File_WriteAtomic(f->name.c_str(), f->buffer.data(), f->buffer.size());
}

size_t LoadSaveFRead(void* out, size_t size, size_t count, LoadSaveF* f) {
  if (f == nullptr || out == nullptr || size == 0) return 0;
  const size_t have = f->buffer.size() > static_cast<size_t>(f->position)
                          ? f->buffer.size() - static_cast<size_t>(f->position)
                          : 0;
  const size_t wanted = count > have / size ? have : size * count;
  if (wanted > 0) std::memcpy(out, f->buffer.data() + f->position, wanted);
  f->position += static_cast<int32_t>(wanted);
  return wanted;
}

size_t LoadSaveFWrite(const void* data, size_t size, size_t count, LoadSaveF* f) {
  if (f == nullptr || data == nullptr || size == 0 || count == 0) return 0;
  if (count > static_cast<size_t>(kMaxHandleBytes) / size) return 0;
  const int64_t bytes = static_cast<int64_t>(size * count);
  const int64_t end = f->position + bytes;
  if (end > kMaxHandleBytes) return 0;
  // A position past the end (after a seek) leaves zero bytes in the gap.
  if (static_cast<size_t>(end) > f->buffer.size()) f->buffer.resize(static_cast<size_t>(end), 0);
  std::memcpy(f->buffer.data() + f->position, data, static_cast<size_t>(bytes));
  f->position = static_cast<int32_t>(end);
  return static_cast<size_t>(bytes);
}

int32_t LoadSaveFSeek(LoadSaveF* f, int64_t offset, int32_t base) {
  if (f == nullptr) return 0;
  int64_t from = 0;
  if (base == 1) {
    from = f->position;
  } else if (base == 2) {
    from = static_cast<int64_t>(f->buffer.size());
  } else if (base != 0) {
    return f->position;
  }
  // Offsets from a script are bounded before the sum so it can't overflow.
  offset = std::clamp<int64_t>(offset, -kMaxHandleBytes - 1, kMaxHandleBytes);
  f->position = static_cast<int32_t>(std::clamp<int64_t>(from + offset, 0, kMaxHandleBytes));
  return f->position;
}

int32_t LoadSaveFTell(const LoadSaveF* f) { return f != nullptr ? f->position : 0; }

int32_t LoadSaveFSize(const LoadSaveF* f) {
  return f != nullptr ? static_cast<int32_t>(f->buffer.size()) : 0;
}

bool LoadSaveFEof(const LoadSaveF* f) {
  return f == nullptr || static_cast<size_t>(f->position) >= f->buffer.size();
}

int32_t LoadSaveFGetc(LoadSaveF* f) {
  if (f == nullptr) return -1;
  int32_t c = -1;
  if (static_cast<size_t>(f->position) < f->buffer.size()) c = f->buffer[f->position];
  if (f->position < kMaxHandleBytes) ++f->position;
  return c;
}

bool LoadSaveFEoln(const LoadSaveF* f) {
  if (LoadSaveFEof(f)) return true;
  const uint8_t c = f->buffer[f->position];
  return c == '\r' || c == '\n';
}

size_t LoadSaveFPuts(LoadSaveF* f, const char* text) {
  if (f == nullptr || text == nullptr) return 0;
  std::string out;
  const size_t length = std::strlen(text);
  out.reserve(length + 16);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return LoadSaveFWrite(out.data(), 1, out.size(), f);
}

void LoadSaveFReadReal(LoadSaveF* f, double* out) {
  *out = 0;
  if (f == nullptr) return;
  size_t at = static_cast<size_t>(f->position);
  while (at < f->buffer.size() && IsSpace(f->buffer[at])) ++at;
  f->position = static_cast<int32_t>(std::min(at, static_cast<size_t>(kMaxHandleBytes)));
  if (at >= f->buffer.size()) return;
  // strtod needs a terminated text: a bounded copy of what follows.
  const size_t n = std::min(kMaxNumberText, f->buffer.size() - at);
  const std::string text(reinterpret_cast<const char*>(f->buffer.data() + at), n);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return;
  *out = value;
  f->position += static_cast<int32_t>(end - text.c_str());
}

// CStream: the growable in-memory byte stream with one cursor, its little-endian reads and
// writes, its hexadecimal text form, zlib-compressed sub-streams and whole-file load and save.
#include "platform/stream.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"

static_assert(std::endian::native == std::endian::little,
              "stream values are stored in host order, which must be little-endian");

namespace {

// zlib works through fixed buffers of this size in both directions.
constexpr int64_t kZlibChunk = 16384;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Letters have bit 0x40 set and a low nibble of 1..6 for A..F in either case.
uint8_t HexDigitValue(char c) {
  uint8_t v = static_cast<uint8_t>(c) & 0xF;
  return (c & 0x40) ? static_cast<uint8_t>(v + 9) : v;
}

// zlib's allocator: count x size zeroed bytes from the memory manager.
voidpf ZlibAlloc(voidpf, uInt count, uInt size) {
  uint64_t bytes = uint64_t{count} * uint64_t{size};  // both are 32-bit: cannot overflow
  return MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
}

void ZlibFree(voidpf, voidpf p) { MemoryManager::Free(p); }

int64_t ClampPosition(int64_t position, int64_t size) {
  return std::clamp<int64_t>(position, 0, size);
}

void* AllocBytes(int64_t size, bool zero) {
  return MemoryManager::Alloc(static_cast<uint64_t>(size), __FILE__, __LINE__, zero);
}

}  // namespace

CStream::CStream(int32_t capacity) {
  if (capacity <= 0) return;
  m_data = static_cast<uint8_t*>(AllocBytes(capacity, true));
  if (m_data != nullptr) m_size = capacity;
}

CStream::~CStream() { FreeOwned(); }

void CStream::FreeOwned() {
  if (!m_notOwned && m_data != nullptr) MemoryManager::Free(m_data);
  m_data = nullptr;
  m_size = 0;
}

void CStream::Wrap(void* data, int32_t size) {
  FreeOwned();
  m_data = static_cast<uint8_t*>(data);
  m_size = data != nullptr ? std::max(size, 0) : 0;
  m_position = 0;
  m_notOwned = true;
}

// A view becomes an owned copy of the bytes it views, so it can grow. False when the copy
// cannot be made; the view is then kept.
bool CStream::TakeOwnership() {
  if (!m_notOwned) return true;
  uint8_t* copy = nullptr;
  if (m_size > 0) {
    copy = static_cast<uint8_t*>(AllocBytes(m_size, false));
    if (copy == nullptr) return false;
    std::memcpy(copy, m_data, static_cast<size_t>(m_size));
  }
  m_data = copy;
  m_notOwned = false;
  return true;
}

int32_t CStream::Seek(int32_t offset, int16_t origin) {
  switch (origin) {
    case 0: m_position = offset; break;
    case 1: m_position += offset; break;
    case 2: m_position = m_size + offset; break;
    default: break;
  }
  return static_cast<int32_t>(m_position);
}

// Makes room for 'bytesNeeded' bytes at the position: the size becomes the larger of twice the
// size and the end of the write, and the new bytes are cleared. Fails for foreign data, a
// negative position or a stream that would pass kMaxSize.
bool CStream::GrowFor(int64_t bytesNeeded) {
  if (m_position < 0) return false;
  int64_t end = m_position + bytesNeeded;
  if (end <= m_size) return true;
  if (m_notOwned || end > kMaxSize) return false;
  int64_t newSize = std::min(std::max(2 * m_size, end), kMaxSize);
  void* grown = MemoryManager::ReAlloc(m_data, static_cast<uint64_t>(newSize), __FILE__, __LINE__);
  if (grown == nullptr) return false;
  m_data = static_cast<uint8_t*>(grown);
  std::memset(m_data + m_size, 0, static_cast<size_t>(newSize - m_size));
  m_size = newSize;
  return true;
}

int32_t CStream::Write(const void* bytes, int32_t n) {
  if (n <= 0 || bytes == nullptr || !GrowFor(n)) return 0;
  std::memcpy(m_data + m_position, bytes, static_cast<size_t>(n));
  m_position += n;
  return n;
}

template <typename T>
void CStream::WriteFixed(T value) {
  if (!GrowFor(sizeof(T))) return;
  std::memcpy(m_data + m_position, &value, sizeof(T));
  m_position += sizeof(T);
}

void CStream::WriteInteger(int32_t value) { WriteFixed(value); }
void CStream::WriteInt64(int64_t value) { WriteFixed(value); }
void CStream::WriteReal(double value) { WriteFixed(value); }
void CStream::WriteBoolean(bool value) { WriteFixed(int32_t{value ? 1 : 0}); }

void CStream::WriteString(const char* text) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > static_cast<size_t>(kMaxSize)) return;
  // Room for the length and the text at once, so a failed growth writes neither.
  if (!GrowFor(4 + static_cast<int64_t>(length))) return;
  WriteInteger(static_cast<int32_t>(length));
  Write(text, static_cast<int32_t>(length));
}

int32_t CStream::Reserve(int32_t n) {
  if (n <= 0 || !GrowFor(n)) return 0;
  return n;
}

template <typename T>
T CStream::ReadFixed() {
  if (!Fits(sizeof(T))) return T{};
  T value;
  std::memcpy(&value, m_data + m_position, sizeof(T));
  m_position += sizeof(T);
  return value;
}

int32_t CStream::ReadInteger() { return ReadFixed<int32_t>(); }
int64_t CStream::ReadInt64() { return ReadFixed<int64_t>(); }
double CStream::ReadReal() { return ReadFixed<double>(); }
bool CStream::ReadBoolean() { return ReadFixed<int32_t>() != 0; }

int32_t CStream::Read(void* destination, int32_t n) {
  if (destination == nullptr || n <= 0 || m_position < 0 || m_position >= m_size) return 0;
  int64_t count = std::min<int64_t>(n, m_size - m_position);
  std::memcpy(destination, m_data + m_position, static_cast<size_t>(count));
  m_position += count;
  return static_cast<int32_t>(count);
}

char* CStream::ReadStringNew() {
  int32_t n = ReadInteger();
  if (n <= 0) return nullptr;  // empty, unreadable or a corrupt negative length
  int64_t count = std::min<int64_t>(n, m_size - m_position);
  auto* text = static_cast<char*>(AllocBytes(count + 1, true));
  if (text == nullptr) return nullptr;
  std::memcpy(text, m_data + m_position, static_cast<size_t>(count));
  m_position += count;
  return text;
}

void CStream::ReadString(char** text) { *text = ReadStringNew(); }

int32_t CStream::SkipBlock() {
  if (Fits(4)) {
    uint32_t length = static_cast<uint32_t>(ReadInteger());
    m_position += std::min<int64_t>(length, m_size - m_position);
  }
  return static_cast<int32_t>(m_position);
}

std::unique_ptr<CStream> CStream::NewFromBlock() {
  int32_t length = ReadInteger();
  auto block = std::make_unique<CStream>(0);
  if (length == 0) {
    block->CopyFrom(this, 0);
  } else if (m_position >= 0 && m_position < m_size) {
    int64_t count = std::min<int64_t>(static_cast<uint32_t>(length), m_size - m_position);
    block->CopyFrom(this, static_cast<int32_t>(count));
  }
  block->m_position = 0;
  return block;
}

void CStream::ConvertToString(char** text) {
  *text = nullptr;
  int64_t count = std::min(m_position, m_size);
  if (count <= 0) return;
  auto* out = static_cast<char*>(AllocBytes(count * 2 + 1, false));
  if (out == nullptr) return;
  for (int64_t i = 0; i < count; ++i) {
    out[2 * i] = kHexDigits[m_data[i] >> 4];
    out[2 * i + 1] = kHexDigits[m_data[i] & 0xF];
  }
  out[2 * count] = '\0';
  *text = out;
}

void CStream::ConvertFromString(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  int64_t pairs = 0;
  while (pairs < kMaxSize && IsHexDigit(text[2 * pairs]) && IsHexDigit(text[2 * pairs + 1])) {
    ++pairs;
  }
  uint8_t* bytes = nullptr;
  if (pairs > 0) {
    bytes = static_cast<uint8_t*>(AllocBytes(pairs, false));
    if (bytes == nullptr) return;
    for (int64_t i = 0; i < pairs; ++i) {
      bytes[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 |
                                      HexDigitValue(text[2 * i + 1]));
    }
  }
  FreeOwned();
  m_notOwned = false;
  m_data = bytes;
  m_size = pairs;
  m_position = 0;
}

void CStream::LoadFromFile(const char* fileName, int32_t skip) {
  FreeOwned();
  m_notOwned = false;
  if (fileName == nullptr) return;
  size_t fileSize = 0;
  uint8_t* file = FileExistsWrite(fileName) ? LoadFileWrite(fileName, &fileSize)
                                            : LoadFileRead(fileName, &fileSize);
  if (file == nullptr) return;
  int64_t size = static_cast<int64_t>(std::min<size_t>(fileSize, kMaxSize));
  int64_t start = ClampPosition(skip, size);
  int64_t count = size - start;
  if (count > 0) {
    m_data = static_cast<uint8_t*>(AllocBytes(count, false));
    if (m_data != nullptr) {
      std::memcpy(m_data, file + start, static_cast<size_t>(count));
      m_size = count;
    }
  }
  MemoryManager::Free(file);
}

bool CStream::SaveToFile(const char* fileName) const {
  if (m_data == nullptr || fileName == nullptr) return false;
  const size_t count = static_cast<size_t>(ClampPosition(m_position, m_size));
  return File_WriteAtomic(fileName, m_data, count);
}

// Appends n bytes of 'source' from 'offset' at this stream's position. The source pointer is
// taken after growing, so a stream may append from itself.
bool CStream::AppendFrom(CStream* source, int64_t offset, int64_t n) {
  if (n <= 0) return true;
  if (!GrowFor(n)) return false;
  std::memmove(m_data + m_position, source->m_data + offset, static_cast<size_t>(n));
  m_position += n;
  return true;
}

void CStream::CopyFrom(CStream* source, int32_t n, bool share) {
  if (source == nullptr || n < 0) return;
  int64_t start = ClampPosition(source->m_position, source->m_size);
  int64_t count = n == 0 ? source->m_size : std::min<int64_t>(n, source->m_size - start);
  if (n == 0) start = 0;

  if (share && n > 0) {
    if (source == this) return;  // a stream cannot become a view of its own data
    FreeOwned();
    m_notOwned = true;
    m_data = count > 0 ? source->m_data + start : nullptr;
    m_size = count;
    m_position = count;
    source->m_position = start + count;
    return;
  }
  if (!TakeOwnership() || !AppendFrom(source, start, count)) return;
  source->m_position = start + count;
}

int32_t CStream::Compress(CStream* destination, int32_t level) {
  z_stream zs{};
  int result = deflateInit(&zs, level);
  if (result != Z_OK) return result;

  uint8_t out[kZlibChunk];
  m_position = ClampPosition(m_position, m_size);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    int64_t chunk = std::min(kZlibChunk, m_size - m_position);
    flush = m_position + chunk >= m_size ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = m_data != nullptr ? m_data + m_position : nullptr;
    zs.avail_in = static_cast<uInt>(chunk);
    m_position += chunk;
    do {
      zs.next_out = out;
      zs.avail_out = kZlibChunk;
      deflate(&zs, flush);
      int32_t produced = static_cast<int32_t>(kZlibChunk - zs.avail_out);
      if (produced > 0 && destination->Write(out, produced) != produced) {
        deflateEnd(&zs);
        return -1;
      }
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return 0;
}

int32_t CStream::Decompress(CStream* destination) {
  z_stream zs{};
  zs.zalloc = ZlibAlloc;
  zs.zfree = ZlibFree;
  int result = inflateInit(&zs);
  if (result != Z_OK) return result;

  uint8_t out[kZlibChunk];
  result = Z_OK;
  while (result != Z_STREAM_END) {
    if (m_position < 0 || m_position >= m_size) break;  // input used up before the end
    int64_t chunk = std::min(kZlibChunk, m_size - m_position);
    zs.next_in = m_data + m_position;
    zs.avail_in = static_cast<uInt>(chunk);
    m_position += chunk;
    do {
      zs.next_out = out;
      zs.avail_out = kZlibChunk;
      result = inflate(&zs, Z_NO_FLUSH);
      // Z_BUF_ERROR only says no progress was possible: the chunk is used up exactly when the
      // output buffer filled, so the next chunk goes on.
      if (result == Z_BUF_ERROR) break;
      if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
      if (result < 0) {
        inflateEnd(&zs);
        return result;
      }
      int32_t produced = static_cast<int32_t>(kZlibChunk - zs.avail_out);
      if (produced > 0 && destination->Write(out, produced) != produced) {
        inflateEnd(&zs);
        return -1;
      }
    } while (zs.avail_out == 0 && result != Z_STREAM_END);
  }
  inflateEnd(&zs);
  return result == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

bool CStream::WriteCompressedStream(CStream* source) {
  if (source == nullptr) return false;
  int64_t savedPosition = source->m_position;
  source->m_position = 0;
  CStream packed(0);
  int32_t result = source->Compress(&packed, Z_DEFAULT_COMPRESSION);
  source->m_position = savedPosition;
  if (result != 0) return false;
  // The block is the compressor's whole allocation: the zlib stream and the zeros after it.
  if (4 + packed.m_size > kMaxSize || Reserve(static_cast<int32_t>(4 + packed.m_size)) == 0) {
    return false;
  }
  WriteInteger(static_cast<int32_t>(packed.m_size));
  Write(packed.m_data, static_cast<int32_t>(packed.m_size));
  return true;
}

std::unique_ptr<CStream> CStream::ReadCompressedStream() {
  int32_t length = ReadInteger();
  CStream packed(0);
  if (length != 0) {
    int64_t start = ClampPosition(m_position, m_size);
    int64_t count = std::min<int64_t>(static_cast<uint32_t>(length), m_size - start);
    if (count > 0) packed.CopyFrom(this, static_cast<int32_t>(count), true);
  } else {
    packed.CopyFrom(this, 0);
  }
  packed.m_position = 0;
  g_pRuntimeConsole->Output("ZDecompressStream %d\n", length);
  auto result = std::make_unique<CStream>(0);
  if (packed.Decompress(result.get()) != 0) return nullptr;
  g_pRuntimeConsole->Output("Done ZDecompressStream\n");
  result->m_position = 0;
  return result;
}

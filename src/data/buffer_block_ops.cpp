// The byte buffer's whole-block operations: digests, Base64, zlib compression, copying between
// buffers, filling, saving and loading files, and the pixel exchange with surfaces. Two range
// rules recur: the used range (over the 'used' bytes: Save, Base64Encode, Compress) and the block
// range (over the 'size' bytes, wrapping in a wrap buffer: the digests).
#include "data/buffer_block_ops.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/ibuffer_internal.h"
#include "platform/base64.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "vm/method_calls.h"

// Turns script offsets and sizes, which may be negative or past the end, into ranges inside the
// block before a byte is touched. UsedRange and WholeRange build such a range, and ForEachRun
// feeds it to a digest piece by piece. Copies between buffers, decoded Base64 and file loads into
// wrap buffers go through BufferCopyInto, which settles growing, clamping and wrapping first and
// then moves the bytes. Temporary blocks come from MemoryManager and are freed by BlockHolder,
// while Compress and Decompress hand theirs to the caller. The surface calls do nothing until the
// hooks in this global are set.
BufferSurfaceHooks g_BufferSurfaceHooks;

namespace {

// The remainder is brought into 0..n-1 even for a negative 'a', where C++ % would give a negative
// index: Modulo(-3, 10) is (-3 + 10) % 10 = 7. 'n' must be above zero.
int64_t Modulo(int64_t a, int64_t n) { return ((a % n) + n) % n; }

// A range of the block: 'offset' plus 'count' bytes, continuing at 0 past the end when 'wraps'.
struct BlockRange {
  int64_t offset = 0;
  // May exceed the block's size when 'wraps' is set; the range then passes over the same bytes
  // again.
  int64_t count = 0;
  bool wraps = false;
};

// An offset past the used bytes is pulled back to the last one, not refused: with used = 10,
// offset 12 and size -1 the result is offset 9, count 1. With nothing used the count stays 0, so
// callers must test it.
BlockRange UsedRange(const IBuffer* b, int32_t offset, int32_t size) {
  BlockRange r;
  if (b->used <= 0) return r;
  r.offset = std::clamp<int64_t>(offset, 0, b->used - 1);
  r.count = std::min<int64_t>(size < 0 ? b->used : size, b->used - r.offset);
  return r;
}

// In a wrap buffer a negative offset counts back from the end and the count is left uncut. Other
// types clamp the offset to the last byte and cut the count at the end of the block. A negative
// size asks for 'size' bytes.
BlockRange WholeRange(const IBuffer* b, int32_t offset, int32_t size) {
  BlockRange r;
  if (b->size <= 0) return r;
  r.count = size < 0 ? b->size : size;
  if (b->type == kBufferWrap) {
    r.offset = Modulo(offset, b->size);
    r.wraps = true;
  } else {
    r.offset = std::clamp<int64_t>(offset, 0, b->size - 1);
    r.count = std::min<int64_t>(r.count, b->size - r.offset);
  }
  return r;
}

// Calls 'run(bytes, length)' for each contiguous piece of the range, in order.
template <typename Run>
void ForEachRun(const IBuffer* b, const BlockRange& r, Run run) {
  // With size 10, offset 7 and count 12 in a wrap buffer, the first piece is bytes 7 to 9 and the
  // second is bytes 0 to 8. A range that does not wrap comes out as one piece, and an empty one
  // never calls 'run'.
  int64_t at = r.offset;
  int64_t left = r.count;
  while (left > 0) {
    const int64_t piece = r.wraps ? std::min<int64_t>(left, b->size - at) : left;
    run(b->data + at, static_cast<uint32_t>(piece));
    left -= piece;
    at = r.wraps ? (at + piece) % b->size : at + piece;
  }
}

void SetHex(RValue* out, const uint8_t* bytes, int32_t count) {
  static const char kHex[] = "0123456789abcdef";
  // Room for 20 bytes as two digits each plus the terminator, so 'count' must not exceed 20, the
  // length of a SHA-1 digest.
  char text[41];
  for (int32_t i = 0; i < count; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  text[2 * count] = '\0';
  RValue_Free(out);
  RValueSetString(out, text);
}

// Case matters here: only the lower-case prefixes match.
bool IsUrl(const char* name) {
  return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// Frees a MemoryManager block when it leaves scope.
struct BlockHolder {
  // Must be a block of MemoryManager that nobody else frees; a block that is to be returned must
  // not be put in a holder.
  void* p;
  ~BlockHolder() { MemoryManager::Free(p); }
};

}  // namespace

// ---- Copying ----

int32_t BufferCopyInto(IBuffer* dest, const uint8_t* src, int32_t srcLength, int32_t srcOffset,
                       int32_t count, int32_t destOffset, bool mayGrow, bool destWraps, bool srcWraps) {
  if (dest == nullptr || src == nullptr || srcLength < 1) return -1;
  // Positions and lengths are held in 64 bits from here on, so that sums such as dp + n cannot
  // overflow before they are compared with a size.
  int64_t n = count < 0 ? srcLength : count;
  int64_t so = srcOffset;
  if (srcWraps) {
    so = Modulo(so, srcLength);
    // Wrapping stays on only if the range really crosses the end, so a copy that fits takes the
    // single memmove below. A count above 'srcLength' keeps it on and repeats the source.
    srcWraps = so + n > srcLength;
  } else {
    so = std::clamp<int64_t>(so, 0, srcLength - 1);
    n = std::min<int64_t>(n, srcLength - so);
  }
  int64_t dp = std::max(0, destOffset);
  if (mayGrow && dest->type == kBufferGrow) {
    // The block grows only when the end of the copy lies past it: size 16 with dp 12 and n 8 asks
    // for 20 bytes. If that fails, nothing has been copied yet.
    if (dest->size < dp + n && !dest->Reallocate(static_cast<int32_t>(std::min<int64_t>(dp + n, INT32_MAX)))) {
      return -1;
    }
    destWraps = false;
  } else {
    if (dest->size == 0) return -1;
    if (destWraps) {
      // Starts from 'destOffset' and not from 'dp', which has already lost a negative offset: -4
      // in a block of 16 bytes means position 12.
      dp = Modulo(destOffset, dest->size);
      destWraps = dp + n > dest->size;
    } else {
      if (dp >= dest->size) return -1;
      n = std::min<int64_t>(n, dest->size - dp);
    }
  }
  // The position returned from here may equal the destination's size, since it is not brought back
  // to 0.
  if (!destWraps && !srcWraps) {
    if (n > 0) std::memmove(dest->data + dp, src + so, static_cast<size_t>(n));
    dp += n;
    dest->RaiseUsed(dp);
    return static_cast<int32_t>(dp);
  }
  // Each pass stops at the nearer end of the two blocks. With a destination of 10 bytes, dp 7 and
  // n 5, three bytes go to 7..9 and two to 0..1, and the result is 2.
  while (n > 0) {
    int64_t run = n;
    if (destWraps) run = std::min<int64_t>(run, dest->size - dp);
    if (srcWraps) run = std::min<int64_t>(run, srcLength - so);
    std::memmove(dest->data + dp, src + so, static_cast<size_t>(run));
    n -= run;
    dp += run;
    so += run;
    // Has to come before the modulo below: a run that reaches the end must report the full size as
    // used, not position 0.
    dest->RaiseUsed(dp);
    if (destWraps) dp %= dest->size;
    if (srcWraps) so %= srcLength;
  }
  return static_cast<int32_t>(dp);
}

// The source range is taken over the whole block, not just its used bytes, and each side wraps
// according to its own type. A buffer_grow destination may grow.
void IBuffer::CopyTo(int32_t srcOffset, int32_t count, IBuffer* dest, int32_t destOffset) {
  if (dest == nullptr || data == nullptr) return;
  BufferCopyInto(dest, data, size, srcOffset, count, destOffset, true, dest->type == kBufferWrap,
                 type == kBufferWrap);
}

// ---- Digests ----

void IBuffer::MD5(RValue* out, int32_t offset, int32_t sizeBytes) {
  // An empty buffer leaves 'out' as it was, with no digest of zero bytes; SHA1 and CRC32 do the
  // same.
  if (size == 0 || out == nullptr) return;
  MD5Context context;
  MD5Init(&context);
  ForEachRun(this, WholeRange(this, offset, sizeBytes),
             [&](const uint8_t* p, uint32_t n) { MD5Update(&context, p, n); });
  MD5Final(&context);
  SetHex(out, context.digest, 16);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t sizeBytes) {
  if (size == 0 || out == nullptr) return;
  SHA1Context context;
  SHA1Reset(&context);
  ForEachRun(this, WholeRange(this, offset, sizeBytes),
             [&](const uint8_t* p, uint32_t n) { SHA1Input(&context, p, n); });
  if (SHA1Result(&context) == 0) return;
  uint8_t digest[20];
  // The five words are laid out with the high byte first, whatever the machine's byte order, so
  // 0x67452301 becomes 67 45 23 01 and the hex text reads in the usual order.
  for (int32_t i = 0; i < 5; ++i) {
    const uint32_t w = context.intermediateHash[i];
    digest[4 * i] = static_cast<uint8_t>(w >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(w >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(w >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(w);
  }
  SetHex(out, digest, 20);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t sizeBytes) {
  if (size == 0 || out == nullptr) return;
  // The running register, never finally inverted, is the complement of zlib's CRC-32; zlib's
  // table-sliced loop is several times faster than a byte-at-a-time one.
  uint32_t crc = 0xFFFFFFFFu;
  // The register is inverted on the way into zlib and again on the way out, so it carries over
  // between the pieces of a wrapped range. For the text "123456789" zlib gives CBF43926 and this
  // result is 340BC6D9.
  ForEachRun(this, WholeRange(this, offset, sizeBytes), [&](const uint8_t* p, uint32_t n) {
    crc = ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, p, n));
  });
  RValue_Free(out);
  RValue_SetReal(out, static_cast<double>(crc));
}

// ---- Base64 ----

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t sizeBytes) {
  if (out == nullptr) return;
  const BlockRange r = UsedRange(this, offset, sizeBytes);
  // Each group of up to three bytes becomes four characters, plus one for the terminator: 4 bytes
  // give 2 * 4 + 1 = 9. An empty range still gets one byte.
  const uint64_t room = static_cast<uint64_t>((r.count + 2) / 3) * 4 + 1;
  auto* text = static_cast<char*>(MemoryManager::Alloc(room, __FILE__, __LINE__, false));
  if (text == nullptr) return;
  BlockHolder hold{text};
  Base64_Encode(data + r.offset, static_cast<int32_t>(r.count), text);
  RValue_Free(out);
  RValueSetString(out, text);
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t sizeBytes) {
  if (text == nullptr) return false;
  const int32_t length = Base64_DecodedLength(text);
  if (length <= 0) return false;
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(length), __FILE__, __LINE__, true));
  if (block == nullptr) return false;
  BlockHolder hold{block};
  Base64_Decode(text, block, length, false);
  // A negative 'sizeBytes' takes all the decoded bytes. They pass through a block of their own, so
  // this buffer is not touched until decoding is over.
  BufferCopyInto(this, block, length, 0, sizeBytes, offset, true, type == kBufferWrap, false);
  return true;
}

// ---- Compression ----

uint8_t* IBuffer::Compress(int32_t offset, int32_t sizeBytes, int32_t* sizeOut) {
  // The caller owns the block returned and must free it through MemoryManager. '*sizeOut' is
  // written only on success.
  const BlockRange r = UsedRange(this, offset, sizeBytes);
  if (r.count <= 0) return nullptr;
  const uLong n = static_cast<uLong>(r.count);
  // A hundredth more than the range plus 12 bytes, never below zlib's own bound (small
  // incompressible ranges need it).
  uLongf capacity = std::max<uLong>(n / 100 + n + 12, compressBound(n));
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
  if (block == nullptr) return nullptr;
  // On return 'capacity' no longer holds the room but the compressed length, which the shrink
  // below and '*sizeOut' rely on.
  if (compress(block, &capacity, data + r.offset, n) != Z_OK || capacity > static_cast<uLongf>(kBufferMaxSize)) {
    MemoryManager::Free(block);
    return nullptr;
  }
  // Gives back the unused tail. If that fails the larger block is kept, as its contents are still
  // good.
  void* shrunk = MemoryManager::ReAlloc(block, capacity, __FILE__, __LINE__);
  if (shrunk != nullptr) block = static_cast<uint8_t*>(shrunk);
  *sizeOut = static_cast<int32_t>(capacity);
  return block;
}

uint8_t* IBuffer::Decompress(int32_t* sizeOut) {
  if (data == nullptr || used <= 0) return nullptr;
  // Zeroing the stream leaves its allocator pointers null, which makes zlib use its own allocator;
  // inflateInit reads them.
  z_stream stream{};
  stream.next_in = data;
  stream.avail_in = static_cast<uInt>(used);
  const int init = inflateInit(&stream);
  if (init != Z_OK) {
    g_pOutputConsole->Output("inflateInit failed with error:%d\n", init);
    return nullptr;
  }
  // The output size is not known beforehand, so room is added in steps of twice the input, at
  // least 8192: 1000 used bytes give steps of 8192, 10000 give 20000.
  const int64_t step = std::max<int64_t>(8192, 2LL * used);
  int64_t capacity = step;
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(capacity), __FILE__, __LINE__, false));
  int result = block != nullptr ? Z_OK : Z_MEM_ERROR;
  while (result == Z_OK) {
    // Room is added only once the block is full; until then inflate goes on filling what is left.
    if (static_cast<int64_t>(stream.total_out) == capacity) {
      // Output past the largest buffer is refused rather than grown without limit.
      if (capacity + step > kBufferMaxSize) {
        result = Z_BUF_ERROR;
        break;
      }
      void* grown = MemoryManager::ReAllocUncleared(block, static_cast<uint64_t>(capacity + step), __FILE__, __LINE__);
      if (grown == nullptr) {
        result = Z_MEM_ERROR;
        break;
      }
      block = static_cast<uint8_t*>(grown);
      capacity += step;
    }
    // Worked out afresh on each pass, because growing may have moved the block.
    stream.next_out = block + stream.total_out;
    stream.avail_out = static_cast<uInt>(capacity - static_cast<int64_t>(stream.total_out));
    // Z_OK means there is more to do. Input that is cut short ends the loop too, since inflate
    // reports Z_BUF_ERROR once it can make no progress.
    result = inflate(&stream, Z_NO_FLUSH);
  }
  if (result != Z_STREAM_END) {
    // The message belongs to the stream, so it is printed before inflateEnd.
    g_pOutputConsole->Output("inflate failed with error:%d %s\n", result, stream.msg != nullptr ? stream.msg : "");
    inflateEnd(&stream);
    MemoryManager::Free(block);
    return nullptr;
  }
  *sizeOut = static_cast<int32_t>(stream.total_out);
  inflateEnd(&stream);
  return block;
}

// ---- Fill ----

void IBuffer::Fill(int32_t offset, int32_t sizeBytes, int32_t valueType, const RValue* value,
                   int32_t /*valueLength*/, bool pad) {
  if (size == 0 || valueType < kBufferU8 || valueType > kBufferText) return;
  // Encode as Write does, with the int32 reading for u16 and u32.
  uint8_t local[8];
  const uint8_t* bytes = local;
  int64_t length = 0;
  // The length must be above zero, or the loop at the end would never advance.
  if (!BufferEncodeValue(valueType, value, true, local, &bytes, &length) || length <= 0) return;
  int64_t count = sizeBytes < 0 ? size : sizeBytes;
  int64_t at = offset;
  const bool wraps = type == kBufferWrap;
  if (wraps) {
    at = Modulo(offset, size);
    count = std::min<int64_t>(count, size);  // a longer fill only writes the same bytes again
  } else {
    if (offset < 0 || offset >= size) return;
    count = std::min<int64_t>(count, size - at);
  }
  const int64_t end = at + count;
  // Positions run on past the block in a wrap buffer and are folded by the modulo for each byte. A
  // null 'src' writes zeros.
  auto put = [&](int64_t p, const uint8_t* src, int64_t n) {
    for (int64_t i = 0; i < n; ++i) data[(p + i) % size] = src != nullptr ? src[i] : 0;
    RaiseUsed(p + n);
  };
  // Moves 'p' up to the next multiple of the alignment but not past 'end', zeroing the skipped
  // bytes if 'pad' is set. With alignment 4, position 5 needs 3 bytes and becomes 8.
  auto gap = [&](int64_t p) {
    const int64_t g = (alignment - (p % size) % alignment) % alignment;
    const int64_t n = std::min(g, end - p);
    if (pad && n > 0) put(p, nullptr, n);
    return p + std::max<int64_t>(n, 0);
  };
  int64_t cur = gap(at);
  // Only whole values are written. A 2-byte value with alignment 4 over bytes 0 to 9 lands at 0, 4
  // and 8 with zeros between; a tail too short for the value does not get a part of it.
  while (cur + length <= end) {
    put(cur, bytes, length);
    cur = gap(cur + length);
  }
}

// ---- Files ----

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t sizeBytes) {
  if (fileName == nullptr) return false;
  const BlockRange r = UsedRange(this, offset, sizeBytes);
  // With nothing used, a null pointer and length 0 are passed on, so no address is formed from an
  // empty block.
  return SaveWholeFile(fileName, r.count > 0 ? data + r.offset : nullptr, static_cast<size_t>(r.count));
}

bool IBuffer::Load(const char* fileName, int32_t srcOffset, int32_t srcSize, int32_t destOffset) {
  if (fileName == nullptr || IsUrl(fileName)) return false;
  // A file the game saved shadows the shipped file of the same name.
  size_t length = 0;
  uint8_t* file = LoadFileForReading(fileName, &length);
  if (file == nullptr) return false;
  BlockHolder hold{file};
  // Checked before the length is narrowed to 32 bits in the calls below.
  if (length > static_cast<size_t>(kBufferMaxSize)) return false;
  const int64_t total = static_cast<int64_t>(length);
  // An empty file counts as loaded and changes nothing. Leaving here also keeps 'total - 1' below
  // from being negative.
  if (total == 0) return true;
  // An offset past the end of the file reads its last byte: for 100 bytes, offset 150 becomes 99
  // and one byte is loaded.
  const int64_t so = std::min<int64_t>(std::max(0, srcOffset), total - 1);
  int64_t n = std::min<int64_t>(srcSize < 0 ? total : srcSize, total - so);
  int64_t dp = std::max(0, destOffset);
  if (type == kBufferGrow) {
    if (size < dp + n && !Reallocate(static_cast<int32_t>(std::min<int64_t>(dp + n, INT32_MAX)))) return false;
  } else if (size == 0) {
    return true;
  } else if (type == kBufferWrap) {
    // Passes 'destOffset' and not the clamped 'dp', so that a negative offset counts back from the
    // end of the block.
    BufferCopyInto(this, file, static_cast<int32_t>(total), static_cast<int32_t>(so), static_cast<int32_t>(n),
                   destOffset, false, true, false);
    return true;
  } else {
    // True tells that the file was read, not that bytes arrived: a destination offset past a fixed
    // block stores none.
    if (dp >= size) return true;
    n = std::min<int64_t>(n, size - dp);
  }
  if (n > 0) std::memcpy(data + dp, file + so, static_cast<size_t>(n));
  RaiseUsed(dp + n);
  return true;
}

// ---- Surfaces ----

void IBuffer::GetSurface(int32_t surface) {
  const BufferSurfaceHooks& h = g_BufferSurfaceHooks;
  if (h.exists == nullptr || !h.exists(surface) || h.readPixels == nullptr) return;
  const int64_t width = h.width(surface);
  const int64_t height = h.height(surface);
  // Keeps the length of a row, at four bytes per pixel, within the int32 it is cast to.
  if (width <= 0 || height <= 0 || width * 4 > kBufferMaxSize) return;
  uint8_t* pixels = h.readPixels(surface);
  if (pixels == nullptr) return;
  BlockHolder hold{pixels};
  const int32_t row = static_cast<int32_t>(width * 4);
  for (int64_t y = 0; y < height; ++y) WriteArray(kBufferU8, pixels + y * row, row);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
  const BufferSurfaceHooks& h = g_BufferSurfaceHooks;
  if (h.exists == nullptr || !h.exists(surface) || h.writePixels == nullptr) return;
  const int64_t width = h.width(surface);
  const int64_t height = h.height(surface);
  // A negative offset would read before the block.
  if (width <= 0 || height <= 0 || offset < 0) return;
  // The whole image must lie in the block or nothing is written: 64 by 32 pixels need 8192 bytes
  // after the offset.
  if (size < width * height * 4 + offset) return;
  h.writePixels(surface, data + offset);
}

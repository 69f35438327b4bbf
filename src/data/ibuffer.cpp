// The byte buffer's construction, typed access, seeking, resizing and the raw byte helpers (see
// the header). Every size and position is computed in 64 bits and checked against the block
// before a byte moves, so no position or offset a script gives can reach outside the block.
#include "data/ibuffer.h"

#include "data/ibuffer_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/memory_manager.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"
#include "vm/value_text.h"

namespace {

// Doubles from 1, so 5 passes through 1, 2, 4 and stops at 8. The result is at least 1, which
// every later division or remainder by 'alignment' relies on.
int32_t RoundAlignment(int32_t alignment) {
  int32_t a = 1;
  while (a < alignment && a < 1024) a <<= 1;
  return a;
}

// Adds the distance to the next multiple: address 1003 with alignment 16 leaves remainder 11, so 5
// is added to reach 1008. The outer remainder turns a full step into 0 for an address already
// aligned. At most alignment - 1 bytes are skipped, which the extra room in Reallocate covers.
uint8_t* AlignUp(uint8_t* p, int32_t alignment) {
  const uintptr_t a = static_cast<uintptr_t>(alignment);
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  return p + ((a - address % a) % a);
}

// Single precision of a double without the undefined conversion of values beyond its range.
float ToFloat(double d) {
  // NaN fails both comparisons and reaches the cast, which keeps it a NaN.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// One value encoded for writing: up to 8 bytes inline, or a text's bytes in place.
struct Encoded {
  uint8_t local[8];
  // Points into the object itself by default, so a plain copy of an Encoded would still refer to
  // the first one's 'local'. Text is borrowed, not copied, and has to outlive the use of 'bytes'.
  const uint8_t* bytes = local;
  int64_t length = 0;
};

// Encodes 'value' as 'type' is stored; false for an unknown type or a text type without text.
// 'int32Wide' reads u16 and u32 through the int32 accessor (the fill's reading).
bool Encode(int32_t type, const RValue* value, bool int32Wide, Encoded* e) {
  auto put = [e](const void* p, int64_t n) {
    std::memcpy(e->local, p, static_cast<size_t>(n));
    e->length = n;
  };
  switch (type) {
    case kBufferU8:
    case kBufferS8: {
      // Narrowing keeps the low 8 bits, so 300 is stored as 44 and -1 as 255. Signed and unsigned
      // encode alike; the sign matters only in Decode.
      const uint8_t b = static_cast<uint8_t>(ArgGetInt32(1, value, 0));
      put(&b, 1);
      return true;
    }
    case kBufferU16: {
      const uint32_t w = int32Wide ? static_cast<uint32_t>(ArgGetInt32(1, value, 0)) : ArgGetUInt32(1, value, 0);
      const uint16_t h = static_cast<uint16_t>(w);
      put(&h, 2);
      return true;
    }
    case kBufferS16: {
      const uint16_t h = static_cast<uint16_t>(ArgGetInt32(1, value, 0));
      put(&h, 2);
      return true;
    }
    case kBufferU32: {
      const uint32_t w = int32Wide ? static_cast<uint32_t>(ArgGetInt32(1, value, 0)) : ArgGetUInt32(1, value, 0);
      put(&w, 4);
      return true;
    }
    case kBufferS32: {
      const int32_t w = ArgGetInt32(1, value, 0);
      put(&w, 4);
      return true;
    }
    case kBufferF16: {
      const uint16_t h = FloatToHalf(ArgGetReal(1, value, 0));
      put(&h, 2);
      return true;
    }
    case kBufferF32: {
      const float f = ToFloat(ArgGetReal(1, value, 0));
      put(&f, 4);
      return true;
    }
    case kBufferF64: {
      const double d = ArgGetReal(1, value, 0);
      put(&d, 8);
      return true;
    }
    case kBufferBool: {
      const uint8_t b = ArgGetBool(1, value, 0) ? 1 : 0;
      put(&b, 1);
      return true;
    }
    case kBufferU64: {
      // Values that already carry 64 bits are taken raw, so no bit is lost in a numeric
      // conversion; other kinds are converted first.
      const uint32_t kind = value->Kind();
      const int64_t raw = (kind == kKindInt64 || kind == kKindPtr) ? value->v64 : RValueToInt64(value);
      put(&raw, 8);
      return true;
    }
    case kBufferString:
    case kBufferText: {
      const char* text = ArgGetString(1, value, 0);
      if (text == nullptr) return false;
      e->bytes = reinterpret_cast<const uint8_t*>(text);
      // "abc" takes 4 bytes as buffer_string and 3 as buffer_text. An empty buffer_text has length
      // 0, a case the writers must accept.
      e->length = static_cast<int64_t>(std::strlen(text)) + (type == kBufferString ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

// Overwrites the fields without releasing what 'out' held, so 'out' must not own anything on
// entry. The same goes for SetInt32 and SetInt64.
void SetStringBytes(RValue* out, const uint8_t* bytes, int32_t length) {
  out->flags = 0;
  out->kind = kKindString;
  out->pRefString = RefString_Create(reinterpret_cast<const char*>(bytes), length);
}

void SetInt32(RValue* out, int32_t v) {
  // Clears the whole 64-bit payload first, so no stale bits remain beside the 32-bit value.
  out->v64 = 0;
  out->v32 = v;
  out->flags = 0;
  out->kind = kKindInt32;
}

void SetInt64(RValue* out, int64_t v) {
  out->v64 = v;
  out->flags = 0;
  out->kind = kKindInt64;
}

// The value of 'type' decoded from its little-endian bytes.
void Decode(int32_t type, const uint8_t* b, RValue* out) {
  // The multi-byte cases use memcpy so that 'b' needs no particular alignment. Text types have no
  // case here: Read and Peek branch off for them before decoding.
  switch (type) {
    case kBufferU8: SetInt32(out, b[0]); return;
    case kBufferS8: SetInt32(out, static_cast<int8_t>(b[0])); return;
    case kBufferBool: SetInt32(out, b[0] != 0 ? 1 : 0); return;
    case kBufferU16: { uint16_t v; std::memcpy(&v, b, 2); SetInt32(out, v); return; }
    case kBufferS16: { int16_t v; std::memcpy(&v, b, 2); SetInt32(out, v); return; }
    case kBufferU32: { uint32_t v; std::memcpy(&v, b, 4); SetInt64(out, v); return; }
    case kBufferS32: { int32_t v; std::memcpy(&v, b, 4); SetInt32(out, v); return; }
    case kBufferF16: { uint16_t v; std::memcpy(&v, b, 2); RValue_SetReal(out, HalfToFloat(v)); return; }
    case kBufferF32: { float v; std::memcpy(&v, b, 4); RValue_SetReal(out, v); return; }
    case kBufferF64: { double v; std::memcpy(&v, b, 8); RValue_SetReal(out, v); return; }
    case kBufferU64: { int64_t v; std::memcpy(&v, b, 8); SetInt64(out, v); return; }
    default: RValue_SetReal(out, 0.0); return;
  }
}

// Relies on the type numbers being contiguous from buffer_u8 to buffer_text. A new type needs this
// range, Encode, Decode and Buffer_SizeOfType changed together.
bool IsValueType(int32_t type) { return type >= kBufferU8 && type <= kBufferText; }
bool IsTextType(int32_t type) { return type == kBufferString || type == kBufferText; }

// Length of the text at 'offset': up to the first zero byte or the end of the block.
int32_t TextLengthAt(const IBuffer* b, int64_t offset) {
  // Also keeps the null 'data' of an empty buffer from being used. 'offset' must not be negative;
  // callers clamp or reject that earlier.
  if (offset >= b->size) return 0;
  return BoundedStringLength(reinterpret_cast<const char*>(b->data) + offset,
                             static_cast<int32_t>(b->size - offset));
}

}  // namespace

bool BufferEncodeValue(int32_t type, const RValue* value, bool int32Wide, uint8_t local[8],
                       const uint8_t** bytes, int64_t* length) {
  Encoded e;
  if (!Encode(type, value, int32Wide, &e)) return false;
  // 'e' ends with this call, so inline bytes are copied to the caller's array and the pointer is
  // redirected there. Text pointers pass through unchanged.
  std::memcpy(local, e.local, sizeof e.local);
  *bytes = e.bytes == e.local ? local : e.bytes;
  *length = e.length;
  return true;
}

// ---- Construction ----

IBuffer::IBuffer() { RValue_SetReal(&scratch, 0.0); }

IBuffer::IBuffer(int32_t align) : IBuffer() { alignment = RoundAlignment(align); }

IBuffer::IBuffer(int32_t sizeBytes, int32_t bufferType, int32_t align) : IBuffer() {
  alignment = RoundAlignment(align);
  type = bufferType;
  // A refused size still leaves the alignment and type set, so the empty buffer can be resized or
  // assigned later.
  if (sizeBytes < 0 || sizeBytes > kBufferMaxSize) return;
  Reallocate(sizeBytes);
}

IBuffer::IBuffer(uint8_t* block, int32_t sizeBytes, int32_t bufferType, int32_t align, bool owns)
    : IBuffer() {
  alignment = RoundAlignment(align);
  type = bufferType;
  ownsData = owns ? 1 : 0;
  // With 'owns' set the block is taken over even when it is refused: it is freed here and the
  // caller must not free it again.
  if (block == nullptr || sizeBytes < 0 || sizeBytes > kBufferMaxSize) {
    if (owns) MemoryManager::Free(block);
    ownsData = 1;
    return;
  }
  rawData = data = block;
  size = sizeBytes;
  allocSize = sizeBytes + alignment;
}

IBuffer::~IBuffer() {
  // A borrowed block is left to its owner; only an owned one is released.
  if (ownsData) MemoryManager::Free(rawData);
  rawData = data = nullptr;
  size = allocSize = used = 0;
  RValue_Free(&scratch);
}

IBuffer::IBuffer(const IBuffer& other) : IBuffer() { *this = other; }

IBuffer& IBuffer::operator=(const IBuffer& other) {
  // Without this test a self-assignment would free the very block it is about to copy from.
  if (this == &other) return *this;
  if (ownsData) MemoryManager::Free(rawData);
  rawData = data = nullptr;
  size = allocSize = used = 0;
  ownsData = 1;
  alignment = other.alignment;
  type = other.type;
  // 'data' is null by now, so Reallocate has nothing to carry over and the bytes are copied once,
  // below. If it fails, the target stays empty with the source's type and alignment. 'refCount' is
  // not copied: a new copy starts at 0 and an existing target keeps its own.
  if (other.data != nullptr && Reallocate(other.size)) {
    std::memcpy(data, other.data, static_cast<size_t>(other.size));
    used = other.used;
    pos = other.pos;
    wrapPhase = other.wrapPhase;
  } else {
    pos = wrapPhase = 0;
  }
  return *this;
}

IBuffer::IBuffer(IBuffer&& other) noexcept : IBuffer() { *this = std::move(other); }

// Passes the pointers over without copying bytes, so it can't fail. The source must lose both
// pointers, or two destructors would free one block. 'refCount' travels with the block, while
// 'scratch' stays with each buffer.
IBuffer& IBuffer::operator=(IBuffer&& other) noexcept {
  if (this == &other) return *this;
  if (ownsData) MemoryManager::Free(rawData);
  rawData = other.rawData;
  allocSize = other.allocSize;
  data = other.data;
  size = other.size;
  alignment = other.alignment;
  type = other.type;
  pos = other.pos;
  used = other.used;
  wrapPhase = other.wrapPhase;
  ownsData = other.ownsData;
  refCount = other.refCount;
  other.rawData = other.data = nullptr;
  other.size = other.allocSize = other.used = other.pos = other.wrapPhase = other.refCount = 0;
  other.ownsData = 1;
  return *this;
}

// Builds the new block completely before freeing the old one, so a failure changes nothing.
// Afterwards earlier pointers into 'data' are stale, even for an equal size. 'pos' and 'used' are
// left alone, and callers must bring them back in range. A buffer over a borrowed block ends up
// owning its new one.
bool IBuffer::Reallocate(int32_t newSize) {
  if (newSize < 0 || newSize > kBufferMaxSize) return false;
  // Can't overflow: 'newSize' is at most INT32_MAX - 1024 and 'alignment' at most 1024.
  const int32_t total = newSize + alignment;
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(total), __FILE__, __LINE__, true));
  if (block == nullptr) return false;
  uint8_t* aligned = AlignUp(block, alignment);
  if (data != nullptr) std::memcpy(aligned, data, static_cast<size_t>(std::min(size, newSize)));
  if (ownsData) MemoryManager::Free(rawData);
  rawData = block;
  data = aligned;
  allocSize = total;
  size = newSize;
  ownsData = 1;
  return true;
}

bool IBuffer::GrowToHold(int64_t needed) {
  if (needed > kBufferMaxSize) return false;
  // Doubling keeps repeated small writes from reallocating each time: size 100 with 250 needed
  // goes to 200, then 400. The sum is 64-bit, so the last doubling may pass the limit; the clamp
  // below still holds 'needed', which was checked against the same limit.
  int64_t newSize = size > 0 ? size : 4;
  while (newSize < needed) newSize *= 2;
  return Reallocate(static_cast<int32_t>(std::min<int64_t>(newSize, kBufferMaxSize)));
}

void IBuffer::RaiseUsed(int64_t end) {
  // Only raises the mark: with used 10 and size 32, an end of 40 gives 32 and an end of 5 leaves
  // 10.
  used = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(used, end), size));
}

bool IBuffer::Assign(const uint8_t* bytes, int32_t sizeBytes) {
  if (sizeBytes < 0 || sizeBytes > kBufferMaxSize) return false;
  const int32_t oldUsed = used;
  used = 0;  // nothing of the old contents is kept
  // An owned old block is gone after this call, and 'bytes' is read only afterwards, so 'bytes'
  // must not point into this buffer.
  if (!Reallocate(sizeBytes)) {
    used = oldUsed;
    return false;
  }
  if (sizeBytes > 0) std::memcpy(data, bytes, static_cast<size_t>(sizeBytes));
  used = sizeBytes;
  pos = 0;
  wrapPhase = 0;
  return true;
}

// ---- Typed access ----

bool IBuffer::AlignPosition() {
  const int64_t a = alignment;
  int64_t p = std::max(0, pos);
  // Alignment follows the running byte count across wraps, not the offset in the block. With
  // alignment 4, size 10 and phase 0, position 9 rounds to 12, which wraps to 2 and sets the phase
  // to 2. From position 3 the next rounding gives (3 + 2 + 3) / 4 * 4 - 2 = 6, which is running
  // byte 16.
  p = (p + wrapPhase + a - 1) / a * a - wrapPhase;
  if (p >= size) {
    if (type == kBufferWrap) {
      // An empty wrap buffer has nowhere to wrap to, and the division below would be by zero.
      if (size == 0) return false;
      const int64_t wraps = p / size;
      p -= wraps * size;
      wrapPhase = static_cast<int32_t>((wrapPhase + (wraps % a) * (size % a)) % a);
    } else if (type != kBufferGrow) {
      // The rounded position is kept even on failure, so a failed access can still move 'pos'. A
      // grow buffer skips this branch: a position past the end is valid there, and Write enlarges
      // the block.
      pos = static_cast<int32_t>(std::min<int64_t>(p, INT32_MAX));
      return false;
    }
  }
  if (p > INT32_MAX) return false;
  pos = static_cast<int32_t>(p);
  return true;
}

BufferStatus IBuffer::Write(int32_t valueType, const RValue* value) {
  if (!IsValueType(valueType)) {
    AlignPosition();
    return BufferStatus::kFailed;
  }
  Encoded e;
  // Encoding comes before aligning, so a value that can't be encoded leaves the position where it
  // was. An unknown type, handled above, does move it onto the grid.
  if (!Encode(valueType, value, false, &e)) return BufferStatus::kFailed;
  if (!AlignPosition()) return BufferStatus::kNoRoom;
  const int64_t end = static_cast<int64_t>(pos) + e.length;
  if (type == kBufferWrap) {
    // Byte runs that reach the end continue at 0; each wrap moves the alignment phase.
    const uint8_t* src = e.bytes;
    int64_t left = e.length;
    bool wrapped = false;
    while (left > 0) {
      // AlignPosition has ensured a non-empty block with 'pos' inside it, so each run is at least
      // one byte and the loop ends. With size 10 and position 8, four bytes go to 8, 9, 0 and 1. A
      // text longer than the block goes round again over its own first bytes.
      const int64_t run = std::min<int64_t>(left, size - pos);
      std::memcpy(data + pos, src, static_cast<size_t>(run));
      src += run;
      left -= run;
      pos += static_cast<int32_t>(run);
      if (pos == size) {
        pos = 0;
        wrapPhase = (wrapPhase + size) % alignment;
        wrapped = true;
      }
    }
    // Bytes reached the end of the block, so all of it is in use.
    RaiseUsed(wrapped ? size : pos);
    return BufferStatus::kOk;
  }
  if (end > size) {
    if (type != kBufferGrow || !GrowToHold(end)) return BufferStatus::kNoRoom;
  }
  // An empty text may arrive while 'data' is still null, so a zero-length copy is skipped.
  if (e.length > 0) std::memcpy(data + pos, e.bytes, static_cast<size_t>(e.length));
  pos = static_cast<int32_t>(end);
  RaiseUsed(pos);
  return BufferStatus::kOk;
}

BufferStatus IBuffer::WriteArray(int32_t valueType, const uint8_t* bytes, int32_t length) {
  if (valueType != kBufferU8) return BufferStatus::kNotBytes;
  if (length <= 0 || bytes == nullptr) return BufferStatus::kOk;
  // Takes the position as it is, without aligning. A wrap buffer does not wrap here: a run past
  // its end gets kNoRoom, as in a fixed buffer.
  const int64_t start = std::max(0, pos);
  const int64_t end = start + length;
  if (end > size) {
    if (type != kBufferGrow || end > kBufferMaxSize) return BufferStatus::kNoRoom;
    // Grows in one step to double the size or to the exact end, whichever is larger: from size
    // 100, an end of 150 gives 200 and an end of 500 gives 500.
    if (!Reallocate(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(2LL * size, end), kBufferMaxSize)))) {
      return BufferStatus::kNoRoom;
    }
  }
  std::memcpy(data + start, bytes, static_cast<size_t>(length));
  pos = static_cast<int32_t>(end);
  RaiseUsed(end);
  return BufferStatus::kOk;
}

BufferStatus IBuffer::Read(int32_t valueType, RValue* out) {
  if (!IsValueType(valueType)) {
    AlignPosition();
    RValue_SetReal(out, 0.0);
    return BufferStatus::kFailed;
  }
  const bool inside = AlignPosition();
  if (IsTextType(valueType)) {
    // Text read past the end is an empty text with kOk, not a failure. Text also stops at the end
    // of the block in a wrap buffer instead of continuing at 0.
    const int32_t length = inside ? TextLengthAt(this, pos) : 0;
    SetStringBytes(out, length > 0 ? data + pos : nullptr, length);
    // Steps over a terminator whether or not one was found, so 'pos' can end beyond 'size'; the
    // next aligned access wraps it or reports it.
    pos = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(std::max(0, pos)) + length + 1, INT32_MAX));
    return BufferStatus::kOk;
  }
  const int32_t n = Buffer_SizeOfType(valueType);
  // A wrap buffer is exempt from the size test because its value may be split across the end and
  // is gathered byte by byte below.
  if (!inside || (type != kBufferWrap && static_cast<int64_t>(pos) + n > size)) {
    RValue_SetReal(out, -3.0);
    return BufferStatus::kFailed;
  }
  uint8_t bytes[8];
  if (type == kBufferWrap) {
    for (int32_t i = 0; i < n; ++i) {
      // Testing for the end straight after each byte keeps 'pos' below 'size' for the next one.
      bytes[i] = data[pos++];
      if (pos == size) {
        pos = 0;
        wrapPhase = (wrapPhase + size) % alignment;
      }
    }
  } else {
    std::memcpy(bytes, data + pos, static_cast<size_t>(n));
    pos += n;
  }
  Decode(valueType, bytes, out);
  return BufferStatus::kOk;
}

void IBuffer::Peek(int32_t offset, int32_t valueType, RValue* out) {
  if (offset < 0) return;
  int64_t at = offset;
  if (type == kBufferWrap) {
    if (size == 0) return;
    at %= size;
  }
  if (!IsValueType(valueType)) {
    RValue_SetReal(out, 0.0);
    return;
  }
  if (IsTextType(valueType)) {
    // An offset exactly at the end gives an empty text; one beyond it leaves 'out' alone.
    if (at > size) return;
    const int32_t length = TextLengthAt(this, at);
    SetStringBytes(out, length > 0 ? data + at : nullptr, length);
    return;
  }
  const int32_t n = Buffer_SizeOfType(valueType);
  uint8_t bytes[8];
  if (type == kBufferWrap) {
    // Wrapping each byte separately also covers a value larger than the block, whose bytes then
    // repeat.
    for (int32_t i = 0; i < n; ++i) bytes[i] = data[(at + i) % size];
  } else {
    // The right side turns negative when the block is smaller than the value, so that case is
    // refused too: size 2 and a 4-byte type compare against -2.
    if (at > static_cast<int64_t>(size) - n) return;
    std::memcpy(bytes, data + at, static_cast<size_t>(n));
  }
  Decode(valueType, bytes, out);
}

void IBuffer::Poke(int32_t offset, int32_t valueType, const RValue* value) {
  if (offset < 0 || !IsValueType(valueType)) return;
  Encoded e;
  if (!Encode(valueType, value, false, &e)) return;
  if (type == kBufferWrap) {
    if (size == 0) return;
    int64_t at = offset % size;
    for (int64_t i = 0; i < e.length; ++i) {
      data[at] = e.bytes[i];
      if (++at == size) at = 0;
    }
    // A poke that wraps ends past 'size' here, and the cap then marks the whole block as used:
    // offset 8 plus 4 bytes in a block of 10 gives 12, capped to 10.
    RaiseUsed(static_cast<int64_t>(offset % size) + e.length);
    return;
  }
  if (static_cast<int64_t>(offset) + e.length > size) return;
  if (e.length > 0) std::memcpy(data + offset, e.bytes, static_cast<size_t>(e.length));
  RaiseUsed(static_cast<int64_t>(offset) + e.length);
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    case kBufferSeekStart:
      // May lie past the end; the bound is checked by the next access. Clearing the phase restarts
      // the alignment grid at the start of the block.
      pos = std::max(0, offset);
      wrapPhase = 0;
      break;
    case kBufferSeekRelative: {
      int64_t p = static_cast<int64_t>(pos) + offset;
      if (type == kBufferWrap) {
        if (size == 0) {
          p = 0;
        } else {
          // Each added 'size' moves the phase back by size mod alignment, each subtracted one
          // forward by it.
          const int64_t a = alignment;
          const int64_t step = size % a;
          if (p < 0) {
            // Rounds up to the number of whole blocks needed to get back to 0 or above. With size
            // 10, alignment 4, phase 2 and position 2, an offset of -5 gives p = -3, one block
            // added, position 7 and phase 0, which undoes the earlier wrap. The extra '+ a' is
            // there because a C++ remainder can be negative.
            const int64_t adds = (-p + size - 1) / size;
            p += adds * size;
            wrapPhase = static_cast<int32_t>(((wrapPhase - (adds % a) * step) % a + a) % a);
          }
          if (p >= size) {
            const int64_t subs = p / size;
            p -= subs * size;
            wrapPhase = static_cast<int32_t>((wrapPhase + (subs % a) * step) % a);
          }
        }
      } else {
        p = std::clamp<int64_t>(p, 0, INT32_MAX);
      }
      pos = static_cast<int32_t>(p);
      break;
    }
    case kBufferSeekEnd:
      // The offset counts back from the end: size 10 and offset 3 give 7. Offsets above 'size'
      // give 0, and negative ones give the end.
      pos = size - std::min(size, std::max(0, offset));
      wrapPhase = 0;
      break;
    default:
      break;
  }
  return pos;
}

int32_t IBuffer::Resize(int32_t newSize) {
  if (!Reallocate(newSize)) return -1;
  // A position equal to the new size counts as outside, so a buffer filled to its end rewinds even
  // when resized to the same size.
  if (pos >= newSize) {
    pos = 0;
    wrapPhase = 0;
  }
  // Shrinking cuts the mark: used 20 with a new size of 8 gives 8. Growing leaves added bytes out
  // of it.
  used = std::min(std::max(used, pos), newSize);
  return used;
}

// ---- Buffer_Fast: bytes only ----

BufferStatus Buffer_Fast::Write(int32_t valueType, const RValue* value) {
  if (valueType != kBufferU8) return BufferStatus::kNotBytes;
  // No aligning happens first, so the raw position must be tested here, including for negative
  // values.
  if (pos < 0 || pos >= size) return BufferStatus::kNoRoom;
  data[pos] = static_cast<uint8_t>(ArgGetInt32(1, value, 0));
  ++pos;
  RaiseUsed(pos);
  return BufferStatus::kOk;
}

BufferStatus Buffer_Fast::Read(int32_t valueType, RValue* out) {
  if (valueType != kBufferU8) {
    RValue_SetReal(out, 0.0);
    return BufferStatus::kNotBytes;
  }
  if (pos < 0 || pos >= size) {
    RValue_SetReal(out, 0.0);
    return BufferStatus::kNoRoom;
  }
  // Gives a real, where the base class gives an int32 for the same type.
  RValue_SetReal(out, data[pos++]);
  return BufferStatus::kOk;
}

void Buffer_Fast::Peek(int32_t offset, int32_t valueType, RValue* out) {
  const bool inside = valueType == kBufferU8 && offset >= 0 && offset < size;
  // Writes real 0 for a wrong type or offset, whereas the base class leaves 'out' as it was when
  // the offset does not fit.
  RValue_SetReal(out, inside ? data[offset] : 0.0);
}

void Buffer_Fast::Poke(int32_t offset, int32_t valueType, const RValue* value) {
  if (valueType != kBufferU8 || offset < 0 || offset >= size) return;
  data[offset] = static_cast<uint8_t>(ArgGetInt32(1, value, 0));
  RaiseUsed(static_cast<int64_t>(offset) + 1);
}

// ---- C-level helpers ----

int32_t BufferWriteBytes(IBuffer* b, const void* bytes, int32_t elementSize, int32_t count) {
  // Multiplied in 64 bits, since two int32 factors can overflow an int32.
  const int64_t length = static_cast<int64_t>(elementSize) * count;
  if (length <= 0 || bytes == nullptr) {
    // Even an empty write raises the mark to the current position, within the block.
    b->used = std::min(std::max(b->used, b->pos), b->size);
    return 0;
  }
  const auto* src = static_cast<const uint8_t*>(bytes);
  int64_t p = std::max(0, b->pos);
  if (b->type == kBufferWrap) {
    if (b->size == 0) return 0;
    // The position may lie past the end after a seek, so it is brought into the block first.
    p %= b->size;
    int64_t left = length;
    while (left > 0) {
      const int64_t run = std::min<int64_t>(left, b->size - p);
      std::memcpy(b->data + p, src, static_cast<size_t>(run));
      src += run;
      left -= run;
      p += run;
      if (p == b->size) {
        p = 0;
        b->wrapPhase = (b->wrapPhase + b->size) % b->alignment;
        b->used = b->size;
      }
    }
    b->pos = static_cast<int32_t>(p);
    b->used = std::min(std::max(b->used, b->pos), b->size);
    return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
  }
  int64_t n = length;
  if (b->type == kBufferGrow && p + n > b->size) {
    if (p + n > kBufferMaxSize) return 0;
    // Exactly what is needed: callers append whole records.
    if (!b->Reallocate(static_cast<int32_t>(p + n))) return 0;
  }
  if (p >= b->size) return 0;
  // Buffers that don't grow take what fits: size 10, position 8 and 6 bytes store 2 and return 2.
  // The smaller count is the caller's only sign of a cut.
  n = std::min<int64_t>(n, b->size - p);
  std::memcpy(b->data + p, src, static_cast<size_t>(n));
  b->pos = static_cast<int32_t>(p + n);
  b->used = std::min(std::max(b->used, b->pos), b->size);
  return static_cast<int32_t>(n);
}

int32_t BufferReadBytes(IBuffer* b, void* bytes, int32_t elementSize, int32_t count) {
  const int64_t length = static_cast<int64_t>(elementSize) * count;
  // The limit for reading is 'size', not 'used', so bytes never written can be read as well.
  if (length <= 0 || bytes == nullptr || b->size == 0) return 0;
  auto* dst = static_cast<uint8_t*>(bytes);
  int64_t p = std::max(0, b->pos);
  if (b->type == kBufferWrap) {
    p %= b->size;
    int64_t left = length;
    // A request longer than the block goes round and delivers the same bytes again.
    while (left > 0) {
      const int64_t run = std::min<int64_t>(left, b->size - p);
      std::memcpy(dst, b->data + p, static_cast<size_t>(run));
      dst += run;
      left -= run;
      p += run;
      if (p == b->size) {
        p = 0;
        b->wrapPhase = (b->wrapPhase + b->size) % b->alignment;
      }
    }
    b->pos = static_cast<int32_t>(p);
    return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
  }
  if (p >= b->size) return 0;
  const int64_t n = std::min<int64_t>(length, b->size - p);
  std::memcpy(dst, b->data + p, static_cast<size_t>(n));
  b->pos = static_cast<int32_t>(p + n);
  return static_cast<int32_t>(n);
}

BufferStatus BufferWriteString(IBuffer* buffer, const char* text) {
  // Released before and after the write, so no old text is overwritten unreleased and none stays
  // attached between calls.
  RValue_Free(&buffer->scratch);
  RValueSetString(&buffer->scratch, text != nullptr ? text : "\x04");
  const BufferStatus status = buffer->Write(kBufferString, &buffer->scratch);
  RValue_Free(&buffer->scratch);
  return status;
}

char* BufferReadString(IBuffer* buffer) {
  RValue_Free(&buffer->scratch);
  char* copy = nullptr;
  if (buffer->Read(kBufferString, &buffer->scratch) == BufferStatus::kOk &&
      buffer->scratch.Kind() == kKindString && buffer->scratch.pRefString != nullptr) {
    const char* text = buffer->scratch.pRefString->text != nullptr ? buffer->scratch.pRefString->text : "";
    const size_t length = std::strlen(text);
    // The caller gets its own block, because the text in 'scratch' is released before returning.
    // It must be freed through MemoryManager.
    copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
  }
  RValue_Free(&buffer->scratch);
  return copy;
}

char* BufferReadRecordString(IBuffer* buffer) {
  // Aligning first makes the check look at the byte Read will start from; Read's own aligning then
  // changes nothing. A refusal can therefore still have moved the position onto the grid.
  if (!buffer->AlignPosition()) return nullptr;
  const int64_t start = buffer->pos;
  // The length equals the remaining bytes only when no zero was found. In a block of 10 with start
  // 6, four text bytes give 4 == 4 and are refused, while three and a zero give 3 and pass. Read
  // alone would report kOk for both.
  if (start >= buffer->size || TextLengthAt(buffer, start) == buffer->size - start) return nullptr;
  return BufferReadString(buffer);
}

bool BufferReadRecordValue(IBuffer* buffer, int32_t valueType, RValue* out) {
  RValue v;
  RValue_SetUndefined(&v);
  if (buffer->Read(valueType, &v) != BufferStatus::kOk) {
    RValue_Free(&v);
    return false;
  }
  switch (v.Kind()) {
    case kKindInt32: RValue_SetReal(out, v.v32); return true;
    case kKindInt64:
      // buffer_u32 also arrives as an int64, but it fits a double exactly. A 64-bit value may not,
      // so it keeps its integer form.
      if (valueType == kBufferU64) {
        SetInt64(out, v.v64);
      } else {
        RValue_SetReal(out, static_cast<double>(v.v64));
      }
      return true;
    default: *out = v; return true;
  }
}

int32_t Buffer_SizeOfType(int32_t valueType) {
  // No size exceeds 8, which the 8-byte arrays in Encoded, Read and Peek depend on.
  switch (valueType) {
    case kBufferU8: case kBufferS8: case kBufferBool: return 1;
    case kBufferU16: case kBufferS16: case kBufferF16: return 2;
    case kBufferU32: case kBufferS32: case kBufferF32: return 4;
    case kBufferF64: case kBufferU64: return 8;
    default: return 0;
  }
}

// ---- Half floats ----

uint16_t FloatToHalf(double value) {
  const float f = ToFloat(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  uint32_t mantissa = bits & 0x7FFFFF;
  // Infinity keeps its sign; every NaN becomes the one pattern 0x7E00 plus the sign, and its
  // payload is dropped.
  if (exponent == 255) return static_cast<uint16_t>(sign | (mantissa != 0 ? 0x7E00 : 0x7C00));
  mantissa += 0x1000;  // the highest dropped bit: ties round away from zero
  // Rounding carried out of the 23 mantissa bits, so the value moves to the next power of two:
  // 0x7FF000 + 0x1000 becomes 0 with the exponent one higher.
  if (mantissa & 0x800000) {
    mantissa = 0;
    ++exponent;
  }
  // The largest finite half has float exponent 142. 65520 starts there, carries to 143 in the step
  // above and becomes infinity.
  if (exponent > 142) return static_cast<uint16_t>(sign | 0x7C00);
  if (exponent <= 112) {
    // Too small for a normal half, so the implicit leading bit is made explicit and shifted down.
    // For 2^-15 the exponent is 112, the shift 14 and the result 0x200. Shifts above 31 would be
    // undefined on 32 bits, hence the explicit 0.
    const int32_t shift = (113 - exponent) + 13;
    const uint32_t m = shift > 31 ? 0 : (mantissa | 0x800000) >> shift;
    return static_cast<uint16_t>(sign | m);
  }
  // 112 is the difference of the exponent biases, 127 - 15: for 1.0 the exponent 127 becomes 15
  // and the result is 0x3C00.
  return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | (mantissa >> 13));
}

float HalfToFloat(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);
  } else if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Subnormal: normalise the mantissa.
      int32_t e = -1;
      // Shifts until the leading one reaches bit 10, where it becomes implicit and is masked off.
      // 0x0200 needs one shift, so e = 0 and the exponent is 112, giving 2^-15; 0x0001 needs ten,
      // giving 103 and 2^-24. A zero mantissa would never end the loop and is handled above.
      do {
        ++e;
        mantissa <<= 1;
      } while ((mantissa & 0x400) == 0);
      bits = sign | ((112 - e) << 23) | ((mantissa & 0x3FF) << 13);
    }
  } else {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The byte buffer: a block of memory with a size, an alignment, a behaviour at its end (fixed,
// grow, wrap), a read/write position and a high-water mark of written bytes, read and written in
// typed little-endian values. Scripts, saved games, the file layer and the asynchronous groups
// all move raw bytes through it.
//
// Invariants: 'data' .. 'data' + 'size' is always inside the block; 0 <= 'used' <= 'size';
// 'alignment' is a power of two from 1 to 1024; no operation reads or writes outside the block
// whatever the position, offsets or sizes it is given (they fail, clip or wrap instead).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// ---- Buffer types ----
constexpr int32_t kBufferFixed = 0;    // writes that do not fit fail; reads past the end fail
constexpr int32_t kBufferGrow = 1;     // writes enlarge the block
constexpr int32_t kBufferWrap = 2;     // positions wrap to the start
constexpr int32_t kBufferFast = 3;     // byte-only access without alignment
constexpr int32_t kBufferVBuffer = 4;  // vertex data; behaves as a fixed buffer

// ---- Value types (Buffer_SizeOfType gives their byte sizes) ----
constexpr int32_t kBufferU8 = 1;
constexpr int32_t kBufferS8 = 2;
constexpr int32_t kBufferU16 = 3;
constexpr int32_t kBufferS16 = 4;
constexpr int32_t kBufferU32 = 5;     // read back as an int64 value (zero-extended)
constexpr int32_t kBufferS32 = 6;
constexpr int32_t kBufferF16 = 7;
constexpr int32_t kBufferF32 = 8;
constexpr int32_t kBufferF64 = 9;
constexpr int32_t kBufferBool = 10;
constexpr int32_t kBufferString = 11;  // UTF-8 text and a zero byte
constexpr int32_t kBufferU64 = 12;     // read back as the raw 64 bits in an int64 value
constexpr int32_t kBufferText = 13;    // UTF-8 text without a terminator

// Seek bases.
constexpr int32_t kBufferSeekStart = 0;
constexpr int32_t kBufferSeekRelative = 1;
constexpr int32_t kBufferSeekEnd = 2;

// The largest block size a buffer may have: its size plus the largest alignment still fits an
// int32, so no size arithmetic can overflow.
constexpr int32_t kBufferMaxSize = INT32_MAX - 1024;

// Statuses of the typed operations; the numbers are the ones scripts see. A distinct type, so a
// status can't be mistaken for a success flag.
enum class BufferStatus : int32_t {
  kOk = 0,
  kFailed = -1,     // a bad type or text, or a read past the end
  kNoRoom = -2,     // the value does not fit
  kNotBytes = -4,   // a byte-only operation given another type
};

class IBuffer {
 public:
  // An empty buffer: size 0, no block, buffer_grow, alignment 1.
  IBuffer();
  // An empty buffer_grow whose typed accesses align to 'alignment' (rounded as below).
  explicit IBuffer(int32_t alignment);
  // A new block of 'size' zero bytes (0 .. kBufferMaxSize; anything else, or a failed
  // allocation, leaves the buffer empty: check Data()). The alignment is rounded up to a power of
  // two, 1 for 0 or less, at most 1024.
  IBuffer(int32_t size, int32_t type, int32_t alignment);
  // A buffer over an existing block (a MemoryManager block when 'owns' is set, freed with the
  // buffer); 'data' is the block itself, not realigned.
  IBuffer(uint8_t* block, int32_t size, int32_t type, int32_t alignment, bool owns);
  virtual ~IBuffer();
  // A copy owns a copy of the block (same size, alignment, type, position and used bytes) and has
  // no pending users; a move takes the block over and leaves the source empty.
  IBuffer(const IBuffer& other);
  IBuffer& operator=(const IBuffer& other);
  IBuffer(IBuffer&& other) noexcept;
  IBuffer& operator=(IBuffer&& other) noexcept;

  // ---- Typed access ----
  // Aligns the position, then writes one value of 'type' (read with the argument accessors).
  virtual BufferStatus Write(int32_t type, const RValue* value);
  // Copies 'length' raw bytes at the position (type buffer_u8 only); a grow buffer grows.
  virtual BufferStatus WriteArray(int32_t type, const uint8_t* bytes, int32_t length);
  // Aligns the position, then reads one value of 'type' into 'out' (holding nothing). Past the
  // end: kFailed with real -3; an unknown type: kFailed with real 0.
  virtual BufferStatus Read(int32_t type, RValue* out);
  // Moves the position from 'base' (kBufferSeek*); the new position.
  virtual int32_t Seek(int32_t base, int32_t offset);
  // Typed access at an absolute offset, position and alignment untouched. A peek that does not
  // fit leaves 'out' as it was; a poke that does not fit writes nothing, and never grows.
  virtual void Peek(int32_t offset, int32_t type, RValue* out);
  virtual void Poke(int32_t offset, int32_t type, const RValue* value);

  // ---- Whole-block operations (buffer_block_ops.cpp) ----
  // Writes the used range (offset, size) as a whole file through the write sandbox.
  virtual bool Save(const char* fileName, int32_t offset, int32_t size);
  // Reads a file (save area first, then the game's files) into the buffer; true when the file
  // was found and read.
  virtual bool Load(const char* fileName, int32_t srcOffset, int32_t srcSize, int32_t destOffset);
  virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
  virtual bool Base64Decode(const char* text, int32_t offset, int32_t size);
  // Lowercase hex digests and the uninverted CRC-32 of a block range; a buffer of size 0 leaves
  // 'out' as it was.
  virtual void MD5(RValue* out, int32_t offset, int32_t size);
  virtual void SHA1(RValue* out, int32_t offset, int32_t size);
  virtual void CRC32(RValue* out, int32_t offset, int32_t size);
  // A new block of 'newSize' bytes (0 .. kBufferMaxSize) keeping the common bytes; the new
  // 'used', or -1 with nothing changed for a bad size or a failed allocation.
  virtual int32_t Resize(int32_t newSize);
  virtual void CopyTo(int32_t srcOffset, int32_t size, IBuffer* dest, int32_t destOffset);
  virtual void Fill(int32_t offset, int32_t size, int32_t type, const RValue* value,
                    int32_t valueLength, bool pad);
  // Pixel exchange with a surface, through the surface hooks below.
  virtual void GetSurface(int32_t surface);
  virtual void SetSurface(int32_t surface, int32_t offset);
  // A new MemoryManager block holding the zlib stream of the used range, or null.
  virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* sizeOut);
  // A new MemoryManager block holding the inflated 'used' bytes, or null.
  virtual uint8_t* Decompress(int32_t* sizeOut);

  // ---- Accessors for serialisation callers ----
  int32_t Position() const { return pos; }
  // The bytes in use (the high-water mark), which is what a serialised record occupies.
  int32_t Size() const { return used; }
  const uint8_t* Data() const { return data; }
  int32_t Alignment() const { return alignment; }
  // Replaces the contents with a copy of 'size' bytes (size and used both 'size'); the position
  // goes to 0. False, with the buffer unchanged, when the block can't be allocated.
  bool Assign(const uint8_t* bytes, int32_t size);

  // ---- Fields ----
  uint8_t* rawData = nullptr;  // the allocated block (owned when 'ownsData')
  int32_t allocSize = 0;       // bytes allocated: size + alignment
  uint8_t* data = nullptr;     // first aligned byte inside the block
  int32_t size = 0;
  int32_t alignment = 1;
  int32_t type = kBufferGrow;
  int32_t pos = 0;             // read/write position
  int32_t used = 0;            // high-water mark of written bytes, never above 'size'
  int32_t wrapPhase = 0;       // bytes consumed by earlier wraps, modulo 'alignment'
  RValue scratch;              // used by the C-level string helpers; undefined between them
  uint8_t ownsData = 1;
  int32_t refCount = 0;        // pending users (asynchronous loads, buffer sounds) forbidding deletion

 public:
  // ---- Helpers for the buffer's own operations ----
  // Rounds the position onto the alignment grid shifted by the wrap phase, then wraps it in a
  // wrap buffer; false when a non-growing, non-wrapping buffer has no byte at the position.
  bool AlignPosition();
  // Replaces the block by one of 'newSize' bytes keeping the common bytes; false on failure.
  bool Reallocate(int32_t newSize);
  // Raises 'used' to 'end' (capped at 'size').
  void RaiseUsed(int64_t end);
  // Grows a buffer_grow by doubling (from 4 when empty) until it holds 'needed' bytes; false
  // when that passes kBufferMaxSize or the block can't be allocated.
  bool GrowToHold(int64_t needed);
};

// The buffer of type buffer_fixed, buffer_grow, buffer_wrap or buffer_vbuffer.
class Buffer_Standard : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Standard() override = default;
};

// The buffer of type buffer_fast: byte-only access, no alignment, no wrap, no growth.
class Buffer_Fast : public IBuffer {
 public:
  using IBuffer::IBuffer;
  ~Buffer_Fast() override = default;
  BufferStatus Write(int32_t type, const RValue* value) override;
  BufferStatus Read(int32_t type, RValue* out) override;
  void Peek(int32_t offset, int32_t type, RValue* out) override;
  void Poke(int32_t offset, int32_t type, const RValue* value) override;
};

// Hooks the surface exchange calls; the game layer fills them (the surfaces live above this
// layer). With no hooks every surface counts as missing.
struct BufferSurfaceHooks {
  bool (*exists)(int32_t surface) = nullptr;
  int32_t (*width)(int32_t surface) = nullptr;
  int32_t (*height)(int32_t surface) = nullptr;
  // A new MemoryManager block of width x height x 4 bytes, rows top to bottom; null on failure.
  uint8_t* (*readPixels)(int32_t surface) = nullptr;
  // Writes width x height x 4 bytes over the whole surface.
  void (*writePixels)(int32_t surface, const uint8_t* pixels) = nullptr;
};
extern BufferSurfaceHooks g_BufferSurfaceHooks;

// ---- C-level helpers ----
// Raw bytes at the position, no alignment: a grow buffer grows to exactly what is needed, a wrap
// buffer wraps, others clip. The bytes written (or read); the position advances.
int32_t BufferWriteBytes(IBuffer* buffer, const void* bytes, int32_t elementSize, int32_t count);
int32_t BufferReadBytes(IBuffer* buffer, void* bytes, int32_t elementSize, int32_t count);
// Writes 'text' as buffer_string (null writes the text "\x04"); the Write status.
BufferStatus BufferWriteString(IBuffer* buffer, const char* text);
// Reads a buffer_string into a new MemoryManager text; null when nothing could be read.
char* BufferReadString(IBuffer* buffer);
// The strict form record readers use: null, with nothing read, when no zero byte ends the text
// before the end of the block (a cut-short record is refused rather than read as a shorter text).
char* BufferReadRecordString(IBuffer* buffer);
// Read of one value as saved-game and record readers take it: numbers as reals, except buffer_u64
// as the raw int64. False when the read fails.
bool BufferReadRecordValue(IBuffer* buffer, int32_t type, RValue* out);
// Byte size of a value type; 0 for the text types and unknown types.
int32_t Buffer_SizeOfType(int32_t type);

// IEEE 754 binary16 conversions (ties rounded away from zero).
uint16_t FloatToHalf(double value);
float HalfToFloat(uint16_t half);

// Least form of the byte buffer that value serialisation and saved instance records write into
// and read from: a growing buffer with an alignment, a position and the typed value reads and
// writes those callers use. Before every typed access the position is rounded up to a multiple
// of the alignment (the gap a write skips reads back as zeros). It stands in until the buffer
// module provides IBuffer; that module replaces this file.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"

// Buffer value types.
constexpr int32_t kBufferU32 = 5;
constexpr int32_t kBufferS32 = 6;
constexpr int32_t kBufferF32 = 8;
constexpr int32_t kBufferF64 = 9;
constexpr int32_t kBufferString = 11;
constexpr int32_t kBufferU64 = 12;

class IBuffer {
 public:
  IBuffer() = default;
  // A buffer whose typed accesses align to 'alignment', rounded up to a power of two from 1 to
  // 1024 (0 and negative values give 1).
  explicit IBuffer(int32_t alignment);

  // Aligns the position, then writes one value of 'type' there, growing the buffer: numbers by
  // their value (f32 rounded to single precision, beyond its range infinite), u64 from an int64
  // or pointer payload as it is; false for a type it does not know.
  bool Write(int32_t type, const RValue* value);
  // Aligns the position, then reads one value of 'type' there into 'out' (holding nothing): u32,
  // s32, f32 and f64 as a real, u64 as an int64. False, with nothing read, when the value runs
  // past the data.
  bool Read(int32_t type, RValue* out);
  // Sets the position: 'base' 0 from the start, 1 from the position, 2 from the end; clamped.
  void Seek(int32_t base, int32_t offset);
  int32_t Position() const { return m_Position; }
  int32_t Size() const { return static_cast<int32_t>(m_Data.size()); }
  const uint8_t* Data() const { return m_Data.data(); }
  int32_t Alignment() const { return m_Alignment; }
  // Replaces the contents (tests and loaders); the position goes to 0.
  void Assign(const uint8_t* bytes, int32_t size);

  std::vector<uint8_t> m_Data;
  int32_t m_Position = 0;

 private:
  void Align();
  void Put(const void* bytes, int32_t size);
  bool Get(void* bytes, int32_t size);

  int32_t m_Alignment = 1;
};

// Writes 'text' and its NUL at the position.
void BufferWriteString(IBuffer* buffer, const char* text);
// A new text (memory manager) read from a NUL-terminated text at the position, or null when no
// NUL lies before the end of the data (nothing is read then).
char* BufferReadString(IBuffer* buffer);

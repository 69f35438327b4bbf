// Least form of the byte buffer (see the header).
#include "data/ibuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/memory_manager.h"
#include "vm/value_text.h"

namespace {

// A value's number as the buffer's numeric types take it.
double NumberOf(const RValue* v) {
  switch (v->Kind()) {
    case kKindInt32:
    case kKindRef:
      return static_cast<double>(v->v32);
    case kKindInt64:
      return static_cast<double>(v->v64);
    case kKindReal:
    case kKindBool:
      return v->val;
    default:
      return 0.0;
  }
}

// Truncation that stays defined for any double (out-of-range values give INT64_MIN, as the
// hardware conversion does).
int64_t TruncateToInt64(double d) {
  if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Single precision of a double without the undefined conversion of values beyond its range.
float ToFloat(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

IBuffer::IBuffer(int32_t alignment) {
  int32_t a = 1;
  while (a < alignment && a < 1024) a <<= 1;
  m_Alignment = a;
}

void IBuffer::Align() {
  const int64_t a = m_Alignment;
  const int64_t aligned = (static_cast<int64_t>(m_Position) + a - 1) / a * a;
  m_Position = static_cast<int32_t>(std::min<int64_t>(aligned, INT32_MAX));
}

void IBuffer::Put(const void* bytes, int32_t size) {
  const size_t end = static_cast<size_t>(m_Position) + static_cast<size_t>(size);
  if (end > m_Data.size()) m_Data.resize(end);
  std::memcpy(m_Data.data() + m_Position, bytes, static_cast<size_t>(size));
  m_Position = static_cast<int32_t>(end);
}

bool IBuffer::Get(void* bytes, int32_t size) {
  if (size > Size() - m_Position) return false;
  std::memcpy(bytes, m_Data.data() + m_Position, static_cast<size_t>(size));
  m_Position += size;
  return true;
}

bool IBuffer::Write(int32_t type, const RValue* value) {
  if (type != kBufferU32 && type != kBufferS32 && type != kBufferF32 && type != kBufferF64 &&
      type != kBufferU64 && type != kBufferString) {
    return false;
  }
  Align();
  switch (type) {
    case kBufferU32:
    case kBufferS32: {
      const int64_t wide = value->Kind() == kKindInt64 ? value->v64 : TruncateToInt64(NumberOf(value));
      const uint32_t word = static_cast<uint32_t>(wide);
      Put(&word, 4);
      return true;
    }
    case kBufferF32: {
      const float f = ToFloat(NumberOf(value));
      Put(&f, 4);
      return true;
    }
    case kBufferF64: {
      const double d = NumberOf(value);
      Put(&d, 8);
      return true;
    }
    case kBufferU64: {
      const uint32_t kind = value->Kind();
      const int64_t raw = (kind == kKindInt64 || kind == kKindPtr) ? value->v64 : TruncateToInt64(NumberOf(value));
      Put(&raw, 8);
      return true;
    }
    case kBufferString: {
      const char* text = (value->Kind() == kKindString && value->pRefString != nullptr &&
                          value->pRefString->text != nullptr) ? value->pRefString->text : "";
      BufferWriteString(this, text);
      return true;
    }
    default:
      return false;
  }
}

bool IBuffer::Read(int32_t type, RValue* out) {
  Align();
  switch (type) {
    case kBufferU32: {
      uint32_t word;
      if (!Get(&word, 4)) return false;
      RValue_SetReal(out, static_cast<double>(word));
      return true;
    }
    case kBufferS32: {
      int32_t word;
      if (!Get(&word, 4)) return false;
      RValue_SetReal(out, static_cast<double>(word));
      return true;
    }
    case kBufferF32: {
      float f;
      if (!Get(&f, 4)) return false;
      RValue_SetReal(out, static_cast<double>(f));
      return true;
    }
    case kBufferF64: {
      double d;
      if (!Get(&d, 8)) return false;
      RValue_SetReal(out, d);
      return true;
    }
    case kBufferU64: {
      int64_t raw;
      if (!Get(&raw, 8)) return false;
      out->v64 = raw;
      out->flags = 0;
      out->kind = kKindInt64;
      return true;
    }
    default:
      return false;
  }
}

void IBuffer::Seek(int32_t base, int32_t offset) {
  const int64_t origin = base == 0 ? 0 : base == 1 ? m_Position : Size();
  m_Position = static_cast<int32_t>(std::clamp<int64_t>(origin + offset, 0, Size()));
}

void IBuffer::Assign(const uint8_t* bytes, int32_t size) {
  m_Data.assign(bytes, bytes + size);
  m_Position = 0;
}

void BufferWriteString(IBuffer* buffer, const char* text) {
  const size_t length = std::strlen(text);
  const size_t end = static_cast<size_t>(buffer->m_Position) + length + 1;
  if (end > buffer->m_Data.size()) buffer->m_Data.resize(end);
  std::memcpy(buffer->m_Data.data() + buffer->m_Position, text, length + 1);
  buffer->m_Position = static_cast<int32_t>(end);
}

char* BufferReadString(IBuffer* buffer) {
  const int32_t left = buffer->Size() - buffer->m_Position;
  const char* start = reinterpret_cast<const char*>(buffer->m_Data.data()) + buffer->m_Position;
  const int32_t length = left > 0 ? BoundedStringLength(start, left) : 0;
  if (left <= 0 || length == left) return nullptr;
  char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(length) + 1, __FILE__, __LINE__, false));
  if (text == nullptr) return nullptr;
  std::memcpy(text, start, static_cast<size_t>(length) + 1);
  buffer->m_Position += length + 1;
  return text;
}

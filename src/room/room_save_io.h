// Typed value reads and writes of saved-game records (rooms, layers, the saved-game blocks).
// Every value passes through the buffer's typed write and read at the buffer's position. The
// reader treats the buffer as untrusted: the first failed read makes every later one fail, so a
// record is read straight through and checked once; counts are bounded by the bytes left.
#pragma once

#include <cstdint>
#include <string>

#include "data/ibuffer.h"
#include "platform/memory_manager.h"
#include "value/rvalue.h"

// The text a null text is written as, and read back as null.
inline constexpr char kSavedNullText[] = "\x04";

class SaveWriter {
 public:
  explicit SaveWriter(IBuffer* buffer) : buffer_(buffer) {}
  void S16(int16_t v) { Number(kBufferS16, static_cast<double>(v)); }
  void S32(int32_t v) { Number(kBufferS32, static_cast<double>(v)); }
  void U32(uint32_t v) { Number(kBufferU32, static_cast<double>(v)); }
  void F32(float v) { Number(kBufferF32, static_cast<double>(v)); }
  void F64(double v) { Number(kBufferF64, v); }
  void Bool(bool v) { S32(v ? 1 : 0); }
  // A null text is written as the one-character text 0x04.
  void Text(const char* text) { BufferWriteString(buffer_, text != nullptr ? text : kSavedNullText); }
  IBuffer* buffer() const { return buffer_; }

 private:
  void Number(int32_t type, double v) {
    RValue n{};
    n.kind = kKindReal;
    n.val = v;
    buffer_->Write(type, &n);
  }
  IBuffer* buffer_;
};

class SaveReader {
 public:
  explicit SaveReader(IBuffer* buffer) : buffer_(buffer) {}
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  IBuffer* buffer() const { return buffer_; }
  // Bytes between the position and the end of the data.
  int64_t Left() const { return static_cast<int64_t>(buffer_->Size()) - buffer_->Position(); }

  int16_t S16() { return static_cast<int16_t>(Number(kBufferS16)); }
  int32_t S32() {
    const double v = Number(kBufferS32);
    return static_cast<int32_t>(v);
  }
  uint32_t U32() { return static_cast<uint32_t>(Number(kBufferU32)); }
  float F32() { return static_cast<float>(Number(kBufferF32)); }
  double F64() { return Number(kBufferF64); }
  bool Bool() { return S32() != 0; }
  // A count of records that each take at least 'minBytes': negative counts and counts the bytes
  // left cannot hold fail the read.
  int32_t Count(int32_t minBytes) {
    const int32_t n = S32();
    if (!ok_) return 0;
    if (n < 0 || static_cast<int64_t>(n) * minBytes > Left()) {
      ok_ = false;
      return 0;
    }
    return n;
  }
  // A zero-terminated text; 'isNull' is set for the text a null text is written as.
  std::string Text(bool* isNull = nullptr) {
    if (isNull != nullptr) *isNull = false;
    if (!ok_) return {};
    char* text = BufferReadRecordString(buffer_);
    if (text == nullptr) {
      ok_ = false;
      return {};
    }
    std::string out(text);
    MemoryManager::Free(text);
    if (isNull != nullptr) *isNull = out == kSavedNullText;
    return out;
  }

 private:
  double Number(int32_t type) {
    if (!ok_) return 0.0;
    RValue v{};
    if (!BufferReadRecordValue(buffer_, type, &v)) {
      ok_ = false;
      return 0.0;
    }
    return v.val;
  }
  IBuffer* buffer_;
  bool ok_ = true;
};

// The byte buffer: every buffer type with every value type and alignment (bytes, kinds, sizes,
// wrap-around), the accesses that would leave the block, digests checked against md5sum, sha1sum
// and Python's zlib, zlib streams exchanged with Python, fill, copy, file load and save, and the
// half-float conversions checked against Python's struct.
#include "data/ibuffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/buffer_block_ops.h"
#include "data/buffer_builtins.h"
#include "data/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace ibuffer_test {

using namespace std::string_literals;

namespace {

RValue Real(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

RValue Int64(int64_t n) {
  RValue v;
  v.v64 = n;
  v.flags = 0;
  v.kind = kKindInt64;
  return v;
}

// A string value released when the scope ends.
struct Text {
  explicit Text(const char* t) { RValueSetString(&v, t); }
  ~Text() { RValue_Free(&v); }
  RValue v;
};

// What a typed read gave, as text with its kind: "i32:5", "i64:7", "real:0.25", "str:hi".
std::string Describe(const RValue& v) {
  char text[64];
  switch (v.Kind()) {
    case kKindInt32: std::snprintf(text, sizeof text, "i32:%d", v.v32); return text;
    case kKindInt64: std::snprintf(text, sizeof text, "i64:%lld", static_cast<long long>(v.v64)); return text;
    case kKindReal: std::snprintf(text, sizeof text, "real:%.17g", v.val); return text;
    case kKindString: return std::string("str:") + (v.pRefString != nullptr ? v.pRefString->text : "<null>");
    case kKindUndefined: return "undefined";
    default: return "kind" + std::to_string(v.Kind());
  }
}

std::string ReadBack(IBuffer* b, int32_t type, BufferStatus* status = nullptr) {
  ScopedRValue out;
  const BufferStatus s = b->Read(type, out.get());
  if (status != nullptr) *status = s;
  return Describe(out.v);
}

std::string PeekAt(IBuffer* b, int32_t offset, int32_t type) {
  ScopedRValue out;
  b->Peek(offset, type, out.get());
  return Describe(out.v);
}

std::string Bytes(const IBuffer& b, int32_t from, int32_t count) {
  return std::string(reinterpret_cast<const char*>(b.data) + from, static_cast<size_t>(count));
}

// Runs a shell command and returns its standard output without the final newline.
std::string RunTool(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// ---- Every type, value type and alignment ----

struct ValueCase {
  int32_t type;
  RValue (*make)();
  const char* bytes;  // the stored bytes, little-endian
  int32_t length;
  const char* readBack;
};

RValue MakeU8() { return Real(200); }
RValue MakeS8() { return Real(-5); }
RValue MakeU16() { return Real(65535); }
RValue MakeS16() { return Real(-2); }
RValue MakeU32() { return Real(4294967295.0); }
RValue MakeS32() { return Real(-7); }
RValue MakeF16() { return Real(1.5); }
RValue MakeF32() { return Real(0.25); }
RValue MakeF64() { return Real(0.1); }
RValue MakeBool() { return Real(1); }
RValue MakeU64() { return Int64(-1); }

const ValueCase kValueCases[] = {
    {kBufferU8, MakeU8, "\xC8", 1, "i32:200"},
    {kBufferS8, MakeS8, "\xFB", 1, "i32:-5"},
    {kBufferU16, MakeU16, "\xFF\xFF", 2, "i32:65535"},
    {kBufferS16, MakeS16, "\xFE\xFF", 2, "i32:-2"},
    {kBufferU32, MakeU32, "\xFF\xFF\xFF\xFF", 4, "i64:4294967295"},
    {kBufferS32, MakeS32, "\xF9\xFF\xFF\xFF", 4, "i32:-7"},
    {kBufferF16, MakeF16, "\x00\x3E", 2, "real:1.5"},
    {kBufferF32, MakeF32, "\x00\x00\x80\x3E", 4, "real:0.25"},
    {kBufferF64, MakeF64, "\x9A\x99\x99\x99\x99\x99\xB9\x3F", 8, "real:0.10000000000000001"},
    {kBufferBool, MakeBool, "\x01", 1, "i32:1"},
    {kBufferU64, MakeU64, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8, "i64:-1"},
};

int32_t RoundUp(int32_t n, int32_t a) { return (n + a - 1) / a * a; }

TEST(IBuffer, EveryStandardTypeStoresEveryValueTypeOnItsAlignment) {
  for (const int32_t bufferType : {kBufferFixed, kBufferGrow, kBufferWrap, kBufferVBuffer}) {
    for (const int32_t alignment : {1, 2, 4, 8, 3}) {
      const int32_t grid = alignment == 3 ? 4 : alignment;  // rounded up to a power of two
      for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE("type " + std::to_string(bufferType) + " alignment " + std::to_string(alignment) +
                     " value type " + std::to_string(c.type));
        Buffer_Standard b(bufferType == kBufferGrow ? 0 : 32, bufferType, alignment);
        ASSERT_EQ(b.alignment, grid);
        const RValue first = Real(9);
        const RValue value = c.make();
        ASSERT_EQ(b.Write(kBufferU8, &first), BufferStatus::kOk);
        ASSERT_EQ(b.Write(c.type, &value), BufferStatus::kOk);
        const int32_t at = RoundUp(1, grid);
        EXPECT_EQ(b.pos, at + c.length);
        EXPECT_EQ(b.used, at + c.length);
        EXPECT_EQ(Bytes(b, at, c.length), std::string(c.bytes, static_cast<size_t>(c.length)));
        EXPECT_EQ(Bytes(b, 1, at - 1), std::string(static_cast<size_t>(at - 1), '\0'));  // the skipped gap
        if (bufferType == kBufferGrow) {
          int32_t expectedSize = 4;
          while (expectedSize < at + c.length) expectedSize *= 2;
          EXPECT_EQ(b.size, expectedSize);
        } else {
          EXPECT_EQ(b.size, 32);
        }
        EXPECT_EQ(b.Seek(kBufferSeekStart, 0), 0);
        EXPECT_EQ(ReadBack(&b, kBufferU8), "i32:9");
        EXPECT_EQ(ReadBack(&b, c.type), c.readBack);
        EXPECT_EQ(b.pos, at + c.length);
        EXPECT_EQ(PeekAt(&b, at, c.type), c.readBack);
        if (bufferType != kBufferWrap) continue;
        // Across the end of a 9-byte wrap buffer: the first byte at 8, the rest from 0, the
        // position and the phase after it, and the same value read and peeked back.
        Buffer_Standard w(9, kBufferWrap, alignment);
        w.Seek(kBufferSeekStart, 8);
        ASSERT_EQ(w.Write(c.type, &value), BufferStatus::kOk);
        EXPECT_EQ(Bytes(w, 8, 1) + Bytes(w, 0, c.length - 1), std::string(c.bytes, static_cast<size_t>(c.length)));
        EXPECT_EQ(w.pos, (c.length - 1) % 9);
        EXPECT_EQ(w.wrapPhase, 9 % grid);
        EXPECT_EQ(w.used, 9);
        w.Seek(kBufferSeekStart, 8);
        EXPECT_EQ(ReadBack(&w, c.type), c.readBack);
        EXPECT_EQ(PeekAt(&w, 8, c.type), c.readBack);
        // A fixed buffer of the same size refuses the same write and keeps its bytes.
        Buffer_Standard f(9, kBufferFixed, alignment);
        f.Seek(kBufferSeekStart, 8);
        EXPECT_EQ(f.Write(c.type, &value), c.length == 1 ? BufferStatus::kOk : BufferStatus::kNoRoom);
        if (c.length > 1) {
          EXPECT_EQ(Bytes(f, 0, 9), std::string(9, '\0'));
        }
      }
    }
  }
}

TEST(IBuffer, TextsAreStoredWithAndWithoutTheirTerminator) {
  for (const int32_t alignment : {1, 4}) {
    Buffer_Standard b(16, kBufferFixed, alignment);
    Text abc("abc");
    ASSERT_EQ(b.Write(kBufferText, &abc.v), BufferStatus::kOk);
    EXPECT_EQ(b.pos, 3);
    ASSERT_EQ(b.Write(kBufferString, &abc.v), BufferStatus::kOk);
    const int32_t second = RoundUp(3, alignment);
    EXPECT_EQ(b.pos, second + 4);
    EXPECT_EQ(Bytes(b, second, 4), std::string("abc\0", 4));
    b.Seek(kBufferSeekStart, 0);
    // A text read runs to the first zero byte: the first "abc" runs on into the second when
    // nothing lies between them.
    EXPECT_EQ(ReadBack(&b, kBufferText), alignment == 1 ? "str:abcabc" : "str:abc");
    b.Seek(kBufferSeekStart, second);
    EXPECT_EQ(ReadBack(&b, kBufferString), "str:abc");
    EXPECT_EQ(b.pos, second + 4);
  }
  // No zero byte before the end: the rest of the block, and the position one past the end.
  Buffer_Standard full(4, kBufferFixed, 1);
  Text word("wxyz");
  ASSERT_EQ(full.Write(kBufferText, &word.v), BufferStatus::kOk);
  full.Seek(kBufferSeekStart, 0);
  EXPECT_EQ(ReadBack(&full, kBufferString), "str:wxyz");
  EXPECT_EQ(full.pos, 5);
  // A null text is written as the one-character text 4.
  Buffer_Standard n(4, kBufferFixed, 1);
  EXPECT_EQ(BufferWriteString(&n, nullptr), BufferStatus::kOk);
  EXPECT_EQ(Bytes(n, 0, 3), std::string("\x04\0\0", 3));
  EXPECT_EQ(n.pos, 2);
}

TEST(IBuffer, FastBuffersTakeBytesOnly) {
  Buffer_Fast b(3, kBufferFast, 8);
  const RValue v = Real(258);  // low byte 2
  for (const ValueCase& c : kValueCases) {
    if (c.type == kBufferU8) continue;
    const RValue other = c.make();
    EXPECT_EQ(b.Write(c.type, &other), BufferStatus::kNotBytes) << c.type;
  }
  EXPECT_EQ(b.Write(kBufferU8, &v), BufferStatus::kOk);
  EXPECT_EQ(b.Write(kBufferU8, &v), BufferStatus::kOk);
  EXPECT_EQ(b.pos, 2);  // no alignment
  EXPECT_EQ(b.Write(kBufferU8, &v), BufferStatus::kOk);
  EXPECT_EQ(b.Write(kBufferU8, &v), BufferStatus::kNoRoom);  // no growth, no wrap
  EXPECT_EQ(b.used, 3);
  b.Seek(kBufferSeekStart, 0);
  EXPECT_EQ(ReadBack(&b, kBufferU8), "real:2");
  BufferStatus status;
  EXPECT_EQ(ReadBack(&b, kBufferU16, &status), "real:0");
  EXPECT_EQ(status, BufferStatus::kNotBytes);
  b.Seek(kBufferSeekStart, 3);
  EXPECT_EQ(ReadBack(&b, kBufferU8, &status), "real:0");
  EXPECT_EQ(status, BufferStatus::kNoRoom);
  EXPECT_EQ(PeekAt(&b, 3, kBufferU8), "real:0");
  EXPECT_EQ(PeekAt(&b, -1, kBufferU8), "real:0");
  b.Poke(3, kBufferU8, &v);
  b.Poke(-1, kBufferU8, &v);
  EXPECT_EQ(b.used, 3);
}

// ---- Growth, alignment and wrap-around ----

TEST(IBuffer, GrowBuffersDoubleFromFour) {
  Buffer_Standard empty(0, kBufferGrow, 1);
  const RValue one = Real(1);
  ASSERT_EQ(empty.Write(kBufferU8, &one), BufferStatus::kOk);
  EXPECT_EQ(empty.size, 4);
  Buffer_Standard eight(8, kBufferGrow, 1);
  eight.Seek(kBufferSeekStart, 6);
  ASSERT_EQ(eight.Write(kBufferU32, &one), BufferStatus::kOk);
  EXPECT_EQ(eight.size, 16);
  EXPECT_EQ(eight.used, 10);
}

TEST(IBuffer, WrapBuffersCarryTheAlignmentPhaseAcrossTheEnd) {
  Buffer_Standard b(10, kBufferWrap, 4);
  const RValue words[] = {Real(0x11111111), Real(0x22222222), Real(0x44332211), Real(0x88776655)};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(b.Write(kBufferU32, &words[i]), BufferStatus::kOk);
  EXPECT_EQ(Bytes(b, 8, 2), "\x11\x22");
  EXPECT_EQ(Bytes(b, 0, 2), "\x33\x44");
  EXPECT_EQ(b.pos, 2);
  EXPECT_EQ(b.wrapPhase, 2);
  EXPECT_EQ(b.used, 10);  // the wrapped write reached the end of the block
  ASSERT_EQ(b.Write(kBufferU32, &words[3]), BufferStatus::kOk);
  EXPECT_EQ(Bytes(b, 2, 4), "\x55\x66\x77\x88");
  // Reading goes round the same way.
  b.Seek(kBufferSeekStart, 8);
  EXPECT_EQ(ReadBack(&b, kBufferU32), "i64:1144201745");  // 0x44332211
  EXPECT_EQ(b.wrapPhase, 2);
  EXPECT_EQ(PeekAt(&b, 18, kBufferU32), "i64:1144201745");  // offsets past the end wrap too
  // A relative seek back over the start undoes the phase.
  b.Seek(kBufferSeekStart, 0);
  EXPECT_EQ(b.Seek(kBufferSeekRelative, -3), 7);
  EXPECT_EQ(b.wrapPhase, 2);  // (4 + 0 - 10 mod 4) mod 4
  EXPECT_EQ(b.Seek(kBufferSeekRelative, 25), 2);  // three wraps forward
  EXPECT_EQ(b.wrapPhase, 0);                      // (2 + 3 * 10) mod 4
}

TEST(IBuffer, SeekAndResize) {
  Buffer_Standard b(10, kBufferFixed, 1);
  EXPECT_EQ(b.Seek(kBufferSeekStart, -5), 0);
  EXPECT_EQ(b.Seek(kBufferSeekEnd, 3), 7);
  EXPECT_EQ(b.Seek(kBufferSeekEnd, 30), 0);
  EXPECT_EQ(b.Seek(kBufferSeekRelative, -30), 0);
  EXPECT_EQ(b.Seek(7, 3), 0);  // an unknown base changes nothing
  EXPECT_EQ(b.Seek(kBufferSeekStart, 1000), 1000);
  const RValue v = Real(1);
  EXPECT_EQ(b.Write(kBufferU8, &v), BufferStatus::kNoRoom);
  b.Seek(kBufferSeekStart, 8);
  ASSERT_EQ(b.Write(kBufferU16, &v), BufferStatus::kOk);
  EXPECT_EQ(b.Resize(20), 10);
  EXPECT_EQ(b.size, 20);
  EXPECT_EQ(b.pos, 10);
  EXPECT_EQ(Bytes(b, 8, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(b.Resize(4), 4);  // the position passed the new end: back to 0
  EXPECT_EQ(b.pos, 0);
  EXPECT_EQ(b.used, 4);
}

// ---- Accesses that would leave the block ----

TEST(IBuffer, AccessesOutsideTheBlockAreRefused) {
  const RValue v = Real(0xABCD);
  Buffer_Standard b(10, kBufferFixed, 1);
  b.Seek(kBufferSeekStart, 9);
  BufferStatus status;
  EXPECT_EQ(ReadBack(&b, kBufferU16, &status), "real:-3");
  EXPECT_EQ(status, BufferStatus::kFailed);
  EXPECT_EQ(b.Write(kBufferU16, &v), BufferStatus::kNoRoom);
  EXPECT_EQ(b.used, 0);
  EXPECT_EQ(PeekAt(&b, 9, kBufferU16), "undefined");
  EXPECT_EQ(PeekAt(&b, -1, kBufferU8), "undefined");
  EXPECT_EQ(PeekAt(&b, INT32_MAX, kBufferU64), "undefined");
  b.Poke(9, kBufferU16, &v);
  b.Poke(INT32_MAX, kBufferU8, &v);
  b.Poke(-4, kBufferU8, &v);
  EXPECT_EQ(b.used, 0);
  EXPECT_EQ(Bytes(b, 0, 10), std::string(10, '\0'));
  EXPECT_EQ(ReadBack(&b, 99, &status), "real:0");
  EXPECT_EQ(status, BufferStatus::kFailed);
  EXPECT_EQ(b.Write(0, &v), BufferStatus::kFailed);

  // A grow buffer sought near the int32 limit refuses the write instead of overflowing.
  for (const int32_t at : {INT32_MAX, INT32_MAX - 2, kBufferMaxSize - 1}) {
    SCOPED_TRACE(at);
    Buffer_Standard g(8, kBufferGrow, 4);
    g.Seek(kBufferSeekStart, at);
    EXPECT_EQ(g.Write(kBufferU32, &v), BufferStatus::kNoRoom);
    EXPECT_EQ(g.size, 8);
    g.Seek(kBufferSeekStart, at);
    EXPECT_EQ(g.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("abcd"), 4), BufferStatus::kNoRoom);
    EXPECT_EQ(BufferWriteBytes(&g, "abcd", 1, 4), 0);
    EXPECT_EQ(g.size, 8);
  }
  // Sizes that can't be had leave the buffer as it was.
  Buffer_Standard r(8, kBufferFixed, 1);
  EXPECT_EQ(r.Resize(-1), -1);
  EXPECT_EQ(r.Resize(INT32_MAX), -1);
  EXPECT_EQ(r.size, 8);
  Buffer_Standard negative(-1, kBufferFixed, 1);
  EXPECT_EQ(negative.data, nullptr);
  EXPECT_EQ(negative.size, 0);

  // A wrap buffer of size 0 never loops.
  Buffer_Standard w(0, kBufferWrap, 4);
  EXPECT_EQ(w.Write(kBufferU32, &v), BufferStatus::kNoRoom);
  EXPECT_EQ(ReadBack(&w, kBufferU32), "real:-3");
  EXPECT_EQ(PeekAt(&w, 3, kBufferU8), "undefined");
  w.Poke(3, kBufferU8, &v);
  EXPECT_EQ(w.Seek(kBufferSeekRelative, -7), 0);
  EXPECT_EQ(BufferWriteBytes(&w, "ab", 1, 2), 0);
  char two[2];
  EXPECT_EQ(BufferReadBytes(&w, two, 1, 2), 0);
  ScopedRValue out;
  w.MD5(out.get(), 0, -1);
  w.SHA1(out.get(), 0, -1);
  w.CRC32(out.get(), 0, -1);
  EXPECT_EQ(out->Kind(), kKindUndefined);
  w.Fill(0, -1, kBufferU8, &v, -1, true);
}

TEST(IBuffer, RawBytesGrowWrapOrClip) {
  Buffer_Standard fixed(4, kBufferFixed, 4);
  fixed.Seek(kBufferSeekStart, 2);
  EXPECT_EQ(BufferWriteBytes(&fixed, "abcdef", 1, 6), 2);
  EXPECT_EQ(Bytes(fixed, 2, 2), "ab");
  EXPECT_EQ(BufferWriteBytes(&fixed, "x", 1, 1), 0);
  Buffer_Standard grow(2, kBufferGrow, 1);
  EXPECT_EQ(BufferWriteBytes(&grow, "abcde", 1, 5), 5);
  EXPECT_EQ(grow.size, 5);  // exactly what was needed
  Buffer_Standard wrap(4, kBufferWrap, 1);
  wrap.Seek(kBufferSeekStart, 3);
  EXPECT_EQ(BufferWriteBytes(&wrap, "abc", 1, 3), 3);
  EXPECT_EQ(Bytes(wrap, 0, 4), "bc\0a"s);
  char got[6] = {};
  wrap.Seek(kBufferSeekStart, 3);
  EXPECT_EQ(BufferReadBytes(&wrap, got, 1, 6), 6);
  EXPECT_EQ(std::string(got, 6), "abc\0ab"s);
  fixed.Seek(kBufferSeekStart, 1);
  EXPECT_EQ(BufferReadBytes(&fixed, got, 2, 3), 3);
}

// ---- Half floats ----

TEST(IBuffer, HalfFloatsAgreeWithPythonStruct) {
  EXPECT_EQ(FloatToHalf(1.0), 0x3C00);
  EXPECT_EQ(FloatToHalf(65504.0), 0x7BFF);
  EXPECT_EQ(FloatToHalf(70000.0), 0x7C00);
  EXPECT_EQ(FloatToHalf(-0.0), 0x8000);
  EXPECT_EQ(FloatToHalf(NAN) & 0x7FFF, 0x7E00);
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  // Every half widens exactly as Python's struct "e" reads it (NaN payloads aside).
  const std::string widened = RunTool(
      "python3 -c \"import struct,math\nout=[]\nfor h in range(65536):\n"
      " f=struct.unpack('<e',struct.pack('<H',h))[0]\n"
      " out.append('nan' if math.isnan(f) else repr(f))\nprint(' '.join(out))\"");
  // Python prints reals in their shortest form: compare numerically, half by half.
  std::istringstream python(widened);
  for (uint32_t h = 0; h < 65536; ++h) {
    std::string word;
    ASSERT_TRUE(python >> word) << h;
    const float f = HalfToFloat(static_cast<uint16_t>(h));
    if (word == "nan") {
      ASSERT_TRUE(std::isnan(f)) << h;
    } else {
      ASSERT_EQ(std::strtod(word.c_str(), nullptr), static_cast<double>(f)) << h;
    }
  }
  // Below 2^-14 the dropped bits are cut off, not rounded: 1e-6 is 16.78 steps of 2^-24.
  EXPECT_EQ(FloatToHalf(1e-6), 16);
  EXPECT_EQ(FloatToHalf(-1e-6), 0x8000 | 16);
  EXPECT_EQ(FloatToHalf(1e-9), 0);
  // In the normal range narrowing agrees with Python for values that are not ties (Python
  // rounds ties to even).
  const char* values[] = {"0.1", "-2.5e-3", "3.14159", "6.2e-5", "1000.3", "-65000.1", "65519", "-7.7e-3"};
  for (const char* value : values) {
    const std::string expected = RunTool(std::string("python3 -c \"import struct;print(struct.unpack('<H',struct.pack('<e',") +
                                     value + "))[0])\"");
    EXPECT_EQ(std::to_string(FloatToHalf(std::strtod(value, nullptr))), expected) << value;
  }
}

// ---- Digests, Base64 and compression against the system's tools ----

class BufferFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Sandbox_SetSaveDirectory(save_.path().c_str());
    Sandbox_SetGameDirectory(game_.path().c_str());
  }
  std::string Tool(const std::string& command, const std::string& bytes) {
    const std::string path = tmp_.File("input.bin");
    test::WriteFile(path, bytes);
    return RunTool(command + " '" + path + "'");
  }
  test::TempDir save_, game_, tmp_;
};

TEST_F(BufferFiles, DigestsOfRangesAgreeWithMd5sumSha1sumAndZlib) {
  const std::vector<uint8_t> bytes = Pattern(1000, 7);
  const std::string all(bytes.begin(), bytes.end());
  struct Range {
    int32_t type, offset, size;
    std::string expected;  // the bytes the range covers
  };
  const Range ranges[] = {
      {kBufferFixed, 0, -1, all},
      {kBufferFixed, 10, 100, all.substr(10, 100)},
      {kBufferFixed, 990, 50, all.substr(990)},      // cut at the end
      {kBufferFixed, -5, 20, all.substr(0, 20)},     // the offset clamped to 0
      {kBufferFixed, 5000, 3, all.substr(999, 1)},   // ... and to the last byte
      {kBufferWrap, 990, 20, all.substr(990) + all.substr(0, 10)},
      {kBufferWrap, -10, 15, all.substr(990) + all.substr(0, 5)},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.offset) + " " + std::to_string(r.size));
    Buffer_Standard b(1000, r.type, 1);
    ASSERT_EQ(b.WriteArray(kBufferU8, bytes.data(), 1000), BufferStatus::kOk);
    ScopedRValue md5, sha1, crc;
    b.MD5(md5.get(), r.offset, r.size);
    b.SHA1(sha1.get(), r.offset, r.size);
    b.CRC32(crc.get(), r.offset, r.size);
    EXPECT_EQ(Describe(md5.v), "str:" + Tool("md5sum", r.expected).substr(0, 32));
    EXPECT_EQ(Describe(sha1.v), "str:" + Tool("sha1sum", r.expected).substr(0, 40));
    // The register is not finally inverted: the complement of the usual CRC-32.
    const std::string zlibCrc = Tool("python3 -c \"import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read())^0xFFFFFFFF)\"", r.expected);
    ASSERT_EQ(crc->Kind(), kKindReal);
    EXPECT_EQ(std::to_string(static_cast<uint64_t>(crc->val)), zlibCrc);
  }
  // The published check value of the uninverted CRC-32.
  Buffer_Standard check(9, kBufferFixed, 1);
  check.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("123456789"), 9);
  ScopedRValue crc;
  check.CRC32(crc.get(), 0, -1);
  EXPECT_EQ(crc->val, static_cast<double>(0x340BC6D9));
  // A buffer of size 0 leaves the result alone.
  Buffer_Standard empty(0, kBufferFixed, 1);
  ScopedRValue untouched;
  RValue_SetReal(untouched.get(), 5);
  empty.MD5(untouched.get(), 0, -1);
  EXPECT_EQ(Describe(untouched.v), "real:5");
}

TEST_F(BufferFiles, Base64OfTheUsedRange) {
  Buffer_Standard b(16, kBufferFixed, 1);
  b.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("foobar"), 6);
  const struct {
    int32_t offset, size;
    const char* text;
  } cases[] = {{0, -1, "Zm9vYmFy"}, {0, 1, "Zg=="}, {0, 2, "Zm8="}, {3, 100, "YmFy"}, {-3, 3, "Zm9v"}};
  for (const auto& c : cases) {
    ScopedRValue out;
    b.Base64Encode(out.get(), c.offset, c.size);
    EXPECT_EQ(Describe(out.v), std::string("str:") + c.text) << c.offset << " " << c.size;
  }
  Buffer_Standard d;
  EXPECT_TRUE(d.Base64Decode("Zm9vYmFy", 0, -1));
  EXPECT_EQ(d.size, 6);
  EXPECT_EQ(Bytes(d, 0, 6), "foobar");
  EXPECT_TRUE(d.Base64Decode("eg==", 4, -1));
  EXPECT_EQ(Bytes(d, 0, 6), "foobzr");
  EXPECT_FALSE(d.Base64Decode("", 0, -1));
  EXPECT_FALSE(d.Base64Decode(nullptr, 0, -1));
  Buffer_Standard wrap(4, kBufferWrap, 1);
  EXPECT_TRUE(wrap.Base64Decode("Zm9vYmFy", 2, -1));  // wraps round the four bytes
  EXPECT_EQ(Bytes(wrap, 0, 4), "obar");
}

TEST_F(BufferFiles, CompressedStreamsAreZlibStreamsBothWays) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i * 7 % 13) + " of the buffer\n";
  Buffer_Standard b(0, kBufferGrow, 1);
  ASSERT_EQ(BufferWriteBytes(&b, text.data(), 1, static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
  int32_t size = 0;
  uint8_t* packed = b.Compress(0, -1, &size);
  ASSERT_NE(packed, nullptr);
  EXPECT_LT(size, static_cast<int32_t>(text.size()));
  const std::string stream(reinterpret_cast<char*>(packed), static_cast<size_t>(size));
  MemoryManager::Free(packed);
  EXPECT_EQ(Tool("python3 -c \"import sys,zlib;sys.stdout.write(zlib.decompress(open(sys.argv[1],'rb').read()).decode())\"", stream) + "\n", text);

  // Python's stream inflates here, in blocks grown past the first 8192 bytes.
  const std::string pythonStream =
      RunTool("python3 -c \"import sys,zlib;sys.stdout.buffer.write(zlib.compress(bytes(range(256))*100, 9))\"");
  Buffer_Standard z(0, kBufferGrow, 1);
  ASSERT_TRUE(z.Assign(reinterpret_cast<const uint8_t*>(pythonStream.data()), static_cast<int32_t>(pythonStream.size())));
  uint8_t* unpacked = z.Decompress(&size);
  ASSERT_NE(unpacked, nullptr);
  ASSERT_EQ(size, 25600);
  for (int32_t i = 0; i < size; ++i) ASSERT_EQ(unpacked[i], i % 256) << i;
  MemoryManager::Free(unpacked);

  // Ten bytes round trip; a damaged or cut stream gives nothing and says why.
  Buffer_Standard ten(10, kBufferFixed, 1);
  ten.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  packed = ten.Compress(0, -1, &size);
  ASSERT_NE(packed, nullptr);
  Buffer_Standard back(packed, size, kBufferFixed, 1, true);
  back.used = size;
  uint8_t* again = back.Decompress(&size);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), static_cast<size_t>(size)), "0123456789");
  MemoryManager::Free(again);
  test::ConsoleCapture console(g_pOutputConsole);
  Buffer_Standard bad(4, kBufferFixed, 1);
  bad.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("\x12\x34\x56\x78"), 4);
  EXPECT_EQ(bad.Decompress(&size), nullptr);
  back.used = back.size - 3;
  EXPECT_EQ(back.Decompress(&size), nullptr);
  EXPECT_EQ(console.text, "inflate failed with error:-3 incorrect header check\ninflate failed with error:-5 \n");
  Buffer_Standard none(4, kBufferFixed, 1);
  EXPECT_EQ(none.Compress(0, -1, &size), nullptr);  // nothing used
  EXPECT_EQ(none.Decompress(&size), nullptr);
}

// ---- Fill and copy ----

TEST_F(BufferFiles, FillLaysValuesOnTheAlignmentGrid) {
  Buffer_Standard b(16, kBufferFixed, 4);
  std::memset(b.data, 0xEE, 16);
  const RValue seven = Real(7);
  b.Fill(0, 16, kBufferU16, &seven, -1, true);
  EXPECT_EQ(Bytes(b, 0, 16), std::string("\x07\0\0\0\x07\0\0\0\x07\0\0\0\x07\0\0\0", 16));
  EXPECT_EQ(b.used, 16);
  // An unaligned start clears up to the grid first; a wrap buffer carries on at 0.
  Buffer_Standard w(8, kBufferWrap, 4);
  std::memset(w.data, 0xEE, 8);
  w.Fill(6, 8, kBufferU8, &seven, -1, true);
  EXPECT_EQ(Bytes(w, 0, 8), std::string("\x07\0\0\0\x07\0\0\0", 8));
  // An empty text has nothing to lay down (and must not loop).
  Text empty("");
  b.Fill(0, -1, kBufferText, &empty.v, -1, true);
  // Outside the block nothing happens.
  b.Fill(16, 4, kBufferU8, &seven, -1, true);
  b.Fill(-1, 4, kBufferU8, &seven, -1, true);
  EXPECT_EQ(Bytes(b, 0, 4), std::string("\x07\0\0\0", 4));
}

TEST_F(BufferFiles, CopiesWrapGrowAndStayInside) {
  Buffer_Standard wrap(8, kBufferWrap, 1);
  EXPECT_EQ(BufferCopyInto(&wrap, reinterpret_cast<const uint8_t*>("abcd"), 4, 0, 4, 6, true, true, false), 2);
  EXPECT_EQ(Bytes(wrap, 0, 8), "cd\0\0\0\0ab"s);
  Buffer_Standard grow(2, kBufferGrow, 1);
  EXPECT_EQ(BufferCopyInto(&grow, reinterpret_cast<const uint8_t*>("abcd"), 4, 1, -1, 3, true, false, false), 6);
  EXPECT_EQ(grow.size, 6);
  EXPECT_EQ(Bytes(grow, 3, 3), "bcd");
  Buffer_Standard fixed(4, kBufferFixed, 1);
  EXPECT_EQ(BufferCopyInto(&fixed, reinterpret_cast<const uint8_t*>("abcd"), 4, -9, 100, 2, true, false, false), 4);
  EXPECT_EQ(Bytes(fixed, 2, 2), "ab");
  EXPECT_EQ(BufferCopyInto(&fixed, reinterpret_cast<const uint8_t*>("abcd"), 4, 0, 4, 4, true, false, false), -1);
  EXPECT_EQ(BufferCopyInto(&fixed, nullptr, 4, 0, 4, 0, true, false, false), -1);
  // A wrapping source goes round its own end.
  Buffer_Standard src(4, kBufferWrap, 1);
  src.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("wxyz"), 4);
  Buffer_Standard dst(6, kBufferFixed, 1);
  src.CopyTo(2, 6, &dst, 0);
  EXPECT_EQ(Bytes(dst, 0, 6), "yzwxyz");
  EXPECT_EQ(dst.used, 6);
}

// ---- Files ----

TEST_F(BufferFiles, LoadReadsTheSaveAreaFirstAndFitsTheBuffer) {
  test::WriteFile(game_.File("ten.bin"), "0123456789");
  Buffer_Standard fixed(4, kBufferFixed, 1);
  EXPECT_TRUE(fixed.Load("ten.bin", 0, -1, 0));
  EXPECT_EQ(Bytes(fixed, 0, 4), "0123");
  EXPECT_EQ(fixed.used, 4);
  Buffer_Standard grow(4, kBufferGrow, 1);
  EXPECT_TRUE(grow.Load("ten.bin", 0, -1, 0));
  EXPECT_EQ(grow.size, 10);
  Buffer_Standard partial(8, kBufferFixed, 1);
  EXPECT_TRUE(partial.Load("ten.bin", 7, 50, 1));  // source cut to its end
  EXPECT_EQ(Bytes(partial, 0, 5), "\0" "789\0"s);
  EXPECT_TRUE(partial.Load("ten.bin", 0, 2, 100));  // found, nothing copied
  Buffer_Standard wrap(4, kBufferWrap, 1);
  EXPECT_TRUE(wrap.Load("ten.bin", 0, 6, 2));
  EXPECT_EQ(Bytes(wrap, 0, 4), "2345");  // "0123" then "45" over the first two
  // A file the game saved shadows the shipped one.
  test::WriteFile(save_.File("ten.bin"), "ABC");
  Buffer_Standard shadowed(0, kBufferGrow, 1);
  EXPECT_TRUE(shadowed.Load("ten.bin", 0, -1, 0));
  EXPECT_EQ(Bytes(shadowed, 0, 3), "ABC");
  EXPECT_FALSE(shadowed.Load("missing.bin", 0, -1, 0));
  EXPECT_FALSE(shadowed.Load("http://example.com/ten.bin", 0, -1, 0));
  EXPECT_FALSE(shadowed.Load(nullptr, 0, -1, 0));
}

TEST_F(BufferFiles, SaveWritesTheUsedRangeAndAFailedSaveKeepsTheOldFile) {
  Buffer_Standard b(16, kBufferFixed, 1);
  b.WriteArray(kBufferU8, reinterpret_cast<const uint8_t*>("hello world"), 11);
  EXPECT_TRUE(b.Save("whole.bin", 0, -1));
  EXPECT_EQ(test::ReadFile(save_.File("whole.bin")), "hello world");
  EXPECT_TRUE(b.Save("sub/part.bin", 6, 3));
  EXPECT_EQ(test::ReadFile(save_.File("sub/part.bin")), "wor");
  // The target is a folder: the write fails and the folder is left as it was.
  ASSERT_EQ(mkdir(save_.File("taken").c_str(), 0755), 0);
  EXPECT_FALSE(b.Save("taken", 0, -1));
  struct stat st {};
  EXPECT_EQ(stat(save_.File("taken").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A parent that is a file can't be made: false, and the earlier file is whole.
  EXPECT_FALSE(b.Save("whole.bin/inner.bin", 0, -1));
  EXPECT_EQ(test::ReadFile(save_.File("whole.bin")), "hello world");
}

// ---- Surfaces through the hooks ----

struct FakeSurface {
  static inline int32_t writes = 0;
  static inline std::vector<uint8_t> pixels;
  static bool Exists(int32_t id) { return id == 1; }
  static int32_t Width(int32_t) { return 2; }
  static int32_t Height(int32_t) { return 2; }
  static uint8_t* Read(int32_t) {
    auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(16, __FILE__, __LINE__, false));
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i);
    return block;
  }
  static void Write(int32_t, const uint8_t* p) {
    ++writes;
    pixels.assign(p, p + 16);
  }
};

TEST(IBuffer, SurfaceExchangeStaysInsideTheBlock) {
  const BufferSurfaceHooks saved = g_BufferSurfaceHooks;
  g_BufferSurfaceHooks = {FakeSurface::Exists, FakeSurface::Width, FakeSurface::Height, FakeSurface::Read, FakeSurface::Write};
  FakeSurface::writes = 0;
  Buffer_Standard b(20, kBufferFixed, 1);
  b.Seek(kBufferSeekStart, 4);
  b.GetSurface(1);
  EXPECT_EQ(b.pos, 20);
  EXPECT_EQ(b.data[4], 0);
  EXPECT_EQ(b.data[19], 15);
  Buffer_Standard small(12, kBufferFixed, 1);
  small.GetSurface(1);  // the second row does not fit
  EXPECT_EQ(small.pos, 8);
  b.SetSurface(2, 0);   // no such surface
  b.SetSurface(1, -4);  // before the block
  b.SetSurface(1, 5);   // past its end
  EXPECT_EQ(FakeSurface::writes, 0);
  b.SetSurface(1, 4);
  EXPECT_EQ(FakeSurface::writes, 1);
  EXPECT_EQ(FakeSurface::pixels[15], 15);
  g_BufferSurfaceHooks = saved;
}

// ---- The handle table ----

TEST(BufferTable, HandlesAreReusedLowestFirstAndTheTableDoubles) {
  Buffer_Fini();
  EXPECT_EQ(BufferCreate(4, kBufferFixed, 1), 0);
  BufferDeleteAt(0);
  EXPECT_EQ(BufferGet(0), nullptr);
  EXPECT_EQ(BufferCreate(4, kBufferFixed, 1), 0);
  int32_t capacity = 0;
  for (int32_t i = 1; i < 32; ++i) ASSERT_EQ(BufferCreate(1, kBufferFast, 1), i);
  EXPECT_EQ(Buffer_CountLive(&capacity), 32);
  EXPECT_EQ(capacity, 32);
  EXPECT_EQ(BufferCreate(1, kBufferWrap, 1), 32);
  Buffer_CountLive(&capacity);
  EXPECT_EQ(capacity, 64);
  EXPECT_NE(dynamic_cast<Buffer_Fast*>(BufferGet(5)), nullptr);
  EXPECT_EQ(BufferGet(64), nullptr);
  EXPECT_EQ(BufferGet(-1), nullptr);
  // A block made elsewhere becomes the buffer's own, every byte in use.
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(3, __FILE__, __LINE__, false));
  std::memcpy(block, "xyz", 3);
  const int32_t h = BufferCreateFromData(block, 3, true, kBufferGrow, 1);
  ASSERT_NE(BufferGet(h), nullptr);
  EXPECT_EQ(BufferGet(h)->used, 3);
  EXPECT_EQ(BufferGet(h)->data, block);
  Buffer_Fini();
  EXPECT_EQ(Buffer_CountLive(&capacity), 0);
}

// Pending users (an asynchronous load, a sound playing from the block) keep the block: neither
// buffer_delete nor buffer_resize may free it under them.
TEST(BufferTable, PendingUsersBlockDeleteAndResize) {
  CodeClearBuiltins();
  Buffer_RegisterBuiltins();
  auto call = [](const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result;
    RValue_SetUndefined(&result);
    if (BuiltinFunctionEntry* e = CodeBuiltinEntry(id)) {
      e->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    }
    return result;
  };
  Buffer_Fini();
  const int32_t h = BufferCreate(8, kBufferGrow, 1);
  IBuffer* b = BufferGet(h);
  const uint8_t* block = b->data;
  b->refCount = 1;
  g_SuppressErrors = true;
  g_ErrorRaised = false;
  call("buffer_resize", {Real(h), Real(64)});
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(b->data, block);
  EXPECT_EQ(b->size, 8);
  g_ErrorRaised = false;
  call("buffer_delete", {Real(h)});
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(BufferGet(h), b);
  b->refCount = 0;
  g_ErrorRaised = false;
  call("buffer_resize", {Real(h), Real(64)});
  EXPECT_FALSE(g_ErrorRaised);
  EXPECT_EQ(b->size, 64);
  call("buffer_delete", {Real(h)});
  EXPECT_EQ(BufferGet(h), nullptr);
  g_SuppressErrors = false;
  CodeClearBuiltins();
}

}  // namespace

}  // namespace ibuffer_test

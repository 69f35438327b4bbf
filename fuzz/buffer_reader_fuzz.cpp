// libFuzzer entry point for the byte buffer. The input's first bytes choose a buffer (type,
// alignment, size) and how a file is loaded into it; the file is the next part of the input.
// The loaded bytes are then read back through every value type, and the rest of the input is a
// stream of operations (typed writes, reads, seeks, peeks, pokes, resizes, fills, copies,
// digests, Base64 and zlib) on that buffer and a second one. No operation may read or write
// outside a block, loop without end or leak; sizes stay small so a run stays fast.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "data/buffer_block_ops.h"
#include "data/ibuffer.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// Reads the input a byte or a little-endian word at a time; zeros once it runs out.
struct Input {
  const uint8_t* p;
  size_t left;
  uint8_t U8() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  int32_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
    return static_cast<int32_t>(v);
  }
};

std::unique_ptr<IBuffer> MakeBuffer(int32_t type, int32_t size, int32_t alignment) {
  if (type == kBufferFast) return std::make_unique<Buffer_Fast>(size, type, alignment);
  return std::make_unique<Buffer_Standard>(size, type, alignment);
}

void Drop(RValue* v) { RValue_Free(v); }

// Every value type read from the start until the position leaves the block (bounded).
void ReadEverything(IBuffer* b) {
  for (int32_t type = 0; type <= 14; ++type) {
    b->Seek(kBufferSeekStart, 0);
    for (int32_t i = 0; i < 64 && b->pos <= b->size; ++i) {
      RValue v;
      RValue_SetUndefined(&v);
      const BufferStatus s = b->Read(type, &v);
      Drop(&v);
      if (s != BufferStatus::kOk) break;
    }
  }
  char* text = BufferReadString(b);
  MemoryManager::Free(text);
}

void Operate(Input& in, IBuffer* a, IBuffer* other) {
  const uint8_t op = in.U8();
  const int32_t type = in.U8() % 15;
  RValue value;
  if (in.U8() & 1) {
    RValueSetString(&value, "fuzz\x01text");
  } else {
    RValue_SetReal(&value, static_cast<double>(in.I32()) / 3.0);
  }
  RValue out;
  RValue_SetUndefined(&out);
  switch (op % 16) {
    case 0: a->Write(type, &value); break;
    case 1: a->Read(type, &out); break;
    case 2: a->Seek(in.U8() % 4, in.I32()); break;
    case 3: a->Peek(in.I32(), type, &out); break;
    case 4: a->Poke(in.I32(), type, &value); break;
    case 5: a->Resize(in.I16() & 0x1FFF); break;
    case 6: a->Fill(in.I16(), in.I16(), type, &value, -1, in.U8() & 1); break;
    case 7: a->CopyTo(in.I32(), in.I16(), other, in.I32()); break;
    case 8: a->MD5(&out, in.I32(), in.I16()); break;
    case 9: a->SHA1(&out, in.I32(), in.I16()); break;
    case 10: a->CRC32(&out, in.I32(), in.I16()); break;
    case 11: {
      a->Base64Encode(&out, in.I16(), in.I16());
      if (out.Kind() == kKindString && out.pRefString != nullptr) {
        other->Base64Decode(out.pRefString->text, in.I16(), in.I16());
      }
      break;
    }
    case 12: {
      int32_t n = 0;
      uint8_t* packed = a->Compress(in.I16(), in.I16(), &n);
      if (packed != nullptr) {
        Buffer_Standard z(packed, n, kBufferFixed, 1, true);
        z.used = n;
        uint8_t* back = z.Decompress(&n);
        MemoryManager::Free(back);
      }
      break;
    }
    case 13: {
      int32_t n = 0;
      MemoryManager::Free(a->Decompress(&n));
      break;
    }
    case 14: {
      uint8_t bytes[64];
      const int32_t count = in.U8() % 65;
      if (in.U8() & 1) {
        BufferReadBytes(a, bytes, 1, count);
      } else {
        std::memset(bytes, 0x5A, sizeof bytes);
        BufferWriteBytes(a, bytes, 1, count);
      }
      break;
    }
    default: {
      uint8_t bytes[32];
      std::memset(bytes, 0xA5, sizeof bytes);
      a->WriteArray(type, bytes, in.U8() % 33);
      break;
    }
  }
  Drop(&out);
  Drop(&value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pRuntimeConsole = &quiet;
  g_pOutputConsole = &quiet;
  // A value of the wrong kind for a number type is reported by the argument accessors; here the
  // report only sets a flag, so the run goes on with the accessor's default.
  g_SuppressErrors = true;
  static std::string root = [] {
    char pattern[] = "/tmp/buffer_reader_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  Sandbox_SetSaveDirectory((root + "/save").c_str());
  Sandbox_SetGameDirectory(root.c_str());
  Input in{data, size};
  const int32_t type = in.U8() % 5;
  const int32_t alignment = in.U8() % 9;
  const int32_t bufferSize = in.U8() * 4;
  const int32_t srcOffset = in.I16();
  const int32_t srcSize = in.I16();
  const int32_t destOffset = in.I16();
  const size_t fileBytes = std::min<size_t>(in.left, in.U8() * 8u);
  const std::string file = root + "/in.bin";
  FILE* f = fopen(file.c_str(), "wb");
  if (f == nullptr) return 0;
  if (fileBytes > 0) fwrite(in.p, 1, fileBytes, f);
  fclose(f);
  in.p += fileBytes;
  in.left -= fileBytes;

  std::unique_ptr<IBuffer> b = MakeBuffer(type, bufferSize, alignment);
  std::unique_ptr<IBuffer> other = MakeBuffer(in.U8() % 5, in.U8(), in.U8() % 9);
  b->Load("in.bin", srcOffset, srcSize, destOffset);
  ReadEverything(b.get());
  for (int32_t i = 0; i < 256 && in.left > 0; ++i) Operate(in, i % 3 == 2 ? other.get() : b.get(), i % 3 == 2 ? b.get() : other.get());
  ReadEverything(b.get());
  if (b->used < 0 || b->used > b->size || other->used < 0 || other->used > other->size) __builtin_trap();
  return 0;
}

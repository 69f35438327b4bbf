// The buffer_* built-ins: short handlers over the buffer table and IBuffer's operations. A bad
// handle is reported as "Illegal Buffer Index %d" unless a handler says otherwise; every
// argument is checked before anything changes. Operations that touch files answer 0 when they
// worked and -1 when they did not, as the other buffer operations do.
#include "data/buffer_builtins.h"

#include <cstdlib>
#include <iterator>

#include "data/buffer_table.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// The buffer named by argument 'index', or null after reporting it (result left as it is).
IBuffer* ArgBuffer(int32_t argc, RValue* args, int32_t index) {
  const int32_t handle = ArgGetInt32(argc, args, index);
  IBuffer* b = BufferGet(handle);
  if (b == nullptr) ReportError("Illegal Buffer Index %d", handle);
  return b;
}

// The buffer a value names, without any report: only reals, strings, int32, int64, bools and refs
// can name one.
IBuffer* QuietBuffer(int32_t argc, RValue* args) {
  if (argc < 1) return nullptr;
  const RValue* v = &args[0];
  int64_t handle = -1;
  switch (v->Kind()) {
    case kKindReal:
    case kKindBool:
      // Written as a negated test so that NaN fails as well. The fraction is then dropped, so 2.9
      // names buffer 2.
      if (!(v->val >= 0.0 && v->val < 2147483648.0)) return nullptr;
      handle = static_cast<int64_t>(v->val);
      break;
    case kKindInt32:
    case kKindRef: handle = v->v32; break;
    case kKindInt64: handle = v->v64; break;
    case kKindString: {
      if (v->pRefString == nullptr || v->pRefString->text == nullptr) return nullptr;
      char* end = nullptr;
      handle = std::strtoll(v->pRefString->text, &end, 10);
      // The text must be a number to its last character: "12" names buffer 12, "12a" names none.
      if (end == v->pRefString->text || *end != '\0') return nullptr;
      break;
    }
    default: return nullptr;
  }
  // Done on the 64-bit value, before narrowing; otherwise 4294967299 would turn into handle 3.
  if (handle < 0 || handle > INT32_MAX) return nullptr;
  return BufferGet(static_cast<int32_t>(handle));
}

// The script sees the status as the plain number of its enum value.
void SetStatus(RValue& result, BufferStatus status) {
  RValue_SetReal(&result, static_cast<double>(static_cast<int32_t>(status)));
}

// Stores a buffer made by a built-in in a new slot, or gives -1.
void ReturnNewBuffer(RValue& result, std::unique_ptr<IBuffer> buffer) {
  // Ownership moves to the table, so the caller's pointer is empty afterwards.
  RValue_SetReal(&result, BufferTable_Add(std::move(buffer)));
}

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Set first, so that each refusal below can simply return and the script gets -1.
  RValue_SetReal(&result, -1.0);
  const int32_t size = ArgGetInt32(argc, args, 0);
  const int32_t type = ArgGetInt32(argc, args, 1);
  const int32_t alignment = ArgGetInt32(argc, args, 2);
  // Zero is allowed, as a buffer may start empty. The type is not checked here but goes to
  // BufferCreate as given.
  if (size < 0 || size > kBufferMaxSize) {
    ReportError("buffer_create: Illegal size %d", size);
    return;
  }
  if (alignment < 1 || alignment > 1024) {
    ReportError("buffer_create: Illegal alignment size %d", alignment);
    return;
  }
  RValue_SetReal(&result, BufferCreate(size, type, alignment));
}

void F_BufferDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t handle = ArgGetInt32(argc, args, 0);
  IBuffer* b = BufferGet(handle);
  // A handle that names no buffer is passed over in silence, unlike in the handlers that use
  // ArgBuffer, so deleting twice reports nothing.
  if (b == nullptr) return;
  // Others count on the object while this is raised; a pending asynchronous load, for one, holds a
  // count until its event.
  if (b->refCount > 0) {
    ReportError("Cannot delete buffer, it's in use by %d others", b->refCount);
    return;
  }
  BufferDeleteAt(handle);
}

void F_BufferWrite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // The script gets the status of the write; -1 from above remains only for a bad handle.
  SetStatus(result, b->Write(ArgGetInt32(argc, args, 1), ArgGet(argc, args, 2)));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  const BufferStatus status = b->Read(ArgGetInt32(argc, args, 1), &result);
  // A failed read that left -3 in the result becomes 0 with an error; after any other failure the
  // result stays as Read left it. The status is tested too, so a stored value of -3 that was read
  // properly is returned unchanged.
  if (status != BufferStatus::kOk && result.Kind() == kKindReal && result.val == -3.0) {
    RValue_SetReal(&result, 0.0);
    ReportErrorText("Attempting to read from outside the buffer, returning 0");
  }
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // The arguments after the buffer are passed on in script order. No result is set, so a script
  // cannot tell from it whether the poke worked.
  b->Poke(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGet(argc, args, 3));
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // Peek writes straight into the result, and no default is set first, so a bad handle leaves the
  // result as the caller had it.
  b->Peek(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), &result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // Returns what Seek gives back, so -1 from above stands for a bad handle.
  RValue_SetReal(&result, b->Seek(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2)));
}

// 0 when the file was written, -1 (with a console line) when it was not.
void SaveRange(RValue& result, IBuffer* b, const char* name, int32_t offset, int32_t size) {
  // The range is cut to the used bytes by Save, so an offset or size that is too large shortens
  // the file rather than failing.
  if (b->Save(name, offset, size)) {
    RValue_SetReal(&result, 0.0);
    return;
  }
  g_pOutputConsole->Output("Buffer: could not save '%s'\n", name);
  RValue_SetReal(&result, -1.0);
}

void F_BufferSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // Offset 0 with size -1 means all the used bytes, not the whole allocated block.
  SaveRange(result, b, ArgGetString(argc, args, 1), 0, -1);
}

void F_BufferSaveExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  SaveRange(result, b, ArgGetString(argc, args, 1), ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const char* name = ArgGetString(argc, args, 0);
  // Loaded before it gets a slot: if the file cannot be read, the pointer frees the buffer and the
  // table is never touched. An empty file counts as read and still gives a buffer.
  auto b = std::make_unique<Buffer_Standard>();
  if (!b->Load(name, 0, -1, 0)) {
    g_pOutputConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
    return;
  }
  ReturnNewBuffer(result, std::move(b));
}

void F_BufferLoadExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // Reads the whole file from its start; the third argument is the position in the buffer. The
  // answer is 0 even if a fixed buffer had no room at that offset, because Load counts that as
  // success.
  const bool loaded = b->Load(ArgGetString(argc, args, 1), 0, -1, ArgGetInt32(argc, args, 2));
  RValue_SetReal(&result, loaded ? 0.0 : -1.0);
}

void F_BufferLoadPartial(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // The script's order is offset in the file, size, then offset in the buffer, which is also the
  // order Load takes.
  const bool loaded = b->Load(ArgGetString(argc, args, 1), ArgGetInt32(argc, args, 2),
                              ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4));
  RValue_SetReal(&result, loaded ? 0.0 : -1.0);
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  const int32_t source = ArgGetInt32(argc, args, 0);
  const int32_t dest = ArgGetInt32(argc, args, 3);
  // Both handles are looked up before either is reported; if both are bad, only the source is
  // named.
  IBuffer* s = BufferGet(source);
  IBuffer* d = BufferGet(dest);
  if (s == nullptr) {
    ReportError("Illegal Source Buffer Index %d", source);
    return;
  }
  if (d == nullptr) {
    ReportError("Illegal Destination Buffer Index %d", dest);
    return;
  }
  // Compares the objects after lookup. CopyTo has no such test of its own, so it has to be made
  // here.
  if (s == d) {
    ReportErrorText("Source and Destination buffers can't be the same");
    return;
  }
  // The destination handle sits between the source range and the destination offset in the
  // script's call, hence the jump from argument 2 to 4.
  s->CopyTo(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), d, ArgGetInt32(argc, args, 4));
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Uses the lookup that does not report, since asking about a buffer that is gone is a normal
  // question and must not raise an error.
  RValue_SetBool(&result, QuietBuffer(argc, args) != nullptr);
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = QuietBuffer(argc, args);
  // An unknown buffer gives -1 without an error, as it does for the alignment.
  RValue_SetReal(&result, b != nullptr ? b->type : -1);
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = QuietBuffer(argc, args);
  RValue_SetReal(&result, b != nullptr ? b->alignment : -1);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // The script passes offset, type, value, size, while Fill takes the size second. Gaps left by
  // the alignment are filled with zeros, and a negative size fills the whole block, or from the
  // offset to its end if the buffer does not wrap.
  b->Fill(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 2),
          ArgGet(argc, args, 3), -1, true);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  // The allocated size, which may be larger than the number of bytes used.
  if (b != nullptr) RValue_SetReal(&result, b->size);
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b != nullptr) RValue_SetReal(&result, b->pos);
}

// A negative or too large size is refused; so is any resize while others still read the block
// (a buffer sound plays from it in place).
void F_BufferResize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  const int32_t size = ArgGetInt32(argc, args, 1);
  // Checked before the use count, so an illegal size is reported as such even for a buffer in use.
  if (size < 0 || size > kBufferMaxSize) {
    ReportError("buffer_resize: Illegal size %d", size);
    return;
  }
  if (b->refCount > 0) {
    ReportError("Cannot resize buffer, it's in use by %d others", b->refCount);
    return;
  }
  b->Resize(size);
}

void F_BufferMd5(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  // The result is written by MD5 itself. After a bad handle, or for a buffer of size 0, it keeps
  // what it held; the same goes for the SHA-1 and CRC-32 handlers.
  if (b != nullptr) b->MD5(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_BufferSha1(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b != nullptr) b->SHA1(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_BufferCrc32(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b != nullptr) b->CRC32(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  // A buffer with nothing used gives an empty string here, where the digests would leave the
  // result alone.
  if (b != nullptr) b->Base64Encode(&result, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  auto b = std::make_unique<Buffer_Standard>();
  // Text that decodes to no bytes fails, and the new buffer is freed without having taken a slot.
  if (!b->Base64Decode(ArgGetString(argc, args, 0), 0, -1)) return;
  ReturnNewBuffer(result, std::move(b));
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  // Decodes into an existing buffer at the given offset. The range rules of BufferCopyInto apply:
  // a buffer_grow one grows, a wrap one continues at 0, others cut the bytes at their end.
  if (b != nullptr) b->Base64Decode(ArgGetString(argc, args, 1), ArgGetInt32(argc, args, 2), -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Takes a type, not a buffer, so there is no handle to check.
  RValue_SetReal(&result, Buffer_SizeOfType(ArgGetInt32(argc, args, 0)));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  // This is the block itself, not a copy, and the use count is not raised. The address is good
  // only as long as the buffer keeps this block, so it must not be kept across a resize or delete.
  result.ptr = b->data;
  result.flags = 0;
  result.kind = kKindPtr;
}

void F_BufferSetUsedSize(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IBuffer* b = ArgBuffer(argc, args, 0);
  if (b == nullptr) return;
  const int32_t size = ArgGetInt32(argc, args, 1);
  // Only negative sizes are refused here; the size is not compared with the block before it is
  // passed on.
  if (size < 0) {
    ReportError("Illegal size passed to buffer_set_used_size %d", size);
    return;
  }
  b->RaiseUsed(size);
}

// A new buffer over a block just made from 'source', of the source's type and alignment.
void ReturnBlockBuffer(RValue& result, const IBuffer* source, uint8_t* block, int32_t size) {
  RValue_SetReal(&result, -1.0);
  // Null is how Compress and Decompress tell that they failed, and -1 is then the script's only
  // sign of it.
  if (block == nullptr) return;
  // The size is that of the new block exactly, while type and alignment follow the source:
  // compressing a wrap buffer gives another wrap buffer.
  RValue_SetReal(&result, BufferCreateFromData(block, size, true, source->type, source->alignment));
}

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  // Looks the handle up directly instead of through ArgBuffer, so that the error can name the
  // function.
  IBuffer* b = BufferGet(ArgGetInt32(argc, args, 0));
  if (b == nullptr) {
    ReportErrorText("Error in buffer_compress(): Illegal Buffer Index");
    return;
  }
  int32_t size = 0;
  // A range with no used bytes gives null as well, so compressing an empty buffer returns -1.
  uint8_t* block = b->Compress(ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), &size);
  ReturnBlockBuffer(result, b, block, size);
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  IBuffer* b = BufferGet(ArgGetInt32(argc, args, 0));
  if (b == nullptr) {
    ReportErrorText("Error in buffer_decompress(): Illegal Buffer Index");
    return;
  }
  int32_t size = 0;
  // Takes no range: the compressed stream is expected to start at byte 0 and is read from the used
  // bytes only.
  uint8_t* block = b->Decompress(&size);
  ReturnBlockBuffer(result, b, block, size);
}

// The number in each row is the argument count and must cover the highest index its handler reads:
// buffer_load_partial reads arguments 0 to 4, so it has 5.
constexpr BuiltinDef kBufferBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMd5, 3},
    {"buffer_sha1", F_BufferSha1, 3},
    {"buffer_crc32", F_BufferCrc32, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_set_used_size", F_BufferSetUsedSize, 2},
    {"buffer_compress", F_BufferCompress, 3},
    {"buffer_decompress", F_BufferDecompress, 1},
};

}  // namespace

// The count is taken from the array itself, so a new row needs no other change here.
void Buffer_RegisterBuiltins() { CodeRegisterBuiltins(kBufferBuiltins, std::size(kBufferBuiltins)); }

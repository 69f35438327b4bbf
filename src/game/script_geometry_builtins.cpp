// The vertex buffers made from byte buffers, and the registration of the vertex format, vertex
// buffer and shader groups. A copy never reads outside the byte buffer or writes outside the new
// vertex buffer: sizes are computed in 64 bits and refused past the 32-bit range.
#include "game/script_geometry_builtins.h"

#include <cstring>
#include <iterator>

#include "data/buffer_table.h"
#include "data/ibuffer.h"
#include "draw/shader_table.h"
#include "draw/vertex_buffer.h"
#include "draw/vertex_format_table.h"
#include "render/vertex_format.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

constexpr uint32_t kMinBufferBytes = 256;

// A finished vertex buffer of 'format' holding 'count' vertices in its first bytes.
void FinishFromBytes(VertexBuffer* vb, const VertexFormat* f, uint32_t count, uint32_t bytes) {
  vb->vertexCount = count;
  vb->writeOffset = bytes;
  vb->format = f->id;
  vb->buildingFormat = -1;
  vb->elementCount = static_cast<uint32_t>(f->elements.size());
}

// The byte buffer and format of arguments 0 and 1, or false after the message with 'prefix'.
bool SourceArgs(const char* prefix, int32_t argc, const RValue* args, IBuffer** buffer,
                const VertexFormat** format) {
  *buffer = BufferGet(ArgGetInt32(argc, args, 0));
  if (*buffer == nullptr || (*buffer)->Data() == nullptr) {
    ReportError("%s: specified buffer doesn't exists", prefix);
    return false;
  }
  *format = VertexFormatFind(ArgGetInt32(argc, args, 1));
  if (*format == nullptr) {
    ReportError("%s: specified vertex format doesn't exist", prefix);
    return false;
  }
  return true;
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int32_t argc,
                                    RValue* args) {
  constexpr const char* kName = "vertex_create_buffer_from_buffer";
  RValue_SetReal(&result, -1.0);
  if (argc != 2) {
    ReportError("%s: Illegal argument count", kName);
    return;
  }
  IBuffer* src = nullptr;
  const VertexFormat* f = nullptr;
  if (!SourceArgs(kName, argc, args, &src, &f)) return;
  const uint32_t used = static_cast<uint32_t>(src->Size() > 0 ? src->Size() : 0);
  const int32_t index = VertexBuffer_Create(used > kMinBufferBytes ? used : kMinBufferBytes);
  VertexBuffer* vb = VertexBufferGet(index);
  if (vb == nullptr) {
    ReportError("%s: could not create vertex buffer", kName);
    return;
  }
  if (used > 0) std::memcpy(vb->data.data(), src->Data(), used);
  const uint32_t stride = static_cast<uint32_t>(f->stride);
  FinishFromBytes(vb, f, stride > 0 ? used / stride : 0, used);
  RValue_SetReal(&result, index);
}

// count x stride bytes from 'offset', wrapping in a wrap buffer and clipped (left zero)
// otherwise. Counts, offsets and sizes outside the 32-bit range are refused.
void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int32_t argc,
                                       RValue* args) {
  constexpr const char* kName = "vertex_create_buffer_from_buffer_ext";
  RValue_SetReal(&result, -1.0);
  if (argc != 4) {
    ReportError("%s: Illegal argument count", kName);
    return;
  }
  IBuffer* src = nullptr;
  const VertexFormat* f = nullptr;
  if (!SourceArgs(kName, argc, args, &src, &f)) return;
  const double offsetArg = ArgGetReal(argc, args, 2);
  const double countArg = ArgGetReal(argc, args, 3);
  const uint64_t stride = static_cast<uint64_t>(f->stride);
  const bool inRange = offsetArg >= 0.0 && offsetArg <= INT32_MAX && countArg >= 0.0 &&
                       countArg <= UINT32_MAX;
  const uint64_t count = inRange ? static_cast<uint64_t>(countArg) : 0;
  const uint64_t bytes = count * stride;
  if (!inRange || bytes > INT32_MAX) {
    ReportError("%s: could not create vertex buffer", kName);
    return;
  }
  const int32_t index = VertexBuffer_Create(static_cast<uint32_t>(bytes));
  VertexBuffer* vb = VertexBufferGet(index);
  if (vb == nullptr) {
    ReportError("%s: could not create vertex buffer", kName);
    return;
  }
  const uint64_t size = static_cast<uint64_t>(src->size > 0 ? src->size : 0);
  uint64_t from = static_cast<uint64_t>(offsetArg);
  const bool wrap = src->type == kBufferWrap && size > 0;
  for (uint64_t done = 0; done < bytes;) {
    if (wrap) from %= size;
    if (from >= size) break;
    const uint64_t take = std::min(bytes - done, size - from);
    std::memcpy(vb->data.data() + done, src->Data() + from, take);
    done += take;
    from += take;
  }
  FinishFromBytes(vb, f, static_cast<uint32_t>(count), static_cast<uint32_t>(bytes));
  RValue_SetReal(&result, index);
}

constexpr BuiltinDef kFromBufferDefs[] = {
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4},
};

}  // namespace

void ScriptGeometry_RegisterBuiltins() {
  VertexFormat_RegisterBuiltins();
  VertexBuffer_RegisterBuiltins();
  CodeRegisterBuiltins(kFromBufferDefs, std::size(kFromBufferDefs));
  Shader_RegisterBuiltins();
}

// The vertex buffer built-ins. The verifying writers check the call, the buffer and the format,
// then place each value at the offset of the first matching element not yet written in this
// vertex; the fast writers (release mode) append values in arrival order and check only what
// keeps every write inside the buffer's block.
#include <cmath>
#include <cstring>
#include <iterator>

#include "draw/shader_table.h"
#include "draw/texture_value.h"
#include "draw/vertex_buffer.h"
#include "draw/vertex_format_table.h"
#include "platform/console.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/release_mode.h"

namespace {

// Script calls become VertexValues through small maker functions, and either VerifyingWrite or
// FastWrite stores them in the buffer. A script calls vertex_begin, writes its values, calls
// vertex_end and then submits or freezes; 'buildingFormat' and 'format' on the buffer record which
// stage it has reached. The verifying path tracks a vertex by element bits, the fast path by a
// count of values. Two tables list the built-ins: one registers them all in verifying form, the
// other lets Vertex_RegisterWriters swap the writers, submit and freeze by name.
constexpr uint32_t kDefaultBufferBytes = 32768;
// A smaller size asked for by vertex_create_buffer_ext is raised to this.
constexpr uint32_t kMinBufferBytes = 256;

// One value as written: its element usage (0: any usage), type and bytes.
struct VertexValue {
  int32_t usage = 0;
  // For 1 to 4 this is also the number of floats; 5 is a packed colour word and 6 is four packed
  // bytes. It has to equal the element's type in the format for a verifying write to match.
  int32_t type = 0;
  uint32_t size = 0;
  // Sized for the largest value, four floats of 4 bytes; only the first 'size' bytes are copied to
  // the buffer.
  uint8_t bytes[16] = {};
};

// The type doubles as the float count, so type 3 reads arguments 1 to 3 and gives 12 bytes.
// Argument 0 is skipped because it is the buffer handle.
VertexValue Floats(int32_t usage, int32_t type, int32_t argc, const RValue* args) {
  VertexValue v{usage, type, static_cast<uint32_t>(4 * type)};
  for (int32_t i = 0; i < type; ++i) {
    const float f = ArgGetFloat(argc, args, i + 1);
    std::memcpy(v.bytes + 4 * i, &f, 4);
  }
  return v;
}

VertexValue Word(int32_t usage, int32_t type, uint32_t word) {
  VertexValue v{usage, type, 4};
  std::memcpy(v.bytes, &word, 4);
  return v;
}

// colour AND 0xFFFFFF with the alpha byte truncate(alpha x 255), clamped to 0..255, on top.
uint32_t ColourWord(uint32_t colour, double alpha) {
  const double a = std::trunc(alpha * 255.0);
  // The negated test also sends NaN to 0, and the upper limit is tested before the cast, because
  // casting a double outside the integer's range is undefined. An alpha of 0.5 gives 127.5, cut to
  // 127, so the top byte is 0x7F.
  const uint32_t byte = !(a > 0.0) ? 0u : a >= 255.0 ? 255u : static_cast<uint32_t>(a);
  return (colour & 0xFFFFFFu) | (byte << 24);
}

VertexValue Bytes4(int32_t argc, const RValue* args) {
  uint32_t word = 0;
  // Argument 1 lands in the lowest byte: 1, 2, 3, 4 pack to 0x04030201. Each argument keeps only
  // its low 8 bits, so 256 becomes 0. Usage 0 lets the value match an element of type 6 whatever
  // its usage.
  for (int32_t i = 0; i < 4; ++i) word |= (ArgGetUInt32(argc, args, i + 1) & 0xFFu) << (8 * i);
  return Word(0, 6, word);
}

// The writable buffer of argument 0, or null.
VertexBuffer* WritableBuffer(int32_t argc, const RValue* args) {
  // A bad handle and a frozen buffer both give null, so callers report them with the same error.
  VertexBuffer* vb = VertexBufferGet(ArgGetInt32(argc, args, 0));
  return vb != nullptr && !vb->frozen ? vb : nullptr;
}

// The verifying write of one value. 'warnName' names the built-in in the out-of-order warning
// (float and byte writers give none and print none).
void VerifyingWrite(RValue& result, int32_t argc, const RValue* args, int32_t registered,
                    const char* warnName, const VertexValue& value) {
  // Set first so that every early return below leaves a defined result.
  RValue_SetReal(&result, 0.0);
  if (argc != registered) {
    ReportErrorText("VERTEX BUILDER: Illegal argument count");
    return;
  }
  VertexBuffer* vb = WritableBuffer(argc, args);
  if (vb == nullptr) {
    ReportErrorText("VERTEX BUILDER: Illegal vertex buffer specified.");
    return;
  }
  if (vb->buildingFormat == -1) {
    ReportErrorText("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    return;
  }
  const VertexFormat* f = VertexFormatFind(vb->buildingFormat);
  if (f == nullptr) {
    ReportErrorText("VERTEX BUILDER: vertex format invalid\n\n");
    return;
  }
  // Picks the first element of the right type and usage whose bit is still clear. With two texture
  // coordinates of two floats in the format, the first vertex_texcoord of a vertex fills the first
  // and the second call fills the second; a third before the vertex is complete finds no match.
  const VertexFormatElement* match = nullptr;
  bool anyOfType = false;
  for (const VertexFormatElement& e : f->elements) {
    if (e.type != value.type || (value.usage != 0 && e.usage != value.usage)) continue;
    // Set before the bit is tested, so a failed search can tell an element that is already written
    // from one the format does not have.
    anyOfType = true;
    if ((vb->writtenMask & e.bit) == 0) {
      match = &e;
      break;
    }
  }
  if (match == nullptr) {
    ReportErrorText(anyOfType
                        ? "VERTEX BUILDER: element already written, must write the whole vertex "
                          "first\n\n"
                        : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return;
  }
  const uint32_t stride = static_cast<uint32_t>(f->stride);
  // Room for the whole vertex is made at its first value, so later values of the same vertex need
  // no check. If the block cannot grow, the value is dropped before any bit is set and the vertex
  // remains unstarted.
  if (vb->writtenMask == 0 && !VertexBuffer_Reserve(vb, stride)) return;
  vb->writtenMask |= match->bit;
  if (warnName != nullptr) {
    // Prints one line for each lower element bit still clear. If a vertex has bits 1, 2 and 4 and
    // the first write is for bit 4, two warnings appear. The value is stored all the same.
    for (uint32_t bit = 1; bit < match->bit; bit <<= 1) {
      if ((vb->writtenMask & bit) != 0) continue;
      g_pOutputConsole->Output(
          "warning - %s - vertex buffer is being filled out of order, should be filled in same "
          "order as format declaration\n",
          warnName);
    }
  }
  // The address is computed only now because the reserve above may have moved the block.
  std::memcpy(vb->data.data() + vb->writeOffset + match->offset, value.bytes, value.size);
  // The offset moves by a whole stride only when every element bit is set. Until then it stays at
  // the start of the vertex, which is what the element offsets are measured from.
  if (vb->writtenMask == f->elementMask) {
    vb->writtenMask = 0;
    vb->writeOffset += stride;
    vb->vertexCount += 1;
  }
}

// The fast write: appended at the write offset. A bad or frozen buffer, or one not being
// written, is left alone, so no write leaves the block.
void FastWrite(int32_t argc, const RValue* args, const VertexValue& value) {
  VertexBuffer* vb = WritableBuffer(argc, args);
  if (vb == nullptr || vb->buildingFormat == -1) return;
  const VertexFormat* f = VertexFormatFind(vb->buildingFormat);
  // Reserves the larger of the stride and the value, so the copy fits even when the format is no
  // longer found or the value is wider than its stride. The reserve is repeated for each value, so
  // the block may grow slightly before it is full.
  const uint32_t stride = f != nullptr && static_cast<uint32_t>(f->stride) > value.size
                              ? static_cast<uint32_t>(f->stride)
                              : value.size;
  if (!VertexBuffer_Reserve(vb, stride)) return;
  std::memcpy(vb->data.data() + vb->writeOffset, value.bytes, value.size);
  vb->writeOffset += value.size;
  // A vertex is counted by the number of values, not by their bytes or kinds. With a format of
  // position and colour 'elementCount' is 2, so every second write completes a vertex. The script
  // must therefore write its values in the format's order.
  if (++vb->elementCounter >= vb->elementCount) {
    vb->vertexCount += 1;
    vb->elementCounter = 0;
  }
}

// Each writer exists in both forms from one value maker.

VertexValue PositionValue(int32_t argc, const RValue* args) { return Floats(1, 2, argc, args); }
VertexValue Position3dValue(int32_t argc, const RValue* args) { return Floats(1, 3, argc, args); }
VertexValue ColourValue(int32_t argc, const RValue* args) {
  // Usage 2 and type 5 are shared with ArgbValue, so vertex_colour and vertex_argb fill the same
  // kind of element. Here the top byte of the colour argument is discarded and replaced by the
  // alpha argument.
  return Word(2, 5, ColourWord(ArgGetUInt32(argc, args, 1), ArgGetReal(argc, args, 2)));
}
VertexValue ArgbValue(int32_t argc, const RValue* args) {
  // The word is stored unchanged, with the alpha already in its top byte.
  return Word(2, 5, ArgGetUInt32(argc, args, 1));
}
VertexValue TexcoordValue(int32_t argc, const RValue* args) { return Floats(4, 2, argc, args); }
VertexValue NormalValue(int32_t argc, const RValue* args) { return Floats(3, 3, argc, args); }
// With usage 0, this and the three makers below match by float count alone. A vertex_float3, for
// example, can fill a position or a normal of three floats, whichever comes first unwritten.
VertexValue Float1Value(int32_t argc, const RValue* args) { return Floats(0, 1, argc, args); }
VertexValue Float2Value(int32_t argc, const RValue* args) { return Floats(0, 2, argc, args); }
VertexValue Float3Value(int32_t argc, const RValue* args) { return Floats(0, 3, argc, args); }
VertexValue Float4Value(int32_t argc, const RValue* args) { return Floats(0, 4, argc, args); }
VertexValue Ubyte4Value(int32_t argc, const RValue* args) { return Bytes4(argc, args); }

using ValueMaker = VertexValue (*)(int32_t, const RValue*);

// 'kArgc' counts the buffer handle too, so vertex_position has 3: buffer, x and y. The maker runs
// before VerifyingWrite compares the count, which is why the makers pass 'argc' on to the argument
// getters.
template <int32_t kArgc, ValueMaker kMake, const char* kWarnName>
void F_Verified(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  VerifyingWrite(result, argc, args, kArgc, kWarnName, kMake(argc, args));
}
// Neither checks the argument count nor touches the result.
template <ValueMaker kMake>
void F_Fast(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  FastWrite(argc, args, kMake(argc, args));
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char kPositionName[] = "vertex_position";
constexpr char kPosition3dName[] = "vertex_position_3d";
// Both spellings of the built-in use this name, so a warning from vertex_color also reads
// vertex_colour.
constexpr char kColourName[] = "vertex_colour";
constexpr char kArgbName[] = "vertex_argb";
constexpr char kTexcoordName[] = "vertex_texcoord";
constexpr char kNormalName[] = "vertex_normal";
constexpr const char* kNoName = nullptr;

// ---- Buffers ----

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  // Stands as the result if the argument count is wrong; otherwise the new handle replaces it.
  RValue_SetReal(&result, -1.0);
  if (argc != 0) {
    ReportErrorText("vertex_create_buffer: Illegal argument count");
    return;
  }
  RValue_SetReal(&result, VertexBuffer_Create(kDefaultBufferBytes));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const uint32_t size = ArgGetUInt32(argc, args, 0);
  // A request for 100 bytes gives 256. The size is only a starting point, since writing grows the
  // block when needed.
  RValue_SetReal(&result, VertexBuffer_Create(size > kMinBufferBytes ? size : kMinBufferBytes));
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText("vertex_delete_buffer: Illegal argument count");
    return;
  }
  if (!VertexBuffer_Delete(static_cast<int32_t>(ArgGetUInt32(argc, args, 0)))) {
    ReportErrorText("vertex_delete_buffer: Invalid vertex buffer specified");
  }
}

void F_VertexBegin(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  VertexBuffer* vb = WritableBuffer(argc, args);
  if (vb == nullptr) {
    ReportErrorText("Illegal vertex buffer specified");
    return;
  }
  const VertexFormat* f = VertexFormatFind(ArgGetInt32(argc, args, 1));
  if (f == nullptr) {
    ReportErrorText("Illegal vertex format specified");
    return;
  }
  // Beginning again on a buffer that already has contents is allowed and overwrites them from the
  // first byte.
  VertexBuffer_Begin(vb, f);
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  VertexBuffer* vb = WritableBuffer(argc, args);
  if (vb == nullptr) {
    ReportErrorText("Illegal vertex buffer specified.");
    return;
  }
  // The mask is nonzero while a verifying writer has stored only part of a vertex; FastWrite keeps
  // its progress in 'elementCounter' instead.
  if (vb->writtenMask != 0) {
    ReportErrorText("Must finish writing vertex before end.");
    return;
  }
  // Handing the id over opens the buffer to submit, and clearing 'buildingFormat' closes it to the
  // writers until the next vertex_begin.
  vb->format = vb->buildingFormat;
  vb->buildingFormat = -1;
}

// The texture of a submit: a resolved one, or none (an unresolved value draws untextured).
GRTexture* SubmitTexture(int32_t argc, const RValue* args) {
  return Draw_ResolveTextureValue(ArgGet(argc, args, 2)).texture;
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 3) {
    ReportErrorText("vertex_submit: Illegal argument count");
    return;
  }
  VertexBuffer* vb = VertexBufferGet(ArgGetInt32(argc, args, 0));
  if (vb == nullptr) {
    ReportErrorText("vertex_submit: Illegal vertex buffer specified.");
    return;
  }
  // 'format' starts at -1 and takes a format id only in vertex_end.
  if (vb->format == -1) {
    ReportErrorText("vertex_submit: Must finish with vertex_end() before submitting.");
    return;
  }
  const int32_t prim = ArgGetInt32(argc, args, 1);
  // A frozen buffer cannot be drawn as a fan: VertexBuffer_Submit sends fans to the batch path,
  // and freezing has emptied the 'data' that path copies from.
  if (prim < kPrimPointList || prim > kPrimTriangleFan || (prim == kPrimTriangleFan && vb->frozen)) {
    ReportErrorText("vertex_submit: Primitive type error.");
    return;
  }
  GRTexture* texture = SubmitTexture(argc, args);
  // The format is looked up here only for buffers going through the batch; a frozen one is
  // submitted with its device buffer and needs no lookup for its stride.
  if (!vb->frozen) {
    const VertexFormat* f = VertexFormatFind(vb->format);
    if (f == nullptr) {
      ReportErrorText("vertex_submit: vertex format invalid");
      return;
    }
    // With no current shader, the format must hold both position and colour.
    if (Shader_CurrentRecord() == nullptr && !GR_VertexFormat_HasPosColour(f->usageMask)) {
      ReportErrorText(
          "vertex_submit: vertex format not supported by fixed function emulation (at a minimum "
          "you need position and colour)");
      return;
    }
  }
  VertexBuffer_Submit(vb, prim, texture);
}

// Release mode: what keeps the draw sound is kept (a buffer with finished contents and a
// primitive type the buffer allows).
void F_VertexSubmitFast(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  VertexBuffer* vb = VertexBufferGet(ArgGetInt32(argc, args, 0));
  const int32_t prim = ArgGetInt32(argc, args, 1);
  // The same buffer and primitive conditions as in F_VertexSubmit, but a failure is silent. A
  // format that is no longer found is caught inside VertexBuffer_Submit, which then draws nothing.
  if (vb == nullptr || vb->format == -1 || prim < kPrimPointList || prim > kPrimTriangleFan ||
      (prim == kPrimTriangleFan && vb->frozen)) {
    return;
  }
  VertexBuffer_Submit(vb, prim, SubmitTexture(argc, args));
}

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText("vertex_freeze: Illegal argument count");
    return;
  }
  // An already frozen buffer is not writable, so freezing it twice is reported as an illegal
  // buffer.
  VertexBuffer* vb = WritableBuffer(argc, args);
  if (vb == nullptr) {
    ReportErrorText("vertex_freeze: Illegal vertex buffer specified.");
    return;
  }
  // A frozen buffer refuses both writes and vertex_end, so freezing in the middle of building
  // would leave it with no way to be finished.
  if (vb->buildingFormat != -1) {
    ReportErrorText("vertex_freeze: must end the vertex builder first");
    return;
  }
  RValue_SetReal(&result, VertexBuffer_Freeze(vb));
}

void F_VertexFreezeFast(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  VertexBuffer* vb = WritableBuffer(argc, args);
  // Bad handles, frozen buffers and unfinished ones all return -1 without an error text.
  if (vb != nullptr && vb->buildingFormat == -1) RValue_SetReal(&result, VertexBuffer_Freeze(vb));
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  if (argc != 1) {
    ReportErrorText("vertex_get_number: Illegal argument count");
    return;
  }
  const VertexBuffer* vb = VertexBufferGet(ArgGetInt32(argc, args, 0));
  if (vb == nullptr) {
    ReportErrorText("vertex_get_number: specified vertex buffer doesn't exists");
    return;
  }
  // Counts complete vertices only, also while building, and the count survives freezing.
  RValue_SetReal(&result, vb->vertexCount);
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const VertexBuffer* vb = VertexBufferGet(ArgGetInt32(argc, args, 0));
  if (vb == nullptr) {
    ReportErrorText("Vertex Buffer index is out of range");
    return;
  }
  // This is the size of the block, not the bytes written: a new default buffer gives 32768. It
  // rises when the block grows and is kept after freezing.
  RValue_SetReal(&result, vb->capacity);
}

// 'name' is the key under which the handler is replaced. For the value writers both handlers wrap
// the same maker, so the two modes differ in checking and placement but not in the bytes produced.
struct WriterPair {
  const char* name;
  BuiltinHandler verified;
  BuiltinHandler fast;
};

// The first template number of each writer must agree with the argument count of the same name in
// kVertexBufferDefs, so a change to one table has to be repeated in the other.
constexpr WriterPair kWriters[] = {
    {"vertex_position", F_Verified<3, PositionValue, kPositionName>, F_Fast<PositionValue>},
    {"vertex_position_3d", F_Verified<4, Position3dValue, kPosition3dName>,
     F_Fast<Position3dValue>},
    {"vertex_colour", F_Verified<3, ColourValue, kColourName>, F_Fast<ColourValue>},
    {"vertex_color", F_Verified<3, ColourValue, kColourName>, F_Fast<ColourValue>},
    {"vertex_argb", F_Verified<2, ArgbValue, kArgbName>, F_Fast<ArgbValue>},
    {"vertex_texcoord", F_Verified<3, TexcoordValue, kTexcoordName>, F_Fast<TexcoordValue>},
    {"vertex_normal", F_Verified<4, NormalValue, kNormalName>, F_Fast<NormalValue>},
    {"vertex_float1", F_Verified<2, Float1Value, kNoName>, F_Fast<Float1Value>},
    {"vertex_float2", F_Verified<3, Float2Value, kNoName>, F_Fast<Float2Value>},
    {"vertex_float3", F_Verified<4, Float3Value, kNoName>, F_Fast<Float3Value>},
    {"vertex_float4", F_Verified<5, Float4Value, kNoName>, F_Fast<Float4Value>},
    {"vertex_ubyte4", F_Verified<5, Ubyte4Value, kNoName>, F_Fast<Ubyte4Value>},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitFast},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeFast},
};

// The verifying handlers are registered here, so they are in force until Vertex_RegisterWriters is
// called with false.
constexpr BuiltinDef kVertexBufferDefs[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_Verified<3, PositionValue, kPositionName>, 3},
    {"vertex_position_3d", F_Verified<4, Position3dValue, kPosition3dName>, 4},
    {"vertex_colour", F_Verified<3, ColourValue, kColourName>, 3},
    {"vertex_color", F_Verified<3, ColourValue, kColourName>, 3},
    {"vertex_argb", F_Verified<2, ArgbValue, kArgbName>, 2},
    {"vertex_texcoord", F_Verified<3, TexcoordValue, kTexcoordName>, 3},
    {"vertex_normal", F_Verified<4, NormalValue, kNormalName>, 4},
    {"vertex_float1", F_Verified<2, Float1Value, kNoName>, 2},
    {"vertex_float2", F_Verified<3, Float2Value, kNoName>, 3},
    {"vertex_float3", F_Verified<4, Float3Value, kNoName>, 4},
    {"vertex_float4", F_Verified<5, Float4Value, kNoName>, 5},
    {"vertex_ubyte4", F_Verified<5, Ubyte4Value, kNoName>, 5},
    {"vertex_submit", F_VertexSubmit, 3},
    {"vertex_freeze", F_VertexFreeze, 1},
    {"vertex_get_number", F_VertexGetNumber, 1},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1},
};

}  // namespace

void Vertex_RegisterWriters(bool verify) {
  // Passing true puts back the same handlers that kVertexBufferDefs registers, so the switch works
  // in both directions. Built-ins outside kWriters, such as vertex_begin and vertex_end, keep one
  // handler in both modes.
  for (const WriterPair& w : kWriters) CodeSetBuiltinHandler(w.name, verify ? w.verified : w.fast);
}

void VertexBuffer_RegisterBuiltins() {
  CodeRegisterBuiltins(kVertexBufferDefs, std::size(kVertexBufferDefs));
  // Only stores the function for release mode to call; registering does not itself switch any
  // writer.
  g_ReleaseMode.installVertexWriters = Vertex_RegisterWriters;
}

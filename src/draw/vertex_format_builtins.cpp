// The vertex_format_* built-ins: each refusal is a run-time error that leaves the table and the
// format being built as they were.
#include <iterator>

#include "draw/vertex_format_table.h"
#include "render/render_hooks.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Adds one element for the built-in 'name', or reports why it cannot.
void AddNamed(const char* name, int32_t type, int32_t usage) {
  // Tested apart from the add because VertexFormat_Add gives false both when no format is begun
  // and when the format is full; past this point a false can mean only the element limit.
  if (!VertexFormat_Building()) {
    ReportError("%s(): haven't started a new format.", name);
    return;
  }
  if (!VertexFormat_Add(type, usage)) ReportError("%s(): Too many elements", name);
}

// The result is -1 on success as well as on refusal, since an id exists only once
// vertex_format_end has run.
void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  RValue_SetReal(&result, -1.0);
  if (argc != 0) {
    ReportErrorText("vertex_format_begin(): Illegal argument count");
    return;
  }
  if (!VertexFormat_Begin()) {
    ReportErrorText(
        "vertex_format_begin(): Can't start a new format, still creating another one.");
  }
}

void F_VertexFormatAddPosition(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // Both position built-ins pass usage 1 and differ in type alone: two floats, 8 bytes, here and
  // three floats, 12 bytes, in the 3d one.
  AddNamed("vertex_format_add_position", 2, 1);
}
void F_VertexFormatAddPosition3d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  AddNamed("vertex_format_add_position_3d", 3, 1);
}
void F_VertexFormatAddColour(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // Type 5 adds four bytes to the stride, as much as a single float.
  AddNamed("vertex_format_add_colour", 5, 2);
}
void F_VertexFormatAddNormal(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  AddNamed("vertex_format_add_normal", 3, 3);
}
void F_VertexFormatAddTextcoord(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  AddNamed("vertex_format_add_textcoord", 2, 4);
}

// Blend weights and indices are stored as texture coordinates.
void F_VertexFormatAddCustom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t type = ArgGetInt32(argc, args, 0);
  int32_t usage = ArgGetInt32(argc, args, 1);
  // The same range VertexFormat_TypeSize knows; any other type would have size 0 and put the next
  // element at the same offset.
  if (type < 1 || type > 6) {
    ReportErrorText("vertex_format_add_custom(): illegal types");
    return;
  }
  if (usage < 1 || usage > 14) {
    ReportErrorText("vertex_format_add_custom(): illegal usage");
    return;
  }
  // Only the usage is folded: type 4 with usage 5 is stored as type 4, usage 4, still 16 bytes.
  if (usage == 5 || usage == 6) usage = 4;
  AddNamed("vertex_format_add_custom", type, usage);
}

// The result is written only on success; with no format open it keeps whatever it held on entry.
void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const int32_t id = VertexFormat_End();
  if (id < 0) {
    ReportErrorText("vertex_format_end(): Can't end format, you haven't started one yet.");
    return;
  }
  RValue_SetReal(&result, static_cast<double>(id));
}

// An id that names no format raises no error, though the vertex batch is flushed even then.
void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  VertexFormat_Delete(static_cast<int32_t>(ArgGetUInt32(argc, args, 0)));
}

// Alternative spellings share one function, so an error raised through either carries the first
// spelling.
constexpr BuiltinDef kVertexFormatDefs[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
    {"vertex_format_add_color", F_VertexFormatAddColour, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0},
    {"vertex_format_add_texcoord", F_VertexFormatAddTextcoord, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
    {"vertex_format_end", F_VertexFormatEnd, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1},
};

}  // namespace

void VertexFormat_RegisterBuiltins() {
  CodeRegisterBuiltins(kVertexFormatDefs, std::size(kVertexFormatDefs));
  g_RenderHooks.vertexFormatFind = VertexFormatFind;
}

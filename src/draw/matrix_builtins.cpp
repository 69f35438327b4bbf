// The matrix, matrix-stack and lighting built-ins. Script matrices are read item by item (reals
// directly, other kinds through the value conversion) and narrowed to floats; every check is
// made before anything is written, so a refused call leaves results and tables as they were.
#include "draw/matrix_builtins.h"

#include <cmath>

#include "draw/cull_rect.h"
#include "draw/gpu_state.h"
#include "render/render_states.h"
#include "value/array.h"
#include "vm/array_builtins.h"
#include "vm/arguments.h"
#include "vm/errors.h"

DrawLightTable g_DrawLights;
MatrixStack g_MatrixStack;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int32_t kMatrixItems = 16;

void SetMatrixResult(RValue& result, const Matrix44& m) { RValue_CreateRealArrayOf(&result, m.m, kMatrixItems); }

// The array 'value' holds, or null when it holds none.
const RefDynamicArrayOfRValue* ArrayOf(const RValue& value) {
  return value.Kind() == kKindArray ? value.pArray : nullptr;
}

// True when 'value' is an array of at least 16 items.
bool HoldsMatrixItems(const RValue& value) {
  const RefDynamicArrayOfRValue* array = ArrayOf(value);
  return array != nullptr && array->items != nullptr && array->length >= kMatrixItems;
}
// True when 'value' is an array of exactly 16 items.
bool HoldsMatrix(const RValue& value) {
  return HoldsMatrixItems(value) && value.pArray->length == kMatrixItems;
}

// The first 16 items of an array that holds at least that many.
Matrix44 ReadMatrix(const RValue& value) {
  Matrix44 m;
  const RValue* items = value.pArray->items;
  for (int32_t i = 0; i < kMatrixItems; ++i) {
    const double d = items[i].Kind() == kKindReal ? items[i].val : RValueToReal(&items[i]);
    m.m[i] = static_cast<float>(d);
  }
  return m;
}

Vector3 ArgVector(int32_t argc, const RValue* args, int32_t first) {
  return {ArgGetFloat(argc, args, first), ArgGetFloat(argc, args, first + 1),
          ArgGetFloat(argc, args, first + 2)};
}

// The builders that take a fixed list of numbers refuse a shorter one.
bool HasArguments(int32_t argc, int32_t needed) {
  if (argc >= needed) return true;
  ReportErrorText("Illegal argument count or type");
  return false;
}

// Light indices are compared as unsigned, so negative ones are out of range too.
bool LightIndexValid(int32_t light) { return static_cast<uint32_t>(light) < kDrawLightCount; }
bool ArgLight(int32_t argc, const RValue* args, int32_t* light) {
  *light = ArgGetInt32(argc, args, 0);
  if (LightIndexValid(*light)) return true;
  ReportErrorText("Light index out of range - must be between 0 and 7 (inclusive)");
  return false;
}

// The light's colour channels, each byte / 255, from an opaque colour word (red lowest).
void StoreLightColour(int32_t light, uint32_t colour) {
  constexpr float kByteScale = 1.0f / 255.0f;
  float* c = g_DrawLights.colours[light];
  for (int32_t channel = 0; channel < 4; ++channel) {
    c[channel] = static_cast<float>((colour >> (8 * channel)) & 0xFFu) * kByteScale;
  }
}

// Each stored channel times 255, truncated, packed red lowest.
uint32_t LightColourWord(int32_t light) {
  const float* c = g_DrawLights.colours[light];
  uint32_t word = 0;
  for (int32_t channel = 0; channel < 4; ++channel) {
    word |= (static_cast<uint32_t>(c[channel] * 255.0f) & 0xFFu) << (8 * channel);
  }
  return word;
}

}  // namespace

void MatrixStack_Clear() {
  g_MatrixStack.depth = 0;
  g_MatrixStack.entries[0] = kMatrixIdentity;
}

// ---- The renderer's matrices ----

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t type = ArgGetInt32(argc, args, 0);
  if (type < 0 || type > 2) {
    ReportErrorText("Illegal matrix type");
    return;
  }
  Matrix44 m;
  GR_D3D_GetMatrix(type, m.m);
  SetMatrixResult(result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t type = ArgGetInt32(argc, args, 0);
  if (type < 0 || type > 2) {
    ReportErrorText("Illegal matrix type");
    return;
  }
  if (argc < 2 || ArrayOf(args[1]) == nullptr) {
    ReportErrorText("Illegal argument type, expecting matrix");
    return;
  }
  if (!HoldsMatrix(args[1])) {
    ReportErrorText("Illegal matrix");
    return;
  }
  const Matrix44 m = ReadMatrix(args[1]);
  if (type == 2) Graphics_InvalidateCullRect();  // the world bounds follow the world matrix
  GR_D3D_SetMatrix(type, m.m);
}

// ---- Builders ----

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetMatrixResult(result, kMatrixIdentity);
}

// Rotation about x, then y, then z (each angle negated), each column then scaled, then the
// translation in the last row.
void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 9) {
    ReportErrorText("Illegal argument count or type");
    return;
  }
  const float a = -ArgGetFloat(argc, args, 3) * kDegreesToRadians;
  const float b = -ArgGetFloat(argc, args, 4) * kDegreesToRadians;
  const float c = -ArgGetFloat(argc, args, 5) * kDegreesToRadians;
  const float sa = std::sin(a), ca = std::cos(a);
  const float sb = std::sin(b), cb = std::cos(b);
  const float sc = std::sin(c), cc = std::cos(c);
  const Vector3 t = ArgVector(argc, args, 0);
  const Vector3 s = ArgVector(argc, args, 6);
  const Matrix44 m = {{(cb * cc - sa * sb * sc) * s.x, (cb * sc + sa * sb * cc) * s.y,
                       -sb * ca * s.z, 0.0f,
                       -sc * ca * s.x, cc * ca * s.y, sa * s.z, 0.0f,
                       (sb * cc + sa * cb * sc) * s.x, (sb * sc - sa * cb * cc) * s.y,
                       cb * ca * s.z, 0.0f,
                       t.x, t.y, t.z, 1.0f}};
  SetMatrixResult(result, m);
}

void F_MatrixBuildLookat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!HasArguments(argc, 9)) return;
  Matrix44 m;
  Matrix_BuildLookAt(m, ArgVector(argc, args, 0), ArgVector(argc, args, 3),
                     ArgVector(argc, args, 6));
  SetMatrixResult(result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int32_t argc,
                                  RValue* args) {
  if (!HasArguments(argc, 4)) return;
  Matrix44 m;
  Matrix_BuildOrtho(m, ArgGetFloat(argc, args, 0), ArgGetFloat(argc, args, 1),
                    ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3));
  SetMatrixResult(result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int32_t argc,
                                        RValue* args) {
  if (!HasArguments(argc, 4)) return;
  const float width = ArgGetFloat(argc, args, 0), height = ArgGetFloat(argc, args, 1);
  if (width == 0.0f || height == 0.0f) {
    ReportErrorText("matrix_build_projection_perspective() - can't have width or height of zero");
    return;
  }
  Matrix44 m;
  Matrix_BuildPerspective(m, width, height, ArgGetFloat(argc, args, 2),
                          ArgGetFloat(argc, args, 3));
  SetMatrixResult(result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int32_t argc,
                                           RValue* args) {
  if (!HasArguments(argc, 4)) return;
  const float fov = ArgGetFloat(argc, args, 0), aspect = ArgGetFloat(argc, args, 1);
  if (fov == 0.0f || aspect == 0.0f) {
    ReportErrorText("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    return;
  }
  Matrix44 m;
  Matrix_BuildPerspectiveFOV(m, fov * kDegreesToRadians, aspect, ArgGetFloat(argc, args, 2),
                             ArgGetFloat(argc, args, 3));
  SetMatrixResult(result, m);
}

// ---- Combining ----

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 2) {
    ReportError("Illegal argument count expected 2 got %d", argc);
    return;
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (args[i].Kind() != kKindArray) {
      ReportErrorText("Illegal argument type expected array");
      return;
    }
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (!HoldsMatrix(args[i])) {
      ReportErrorText("Illegal matrix expected array with 16 elements");
      return;
    }
  }
  Matrix44 m;
  Matrix_Multiply(m, ReadMatrix(args[0]), ReadMatrix(args[1]));
  SetMatrixResult(result, m);
}

// (x, y, z, 1) times the matrix, without the division by w.
void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1 || args[0].Kind() != kKindArray) {
    ReportErrorText("Illegal argument type");
    return;
  }
  if (!HasArguments(argc, 4)) return;
  if (!HoldsMatrixItems(args[0])) {
    ReportErrorText("Illegal matrix");
    return;
  }
  const Matrix44 m = ReadMatrix(args[0]);
  const Vector3 v = ArgVector(argc, args, 1);
  const float out[3] = {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + m.m[12],
                        v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + m.m[13],
                        v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + m.m[14]};
  RValue_CreateRealArrayOf(&result, out, 3);
}

// ---- The matrix stack ----

// Without an argument the top is repeated; with one, the new top is the argument times the old
// top, so the argument applies before everything already stacked. The argument is checked
// before the depth is raised, so a refused push leaves the stack as it was.
void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MatrixStack& stack = g_MatrixStack;
  if (stack.depth >= kMatrixStackSize - 1) {
    ReportErrorText("matrix_stack_push() - stack is full");
    return;
  }
  Matrix44 top = stack.entries[stack.depth];
  if (argc >= 1) {
    if (args[0].Kind() != kKindArray) {
      ReportErrorText("matrix_stack_push() - argument must be matrix");
      return;
    }
    if (!HoldsMatrix(args[0])) {
      ReportErrorText("matrix_stack_push() - matrix not valid");
      return;
    }
    Matrix_Multiply(top, ReadMatrix(args[0]), stack.entries[stack.depth]);
  }
  stack.entries[++stack.depth] = top;
}

// Below the bottom the stack starts again from the identity.
void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (--g_MatrixStack.depth < 0) MatrixStack_Clear();
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 1 || args[0].Kind() != kKindArray) {
    ReportErrorText("matrix_stack_set() - expects matrix");
    return;
  }
  if (!HoldsMatrix(args[0])) {
    ReportErrorText("matrix_stack_set() - Illegal matrix");
    return;
  }
  g_MatrixStack.entries[g_MatrixStack.depth] = ReadMatrix(args[0]);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { MatrixStack_Clear(); }

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetMatrixResult(result, g_MatrixStack.entries[g_MatrixStack.depth]);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_MatrixStack.depth == 0 ? 1.0 : 0.0);
}

// ---- Lights ----

void F_DrawLightDefineAmbient(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const uint32_t colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 0));
  g_DrawLights.ambient = colour;
  GR_Light_SetAmbient(colour);
}

// The direction is normalised; the table keeps the way the light travels, negated, with 1.
void F_DrawLightDefineDirection(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t light = 0;
  if (!ArgLight(argc, args, &light)) return;
  const Vector3 d = ArgVector(argc, args, 1);
  const uint32_t colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 4)) | kOpaque;
  const float scale = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float nx = d.x * scale, ny = d.y * scale, nz = d.z * scale;
  float* direction = g_DrawLights.directions[light];
  direction[0] = -nx;
  direction[1] = -ny;
  direction[2] = -nz;
  direction[3] = 1.0f;
  for (float& p : g_DrawLights.positions[light]) p = 0.0f;
  g_DrawLights.types[light] = 0;
  StoreLightColour(light, colour);
  GR_Light_DefineDirection(light, nx, ny, nz, colour);
}

void F_DrawLightDefinePoint(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t light = 0;
  if (!ArgLight(argc, args, &light)) return;
  const Vector3 p = ArgVector(argc, args, 1);
  const float range = ArgGetFloat(argc, args, 4);
  const uint32_t colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 5)) | kOpaque;
  g_DrawLights.types[light] = 1;
  for (float& d : g_DrawLights.directions[light]) d = 0.0f;
  float* position = g_DrawLights.positions[light];
  position[0] = p.x;
  position[1] = p.y;
  position[2] = p.z;
  position[3] = range;
  StoreLightColour(light, colour);
  GR_Light_DefinePoint(light, p.x, p.y, p.z, range, colour);
}

void F_DrawLightEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t light = 0;
  if (!ArgLight(argc, args, &light)) return;
  const bool on = ArgGetBool(argc, args, 1);
  g_DrawLights.enabled[light] = on ? 1.0f : 0.0f;
  GR_Light_Enable(light, on);
}

void F_DrawSetLighting(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const bool on = ArgGetBool(argc, args, 0);
  g_DrawLights.lighting = on;
  GPUState_SetLighting(on ? 1 : 0);
}

void F_DrawLightGetAmbient(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, static_cast<double>(g_DrawLights.ambient));
}

// [enabled, type, x, y, z, w, colour]: the position and range of a point light, the stored
// direction and 1 of a directional one.
void F_DrawLightGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc != 1) {
    ReportErrorText("draw_light_get() - wrong number of arguments - should take light index");
    return;
  }
  const int32_t light = ArgGetInt32(argc, args, 0);
  if (!LightIndexValid(light)) {
    ReportErrorText("draw_light_get() - light index out of range");
    return;
  }
  const DrawLightTable& t = g_DrawLights;
  const float* p = t.types[light] == 1 ? t.positions[light] : t.directions[light];
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(7)) return;
  const double values[7] = {t.enabled[light], static_cast<double>(t.types[light]), p[0], p[1],
                            p[2], p[3], static_cast<double>(LightColourWord(light))};
  for (int32_t i = 0; i < 7; ++i) RValue_SetReal(array->Item(i), values[i]);
}

void F_DrawGetLighting(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_DrawLights.lighting ? 1.0 : 0.0);
}

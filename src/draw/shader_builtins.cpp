// The shader built-ins. Uniform setters flush the batch and apply a pending shader change first,
// so values reach the shader that draws next; the renderer ignores handles the current shader
// lacks. At most four values are ever handed on by the scalar setters.
#include <algorithm>
#include <iterator>
#include <vector>

#include "draw/shader_table.h"
#include "draw/texture_value.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "render/shader_record.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "value/array.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

constexpr int32_t kMatrixItems = 16;

// The order matters: vertices already queued are flushed while the old shader and values are still
// in force, and only then is the pending shader applied to receive the new value.
void PrepareUniformWrite() {
  GR_Batch_Flush();
  Shader_ApplyPending();
}

// The shader of argument 0, or null after "Illegal shader handle".
CShader* ShaderArg(int32_t argc, const RValue* args) {
  // A null return means the error has been reported, so callers just leave without a second
  // message.
  CShader* s = Shader_Get(ArgGetInt32(argc, args, 0));
  if (s == nullptr) ReportErrorText("Illegal shader handle");
  return s;
}

// The array of argument 1, or null after the message that refuses it.
const RefDynamicArrayOfRValue* ArrayArg(int32_t argc, const RValue* args) {
  const RValue* v = ArgGet(argc, args, 1);
  // Covers a missing argument, a value of another kind and an array value with no array behind it.
  // The array returned still belongs to the argument, so it is only read.
  if (v == nullptr || v->Kind() != kKindArray || v->pArray == nullptr) {
    ReportErrorText("Illegal argument type");
    return nullptr;
  }
  return v->pArray;
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  if (Shader_Get(index) == nullptr) {
    // Returns without writing 'result', unlike the lookups below, which set a default first.
    ReportError("Illegal shader index %d", index);
    return;
  }
  RValueSetString(&result, ShaderName(index));
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Reads the wanted record, not the current one that CurrentDeviceShader reports, so a shader
  // whose change is still pending is already the answer.
  const CShader* wanted = Shader_WantedRecord();
  RValue_SetReal(&result, wanted != nullptr ? wanted->index : -1.0);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Set before the checks, so a refused shader handle still leaves -1 as the result.
  RValue_SetReal(&result, -1.0);
  const CShader* s = ShaderArg(argc, args);
  if (s == nullptr) return;
  // The lookup goes by the device shader's number, not the script's shader index. The handle it
  // yields is what scripts pass back as argument 0 of the uniform setters.
  RValue_SetReal(&result, GR_Shader_GetUniform(s->deviceShader, ArgGetString(argc, args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const CShader* s = ShaderArg(argc, args);
  if (s == nullptr) return;
  RValue_SetReal(&result, GR_Shader_GetSamplerIndex(s->deviceShader, ArgGetString(argc, args, 1)));
}

// The handle and up to four values; the count handed on never exceeds the values read.
template <bool (*kSet)(int32_t, int32_t, const double[4])>
void F_ShaderSetUniformScalar(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  PrepareUniformWrite();
  double values[4] = {};
  // Argument 0 is the handle, so value i is argument i + 1; values not given become 0.
  for (int32_t i = 0; i < 4; ++i) values[i] = i + 1 < argc ? ArgGetReal(argc, args, i + 1) : 0.0;
  // A handle and two values (argc 3) hand on a count of 2. A handle alone still sends one value,
  // 0, and with six values the last two are ignored.
  kSet(ArgGetInt32(argc, args, 0), std::clamp(argc - 1, 1, 4), values);
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RefDynamicArrayOfRValue* a = ArrayArg(argc, args);
  if (a == nullptr) return;
  // Checked before PrepareUniformWrite, so a refused call neither flushes the batch nor applies a
  // pending shader.
  if (a->length <= 0) {
    ReportErrorText("Illegal array count");
    return;
  }
  PrepareUniformWrite();
  // Four zeros follow the values, so a read running up to four floats past the end still finds
  // zeros. Five items make a buffer of nine, but the count handed on stays 5.
  std::vector<float> values(static_cast<size_t>(a->length) + 4, 0.0f);
  for (int32_t i = 0; i < a->length; ++i) values[static_cast<size_t>(i)] = ArgGetFloat(a->length, a->items, i);
  GR_Shader_SetUniformFArray(ArgGetInt32(argc, args, 0), a->length, values.data());
}

void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RefDynamicArrayOfRValue* a = ArrayArg(argc, args);
  if (a == nullptr) return;
  if (a->length <= 0) {
    ReportErrorText("Illegal array count");
    return;
  }
  PrepareUniformWrite();
  // Sized exactly to the array, without the spare zeros of the float form.
  std::vector<int32_t> values(static_cast<size_t>(a->length));
  for (int32_t i = 0; i < a->length; ++i) values[static_cast<size_t>(i)] = ArgGetInt32(a->length, a->items, i);
  GR_Shader_SetUniformIArray(ArgGetInt32(argc, args, 0), a->length, values.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  PrepareUniformWrite();
  float world[kMatrixItems];
  // Copies the matrix as it is now; a later change of the world matrix reaches the uniform only
  // through another call.
  GR_D3D_GetMatrix(2, world);  // the world matrix
  GR_Shader_SetUniformMatrix(ArgGetInt32(argc, args, 0), 1, world);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RefDynamicArrayOfRValue* a = ArrayArg(argc, args);
  if (a == nullptr) return;
  // Integer division rounds down to whole matrices: 35 items give 32, two matrices, and the last
  // three are ignored; 15 items give 0 and are refused.
  const int32_t m = a->length / kMatrixItems * kMatrixItems;
  if (m <= 0) {
    ReportErrorText("Illegal array count");
    return;
  }
  PrepareUniformWrite();
  std::vector<float> values(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) values[static_cast<size_t>(i)] = ArgGetFloat(a->length, a->items, i);
  // The count here is in matrices, not floats as in the float array setter.
  GR_Shader_SetUniformMatrix(ArgGetInt32(argc, args, 0), m / kMatrixItems, values.data());
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0.0);
  const CShader* s = ShaderArg(argc, args);
  // A shader counts as compiled when it has no error text at all; a text that is present but empty
  // still gives 0.
  if (s != nullptr) RValue_SetReal(&result, s->errorText.has_value() ? 0.0 : 1.0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 1.0);
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Vertices already queued must be drawn with the texture bound until now, so the flush comes
  // before the bind. It happens even when the value then turns out not to resolve.
  GR_Batch_Flush();
  const ResolvedTexture t = Draw_ResolveTextureValue(ArgGet(argc, args, 1));
  if (t.kind == TextureValueKind::kUnresolved) return;
  GR_Texture_Bind(ArgGetInt32(argc, args, 0), t.texture);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const GRTexture* t = Draw_ResolveTextureValue(ArgGet(argc, args, 0)).texture;
  // A texture 256 wide gives 1/256 = 0.00390625. With no texture or no width the result is 1,
  // which also avoids dividing by zero.
  RValue_SetReal(&result, t != nullptr && t->width > 0 ? 1.0 / t->width : 1.0);
}

void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const GRTexture* t = Draw_ResolveTextureValue(ArgGet(argc, args, 0)).texture;
  RValue_SetReal(&result, t != nullptr && t->height > 0 ? 1.0 / t->height : 1.0);
}

// The renderer's way to ask for the shader in force. '*type' is written in both cases: with no
// current shader it becomes 0 and the return value is -1.
int32_t CurrentDeviceShader(int32_t* type) {
  const CShader* s = Shader_CurrentRecord();
  *type = s != nullptr ? s->type : 0;
  return s != nullptr ? s->deviceShader : -1;
}

// Each row gives the script name, the function and its argument count; -1 marks the two scalar
// setters, which take a varying number of values.
constexpr BuiltinDef kShaderDefs[] = {
    {"shader_set", ShaderSet, 1},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_reset", ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_set_uniform_i", F_ShaderSetUniformScalar<GR_Shader_SetUniformI>, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_f", F_ShaderSetUniformScalar<GR_Shader_SetUniformF>, -1},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};

}  // namespace

void Shader_RegisterBuiltins() {
  CodeRegisterBuiltins(kShaderDefs, std::size(kShaderDefs));
  // Besides registering the script functions, this installs the hook through which the renderer
  // reaches CurrentDeviceShader.
  g_RenderHooks.currentShader = CurrentDeviceShader;
}

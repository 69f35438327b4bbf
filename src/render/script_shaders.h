// The device side of script shaders: compiled-shader blobs parsed into stages (constant buffers,
// uniforms, samplers, vertex attributes and the stage's GLSL source), device shaders made from a
// vertex and a pixel stage, uniform lookups and uploads, and per-shader input layouts. A blob is
// untrusted input: every table, name and offset is checked against the blob, and every uniform
// against its constant buffer, before anything is kept. Device shaders live for the whole run;
// their device objects go with the device and come back after a rebuild, uniform values kept.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CShader;
struct GpuInputLayout;

// One parsed stage of a blob.
struct GRShaderBuffer {
  std::string name;
  int32_t slot = 0;
  int32_t size = 0;
};
struct GRShaderUniform {
  std::string name;
  int32_t buffer = 0;  // index of its constant buffer within the stage
  int32_t offset = 0;
  int32_t size = 0;
  int32_t type = 0;  // 5 = a 4 x 4 float matrix
  int32_t columns = 0, rows = 0, elements = 0;
};
struct GRShaderSampler {
  std::string name;
  int32_t slot = 0;
};
struct GRShaderStage {
  std::vector<GRShaderBuffer> buffers;
  std::vector<GRShaderUniform> uniforms;
  std::vector<GRShaderSampler> samplers;
  std::vector<std::pair<int32_t, int32_t>> attributes;  // (usage id, semantic index)
  std::string source;
};

// Parses a blob; false (with 'error' saying why) when a count, table, name or the source lies
// outside the blob. Uniforms that reach past their buffer are refused the same way.
bool GR_Shader_ParseBlob(const uint8_t* blob, size_t size, GRShaderStage* out, std::string* error);
// The usage id of a semantic name, case-insensitive; names other than "POSITION" .. "FOG" give 4.
int32_t GR_Shader_UsageOfSemantic(const std::string& name);

// Makes a device shader from a vertex and a pixel blob: its id, -1 when the vertex stage could
// not be made (or parsed), -2 when the pixel stage could not.
int32_t GR_Shader_CreateDevice(const uint8_t* vertex, size_t vertexSize, const uint8_t* pixel,
                               size_t pixelSize);
// Makes the device shader of a script shader from its vertex and pixel entries and fills the
// record: the device-shader id and the seven standard handles, true. False, with the id -1, when
// the record is null, when an entry is missing (a lone entry is its stage's error text, kept as
// the record's error with that stage) or when the device refuses a stage ("Vertex shader not
// compatible with this device", "Pixel shader not compatible with this device").
bool GR_Shader_Create(CShader* shader);
// Raises the shader's error text, if it has one, as a run-time error in the context of that
// shader's compilation (its name and failed stage). Called when a script shader is selected.
void GR_Shader_ReportError(CShader* shader);
// Sampler slot of 'name' or "sampler__" + name; -1 when none (or no such shader).
int32_t GR_Shader_GetSamplerIndex(int32_t shader, const char* name);
// Uniform index of 'name' or "_" + name; -1 when none.
int32_t GR_Shader_GetUniform(int32_t shader, const char* name);
// Writes 'bytes' bytes to a uniform (narrow-vector arrays one element per 16-byte register;
// 4 x 4 matrices transposed when 'transposeMatrices'). False for a bad shader or index; the
// too-little and too-much data messages refuse the write.
bool GR_Shader_WriteUniform(int32_t shader, int32_t uniform, const void* data, int32_t bytes,
                            bool transposeMatrices);
// The uniform setters of the current script shader (the hooks table names it).
bool GR_Shader_SetUniformF(int32_t uniform, int32_t count, const double values[4]);
bool GR_Shader_SetUniformI(int32_t uniform, int32_t count, const double values[4]);
bool GR_Shader_SetUniformB(int32_t uniform, int32_t count, const double values[4]);
bool GR_Shader_SetUniformFArray(int32_t uniform, int32_t count, const float* values);
bool GR_Shader_SetUniformIArray(int32_t uniform, int32_t count, const int32_t* values);
bool GR_Shader_SetUniformMatrix(int32_t uniform, int32_t count, const float* matrices);
// Uploads the dirty constant buffers and binds all of the shader's buffers.
void GR_Shader_BindConstants(int32_t shader);
// Binds the shader's vertex and pixel shaders; false when it has none.
bool GR_Shader_Bind(int32_t shader);
// The input layout of a vertex format id for the shader (cached, failures cached as null).
GpuInputLayout* GR_Shader_GetInputLayout(int32_t shader, int32_t format);
// A copy of a uniform's bytes in its buffer's CPU copy (tests, debugging); empty when none.
std::vector<uint8_t> GR_Shader_UniformBytes(int32_t shader, int32_t uniform);
// Frees a device shader for good: its id names nothing afterwards (the record was replaced).
void GR_Shader_Destroy(int32_t shader);
// Releases every device shader's device objects; RecreateAll makes them again.
void GR_Shader_ReleaseAll();
void GR_Shader_RecreateAll();

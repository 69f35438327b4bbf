// The script shader resource as the renderer reads and fills it: one record per shader of the
// data file, made by the shader loader of the drawing layer, given its device shader (or the
// error that stops it from having one) by GR_Shader_Create. A record without a device shader
// keeps -1 there, and its error text is raised whenever the shader is selected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Source entries 7 and 8 of a record: the compiled vertex and pixel blobs this renderer builds
// from (or, when only one of them is present, that stage's compile error text).
constexpr int32_t kShaderVertexEntry = 6;
constexpr int32_t kShaderPixelEntry = 7;

struct CShader {
  int32_t index = -1;          // position in the shader table; -1 until entered
  const char* name = nullptr;  // points into the data file image; null when the entry has none
  int32_t type = 1;            // 1: 4 x 4 matrix uniforms are uploaded transposed
  // The eight source entries, null when absent, each with the bytes it may span (a blob is
  // parsed within them, an error text ends at its NUL or at that bound).
  const uint8_t* sources[8] = {};
  uint32_t sourceSizes[8] = {};
  std::optional<std::string> errorText;  // none while the shader is usable
  uint8_t failedStage = 0;               // 0 vertex, 1 pixel: the stage the error text is about
  int32_t deviceShader = -1;             // the renderer's device-shader id; -1 for none
  // Filled by GR_Shader_Create from the device shader (-1 when it lacks the name).
  int32_t baseTextureStage = 0;        // sampler slot of "kx_BaseTexture"
  int32_t matricesHandle = 0;          // uniform "kx_Matrices"
  int32_t lightDirectionsHandle = 0;   // uniform "kx_Lights_Direction"
  int32_t lightPositionsHandle = 0;    // uniform "kx_Lights_PosRange"
  int32_t lightColoursHandle = 0;      // uniform "kx_Lights_Colour"
  int32_t ambientHandle = 0;           // uniform "kx_AmbientColour"
  int32_t lightingSwitchHandle = 0;    // uniform "kx_LightingEnabled"
};

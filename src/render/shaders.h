// The built-in shaders that draw everything when no script shader is set, their input layouts
// and the per-shader layout caches for custom vertex formats. Four pairs: colour (position,
// colour), textured (position, colour, texture coordinate), 3D and lit 3D (position, normal,
// colour, texture coordinate). Built at device creation, released at device loss and shut-down.
// Main thread only.
#pragma once

#include <cstdint>

class GpuDevice;
struct GpuVertexShader;
struct GpuPixelShader;
struct GpuInputLayout;

enum GRBuiltinPair : int32_t {
  kPairColour = 0,
  kPairTextured = 1,
  kPair3D = 2,
  kPairLit3D = 3,
};

// Releases what GR_VertexBuilder_Release releases, then makes the four vertex shaders, the
// pixel shaders and the three built-in layouts. Their affine twins (see GR_Shader_BuiltinVertex)
// are made on the first draw that asks for them.
void GR_D3D_CreateBuiltinShaders();
// Releases the vertex batch's ring, the built-in layouts and shaders, and the layout caches.
void GR_VertexBuilder_Release();

// The shaders of a built-in pair; null when they could not be made. 'affine' when every vertex
// of the draw has w = 1 (the projection is affine, see GR_D3D_ProjectionAffine): the varyings
// are then interpolated linearly in screen space, which gives the same values as perspective-
// correct interpolation with less work per pixel. Vertex and pixel shaders of one draw must be
// asked for with the same 'affine'.
GpuVertexShader* GR_Shader_BuiltinVertex(int32_t pair, bool affine = false);
// The built-in pixel shader of a pair; 'plain' when neither fog nor the alpha test is on, which
// selects the variant without either step (the same output, less work per pixel). 'untinted'
// when every vertex colour of the draw is opaque white: a plain textured draw then outputs the
// texel without the colour multiply.
GpuPixelShader* GR_Shader_BuiltinPixel(int32_t pair, bool plain = false, bool untinted = false,
                                       bool affine = false);
// The plain textured pixel shader that discards texels of alpha below one half and writes the
// others as they are ('tinted': times the vertex colour), for draws that go without blending;
// null when it could not be made.
GpuPixelShader* GR_Shader_BuiltinCutout(bool affine = false, bool tinted = false);
// The input layout of a pair for a vertex format id: the built-in layout for 16, 24 and 36, made
// from the format's elements for a custom id (cached per pair, a failure cached as null).
GpuInputLayout* GR_Shader_GetBuiltinLayout(int32_t pair, int32_t format);
// The semantic name of a usage id ("POSITION", "COLOR", ...; "INVALID" for unknown ids).
const char* GR_UsageSemantic(int32_t usage);

// What the renderer calls in the layers above it (the GPU state block, vertex formats, the
// texture table and its groups, the cull rectangle, the game header), through one table that the game layer
// fills at start-up. Null entries do nothing (or answer the documented default).
#pragma once

#include <cstdint>
#include <vector>

// What the renderer needs of a custom vertex format: its size, its usage mask (bit 1 << usage for
// each usage it holds: 1 position, 2 colour, 3 normal, 4 texture coordinate, ...) and its elements.
struct GRVertexElement {
  int32_t usage = 0;  // 1 position, 2 colour, 3 normal, 4 texture coordinate, ...
  int32_t type = 0;   // 1..4 float vectors, 5 four normalised bytes, 6 four integer bytes
  int32_t offset = 0;
};
struct GRVertexFormatInfo {
  int32_t byteSize = 0;
  uint32_t usageMask = 0;
  std::vector<GRVertexElement> elements;
};

struct RenderHooks {
  // Passes every pending render and sampler state of the GPU state block to the renderer's
  // setters.
  void (*gpuStateFlush)() = nullptr;
  // True while the GPU state block has changes not yet passed on (false when null).
  bool (*gpuStateAnyDirty)() = nullptr;
  // A custom vertex format (id with bit 0x1000000); false when no format has that id (false when
  // null).
  bool (*vertexFormatFind)(int32_t id, GRVertexFormatInfo* out) = nullptr;
  // Releases the device objects of every texture of the texture table (all, or those without
  // the keep flag).
  void (*textureFlushAll)(bool all) = nullptr;
  // Releases the render-target textures of every surface.
  void (*surfaceReleaseAllTextures)() = nullptr;
  // Forgets the drawing cull rectangle after a matrix change.
  void (*invalidateCullRect)() = nullptr;
  // The device shader of the current script shader, or -1 when none is set; its shader type in
  // *type (1: matrices are uploaded transposed). -1 when null.
  int32_t (*currentShader)(int32_t* type) = nullptr;
  // Raises a run-time error with 'text' (nothing when null).
  void (*reportError)(const char* text) = nullptr;
  // True when the game data file asks for the newer behaviour (false when null).
  bool (*newerBehaviour)() = nullptr;
  // The name of the texture group that lists the texture of that texture-table index, or null
  // when no group lists it (null when null).
  const char* (*textureGroupName)(int32_t textureIndex) = nullptr;
};

extern RenderHooks g_RenderHooks;

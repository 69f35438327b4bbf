// What the renderer calls in the layers above it (the GPU state block, vertex formats, the
// texture table and its groups, the cull rectangle, the debug overlay and its frame profiler, the
// game header), through one table that the game layer fills at start-up. Null entries do nothing
// (or answer the documented default).
#pragma once

#include <cstdint>
#include <vector>

struct VertexFormat;

struct RenderHooks {
  // Passes every pending render and sampler state of the GPU state block to the renderer's
  // setters.
  void (*gpuStateFlush)() = nullptr;
  // True while the GPU state block has changes not yet passed on (false when null).
  bool (*gpuStateAnyDirty)() = nullptr;
  // The finished custom vertex format with this id (ids carry bit 0x1000000); null when no format
  // has that id (null when the entry is null).
  VertexFormat* (*vertexFormatFind)(int32_t id) = nullptr;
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
  // The debug overlay: set-up once the device is made, its shut-down hook, and its frame line and
  // bars drawn at the end of every frame, before the batch is flushed.
  void (*overlayInit)() = nullptr;
  void (*overlayFini)() = nullptr;
  void (*overlayDrawFps)() = nullptr;
  // Starts a frame of the frame profiler (called once a frame is open).
  void (*frameProfilerNewFrame)() = nullptr;
  // Raises a run-time error with 'text' (nothing when null).
  void (*reportError)(const char* text) = nullptr;
  // Raises a script shader's compile error 'text' as a run-time error whose context is the
  // compilation of that shader ('name', 'stage' 0 vertex or 1 pixel), with no event running
  // (nothing when null).
  void (*reportShaderError)(const char* name, int32_t stage, const char* text) = nullptr;
  // True when the game data file asks for the newer behaviour (false when null).
  bool (*newerBehaviour)() = nullptr;
  // The image decoders of PNG and "fioq"/"2zoq" texture blobs, chosen by the blob's first bytes:
  // the size without decoding (false when the header cannot be read), and the pixels, 32 bits
  // each with R in the lowest byte, with the size they came out at ('allowScale': a PNG may be
  // reduced by the texture global scale); false when refused (false when null).
  bool (*textureBlobInfo)(const uint8_t* blob, uint32_t size, int32_t* width,
                          int32_t* height) = nullptr;
  bool (*textureBlobDecode)(const uint8_t* blob, uint32_t size, bool allowScale,
                            std::vector<uint32_t>* pixels, int32_t* width,
                            int32_t* height) = nullptr;
  // The name of the texture group that lists the texture of that texture-table index, or null
  // when no group lists it (null when null).
  const char* (*textureGroupName)(int32_t textureIndex) = nullptr;
  // The frame loop's target frame rate in frames per second (60 when null).
  int32_t (*targetFrameRate)() = nullptr;
  // Frees queued objects for at most 'budgetUs' and returns what is left of it (all of it when
  // null).
  int64_t (*deferredFree)(int64_t budgetUs) = nullptr;
  // The graphics layer's full-target render size after the output changed size.
  void (*setRenderSize)(int32_t width, int32_t height) = nullptr;
};

extern RenderHooks g_RenderHooks;

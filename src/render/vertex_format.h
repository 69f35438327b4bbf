// Custom vertex formats as the renderer reads them: the elements a script described (offset,
// type, usage), the stride and usage mask, and the element descriptions the renderer builds once
// when a format is finished and uses for every input layout made for it. The format table and the
// script built-ins that make formats live in the drawing layer; they hand records of this shape
// down through the hooks table. A finished format is immutable until it is freed.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "host/gpu_device.h"

// A custom format id carries this bit; without it a format id is a built-in format's stride.
constexpr int32_t kVertexFormatCustomBit = 0x1000000;

struct VertexFormatElement {
  int32_t offset = 0;  // bytes from the start of the vertex
  int32_t type = 0;    // 1..4 that many floats, 5 four normalised bytes, 6 four integer bytes
  int32_t usage = 0;   // usage id: 1 position, 2 colour, 3 normal, 4 texture coordinate, ...
  uint32_t bit = 0;    // 1 << the element's index in its format
};

// One element description: usage id (named as a semantic when a layout is made), semantic index
// (the number of earlier elements with the same usage), device format and byte offset; input
// slot 0, per-vertex data.
struct VertexElementDesc {
  int32_t usage = 0;
  int32_t semanticIndex = 0;
  int32_t format = kGpuFormatRGBA32F;
  int32_t offset = 0;
};

struct VertexFormat {
  int32_t id = 0;                             // with kVertexFormatCustomBit; 0 while being built
  std::vector<VertexFormatElement> elements;  // in the order added; its size is the element count
  std::vector<VertexElementDesc> inputDesc;   // made by GR_VertexFormat_Build, one per element
  int32_t stride = 0;                         // bytes per vertex
  uint32_t usageMask = 0;                     // bit 1 << usage for each usage present
  uint32_t elementMask = 0;                   // the OR of every element's bit
};

// ---- Element descriptions ----
// Makes the format's element descriptions, in element order (replacing any made before).
void GR_VertexFormat_Build(VertexFormat* format);
// Frees the format's element descriptions.
void GR_VertexFormat_Free(VertexFormat* format);
// The device format of an element type: 1 R32, 2 RG32, 3 RGB32 floats, 5 RGBA8 normalised,
// 6 RGBA8 integer, anything else RGBA32 floats.
int32_t GR_VertexFormat_ElementFormat(int32_t type);

// ---- Input layouts ----
// The layout elements that feed a vertex shader's attributes, (usage id, semantic index) pairs
// in the shader's order, from a built format: each attribute takes the description with the same
// usage and semantic index; attributes the format lacks are left out.
std::vector<GpuInputElement> GR_VertexFormat_LayoutElements(
    const VertexFormat& format, std::span<const std::pair<int32_t, int32_t>> attributes);

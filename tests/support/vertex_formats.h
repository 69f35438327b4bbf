// Custom vertex formats for renderer tests, laid out as the drawing layer's format built-ins lay
// them out (each element right after the one before it, the stride their sum, the usage mask one
// bit per usage), built, and found by id through the renderer's hooks table.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render/render_hooks.h"
#include "render/vertex_format.h"

namespace test {

// Bytes of an element type: 1..4 floats, 5 and 6 four bytes, any other none.
inline int32_t VertexElementBytes(int32_t type) {
  static constexpr int32_t kBytes[] = {0, 4, 8, 12, 16, 4, 4};
  return type >= 1 && type <= 6 ? kBytes[type] : 0;
}

// A built format with id 'id' and elements given as (type, usage) pairs.
inline VertexFormat MakeVertexFormat(int32_t id,
                                     const std::vector<std::pair<int32_t, int32_t>>& typeUsage) {
  VertexFormat f;
  f.id = id;
  for (const auto& [type, usage] : typeUsage) {
    f.elements.push_back({f.stride, type, usage});
    f.stride += VertexElementBytes(type);
    f.usageMask |= 1u << (usage & 31);
  }
  GR_VertexFormat_Build(&f);
  return f;
}

inline std::vector<VertexFormat>& InstalledVertexFormats() {
  static std::vector<VertexFormat> formats;
  return formats;
}

inline VertexFormat* FindInstalledVertexFormat(int32_t id) {
  for (VertexFormat& f : InstalledVertexFormats()) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Makes these formats (and no others) the ones the renderer finds by id.
inline void InstallVertexFormats(std::vector<VertexFormat> formats) {
  InstalledVertexFormats() = std::move(formats);
  g_RenderHooks.vertexFormatFind = FindInstalledVertexFormat;
}

}  // namespace test

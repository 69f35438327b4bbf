// Element descriptions of custom vertex formats and the layout elements made from them.
#include "render/vertex_format.h"

#include "render/shaders.h"

// Turns a format's elements into descriptions, then matches those against a shader's attributes;
// GR_VertexFormat_LayoutElements reads only inputDesc, so before GR_VertexFormat_Build or after
// GR_VertexFormat_Free it returns an empty list.
int32_t GR_VertexFormat_ElementFormat(int32_t type) {
  switch (type) {
    case 1: return kGpuFormatR32F;
    case 2: return kGpuFormatRG32F;
    case 3: return kGpuFormatRGB32F;
    case 5: return kGpuFormatRGBA8;
    case 6: return kGpuFormatRGBA8UInt;
    default: return kGpuFormatRGBA32F;
  }
}

void GR_VertexFormat_Build(VertexFormat* format) {
  if (format == nullptr) return;
  std::vector<VertexElementDesc>& out = format->inputDesc;
  out.clear();
  out.reserve(format->elements.size());
  for (const VertexFormatElement& e : format->elements) {
    int32_t index = 0;  // earlier elements of the same usage
    // out holds only the elements already described, so usages 4, 2, 4 get the indices 0, 0, 1.
    for (const VertexElementDesc& d : out) index += d.usage == e.usage ? 1 : 0;
    out.push_back({e.usage, index, GR_VertexFormat_ElementFormat(e.type), e.offset});
  }
}

void GR_VertexFormat_Free(VertexFormat* format) {
  // Swapping with an empty temporary frees the storage as well, which clear() would keep.
  if (format != nullptr) std::vector<VertexElementDesc>().swap(format->inputDesc);
}

std::vector<GpuInputElement> GR_VertexFormat_LayoutElements(
    const VertexFormat& format, std::span<const std::pair<int32_t, int32_t>> attributes) {
  std::vector<GpuInputElement> elements;
  for (const auto& [usage, index] : attributes) {
    for (const VertexElementDesc& d : format.inputDesc) {
      if (d.usage == usage && d.semanticIndex == index) {
        elements.push_back({GR_UsageSemantic(usage), index, d.format, d.offset});
        // GR_VertexFormat_Build gives each usage and index pair once, so no later description can
        // match.
        break;
      }
    }
  }
  return elements;
}

// The primitive list. Vertices are kept in the batch's final 24-byte format in one fixed array,
// so the end is a single reservation and one block copy.
#include "draw/primitive_list.h"

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "vm/errors.h"

#include <cstring>

namespace {

struct PrimitiveList {
  int32_t type = 0;
  int32_t textureIndex = -1;
  const TexturePageEntry* page = nullptr;
  float textureWidth = 0.0f, textureHeight = 0.0f;
  int32_t count = 0;
  GRTexturedVertex vertices[kPrimitiveListMaxVertices];
};

PrimitiveList g_list;

// Vertices each primitive of a list type takes (0 for the connected types).
int32_t VerticesPerPrimitive(int32_t type) {
  switch (type) {
    case kPrimPointList: return 1;
    case kPrimLineList: return 2;
    case kPrimTriangleList: return 3;
    default: return 0;
  }
}

int32_t PrimitivesOf(int32_t type, int32_t n) {
  switch (type) {
    case kPrimPointList: return n;
    case kPrimLineList: return n / 2;
    case kPrimLineStrip: return n - 1;
    case kPrimTriangleList: return n / 3;
    case kPrimTriangleStrip:
    case kPrimTriangleFan: return n - 2;
    default: return 0;
  }
}

void StartList(int32_t type) {
  g_list.type = type;
  g_list.count = 0;
  g_list.page = nullptr;
  g_list.textureIndex = -1;
}

// The next free vertex, or null once the list is full.
GRTexturedVertex* NextVertex(float x, float y, uint32_t colour) {
  if (g_list.count >= kPrimitiveListMaxVertices) return nullptr;
  GRTexturedVertex* v = &g_list.vertices[g_list.count++];
  *v = {0.0f, 0.0f, colour, x, y, Draw_GetDepth()};
  return v;
}

}  // namespace

void Draw_PrimitiveBegin(int32_t type, int64_t texture) {
  StartList(type);
  const int32_t index = static_cast<int32_t>(texture);
  if (texture == index && Texture_Exists(index)) {
    g_list.textureIndex = index;
  } else if (texture != -1) {
    ReportError("Illegal texture supplied.");
  }
}

void Draw_PrimitiveBeginPage(int32_t type, const TexturePageEntry* entry) {
  StartList(type);
  const GRTexture* texture = Texture_Get(entry->texture);
  if (texture == nullptr) {
    ReportError("Illegal texture supplied.");
    return;
  }
  g_list.page = entry;
  g_list.textureIndex = entry->texture;
  g_list.textureWidth = static_cast<float>(texture->width);
  g_list.textureHeight = static_cast<float>(texture->height);
}

void Draw_Vertex(float x, float y) { NextVertex(x, y, Draw_GetColour()); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
  NextVertex(x, y, Colour_SetAlpha(colour, Colour_FloatToByte(alpha)));
}

void Draw_VertexTexture(float x, float y, float u, float v) {
  if (NextVertex(x, y, Draw_GetColour()) != nullptr) Draw_SetVertexUV(g_list.count - 1, u, v);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  if (NextVertex(x, y, Colour_SetAlpha(colour, Colour_FloatToByte(alpha))) != nullptr) {
    Draw_SetVertexUV(g_list.count - 1, u, v);
  }
}

// A page may hold its image at a smaller scale than the frame it stands for (the source
// rectangle is then smaller than the crop size), so 0..1 is spread over the source rectangle:
// that keeps every coordinate inside the image on the page.
void Draw_SetVertexUV(int32_t vertex, float u, float v) {
  if (vertex < 0 || vertex >= kPrimitiveListMaxVertices) return;
  GRTexturedVertex& out = g_list.vertices[vertex];
  const TexturePageEntry* e = g_list.page;
  if (e == nullptr || !(g_list.textureWidth > 0.0f) || !(g_list.textureHeight > 0.0f)) {
    out.u = u;
    out.v = v;
    return;
  }
  out.u = (u * static_cast<float>(e->w) + static_cast<float>(e->x)) / g_list.textureWidth;
  out.v = (v * static_cast<float>(e->h) + static_cast<float>(e->y)) / g_list.textureHeight;
}

void Draw_PrimitiveEnd() {
  const int32_t type = g_list.type;
  if (type < kPrimPointList || type > kPrimTriangleFan) return;
  const int32_t n = g_list.count;
  if (PrimitivesOf(type, n) < 1) return;
  GRTexture* texture = Texture_Exists(g_list.textureIndex) ? Texture_Get(g_list.textureIndex) : nullptr;
  void* out = GR_Batch_AllocVerts(type, texture, 24, n);
  if (out == nullptr) return;
  std::memcpy(out, g_list.vertices, static_cast<size_t>(n) * sizeof(GRTexturedVertex));
  // Vertices that complete no primitive are drawn with the list and must not be continued by
  // the next reservation of the same kind, which would build its primitives from them.
  const int32_t per = VerticesPerPrimitive(type);
  if (per > 1 && n % per != 0) GR_Batch_Flush();
}

int32_t Draw_PrimitiveCount() { return g_list.count; }

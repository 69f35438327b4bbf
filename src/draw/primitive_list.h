// The one primitive list scripts build vertex by vertex: a begin names the primitive type and
// texture, each vertex call appends one vertex in the batch's 24-byte format (at most 1001), and
// the end hands the list to the batch in one reservation. The list is not reset by the end, so
// a second end draws it again. A texture-page entry given as the texture maps texture
// coordinates 0..1 onto the entry's image on its page.
// Main thread only.
#pragma once

#include <cstdint>

struct TexturePageEntry;

constexpr int32_t kPrimitiveListMaxVertices = 1001;

// Starts a list of 'type' with the texture-table index 'texture' (-1 for none). Any other value
// that is not a used index reports "Illegal texture supplied." and the list stays open without
// a texture; numbers are never taken as page entries.
void Draw_PrimitiveBegin(int32_t type, int64_t texture);
// Starts a list of 'type' textured with a page entry the caller has checked is real.
void Draw_PrimitiveBeginPage(int32_t type, const TexturePageEntry* entry);
// Append one vertex (dropped once the list is full). x and y are stored as given, z is the
// drawing depth; the forms without a colour take the draw colour word.
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
// Stores the texture coordinates of vertex 'vertex', mapped onto the page entry when there is one.
void Draw_SetVertexUV(int32_t vertex, float u, float v);
// Hands the list to the batch when its type is 1..6 and it makes at least one primitive.
void Draw_PrimitiveEnd();
// Vertices recorded since the last begin (at most 1001).
int32_t Draw_PrimitiveCount();

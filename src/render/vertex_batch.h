// The one vertex batch through which all drawing reaches the device. A caller reserves n
// vertices of a primitive type, texture and vertex format and writes them into the returned
// memory before its next call into the renderer. Requests that agree on all three (and find no
// GPU state pending, no strip or fan open, and room in the array) extend the open batch, so they
// become one draw call; anything else draws the open batch first. A drawn batch is copied into a
// ring of dynamic vertex buffers, appended within a frame and reused only when written in an
// earlier frame. Quads take four vertices and six indices instead of six vertices, which spares
// the device a third of the vertex work; a batch holding quads goes with its indices. The same
// device vertex-buffer record holds script vertex buffers frozen into device memory, which a
// submit draws straight from its device buffer.
// Invariant: every write stays inside the CPU array, whose byte size is checked against
// (write position + n) x stride on every request. A request the arrays cannot be grown to hold
// (memory ran out, or more than they may ever hold) gets null and changes nothing; its caller
// draws nothing.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "host/gpu_device.h"

struct GRTexture;

// Primitive types (PrimitiveType).
enum PrimitiveType : int32_t {
  kPrimPointList = 1,
  kPrimLineList = 2,
  kPrimLineStrip = 3,
  kPrimTriangleList = 4,
  kPrimTriangleStrip = 5,
  kPrimTriangleFan = 6,
};

// The built-in textured vertex, 24 bytes: texture coordinates, colour (0xAABBGGRR, red in the
// lowest byte), position.
struct GRTexturedVertex {
  float u, v;
  uint32_t colour;
  float x, y, z;
};
static_assert(sizeof(GRTexturedVertex) == 24);

// One device vertex buffer: a record of the batch's ring, or a script vertex buffer frozen into
// device memory.
struct GRVertexBuffer {
  GRVertexBuffer* next = nullptr;  // the following ring record (null at the end)
  int32_t usage = 0;  // flags as created: 2 dynamic (written through Map), 0 static (written whole)
  std::unique_ptr<GpuBuffer> buffer;
  int32_t format = 0;
  int32_t stride = 0;
  int32_t bytesUsed = 0;  // write offset of the next batch
  int32_t capacity = 0;   // bytes
  int64_t frameStamp = 0; // frame that last wrote into it
};

// Reserves 'count' vertices; the format id is the stride of a built-in format (16, 24, 36) or a
// custom format id (bit 0x1000000). Null when the array cannot hold them. 'count' >= 0.
void* GR_Batch_AllocVerts(int32_t prim, GRTexture* texture, int32_t format, int32_t count);
// Reserves 'quads' quads of the triangle list of textured vertices (format 24): four vertices a
// quad, drawn as the triangles (0, 1, 2) and (2, 3, 0), the pixels of the six vertices 0, 1, 2,
// 2, 3, 0 written through GR_Batch_AllocVerts. Joins and is joined by such triangle lists; the
// device draws a batch holding quads through 16-bit indices. Null for a count outside
// 1..16,384 or when the arrays cannot hold them.
GRTexturedVertex* GR_Batch_AllocQuads(GRTexture* texture, int32_t quads);
// Gives back the last n vertices of the latest reservation (whole quads after GR_Batch_AllocQuads).
void GR_Batch_ReturnVerts(int32_t n);
int32_t GR_Batch_MaxVerts();  // 16,384
int32_t GR_Batch_MaxBytes();  // 589,824
// Draws the open batch, if any, then passes pending GPU state on.
void GR_Batch_Flush();
// Draws vertices from a device buffer with the shaders and layout the format chooses.
// 'untinted': every vertex colour is opaque white (the caller checked). 'opaqueOverBinary':
// every vertex alpha is 255 and the texture bound on stage 0 has only alpha 0 and 255
// (GRTextureGPU::binaryAlpha). Such a draw, sampled nearest under the normal blend, goes without
// blending: a texel of alpha 255 (times the vertex colour) then replaces the pixel and one of
// alpha 0 leaves it, as blending gives exactly.
void GR_Batch_Draw(int32_t prim, int32_t vertexCount, int32_t byteOffset, int32_t format,
                   GpuBuffer* buffer, bool untinted = false, bool opaqueOverBinary = false);
// Makes vb's device buffer for vertexCount vertices of the format (flag 2: dynamic,
// otherwise static) and records format, stride, usage and capacity. Without a device, or when the
// size is not a positive 32-bit byte count, the record gets no buffer. Always true.
bool GR_VertexBuffer_Create(GRVertexBuffer* vb, int32_t format, int32_t vertexCount, int32_t flags);
// Copies min(bytes, capacity) bytes of data to the start of vb's buffer; nothing without one.
void GR_VertexBuffer_Update(GRVertexBuffer* vb, const void* data, int32_t bytes);
// Releases vb's device buffer; the record stays.
void GR_VertexBuffer_Release(GRVertexBuffer* vb);
// Draws vertexCount vertices of vb from byteOffset with the texture, the current shader and
// states, after drawing the open batch, and counts one draw call. Nothing at all for a null vb;
// no draw for a record without a buffer; a range that leaves the buffer draws only the whole
// vertices that lie inside it.
void GR_VertexBuffer_Submit(int32_t prim, int32_t vertexCount, int32_t byteOffset, int32_t format,
                            GRTexture* texture, GRVertexBuffer* vb);
// True unless prim is a fan: a frozen fan is drawn through the batch, which converts it.
bool GR_PrimitiveAllowsFrozen(int32_t prim);
// A frozen buffer's device copy never needs rebuilding.
bool GR_VertexBuffer_IsValid(const GRVertexBuffer* vb);
// True when a format's usage mask holds position and colour (bits 1 and 2).
bool GR_VertexFormat_HasPosColour(uint32_t usageMask);

// End of a frame: the frame counter moves on and any open batch is forgotten.
void GR_Batch_EndFrame();
// Forgets 't' as the open batch's texture (the texture is going away).
void GR_Batch_ForgetTexture(GRTexture* t);
// Releases the ring's device buffers and empties it.
void GR_Batch_ReleaseRing();
// Forgets the open batch and frees its CPU array: the next request grows a new array from
// nothing, as the first request of the program does. The renderer keeps its array for good;
// this serves tests that need the batch as the program starts it.
void GR_Batch_FreeArray();

// The sampler stage the batch texture is bound to (-1: none).
extern int32_t GR_BaseTextureStage;

// Counters the debug overlay shows and clears each frame.
struct GRBatchCounters {
  int64_t allocCalls = 0;
  int64_t drawCalls = 0;
  int64_t unblendedDraws = 0;  // draws that went without blending (see GR_Batch_Draw)
  int64_t textureBinds = 0;    // textures bound to a sampler stage (GR_Texture_BindStage)
};
extern GRBatchCounters g_GRBatchCounters;

// What tests and the overlay may read of the batch and its ring.
struct GRBatchInfo {
  int32_t prim;          // -1 when no batch is open
  int32_t count;         // vertices in the open batch
  int32_t capacityBytes; // of the CPU array
  int32_t ringRecords;
  int32_t currentRecordUsed;  // bytes used in the current ring record (-1 without one)
  int64_t frame;
};
GRBatchInfo GR_Batch_Info();

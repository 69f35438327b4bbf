// Script vertex buffers: a byte block written vertex by vertex in a custom format, closed, and
// drawn through the vertex batch, or frozen into a device buffer and drawn from there. With the
// verifying writers the write offset is the start of the vertex being written and each value
// goes to its element's offset; with the fast writers values are appended in arrival order.
// A frozen buffer keeps its bytes aside (not readable as its data) so that a device buffer
// released by a graphics restart can be made again. A handle is an index into the buffer table;
// freed slots are reused by the next creation.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct GRTexture;
struct GRVertexBuffer;
struct VertexFormat;

struct VertexBuffer {
  std::vector<uint8_t> data;       // the vertex bytes; empty once frozen (see 'frozenBytes')
  uint32_t capacity = 0;           // bytes of 'data' (kept after freezing)
  uint32_t writeOffset = 0;        // bytes in use
  uint32_t elementCounter = 0;     // values written of the current vertex (fast writers)
  uint32_t elementCount = 0;       // elements per vertex of the format being written
  uint32_t writtenMask = 0;        // element bits written of the current vertex
  uint32_t vertexCount = 0;        // complete vertices
  bool frozen = false;
  int32_t buildingFormat = -1;     // format id between vertex_begin and vertex_end
  int32_t format = -1;             // format id of the finished contents
  std::vector<uint8_t> frozenBytes;  // the uploaded bytes of a frozen buffer
  std::unique_ptr<GRVertexBuffer> gpu;
};

// ---- The table ----
// A new buffer of 'size' zero bytes; its handle.
int32_t VertexBuffer_Create(uint32_t size);
// The buffer with this handle, or null (out of range or free).
VertexBuffer* VertexBufferGet(int32_t index);
// Frees the buffer, its device buffer and its slot; false for a bad handle.
bool VertexBuffer_Delete(int32_t index);
// Frees every buffer (shut-down and tests).
void VertexBuffer_DeleteAll();

// ---- Writing ----
// Starts writing 'format' from the first byte.
void VertexBuffer_Begin(VertexBuffer* vb, const VertexFormat* format);
// Grows the block, when a vertex of 'stride' bytes does not fit, by half plus one vertex;
// false when the size would pass 32 bits.
bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t stride);

// ---- Freezing and drawing ----
// Moves the bytes into a device buffer: 0, or -1 (nothing changed) when it cannot be made.
int32_t VertexBuffer_Freeze(VertexBuffer* vb);
// Releases every buffer's device buffer (graphics shut-down); frozen buffers stay frozen and
// make it again when next drawn.
void VertexBuffer_ReleaseAllGPU();
// Draws a buffer with a finished format; the console line for a strip or fan over the batch
// limits. 'prim' is 1..6 (not 6 for a frozen buffer).
void VertexBuffer_Submit(VertexBuffer* vb, int32_t prim, GRTexture* texture);

// Registers the vertex buffer built-ins (verifying writers) and the release-mode installer.
void VertexBuffer_RegisterBuiltins();
// Installs the verifying (true) or fast writer, submit and freeze handlers by name.
void Vertex_RegisterWriters(bool verify);

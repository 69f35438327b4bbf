// The vertex buffer table, growth, freezing and submission. Submission through the batch is cut
// into pieces the batch can take (whole primitives of lists); strips and fans cannot be cut, so
// one over the limits draws nothing.
#include "draw/vertex_buffer.h"

#include <algorithm>
#include <cstring>

#include "draw/shader_table.h"
#include "draw/vertex_format_table.h"
#include "platform/console.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"

namespace {

// Buffers live in a table of owned slots whose index is the script's handle. Writing starts with
// VertexBuffer_Begin, which rewinds the counters, and VertexBuffer_Reserve makes room before bytes
// are stored. VertexBuffer_Submit then takes one of two paths: a frozen buffer is drawn from its
// device buffer, which is remade from the kept bytes if it was released, and other buffers are
// copied into the shared batch. The functions from VertexBuffer_Begin on use the pointer
// unchecked, so callers must pass a live buffer.
constexpr size_t kFirstSlots = 32;

struct BufferTable {
  std::vector<std::unique_ptr<VertexBuffer>> slots;
};

BufferTable g_vertexBuffers;

int32_t VerticesPerPrimitive(int32_t prim) {
  switch (prim) {
    case kPrimLineList: return 2;
    case kPrimTriangleList: return 3;
    default: return 1;
  }
}

// Copies the vertices into the batch in reservations it can hold.
void SubmitThroughBatch(const VertexBuffer* vb, const VertexFormat* f, int32_t prim,
                        GRTexture* texture) {
  const uint32_t stride = static_cast<uint32_t>(f->stride);
  const uint64_t n = vb->vertexCount;
  // The product is taken in 64 bits, so it cannot wrap. A frozen buffer has empty 'data' and ends
  // here.
  if (n == 0 || stride == 0 || vb->data.size() < n * stride) return;
  const uint64_t maxVerts = static_cast<uint64_t>(GR_Batch_MaxVerts());
  const uint64_t maxBytes = static_cast<uint64_t>(GR_Batch_MaxBytes());
  const uint8_t* src = vb->data.data();
  // Both tests are strict, so a buffer exactly at a limit goes on to the cutting path.
  if (n * stride < maxBytes && n < maxVerts) {
    void* dst = GR_Batch_AllocVerts(prim, texture, vb->format, static_cast<int32_t>(n));
    if (dst != nullptr) std::memcpy(dst, src, n * stride);
    return;
  }
  if (prim != kPrimPointList && prim != kPrimLineList && prim != kPrimTriangleList) {
    g_pRuntimeConsole->Output("vertex_submit()::size exceeds maximum allowable size\n");
    return;
  }
  const uint64_t per = static_cast<uint64_t>(VerticesPerPrimitive(prim));
  // Rounds down so that no primitive is split between pieces. With limits of 1000 vertices and
  // 32000 bytes, a stride of 24 and triangles: min(1000, 1333) / 3 * 3 = 999.
  const uint64_t piece = std::min(maxVerts, maxBytes / stride) / per * per;
  // Not even one primitive fits; going on would loop forever with 'take' at 0.
  if (piece == 0) return;
  for (uint64_t done = 0; done < n;) {
    const uint64_t take = std::min(n - done, piece);
    void* dst = GR_Batch_AllocVerts(prim, texture, vb->format, static_cast<int32_t>(take));
    if (dst == nullptr) return;
    std::memcpy(dst, src + done * stride, take * stride);
    done += take;
  }
}

}  // namespace

int32_t VertexBuffer_Create(uint32_t size) {
  auto& slots = g_vertexBuffers.slots;
  auto free = std::find(slots.begin(), slots.end(), nullptr);
  // The index is taken before the resize, which invalidates the iterator. A full table of 32 gives
  // index 32, the first slot added by growing to 64.
  size_t index = static_cast<size_t>(free - slots.begin());
  if (free == slots.end()) slots.resize(slots.empty() ? kFirstSlots : slots.size() * 2);
  auto vb = std::make_unique<VertexBuffer>();
  vb->data.assign(size, 0);
  vb->capacity = size;
  slots[index] = std::move(vb);
  return static_cast<int32_t>(index);
}

VertexBuffer* VertexBufferGet(int32_t index) {
  const auto& slots = g_vertexBuffers.slots;
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return nullptr;
  return slots[static_cast<size_t>(index)].get();
}

bool VertexBuffer_Delete(int32_t index) {
  VertexBuffer* vb = VertexBufferGet(index);
  if (vb == nullptr) return false;
  // The device side is released while its object still exists; resetting the slot then destroys
  // both objects.
  if (vb->gpu != nullptr) GR_VertexBuffer_Release(vb->gpu.get());
  g_vertexBuffers.slots[static_cast<size_t>(index)].reset();
  return true;
}

void VertexBuffer_DeleteAll() {
  for (size_t i = 0; i < g_vertexBuffers.slots.size(); ++i) {
    VertexBuffer_Delete(static_cast<int32_t>(i));
  }
  g_vertexBuffers.slots.clear();
}

void VertexBuffer_Begin(VertexBuffer* vb, const VertexFormat* format) {
  // The old bytes, the capacity and the last finished 'format' are left as they are; only the
  // progress of writing restarts.
  vb->writtenMask = 0;
  vb->buildingFormat = format->id;
  vb->writeOffset = 0;
  vb->vertexCount = 0;
  vb->elementCounter = 0;
  vb->elementCount = static_cast<uint32_t>(format->elements.size());
}

bool VertexBuffer_Reserve(VertexBuffer* vb, uint32_t stride) {
  if (static_cast<uint64_t>(vb->writeOffset) + stride <= vb->capacity) return true;
  // With capacity 256, offset 240 and stride 24, 264 bytes are needed and the block becomes 256 +
  // 128 + 24 = 408. The resize can move the block, so pointers into 'data' must be taken
  // afterwards.
  const uint64_t grown = static_cast<uint64_t>(vb->capacity) + vb->capacity / 2 + stride;
  if (grown > UINT32_MAX) return false;
  vb->data.resize(grown, 0);
  vb->capacity = static_cast<uint32_t>(grown);
  return true;
}

int32_t VertexBuffer_Freeze(VertexBuffer* vb) {
  // On a rebuild the bytes come from 'frozenBytes'. This is a reference, so the upload must finish
  // before the move below empties 'data'.
  const std::vector<uint8_t>& bytes = vb->frozen ? vb->frozenBytes : vb->data;
  auto gpu = std::make_unique<GRVertexBuffer>();
  if (!GR_VertexBuffer_Create(gpu.get(), vb->format, static_cast<int32_t>(vb->vertexCount), 0)) {
    GR_VertexBuffer_Release(gpu.get());
    return -1;
  }
  const uint32_t upload = std::min<uint32_t>(vb->writeOffset, static_cast<uint32_t>(bytes.size()));
  GR_VertexBuffer_Update(gpu.get(), bytes.data(), static_cast<int32_t>(upload));
  vb->gpu = std::move(gpu);
  if (!vb->frozen) {
    vb->frozenBytes = std::move(vb->data);
    vb->data.clear();
    vb->frozen = true;
  }
  return 0;
}

void VertexBuffer_ReleaseAllGPU() {
  for (auto& vb : g_vertexBuffers.slots) {
    if (vb == nullptr || vb->gpu == nullptr) continue;
    GR_VertexBuffer_Release(vb->gpu.get());
    // A null 'gpu' on a frozen buffer is what tells VertexBuffer_Submit to build it again.
    vb->gpu.reset();
  }
}

void VertexBuffer_Submit(VertexBuffer* vb, int32_t prim, GRTexture* texture) {
  if (vb->frozen && prim != kPrimTriangleFan) {
    if (vb->gpu == nullptr && VertexBuffer_Freeze(vb) != 0) return;
    // This draw bypasses the batch, so vertices waiting there go out first to keep the drawing
    // order.
    GR_Batch_Flush();
    GR_VertexBuffer_Submit(prim, static_cast<int32_t>(vb->vertexCount), 0, vb->format, texture,
                           vb->gpu.get());
    return;
  }
  const VertexFormat* f = VertexFormatFind(vb->format);
  if (f == nullptr) return;
  SubmitThroughBatch(vb, f, prim, texture);
}

// The vertex batch, its CPU array and the ring of dynamic vertex buffers it is drawn from.
#include "render/vertex_batch.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "host/gpu_device.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "render/vertex_format.h"

int32_t GR_BaseTextureStage = 0;
GRBatchCounters g_GRBatchCounters;

namespace {

constexpr int32_t kMaxVerts = 0x4000;
constexpr int32_t kMaxBytes = 0x90000;
// An indexed batch holds at most this many vertices, so that a 16-bit index names any of them.
constexpr int32_t kMaxIndexedVerts = 0x10000;
// The CPU array's largest size. A fan drawn from a full array expands to three vertices a
// triangle, about three times the array's bytes, which must still be a 32-bit byte count.
constexpr int64_t kMaxArrayBytes = int64_t{1} << 28;
// The indices of one quad, from its first vertex: triangles (0, 1, 2) and (2, 3, 0).
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

struct Batch {
  int32_t prim = -1;
  GRTexture* texture = nullptr;
  int32_t format = 0;
  int32_t stride = 1;
  bool noAppend = true;
  uint8_t* array = nullptr;
  int32_t capacityBytes = 0;
  int32_t capacityVerts = 0;
  int32_t count = 0;
  // Once a quad joins a triangle list the batch is indexed: from then on every reservation
  // appends the indices of its vertices (a quad's six, other vertices their own number), and the
  // device draws the batch through them.
  bool indexed = false;
  uint16_t* indices = nullptr;
  int32_t indexCapacity = 0;
  int32_t indexCount = 0;
};
Batch g_batch;

std::vector<std::unique_ptr<GRVertexBuffer>> g_ring;  // in ring order
GRVertexBuffer* g_current = nullptr;
int64_t g_frame = 1;

int32_t NextPow2(int32_t value) {
  int32_t result = 1;
  while (result < value) result *= 2;
  return result;
}

// The stride of a format id; a custom id that no format has prints the message (unless quiet)
// and gives 1.
int32_t StrideOf(int32_t format, uint32_t* usageMask, bool quiet = false) {
  if ((format & kVertexFormatCustomBit) == 0) {
    if (usageMask != nullptr) *usageMask = 0;
    return format;
  }
  const VertexFormat* f =
      g_RenderHooks.vertexFormatFind != nullptr ? g_RenderHooks.vertexFormatFind(format) : nullptr;
  if (f != nullptr && f->stride > 0) {
    if (usageMask != nullptr) *usageMask = f->usageMask;
    return f->stride;
  }
  if (!quiet) {
    g_pRuntimeConsole->Output("Invalid vertex format: 0x%x\n", static_cast<uint32_t>(format));
  }
  if (usageMask != nullptr) *usageMask = 0;
  return 1;
}

GRVertexBuffer* CreateRecord(int32_t bytes) {
  auto record = std::make_unique<GRVertexBuffer>();
  record->usage = 2;
  record->format = g_batch.format;
  record->stride = StrideOf(g_batch.format, nullptr);
  int32_t verts = (bytes > kMaxBytes ? bytes : kMaxBytes) / record->stride;
  record->capacity = verts * record->stride;
  GpuBufferDesc desc{.bytes = record->capacity, .usage = kGpuUsageDynamic,
                     .bindFlags = kGpuBindVertexBuffer | kGpuBindIndexBuffer};
  GR_CHECK(GR_D3D_Device->CreateBuffer(desc, nullptr, &record->buffer),
           "GR_D3D_Device->CreateBuffer");
  if (!g_ring.empty()) g_ring.back()->next = record.get();
  g_ring.push_back(std::move(record));
  return g_ring.back().get();
}

// The ring record the next 'bytes' go into, with its bytes-used at the write offset.
GRVertexBuffer* ChooseRecord(int32_t bytes, int32_t stride) {
  if (g_current != nullptr) {
    int32_t rounded = (g_current->bytesUsed + stride - 1) / stride * stride;
    if (rounded + bytes <= g_current->capacity) {
      g_current->bytesUsed = rounded;
      return g_current;
    }
    GRVertexBuffer* r = g_current->next != nullptr ? g_current->next : g_ring.front().get();
    for (size_t i = 0; i < g_ring.size(); ++i) {
      if (r->capacity >= bytes && r->frameStamp < g_frame) {
        r->bytesUsed = 0;
        g_current = r;
        return r;
      }
      r = r->next != nullptr ? r->next : g_ring.front().get();
    }
  }
  g_current = CreateRecord(bytes);
  return g_current;
}

// Empties the open batch after it was drawn or dropped.
void CloseBatch() {
  g_batch.count = 0;
  g_batch.prim = -1;
  g_batch.noAppend = true;
  g_batch.indexed = false;
  g_batch.indexCount = 0;
}

// The write position of 'n' more indices, for which the request made room.
uint16_t* AppendIndices(int32_t n) {
  assert(g_batch.indexCount + n <= g_batch.indexCapacity);
  uint16_t* out = g_batch.indices + g_batch.indexCount;
  g_batch.indexCount += n;
  return out;
}

// Appends the indices of 'n' vertices from 'first' on, each naming itself.
void AppendOwnIndices(int32_t first, int32_t n) {
  uint16_t* out = AppendIndices(n);
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(first + i);
}

// Whether the draw will run a script shader, which may read a vertex's number in the stream.
bool ScriptShaderCurrent() {
  int32_t type = 0;
  return g_RenderHooks.currentShader != nullptr && g_RenderHooks.currentShader(&type) >= 0;
}

// The bits set in the colour of every one of 'count' vertices, 'stride' bytes apart, for the
// built-in textured formats (colour after the texture coordinate in format 24, after position
// and normal in format 36); 0 for other formats. All set: every vertex is opaque white; the top
// byte set: every vertex alpha is 255.
uint32_t CommonColourBits(const uint8_t* v, int32_t count, int32_t format, int32_t stride) {
  int32_t offset = 0;
  switch (format) {
    case 24: offset = 8; break;
    case 36: offset = 24; break;
    default: return 0;
  }
  uint32_t all = 0xFFFFFFFFu;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t colour;
    std::memcpy(&colour, v + static_cast<size_t>(i) * stride + offset, sizeof colour);
    all &= colour;
  }
  return all;
}

// Whether a draw of texels of alpha 0 and 255 only gives without blending, its alpha-0 texels
// discarded, what the states give: the normal blend (source alpha and its inverse for colour;
// source alpha or one, and the inverse of source alpha, for alpha) replaces the pixel for alpha
// 255 and keeps it for alpha 0; stage 0 sampled nearest gives no other alpha; and no depth or
// stencil write tells a discarded texel from a blended one.
bool UnblendedDrawIsExact() {
  // The device's blend factors, as GR_BlendToD3D gives them.
  constexpr int32_t kOne = 2;
  constexpr int32_t kSrcAlpha = 5;
  constexpr int32_t kInvSrcAlpha = 6;
  const int32_t* r = g_GRStates.render;
  const uint32_t* s = g_GRStates.sampler[0];
  const int32_t srcAlpha = GR_BlendAlphaToD3D(r[kRSSrcBlendAlpha]);
  return r[kRSAlphaBlendEnable] != 0 && GR_BlendToD3D(r[kRSSrcBlend]) == kSrcAlpha &&
         GR_BlendToD3D(r[kRSDestBlend]) == kInvSrcAlpha &&
         (srcAlpha == kSrcAlpha || srcAlpha == kOne) &&
         GR_BlendAlphaToD3D(r[kRSDestBlendAlpha]) == kInvSrcAlpha && s[kSSMagFilter] == 0 &&
         s[kSSMinFilter] == 0 && s[kSSMipFilter] != 2 &&
         (r[kRSZEnable] == 0 || !g_GRStates.depthWrite) && r[kRSStencilEnable] == 0;
}

// Binds the vertex buffer from 'byteOffset', the topology of primitive 'prim' (a point list
// for anything but 1 to 5) and the input layout for a draw.
void BindVertexInput(GpuBuffer* buffer, int32_t stride, int32_t byteOffset, int32_t prim,
                     GpuInputLayout* layout) {
  GR_D3D_Context->SetVertexBuffer(buffer, stride, byteOffset);
  GR_D3D_Context->SetTopology(prim >= 1 && prim <= 5 ? prim : kGpuTopologyPointList);
  GR_D3D_Context->SetInputLayout(layout);
}

// What a draw reads: 'count' vertices of 'buffer' from 'byteOffset', or, with an index offset,
// 'count' 16-bit indices from there in the same buffer, naming vertices from 'byteOffset' on.
struct DrawSource {
  GpuBuffer* buffer = nullptr;
  int32_t byteOffset = 0;
  int32_t count = 0;
  int32_t indexOffset = -1;
};

void Submit(const DrawSource& source) {
  if (source.indexOffset < 0) {
    GR_D3D_Context->Draw(source.count, 0);
    return;
  }
  GR_D3D_Context->SetIndexBuffer(source.buffer, source.indexOffset);
  GR_D3D_Context->DrawIndexed(source.count, 0);
}

// Draws 'source' with the shaders and layout the format chooses (see GR_Batch_Draw).
void DrawFrom(int32_t prim, int32_t format, const DrawSource& source, bool untinted,
              bool opaqueOverBinary) {
  if (GR_D3D_Device == nullptr) return;
  uint32_t mask = 0;
  int32_t stride = StrideOf(format, &mask);
  int32_t type = 0;
  int32_t shader = g_RenderHooks.currentShader != nullptr ? g_RenderHooks.currentShader(&type) : -1;
  if (shader >= 0 && GR_Shader_Bind(shader)) {
    // The script shader's buffers take the built-in buffers' slots for this draw.
    GR_Shader_BindConstants(shader);
    GpuInputLayout* layout = GR_Shader_GetInputLayout(shader, format);
    if (layout == nullptr) {
      g_pRuntimeConsole->Output("Draw failed due to invalid input layout\n");
      return;
    }
    BindVertexInput(source.buffer, stride, source.byteOffset, prim, layout);
    g_GRStateDirty |= 0x7001;
    GR_StateManager_Apply(false);
    Submit(source);
    return;
  }
  int32_t pair = kPairColour;
  GpuInputLayout* layout = nullptr;
  bool lit = g_GRStates.render[kRSLighting] != 0;
  if ((format & kVertexFormatCustomBit) != 0) {
    switch (mask) {
      case 6: pair = kPairColour; break;
      case 22: pair = kPairTextured; break;
      case 30: pair = lit ? kPairLit3D : kPair3D; break;
      default: pair = -1; break;
    }
    layout = pair >= 0 ? GR_Shader_GetBuiltinLayout(pair, format)
                       : GR_Shader_GetBuiltinLayout(kPairColour, 36);
    if (pair < 0) pair = kPairColour;
  } else {
    switch (format) {
      case 16: pair = kPairColour; break;
      case 24: pair = kPairTextured; break;
      case 36: pair = lit ? kPairLit3D : kPair3D; break;
      default: pair = kPairColour; break;
    }
    layout = GR_Shader_GetBuiltinLayout(pair, format);
  }
  if (layout == nullptr) {
    g_pRuntimeConsole->Output("Draw failed due to invalid input layout\n");
    return;
  }
  BindVertexInput(source.buffer, stride, source.byteOffset, prim, layout);
  const bool affine = GR_D3D_ProjectionAffine();
  GR_D3D_Context->SetVertexShader(GR_Shader_BuiltinVertex(pair, affine));
  const bool plain = g_GRStates.render[kRSFogEnable] == 0 &&
                     g_GRStates.render[kRSAlphaTestEnable] == 0;
  const bool tintFree = untinted && pair != kPairLit3D;
  // Blending costs a software rasteriser about a fifth of a sprite's pixel work. Lighting keeps
  // the vertex alpha, so a lit draw may go unblended too, tinted by its lit colour.
  GpuPixelShader* cutout = plain && opaqueOverBinary && pair != kPairColour &&
                                   UnblendedDrawIsExact()
                               ? GR_Shader_BuiltinCutout(affine, !tintFree)
                               : nullptr;
  GR_D3D_Context->SetPixelShader(cutout != nullptr
                                     ? cutout
                                     : GR_Shader_BuiltinPixel(pair, plain, tintFree, affine));
  GR_StateManager_Apply(true, cutout != nullptr);
  if (cutout != nullptr) ++g_GRBatchCounters.unblendedDraws;
  Submit(source);
}

// Writes the vertex stream of the open batch's indices (or of its fan's triangles) into 'out'.
void WriteExpanded(uint8_t* out) {
  const uint8_t* v = g_batch.array;
  const int32_t stride = g_batch.stride;
  if (g_batch.prim == kPrimTriangleFan) {
    for (int32_t i = 1; i <= g_batch.count - 2; ++i) {
      std::memcpy(out, v, stride);
      std::memcpy(out + stride, v + static_cast<size_t>(i) * stride, stride);
      std::memcpy(out + 2 * stride, v + static_cast<size_t>(i + 1) * stride, stride);
      out += 3 * stride;
    }
    return;
  }
  for (int32_t i = 0; i < g_batch.indexCount; ++i, out += stride) {
    std::memcpy(out, v + static_cast<size_t>(g_batch.indices[i]) * stride, stride);
  }
}

void DrawOpenBatch() {
  int32_t count = g_batch.count;
  int32_t prim = g_batch.prim;
  int32_t stride = g_batch.stride;
  int32_t vertices = count;
  // An indexed batch goes to the device as its vertices followed by its indices (from a 4-byte
  // boundary), unless a script shader draws it: that gets the stream the indices describe, as
  // the vertices were written before batches were indexed.
  bool expand = false;
  int32_t indexOffset = -1;  // of the indices in the bytes written, when drawn indexed
  if (prim == kPrimTriangleFan) {
    // Fewer than three vertices make no triangle: nothing is drawn and the ring stays put.
    if (count < 3 || GR_D3D_Device == nullptr) {
      CloseBatch();
      return;
    }
    vertices = 3 * (count - 2);
    prim = kPrimTriangleList;
    expand = true;
  } else if (g_batch.indexed) {
    vertices = g_batch.indexCount;
    expand = ScriptShaderCurrent();
    if (!expand) indexOffset = (count * stride + 3) & ~3;
  }
  if (vertices <= 0 || GR_D3D_Device == nullptr) {
    CloseBatch();
    return;
  }
  const int32_t bytes = indexOffset >= 0 ? indexOffset + 2 * vertices : vertices * stride;
  GRVertexBuffer* record = ChooseRecord(bytes, stride);
  if (record->buffer == nullptr) {
    CloseBatch();
    return;
  }
  auto* out = static_cast<uint8_t*>(GR_D3D_Context->Map(
      record->buffer.get(), record->bytesUsed == 0 ? kGpuMapWriteDiscard : kGpuMapWriteNoOverwrite,
      record->bytesUsed, bytes));
  record->frameStamp = g_frame;
  if (out == nullptr) {
    // A buffer that cannot be mapped takes nothing and draws nothing.
    CloseBatch();
    return;
  }
  if (expand) {
    WriteExpanded(out);
  } else {
    std::memcpy(out, g_batch.array, static_cast<size_t>(count) * stride);
    if (indexOffset >= 0) std::memcpy(out + indexOffset, g_batch.indices, 2 * static_cast<size_t>(vertices));
  }
  GR_D3D_Context->Unmap(record->buffer.get());
  if (GR_BaseTextureStage >= 0) GR_Texture_Bind(GR_BaseTextureStage, g_batch.texture);
  const uint32_t common = g_batch.texture != nullptr
                             ? CommonColourBits(g_batch.array, count, g_batch.format, stride)
                             : 0;
  const bool untinted = common == 0xFFFFFFFFu;
  const GRTexture* base = GR_BaseTextureStage == 0 ? GR_Texture_StageTexture(0) : nullptr;
  const bool opaqueOverBinary = (common >> 24) == 0xFFu && base == g_batch.texture &&
                                base->gpu != nullptr && base->gpu->binaryAlpha;
  const DrawSource source{record->buffer.get(), record->bytesUsed, vertices,
                          indexOffset >= 0 ? record->bytesUsed + indexOffset : -1};
  DrawFrom(prim, g_batch.format, source, untinted, opaqueOverBinary);
  record->bytesUsed += bytes;
  ++g_GRBatchCounters.drawCalls;
  CloseBatch();
}

// Makes the arrays hold 'needBytes' of vertices of 'stride' bytes and 'indices' indices,
// growing the vertex array to 'wantBytes' where it can (a power of two at least). False when
// they cannot, or when 'needBytes' is more than the array may ever hold; the arrays then keep
// what they held, so a refused request changes nothing a draw reads.
bool MakeRoom(int64_t needBytes, int64_t wantBytes, int32_t stride, int32_t indices) {
  if (needBytes < 0 || needBytes > kMaxArrayBytes) return false;
  if (wantBytes > kMaxArrayBytes) wantBytes = needBytes;
  if (wantBytes > g_batch.capacityBytes) {
    const int32_t size = NextPow2(static_cast<int32_t>(wantBytes));
    void* grown = MemoryManager::ReAlloc(g_batch.array, static_cast<uint64_t>(size), __FILE__, __LINE__);
    if (grown != nullptr) {
      g_batch.array = static_cast<uint8_t*>(grown);
      g_batch.capacityBytes = size;
      g_batch.capacityVerts = size / stride;
    } else if (needBytes > g_batch.capacityBytes) {
      return false;
    }
  }
  if (indices > g_batch.indexCapacity) {
    const int32_t capacity = NextPow2(indices);
    void* grown = MemoryManager::ReAllocUncleared(g_batch.indices, uint64_t{2} * capacity,
                                                  __FILE__, __LINE__);
    if (grown == nullptr) return false;
    g_batch.indices = static_cast<uint16_t*>(grown);
    g_batch.indexCapacity = capacity;
  }
  return true;
}

// The indices the open batch holds once a request of 'n' vertices joins it: six a quad for a
// request of quads, which gives the vertices already there their own when it makes the batch
// indexed; one a vertex for other requests to an indexed batch; none otherwise.
int32_t IndicesAfter(int32_t n, bool quads) {
  if (quads) return (g_batch.indexed ? g_batch.indexCount : g_batch.count) + n / 4 * 6;
  return g_batch.indexed ? g_batch.indexCount + n : 0;
}

// The shared body of the requests: extends the open batch when the request matches it and fits,
// else draws it and opens a new one; returns the write position of the 'n' vertices, or null,
// with the batch as it was, when the arrays cannot be made to hold them. A request of quads, or
// any request to an indexed batch, extends it only within kMaxIndexedVerts. Vertices of other
// requests to an indexed batch get their own indices here; the caller writes a quad's.
uint8_t* Reserve(int32_t prim, GRTexture* texture, int32_t format, int32_t n, bool quads) {
  ++g_GRBatchCounters.allocCalls;
  bool pending = g_RenderHooks.gpuStateAnyDirty != nullptr && g_RenderHooks.gpuStateAnyDirty();
  if (texture == g_batch.texture && prim == g_batch.prim && format == g_batch.format && !pending &&
      !g_batch.noAppend && n <= g_batch.capacityVerts - g_batch.count &&
      (!(quads || g_batch.indexed) || n <= kMaxIndexedVerts - g_batch.count)) {
    // Appending at the current count. The vertex capacity is stale after a change of stride,
    // so the byte test covers the whole write, from the write position to its end.
    const int64_t bytes = static_cast<int64_t>(g_batch.count + n) * g_batch.stride;
    const int32_t indices = IndicesAfter(n, quads);
    if ((bytes > g_batch.capacityBytes || indices > g_batch.indexCapacity) &&
        !MakeRoom(bytes, bytes, g_batch.stride, indices)) [[unlikely]] {
      return nullptr;
    }
  } else {
    // Room is made before the open batch is drawn, so a refusal leaves it open. The array grows
    // to hold the batch this request closes where that is within kMaxVerts, so the next run of
    // such requests stays one batch.
    const int32_t stride = StrideOf(format, nullptr);
    const int64_t joined = int64_t{g_batch.count} + n;
    const int64_t wanted = joined > g_batch.capacityVerts && joined <= kMaxVerts ? joined : n;
    if (!MakeRoom(int64_t{n} * stride, wanted * stride, stride, quads ? n / 4 * 6 : 0)) {
      return nullptr;
    }
    GR_Batch_Flush();
    g_batch.prim = prim;
    g_batch.texture = texture;
    g_batch.format = format;
    g_batch.stride = stride;
    g_batch.noAppend =
        prim == kPrimLineStrip || prim == kPrimTriangleStrip || prim == kPrimTriangleFan;
  }
  uint8_t* result = g_batch.array + static_cast<size_t>(g_batch.count) * g_batch.stride;
  if (g_batch.indexed && !quads) AppendOwnIndices(g_batch.count, n);
  g_batch.count += n;
  return result;
}

}  // namespace

void* GR_Batch_AllocVerts(int32_t prim, GRTexture* texture, int32_t format, int32_t n) {
  assert(n >= 0);
  return Reserve(prim, texture, format, n, false);
}

GRTexturedVertex* GR_Batch_AllocQuads(GRTexture* texture, int32_t quads) {
  if (quads <= 0 || quads > kMaxIndexedVerts / 4) [[unlikely]] return nullptr;
  const int32_t n = 4 * quads;
  auto* result = reinterpret_cast<GRTexturedVertex*>(Reserve(kPrimTriangleList, texture, 24, n, true));
  if (result == nullptr) [[unlikely]] return nullptr;
  const int32_t first = g_batch.count - n;
  if (!g_batch.indexed) {
    // The triangles already in the batch keep their order through indices of their own.
    g_batch.indexed = true;
    AppendOwnIndices(0, first);
  }
  uint16_t* out = AppendIndices(6 * quads);
  for (int32_t q = 0; q < quads; ++q, out += 6) {
    const int32_t base = first + 4 * q;
    for (int32_t k = 0; k < 6; ++k) out[k] = static_cast<uint16_t>(base + kQuadIndices[k]);
  }
  return result;
}

void GR_Batch_ReturnVerts(int32_t n) {
  g_batch.count -= n;
  if (g_batch.count < 0) g_batch.count = 0;
  // Indices name the vertices in the order they were reserved: those of the returned ones are last.
  while (g_batch.indexCount > 0 && g_batch.indices[g_batch.indexCount - 1] >= g_batch.count) {
    --g_batch.indexCount;
  }
}

int32_t GR_Batch_MaxVerts() { return kMaxVerts; }
int32_t GR_Batch_MaxBytes() { return kMaxBytes; }

void GR_Batch_Flush() {
  if (g_batch.prim >= 0) DrawOpenBatch();
  if (g_RenderHooks.gpuStateFlush != nullptr) g_RenderHooks.gpuStateFlush();
}

void GR_Batch_Draw(int32_t prim, int32_t vertexCount, int32_t byteOffset, int32_t format,
                   GpuBuffer* buffer, bool untinted, bool opaqueOverBinary) {
  DrawFrom(prim, format, DrawSource{buffer, byteOffset, vertexCount}, untinted, opaqueOverBinary);
}

bool GR_VertexBuffer_Create(GRVertexBuffer* vb, int32_t format, int32_t vertexCount, int32_t flags) {
  if (vb == nullptr) return true;
  vb->buffer.reset();
  vb->format = format;
  vb->stride = StrideOf(format, nullptr);
  vb->usage = flags;
  vb->bytesUsed = 0;
  int64_t bytes = static_cast<int64_t>(vertexCount) * vb->stride;
  vb->capacity = bytes > 0 && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : 0;
  if (vb->capacity == 0 || GR_D3D_Device == nullptr) return true;
  GpuBufferDesc desc{.bytes = vb->capacity,
                     .usage = (flags & 2) != 0 ? kGpuUsageDynamic : kGpuUsageDefault,
                     .bindFlags = kGpuBindVertexBuffer};
  GR_CHECK(GR_D3D_Device->CreateBuffer(desc, nullptr, &vb->buffer), "GR_D3D_Device->CreateBuffer");
  return true;
}

void GR_VertexBuffer_Update(GRVertexBuffer* vb, const void* data, int32_t bytes) {
  if (vb == nullptr || vb->buffer == nullptr || data == nullptr || bytes <= 0) return;
  GR_D3D_Context->UpdateBuffer(vb->buffer.get(), data, bytes < vb->capacity ? bytes : vb->capacity);
}

void GR_VertexBuffer_Release(GRVertexBuffer* vb) {
  if (vb != nullptr) vb->buffer.reset();
}

void GR_VertexBuffer_Submit(int32_t prim, int32_t vertexCount, int32_t byteOffset, int32_t format,
                            GRTexture* texture, GRVertexBuffer* vb) {
  if (vb == nullptr) return;
  GR_Batch_Flush();
  if (vb->buffer == nullptr || GR_D3D_Device == nullptr || byteOffset < 0 ||
      byteOffset > vb->capacity) {
    return;
  }
  // The device never reads past the buffer: only whole vertices inside it are drawn. (The draw
  // itself reports an unknown format.)
  int32_t stride = StrideOf(format, nullptr, true);
  int32_t fits = (vb->capacity - byteOffset) / stride;
  int32_t count = vertexCount < fits ? vertexCount : fits;
  if (count <= 0) return;
  if (GR_BaseTextureStage >= 0) GR_Texture_Bind(GR_BaseTextureStage, texture);
  GR_Batch_Draw(prim, count, byteOffset, format, vb->buffer.get());
  ++g_GRBatchCounters.drawCalls;
}

bool GR_PrimitiveAllowsFrozen(int32_t prim) { return prim != kPrimTriangleFan; }

bool GR_VertexBuffer_IsValid(const GRVertexBuffer*) { return true; }

bool GR_VertexFormat_HasPosColour(uint32_t usageMask) { return (usageMask & 6) == 6; }

void GR_Batch_EndFrame() {
  ++g_frame;
  CloseBatch();
}

void GR_Batch_ForgetTexture(GRTexture* t) {
  if (g_batch.texture == t) g_batch.texture = nullptr;
}

void GR_Batch_ReleaseRing() {
  g_current = nullptr;
  g_ring.clear();
}

void GR_Batch_FreeArray() {
  MemoryManager::Free(g_batch.array);
  MemoryManager::Free(g_batch.indices);
  g_batch = Batch{};
}

GRBatchInfo GR_Batch_Info() {
  return GRBatchInfo{g_batch.prim,
                     g_batch.count,
                     g_batch.capacityBytes,
                     static_cast<int32_t>(g_ring.size()),
                     g_current != nullptr ? g_current->bytesUsed : -1,
                     g_frame};
}

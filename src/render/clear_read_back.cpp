// Clears of the bound targets, pixel read-back through a staging texture, and pixel write-back.
#include "render/clear_read_back.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/gpu_device.h"
#include "platform/matrix.h"
#include "platform/memory_manager.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

namespace {

// The part of a w x h rectangle at (x, y) that lies inside a texture: its origin inside the
// texture, its size, and how many rows and columns of the rectangle lie before the texture.
struct Clip {
  // A width or height of 0 or less means the rectangle misses the texture, so both users test for
  // that before any copy. The skips count columns and rows of the caller's pixel block, not of the
  // texture.
  int32_t x0, y0, width, height, skipColumns, skipRows;
};

Clip ClipToTexture(const GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
  Clip c;
  c.x0 = std::max(x, 0);
  c.y0 = std::max(y, 0);
  // For a texture 64 wide, x = -10 and w = 30 give x0 = 0, width 20 and skipColumns 10; x = 50
  // gives width 14, and x = 70 gives -6, a miss.
  c.width = std::min(x < 0 ? w + x : w, t->width - c.x0);
  c.height = std::min(y < 0 ? h + y : h, t->height - c.y0);
  c.skipColumns = x < 0 ? -x : 0;
  c.skipRows = y < 0 ? -y : 0;
  return c;
}

// Clears by drawing a quad, so the viewport limits what is touched. Bit 0 of 'flags' asks for
// colour and bit 1 for depth. The three matrices, the render states and any pushed target are put
// back before it returns.
void DrawnClear(uint32_t colour, float depth, int32_t flags, GRTexture* const targets[4],
                int32_t targetCount) {
  float saved[3][16];
  for (int32_t id = 0; id < 3; ++id) {
    GR_D3D_GetMatrix(id, saved[id]);
    // With all three matrices at identity, the corners at -1 and 1 reach clip space unchanged and
    // span the whole viewport.
    GR_D3D_SetMatrixAndInvalidateCull(id, kMatrixIdentity.m);
  }
  GR_D3D_SaveRenderStates();
  GR_D3D_SetRenderState(kRSCullMode, 0);
  GR_D3D_SetRenderState(kRSAlphaTestEnable, 0);
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  // A depth-only clear still draws the quad, so colour writes are masked off to keep the picture.
  GR_D3D_SetRenderState(kRSColourWriteEnable, (flags & 1) != 0 ? 15 : 0);
  if ((flags & 2) != 0) {
    GR_D3D_SetRenderState(kRSZEnable, 1);
    GR_D3D_SetRenderState(kRSZFunc, 8);
    GR_D3D_SetRenderState(kRSZWriteEnable, 1);
  } else {
    GR_D3D_SetRenderState(kRSZEnable, 0);
  }
  bool pushed = targetCount > 1 && GR_Surface_PushTarget();
  // The clear colour word has red in its lowest byte, as the coloured format's vertex colour
  // has: the drawn clear uses it as it is, so that it gives the colour a whole-target clear
  // gives (swapping red and blue here would turn a red clear blue).
  struct Vertex {
    float x, y, z;
    uint32_t colour;
  };
  // Without a colour target one pass still runs, so a depth clear is drawn. Several targets get
  // one pass each through slot 0, while a single one is drawn with the current bindings.
  int32_t passes = targetCount > 0 ? targetCount : 1;
  for (int32_t i = 0; i < passes; ++i) {
    if (targetCount > 1) GR_Surface_SetTarget(0, targets[i]);
    auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    if (v != nullptr) {
      v[0] = {-1.0f, -1.0f, depth, colour};
      v[1] = {-1.0f, 1.0f, depth, colour};
      v[2] = {1.0f, -1.0f, depth, colour};
      v[3] = {1.0f, 1.0f, depth, colour};
    }
    // The quad must go out while this pass's target and the clear's states and matrices are still
    // set; left in the batch, it could be drawn with the restored ones.
    GR_Batch_Flush();
  }
  if (pushed) GR_Surface_PopTarget();
  for (int32_t id = 0; id < 3; ++id) GR_D3D_SetMatrixAndInvalidateCull(id, saved[id]);
  GR_D3D_RestoreRenderStates();
}

}  // namespace

// Picks between two ways: a viewport that exactly covers the target allows the device's
// whole-target clears, which ignore the viewport, and any other goes to DrawnClear. On a 640 x 480
// target, a viewport of 0, 0, 320, 480 is drawn.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t flags) {
  if (GR_D3D_Device == nullptr || flags == 0) return;
  GRTexture* targets[4] = {};
  int32_t count = 0;
  for (int32_t slot = 0; slot < 4; ++slot) {
    GRTexture* t = GR_Surface_Target(slot);
    if (t == nullptr) continue;
    if (t->gpu == nullptr) SetupD3DTexture(t, -1);
    // Bound slots are packed to the front, so targets[0] is the first bound one, and its size
    // alone decides the viewport test below.
    targets[count++] = t;
  }
  GRTexture* depthTarget = GR_Surface_Target(4);
  int32_t width = count > 0 ? targets[0]->width : g_GRDisplay.renderWidth;
  int32_t height = count > 0 ? targets[0]->height : g_GRDisplay.renderHeight;
  const int32_t* vp = g_GRDisplay.viewport;
  if (vp[0] == 0 && vp[1] == 0 && vp[2] == width && vp[3] == height) {
    GR_D3D_SaveRenderStates();
    GR_D3D_SetRenderState(kRSColourWriteEnable, 15);
    if ((flags & 1) != 0) {
      // Red is the lowest byte: 0xFF0000FF becomes 1, 0, 0, 1, opaque red.
      const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f,
                             static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                             static_cast<float>(colour >> 24) / 255.0f};
      if (count == 0) GR_D3D_Context->ClearRenderTarget(nullptr, rgba);
      for (int32_t i = 0; i < count; ++i) {
        GR_D3D_Context->ClearRenderTarget(GR_Texture_TargetObject(targets[i]), rgba);
      }
    }
    if ((flags & 2) != 0 && depthTarget != nullptr && depthTarget->gpu != nullptr &&
        depthTarget->gpu->depth != nullptr) {
      GR_D3D_Context->ClearDepthStencil(depthTarget->gpu->depth.get(), 1.0f, 0);
    }
    GR_D3D_RestoreRenderStates();
    return;
  }
  DrawnClear(colour, depth, flags, targets, count);
}

// Returns a block of w * h * 4 bytes that the caller owns, laid out for the full requested
// rectangle even when part of it lies outside the texture; the copy doesn't write those outside
// pixels. Null on bad arguments, a complete miss or a failed step.
uint8_t* GR_Texture_ReadPixels(GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Batched draws must reach the texture before it is copied, or the result would lack them.
  GR_Batch_Flush();
  if (t == nullptr || GR_D3D_Device == nullptr || w <= 0 || h <= 0) return nullptr;
  Clip c = ClipToTexture(t, x, y, w, h);
  if (c.width <= 0 || c.height <= 0) return nullptr;
  // The staging texture holds only the part that lies inside the texture.
  GpuTextureDesc desc{.width = c.width, .height = c.height, .mipLevels = 1,
                      .format = kGpuFormatRGBA8, .sampleCount = 1, .usage = kGpuUsageStaging,
                      .bindFlags = 0};
  std::unique_ptr<GpuTexture> staging;
  int32_t result = GR_D3D_Device->CreateTexture2D(desc, nullptr, 0, &staging);
  GR_CHECK(result, "GR_D3D_Device->CreateTexture2D");
  if (result < 0 || staging == nullptr) return nullptr;
  GR_Texture_EnsureGPU(t, true, -1);
  if (t->gpu == nullptr || t->gpu->texture == nullptr) return nullptr;
  GR_D3D_Context->CopyToStaging(staging.get(), t->gpu->texture.get(), c.x0, c.y0, c.width,
                                c.height);
  const uint8_t* mapped = nullptr;
  int32_t pitch = 0;
  result = GR_D3D_Context->MapStaging(staging.get(), &mapped, &pitch);
  GR_CHECK(result, "GR_D3D_Context->Map");
  if (result < 0 || mapped == nullptr) return nullptr;
  // Widening w first keeps the size product out of 32-bit overflow.
  auto* out = static_cast<uint8_t*>(
      MemoryManager::Alloc(static_cast<uint64_t>(w) * h * 4, __FILE__, __LINE__, true));
  if (out != nullptr) {
    for (int32_t row = 0; row < c.height; ++row) {
      // Mapped rows are 'pitch' bytes apart, which may exceed the row's own bytes, so rows are
      // copied singly. With w = 30, skipRows = 2 and skipColumns = 10, row 0 lands at byte (2 * 30
      // + 10) * 4 = 280.
      std::memcpy(out + (static_cast<size_t>(row + c.skipRows) * w + c.skipColumns) * 4,
                  mapped + static_cast<size_t>(row) * pitch, static_cast<size_t>(c.width) * 4);
    }
  }
  // Reached also when the allocation failed, so a mapped staging texture is unmapped either way.
  GR_D3D_Context->UnmapStaging(staging.get());
  return out;
}

uint8_t* GR_Texture_ReadPixelsRect(GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
  return GR_Texture_ReadPixels(t, x, y, w, h);
}

uint8_t* GR_Screen_ReadPixels(int32_t x, int32_t y, int32_t w, int32_t h) {
  return GR_Texture_ReadPixels(GR_Texture_Screen(), x, y, w, h);
}

// 'pixels' holds w * h tightly packed 4-byte pixels; parts outside the texture are dropped.
void GR_Texture_WritePixels(const uint8_t* pixels, GRTexture* t, int32_t x, int32_t y, int32_t w,
                            int32_t h) {
  // Draws batched earlier must run first, or they would land on top of the new pixels.
  GR_Batch_Flush();
  if (t == nullptr || pixels == nullptr || GR_D3D_Device == nullptr || w <= 0 || h <= 0) return;
  Clip c = ClipToTexture(t, x, y, w, h);
  if (c.width <= 0 || c.height <= 0) return;
  GR_Texture_EnsureGPU(t, true, -1);
  if (t->gpu == nullptr || t->gpu->texture == nullptr) return;
  GpuTexture* texture = t->gpu->texture.get();
  // The incoming alpha values aren't examined, so the flag can't be kept for the new contents.
  t->gpu->binaryAlpha = false;
  // An uncut size also proves x and y aren't negative, so they can be passed as they are.
  if (c.width == w && c.height == h) {
    GR_D3D_Context->UpdateTexture(texture, 0, x, y, w, h, pixels, w * 4);
    return;
  }
  for (int32_t r = 0; r < c.height; ++r) {
    const uint8_t* row =
        pixels + (static_cast<size_t>(c.skipRows + r) * w + c.skipColumns) * 4;
    // One row per call lets the source advance by the full w pixels while only the clipped width
    // is uploaded.
    GR_D3D_Context->UpdateTexture(texture, 0, c.x0, c.y0 + r, c.width, 1, row, c.width * 4);
  }
}

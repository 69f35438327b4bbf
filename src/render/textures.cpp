// GRTexture records, their lazily made device objects, the sampler stages and the render-target
// stack.
#include "render/textures.h"

#include <algorithm>
#include <cstring>

#include "host/dialog.h"
#include "platform/console.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/texture_debug.h"
#include "render/textures_internal.h"
#include "render/vertex_batch.h"

namespace {

// The stack has a base level and room for eight pushes, so g_level runs from 0 to 8.
constexpr int32_t kLevels = 9;
// In a row of g_targets, slots 0 to 3 are colour targets and this one names the texture whose
// depth buffer is used.
constexpr int32_t kDepthSlot = 4;

GRTexture* g_textures = nullptr;  // the list of all textures, newest first
// Owners of the records in the list (the list order is kept by 'next').
std::vector<std::unique_ptr<GRTexture>> g_owned;
// The upper bound for sides rounded to a power of two; GR_D3D_UpdateMaxTextureSize replaces this
// starting value once the feature level is known.
int32_t g_maxTextureSize = 2048;
GRTexture* g_defaultTexture = nullptr;
GRTexture* g_screenTexture = nullptr;
// A null entry means that the stage has the default texture, not that the device has nothing
// bound.
GRTexture* g_stages[8] = {};
GRTexture* g_targets[kLevels][5] = {};
int32_t g_level = 0;

int32_t DeviceFormat(int32_t format) {
  switch (format) {
    case 1: case 2: return kGpuFormatBC1;
    case 3: case 4: return kGpuFormatBC2;
    case 5: return kGpuFormatBC3;
    case 6: return kGpuFormatRGBA8;
    case 9: return kGpuFormatR16F;
    case 10: return kGpuFormatR32F;
    case 11: return kGpuFormatB5G6R5;
    default: return kGpuFormatUnknown;
  }
}

// The smallest power of two that holds 'value', held at the device limit: 300 gives 512, but 3000
// gives 2048 under a limit of 2048. Zero and negative values give 1.
int32_t RoundToPow2(int32_t value) {
  int32_t result = 1;
  while (result < value && result * 2 <= g_maxTextureSize) result *= 2;
  return result;
}

// Whether every one of 'count' RGBA8 pixels has alpha 0 or 255 (alpha + 1 is then 1 or 256).
bool AlphaIsBinary(const uint32_t* pixels, size_t count) {
  uint32_t other = 0;
  // The mask drops bit 0 and bit 8, the only bits that alpha 0 and 255 leave set. Alpha 128 gives
  // 129, which keeps bit 7 and so marks the image as not binary.
  for (size_t i = 0; i < count; ++i) other |= ((pixels[i] >> 24) + 1) & 0xFEu;
  return other == 0;
}

GRTexture* NewTexture() {
  // Each record has its own allocation, so pointers to it stay valid when the vector grows or
  // other entries are erased.
  g_owned.push_back(std::make_unique<GRTexture>());
  GRTexture* t = g_owned.back().get();
  t->next = g_textures;
  g_textures = t;
  return t;
}

void FreeTexture(GRTexture* t) {
  // Walking the links themselves, rather than the records, unlinks the head like any other entry.
  // This has to come before the erase below, which destroys the record and its 'next'.
  for (GRTexture** p = &g_textures; *p != nullptr; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      break;
    }
  }
  auto it = std::find_if(g_owned.begin(), g_owned.end(),
                         [t](const std::unique_ptr<GRTexture>& o) { return o.get() == t; });
  if (it != g_owned.end()) g_owned.erase(it);
}

// A texture with neither a CPU copy nor a blob holds what is drawn into it.
bool IsRenderTarget(const GRTexture* t) { return t->pixels == nullptr && t->blob == nullptr; }

// The slot range lets a caller ask about the colour targets alone, leaving out the depth slot.
bool IsTargetOfLevel(int32_t level, const GRTexture* t, int32_t firstSlot, int32_t lastSlot) {
  for (int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
    if (g_targets[level][slot] == t) return true;
  }
  return false;
}

// Mip levels from a level in memory: halve each side (at least 1), averaging 2 x 2 blocks, or
// pairs when the previous level is one pixel wide or high; each byte on its own, truncated.
std::vector<uint32_t> NextMip(const std::vector<uint32_t>& src, int32_t w, int32_t h, int32_t* nw,
                              int32_t* nh) {
  *nw = w > 1 ? w / 2 : 1;
  *nh = h > 1 ? h / 2 : 1;
  std::vector<uint32_t> dst(static_cast<size_t>(*nw) * *nh);
  for (int32_t y = 0; y < *nh; ++y) {
    for (int32_t x = 0; x < *nw; ++x) {
      uint32_t samples[4];
      int32_t n = 0;
      // A level one pixel wide or high has no 2 x 2 blocks, so pairs are taken along its longer
      // side. The index clamp keeps a 1 x 1 level within its single pixel.
      if (w == 1 || h == 1) {
        int32_t i = (w == 1) ? 2 * y : 2 * x;
        int32_t limit = (w == 1) ? h : w;
        samples[n++] = src[static_cast<size_t>(i)];
        samples[n++] = src[static_cast<size_t>(std::min(i + 1, limit - 1))];
      } else {
        // With an odd side the last row or column is left out: a width of 5 gives 2 pixels, made
        // from columns 0 to 3.
        for (int32_t dy = 0; dy < 2; ++dy) {
          for (int32_t dx = 0; dx < 2; ++dx) {
            samples[n++] = src[static_cast<size_t>(2 * y + dy) * w + 2 * x + dx];
          }
        }
      }
      uint32_t out = 0;
      for (int32_t byte = 0; byte < 4; ++byte) {
        uint32_t sum = 0;
        // Channels are summed apart so that no carry runs into the next one. The bytes 10, 11, 11
        // and 11 sum to 43 and give 10.
        for (int32_t k = 0; k < n; ++k) sum += (samples[k] >> (8 * byte)) & 0xFF;
        out |= (sum / static_cast<uint32_t>(n)) << (8 * byte);
      }
      dst[static_cast<size_t>(y) * *nw + x] = out;
    }
  }
  return dst;
}

}  // namespace

// ---- Creation and destruction ----

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipLimit, int32_t flags,
                             int32_t format) {
  GRTexture* t = NewTexture();
  t->format = format;
  if ((flags & 0x20) != 0) t->flags |= kTexMarkedForMips;
  if ((flags & 0x40) != 0) t->flags |= kTexKeep;
  // A record without a size gets no pixels here; GR_Texture_CreateFromBlob starts from one and
  // fills in the blob and size itself.
  if (width == 0 && height == 0) return t;
  // Without bit 2 the texture gets a zero-filled CPU copy with power-of-two sides. With it the
  // size is kept as given and no pixels are allocated, which is what makes IsRenderTarget true
  // unless a blob is attached later. Bit 4, the depth buffer, counts only in that second case.
  if ((flags & 2) == 0) {
    t->width = RoundToPow2(width);
    t->height = RoundToPow2(height);
    t->mipLimit = mipLimit;
    t->pixels = std::make_unique<uint32_t[]>(static_cast<size_t>(t->width) * t->height + 4);
  } else {
    t->width = width;
    t->height = height;
    t->mipLimit = 0;
    t->flags |= kTexExactSize;
    if ((flags & 4) != 0) t->flags |= kTexWantsDepth;
  }
  return t;
}

GRTexture* GR_Texture_CreateSized(const uint32_t* pixels, int32_t width, int32_t height) {
  GRTexture* t = GR_Texture_Create(width, height, 0, 0, 6);
  // The sides may have been rounded up, so the given size goes along too: a 100 x 60 image lands
  // in the top-left corner of a 128 x 64 texture.
  GR_Texture_SetPixels(t, width, height, pixels);
  return t;
}

GRTexture* GR_Texture_First() { return g_textures; }

void GR_Texture_Destroy(GRTexture* t) {
  if (t == nullptr) return;
  // The batch may still refer to this texture, so it is told first, before anything is released.
  GR_Batch_ForgetTexture(t);
  // A texture still used as a colour target on any level in use is refused and stays alive. The
  // screen texture is exempt, because GR_Texture_RecreateScreen must be able to replace it; its
  // slots are cleared below instead.
  if (t != g_screenTexture) {
    for (int32_t level = 0; level <= g_level; ++level) {
      if (IsTargetOfLevel(level, t, 0, 3)) {
        if (g_RenderHooks.reportError != nullptr) {
          g_RenderHooks.reportError(
              "Cannot free this surface - call surface_reset_target before calling surface_free\n");
        }
        return;
      }
    }
  }
  // This clears the depth slots too, which the check above doesn't cover, so no level keeps a
  // pointer to the freed record.
  for (int32_t level = 0; level <= g_level; ++level) {
    for (GRTexture*& slot : g_targets[level]) {
      if (slot == t) slot = nullptr;
    }
  }
  for (int32_t stage = 0; stage < 8; ++stage) {
    if (g_stages[stage] == t) GR_Texture_BindStage(stage, nullptr, false);
  }
  GR_Texture_ReleaseGPU(t);
  // The globals are cleared before the record goes, so GR_Texture_Default and GR_Texture_Screen
  // can't return a freed pointer.
  if (t == g_defaultTexture) g_defaultTexture = nullptr;
  if (t == g_screenTexture) g_screenTexture = nullptr;
  FreeTexture(t);
}

// ---- Pixels ----

void GR_Texture_SetPixels(GRTexture* t, int32_t w, int32_t h, const uint32_t* pixels) {
  if (t == nullptr || t->width == 0 || t->height == 0 || w <= 0 || h <= 0 || pixels == nullptr ||
      t->pixels == nullptr) {
    return;
  }
  if (t->format != 11) {
    // A larger image is cropped to the texture. The two sides keep their own row lengths: 'w' for
    // the input, t->width for the copy.
    int32_t cw = std::min(w, t->width);
    int32_t ch = std::min(h, t->height);
    uint32_t* dst = t->pixels.get();
    for (int32_t y = 0; y < ch; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * t->width, pixels + static_cast<size_t>(y) * w,
                  static_cast<size_t>(cw) * 4);
      // Repeats the last pixel of the row one column further, so filtering at the image's edge
      // meets the same colour and not the unused area. For an image 100 wide in a texture 128
      // wide, column 100 becomes a copy of column 99.
      if (w < t->width) dst[static_cast<size_t>(y) * t->width + cw] = pixels[static_cast<size_t>(y) * w + cw - 1];
    }
    // The same border below the image, copied from the last row written; the corner pixel is set
    // on its own, as the row copy stops at 'cw'.
    if (h < t->height) {
      std::memcpy(dst + static_cast<size_t>(ch) * t->width, dst + static_cast<size_t>(ch - 1) * t->width,
                  static_cast<size_t>(cw) * 4);
      if (w < t->width) {
        dst[static_cast<size_t>(ch) * t->width + cw] = pixels[static_cast<size_t>(h - 1) * w + w - 1];
      }
    }
  }
  if (t->gpu != nullptr && t->gpu->texture != nullptr && GR_D3D_Context != nullptr) {
    GR_D3D_Context->UpdateTexture(t->gpu->texture.get(), 0, 0, 0, t->width, t->height,
                                  t->pixels.get(), t->width * 4);
    // The new pixels aren't scanned again, so the texture no longer counts as having only alpha 0
    // and 255.
    t->gpu->binaryAlpha = false;
  }
}

bool GR_Texture_UpdateRect(GRTexture* t, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (t == nullptr || t->pixels == nullptr) return false;
  // Without a device texture there is nothing to update yet: SetupD3DTexture will upload the whole
  // CPU copy, so this counts as success.
  if (t->gpu == nullptr || t->gpu->texture == nullptr || GR_D3D_Context == nullptr) return true;
  // The rectangle is clipped to the texture: x = -4 with w = 10 leaves columns 0 to 5. An empty
  // result is also a success.
  int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  int32_t x1 = std::min(x + w, t->width), y1 = std::min(y + h, t->height);
  if (x1 <= x0 || y1 <= y0) return true;
  // The rows are packed without gaps, so the upload's row pitch is the clipped width times 4.
  std::vector<uint32_t> block(static_cast<size_t>(x1 - x0) * (y1 - y0));
  for (int32_t row = y0; row < y1; ++row) {
    std::memcpy(&block[static_cast<size_t>(row - y0) * (x1 - x0)],
                t->pixels.get() + static_cast<size_t>(row) * t->width + x0,
                static_cast<size_t>(x1 - x0) * 4);
  }
  GR_D3D_Context->UpdateTexture(t->gpu->texture.get(), 0, x0, y0, x1 - x0, y1 - y0, block.data(),
                                (x1 - x0) * 4);
  t->gpu->binaryAlpha = false;
  return true;
}

// ---- Device objects ----

void SetupD3DTexture(GRTexture* t, int32_t mipMode) {
  if (t == nullptr || GR_D3D_Device == nullptr) return;
  // This refusal leaves t->gpu as it was, as do the other early returns, so callers must test it
  // for null afterwards.
  if (t->width > 16384 || t->height > 16384) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is "
                  "bigger than the maximum allowable dimension (%d)\n",
                  t->width, t->height, 16384);
    ShowMessageBox(text);
    return;
  }
  if (t->width <= 0 || t->height <= 0) return;
  bool target = IsRenderTarget(t);
  // The pixels: the CPU copy, or those of the blob, read now and freed once uploaded.
  std::vector<uint32_t> decoded;
  const uint32_t* source = t->pixels.get();
  if (t->blob != nullptr) {
    // Reading a blob may change the texture's width and height, so the description below must be
    // filled in after this call.
    if (!TextureBlob_ReadPixels(t, &decoded)) return;
    source = decoded.data();
  }
  auto gpu = std::make_unique<GRTextureGPU>();
  GpuTextureDesc& desc = gpu->desc;
  desc.width = t->width;
  desc.height = t->height;
  desc.format = DeviceFormat(t->format);
  desc.bindFlags = kGpuBindShaderResource;
  // Flag 0x4 means that mip levels can be made. Render targets never get it, since they have no
  // pixels in memory to average.
  if ((desc.format == kGpuFormatRGBA8 || desc.format == kGpuFormatR32F) && !target) {
    gpu->flags |= 0x4;
  }
  desc.mipLevels = 1;
  // Mode 1 asks for mips on each texture that can have them, mode 2 only on those marked for them.
  // Other values, such as 0 or -1, make a single level.
  if ((gpu->flags & 0x4) != 0 &&
      (mipMode == 1 || (mipMode == 2 && (t->flags & kTexMarkedForMips) != 0))) {
    int32_t levels = 1;
    // One level for each halving of the longer side, plus the full size: 256 x 64 gives 9. A
    // mipLimit of 3 allows three levels beyond the first, so 4 remain; a limit of 0 means none.
    for (int32_t side = std::max(t->width, t->height); side > 1; side /= 2) ++levels;
    if (t->mipLimit > 0) levels = std::min(levels, t->mipLimit + 1);
    desc.mipLevels = levels;
  }
  int32_t samples = g_GRDisplay.aaLevel;
  if (target) {
    // With antialiasing a target gets two textures: a multisampled one that is drawn into and a
    // plain one that shaders read, filled by the resolve in GR_Texture_EnsureGPU. Flag 0x2 records
    // this. Otherwise the plain texture serves both uses.
    if (samples >= 1 && GR_D3D_Device->MultisampleQualityLevels(desc.format, samples) > 0) {
      GpuTextureDesc ms = desc;
      ms.sampleCount = samples;
      ms.bindFlags = kGpuBindRenderTarget;
      GR_CHECK(GR_D3D_Device->CreateTexture2D(ms, nullptr, 0, &gpu->multisampled),
               "GR_D3D_Device->CreateTexture2D");
      gpu->flags |= 0x2;
    } else {
      desc.bindFlags |= kGpuBindRenderTarget;
    }
  }
  GR_CHECK(GR_D3D_Device->CreateTexture2D(desc, target ? nullptr : source,
                                          t->width * GpuFormat_BytesPerPixel(desc.format),
                                          &gpu->texture),
           "GR_D3D_Device->CreateTexture2D");
  // Only a single-level texture is scanned, because averaging for mips can turn alpha 0 and 255
  // into values between.
  gpu->binaryAlpha = !target && desc.format == kGpuFormatRGBA8 && desc.mipLevels == 1 &&
                     source != nullptr &&
                     AlphaIsBinary(source, static_cast<size_t>(t->width) * t->height);
  if (gpu->texture != nullptr && desc.mipLevels > 1) {
    std::vector<uint32_t> current(source, source + static_cast<size_t>(t->width) * t->height);
    int32_t w = t->width, h = t->height;
    // Each level is made from the one before it, so 'current', 'w' and 'h' must move on together.
    // Level 0 was uploaded when the texture was created.
    for (int32_t level = 1; level < desc.mipLevels && !(w == 1 && h == 1); ++level) {
      int32_t nw = 0, nh = 0;
      current = NextMip(current, w, h, &nw, &nh);
      w = nw;
      h = nh;
      GR_D3D_Context->UpdateTexture(gpu->texture.get(), level, 0, 0, w, h, current.data(), w * 4);
    }
    gpu->flags |= 0x8;
  }
  if (target && (t->flags & kTexWantsDepth) != 0) {
    GpuTextureDesc depth = desc;
    depth.format = kGpuFormatD24S8;
    depth.bindFlags = kGpuBindDepthStencil;
    depth.mipLevels = 1;
    // Depth and colour attachments have to agree in sample count, so the depth buffer is
    // multisampled along with its colour texture where the device supports that format.
    if ((gpu->flags & 0x2) != 0 &&
        GR_D3D_Device->MultisampleQualityLevels(kGpuFormatD24S8, samples) > 0) {
      depth.sampleCount = samples;
    }
    GR_CHECK(GR_D3D_Device->CreateTexture2D(depth, nullptr, 0, &gpu->depth),
             "GR_D3D_Device->CreateTexture2D");
  }
  // The objects are handed over only here, once complete.
  t->gpu = std::move(gpu);
  // The flag pairs each "unpacked" line with one "flushed" line, as GR_Texture_ReleaseGPU clears
  // it.
  if ((t->flags & kTexObjectsMade) == 0) {
    t->flags |= kTexObjectsMade;
    if (Texture_DebugMessagesOn()) Texture_LogUnpacked(t);
  }
}

void GR_Texture_EnsureGPU(GRTexture* t, bool resolve, int32_t mipMode) {
  if (t == nullptr || GR_D3D_Device == nullptr) return;
  bool wrong = false;
  if (t->gpu != nullptr) {
    bool mips = (t->gpu->flags & 0x8) != 0;
    bool canMip = (t->gpu->flags & 0x4) != 0;
    bool marked = (t->flags & kTexMarkedForMips) != 0;
    // Device objects are remade when their mip levels don't match the mode. Mode -1 matches none
    // of the cases and accepts whatever exists. A render target has neither mip flag, so it is
    // never remade here and keeps what was drawn.
    wrong = (mipMode == 1 && canMip && !mips) || (mipMode == 0 && mips) ||
            (mipMode == 2 && ((marked && canMip && !mips) || (!marked && mips)));
  }
  if (t->gpu == nullptr || wrong) {
    GR_Texture_ReleaseGPU(t);
    SetupD3DTexture(t, mipMode);
  }
  // Flag 0x1, set when the texture is bound as a target, means that the multisampled side may be
  // newer. Clearing it after the resolve avoids repeating the work until the texture is a target
  // again.
  if (resolve && t->gpu != nullptr && (t->gpu->flags & 0x3) == 0x3) {
    GR_D3D_Context->Resolve(t->gpu->texture.get(), t->gpu->multisampled.get());
    t->gpu->flags &= ~0x1u;
  }
}

// Stage 0's mip setting is used so that a later bind to that stage finds objects of the right
// kind.
void GR_Texture_Prefetch(GRTexture* t) { GR_Texture_EnsureGPU(t, true, GR_SamplerMipEnable(0)); }

void GR_Texture_ReleaseGPU(GRTexture* t) {
  if (t == nullptr || t->gpu == nullptr) return;
  if ((t->flags & kTexObjectsMade) != 0) {
    t->flags &= ~kTexObjectsMade;
    if (Texture_DebugMessagesOn()) Texture_LogFlushed(t);
  }
  t->gpu.reset();
}

void GR_Texture_Flush(GRTexture* t) {
  if (t == nullptr) return;
  GR_Batch_ForgetTexture(t);
  // All levels are cleared, not just those in use. The record itself stays, and its objects are
  // made again on demand from the CPU copy or blob; a render target's picture is lost.
  for (auto& level : g_targets) {
    for (GRTexture*& slot : level) {
      if (slot == t) slot = nullptr;
    }
  }
  GR_Texture_ReleaseGPU(t);
}

void GR_Texture_ReleaseAllGPU() {
  for (GRTexture* t = g_textures; t != nullptr; t = t->next) GR_Texture_ReleaseGPU(t);
}

// ---- Stages ----

GRTexture* GR_Texture_StageTexture(int32_t stage) {
  return stage >= 0 && stage < 8 ? g_stages[stage] : nullptr;
}

namespace {

// Binds the 16 x 16 white default texture to 'stage' (nothing when it cannot be made).
void BindDefaultTexture(int32_t stage) {
  // Mode -1 takes the default texture as it is, whatever the mip settings of the stage.
  GR_Texture_EnsureGPU(g_defaultTexture, true, -1);
  GR_D3D_Context->SetShaderResource(
      stage, g_defaultTexture != nullptr && g_defaultTexture->gpu != nullptr
                 ? g_defaultTexture->gpu->texture.get()
                 : nullptr);
}

}  // namespace

void GR_Texture_BindStage(int32_t stage, GRTexture* t, bool force) {
  if (stage < 0 || stage > 7) return;
  if (!force) {
    if (t != nullptr && g_stages[stage] == t) return;
    // Above the base level, a texture being drawn to is refused for reading. GR_Surface_SetTarget
    // puts the slot 0 texture in the depth slot too, so it normally meets the depth check first.
    if (g_level > 0 && t != nullptr) {
      if (g_targets[g_level][kDepthSlot] == t) {
        g_pRuntimeConsole->Output(
            "Trying to set texture that is also bound as depth buffer - bailing...\n");
        return;
      }
      if (IsTargetOfLevel(g_level, t, 0, 3)) {
        g_pRuntimeConsole->Output(
            "Trying to set texture that is also bound as surface - bailing...\n");
        return;
      }
    }
  }
  if (GR_D3D_Device == nullptr) return;
  if (t == nullptr) {
    g_stages[stage] = nullptr;
    GR_Texture_EnsureGPU(g_defaultTexture, true, -1);
    GpuTexture* view = g_defaultTexture != nullptr && g_defaultTexture->gpu != nullptr
                           ? g_defaultTexture->gpu->texture.get()
                           : nullptr;
    GR_D3D_Context->SetShaderResource(stage, view);
    return;
  }
  // A stage going from the default texture to a real one has its sampler state marked for setting
  // again.
  if (g_stages[stage] == nullptr) g_GRStateDirty |= kDirtySampler0 << stage;
  g_stages[stage] = t;
  GR_Texture_EnsureGPU(t, true, GR_SamplerMipEnable(stage));
  // If the objects couldn't be made, the stage falls back to the default texture and its entry
  // returns to null, so a later bind of the same texture tries again.
  if (t->gpu == nullptr || t->gpu->texture == nullptr) {
    g_stages[stage] = nullptr;
    BindDefaultTexture(stage);
    return;
  }
  GR_D3D_Context->SetShaderResource(stage, t->gpu->texture.get());
  ++g_GRBatchCounters.textureBinds;
}

void GR_Texture_Bind(int32_t stage, GRTexture* t) { GR_Texture_BindStage(stage, t, false); }

void GR_Texture_ResetStages() {
  if (GR_D3D_Device == nullptr) return;
  for (int32_t stage = 0; stage < 8; ++stage) {
    g_stages[stage] = nullptr;
    BindDefaultTexture(stage);
  }
}

// ---- Render-target stack ----

bool GR_Surface_SetTarget(int32_t slot, GRTexture* t) {
  // Queued vertices were meant for the old target, so they are drawn before it changes.
  GR_Batch_Flush();
  if (slot < 0 || slot > 3) return false;
  g_targets[g_level][slot] = t;
  // Slot 0 also decides the depth buffer; setting it to null removes both.
  if (slot == 0) g_targets[g_level][kDepthSlot] = t;
  GR_Surface_ApplyTargets();
  return true;
}

bool GR_Surface_PushTarget() {
  if (g_level >= kLevels - 1) return false;
  // The new level starts with the same targets, so the device needs no call until one of them
  // changes.
  std::memcpy(g_targets[g_level + 1], g_targets[g_level], sizeof g_targets[g_level]);
  ++g_level;
  return true;
}

bool GR_Surface_PopTarget() {
  GR_Batch_Flush();
  // At the base level nothing is popped, but the targets are still applied again.
  if (g_level > 0) --g_level;
  GR_Surface_ApplyTargets();
  return true;
}

GpuTexture* GR_Texture_TargetObject(GRTexture* t) {
  if (t == nullptr || t->gpu == nullptr) return nullptr;
  return t->gpu->multisampled != nullptr ? t->gpu->multisampled.get() : t->gpu->texture.get();
}

void GR_Surface_ApplyTargets() {
  if (GR_D3D_Device == nullptr) return;
  GpuTexture* colour[kGpuMaxColourTargets] = {};
  for (int32_t slot = 0; slot < 4; ++slot) {
    GRTexture* t = g_targets[g_level][slot];
    if (t == nullptr) continue;
    if (t->gpu == nullptr) SetupD3DTexture(t, -1);
    if (t->gpu == nullptr) continue;
    // Drawing will go to the multisampled texture, so the plain one is marked as needing a resolve
    // before it is read.
    if ((t->gpu->flags & 0x2) != 0) t->gpu->flags |= 0x1;
    colour[slot] = GR_Texture_TargetObject(t);
    for (int32_t stage = 0; stage < 8; ++stage) {
      // Direct3D doesn't allow a texture to be read and drawn to at once, so stages holding a new
      // target get the default texture before the targets are set.
      if (g_stages[stage] == t) GR_Texture_BindStage(stage, nullptr, true);
    }
  }
  GpuTexture* depth = nullptr;
  GRTexture* d = g_targets[g_level][kDepthSlot];
  if (d != nullptr) {
    if (d->gpu == nullptr) SetupD3DTexture(d, -1);
    // The depth buffer stays null for a texture made without one.
    if (d->gpu != nullptr) depth = d->gpu->depth.get();
  }
  GR_D3D_Context->SetRenderTargets(colour, depth);
}

int32_t GR_Surface_CurrentLevel() { return g_level; }

GRTexture* GR_Surface_Target(int32_t slot) {
  return slot >= 0 && slot <= kDepthSlot ? g_targets[g_level][slot] : nullptr;
}

// ---- Defaults and limits ----

int32_t GR_D3D_GetMaxTextureSize() { return g_maxTextureSize; }

void GR_D3D_UpdateMaxTextureSize() {
  switch (g_GRDisplay.featureLevel) {
    case kFeatureLevel9_1: g_maxTextureSize = 2048; break;
    case kFeatureLevel9_3: g_maxTextureSize = 4096; break;
    case kFeatureLevel10_0: g_maxTextureSize = 8192; break;
    case kFeatureLevel11_0: g_maxTextureSize = 16384; break;
    default: g_maxTextureSize = 2048; break;
  }
}

void GR_Texture_RecreateScreen() {
  if (g_screenTexture != nullptr) {
    GRTexture* old = g_screenTexture;
    // Destroying the old screen texture also removes it from the target slots and clears
    // g_screenTexture.
    GR_Texture_Destroy(old);
  }
  // Each side is at least 1, even without a device, since a size of 0 x 0 would give a bare
  // record.
  int32_t w = std::max(GR_D3D_Device != nullptr ? GR_D3D_Device->BackBufferWidth() : 1, 1);
  int32_t h = std::max(GR_D3D_Device != nullptr ? GR_D3D_Device->BackBufferHeight() : 1, 1);
  g_screenTexture = GR_Texture_Create(w, h, 0, 2 | 4, 6);
}

void GR_Texture_CreateDefaults() {
  if (g_defaultTexture != nullptr) GR_Texture_Destroy(g_defaultTexture);
  g_defaultTexture = GR_Texture_Create(16, 16, 0, 0, 6);
  // 256 is 16 x 16; both sides are already powers of two, so rounding leaves them unchanged.
  std::fill(g_defaultTexture->pixels.get(), g_defaultTexture->pixels.get() + 256, 0xFFFFFFFFu);
  GR_Texture_RecreateScreen();
}

void GR_Texture_DestroyDefaults() {
  if (g_defaultTexture != nullptr) GR_Texture_Destroy(g_defaultTexture);
  if (g_screenTexture != nullptr) GR_Texture_Destroy(g_screenTexture);
  g_defaultTexture = nullptr;
  g_screenTexture = nullptr;
}

GRTexture* GR_Texture_Default() { return g_defaultTexture; }
GRTexture* GR_Texture_Screen() { return g_screenTexture; }

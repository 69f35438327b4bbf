// GPU textures and the render-target stack. A GRTexture keeps what is needed to make its device
// objects and makes them lazily: the first time it is bound for drawing or used as a target,
// again after the device was lost, and again when the stage's mip-enable choice asks for another
// form. Render targets form a stack of 9 levels of 4 colour targets and a depth target; sampler
// stages 0..7 hold the textures bound for drawing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "host/gpu_device.h"

// Device objects of a texture.
struct GRTextureGPU {
  GpuTextureDesc desc;
  std::unique_ptr<GpuTexture> texture;       // shader resource (and target without multisampling)
  std::unique_ptr<GpuTexture> multisampled;  // the target when multisampling is on
  std::unique_ptr<GpuTexture> depth;         // D24S8, for targets that want one
  uint32_t flags = 0;  // 0x1 resolve pending, 0x2 multisampled, 0x4 can have mips, 0x8 mips made
  // Every texel of the texture's one level has alpha 0 or 255: set when it is made from pixels,
  // cleared when pixels are written into part of it. Sampled nearest, such a texture gives only
  // those two alphas (see GR_Batch_Draw).
  bool binaryAlpha = false;
};

// Texture flags.
constexpr uint32_t kTexExactSize = 0x2;
constexpr uint32_t kTexMarkedForMips = 0x10;
constexpr uint32_t kTexObjectsMade = 0x80;
constexpr uint32_t kTexKeep = 0x100;
constexpr uint32_t kTexWantsDepth = 0x200;

struct GRTexture {
  int32_t format = 6;  // 1..5 block-compressed, 6 RGBA8, 9 R16F, 10 R32F, 11 B5G6R5
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLimit = 0;
  uint32_t flags = 0;  // kTex*; kTexObjectsMade is set from making to releasing the objects
  int32_t textureIndex = -1;  // its index in the texture table, -1 for textures outside it
  std::unique_ptr<GRTextureGPU> gpu;
  std::unique_ptr<uint32_t[]> pixels;  // CPU copy, width x height (null for exact-size targets)
  // The blob the texture was made from (null otherwise), read when the device objects are made.
  // Not owned: its owner keeps it for the texture's life (game-file blobs live in the file).
  const uint8_t* blob = nullptr;
  uint32_t blobSize = 0;
  GRTexture* next = nullptr;           // the list of all textures, newest first
};

// What a texture made from a blob reports of itself.
struct GRTextureInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t format = 0;
};

// ---- Creation and destruction ----
// Width and height 0 give an empty record. Without creation flag 2 each side is rounded up to a
// power of two (at most the maximum size) and a CPU copy is made; with it the size is kept and
// flag 4 asks for a depth buffer. Creation flag 0x20 marks for mipmaps, 0x40 keeps on flush.
GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mipLimit, int32_t flags,
                             int32_t format);
// A format-6 texture of the rounded size holding 'pixels' (rows of 'width' 32-bit pixels).
GRTexture* GR_Texture_CreateSized(const uint32_t* pixels, int32_t width, int32_t height);
// The texture blob kinds the image decoders read, by their first bytes: a PNG file; a "fioq"
// or "2zoq" compressed blob.
bool GR_TextureBlob_IsPng(const uint8_t* blob, uint32_t size);
bool GR_TextureBlob_IsCompressed(const uint8_t* blob, uint32_t size);
// A texture of a texture blob, chosen by its first four bytes: a "RAW " blob takes its header's
// size, format 11 (16-bit pixels) when its flag is 1, else format 6; a PNG file or a
// "fioq"/"2zoq" blob takes the size the image decoders read from its header, format 6, and
// 'exactSize' keeps a PNG from being reduced by the texture global scale. The pixels are read
// from the blob when the device objects are made. A header that cannot be read, or RAW pixels
// running past 'size', print "an error occured" on the main console and give a record of size
// 0. Other kinds of blob give null. 'info' (may be null) receives the size, bits per pixel and
// format.
GRTexture* GR_Texture_CreateFromBlob(const uint8_t* blob, uint32_t size, GRTextureInfo* info,
                                     bool exactSize);
// Frees a texture completely; refused with a run-time error while it is a colour target.
void GR_Texture_Destroy(GRTexture* t);

// ---- Pixels ----
void GR_Texture_SetPixels(GRTexture* t, int32_t width, int32_t height, const uint32_t* pixels);
bool GR_Texture_UpdateRect(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height);

// ---- Device objects ----
// Makes the device objects; mipMode 0 none, 1 mipmaps, 2 mipmaps for marked textures, -1 any.
// The first making since the last release logs "Texture unpacked" (texture_debug.h).
void SetupD3DTexture(GRTexture* t, int32_t mipMode);
void GR_Texture_EnsureGPU(GRTexture* t, bool resolve, int32_t mipMode);
void GR_Texture_Prefetch(GRTexture* t);
// Releases the device objects (nothing when there are none) and logs "Texture flushed".
void GR_Texture_ReleaseGPU(GRTexture* t);
// Forgets the texture as batch texture and as target, and releases its device objects.
void GR_Texture_Flush(GRTexture* t);
// Releases the device objects of every texture (device loss and shut-down).
void GR_Texture_ReleaseAllGPU();
// The list of every texture, newest first (follow 'next').
GRTexture* GR_Texture_First();

// ---- Stages ----
void GR_Texture_Bind(int32_t stage, GRTexture* t);
void GR_Texture_BindStage(int32_t stage, GRTexture* t, bool force);
void GR_Texture_ResetStages();
// The texture bound at a stage (null: the default texture is bound).
GRTexture* GR_Texture_StageTexture(int32_t stage);

// ---- Render-target stack ----
bool GR_Surface_SetTarget(int32_t slot, GRTexture* t);
bool GR_Surface_PushTarget();
bool GR_Surface_PopTarget();
void GR_Surface_ApplyTargets();
int32_t GR_Surface_CurrentLevel();
// Colour slot 0..3 or the depth target (slot 4) of the current level.
GRTexture* GR_Surface_Target(int32_t slot);

// ---- Defaults and limits ----
int32_t GR_D3D_GetMaxTextureSize();
void GR_D3D_UpdateMaxTextureSize();
void GR_Texture_CreateDefaults();
void GR_Texture_RecreateScreen();
void GR_Texture_DestroyDefaults();
GRTexture* GR_Texture_Default();
GRTexture* GR_Texture_Screen();
// The device texture a render target draws into (multisampled one when there is one).
GpuTexture* GR_Texture_TargetObject(GRTexture* t);

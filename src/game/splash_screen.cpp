// The start-up splash. Its texture is made on first use and kept for the five frames; a texture
// made from "splash.png" reads its pixels from the file's bytes when the device objects are made,
// so the bytes stay until the splash is let go, and go after the texture.
#include "game/splash_screen.h"

#include <cstddef>

#include "data/game_image.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "game/runner_startup.h"
#include "host/message_pump.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "platform/timing.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/program_images.h"

namespace {

constexpr const char* kSplashFile = "splash.png";
// The header's info flag that asks for the splash image stored in the program.
constexpr uint32_t kGen8StoredSplash = 0x10000;
constexpr int32_t kStoredSplashImage = 17;
constexpr int32_t kSplashFrames = 5;
constexpr int64_t kSplashFrameWaitUs = 500'000;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct SplashState {
  GRTexture* texture = nullptr;
  uint8_t* fileBytes = nullptr;  // "splash.png", from MemoryManager
  size_t fileSize = 0;
  int32_t framesDrawn = 0;
};
SplashState g_splash;

bool StoredSplash() { return (g_GameFile.header.infoFlags & kGen8StoredSplash) != 0; }

// The texture of the stored image or of the file, made on first use; null when there is none.
GRTexture* SplashTexture() {
  SplashState& s = g_splash;
  if (s.texture != nullptr) return s.texture;
  if (StoredSplash()) {
    s.texture = EmbeddedImage_CreateTexture(kStoredSplashImage);
    return s.texture;
  }
  if (s.fileBytes == nullptr) s.fileBytes = LoadFileRead(kSplashFile, &s.fileSize);
  if (s.fileBytes == nullptr || s.fileSize == 0) return nullptr;
  s.texture = GR_Texture_CreateFromBlob(s.fileBytes, static_cast<uint32_t>(s.fileSize), nullptr,
                                        true);
  return s.texture;
}

struct Rect {
  float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;  // fractions of the window
};

// The part of a W x H window an image of w x h fills when it keeps its shape and is centred.
Rect Letterbox(float windowW, float windowH, float imageW, float imageH) {
  Rect r;
  if (imageH == 0.0f || windowH == 0.0f) return r;
  const float window = windowW / windowH;
  const float image = imageW / imageH;
  if (window > image) {
    r.left = (1.0f - image / window) * 0.5f;
    r.right = 1.0f - r.left;
  } else if (window < image) {
    r.top = (1.0f - window / image) * 0.5f;
    r.bottom = 1.0f - r.top;
  }
  return r;
}

void ReleaseSplash() {
  SplashState& s = g_splash;
  // The stored image's texture is kept for the process; one made from the file goes.
  if (!StoredSplash() && s.texture != nullptr) {
    GR_Texture_Destroy(s.texture);
    s.texture = nullptr;
  }
  if (s.fileBytes != nullptr) {
    MemoryManager::Free(s.fileBytes);
    s.fileBytes = nullptr;
    s.fileSize = 0;
  }
  s.framesDrawn = 0;  // a restarted game's splash starts again without a wait
}

}  // namespace

bool SplashAvailable() {
  if (StoredSplash()) return true;
  char path[4096];
  return SandboxPathForRead(path, sizeof path, kSplashFile) == 0 && FileExistsUtf8(path);
}

int32_t DrawSplashScreen(int32_t frame) {
  if (frame < 0) {
    ReleaseSplash();
    return 0;
  }
  GRTexture* texture = SplashTexture();
  if (texture == nullptr) return 0;
  const float w = static_cast<float>(GR_D3D_GetBackBufferWidth());
  const float h = static_cast<float>(GR_D3D_GetBackBufferHeight());
  const Rect r = Letterbox(w, h, static_cast<float>(texture->width),
                           static_cast<float>(texture->height));
  Graphics_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
  const float x0 = r.left * w, x1 = r.right * w, y0 = r.top * h, y1 = r.bottom * h;
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleFan, texture, 24, 4));
  if (v != nullptr) {
    v[0] = {0.0f, 0.0f, kWhite, x0, y0, 0.0f};
    v[1] = {1.0f, 0.0f, kWhite, x1, y0, 0.0f};
    v[2] = {1.0f, 1.0f, kWhite, x1, y1, 0.0f};
    v[3] = {0.0f, 1.0f, kWhite, x0, y1, 0.0f};
  }
  if (g_splash.framesDrawn > 0) Timing_Sleep(kSplashFrameWaitUs, false);
  return ++g_splash.framesDrawn;
}

void ShowSplashScreen() {
  if (g_RunnerFlags.noSplash || !SplashAvailable()) return;
  const bool filtering = GPUState_IsInterpolating();
  GPUState_SetInterpolation(true);
  for (int32_t frame = 0; frame < kSplashFrames; ++frame) {
    Graphics_BeginScene();
    GR_D3D_Clear(kOpaqueBlack, 1.0f, 3);
    DrawSplashScreen(frame);
    Graphics_EndScene(true);
    PumpMessages();
    GR_Batch_Flush();
  }
  GPUState_SetInterpolation(filtering);
  DrawSplashScreen(-1);
}

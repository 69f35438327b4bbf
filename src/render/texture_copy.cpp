// The texture copy by a drawn quad, with its view and quad helpers.
#include "render/texture_copy.h"

#include <cmath>

#include "platform/matrix.h"
#include "host/gpu_device.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

namespace {

// The axis-aligned rectangle (left, top)..(right, bottom) with the texture rectangle
// (uL, vT)..(uR, vB), in white, at depth 0 (the copy's own view sees that depth), as two
// clockwise triangles on screen: TL, TR, BR and BR, BL, TL.
void CopyQuad(GRTexture* texture, float left, float top, float right, float bottom, float uL,
              float vT, float uR, float vB) {
  // The 24 is the size of one vertex: two texture coordinates, a colour and three position values
  // at 4 bytes each. Six of them make the two triangles, and when the batch gives no room the quad
  // is skipped.
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
  if (v == nullptr) return;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const GRTexturedVertex topLeft{uL, vT, kWhite, left, top, 0.0f};
  const GRTexturedVertex bottomRight{uR, vB, kWhite, right, bottom, 0.0f};
  v[0] = topLeft;
  v[1] = {uR, vT, kWhite, right, top, 0.0f};
  v[2] = bottomRight;
  v[3] = bottomRight;
  v[4] = {uL, vB, kWhite, left, bottom, 0.0f};
  v[5] = topLeft;
}

}  // namespace

void Graphics_SetViewDegrees(float x, float y, float w, float h, float angle) {
  const float centreX = x + w * 0.5f;
  const float centreY = y + h * 0.5f;
  // The sign flips because the camera's up vector turns, not the picture. Angle 0 gives up = (0,
  // 1, 0); angle 90 gives b = -pi/2 and up = (-1, 0, 0).
  const float b = (-angle * 3.1415927f) / 180.0f;
  Matrix44 view;
  // The eye stands 16000 in front of depth 0. With the near and far planes below at 1 and 32000,
  // depths from -15999 to 16000 are visible, so a quad at depth 0 lies near the middle of the
  // range.
  Matrix_BuildLookAt(view, Vector3{centreX, centreY, -16000.0f}, Vector3{centreX, centreY, 0.0f},
                     Vector3{std::sin(b), std::cos(b), 0.0f});
  GR_D3D_SetMatrixAndInvalidateCull(0, view.m);
  // A negative height turns y downward, so (x, y) is the top-left corner on screen.
  Matrix44 projection;
  Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
  GR_D3D_SetMatrixAndInvalidateCull(1, projection.m);
}

void GR_Texture_Copy(GRTexture* destination, int32_t x, int32_t y, GRTexture* source,
                     int32_t sourceX, int32_t sourceY, int32_t w, int32_t h) {
  if (destination == nullptr || source == nullptr || source->width <= 0 || source->height <= 0) {
    return;
  }
  // Vertices already queued belong to the caller's view, so they must be drawn before the matrices
  // change.
  GR_Batch_Flush();
  float saved[3][16];
  for (int32_t id = 0; id < 3; ++id) GR_D3D_GetMatrix(id, saved[id]);
  Graphics_SetViewDegrees(0.0f, 0.0f, static_cast<float>(destination->width),
                          static_cast<float>(destination->height), 0.0f);
  // Sums in float: a script's coordinates may be anywhere in the 32-bit range.
  const float width = static_cast<float>(w), height = static_cast<float>(h);
  // The destination rectangle is in pixels of the destination, since the view set above spans
  // exactly its width and height.
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = left + width, bottom = top + height;
  const float sourceLeft = static_cast<float>(sourceX), sourceTop = static_cast<float>(sourceY);
  const float sourceWidth = static_cast<float>(source->width);
  const float sourceHeight = static_cast<float>(source->height);
  // Texture coordinates are fractions of the source's size: with a source 64 wide, sourceX 16 and
  // w 32 give u from 0.25 to 0.75. The source size was checked above, so nothing divides by zero.
  CopyQuad(source, left, top, right, bottom, sourceLeft / sourceWidth, sourceTop / sourceHeight,
           (sourceLeft + width) / sourceWidth, (sourceTop + height) / sourceHeight);
  // The quad is only queued so far; it has to be drawn while the copy's view is still set, before
  // the saved matrices return.
  GR_Batch_Flush();
  for (int32_t id = 0; id < 3; ++id) GR_D3D_SetMatrix(id, saved[id]);
  const int32_t* vp = g_GRDisplay.viewport;
  GR_D3D_SetViewport(vp[0], vp[1], vp[2], vp[3]);
}

bool GR_Texture_DrawIsExactCopy(int32_t w, int32_t h, float depth) {
  const int32_t* r = g_GRStates.render;
  const uint32_t* s = g_GRStates.sampler[0];
  constexpr int32_t kSolidFill = 3;
  // Each of these states could drop or alter a pixel of the quad, so one that is off its plain
  // value is enough to refuse. The 15 is the four colour channel bits together.
  if (r[kRSAlphaBlendEnable] != 0 || r[kRSAlphaTestEnable] != 0 || r[kRSFogEnable] != 0 ||
      r[kRSLighting] != 0 || r[kRSZEnable] != 0 || r[kRSStencilEnable] != 0 ||
      r[kRSColourWriteEnable] != 15 || r[kRSFillMode] != kSolidFill || s[kSSMagFilter] != 0 ||
      s[kSSMinFilter] != 0) {
    return false;
  }
  int32_t type = 0;
  // A missing hook counts as no shader; a result of 0 or more means one is set.
  if (g_RenderHooks.currentShader != nullptr && g_RenderHooks.currentShader(&type) >= 0) {
    return false;
  }
  const int32_t* vp = g_GRDisplay.viewport;
  if (vp[0] != 0 || vp[1] != 0 || vp[2] != w || vp[3] != h) return false;
  // Row vectors: a point (x, y, depth, 1) times the matrix.
  const float* m = GR_D3D_MatrixBlock() + 4 * 16;
  // Requiring w to be exactly 1 lets x and y be compared without a perspective divide. The
  // tolerance is far below a pixel: on a target 2048 wide, one pixel spans 2 / 2048, about 0.001.
  auto cornerAt = [m, depth](float x, float y, float wantX, float wantY) {
    constexpr float kTolerance = 1e-6f;
    const float cx = x * m[0] + y * m[4] + depth * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + depth * m[9] + m[13];
    const float cz = x * m[2] + y * m[6] + depth * m[10] + m[14];
    const float cw = x * m[3] + y * m[7] + depth * m[11] + m[15];
    return cw == 1.0f && std::fabs(cx - wantX) <= kTolerance &&
           std::fabs(cy - wantY) <= kTolerance && cz >= 0.0f && cz <= 1.0f;
  };
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // The target's top row is y = +1.
  return cornerAt(0.0f, 0.0f, -1.0f, 1.0f) && cornerAt(fw, 0.0f, 1.0f, 1.0f) &&
         cornerAt(0.0f, fh, -1.0f, -1.0f) && cornerAt(fw, fh, 1.0f, -1.0f);
}

bool GR_Texture_CopyOntoTarget(GRTexture* source) {
  GRTexture* target = GR_Surface_Target(0);
  if (GR_D3D_Device == nullptr || source == nullptr || target == nullptr || source == target) {
    return false;
  }
  // A copy writes target 0 alone, so another bound colour target rules it out.
  for (int32_t slot = 1; slot < 4; ++slot) {
    if (GR_Surface_Target(slot) != nullptr) return false;
  }
  const GRTextureGPU* from = source->gpu.get();
  const GRTextureGPU* to = target->gpu.get();
  if (from == nullptr || to == nullptr || from->texture == nullptr || to->texture == nullptr ||
      from->multisampled != nullptr || to->multisampled != nullptr ||
      source->width != target->width || source->height != target->height) {
    return false;
  }
  // Queued draws may still change either texture, so they must reach the device before the copy.
  GR_Batch_Flush();
  return GR_D3D_Context->CopyTexture(to->texture.get(), from->texture.get());
}

// Drawing particle systems: each particle as its type's sprite frame, its shape's EMBI image, or
// its shape's built-in texture as six vertices straight into the batch. The blend mode changes
// only between consecutive particles of different blending and is normal again after a pass.
// A particle of life 0 or less ends its system's pass (the rest wait for the next update).
#include <cmath>

#include "draw/draw_depth.h"
#include "draw/gpu_state.h"
#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "draw/texture_draw.h"
#include "render/vertex_batch.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"

namespace {

constexpr float kNoDepth = -1.0e9f;
constexpr float kDegToRadDraw = 0.0174532924f;

float Tri(float t) { return (t > 2.0f ? 4.0f - t : t) - 1.0f; }

// The colour word: the particle colour's low 24 bits, alpha x 255 as the top byte (clamped
// before the conversion, so any alpha a script sets, NaN included, gives 0..255).
uint32_t VertexColour(uint32_t colour, float alpha) {
  const float scaled = alpha * 255.0f;
  uint32_t a = 0;
  if (scaled > 255.0f) {
    a = 255;
  } else if (scaled > 0.0f) {
    a = static_cast<uint32_t>(scaled);
  }
  return (colour & 0xFFFFFFu) | (a << 24);
}

// The built-in shape texture as a quad of two triangles about (X, Y).
void DrawShapeQuad(GRTexture* texture, float X, float Y, float sx, float sy, float angle,
                   uint32_t colour) {
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
  if (v == nullptr) return;
  const float x0 = -32.0f * sx, x1 = 32.0f * sx, y0 = -32.0f * sy, y1 = 32.0f * sy;
  const float cx = std::trunc(X), cy = std::trunc(Y);
  float px[4], py[4];  // corners (x0,y0), (x1,y0), (x1,y1), (x0,y1)
  const float lx[4] = {x0, x1, x1, x0}, ly[4] = {y0, y0, y1, y1};
  if (std::fabs(angle) < 0.0001f) {
    for (int k = 0; k < 4; ++k) {
      px[k] = cx + lx[k];
      py[k] = cy + ly[k];
    }
  } else {
    const float r = angle * kDegToRadDraw, s = std::sin(r), c = std::cos(r);
    for (int k = 0; k < 4; ++k) {
      px[k] = cx + c * lx[k] + s * ly[k];
      py[k] = cy - s * lx[k] + c * ly[k];
    }
  }
  const float z = Draw_GetDepth();
  const int corner[6] = {0, 1, 2, 2, 3, 0};
  const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
  for (int k = 0; k < 6; ++k) {
    const int c = corner[k];
    v[k] = GRTexturedVertex{u[c], w[c], colour, px[c], py[c], z};
  }
}

// Draws one particle; false when the system's pass must stop here.
bool DrawParticle(const CParticleSystem& s, const CParticle& p, bool* additiveOn) {
  if (p.life <= 0) return false;
  const CParticleType* t = ParticleType_Get(p.type);
  if (t == nullptr) return true;
  const CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
  int32_t frame = 0;
  GRTexture* texture = nullptr;
  TexturePageEntry* entry = nullptr;
  if (sprite != nullptr) {
    const int32_t frames = sprite->num_subimages;
    if (frames <= 0) return false;
    if (!t->animate) {
      frame = p.frameOffset;
    } else if (t->stretch) {
      frame = static_cast<int32_t>(static_cast<int64_t>(frames) * p.age / p.life) + p.frameOffset;
    } else {
      frame = p.frameOffset + p.age;
    }
  } else {
    if (t->shape < 0 || t->shape >= kParticleShapeCount) return false;
    entry = Particle_ShapeEntry(t->shape);
    if (entry == nullptr) {
      texture = Particle_ShapeTexture(t->shape);
      if (texture == nullptr) return true;  // no image for the shape: nothing to show
    }
  }
  float angle = p.angle + (t->angRelative ? p.direction : 0.0f) +
                Tri(static_cast<float>((p.age + 2 * p.seed) % 16) / 4.0f) * t->angWiggle;
  const float size =
      p.size + Tri(static_cast<float>((p.age + p.seed) % 16) / 4.0f) * t->sizeWiggle;
  if (t->additive != *additiveOn) {
    GPUState_SetBlendMode(t->additive ? 1 : 0);
    *additiveOn = t->additive;
  }
  const float X = s.x + p.x, Y = s.y + p.y;
  const float sx = size * t->xScale, sy = size * t->yScale;
  if (sprite != nullptr) {
    sprite->Draw(static_cast<float>(frame), X, Y, sx, sy, angle, p.colour, p.alpha);
  } else if (entry != nullptr) {
    TPE_Draw(entry, 32.0f, 32.0f, X, Y, sx, sy, angle * kDegToRadDraw, p.colour, p.alpha);
  } else {
    DrawShapeQuad(texture, X, Y, sx, sy, angle, VertexColour(p.colour, p.alpha));
  }
  return true;
}

// Visits particles first, first + step, ... until the index equals end.
void DrawRange(const CParticleSystem& s, int32_t first, int32_t end, int32_t step) {
  if (first == end) return;
  bool additiveOn = false;
  for (int32_t i = first; i != end; i += step) {
    if (!DrawParticle(s, s.particles[static_cast<size_t>(i)], &additiveOn)) break;
  }
  GPUState_SetBlendMode(0);
}

bool Drawn(const CParticleSystem* s) { return s != nullptr && s->autoDraw; }

}  // namespace

void ParticleSystem_DrawIt(int32_t ind) {
  const CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  if (s->oldToNew) {
    DrawRange(*s, 0, s->count, 1);
  } else {
    DrawRange(*s, s->count - 1, -1, -1);
  }
}

void ParticleSystem_DrawOne(int32_t ind) {
  if (Drawn(ParticleSystem_Get(ind))) ParticleSystem_DrawIt(ind);
}

float ParticleSystem_MaxDepth() {
  float best = kNoDepth;
  for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (Drawn(s) && s->depth > best) best = s->depth;
  }
  return best;
}

float ParticleSystem_NextDepthBelow(float depth) {
  float best = kNoDepth;
  for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (Drawn(s) && s->depth < depth && s->depth > best) best = s->depth;
  }
  return best;
}

void ParticleSystem_DrawAtDepth(float depth) {
  for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
    const CParticleSystem* s = ParticleSystem_Get(i);
    if (Drawn(s) && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_DrawIt(i);
  }
}
